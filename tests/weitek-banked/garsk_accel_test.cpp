// garsk's accelerated window operations on the garsk board's accelerator:
// pixels against the reference renderer on both example boards, the bus
// units the images and glyphs use, the fallbacks, the model's strictness,
// and the routines the driver keeps but installs nowhere (reached through a
// build of the driver with every name visible).
#include <dlfcn.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "garsk_fixture.h"
#include "hwio.h"
#include "oracle/refrender.h"
#include "xalu.h"

namespace {

using namespace garsktest;

constexpr int kWidth = 128, kHeight = 64;
constexpr uint32_t kMasks[] = {0xFF, 0x0F, 0x00};

// Each byte keeps the low eight bits of one 32-bit draw from a generator seeded with `seed`, so
// the same seed always gives the same bytes and a failing case can be repeated.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t &b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// Writes to aperture window 0 (0x18000-0x19FFF) since the trace was
// cleared, by width in bytes.
std::vector<int> window0Writes(harness::Screen &s) {
    // The region is looked up by name so that only writes into the MEMORY area are counted; the
    // register block from 0x1FF00 up and window 2 at 0x1C000 both lie outside the 0x18000-0x19FFF
    // range tested below.
    const int mem = s.machine().regionIndex("MEMORY");
    std::vector<int> widths;
    for (const sim::Access &a : s.machine().trace())
        if (a.kind == sim::Access::MemWrite && a.region == mem && a.address >= 0x18000 &&
            a.address < 0x1A000)
            widths.push_back(a.width);
    return widths;
}

// Counts the register writes at one offset; the glyph tests use this to show that a count register
// is written only when its value changes.
int countWrites(const std::vector<RegWrite> &writes, uint32_t offset) {
    int n = 0;
    for (const RegWrite &w : writes)
        n += w.offset == offset;
    return n;
}

// Parameterised by the board file name; each test gets a freshly started screen built with the
// strict() options for that board, at 128 by 64 pixels.
class GarskBoards : public testing::TestWithParam<const char *> {
  protected:
    void SetUp() override {
        screen_ = std::make_unique<harness::Screen>(
            "garsk", garskConfig(GetParam(), kWidth, kHeight), strict());
        ASSERT_TRUE(screen_->start()) << screen_->failureText();
    }
    harness::Screen &s() { return *screen_; }
    std::unique_ptr<harness::Screen> screen_;
};

// Names the test instance after the board; any file other than kBankFile is named Flat, which
// holds only because the suite is instantiated with exactly these two files.
std::string boardName(const testing::TestParamInfo<const char *> &info) {
    return std::string(info.param) == kBankFile ? "Bank" : "Flat";
}

// ---- fills and points ----

TEST_P(GarskBoards, SolidRectsAndPointsEveryAluAndMask) {
    // The generic-call log is cleared first so that the check at the end sees only this test's
    // calls: every alu under every mask in kMasks must take the accelerated path, with no generic
    // fallback.
    server::clearGenCalls();
    // The seed goes up by one per case, so each of the 48 alu and mask combinations starts from a
    // different random screen.
    uint32_t seed = 1;
    for (uint32_t mask : kMasks) {
        for (int alu = 0; alu < 16; alu++) {
            SCOPED_TRACE("alu " + std::to_string(alu) + " mask " + std::to_string(mask));
            s().fillRandom(seed++);
            // The third box, from (0,60) to (1,61), covers a single pixel; the second box reaches
            // toward the bottom-right corner of the 128x64 screen.
            s().drawSolidRects({{3, 2, 50, 30}, {40, 20, 127, 63}, {0, 60, 1, 61}}, 0xA5, alu,
                               mask);
            // The points include both screen corners and two vertically adjacent points, (64,5)
            // and (64,6).
            s().drawPoints({{0, 0}, {127, 63}, {64, 5}, {64, 6}, {10, 40}}, 0x3C, alu, mask);
            EXPECT_SCREEN_SAME(s());
        }
    }
    // Any entry here means at least one combination fell back to the generic code.
    EXPECT_TRUE(server::genCalls().empty());
}

TEST_P(GarskBoards, NoBoxesTouchNothing) {
    // An empty box list must cause no register or memory access at all, not even setup writes.
    s().machine().clearTrace();
    s().drawSolidRects({}, 0x12, GXcopy, 0x0F);
    EXPECT_TRUE(s().machine().trace().empty());
}

// Points write bytes whatever bus size the operation before left.
TEST_P(GarskBoards, PointsAfterAWideImageUnderAPartialMask) {
    // The image box is 48 pixels wide with a stride of 6 bytes, so its rows go out in long words
    // (6 bytes gives {4, 4} in BusUnitsByRowLength); the points drawn afterwards must go back to
    // byte writes.
    s().fillRandom(7);
    const std::vector<uint8_t> bits = randomBytes(6 * 4, 9);
    s().drawMonoImage({10, 10, 58, 14}, bits, 0, 6, 0x81);
    s().drawPoints({{1, 1}, {2, 3}, {100, 50}}, 0x7E, GXxor, 0x0F);
    EXPECT_SCREEN_SAME(s());
}

// ---- copies ----

TEST_P(GarskBoards, CopiesOverlapInEveryDirection) {
    // Each case gives a destination box and a source origin; the offset between the two determines
    // which way the areas overlap.
    struct Case {
        const char *name;
        BoxRec dst;
        DDXPointRec src;
    };
    // Every source area is the 50x30 block at (20,10), except in "apart". For example, "below"
    // moves it 5 rows down and "left" moves it 6 columns left, while "onto itself" moves it
    // nowhere.
    const Case cases[] = {
        {"below", {20, 15, 70, 45}, {20, 10}},       {"right", {26, 10, 76, 40}, {20, 10}},
        {"below-right", {23, 13, 73, 43}, {20, 10}}, {"above", {20, 5, 70, 35}, {20, 10}},
        {"left", {14, 10, 64, 40}, {20, 10}},        {"above-right", {30, 4, 80, 34}, {20, 10}},
        {"apart", {80, 40, 120, 60}, {2, 2}},        {"onto itself", {20, 10, 70, 40}, {20, 10}},
    };
    uint32_t seed = 100;
    for (const Case &c : cases) {
        for (uint32_t mask : {0xFFu, 0x0Fu, 0xF0u}) {
            for (int alu : {GXcopy, GXxor, GXandInverted}) {
                SCOPED_TRACE(std::string(c.name) + " mask " + std::to_string(mask) + " alu " +
                             std::to_string(alu));
                s().fillRandom(seed++);
                s().copyRect(c.dst, c.src, alu, mask);
                EXPECT_SCREEN_SAME(s());
                // Whatever direction an overlapping copy needed, the Direction register must read
                // 0 once the copy is done.
                EXPECT_EQ(garskOf(s()).engine().reg(sim::GarskEngine::Direction), 0u);
            }
        }
    }
}

// ---- monochrome images ----

// Every start bit 0-13 and width 1-40, bitmaps exactly as long as their
// rows (the last row ends the buffer), transparent and opaque.
TEST_P(GarskBoards, MonoImagesEveryStartBitAndWidth) {
    uint32_t seed = 500;
    for (int startBit = 0; startBit < 14; startBit++) {
        SCOPED_TRACE("start bit " + std::to_string(startBit));
        s().fillRandom(seed++);
        for (int w = 1; w <= 40; w++) {
            const int h = 1 + w % 3;
            // Example: with start bit 13 and width 40 the bits span 53 bit positions, so (13 + 40
            // + 7) / 8 gives a stride of 7 bytes.
            const int stride = (startBit + w + 7) / 8;
            // The modulo keeps each box inside the screen, e.g. for w = 40, x = 1480 % 88 = 72 and
            // x + w = 112 < 128.
            const int x = (w * 37) % (kWidth - w), y = (w * 11) % (kHeight - h);
            const BoxRec box{static_cast<int16_t>(x), static_cast<int16_t>(y),
                             static_cast<int16_t>(x + w), static_cast<int16_t>(y + h)};
            // The buffer is exactly stride times h bytes, so any read past the last row's bytes
            // goes outside the vector.
            const std::vector<uint8_t> bits = randomBytes(static_cast<size_t>(stride * h), seed++);
            // Every fourth width uses xor, every fifth a 0x0F mask on the transparent calls; odd
            // widths draw transparent, even widths opaque with background 0x11 times (w % 15).
            const int alu = w % 4 == 0 ? GXxor : GXcopy;
            const uint32_t mask = w % 5 == 0 ? 0x0F : 0xFF;
            if (w % 2)
                s().drawMonoImage(box, bits, startBit, stride, 0x40 + w, alu, mask);
            else
                s().drawOpaqueMonoImage(box, bits, startBit, stride, 0x80 + w, 0x11 * (w % 15),
                                        alu);
        }
        // The screen is compared once per start bit, after all 40 widths have been drawn over the
        // same random screen.
        EXPECT_SCREEN_SAME(s());
    }
}

TEST_P(GarskBoards, OpaqueImageOrInverted) {
    // The box is 19 pixels wide and 5 rows high with a 3-byte stride; with start bit 5 the row
    // uses 5 + 19 = 24 bits, exactly the three bytes.
    s().fillRandom(31);
    const std::vector<uint8_t> bits = randomBytes(3 * 5, 32);
    for (int startBit : {0, 5})
        s().drawOpaqueMonoImage({7, 9, 7 + 19, 14}, bits, startBit, 3, 0x35, 0xC6, GXorInverted);
    EXPECT_SCREEN_SAME(s());
}

// Runs every GarskBoards test on both the bank file and the flat file.
INSTANTIATE_TEST_SUITE_P(Both, GarskBoards, testing::Values(kBankFile, kFlatFile), boardName);

// Rows of n bytes go out in units the row fills: bytes, one word, two
// words for 3 bytes, ceil(n / 4) long words from 4 bytes on.
TEST(GarskMonoImage, BusUnitsByRowLength) {
    harness::Screen s("garsk", garskConfig(kBankFile, kWidth, kHeight), strict());
    ASSERT_TRUE(s.start()) << s.failureText();
    struct Case {
        int width;
        std::vector<int> unitsPerRow;
    };
    // Strides follow from the width: 8 is 1 byte (one byte write), 16 is 2 (one word), 24 is 3 and
    // 20 is also 3 (two words), 32 is 4 (one long), and 40, 64 and 65 are 5, 8 and 9 bytes, giving
    // ceil(n / 4) = 2, 2 and 3 longs.
    const Case cases[] = {{8, {1}},     {16, {2}},    {24, {2, 2}},    {32, {4}},
                          {40, {4, 4}}, {64, {4, 4}}, {65, {4, 4, 4}}, {20, {2, 2}}};
    for (const Case &c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width));
        // With two rows the expected list is the per-row units repeated twice, e.g. {4, 4, 4, 4}
        // for width 40.
        const int stride = (c.width + 7) / 8, h = 2;
        const std::vector<uint8_t> bits = randomBytes(static_cast<size_t>(stride * h), 3);
        // The trace is cleared per case so window0Writes sees only this image's writes.
        s.machine().clearTrace();
        s.drawMonoImage({0, 0, static_cast<int16_t>(c.width), h}, bits, 0, stride, 9);
        std::vector<int> want;
        for (int r = 0; r < h; r++)
            want.insert(want.end(), c.unitsPerRow.begin(), c.unitsPerRow.end());
        // The colour cell goes through window 2, not window 0.
        EXPECT_EQ(window0Writes(s), want);
    }
    // The pixels are checked once, after all eight images have been drawn.
    EXPECT_SCREEN_SAME(s);
}

