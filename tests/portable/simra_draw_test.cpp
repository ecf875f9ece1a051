// simra drawing through the WD90C33 engine and the window: fills, spans,
// points, copies, segments, images and monochrome images at depths 8, 15 and
// 16 over alus and plane masks, compared with the reference renderer; the
// register groups per primitive, the copy corners, the segment's error term,
// the image lead pixels and monochrome groups; the engine's queue limit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "simra_fixture.h"

namespace {

using namespace simratest;
using sim::Wd90c33Adapter;
using RW = Wd90c33Adapter::RegWrite;

// Each list starts with a full mask; the others leave out different bits of the depth's pixel. The
// default branch serves depth 16.
std::vector<uint32_t> masksOf(int depth) {
    switch (depth) {
    case 8:
        return {~0u, 0x3C, 0xC3};
    case 15:
        return {~0u, 0x3FFF, 0x7C1F};
    default:
        return {~0u, 0x00FF, 0xFF00, 0x0FF0};
    }
}

// Gives a different colour for each k, clipped to the pixel size. For k = 0, c = 0xA5C3 + 0x1234 =
// 0xB7F7, which is 0xF7 at 8 bits, 0x37F7 at 15 and 0xB7F7 at 16.
Pixel colourOf(int depth, int k) {
    const uint32_t c = 0xA5C3u * uint32_t(k + 1) + 0x1234u;
    return depth == 8 ? (c & 0xFF) : depth == 15 ? (c & 0x7FFF) : (c & 0xFFFF);
}

// Before each test, the screen at the parameter's depth is filled by fillRandom(5), so the alus
// combine with existing pixels.
class SimraDraw : public testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        s_ = startScreen(smallConfig(GetParam()));
        s_->fillRandom(5);
    }
    harness::Screen &s() { return *s_; }
    std::unique_ptr<harness::Screen> s_;
};

TEST_P(SimraDraw, FillsSpansAndSolidRectsOverAlusAndMasks) {
    const int depth = GetParam();
    const std::vector<uint32_t> masks = masksOf(depth);
    int k = 0;
    // alu and k advance together, so the mask cycles through the depth's list as the alu goes from
    // 0 to 15.
    for (int alu = 0; alu < 16; alu++, k++) {
        const uint32_t mask = masks[size_t(k) % masks.size()];
        SCOPED_TRACE("alu " + std::to_string(alu) + " mask " + std::to_string(mask));
        GCPtr gc = s().createGC({.alu = alu, .planemask = mask, .fg = colourOf(depth, k)});
        // Empty boxes and spans sit among the others: nothing of them is drawn.
        s().fillRects(gc, {{0, 0, 7, 3}, {5, 5, 5, 9}, {10, 5, 64, 6}, {3, 20, 4, 24}});
        // The span at (20, 11) has width 0 and must draw nothing.
        s().fillSpans(gc, {{1, 10}, {20, 11}, {63, 12}, {8, 13}}, {30, 0, 1, 56});
        s().drawSolidRects({{40, 1, 50, 2}, {9, 9, 9, 12}, {2, 14, 61, 19}}, colourOf(depth, k + 1),
                           alu, mask);
        EXPECT_SCREEN_SAME(s());
    }
    // Every primitive is drawn by the driver; no call falls back to the server's generic routines.
    EXPECT_TRUE(server::genCalls().empty());
}

TEST_P(SimraDraw, PointsOverAlusAndMasks) {
    const int depth = GetParam();
    for (int alu = 0; alu < 16; alu += 3)
        for (uint32_t mask : masksOf(depth)) {
            // The repeated point (40, 11) is drawn twice; under GXxor (alu 6, which the loop
            // reaches) the second draw undoes the first.
            s().drawPoints({{0, 0}, {63, 23}, {1, 0}, {40, 11}, {40, 11}}, colourOf(depth, alu),
                           alu, mask);
            EXPECT_SCREEN_SAME(s());
        }
}

