// The mach64 board model, register side: the command FIFO and its status
// bits, the engine reset, the REGS block behind graphics register 6, the
// aperture's block or its absence, the latched bus bits, the memory strap
// by chip class, the window's read pages and the boards it refuses.
#include <algorithm>

#include "hwio.h"
#include "mach64_fixture.h"

namespace m64test {
namespace {

// Collects every report the screen's reporter gives into `failures`, and reaches the board's
// registers as 32-bit words of the memory-mapped block inside the REGS area.
struct Bench {
    explicit Bench(graf::Config cfg)
        : screen("vandu", cfg,
                 {.reporter = [this](const std::string &m) { failures.push_back(m); }}) {}
    sim::Mach64Adapter &board() { return boardOf(screen); }
    uint8_t *area(const char *name) { return screen.machine().findArea(name)->host; }
    // Register index i lies at byte 0xFC00 + 4 * i of the REGS area, since the pointer steps in
    // uint32_t units; index 3, for example, is byte 0xFC0C.
    uint32_t *block() { return reinterpret_cast<uint32_t *>(area("REGS") + 0xFC00); }
    uint32_t in(int index) { return mmRead32(block() + index); }
    void out(int index, uint32_t v) { mmWrite32(block() + index, v); }

    // Declared before `screen` so the vector is already constructed when the screen's constructor
    // runs and its reporter may push a message; members are built in declaration order.
    std::vector<std::string> failures;
    harness::Screen screen;
};

// The configuration the tests build on unless a test needs another chip or area layout.
graf::Config alwaysBoard() {
    return m64Config(kMerro);
}

// Sixteen queued writes, then status reads that each let the engine take one entry. FIFO_STAT
// shows one bit per entry still queued: 0x7FFF after the first read (15 left), 0x1FFF after the
// third (13 left).
TEST(Mach64Board, FifoStatusCountsQueuedEntries) {
    Bench b(alwaysBoard());
    // 0x100 here lets the engine take register writes; writing 0 instead resets it and turns it
    // off, as the next test shows.
    b.out(GEN_TEST_CNTL, 0x100);
    for (int i = 0; i < 16; i++)
        b.out(DP_FRGD_CLR, uint32_t(i));
    // No status has been read yet, so all sixteen writes still wait in the FIFO.
    EXPECT_EQ(b.board().queued(), 16);
    // Each status read lets the engine take one entry.
    EXPECT_EQ(b.in(FIFO_STAT), 0x7FFFu);
    EXPECT_EQ(b.in(GUI_STAT)&1, 1u);
    EXPECT_EQ(b.in(FIFO_STAT), 0x1FFFu);
    // Three status reads have moved only the values 0, 1 and 2 into the engine, so the engine's
    // copy is 2, while a read answers with the last value written.
    EXPECT_EQ(b.in(DP_FRGD_CLR), 15u) << "a read gives the value last written";
    EXPECT_EQ(b.board().engineReg(DP_FRGD_CLR), 2u);
    // Each GUI_STAT read also drains one entry, so polling bit 0 until it clears empties the FIFO,
    // and the engine ends with the 16th value, 15.
    while (b.in(GUI_STAT)&1)
        ;
    EXPECT_EQ(b.in(FIFO_STAT), 0u);
    EXPECT_EQ(b.board().engineReg(DP_FRGD_CLR), 15u);
    EXPECT_TRUE(b.failures.empty());
}

// A seventeenth write into sixteen entries is reported once and lost, and bit 31 of FIFO_STAT
// latches the overrun until the engine reset.
TEST(Mach64Board, FullFifoOverrunsAndTheResetClearsIt) {
    Bench b(alwaysBoard());
    b.out(GEN_TEST_CNTL, 0x100);
    for (int i = 0; i < 17; i++)
        b.out(DP_MIX, uint32_t(i));
    ASSERT_EQ(b.failures.size(), 1u);
    EXPECT_NE(b.failures[0].find("FIFO full"), std::string::npos) << b.failures[0];
    EXPECT_EQ(b.in(FIFO_STAT)&0x80000000u, 0x80000000u);
    EXPECT_EQ(b.in(DP_MIX), 15u) << "the 17th write was lost";
    // Writing 0 resets the engine: queued entries are dropped, the overrun bit clears and the
    // board counts one reset.
    b.out(GEN_TEST_CNTL, 0);
    EXPECT_EQ(b.in(FIFO_STAT), 0u) << "entries dropped, overrun cleared";
    EXPECT_EQ(b.board().resets(), 1);
    // With the engine off its registers take nothing.
    b.out(DP_MIX, 1);
    EXPECT_EQ(b.failures.size(), 2u);
    EXPECT_EQ(b.board().queued(), 0);
}

// outpw sends the low byte to port 0x3CE as the index (6) and the high byte as its value. With
// 0x05 the REGS block floats: the read gives all ones and both the read and the write are
// reported. With 0x01 it answers, and the CRTC write blanks the screen.
TEST(Mach64Board, RegsBlockBehindGraphicsRegister6) {
    Bench b(m64Config(kVandu));
    outpw(0x3CE, 0x0506);
    EXPECT_EQ(b.in(CONFIG_CHIP_ID), 0xFFFFFFFFu);
    b.out(CRTC_GEN_CNTL, 0x40);
    EXPECT_EQ(b.failures.size(), 2u);
    EXPECT_EQ(b.board().reg(CRTC_GEN_CNTL), 0u);
    outpw(0x3CE, 0x0106);
    EXPECT_EQ(b.in(CONFIG_CHIP_ID), 0x01004754u);
    b.out(CRTC_GEN_CNTL, 0x40);
    EXPECT_TRUE(b.board().blanked());
    EXPECT_EQ(b.failures.size(), 2u);
    // The aperture's block answers whatever register 6 says.
    outpw(0x3CE, 0x0506);
    // The aperture's copy of the block sits at 0x3FFC00 and answers even while register 6 hides
    // the REGS one.
    EXPECT_EQ(mmRead32(b.area("APERTURE") + 0x3FFC00 + 4 * CONFIG_CHIP_ID), 0x01004754u);
    EXPECT_EQ(b.failures.size(), 2u);
}

// With NO_APERTURE_REGS, neither aperture offset 0x7FFC00 nor 0x3FFC00 holds a block; both read
// all ones, and no failure is reported.
TEST(Mach64Board, ApertureWithoutBlockFloats) {
    graf::Config cfg = m64Config(kTesk);
    cfg.flags.push_back("NO_APERTURE_REGS");
    Bench b(cfg);
    EXPECT_EQ(mmRead32(b.area("APERTURE") + 0x7FFC00 + 4 * CONFIG_CHIP_ID), 0xFFFFFFFFu);
    EXPECT_EQ(mmRead32(b.area("APERTURE") + 0x3FFC00 + 4 * CONFIG_CHIP_ID), 0xFFFFFFFFu);
    EXPECT_TRUE(b.failures.empty());
}

// The latched bits (23 and 21 from 0xA00000) read beside the written low bits. Writing a one
// clears a latched bit and writing a zero leaves it: 0x800012 clears bit 23 to give 0x200012, then
// writing 0xAE into bits 16 to 23 clears bit 21. Ones at bits that were not latched change
// nothing.
TEST(Mach64Board, BusBitsClearWhenWrittenWithOnes) {
    Bench b(alwaysBoard());
    b.out(BUS_CNTL, 0x12);
    b.board().latchBusError(0xA00000);
    EXPECT_EQ(b.in(BUS_CNTL), 0xA00012u);
    b.out(BUS_CNTL, 0x800012);
    EXPECT_EQ(b.in(BUS_CNTL), 0x200012u);
    b.out(BUS_CNTL, (b.in(BUS_CNTL)&0xFF00FFFF) | 0xAE0000);
    EXPECT_EQ(b.in(BUS_CNTL), 0x12u);
}

// Configuration entries that start the board in a failing state: an overrun already latched, bus
// bits already set, and an engine that stays busy.
TEST(Mach64Board, FixturesFromTheConfiguration) {
    graf::Config cfg = alwaysBoard();
    cfg.flags.push_back("FIFO_OVERRUN");
    cfg.ints["BUS_ERROR"] = 0x800000;
    cfg.strings["ENGINE"] = "busy";
    Bench b(cfg);
    EXPECT_EQ(b.in(FIFO_STAT), 0x80000000u);
    EXPECT_EQ(b.in(BUS_CNTL), 0x800000u);
    EXPECT_EQ(b.in(GUI_STAT), 1u);
    // The on/off pair is an engine reset: it clears the overrun, but GUI_STAT still shows busy.
    b.out(GEN_TEST_CNTL, 0x100);
    b.out(GEN_TEST_CNTL, 0);
    EXPECT_EQ(b.in(FIFO_STAT), 0u);
    EXPECT_EQ(b.in(GUI_STAT), 1u) << "no reset helps a stuck engine";
}

// MEM_CNTL reads a code fixed by the chip id and the memory size together. The same size can give
// different codes on different ids, so both are set for each case.
TEST(Mach64Board, MemoryStrapByChipClass) {
    struct Case {
        uint32_t chipId;
        int memSize;
        uint32_t code;
    } cases[] = {
        {0x01004750, 0x100000, 1}, {0x00004750, 0x200000, 3},  {0x01004754, 0x400000, 7},
        {0x01005654, 0x600000, 9}, {0x0100475A, 0x7F0000, 11}, {0x00004754, 0x80000, 0},
        {0x00004758, 0x200000, 2}, {0x00004758, 0x7F0000, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chipId);
        // Each case builds its own Bench inside the loop, so beginCase runs first for each one.
        harness::beginCase();
        graf::Config cfg = alwaysBoard();
        cfg.ints["CHIP_ID"] = int(c.chipId);
        cfg.ints["MEMSIZE"] = c.memSize;
        Bench b(cfg);
        EXPECT_EQ(b.in(MEM_CNTL), c.code);
        EXPECT_EQ(b.board().vram()->size(), size_t(c.memSize));
    }
}

// The low half of MEM_VGA_RP_SEL picks the video memory page of 0x8000 bytes behind the window's
// first half, and the high half picks the page behind its second half. With pages 3 and 4, window
// byte 5 shows vram byte 0x18005, and window byte 0x8006 shows vram byte 0x20006.
TEST(Mach64Board, ReadPagesMoveTheWindow) {
    Bench b(alwaysBoard());
    uint8_t *vram = b.board().vram()->data();
    vram[3 * 0x8000 + 5] = 0xA5;
    vram[4 * 0x8000 + 6] = 0x5A;
    b.out(MEM_VGA_RP_SEL, 3 | 4 << 16);
    EXPECT_EQ(b.area("MEMORY")[5], 0xA5);
    EXPECT_EQ(b.area("MEMORY")[0x8000 + 6], 0x5A);
    EXPECT_TRUE(b.failures.empty());
    // A read page of 7 in the high half is reported once.
    b.out(MEM_VGA_RP_SEL, 3 | 7 << 16);
    EXPECT_EQ(b.failures.size(), 1u);
}

// Each change turns the kMerro configuration into one the board refuses, so building the screen
// throws std::invalid_argument.
TEST(Mach64Board, RefusesBoardsNeverMade) {
    struct Case {
        const char *name;
        void (*change)(graf::Config &);
    } cases[] = {
        {"MemorySize", [](graf::Config &c) { c.ints["MEMSIZE"] = 0x300000; }},
        {"NewClass512K",
         [](graf::Config &c) {
             c.ints["CHIP_ID"] = 0x01004750;
             c.ints["MEMSIZE"] = 0x80000;
         }},
        {"Window", [](graf::Config &c) { c.areas[0].length = 0x20000; }},
        {"ShortRegs", [](graf::Config &c) { c.areas[1].length = 0x8000; }},
        {"Aperture",
         [](graf::Config &c) {
             c.areas.push_back({"APERTURE", 0xE0000000, 0x200000});
         }},
        {"MemoryBeyondAperture",
         [](graf::Config &c) {
             c.ints["MEMSIZE"] = 0x400000;
             c.areas.push_back({"APERTURE", 0xE0000000, 0x400000});
         }},
        {"Engine", [](graf::Config &c) { c.strings["ENGINE"] = "slow"; }},
        {"Regs", [](graf::Config &c) { c.strings["REGS"] = "sometimes"; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        harness::beginCase();
        graf::Config cfg = alwaysBoard();
        c.change(cfg);
        EXPECT_THROW(harness::Screen("merro", cfg, quiet()), std::invalid_argument);
    }
}

// ---- the drawing engine's protocol ----

// The engine set up for 8-bit pixels on a 640-pixel pitch, all scissors
// open, GXcopy.
void engineReady(Bench &b) {
    // Turns the engine on, writes the setup, then waits for idle so every setup write has reached
    // the engine before a test's own writes follow. A pitch field of 80 at bit 22 gives 80 * 8 =
    // 640 pixels.
    b.out(GEN_TEST_CNTL, 0x100);
    const std::pair<int, uint32_t> setup[] = {
        {DST_OFF_PITCH, 80u << 22},
        {SC_LEFT_RIGHT, 0x7FFF0000u},
        {SC_TOP_BOTTOM, 0x7FFF0000u},
        {DP_WRITE_MASK, ~0u},
        {DP_MIX, 0x70007u},
        {DP_PIX_WIDTH, 0x20202u},
        {DST_CNTL, 3},
        {CLR_CMP_CNTL, 0},
    };
    for (auto [index, value] : setup)
        b.out(index, value);
    while (b.in(GUI_STAT)&1)
        ;
}

// Each GUI_STAT read drains one queued entry, so this loop also empties the FIFO.
void waitIdle(Bench &b) {
    while (b.in(GUI_STAT)&1)
        ;
}

TEST(Mach64Engine, HostDataIsOwedClosedByOneZeroWordAndNeverUnasked) {
    Bench b(alwaysBoard());
    engineReady(b);
    uint8_t *vram = b.board().vram()->data();
    // Host colour data on a rectangle 5 pixels wide and 1 high at x = 3, y = 2: two words carry
    // the 5 bytes and a third word of 0 closes the operation.
    b.out(DP_SRC, 0x200);
    b.out(DST_Y_X, 3u << 16 | 2);
    b.out(DST_HEIGHT_WIDTH, 5u << 16 | 1);
    b.out(HOST_DATA0, 0x44332211);
    b.out(HOST_DATA0, 0xAAAAAA55);
    b.out(HOST_DATA0, 0);
    waitIdle(b);
    EXPECT_TRUE(b.failures.empty());
    // Bytes are taken from the low end of each word. The second word gives only 0x55, so byte x =
    // 8 keeps its old 0.
    EXPECT_EQ(std::vector<uint8_t>(vram + 2 * 640 + 3, vram + 2 * 640 + 9),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x00}));

    // A zero word with no operation waiting for data is reported.
    b.out(HOST_DATA0, 0);
    waitIdle(b);
    ASSERT_EQ(b.failures.size(), 1u);
    EXPECT_NE(b.failures[0].find("no operation waits for"), std::string::npos) << b.failures[0];

    // A start while data is owed; a closing word that is not 0.
    b.out(DST_HEIGHT_WIDTH, 8u << 16 | 1);
    b.out(HOST_DATA0, 1);
    b.out(DST_HEIGHT_WIDTH, 4u << 16 | 1);
    b.out(HOST_DATA0, 1);
    b.out(HOST_DATA0, 7);
    waitIdle(b);
    ASSERT_EQ(b.failures.size(), 3u);
    EXPECT_NE(b.failures[1].find("owes 1 host data words"), std::string::npos) << b.failures[1];
    EXPECT_NE(b.failures[2].find("closing host data word 0x7"), std::string::npos) << b.failures[2];
}

// Nine 8-bit pixels need three words; after the first, waiting for idle reports the two still
// owed.
TEST(Mach64Engine, IdleWaitWhileDataIsOwedIsReported) {
    Bench b(alwaysBoard());
    engineReady(b);
    b.out(DP_SRC, 0x200);
    b.out(DST_Y_X, 0);
    b.out(DST_HEIGHT_WIDTH, 9u << 16 | 1);
    b.out(HOST_DATA0, 1);
    waitIdle(b);
    ASSERT_EQ(b.failures.size(), 1u);
    EXPECT_NE(b.failures[0].find("still owes 2 host data words"), std::string::npos)
        << b.failures[0];
}

TEST(Mach64Engine, ProcessorMayNotTouchMemoryWhileTheEngineWorks) {
    Bench b(alwaysBoard());
    engineReady(b);
    volatile uint8_t *window = b.area("MEMORY");
    b.out(DP_SRC, 0x100);
    b.out(DP_FRGD_CLR, 0x77);
    b.out(DST_Y_X, 0);
    b.out(DST_HEIGHT_WIDTH, 4u << 16 | 2);
    (void)b.in(FIFO_STAT); // the FIFO may drain; the engine is still busy
    (void)window[0];
    (void)b.in(FIFO_STAT);
    ASSERT_EQ(b.failures.size(), 1u) << "a read while busy";
    waitIdle(b);
    // Byte 641 is x = 1 on row 1 at the 640-pixel pitch, inside the fill.
    EXPECT_EQ(window[641], 0x77);
    EXPECT_EQ(b.failures.size(), 1u);
}

TEST(Mach64Engine, DrawingOutsideVideoMemoryIsReported) {
    Bench b(alwaysBoard());
    engineReady(b);
    b.out(DP_SRC, 0x100);
    // y = lines is the first row past video memory, so the fill's first pixel (0, lines) is the
    // one reported.
    const uint32_t lines = uint32_t(b.board().vram()->size() / 640);
    b.out(DST_Y_X, lines);
    b.out(DST_HEIGHT_WIDTH, 1u << 16 | 2);
    waitIdle(b);
    ASSERT_EQ(b.failures.size(), 1u);
    EXPECT_NE(b.failures[0].find("outside video memory"), std::string::npos) << b.failures[0];
}

// A fill of one colour draws what the pixel-by-pixel rule draws: the pixels
// of the rectangle, walked in its directions, inside the scissors, under
// the colour compare and the write mask; pixels past video memory are not
// drawn and the first of them in drawing order is reported once.
TEST(Mach64Engine, FillsFollowThePixelRule) {
    // Bits 0 and 1 of cntl choose rightwards and downwards, as the model below reads them. compare
    // 1 never writes; 4 skips pixels that differ from the compare colour; 5 skips equal ones.
    // Scissor edges are inclusive.
    struct Case {
        const char *name;
        int x, y, w, h;
        uint32_t cntl;
        int left, right, top, bottom;
        uint32_t compare, writeMask;
        bool atEnd; // x and y count from where video memory ends
    };
    constexpr int kOpen = 0x7FFF;
    const Case cases[] = {
        {"RightDown", 10, 5, 37, 4, 3, 0, kOpen, 0, kOpen, 0, ~0u, false},
        {"LeftUp", 60, 20, 25, 6, 0, 0, kOpen, 0, kOpen, 0, ~0u, false},
        {"Scissored", 0, 0, 100, 10, 3, 7, 50, 2, 6, 0, ~0u, false},
        {"ScissorsBesideIt", 0, 0, 100, 10, 3, 200, 300, 0, kOpen, 0, ~0u, false},
        {"SkipWhereEqual", 3, 3, 90, 5, 3, 0, kOpen, 0, kOpen, 5, ~0u, false},
        {"SkipWhereDifferent", 3, 3, 90, 5, 1, 0, kOpen, 0, kOpen, 4, ~0u, false},
        {"NeverWrite", 3, 3, 90, 5, 3, 0, kOpen, 0, kOpen, 1, ~0u, false},
        {"WriteMask", 3, 3, 90, 5, 2, 0, kOpen, 0, kOpen, 0, 0x3C, false},
        {"PastMemoryRightwards", -6, 0, 10, 2, 3, 0, kOpen, 0, kOpen, 0, ~0u, true},
        {"PastMemoryLeftwards", 3, 0, 10, 2, 2, 0, kOpen, 0, kOpen, 0, ~0u, true},
        {"AboveTheFirstLine", 5, 1, 3, 4, 1, 0, kOpen, -16, kOpen, 0, ~0u, false},
    };
    constexpr uint32_t kColour = 0xA5, kCompareColour = 0x15;
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        harness::beginCase();
        Bench b(alwaysBoard());
        engineReady(b);
        uint8_t *vram = b.board().vram()->data();
        const size_t size = b.board().vram()->size();
        // Coordinates become relative to the first byte past memory. With 0x100000 bytes that byte
        // is (256, 1638), so PastMemoryRightwards runs x 250 to 259 on row 1638, draws 250 to 255
        // and reports (256, 1638) first.
        if (c.atEnd) {
            c.x += int(size % 640);
            c.y += int(size / 640);
        }
        // Values change with both the byte and the row, so a pixel written to the wrong place
        // shows up in the comparison.
        for (size_t i = 0; i < size; i++)
            vram[i] = uint8_t(i * 7 + i / 640);
        std::vector<uint8_t> want(vram, vram + size);
        std::string firstOutside;
        for (int row = 0; row < c.h; row++) {
            const int y = c.y + ((c.cntl & 2) ? row : -row);
            for (int col = 0; col < c.w; col++) {
                const int x = c.x + ((c.cntl & 1) ? col : -col);
                // Scissors come first, so a pixel both scissored and past memory is neither drawn
                // nor reported.
                if (x < c.left || x > c.right || y < c.top || y > c.bottom)
                    continue;
                const int64_t at = int64_t(y) * 640 + x;
                // Only the first such pixel in drawing order is kept, matching the single report
                // expected. In AboveTheFirstLine, rows run 1, 0, -1 upwards inside a top of -16,
                // so (5, -1) is reported.
                if (x < 0 || y < 0 || at >= int64_t(size)) {
                    if (firstOutside.empty())
                        firstOutside =
                            "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                    continue;
                }
                uint8_t &d = want[size_t(at)];
                const bool equal = d == kCompareColour;
                if (c.compare == 1 || (c.compare == 4 && !equal) || (c.compare == 5 && equal))
                    continue;
                // Only the bits set in the write mask take the colour; the rest keep the old
                // destination.
                d = uint8_t((d & ~c.writeMask) | (kColour & c.writeMask));
            }
        }
        // Each edge is cut to its low 16 bits, so a negative top such as -16 goes in as 0xFFF0.
        b.out(SC_LEFT_RIGHT, uint32_t(c.right) << 16 | uint16_t(c.left));
        b.out(SC_TOP_BOTTOM, uint32_t(c.bottom) << 16 | uint16_t(c.top));
        b.out(CLR_CMP_CLR, kCompareColour);
        // A mask of 0xFF compares all eight bits of the destination with the compare colour.
        b.out(CLR_CMP_MASK, 0xFF);
        b.out(CLR_CMP_CNTL, c.compare);
        b.out(DP_WRITE_MASK, c.writeMask);
        b.out(DST_CNTL, c.cntl);
        b.out(DP_SRC, 0x100);
        b.out(DP_FRGD_CLR, kColour);
        b.out(DST_Y_X, uint32_t(c.x) << 16 | uint32_t(c.y));
        b.out(DST_HEIGHT_WIDTH, uint32_t(c.w) << 16 | uint32_t(c.h));
        waitIdle(b);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), vram));
        if (firstOutside.empty()) {
            // gtest evaluates the streamed message only when the check fails, so failures[0] is
            // read only when it exists.
            EXPECT_TRUE(b.failures.empty()) << b.failures[0];
        } else {
            ASSERT_EQ(b.failures.size(), 1u);
            EXPECT_NE(b.failures[0].find(firstOutside + " lies outside video memory"),
                      std::string::npos)
                << b.failures[0];
        }
    }
}