// A start bit of 11 draws as start bit 3 one byte further in.
TEST(GarskMonoImage, StartBitElevenIsThreeAByteFurther) {
    harness::Screen s("garsk", garskConfig(kFlatFile, kWidth, kHeight), strict());
    ASSERT_TRUE(s.start()) << s.failureText();
    const std::vector<uint8_t> bits = randomBytes(5 * 4, 12);
    // Skipping the first byte makes bit 3 of shifted[0] the same bit as bit 11 of bits, i.e. bit 3
    // of bits[1].
    const std::vector<uint8_t> shifted(bits.begin() + 1, bits.end());
    s.machine().clearTrace();
    // The box is 20 wide and 4 high with stride 5; start bit 3 plus 20 pixels needs 3 bytes per
    // row, so the last row of the shorter shifted buffer still ends inside it.
    s.drawMonoImage({4, 4, 24, 8}, bits, 11, 5, 0x66);
    const std::vector<int> a = window0Writes(s);
    const std::vector<RegWrite> ra = registerWrites(s);
    s.machine().clearTrace();
    s.drawMonoImage({4, 4, 24, 8}, std::vector<uint8_t>(shifted.begin(), shifted.end()), 3, 5,
                    0x66);
    // Both the bus widths and the register writes must match exactly, so start bit 11 must be
    // reduced to start bit 3 plus a one-byte offset before any hardware access.
    EXPECT_EQ(window0Writes(s), a);
    EXPECT_EQ(registerWrites(s), ra);
}

