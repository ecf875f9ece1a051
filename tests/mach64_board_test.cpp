// The mach64 board model, register side: the command FIFO and its status
// bits, the engine reset, the REGS block behind graphics register 6, the
// aperture's block or its absence, the latched bus bits, the memory strap
// by chip class, the window's read pages and the boards it refuses.
#include <algorithm>

#include "hwio.h"
#include "mach64_fixture.h"

namespace m64test {
namespace {

// Wraps a harness::Screen so that every report lands in failures instead of failing the test,
// letting each test count and match the messages itself. failures is declared before screen, so it
// already exists when the Screen constructor runs and may report through the lambda that captures
// this.
struct Bench {
    explicit Bench(graf::Config cfg)
        : screen("vandu", cfg,
                 {.reporter = [this](const std::string &m) { failures.push_back(m); }}) {}
    sim::Mach64Adapter &board() { return boardOf(screen); }
    uint8_t *area(const char *name) { return screen.machine().findArea(name)->host; }
    // The register block starts 0xFC00 bytes into the REGS area, and an index counts 32-bit words:
    // index 3 is byte 0xFC0C.
    uint32_t *block() { return reinterpret_cast<uint32_t *>(area("REGS") + 0xFC00); }
    uint32_t in(int index) { return mmRead32(block() + index); }
    void out(int index, uint32_t v) { mmWrite32(block() + index, v); }