// One-bit host data without DP_PIX_WIDTH bit 24 holds its first pixel in
// the most significant bit of each byte, as a one-bit destination without
// it does: the words land in memory byte for byte as sent.
TEST(Mach64Engine, OneBitHostDataLandsAsSent) {
    // One-bit pixels throughout, fed by host bits. An offset field of 0x40 puts the destination at
    // byte 0x200, and 8 words of 32 bits cover the 256-pixel row.
    Bench b(alwaysBoard());
    engineReady(b);
    const uint32_t words[] = {0x01020408, 0x10204080, 0xFF00AA55, 0x3C5AC3A5,
                              0x12345678, 0x9ABCDEF0, 0x80000001, 0x7FFFFFFE};
    b.out(DP_PIX_WIDTH, 0);
    b.out(DP_SRC, 0x20000);
    b.out(DP_MIX, 0x20001);
    b.out(DST_OFF_PITCH, 80u << 22 | 0x40); // byte 0x200
    b.out(DST_Y_X, 0);
    b.out(DST_HEIGHT_WIDTH, uint32_t(32 * std::size(words)) << 16 | 1);
    for (uint32_t w : words) {
        // FIFO_STAT shows one bit per queued entry, so bit 15 is set only when all sixteen are
        // taken; waiting on it keeps writes from overrunning.
        while (b.in(FIFO_STAT)&0x8000)
            ;
        b.out(HOST_DATA0, w);
    }
    b.out(HOST_DATA0, 0);
    waitIdle(b);
    EXPECT_TRUE(b.failures.empty()) << b.failures[0];
    // Each word lands as its four bytes low first: 0x01020408 becomes 08 04 02 01.
    const uint8_t *vram = b.board().vram()->data() + 0x200;
    for (size_t i = 0; i < std::size(words); i++)
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(vram[4 * i + size_t(k)], uint8_t(words[i] >> (8 * k))) << i << " " << k;
}