TEST(GarskMonoImage, OpaqueWithAPartialMaskFallsBackUnchanged) {
    harness::Screen s("garsk", garskConfig(kBankFile, kWidth, kHeight), strict());
    ASSERT_TRUE(s.start()) << s.failureText();
    server::clearGenCalls();
    const std::vector<uint8_t> bits = randomBytes(2 * 3, 5);
    s.machine().clearTrace();
    // An opaque image with mask 0x7F is expected to go to the generic routine.
    s.drawOpaqueMonoImage({1, 2, 14, 5}, bits, 3, 2, 0x12, 0x34, GXand, 0x7F);
    // Exactly one generic call must be recorded; its arguments 2 to 7 must carry the caller's
    // start bit, stride, colours, alu and mask unchanged.
    const auto calls = server::genCallsOf("genDrawOpaqueMonoImage");
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<uint64_t> &a = calls[0].args;
    ASSERT_GE(a.size(), 8u);
    EXPECT_EQ(a[2], 3u);    // start bit
    EXPECT_EQ(a[3], 2u);    // stride
    EXPECT_EQ(a[4], 0x12u); // fg
    EXPECT_EQ(a[5], 0x34u); // bg
    EXPECT_EQ(a[6], uint64_t(GXand));
    EXPECT_EQ(a[7], 0x7Fu);
    // The generic routine reads the box back through the window first (its
    // segment ports); the driver itself wrote no register before that.
    bool driverWrote = false;
    const int mem = s.machine().regionIndex("MEMORY");
    // The trace is scanned only up to the first access to the segment port, which the test comment
    // marks as the start of the generic routine's read-back.
    for (const sim::Access &acc : s.machine().trace()) {
        if (acc.region == -1 && acc.address == sim::GarskAdapter::kSegment)
            break;
        // A memory write into 0x1FF00-0x1FFFF before that point would mean the driver wrote
        // registers before handing off.
        driverWrote |= acc.kind == sim::Access::MemWrite && acc.region == mem &&
                       acc.address >= 0x1FF00 && acc.address < 0x20000;
    }
    EXPECT_FALSE(driverWrote);
    EXPECT_SCREEN_SAME(s);
}