    std::vector<std::string> failures;
    harness::Screen screen;
};

// Every test here starts from this configuration, except the graphics-register-6 test.
graf::Config alwaysBoard() {
    return m64Config(kMerro);
}

TEST(Mach64Board, FifoStatusCountsQueuedEntries) {
    Bench b(alwaysBoard());
    // Bit 8 of GEN_TEST_CNTL enables the engine; writing 0 later resets it and leaves it refusing
    // writes.
    b.out(GEN_TEST_CNTL, 0x100);
    for (int i = 0; i < 16; i++)
        b.out(DP_FRGD_CLR, uint32_t(i));
    // Nothing is taken from the FIFO until a status register is read, so all 16 writes are still
    // queued.
    EXPECT_EQ(b.board().queued(), 16);
    // Each status read lets the engine take one entry.
    EXPECT_EQ(b.in(FIFO_STAT), 0x7FFFu);
    EXPECT_EQ(b.in(GUI_STAT)&1, 1u);
    // Three status reads have taken entries 0, 1 and 2, leaving 13 queued (13 set bits, 0x1FFF).
    // The read of DP_FRGD_CLR in between takes nothing, since the engine still holds 2 afterwards.
    EXPECT_EQ(b.in(FIFO_STAT), 0x1FFFu);
    EXPECT_EQ(b.in(DP_FRGD_CLR), 15u) << "a read gives the value last written";
    EXPECT_EQ(b.board().engineReg(DP_FRGD_CLR), 2u);
    // Bit 0 of GUI_STAT means busy; each read drains one more entry until the queue is empty.
    while (b.in(GUI_STAT)&1)
        ;
    EXPECT_EQ(b.in(FIFO_STAT), 0u);
    EXPECT_EQ(b.board().engineReg(DP_FRGD_CLR), 15u);
    EXPECT_TRUE(b.failures.empty());
}

TEST(Mach64Board, FullFifoOverrunsAndTheResetClearsIt) {
    Bench b(alwaysBoard());
    b.out(GEN_TEST_CNTL, 0x100);
    // The FIFO holds 16 entries, so the 17th write is the one reported.
    for (int i = 0; i < 17; i++)
        b.out(DP_MIX, uint32_t(i));
    ASSERT_EQ(b.failures.size(), 1u);
    EXPECT_NE(b.failures[0].find("FIFO full"), std::string::npos) << b.failures[0];
    // Bit 31 of FIFO_STAT latches the overrun.
    EXPECT_EQ(b.in(FIFO_STAT)&0x80000000u, 0x80000000u);
    EXPECT_EQ(b.in(DP_MIX), 15u) << "the 17th write was lost";
    b.out(GEN_TEST_CNTL, 0);
    EXPECT_EQ(b.in(FIFO_STAT), 0u) << "entries dropped, overrun cleared";
    EXPECT_EQ(b.board().resets(), 1);
    // With the engine off its registers take nothing.
    b.out(DP_MIX, 1);
    EXPECT_EQ(b.failures.size(), 2u);
    EXPECT_EQ(b.board().queued(), 0);
}

TEST(Mach64Board, RegsBlockBehindGraphicsRegister6) {
    Bench b(m64Config(kVandu));
    // Graphics-controller index 6 gets the value 5; with that value both the read and the write of
    // the block below are reported, and the read floats to all ones.
    outpw(0x3CE, 0x0506);
    EXPECT_EQ(b.in(CONFIG_CHIP_ID), 0xFFFFFFFFu);
    b.out(CRTC_GEN_CNTL, 0x40);
    EXPECT_EQ(b.failures.size(), 2u);
    EXPECT_EQ(b.board().reg(CRTC_GEN_CNTL), 0u);
    // With the value 1 the block answers normally, and the CRTC_GEN_CNTL write takes effect.
    outpw(0x3CE, 0x0106);
    EXPECT_EQ(b.in(CONFIG_CHIP_ID), 0x01004754u);
    b.out(CRTC_GEN_CNTL, 0x40);
    EXPECT_TRUE(b.board().blanked());
    EXPECT_EQ(b.failures.size(), 2u);
    // The aperture's block answers whatever register 6 says.
    outpw(0x3CE, 0x0506);
    // The aperture's block sits 1 KB below its 4 MB mark.
    EXPECT_EQ(mmRead32(b.area("APERTURE") + 0x3FFC00 + 4 * CONFIG_CHIP_ID), 0x01004754u);
    EXPECT_EQ(b.failures.size(), 2u);
}

TEST(Mach64Board, ApertureWithoutBlockFloats) {
    graf::Config cfg = m64Config(kTesk);
    cfg.flags.push_back("NO_APERTURE_REGS");
    Bench b(cfg);
    // Neither the 8 MB nor the 4 MB place in the aperture answers, and reading them is not
    // reported.
    EXPECT_EQ(mmRead32(b.area("APERTURE") + 0x7FFC00 + 4 * CONFIG_CHIP_ID), 0xFFFFFFFFu);
    EXPECT_EQ(mmRead32(b.area("APERTURE") + 0x3FFC00 + 4 * CONFIG_CHIP_ID), 0xFFFFFFFFu);
    EXPECT_TRUE(b.failures.empty());
}

TEST(Mach64Board, BusBitsClearWhenWrittenWithOnes) {
    Bench b(alwaysBoard());
    b.out(BUS_CNTL, 0x12);
    // Latches bits 23 and 21, standing in for a bus error.
    b.board().latchBusError(0xA00000);
    EXPECT_EQ(b.in(BUS_CNTL), 0xA00012u);
    // A 1 written to bit 23 clears it; bit 21, written as 0, stays.
    b.out(BUS_CNTL, 0x800012);
    EXPECT_EQ(b.in(BUS_CNTL), 0x200012u);
    // A read-modify-write of bits 23:16 with 0xAE clears both latched bits. The other ones written
    // there (bits 17 to 19) do not stick either, which leaves only 0x12.
    b.out(BUS_CNTL, (b.in(BUS_CNTL)&0xFF00FFFF) | 0xAE0000);
    EXPECT_EQ(b.in(BUS_CNTL), 0x12u);
}

TEST(Mach64Board, FixturesFromTheConfiguration) {
    graf::Config cfg = alwaysBoard();
    cfg.flags.push_back("FIFO_OVERRUN");
    cfg.ints["BUS_ERROR"] = 0x800000;
    cfg.strings["ENGINE"] = "busy";
    Bench b(cfg);
    // Each fixture shows from the start: the overrun bit, the latched bus bits and a busy engine.
    EXPECT_EQ(b.in(FIFO_STAT), 0x80000000u);
    EXPECT_EQ(b.in(BUS_CNTL), 0x800000u);
    EXPECT_EQ(b.in(GUI_STAT), 1u);
    b.out(GEN_TEST_CNTL, 0x100);
    b.out(GEN_TEST_CNTL, 0);
    EXPECT_EQ(b.in(FIFO_STAT), 0u);
    // waitIdle would never return with this configuration, since the busy bit survives the reset.
    EXPECT_EQ(b.in(GUI_STAT), 1u) << "no reset helps a stuck engine";
}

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
        harness::beginCase();
        graf::Config cfg = alwaysBoard();
        cfg.ints["CHIP_ID"] = int(c.chipId);
        cfg.ints["MEMSIZE"] = c.memSize;
        Bench b(cfg);
        // The code depends on the chip class as well as the size: 2 MB reads 3 on 0x00004750 but 2
        // on 0x00004758.
        EXPECT_EQ(b.in(MEM_CNTL), c.code);
        EXPECT_EQ(b.board().vram()->size(), size_t(c.memSize));
    }
}