// ---- the engine's runs against its per-pixel rule ----

// Register writes of one or more operations, host data words among them.
using Writes = std::vector<std::pair<int, uint32_t>>;

// Each coordinate is cut to 16 bits, so a negative one keeps its two's-complement low half: yx(-1,
// 2) is 0xFFFF0002.
uint32_t yx(int x, int y) {
    return uint32_t(uint16_t(x)) << 16 | uint16_t(y);
}

// A rectangle from DST_Y_X and DST_HEIGHT_WIDTH after the data path words.
Writes rect(Writes path, int x, int y, int w, int h) {
    // The DST_HEIGHT_WIDTH write comes last, after every path word, because it starts the
    // operation.
    path.push_back({DST_Y_X, yx(x, y)});
    path.push_back({DST_HEIGHT_WIDTH, uint32_t(w) << 16 | uint32_t(h)});
    return path;
}

// A copy (DP_SRC 0x300) of w x h pixels from (sx, sy) to (dx, dy) at a pixel
// width code, in the directions of `cntl`.
Writes copy(uint32_t code, uint32_t cntl, int sx, int sy, int dx, int dy, int w, int h,
            Writes extra = {}) {
    // The pixel width code goes into three byte fields, and the source uses the same 640-pixel
    // pitch as the destination. The extra writes follow these defaults, so a later value for the
    // same register wins, and they still precede the rectangle that starts the copy.
    Writes path = {{DP_PIX_WIDTH, code | code << 8 | code << 16},
                   {DP_SRC, 0x300},
                   {DST_CNTL, cntl},
                   {SRC_CNTL, 0},
                   {SRC_OFF_PITCH, 80u << 22},
                   {SRC_Y_X, yx(sx, sy)}};
    path.insert(path.end(), extra.begin(), extra.end());
    return rect(path, dx, dy, w, h);
}