// ---- glyphs ----

struct GlyphSet {
    // The bitmaps are owned here, and list() points each record at its bitmap, so the GlyphSet
    // must outlive any list it returns.
    std::vector<std::vector<uint8_t>> bitmaps;
    std::vector<MonoGlyphRec> recs;
    void add(int x, int y, int w, int h, int stride, uint32_t seed) {
        // A negative height is treated as zero rows; an empty bitmap then gets one zero byte so
        // its data() pointer still refers to a byte.
        bitmaps.push_back(randomBytes(static_cast<size_t>(stride * (h > 0 ? h : 0)) + 0, seed));
        if (bitmaps.back().empty())
            bitmaps.back().push_back(0);
        recs.push_back({{static_cast<int16_t>(x), static_cast<int16_t>(y),
                         static_cast<int16_t>(x + w), static_cast<int16_t>(y + h)},
                        stride,
                        nullptr,
                        0});
    }
    // The bits pointers are filled in at call time, from the bitmaps as they are now, rather than
    // when each glyph is added.
    std::vector<MonoGlyphRec> list() {
        for (size_t i = 0; i < recs.size(); i++)
            recs[i].bits = bitmaps[i].data();
        return recs;
    }
};

TEST(GarskGlyphs, MixedStridesAndSizesOnBothBoards) {
    for (const char *file : {kBankFile, kFlatFile}) {
        // Each board gets its own screen, built after beginCase(), inside the loop.
        SCOPED_TRACE(file);
        harness::beginCase();
        harness::Screen s("garsk", garskConfig(file, kWidth, kHeight), strict());
        ASSERT_TRUE(s.start()) << s.failureText();
        GlyphSet g;
        // Strides 1-4 with the widths they hold, a stride wider than the
        // glyph needs, and empty glyphs that are skipped.
        g.add(0, 0, 6, 9, 1, 1);
        g.add(8, 0, 13, 9, 2, 2);
        g.add(24, 0, 7, 9, 2, 3);
        g.add(34, 0, 21, 9, 3, 4);
        g.add(58, 0, 12, 9, 3, 5);
        g.add(72, 0, 30, 9, 4, 6);
        // This glyph has zero width and the next one a height of -2; both are the empty glyphs the
        // comment above says are skipped.
        g.add(104, 0, 0, 9, 1, 7);
        g.add(104, 20, 5, -2, 1, 8);
        g.add(3, 30, 24, 11, 3, 9); // stride 3 ending its buffer
        int seed = 20;
        for (int alu : {GXcopy, GXxor, GXset})
            for (uint32_t mask : {0xFFu, 0x33u}) {
                s.fillRandom(static_cast<uint32_t>(seed++));
                // The foreground uses seed after it was incremented, so each of the six alu and
                // mask passes draws in a different colour.
                s.drawMonoGlyphs(g.list(), static_cast<Pixel>(0x90 + seed), alu, mask);
                EXPECT_SCREEN_SAME(s);
            }
    }
}

TEST(GarskGlyphs, CountRegistersOnlyOnChange) {
    harness::Screen s("garsk", garskConfig(kBankFile, kWidth, kHeight), strict());
    ASSERT_TRUE(s.start()) << s.failureText();
    GlyphSet g;
    // Six glyphs share the 8x12 size, so the count registers need writing only for the first of
    // them.
    for (int i = 0; i < 6; i++)
        g.add(i * 10, 3, 8, 12, 1, static_cast<uint32_t>(i));
    g.add(70, 3, 8, 13, 1, 40); // taller: y count again, x count not
    s.fillRandom(4);
    s.machine().clearTrace();
    s.drawMonoGlyphs(g.list(), 0x21);
    const std::vector<RegWrite> w = registerWrites(s);
    // All seven glyphs are 8 wide, so XCount is written once; YCount is written for the 12-row
    // glyphs and again for the 13-row one.
    EXPECT_EQ(countWrites(w, sim::GarskEngine::XCount), 1);
    EXPECT_EQ(countWrites(w, sim::GarskEngine::YCount), 2);
    EXPECT_SCREEN_SAME(s);
}

TEST(GarskGlyphs, NoPlanesOrNoopTouchNoRegister) {
    harness::Screen s("garsk", garskConfig(kBankFile, kWidth, kHeight), strict());
    ASSERT_TRUE(s.start()) << s.failureText();
    GlyphSet g;
    g.add(1, 1, 8, 8, 1, 3);
    // A zero plane mask, or GXnoop under a full mask, leaves the screen unchanged, and the driver
    // must then make no access at all.
    for (auto [alu, mask] : {std::pair{GXcopy, 0u}, {GXnoop, 0xFFu}}) {
        s.machine().clearTrace();
        s.drawMonoGlyphs(g.list(), 0x21, alu, mask);
        EXPECT_TRUE(s.machine().trace().empty());
    }
    EXPECT_SCREEN_SAME(s);
}

// ---- the model's strictness ----