TEST(Mach64Board, ReadPagesMoveTheWindow) {
    Bench b(alwaysBoard());
    uint8_t *vram = b.board().vram()->data();
    vram[3 * 0x8000 + 5] = 0xA5;
    vram[4 * 0x8000 + 6] = 0x5A;
    // The low field selects the page behind the window's first 32 KB and the field at bit 16 the
    // page behind the second, so window byte 5 shows vram byte 3 * 0x8000 + 5.
    b.out(MEM_VGA_RP_SEL, 3 | 4 << 16);
    EXPECT_EQ(b.area("MEMORY")[5], 0xA5);
    EXPECT_EQ(b.area("MEMORY")[0x8000 + 6], 0x5A);
    EXPECT_TRUE(b.failures.empty());
    // Page 7 for the second half draws exactly one report, where pages 3 and 4 drew none.
    b.out(MEM_VGA_RP_SEL, 3 | 7 << 16);
    EXPECT_EQ(b.failures.size(), 1u);
}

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
        // These boards are rejected with an exception when built, not through the reporter.
        EXPECT_THROW(harness::Screen("merro", cfg, quiet()), std::invalid_argument);
    }
}

// ---- the drawing engine's protocol ----

// The engine set up for 8-bit pixels on a 640-pixel pitch, all scissors
// open, GXcopy.
void engineReady(Bench &b) {
    b.out(GEN_TEST_CNTL, 0x100);
    // The pitch field counts units of 8 pixels, so 80 gives 640. Each scissor word holds right or
    // bottom in its high half and left or top in its low half. DST_CNTL 3 draws rightwards and
    // downwards.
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
    // Draining here keeps the setup entries out of the FIFO counts the tests make later.
    while (b.in(GUI_STAT)&1)
        ;
}

void waitIdle(Bench &b) {
    // The loop ends only because each GUI_STAT read drains one entry and the engine then finishes.
    while (b.in(GUI_STAT)&1)
        ;
}

TEST(Mach64Engine, HostDataIsOwedClosedByOneZeroWordAndNeverUnasked) {
    Bench b(alwaysBoard());
    engineReady(b);
    uint8_t *vram = b.board().vram()->data();
    // DP_SRC 0x200 takes pixels from HOST_DATA0; DST_Y_X holds x = 3 in its high half and y = 2 in
    // its low half.
    b.out(DP_SRC, 0x200);
    b.out(DST_Y_X, 3u << 16 | 2);
    // Width 5 at 8 bits needs 5 bytes, rounded up to two words; a zero word must then close the
    // transfer.
    b.out(DST_HEIGHT_WIDTH, 5u << 16 | 1);
    b.out(HOST_DATA0, 0x44332211);
    b.out(HOST_DATA0, 0xAAAAAA55);
    b.out(HOST_DATA0, 0);
    waitIdle(b);
    EXPECT_TRUE(b.failures.empty());
    // The bytes come from the two words in little-endian order. The 0xAA bytes past the width of 5
    // are not drawn.
    EXPECT_EQ(std::vector<uint8_t>(vram + 2 * 640 + 3, vram + 2 * 640 + 9),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x00}));

    // A zero word with no operation waiting is reported.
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