// Every direction of a copy, overlapping and apart, with alus and masks.
TEST_P(SimraDraw, CopiesInEveryDirection) {
    const std::vector<uint32_t> masks = masksOf(GetParam());
    // The source is the destination minus the shift, so each of the eight neighbour directions is
    // covered. The zero shift copies a box onto itself. In the 25-pixel shift the 27-wide boxes
    // overlap by only two columns.
    const std::vector<std::pair<int, int>> shifts = {{1, 0},  {-1, 0}, {0, 1},   {0, -1}, {5, 3},
                                                     {-5, 3}, {5, -3}, {-5, -3}, {0, 0},  {25, 2}};
    int k = 0;
    for (auto [dx, dy] : shifts)
        for (int alu : {GXcopy, GXxor, GXandInverted}) {
            const BoxRec dst = {32, 8, 59, 17};
            const DDXPointRec src = {int16_t(dst.x1 - dx), int16_t(dst.y1 - dy)};
            SCOPED_TRACE("shift " + std::to_string(dx) + ", " + std::to_string(dy));
            s().copyRect(dst, src, alu, masks[size_t(k++) % masks.size()]);
            EXPECT_SCREEN_SAME(s());
        }
    // A zero-width copy and a zero-height copy must leave the screen unchanged.
    s().copyRect({10, 10, 10, 20}, {0, 0});
    s().copyRect({10, 10, 20, 10}, {0, 0});
    EXPECT_SCREEN_SAME(s());
}

// One segment in each octant; the error terms reach 0 on the way, so the
// engine's decision rule is pinned in both x directions.
TEST_P(SimraDraw, SegmentsInEveryOctant) {
    const int depth = GetParam();
    struct Octant {
        int signdx, signdy, axis;
    };
    const Octant octants[] = {{1, 1, 0},  {1, 1, 1},  {-1, 1, 0},  {-1, 1, 1},
                              {1, -1, 0}, {1, -1, 1}, {-1, -1, 0}, {-1, -1, 1}};
    int k = 0;
    for (const Octant &o : octants)
        for (int e : {0, -1, -4, 3}) {
            SCOPED_TRACE(std::to_string(o.signdx) + " " + std::to_string(o.signdy) + " axis " +
                         std::to_string(o.axis) + " e " + std::to_string(e));
            GCPtr gc = s().createGC({.alu = k % 2 ? GXxor : GXcopy,
                                     .planemask = masksOf(depth)[size_t(k) % 3],
                                     .fg = colourOf(depth, k)});
            k++;
            // 8 major steps, 4 minor: e1 = 2 x 4, e2 = 2 x (4 - 8).
            ZeroSegRec seg{32, 12, int16_t(o.signdx), int16_t(o.signdy), int16_t(o.axis), 9, e,
                           8,  -8};
            s().zeroSegs(gc, {seg});
            EXPECT_SCREEN_SAME(s());
        }
    GCPtr gc = s().createGC();
    board(s()).clearLog();
    // This segment has length 0, so no command may reach the engine.
    s().zeroSegs(gc, {ZeroSegRec{5, 5, 1, 1, 0, 0, 0, 2, -2}});
    EXPECT_EQ(board(s()).stats().commands, 0u) << "a segment of no pixels is not sent";
}

TEST_P(SimraDraw, ImagesByProcessorAndEngine) {
    const int depth = GetParam();
    const int bpp = depth == 8 ? 1 : 2;
    const std::vector<uint32_t> masks = masksOf(depth);
    int k = 0;
    for (int x1 : {0, 1, 2, 3, 6})
        for (int w : {1, 3, 4, 5, 13}) {
            // On odd k each row carries 3 spare pixels past the image.
            const int h = 1 + k % 3, extra = k % 2 ? 3 : 0;
            const int stride = (w + extra) * bpp;
            const BoxRec box = {int16_t(x1 + 40), int16_t(1 + k % 19), int16_t(x1 + 40 + w),
                                int16_t(1 + k % 19 + h)};
            // Exactly the image's bytes: nothing past its last pixel is read.
            std::vector<uint8_t> pixels(size_t(stride) * size_t(h - 1) + size_t(w * bpp));
            for (size_t i = 0; i < pixels.size(); i++)
                pixels[i] = uint8_t(i * 29 + size_t(k) * 7 + 3);
            // At 15 bits, every odd-indexed byte has bit 7 cleared.
            if (depth == 15)
                for (size_t i = 1; i < pixels.size(); i += 2)
                    pixels[i] &= 0x7F;
            // Every fourth image uses GXcopy; the others take (k × 5) mod 16, for example 5, 10
            // and 15 for k = 1 to 3.
            const int alu = k % 4 == 0 ? GXcopy : (k * 5) % 16;
            SCOPED_TRACE("x1 " + std::to_string(x1) + " w " + std::to_string(w));
            s().drawImage(box, pixels, stride, alu, masks[size_t(k) % masks.size()]);
            EXPECT_SCREEN_SAME(s());
            EXPECT_EQ(s().readImage(box, stride), s().expectedImage(box, stride));
            k++;
        }
    s().drawImage({5, 5, 5, 9}, {}, 4, GXxor);
    EXPECT_SCREEN_SAME(s());
    // Through the window right after an engine fill, the engine still busy:
    // the image waits for it to finish.
    std::vector<uint8_t> pixels(size_t(12 * bpp * 3));
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = uint8_t(i * 11 + 1);
    s().drawSolidRects({{0, 0, 30, 8}}, colourOf(depth, 1), GXcopy, ~0u);
    // The assertion makes sure the engine is still busy, so the image below really has to wait.
    ASSERT_TRUE(board(s()).busy());
    s().drawImage({4, 2, 16, 5}, pixels, 12 * bpp, GXcopy, ~0u);
    EXPECT_SCREEN_SAME(s());
    // And a read: it waits for the fill to have drawn what it reads.
    s().drawSolidRects({{0, 0, 30, 8}}, colourOf(depth, 2), GXcopy, ~0u);
    ASSERT_TRUE(board(s()).busy());
    // The box lies wholly inside the fill just started (0,0 to 30,8).
    const BoxRec under = {2, 1, 14, 4};
    EXPECT_EQ(s().readImage(under), s().expectedImage(under));
}