// A host data operation: its words (a pattern of their own) and the closing 0.
Writes host(Writes path, int x, int y, int w, int h, int words, uint32_t seed) {
    // The words come from a linear congruential step mixed with a shift, so the same seed gives
    // the same data in both runs. The caller chooses the count: 37 * 3 8-bit pixels at four per
    // word give (111 + 3) / 4 = 28.
    Writes out = rect(std::move(path), x, y, w, h);
    for (int i = 0; i < words; i++) {
        seed = seed * 1103515245u + 12345u;
        out.push_back({HOST_DATA0, seed ^ seed >> 13});
    }
    out.push_back({HOST_DATA0, 0});
    return out;
}

// Concatenates the parts in order, so a rectangle can be followed by its data words and by
// register changes between them.
Writes join(std::initializer_list<Writes> parts) {
    Writes out;
    for (const Writes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What one run leaves behind: the whole video memory, the reports, and the engine's operation log,
// whose host word counts the two ways of drawing must share.
struct Drawn {
    std::vector<uint8_t> memory;
    std::vector<std::string> failures;
    std::vector<sim::Mach64Op> log;
};

// The writes on a fresh engine over patterned memory, each written when the
// FIFO has room for it, then the wait for idle.
Drawn drawn(const Writes &writes, bool byRule) {
    // Each call gets a fresh board, so the per-pixel run and the run-based one start from the same
    // memory. Clearing the log leaves only the operations these writes start.
    harness::beginCase();
    Bench b(alwaysBoard());
    engineReady(b);
    b.board().engine().usePixelRule(byRule);
    b.board().engine().clearLog();
    uint8_t *vram = b.board().vram()->data();
    const size_t size = b.board().vram()->size();
    for (size_t i = 0; i < size; i++)
        vram[i] = uint8_t(i * 13 + i / 640 * 7 + (i >> 11));
    for (auto [index, value] : writes) {
        // Each write waits for room, so no case is spoiled by a FIFO overrun.
        while (b.in(FIFO_STAT)&0x8000)
            ;
        b.out(index, value);
    }
    waitIdle(b);
    return {std::vector<uint8_t>(vram, vram + size), b.failures, b.board().engine().log()};
}

// Rectangles draw, in runs of pixels and rows, exactly what they draw one
// pixel at a time by the rule: copies in every direction, over themselves,
// with repeated or linear sources, one-bit sources and destinations, host
// data of every width, scissors, colour compares, write masks and mixes, and
// the first report of what they cannot draw.
TEST(Mach64Engine, RunsDrawWhatThePixelRuleDraws) {
    // Pixel width codes 2, 4 and 6 for 8, 16 and 32 bits, and the 1638 rows that 0x100000 bytes
    // hold at 640 bytes a row.
    constexpr uint32_t k8 = 2, k16 = 4, k32 = 6;
    const uint32_t vramLines = 0x100000 / 640; // lines of 8-bit pixels
    struct Case {
        const char *name;
        Writes writes;
        const char *failure; // in the one report expected, or null
    };
    // Failure texts are traced from the walk. DestinationPastMemory starts on row 1637 and reaches
    // row 1638 at x = 630, the first byte past 0x100000. SourceLeftOfMemory copies leftwards from
    // x = 2, so source x = -1 falls at destination x = 97.
    const Case cases[] = {
        {"Copy8RightDown", copy(k8, 3, 10, 5, 300, 7, 50, 6), nullptr},
        {"Copy8LeftUp", copy(k8, 0, 70, 20, 300, 30, 50, 6), nullptr},
        {"Copy16RightUp", copy(k16, 1, 3, 40, 200, 50, 33, 9), nullptr},
        {"Copy32LeftDown", copy(k32, 2, 90, 4, 20, 60, 21, 7), nullptr},
        {"OverlapReadFirst", copy(k32, 0, 40, 30, 42, 31, 30, 8), nullptr},
        {"OverlapSmears", copy(k16, 3, 40, 30, 42, 31, 30, 8), nullptr},
        {"OverlapSmearsUpwards", copy(k8, 0, 60, 30, 57, 28, 30, 8), nullptr},
        {"Scissored",
         copy(k16, 3, 0, 0, 30, 20, 100, 20,
              {{SC_LEFT_RIGHT, 90u << 16 | 45}, {SC_TOP_BOTTOM, 30u << 16 | 25}}),
         nullptr},
        {"SkipWhereDestinationEquals",
         copy(k8, 3, 0, 0, 100, 3, 200, 5,
              {{CLR_CMP_CLR, 0x14}, {CLR_CMP_MASK, 0x1F}, {CLR_CMP_CNTL, 5}}),
         nullptr},
        {"SkipWhereDestinationDiffers",
         copy(k16, 3, 0, 0, 100, 3, 200, 5,
              {{CLR_CMP_CLR, 0x4}, {CLR_CMP_MASK, 0x7}, {CLR_CMP_CNTL, 4}}),
         nullptr},
        {"SkipWhereSourceEquals",
         copy(k32, 3, 0, 0, 100, 3, 200, 5,
              {{CLR_CMP_CLR, 0x6}, {CLR_CMP_MASK, 0xF}, {CLR_CMP_CNTL, 0x1000005}}),
         nullptr},
        {"NeverWrite", copy(k8, 3, 0, 0, 100, 3, 20, 5, {{CLR_CMP_CNTL, 1}}), nullptr},
        {"WriteMaskAndXor",
         copy(k32, 3, 0, 0, 100, 3, 40, 5, {{DP_WRITE_MASK, 0x00FF0F0F}, {DP_MIX, 0x50005}}),
         nullptr},
        {"AndInverted", copy(k16, 0, 50, 9, 10, 9, 40, 5, {{DP_MIX, 0xE000E}}), nullptr},
        {"MixNotModelled", copy(k8, 3, 0, 0, 100, 3, 4, 2, {{DP_MIX, 0x100010}}),
         "mix code 0x10 is not modelled"},
        {"RepeatedSource",
         copy(k16, 3, 5, 5, 100, 20, 37, 11, {{SRC_CNTL, 1}, {SRC_HEIGHT1_WIDTH1, 4u << 16 | 3}}),
         nullptr},
        {"RotatedSource",
         copy(k32, 3, 5, 5, 100, 20, 37, 11,
              {{SRC_CNTL, 3},
               {SRC_HEIGHT1_WIDTH1, 3u << 16 | 2},
               {SRC_Y_X_START, yx(1, 2)},
               {SRC_HEIGHT2_WIDTH2, 5u << 16 | 4}}),
         nullptr},
        {"RotatedSourceLeftUp",
         copy(k8, 0, 50, 40, 300, 40, 37, 11,
              {{SRC_CNTL, 3},
               {SRC_HEIGHT1_WIDTH1, 3u << 16 | 2},
               {SRC_Y_X_START, yx(40, 38)},
               {SRC_HEIGHT2_WIDTH2, 5u << 16 | 4}}),
         nullptr},
        {"RotatedSourceUnderHostBits",
         host({{DP_PIX_WIDTH, 0x404},
               {DP_SRC, 0x20300},
               {DST_CNTL, 3},
               {SRC_OFF_PITCH, 80u << 22},
               {SRC_Y_X, yx(20, 9)},
               {SRC_CNTL, 3},
               {SRC_HEIGHT1_WIDTH1, 7u << 16 | 2},
               {SRC_Y_X_START, yx(15, 6)},
               {SRC_HEIGHT2_WIDTH2, 6u << 16 | 3}},
              100, 60, 45, 7, (45 * 7 + 31) / 32, 8),
         nullptr},
        {"EmptyRepeatedSource",
         copy(k8, 3, 5, 5, 100, 20, 7, 3, {{SRC_CNTL, 1}, {SRC_HEIGHT1_WIDTH1, 3u}}),
         "source pixel of (100, 20)"},
        {"SourceLeftOfMemory", copy(k8, 0, 2, 5, 100, 20, 7, 3), "source pixel of (97, 20)"},
        {"SourcePastMemory", copy(k16, 3, 630, int(vramLines / 2 - 1), 10, 10, 20, 3),
         "source pixel of (10, 11)"},
        {"DestinationPastMemory", copy(k8, 3, 0, 0, 630, int(vramLines - 1), 20, 3),
         "pixel (630, 1638)"},
        {"LinearColourSource",
         copy(k16, 3, 7, 0, 30, 30, 23, 4, {{SRC_CNTL, 4}, {SRC_OFF_PITCH, 0x123}}), nullptr},
        {"OneBitSourceOpaque",
         rect({{DP_PIX_WIDTH, 4 | 0x1000000},
               {DP_SRC, 0x30100},
               {DST_CNTL, 3},
               {SRC_CNTL, 0},
               {SRC_OFF_PITCH, 80u << 22 | 0x10},
               {SRC_Y_X, yx(13, 2)},
               {DP_FRGD_CLR, 0xBEEF},
               {DP_BKGD_CLR, 0x1234}},
              40, 40, 45, 6),
         nullptr},
        {"OneBitLinearSourceTransparent",
         rect({{DP_PIX_WIDTH, 6},
               {DP_SRC, 0x30100},
               {DP_MIX, 0x70003},
               {DST_CNTL, 3},
               {SRC_CNTL, 4},
               {SRC_OFF_PITCH, 0x201},
               {SRC_Y_X, yx(5, 0)},
               {DP_FRGD_CLR, 0xCAFE0001}},
              40, 40, 16, 32),
         nullptr},
        {"OneBitSourceAsColour",
         rect({{DP_PIX_WIDTH, 2 | 0x1000000},
               {DP_SRC, 0x30303},
               {DST_CNTL, 3},
               {SRC_CNTL, 0},
               {SRC_OFF_PITCH, 80u << 22},
               {SRC_Y_X, yx(3, 3)}},
              40, 40, 45, 6),
         nullptr},
        {"HostColour8", host({{DP_SRC, 0x200}}, 11, 3, 37, 3, (37 * 3 + 3) / 4, 1), nullptr},
        {"HostColour16LeftUp",
         host({{DP_PIX_WIDTH, 0x40404}, {DP_SRC, 0x200}, {DST_CNTL, 0}}, 300, 9, 21, 4, 42, 2),
         nullptr},
        {"HostColour32Scissored",
         host({{DP_PIX_WIDTH, 0x60606},
               {DP_SRC, 0x200},
               {DP_MIX, 0x60003},
               {SC_LEFT_RIGHT, 40u << 16 | 15}},
              11, 3, 37, 2, 74, 3),
         nullptr},
        {"HostBitsMsbFirst",
         host({{DP_PIX_WIDTH, 0x00004}, {DP_SRC, 0x20100}, {DP_FRGD_CLR, 0x7777}}, 5, 5, 45, 3,
              (45 * 3 + 31) / 32, 4),
         nullptr},
        {"HostBitsLsbFirstTransparent",
         host({{DP_PIX_WIDTH, 0x1000006}, {DP_SRC, 0x20100}, {DP_MIX, 0xB0003}}, 5, 5, 45, 3,
              (45 * 3 + 31) / 32, 5),
         nullptr},
        {"HostBitsToOneBitMemory",
         host({{DP_PIX_WIDTH, 0},
               {DP_SRC, 0x20000},
               {DP_MIX, 0x20001},
               {DST_OFF_PITCH, 80u << 22 | 0x345},
               {SC_LEFT_RIGHT, 511u << 16}},
              0, 0, 13 * 32, 1, 13, 6),
         nullptr},
        {"HostColourChangesBetweenWords",
         join({rect({{DP_PIX_WIDTH, 0x00002}, {DP_SRC, 0x20100}}, 5, 5, 64, 2),
               {{HOST_DATA0, 0xF0F0F0F0},
                {DP_FRGD_CLR, 0x5A},
                {HOST_DATA0, 0x12345678},
                {DP_MIX, 0x50005},
                {HOST_DATA0, 0xFFFF0000},
                {DP_PIX_WIDTH, 0x1000002},
                {HOST_DATA0, 0x0F0F00FF},
                {HOST_DATA0, 0}}}),
         nullptr},
        {"PixelWidthChangesBetweenWords",
         join({rect({{DP_PIX_WIDTH, 0x00002}, {DP_SRC, 0x20100}}, 5, 5, 96, 1),
               {{HOST_DATA0, 0xF0F0F0F0},
                {DP_PIX_WIDTH, 0x00004},
                {HOST_DATA0, 0x12345678},
                {DP_PIX_WIDTH, 0x00003},
                {HOST_DATA0, 0xFFFF0000},
                {HOST_DATA0, 0}}}),
         nullptr},
        {"HostPastMemory",
         host({{DP_PIX_WIDTH, 0x20202}, {DP_SRC, 0x200}}, 630, int(vramLines - 1), 20, 2, 10, 7),
         "pixel (630, 1638)"},
        {"Fill32Scissored",
         rect({{DP_PIX_WIDTH, 0x60606},
               {DP_SRC, 0x100},
               {DP_FRGD_CLR, 0x89ABCDEF},
               {DST_CNTL, 1},
               {SC_TOP_BOTTOM, 20u << 16 | 4}},
              30, 22, 90, 30),
         nullptr},
        {"Fill16CompareAndMask",
         rect({{DP_PIX_WIDTH, 0x40404},
               {DP_SRC, 0x100},
               {DP_FRGD_CLR, 0x0FF0},
               {DP_WRITE_MASK, 0xF00F},
               {CLR_CMP_CLR, 0x2},
               {CLR_CMP_MASK, 0x3},
               {CLR_CMP_CNTL, 4}},
              3, 3, 200, 4),
         nullptr},
        {"FillPastMemory", rect({{DP_SRC, 0x100}}, 630, int(vramLines - 1), 20, 2),
         "pixel (630, 1638)"},
        {"GlyphRun",
         join({rect({{DP_PIX_WIDTH, 0x1000004},
                     {DP_SRC, 0x30100},
                     {DST_CNTL, 0xB},
                     {SRC_CNTL, 4},
                     {SRC_OFF_PITCH, 0x400},
                     {SRC_HEIGHT1_WIDTH1, 7u << 16 | 9}},
                    100, 50, 7, 9),
               {{SRC_OFF_PITCH, 0x408}, {DST_HEIGHT_WIDTH, 7u << 16 | 9}},
               {{SRC_OFF_PITCH, 0x410}, {DST_HEIGHT_WIDTH, 7u << 16 | 9}}}),
         nullptr},
    };
    // Each case runs twice, by the per-pixel rule and by runs. Both must give the same reports,
    // the same memory byte for byte, and the same host word count for each logged operation.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn rule = drawn(c.writes, true);
        const Drawn runs = drawn(c.writes, false);
        if (c.failure) {
            EXPECT_EQ(rule.failures.size(), 1u);
            // The index is only touched when a report exists, so an empty list fails the check
            // without reading past its end.
            EXPECT_NE(rule.failures.empty() ? std::string::npos : rule.failures[0].find(c.failure),
                      std::string::npos)
                << (rule.failures.empty() ? "" : rule.failures[0]);
        } else {
            // The message streams only on failure, when failures[0] exists.
            EXPECT_TRUE(rule.failures.empty()) << rule.failures[0];
        }
        EXPECT_EQ(runs.failures, rule.failures);
        EXPECT_TRUE(runs.memory == rule.memory);
        ASSERT_EQ(runs.log.size(), rule.log.size());
        for (size_t i = 0; i < rule.log.size(); i++)
            EXPECT_EQ(runs.log[i].hostWords, rule.log[i].hostWords);
    }
}

} // namespace
} // namespace m64test