TEST(Mach64Engine, IdleWaitWhileDataIsOwedIsReported) {
    Bench b(alwaysBoard());
    engineReady(b);
    b.out(DP_SRC, 0x200);
    b.out(DST_Y_X, 0);
    // Width 9 rounds up to three words; after one is sent, two are still owed.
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
    // Declared volatile so the compiler keeps the single read of the window.
    volatile uint8_t *window = b.area("MEMORY");
    b.out(DP_SRC, 0x100);
    b.out(DP_FRGD_CLR, 0x77);
    b.out(DST_Y_X, 0);
    // DP_SRC 0x100 fills with the foreground colour; this draws 4 pixels by 2 lines at the origin.
    b.out(DST_HEIGHT_WIDTH, 4u << 16 | 2);
    (void)b.in(FIFO_STAT); // the FIFO may drain; the engine is still busy
    (void)window[0];
    (void)b.in(FIFO_STAT);
    ASSERT_EQ(b.failures.size(), 1u) << "a read while busy";
    waitIdle(b);
    EXPECT_EQ(window[641], 0x77);
    EXPECT_EQ(b.failures.size(), 1u);
}

TEST(Mach64Engine, DrawingOutsideVideoMemoryIsReported) {
    Bench b(alwaysBoard());
    engineReady(b);
    b.out(DP_SRC, 0x100);
    const uint32_t lines = uint32_t(b.board().vram()->size() / 640);
    // The low half carries y, so this starts on the first line past the end of memory.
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
    struct Case {
        const char *name;
        int x, y, w, h;
        // Bit 0 draws rightwards and bit 1 downwards; a cleared bit walks the other way.
        uint32_t cntl;
        int left, right, top, bottom;
        // compare 1 never writes, 4 skips pixels that differ from the compare colour, 5 skips
        // pixels equal to it.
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
        if (c.atEnd) {
            // y * 640 + x then equals size plus the case's x: PastMemoryRightwards starts at size
            // - 6, so 6 pixels are drawn and pixel 7 is the first one outside.
            c.x += int(size % 640);
            c.y += int(size / 640);
        }
        for (size_t i = 0; i < size; i++)
            vram[i] = uint8_t(i * 7 + i / 640);
        std::vector<uint8_t> want(vram, vram + size);
        std::string firstOutside;
        for (int row = 0; row < c.h; row++) {
            const int y = c.y + ((c.cntl & 2) ? row : -row);
            for (int col = 0; col < c.w; col++) {
                const int x = c.x + ((c.cntl & 1) ? col : -col);
                // The scissors are checked first, so a clipped pixel past memory is neither drawn
                // nor reported.
                if (x < c.left || x > c.right || y < c.top || y > c.bottom)
                    continue;
                const int64_t at = int64_t(y) * 640 + x;
                // x < 0 and y < 0 are tested separately because y * 640 + x alone can look in
                // range. In AboveTheFirstLine, rows run upwards from y = 1, and (5, -1) gives
                // -635: it is the first pixel reported.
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
                // The write mask keeps the destination's bits where it is 0: mask 0x3C takes bits
                // 2 to 5 from 0xA5.
                d = uint8_t((d & ~c.writeMask) | (kColour & c.writeMask));
            }
        }
        // The uint16_t casts put a negative top such as -16 into the low half as 0xFFF0 without
        // spilling into bottom.
        b.out(SC_LEFT_RIGHT, uint32_t(c.right) << 16 | uint16_t(c.left));
        b.out(SC_TOP_BOTTOM, uint32_t(c.bottom) << 16 | uint16_t(c.top));
        b.out(CLR_CMP_CLR, kCompareColour);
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
            // The message is streamed only when the check fails, and then failures is not empty.
            EXPECT_TRUE(b.failures.empty()) << b.failures[0];
        } else {
            ASSERT_EQ(b.failures.size(), 1u);
            EXPECT_NE(b.failures[0].find(firstOutside + " lies outside video memory"),
                      std::string::npos)
                << b.failures[0];
        }
    }
}

} // namespace
} // namespace m64test