TEST_P(SimraDraw, MonoImagesTransparentAndOpaque) {
    const int depth = GetParam();
    const std::vector<uint32_t> masks = masksOf(depth);
    int k = 0;
    for (int startBit : {0, 2, 5, 12})
        for (int w : {1, 3, 8, 9, 21}) {
            // Rows are 3 to 5 high, with a stride of 6 or 10 bytes. The widest row, start bit 12
            // plus 21 pixels, needs 33 bits, which fit in 5 bytes.
            const int h = 3 + k % 3, stride = 6 + (k % 2) * 4;
            std::vector<uint8_t> bits(size_t(stride * h));
            for (size_t i = 0; i < bits.size(); i++)
                bits[i] = uint8_t(i * 37 + size_t(k) * 11 + 5);
            const BoxRec box = {int16_t(3 + k), int16_t(k % 17), int16_t(3 + k + w),
                                int16_t(k % 17 + h)};
            const int alu = (k * 7) % 16;
            const uint32_t mask = masks[size_t(k) % masks.size()];
            SCOPED_TRACE("start bit " + std::to_string(startBit) + " w " + std::to_string(w));
            // The transparent and opaque forms use the same bits and box, each checked against the
            // reference.
            s().drawMonoImage(box, bits, startBit, stride, colourOf(depth, k), alu, mask);
            EXPECT_SCREEN_SAME(s());
            s().drawOpaqueMonoImage(box, bits, startBit, stride, colourOf(depth, k + 1),
                                    colourOf(depth, k + 2), alu, mask);
            EXPECT_SCREEN_SAME(s());
            k++;
        }
}

INSTANTIATE_TEST_SUITE_P(Depths, SimraDraw, ::testing::Values(8, 15, 16), depthName);

// ---- register groups ----