struct Raw {
    // Raw reaches the register block at base + 0x1FF00 and the status byte at 0x1FF36 directly,
    // with no driver involved, so the tests can break the model's rules on purpose.
    uint8_t *base;
    void reg8(uint32_t off, uint8_t v) { mmWrite8(base + 0x1FF00 + off, v); }
    void reg16(uint32_t off, uint16_t v) { mmWrite16(base + 0x1FF00 + off, v); }
    void reg32(uint32_t off, uint32_t v) { mmWrite32(base + 0x1FF00 + off, v); }
    uint8_t status() { return mmRead8(base + 0x1FF36); }
};

class GarskStrict : public testing::Test {
  protected:
    void SetUp() override {
        screen_ = std::make_unique<harness::Screen>(
            "garsk", garskConfig(kBankFile, 64, 32),
            harness::Options{.reporter = [this](const std::string &m) { failures_.push_back(m); }});
        ASSERT_TRUE(screen_->start());
        raw_.base = screen_->machine().findArea("MEMORY")->host;
    }
    // A one-box fill from the colour cell, started and left running.
    void startFill() {
        // Counts are one less than the size, as the glyph writer test below shows with XCount 7
        // for eight pixels; this fill is therefore 100 by 10. The one-byte write to window 0
        // starts it.
        raw_.reg8(sim::GarskEngine::Routing, 0);
        raw_.reg16(sim::GarskEngine::XCount, 99);
        raw_.reg16(sim::GarskEngine::YCount, 9);
        raw_.reg32(sim::GarskEngine::MmuBase0, 0);
        mmWrite8(raw_.base + 0x18000, 0);
    }
    bool failed(const char *text) const {
        for (const std::string &f : failures_)
            if (f.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::unique_ptr<harness::Screen> screen_;
    std::vector<std::string> failures_;
    Raw raw_;
};

TEST_F(GarskStrict, RegisterWrittenWithoutTheBusyWait) {
    startFill();
    // Bit 0 of the status byte is set while an operation runs.
    EXPECT_TRUE(raw_.status() & 1);
    // This register write comes without waiting for bit 0 to clear, which must be reported.
    raw_.reg16(sim::GarskEngine::XCount, 5);
    EXPECT_TRUE(failed("while an operation runs")) << testing::PrintToString(failures_);
}

TEST_F(GarskStrict, ColourCellWrittenWhileTheInterfaceIsBusy) {
    raw_.reg32(sim::GarskEngine::MmuBase2, 0xC0100);
    // The second long write follows the first immediately, while status bit 1 is still set from
    // the first.
    mmWrite32(raw_.base + 0x1C000, 0x01010101);
    mmWrite32(raw_.base + 0x1C000, 0x02020202);
    EXPECT_TRUE(failed("status bit 1 is set")) << testing::PrintToString(failures_);
    failures_.clear();
    // Once bit 1 clears, the same write must go through without a report.
    while (raw_.status() & 2) {
    }
    mmWrite32(raw_.base + 0x1C000, 0x03030303);
    EXPECT_TRUE(failures_.empty()) << testing::PrintToString(failures_);
}

TEST_F(GarskStrict, DataBeyondTheCountsAndOperationsLeftShort) {
    // Routing 2 with bus size 0 takes one-bit data in bytes; XCount 7 and YCount 1 make 8 by 2
    // pixels, exactly two bytes.
    raw_.reg8(sim::GarskEngine::Routing, 2);
    raw_.reg8(sim::GarskEngine::BusSize, 0);
    raw_.reg16(sim::GarskEngine::XCount, 7);
    raw_.reg16(sim::GarskEngine::YCount, 1);
    raw_.reg32(sim::GarskEngine::MmuBase0, 0);
    mmWrite8(raw_.base + 0x18000, 0xFF);
    mmWrite8(raw_.base + 0x18000, 0xFF);
    EXPECT_TRUE(failures_.empty()) << testing::PrintToString(failures_);
    // The third byte exceeds what the counts need.
    mmWrite8(raw_.base + 0x18000, 0xFF);
    EXPECT_TRUE(failed("beyond what the operation's counts need"));
    failures_.clear();
    // Writing MmuBase0 again starts a new operation, which the word write must then violate,
    // because bus size 0 takes bytes.
    raw_.reg32(sim::GarskEngine::MmuBase0, 1024);
    mmWrite16(raw_.base + 0x18000, 0xFF);
    EXPECT_TRUE(failed("bus size")); // a word where the bus takes bytes
    mmWrite8(raw_.base + 0x18000, 0xFF);
    // Changing a count after only one byte of the two needed must be reported as an operation left
    // short.
    raw_.reg16(sim::GarskEngine::XCount, 3);
    EXPECT_TRUE(failed("left short"));
    failures_.clear();
    raw_.reg8(sim::GarskEngine::Routing, 0);
    raw_.reg32(sim::GarskEngine::MmuBase0, 0);
    // With routing 0, the operation must be started by a one-byte write, not a word.
    mmWrite16(raw_.base + 0x18000, 0);
    EXPECT_TRUE(failed("where one byte starts the operation"));
}

TEST_F(GarskStrict, WindowReadWhileAnOperationRuns) {
    // A read through window 1 while the fill runs must be reported.
    startFill();
    (void)mmRead8(raw_.base + 0x1A000);
    EXPECT_TRUE(failed("read through aperture window 1 while an operation runs"))
        << testing::PrintToString(failures_);
    failures_.clear();
    // After bit 0 clears, reads through windows 1 and 0, including a 32-bit one, must pass without
    // a report.
    while (raw_.status() & 1) {
    }
    (void)mmRead8(raw_.base + 0x1A000);
    (void)mmRead32(raw_.base + 0x18000);
    EXPECT_TRUE(failures_.empty()) << testing::PrintToString(failures_);
}

// Nothing wraps at the end of the 1 MB of video memory: an operation or a
// window reaching past it is reported.
TEST_F(GarskStrict, AddressesPastVideoMemory) {
    struct Case {
        const char *what;
        void (*act)(Raw &r);
        const char *failure;
    };
    const Case cases[] = {
        {"fill past the end",
         [](Raw &r) {
             r.reg8(sim::GarskEngine::FgRop, 0x00);
             r.reg8(sim::GarskEngine::Routing, 0);
             r.reg16(sim::GarskEngine::XCount, 99);
             r.reg16(sim::GarskEngine::YCount, 0);
             // The window base is 0x2000 below the 1 MB end, and the write at 0x1FD0 puts the fill
             // at 1048528; 100 pixels run past 1048576, the first address reported.
             r.reg32(sim::GarskEngine::MmuBase0, 0x100000 - 0x2000);
             mmWrite8(r.base + 0x18000 + 0x1FD0, 0);
         },
         "destination address 1048576"},
        {"pattern past the end",
         [](Raw &r) {
             r.reg8(sim::GarskEngine::FgRop, 0xF0);
             r.reg8(sim::GarskEngine::PatternWrap, 0x02);
             r.reg32(sim::GarskEngine::PatternAddr, 0x100008);
             r.reg8(sim::GarskEngine::Routing, 0);
             r.reg16(sim::GarskEngine::XCount, 3);
             r.reg16(sim::GarskEngine::YCount, 0);
             r.reg32(sim::GarskEngine::MmuBase0, 0);
             mmWrite8(r.base + 0x18000, 0);
         },
         "pattern address"},
        {"window read past the end",
         [](Raw &r) {
             // The 4-byte read at 0xFFFFE covers 1048574 to 1048577, so it crosses the end and is
             // reported at its start.
             r.reg32(sim::GarskEngine::MmuBase1, 0xFFFFE);
             (void)mmRead32(r.base + 0x1A000);
         },
         "read through aperture window 1 at video address 1048574, past video memory"},
        {"window write past the end",
         [](Raw &r) {
             r.reg32(sim::GarskEngine::MmuBase2, 0x100000);
             mmWrite8(r.base + 0x1C000, 1);
         },
         "write through aperture window 2 at video address 1048576, past video memory"},
    };
    for (const Case &c : cases) {
        failures_.clear();
        c.act(raw_);
        EXPECT_TRUE(failed(c.failure)) << c.what << ": " << testing::PrintToString(failures_);
        // Drained between cases, so an operation one case leaves running does not carry into the
        // next.
        screen_->drain();
    }
}

TEST_F(GarskStrict, RegisterFieldsReadBackAndNothingElseAnswers) {
    struct Field {
        uint32_t offset;
        int width;
        uint32_t value;
    };
    // Each entry is a register offset, its width in bytes, and a value that must read back
    // unchanged.
    const Field fields[] = {{0x00, 4, 0xC0123}, {0x13, 1, 0x71}, {0x80, 4, 0xC0003},
                            {0x88, 2, 63},      {0x8F, 1, 3},    {0x92, 1, 0x77},
                            {0x9A, 2, 0x1FF},   {0x9F, 1, 0xCA}, {0xA0, 4, 0x12345}};
    for (const Field &f : fields) {
        uint8_t *at = raw_.base + 0x1FF00 + f.offset;
        if (f.width == 1) {
            mmWrite8(at, static_cast<uint8_t>(f.value));
            EXPECT_EQ(mmRead8(at), f.value);
        } else if (f.width == 2) {
            mmWrite16(at, static_cast<uint16_t>(f.value));
            EXPECT_EQ(mmRead16(at), f.value);
        } else {
            mmWrite32(at, f.value);
            EXPECT_EQ(mmRead32(at), f.value);
        }
    }
    EXPECT_TRUE(failures_.empty()) << testing::PrintToString(failures_);
    // 0x80 holds a 4-byte field, so a byte write there must be reported.
    mmWrite8(raw_.base + 0x1FF80, 1); // a byte of a 32-bit field
    EXPECT_TRUE(failed("where no field of that width is"));
    failures_.clear();
    // 0x36 is the status byte, which must refuse writes.
    mmWrite8(raw_.base + 0x1FF36, 0);
    EXPECT_TRUE(failed("read only"));
    failures_.clear();
    mmWrite8(raw_.base + 0x10000, 0); // between the window and the apertures
    EXPECT_TRUE(failed("nothing answers"));
}

TEST(GarskBoard, AreasItCannotBeAreRefusedWithTheReason) {
    struct Case {
        const char *file;
        uint32_t length;
        const char *why;
    };
    const Case cases[] = {{kBankFile, 0x10000, "the 128 KB block"},
                          {kFlatFile, 0x80000, "the 1 MB linear frame buffer"}};
    for (const Case &c : cases) {
        graf::Config cfg = garskConfig(c.file, 64, 32);
        // Each length is smaller than the area the board needs: 64 KB against a 128 KB block, and
        // 512 KB against a 1 MB frame buffer.
        cfg.areas[0].length = c.length;
        try {
            harness::Screen s("garsk", cfg, quiet());
            // Reached only if construction did not throw, which counts as a failure.
            ADD_FAILURE() << c.file << " with " << c.length << " bytes was built";
        } catch (const std::invalid_argument &e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
}

// ---- the build with every name visible ----

#ifdef GARSK_OPEN_LIB

template <class T> T openSymbol(const char *name) {
    // RTLD_NOLOAD gives a handle only if the library is already loaded, which is why every caller
    // builds its Screen first; dlclose then just drops the reference this call took.
    void *h = dlopen(GARSK_OPEN_LIB, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr) << dlerror();
    void *p = h ? dlsym(h, name) : nullptr;
    EXPECT_NE(p, nullptr) << name;
    if (h)
        dlclose(h);
    return reinterpret_cast<T>(p);
}

// The tables from the X alus as ROP3 codes: the source form with S 0xCC,
// the pattern form with P 0xF0, and the plane form taking the source form
// where the pattern (the mask) is 1 and the destination where it is 0.
TEST(GarskOpen, RasterOpTablesFollowFromTheAlus) {
    harness::Screen s(GARSK_OPEN_LIB, garskConfig(kBankFile, 64, 32), strict());
    ASSERT_TRUE(s.probe());
    const uint8_t *src = openSymbol<const uint8_t *>("alu_to_src_rop");
    const uint8_t *pat = openSymbol<const uint8_t *>("alu_to_pat_rop");
    const uint8_t *plane = openSymbol<const uint8_t *>("alu_to_plane_rop");
    ASSERT_TRUE(src && pat && plane);
    for (int alu = 0; alu < 16; alu++) {
        // Source in 0xCC and destination in 0xAA produce the ROP3 code. For GXcopy the source form
        // is 0xCC, and the plane form is (0xCC & 0xF0) | 0x0A = 0xCA.
        const uint8_t s8 = static_cast<uint8_t>(xApplyAlu(alu, 0xCC, 0xAA));
        const uint8_t p8 = static_cast<uint8_t>(xApplyAlu(alu, 0xF0, 0xAA));
        EXPECT_EQ(src[alu], s8) << "alu " << alu;
        EXPECT_EQ(pat[alu], p8) << "alu " << alu;
        EXPECT_EQ(plane[alu], static_cast<uint8_t>((s8 & 0xF0) | 0x0A)) << "alu " << alu;
    }
}

using SpansProc = void (*)(GCPtr, DrawablePtr, DDXPointPtr, int *, int);

TEST(GarskOpen, SpanFillsKeptBesideTheInstalledRoutines) {
    for (const char *name : {"garskgarskSolidFillSpans", "garskSolidFillSpans"}) {
        SCOPED_TRACE(name);
        harness::beginCase();
        harness::Screen s(GARSK_OPEN_LIB, garskConfig(kFlatFile, kWidth, kHeight), strict());
        ASSERT_TRUE(s.start()) << s.failureText();
        SpansProc fill = openSymbol<SpansProc>(name);
        ASSERT_NE(fill, nullptr);
        std::vector<DDXPointRec> starts = {{0, 0}, {5, 3}, {100, 63}, {1, 10}, {60, 20}};
        std::vector<int> widths = {1, 7, 28, 0, 67};
        int seed = 1;
        for (int alu : {GXcopy, GXxor, GXnand})
            for (uint32_t mask : {0xFFu, 0x3Cu}) {
                s.fillRandom(static_cast<uint32_t>(seed++));
                // The GC private's fgPixel0, alu0 and planemask0 are set to the same colour, alu
                // and mask given to createGC.
                GCPtr gc = s.createGC({.alu = alu, .planemask = mask, .fg = 0x9D});
                nfbGCPrivate *gp = s.gcPriv(gc);
                gp->fgPixel0 = 0x9D;
                gp->alu0 = static_cast<uint8_t>(alu);
                gp->planemask0 = mask;
                fill(gc, s.drawable(), starts.data(), widths.data(), 5);
                // The reference draws each span as a one-row box; the zero-width span at (1,10) is
                // skipped.
                for (size_t i = 0; i < starts.size(); i++) {
                    const BoxRec b{starts[i].x, starts[i].y,
                                   static_cast<int16_t>(starts[i].x + widths[i]),
                                   static_cast<int16_t>(starts[i].y + 1)};
                    if (widths[i] > 0)
                        ref::drawSolidRects(s.mirror(), &b, 1, 0x9D, alu, mask);
                }
                EXPECT_SCREEN_SAME(s);
            }
        s.machine().clearTrace();
        GCPtr gc = s.createGC();
        // With a span count of zero, the routine must make no access.
        fill(gc, s.drawable(), starts.data(), widths.data(), 0);
        EXPECT_TRUE(s.machine().trace().empty());
    }
}

TEST(GarskOpen, PlanarOpaqueImageUnderAnyMask) {
    // The screen is 300 rows high so that the last case's 300-row box fits.
    harness::Screen s(GARSK_OPEN_LIB, garskConfig(kBankFile, kWidth, 300), strict());
    ASSERT_TRUE(s.start()) << s.failureText();
    using Proc = void (*)(BoxPtr, uint8_t *, int, int, Pixel, Pixel, int, uint32_t, DrawablePtr);
    Proc draw = openSymbol<Proc>("garskOpaqueMonoPlanarImage");
    ASSERT_NE(draw, nullptr);
    struct Case {
        BoxRec box;
        int startBit;
        int alu;
        uint32_t mask;
    };
    // The last case is taller than the scratch area's 254 lines.
    const Case cases[] = {{{3, 4, 40, 20}, 0, GXcopy, 0x0F},
                          {{50, 9, 61, 30}, 5, GXxor, 0xF0},
                          {{7, 40, 100, 44}, 13, GXorInverted, 0xFF},
                          {{0, 0, 20, 300}, 2, GXandReverse, 0x5A}};
    uint32_t seed = 70;
    for (const Case &c : cases) {
        s.fillRandom(seed++);
        const int w = c.box.x2 - c.box.x1, h = c.box.y2 - c.box.y1;
        const int stride = (c.startBit + w + 7) / 8;
        std::vector<uint8_t> bits = randomBytes(static_cast<size_t>(stride * h), seed++);
        BoxRec b = c.box;
        // The driver routine gets a copy of the box, while the reference gets c.box itself.
        draw(&b, bits.data(), c.startBit, stride, 0x4B, 0xB2, c.alu, c.mask, s.drawable());
        ref::drawOpaqueMonoImage(s.mirror(), c.box, bits.data(), c.startBit, stride, 0x4B, 0xB2,
                                 c.alu, c.mask);
        EXPECT_SCREEN_SAME(s);
    }
}

// QuickGlyph sends whole words low byte first, then only the bytes the
// count still asks for; TriGlyphWr exactly three.
TEST(GarskOpen, GlyphWritersSendOnlyTheBytesThereAre) {
    harness::Screen s(GARSK_OPEN_LIB, garskConfig(kBankFile, 64, 32), strict());
    ASSERT_TRUE(s.start()) << s.failureText();
    using Quick = void (*)(volatile uint8_t *, const uint32_t *, int);
    using Tri = void (*)(volatile uint8_t *, const uint8_t *);
    Quick quick = openSymbol<Quick>("QuickGlyph");
    Tri tri = openSymbol<Tri>("TriGlyphWr");
    ASSERT_TRUE(quick && tri);
    uint8_t *base = s.machine().findArea("MEMORY")->host;
    // Each byte a one-row mask of eight pixels, so the engine takes exactly
    // as many bytes as the rows it was given.
    auto expect = [&](int rows) {
        while (mmRead8(base + 0x1FF36) & 3) {
        }
        mmWrite8(base + 0x1FF00 + sim::GarskEngine::Routing, 2);
        mmWrite8(base + 0x1FF00 + sim::GarskEngine::BusSize, 0);
        mmWrite16(base + 0x1FF00 + sim::GarskEngine::XCount, 7);
        mmWrite16(base + 0x1FF00 + sim::GarskEngine::YCount, static_cast<uint16_t>(rows - 1));
        mmWrite32(base + 0x1FF00 + sim::GarskEngine::MmuBase0, 0);
        s.machine().clearTrace();
    };
    // Collects the value of every memory write since the trace was cleared.
    auto sent = [&] {
        std::vector<uint32_t> out;
        for (const sim::Access &a : s.machine().trace())
            if (a.kind == sim::Access::MemWrite)
                out.push_back(a.value);
        return out;
    };
    for (int bytes = 1; bytes <= 9; bytes++) {
        SCOPED_TRACE(bytes);
        const size_t words = static_cast<size_t>((bytes + 3) / 4);
        // The source is allocated exactly ceil(bytes / 4) words, so a writer reading past the
        // words it needs reads outside the buffer.
        std::unique_ptr<uint32_t[]> src(new uint32_t[words]);
        for (size_t i = 0; i < words; i++)
            src[i] = 0x04030201u + 0x04040404u * static_cast<uint32_t>(i);
        expect(bytes);
        quick(base + 0x18000, src.get(), bytes);
        std::vector<uint32_t> want;
        for (int i = 0; i < bytes; i++)
            want.push_back(static_cast<uint32_t>(i + 1));
        EXPECT_EQ(sent(), want);
    }
    // The buffer is exactly three bytes long, matching the three the engine is set up to take.
    std::unique_ptr<uint8_t[]> three(new uint8_t[3]{7, 8, 9});
    expect(3);
    tri(base + 0x18000, three.get());
    EXPECT_EQ(sent(), (std::vector<uint32_t>{7, 8, 9}));
    // Drained at the end, after the last writer's bytes.
    s.drain();
}

#endif

} // namespace