TEST(SimraRegisters, WritesPerPrimitiveAndBlockSelects) {
    // The expected counts follow setup + each × n writes. For GC rectangles that is 6 + 5 × 3 =
    // 21, with one engine command per box, span or point.
    auto s = startScreen(smallConfig(16));
    Wd90c33Adapter &b = board(*s);
    GCPtr gc = s->createGC({.fg = 0xF81F});
    s->fillRects(gc, {{0, 0, 4, 4}});
    struct Case {
        const char *what;
        std::function<void()> draw;
        size_t setup, each, n;
    };
    const Case cases[] = {
        {"GC rectangles",
         [&] {
             s->fillRects(gc, {{0, 0, 4, 4}, {5, 5, 9, 6}, {1, 8, 2, 9}});
         },
         6, 5, 3},
        {"spans",
         [&] {
             s->fillSpans(gc, {{0, 1}, {3, 2}}, {5, 6});
         },
         7, 4, 2},
        {"points",
         [&] {
             s->drawPoints({{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 0xF81F);
         },
         8, 3, 4},
        {"window rectangles",
         [&] {
             s->drawSolidRects({{0, 0, 4, 4}, {5, 5, 9, 6}}, 7);
         },
         6, 5, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        b.clearLog();
        c.draw();
        EXPECT_EQ(b.regWrites().size(), c.setup + c.each * c.n);
        EXPECT_EQ(b.stats().blockSelects, 2u) << "block 3 for colours, block 1 for geometry";
        EXPECT_EQ(b.stats().commands, c.n);
        // Block 1 is the last one selected, and the driver's shadow of the selected block must
        // agree.
        EXPECT_EQ(privateOf(*s).blockShadow, 1u);
    }
    b.clearLog();
    s->fillRects(gc, {{0, 0, 4, 4}});
    // The colour 0xF81F is written as its low byte 0x1F and then its high byte 0xF8, as the third
    // and fourth logged writes.
    EXPECT_EQ(b.regWrites()[2], (RW{3, 2, 0x1F}));
    EXPECT_EQ(b.regWrites()[3], (RW{3, 3, 0xF8}));
    EXPECT_SCREEN_SAME(*s);
}

// The destination lies 3 right and 2 down from the source, and they overlap. The copy therefore
// starts at the bottom-right corners: source (17 + 9, 8 + 4) = (26, 12) and destination (29, 14).
TEST(SimraRegisters, CopyCornersAndDirections) {
    auto s = startScreen(smallConfig(8));
    Wd90c33Adapter &b = board(*s);
    s->fillRandom(2);
    b.clearLog();
    s->copyRect({20, 10, 30, 15}, {17, 8});
    EXPECT_EQ(b.reg(1, 0), 0x380);
    EXPECT_EQ(b.reg(1, 2), 26);
    EXPECT_EQ(b.reg(1, 3), 12);
    EXPECT_EQ(b.reg(1, 4), 29);
    EXPECT_EQ(b.reg(1, 5), 14);
    // Copying a box onto itself starts from the top-left corners instead: (20, 10) for both source
    // and destination.
    s->copyRect({20, 10, 30, 15}, {20, 10});
    EXPECT_EQ(b.reg(1, 0), 0x200);
    EXPECT_EQ(b.reg(1, 2), 20);
    EXPECT_EQ(b.reg(1, 4), 20);
    EXPECT_EQ(b.reg(1, 5), 10);
    EXPECT_SCREEN_SAME(*s);
}

TEST(SimraRegisters, SegmentLowersTheErrorTermForXDecreasing) {
    auto s = startScreen(smallConfig(8));
    GCPtr gc = s->createGC();
    s->machine().clearTrace();
    // This segment has an error term of 5 and x decreasing. The single value written to port
    // 0x23CC must be 4, one lower.
    s->zeroSegs(gc, {ZeroSegRec{30, 10, -1, 1, 0, 6, 5, 4, -8}});
    std::vector<uint32_t> errTerms;
    for (const sim::Access &a : s->machine().trace())
        if (a.kind == sim::Access::PortOut && a.address == 0x23CC)
            errTerms.push_back(a.value);
    EXPECT_EQ(errTerms, std::vector<uint32_t>({4}));
    EXPECT_EQ(board(*s).reg(1, 0), 0x910);
    EXPECT_SCREEN_SAME(*s);
}

// ---- images ----

TEST(SimraImages, LeadPixelsAndUnitsPerRow) {
    struct Case {
        int depth, x1, w, lead, units;
    };
    // The cases fit a lead of x1 modulo the pixels in four bytes. At 8 bits with x1 6, the lead is
    // 2, and 2 + 5 = 7 pixels need two 4-pixel units. At 16 bits with x1 3, the lead is 1, and 1 +
    // 4 = 5 pixels need three 2-pixel units.
    for (Case c : {Case{8, 6, 5, 2, 2}, Case{16, 3, 4, 1, 3}, Case{8, 0, 4, 0, 1}}) {
        SCOPED_TRACE(c.depth);
        harness::beginCase();
        auto s = startScreen(smallConfig(c.depth));
        Wd90c33Adapter &b = board(*s);
        const int bpp = c.depth == 8 ? 1 : 2, h = 3;
        std::vector<uint8_t> pixels(size_t(c.w * bpp * h), 0x5A);
        b.clearLog();
        s->drawImage({int16_t(c.x1), 2, int16_t(c.x1 + c.w), int16_t(2 + h)}, pixels, c.w * bpp,
                     GXxor);
        EXPECT_EQ(b.reg(1, 2), c.lead);
        EXPECT_EQ(b.stats().hostWords, uint64_t(2 * c.units * h));
        EXPECT_SCREEN_SAME(*s);
    }
}

TEST(SimraImages, PlainCopiesGoThroughTheWindowOthersThroughTheEngine) {
    // 1024 pixels a line: rows 63 to 65 cross the first 64 KB.
    auto s = startScreen(boardConfig(1024, 15, 1024, 100));
    Wd90c33Adapter &b = board(*s);
    s->fillRandom(8);
    std::vector<uint8_t> pixels(size_t(300 * 2 * 3));
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = uint8_t(i % 2 ? (i * 3) & 0x7F : i * 3 + 1);
    const BoxRec box = {700, 63, 1000, 66};
    struct Case {
        uint32_t mask;
        uint64_t commands;
    };
    // A full mask, or 0x7FFF covering all 15 bits, is written through the window with no engine
    // command. 0x3FFF leaves a pixel bit out, so it costs one engine command.
    for (Case c : {Case{0xFFFFFFFF, 0}, Case{0x7FFF, 0}, Case{0x3FFF, 1}}) {
        SCOPED_TRACE(c.mask);
        b.clearLog();
        s->drawImage(box, pixels, 600, GXcopy, c.mask);
        EXPECT_EQ(b.stats().commands, c.commands);
        EXPECT_SCREEN_SAME(*s);
    }
    EXPECT_EQ(s->readImage(box), s->expectedImage(box));
}

TEST(SimraImages, MonoGroupsFollowTheStartBit) {
    struct Case {
        int startBit, w, skip, groupsPerRow;
    };
    // The cases fit skip = startBit mod 4 and groups = (skip + w) rounded up to fours, so 2 + 8 =
    // 10 bits give 3 groups. The box has two rows, one for each 3-byte stride.
    for (Case c : {Case{5, 3, 1, 1}, Case{2, 8, 2, 3}, Case{0, 9, 0, 3}}) {
        SCOPED_TRACE(c.startBit);
        harness::beginCase();
        auto s = startScreen(smallConfig(8));
        Wd90c33Adapter &b = board(*s);
        const std::vector<uint8_t> bits = {0xA5, 0x3C, 0x0F, 0x96, 0xF0, 0x18};
        b.clearLog();
        s->drawMonoImage({4, 4, int16_t(4 + c.w), 6}, bits, c.startBit, 3, 9, GXcopy);
        EXPECT_EQ(b.reg(1, 2), c.skip);
        EXPECT_EQ(b.stats().hostWords, uint64_t(2 * c.groupsPerRow));
        EXPECT_SCREEN_SAME(*s);
    }
}

TEST(SimraImages, ThinMonoImagesAtTwoBytesPerPixelGoToTheServer) {
    const std::vector<uint8_t> bits(20 * 4, 0x55);
    for (int depth : {8, 16}) {
        harness::beginCase();
        auto s = startScreen(smallConfig(depth));
        // The 2-pixel-wide, 20-row images go to the server's generic routines once each at depth
        // 16, and never at depth 8.
        s->drawMonoImage({3, 2, 5, 22}, bits, 0, 4, 3, GXcopy);
        s->drawOpaqueMonoImage({7, 2, 9, 22}, bits, 0, 4, 3, 4, GXcopy);
        EXPECT_SCREEN_SAME(*s);
        EXPECT_EQ(server::genCallsOf("genDrawMonoImage").size(), depth == 16 ? 1u : 0u);
        EXPECT_EQ(server::genCallsOf("genDrawOpaqueMonoImage").size(), depth == 16 ? 1u : 0u);
    }
}

// ---- the model's strictness ----

TEST(SimraModel, ReportsRegisterWritesBeyondTheQueueAndStrayHostData) {
    std::vector<std::string> reported;
    harness::Options o;
    o.reporter = [&](const std::string &m) { reported.push_back(m); };
    harness::Screen s("simra", smallConfig(8), o);
    ASSERT_TRUE(s.start());
    sim::Machine &m = s.machine();
    // Draining first means only the writes below are in the queue.
    s.drain();
    m.portOut(0x23C0, 2, 1);
    // Nine register writes without a drain must produce exactly one "queue full" report.
    for (int i = 0; i < 9; i++)
        m.portOut(0x23C2, 2, 0x4000 | uint32_t(i));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("queue full"), std::string::npos) << reported[0];
    reported.clear();
    s.drain();
    // Host data with no operation waiting is reported once.
    m.portOut(0x23C4, 2, 0);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("no operation waiting"), std::string::npos) << reported[0];
    // Register numbers past the last of each block: reported; the last
    // ones are registers.
    const struct {
        int block, reg;
        bool defined;
    } numbers[] = {{1, 12, true}, {1, 13, false}, {1, 15, false},
                   {3, 11, true}, {3, 12, false}, {3, 15, false}};
    for (const auto &n : numbers) {
        SCOPED_TRACE("block " + std::to_string(n.block) + " register " + std::to_string(n.reg));
        s.drain();
        reported.clear();
        m.portOut(0x23C0, 2, uint32_t(n.block));
        m.portOut(0x23C2, 2, uint32_t(n.reg) << 12 | 0x5);
        ASSERT_EQ(reported.size(), n.defined ? 0u : 1u);
        if (!n.defined) {
            EXPECT_NE(reported[0].find("has no register " + std::to_string(n.reg)),
                      std::string::npos)
                << reported[0];
        }
    }
}

} // namespace
