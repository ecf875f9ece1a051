// The neo drivers (yssen8, yssen16) at start-up: the chip's engine values
// and cursor place, the raster-op table, the panel outputs across the
// console switch, blanking, best sizes, GC validation, images with the
// plane mask in software, too-short memory areas, the palette, and two
// screens sharing the driver's records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "neo_fixture.h"
#include "models/portable/neomagic.h"
#include "server/server.h"

namespace {

using namespace neotest;

// ---- the chip's values ----

struct ChipCase {
    // Printed as the case's name by PrintTo and used as the test-name suffix by the
    // instantiation's name generator, so it must be a valid identifier and unique among the cases.
    const char *name;
    int chipCode; // the board's CR1A
    int chipId;   // the CHIPID key, -1 for none
    int noAccel;  // the NOACCEL key, -1 for none
    int depth, width;
    // A zero bltFlags or blitMode skips that check, so a case for one engine need not state the
    // other engine's field. A zero cursorAddrCode expects no cursor memory, and a zero cursorRegs
    // expects the software cursor.
    uint32_t bltFlags, blitMode, cursorAddrCode, cursorRegs;
    const char *records; // 209X, 2200 or DFB
};

// Lets googletest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const ChipCase &c, std::ostream *os) {
    *os << c.name;
}

class NeoChips : public ::testing::TestWithParam<ChipCase> {};

// Every case loads the 2200 board file at height 200 and differs only in CHIPCODE, the optional
// keys, depth and width. The driver therefore has to take the engine from the code and keys, not
// from the file's name.
TEST_P(NeoChips, EngineValuesAndCursorPlace) {
    const ChipCase &c = GetParam();
    graf::Config cfg = config(Engine::E2200, c.depth, c.width, 200);
    // CHIPCODE is always set. CHIPID and NOACCEL are written only when the case gives a
    // non-negative value, so -1 leaves the board file's own setting in place.
    cfg.ints["CHIPCODE"] = c.chipCode;
    if (c.chipId >= 0)
        cfg.ints["CHIPID"] = c.chipId;
    if (c.noAccel >= 0)
        cfg.ints["NOACCEL"] = c.noAccel;
    harness::Screen s(driverFor(c.depth), cfg, gtestOptions());
    ASSERT_TRUE(s.start()) << s.failureText();
    const Private &p = privateOf(s);
    // Only checked when the case gives a non-zero value.
    if (c.bltFlags) {
        EXPECT_EQ(p.bltFlags, c.bltFlags);
    }
    if (c.blitMode) {
        EXPECT_EQ(p.blitMode, c.blitMode);
    }
    EXPECT_EQ(p.cursorAddrCode, c.cursorAddrCode);
    EXPECT_EQ(p.cursorRegs, c.cursorRegs);
    // The cursor image is expected cursorAddrCode kilobytes into the frame buffer. For example,
    // 0x47E × 1024 = 0x11F800 bytes past fbBase. A zero code expects a null pointer.
    EXPECT_EQ(p.cursorMem, c.cursorAddrCode ? p.fbBase + c.cursorAddrCode * 1024 : nullptr);
    // The chip's engine records, with the solid ones for the GC template;
    // the chip's cursor wherever it has one.
    const std::string d = driverFor(c.depth);
    const std::string r = c.records;
    // The record is looked up by its exported name. Depth 16 with "2200" looks for
    // "yssen16WinOps2200", and any depth with "DFB" looks for, for example, "yssen8DFBWinOps".
    EXPECT_EQ(s.winOps(), symbol(d, d + (r == "DFB" ? "DFBWinOps" : "WinOps" + r)));
    EXPECT_EQ(static_cast<void *>(s.nfb()->gcTemplate->ops),
              symbol(d, d + (r == "DFB" ? "DFBSolidPrivOps" : "SolidPrivOps" + r)));
    // The two registrations are complements: no cursor registers means the software cursor and no
    // pointer hook, and any cursor registers mean the reverse.
    EXPECT_EQ(s.registered().swCursor, c.cursorRegs == 0);
    EXPECT_EQ(s.registered().pointerAccepted, c.cursorRegs != 0);
}

// Each case's name field becomes its test name through the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    Codes, NeoChips,
    ::testing::Values(
        ChipCase{"Code2At640", 2, -1, -1, 8, 640, 0x8A000900, 0, 0x47E, 0x100, "209X"},
        ChipCase{"Code3At1024", 3, -1, -1, 8, 1024, 0x8A001100, 0, 0x47E, 0x100, "209X"},
        ChipCase{"Code3At1024Depth16", 3, -1, -1, 16, 1024, 0x8A001200, 0, 0x47E, 0x100, "209X"},
        ChipCase{"Code4At800", 4, -1, -1, 8, 800, 0x82000D00, 0, 0x7FF, 0x100, "209X"},
        ChipCase{"ChipId53OverridesTheRegister", 3, 0x53, -1, 8, 640, 0x82000900, 0, 0x47F, 0x100,
                 "209X"},
        // A width the engine has no line length for is drawn by the processor.
        ChipCase{"Code3WidthWithoutCode", 3, -1, -1, 8, 1280, 0x8A000100, 0, 0x47E, 0x100, "DFB"},
        ChipCase{"Code5At1280", 5, -1, -1, 8, 1280, 0, 0x1900, 0x9FF, 0x1000, "2200"},
        ChipCase{"Code5At1280Depth16", 5, -1, -1, 16, 1280, 0, 0x1A00, 0x9FF, 0x1000, "2200"},
        ChipCase{"Code5WidthWithoutCode", 5, -1, -1, 8, 1000, 0, 0x100, 0x9FF, 0x1000, "DFB"},
        ChipCase{"OtherCode", 7, -1, -1, 8, 640, 0, 0, 0, 0, "DFB"},
        ChipCase{"NoAccel", 3, -1, 1, 8, 640, 0, 0, 0, 0, "DFB"},
        ChipCase{"NoAccelZero", 3, -1, 0, 8, 640, 0x8A000900, 0, 0x47E, 0x100, "209X"}),
    [](const auto &info) { return std::string(info.param.name); });

// Each build draws one pixel size: a screen of another depth is not taken
// (its images would be read and written at the wrong size).
TEST(NeoProbe, OnlyTheBuildsOwnDepth) {
    // depth and bitsPerPixel go into the harness options; taken is whether probe should accept the
    // screen.
    struct Case {
        const char *driver;
        int depth, bitsPerPixel;
        bool taken;
    };
    // The last case keeps depth 8 but asks for 16 bits a pixel, and yssen16 at depth 15 still uses
    // 16 bits. So both the depth and the pixel size must match the build for probe to accept.
    const Case cases[] = {{"yssen8", 8, 8, true},     {"yssen8", 16, 16, false},
                          {"yssen16", 16, 16, true},  {"yssen16", 8, 8, false},
                          {"yssen16", 15, 16, false}, {"yssen8", 8, 16, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " depth " + std::to_string(c.depth));
        harness::beginCase();
        harness::Options o = gtestOptions();
        o.depth = c.depth;
        o.bitsPerPixel = c.bitsPerPixel;
        harness::Screen s(c.driver, config(Engine::E209X, c.depth, 640, 48), o);
        // probe's result is treated as a truth value: any non-zero value counts as taken.
        EXPECT_EQ(s.probe() != 0, c.taken);
    }
}

// Each of the 16 entries is its index with the four bits in reverse order. For example, 1 (0001)
// becomes 8 (1000), 3 becomes 0xC, and 0xB (1011) becomes 0xD (1101).
TEST(NeoRasterOps, EachAluWithItsBitsReversed) {
    harness::Screen s("yssen8", config(Engine::E209X, 8, 640, 480));
    // probe has to run first. symbol opens the driver with RTLD_NOLOAD, so it returns null for a
    // driver that is not already loaded.
    ASSERT_TRUE(s.probe());
    const auto *table = static_cast<const uint8_t *>(symbol("yssen8", "yssen8RasterOps"));
    ASSERT_NE(table, nullptr);
    const uint8_t want[16] = {0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE,
                              0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(table[i], want[i]) << i;
}

// ---- panel outputs, blanking, best sizes ----

TEST(NeoPanel, OutputsWhileShownAndTheConsolesOwnAfterwards) {
    // intern and extern_ become the INTERN_DISP and EXTERN_DISP keys, and before seeds the GR20
    // key.
    struct Case {
        int intern, extern_; // -1: key absent
        int before;          // GR20 as the BIOS left it
        int shown;           // GR20 while the X screen shows, -1: never touched
    };
    // In every case the value while shown keeps the BIOS value's upper six bits and changes only
    // the low two. For example, 0xA6 becomes 0xA4 | 1 = 0xA5, and 0x51 becomes 0x50 | 2 = 0x52.
    // With both keys 0, GR20 is never written.
    for (Case c : {Case{1, 1, 0xA4, 0xA7}, Case{0, 1, 0xA6, 0xA5}, Case{-1, -1, 0x51, 0x52},
                   Case{0, 0, 0x51, -1}}) {
        SCOPED_TRACE(std::to_string(c.intern) + "/" + std::to_string(c.extern_));
        harness::beginCase();
        graf::Config cfg = config(Engine::E209X, 8, 640, 480);
        // The board file's INTERN_DISP is removed first, so -1 really means the key is absent
        // rather than the file's value.
        cfg.ints.erase("INTERN_DISP");
        if (c.intern >= 0)
            cfg.ints["INTERN_DISP"] = c.intern;
        if (c.extern_ >= 0)
            cfg.ints["EXTERN_DISP"] = c.extern_;
        cfg.ints["GR20"] = c.before;
        harness::Screen s("yssen8", cfg, gtestOptions());
        ASSERT_TRUE(s.start()) << s.failureText();
        auto &gc = board(s).vga().gc;
        // Counts the GR20 writes logged so far, which are those made by start. It is taken before
        // setText, so the write that restores the console's value is not counted.
        const size_t writesBefore = [&] {
            size_t n = 0;
            for (const auto &w : gc.writes())
                n += w.index == NeoAdapter::GR20;
            return n;
        }();
        EXPECT_EQ(gc.reg(NeoAdapter::GR20), c.shown < 0 ? c.before : c.shown);
        // Exactly one write when the outputs change while shown, and none when the register is
        // left alone.
        EXPECT_EQ(writesBefore, c.shown < 0 ? 0u : 1u);
        EXPECT_TRUE(s.setText());
        // Returning to text restores the BIOS value whether or not it was changed.
        EXPECT_EQ(gc.reg(NeoAdapter::GR20), c.before);
        // The register block's first word is the engine's status: only the
        // cursor registers are written.
        EXPECT_EQ(board(s).registerWords().count(0x100), 1u);
    }
}

// A screen with NOACCEL set has no cursor registers (see the NoAccel chip case), so leaving for
// text must not touch the register block at all.
TEST(NeoPanel, SetTextWithoutCursorRegistersWritesNoRegisterWord) {
    graf::Config cfg = config(Engine::E209X, 8, 640, 480);
    cfg.ints["NOACCEL"] = 1;
    harness::Screen s("yssen8", cfg, gtestOptions());
    ASSERT_TRUE(s.start()) << s.failureText();
    s.setText();
    EXPECT_TRUE(board(s).registerWords().empty());
}

// blankScreen returns 1 both when blanking and when unblanking. Blanking may change only bit 0x20
// of sequencer register 1; the other bits must stay as they were.
TEST(NeoBlank, ThroughSequencerRegisterOne) {
    harness::Screen s("yssen16", config(Engine::E209X, 16, 640, 480), gtestOptions());
    ASSERT_TRUE(s.start());
    const uint8_t sr1 = board(s).vga().seq.reg(1);
    EXPECT_EQ(s.blankScreen(true), 1);
    EXPECT_TRUE(board(s).blanked());
    EXPECT_EQ(board(s).vga().seq.reg(1) & ~0x20, sr1 & ~0x20);
    EXPECT_EQ(s.blankScreen(false), 1);
    EXPECT_FALSE(board(s).blanked());
}

// A cursor shape is clipped to the screen: 128×128 on a 100×100 screen becomes 100×100. A tile
// shape keeps the full 128×128 on the same screen.
TEST(NeoQueryBestSize, CursorsAreCutToTheScreen) {
    struct Case {
        int width, height, cls;
        uint16_t w, h, wantW, wantH;
    };
    for (Case c : {Case{1024, 768, CursorShape, 128, 128, 128, 128},
                   Case{100, 100, CursorShape, 128, 128, 100, 100},
                   Case{100, 100, TileShape, 128, 128, 128, 128}}) {
        harness::beginCase();
        harness::Screen s("yssen8", config(Engine::E209X, 8, c.width, c.height), gtestOptions());
        ASSERT_TRUE(s.start());
        EXPECT_EQ(s.queryBestSize(c.cls, c.w, c.h), std::make_pair(c.wantW, c.wantH));
    }
}

// ---- validation ----

TEST(NeoValidate, RecordsByFillStyleAluAndPlaneMask) {
    // record is the exported name after the build's prefix; the driver is chosen by depth.
    struct Case {
        int depth, style, alu;
        uint32_t mask;
        const char *record;
    };
    // The cases follow these rules. A full mask with GXcopy gets the GXcopy engine record, and any
    // other alu gets the general one. A mask that leaves pixel bits out gets a DFB planemask
    // record. 0xFF00FF still counts as full at 8 bits because its low byte is all ones, while
    // 0xFF00 is partial at 16. Tiling has no planemask variant.
    const Case cases[] = {
        {8, FillSolid, GXcopy, ~0u, "SolidPrivOpsGXcopy209X"},
        {8, FillSolid, GXxor, ~0u, "SolidPrivOps209X"},
        {8, FillSolid, GXxor, 0x0F, "DFBPlanemaskSolidPrivOps"},
        {8, FillSolid, GXcopy, 0xFF00FF, "SolidPrivOpsGXcopy209X"},
        {16, FillSolid, GXcopy, 0xFF00, "DFBPlanemaskSolidPrivOps"},
        {16, FillTiled, GXcopy, 0x0F, "DFBTiledPrivOps"},
        {16, FillStippled, GXcopy, 0x0F, "DFBPlanemaskStippledPrivOps"},
        {8, FillStippled, GXor, ~0u, "DFBStippledPrivOps"},
        // An opaque stipple in one colour keeps its own record.
        {8, FillOpaqueStippled, GXcopy, ~0u, "DFBOpStippledPrivOps"},
        {16, FillOpaqueStippled, GXcopy, 0xFF, "DFBPlanemaskOpStippledPrivOps"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        harness::beginCase();
        harness::Screen s(driverFor(c.depth), config(Engine::E209X, c.depth, 640, 480),
                          gtestOptions());
        ASSERT_TRUE(s.start());
        harness::GCSpec gcv{
            .fillStyle = c.style, .alu = c.alu, .planemask = c.mask, .fg = 3, .bg = 3};
        // A tile or stipple is made only for the styles that use it, a 2×2 tile and a 2×2
        // checkered stipple.
        if (c.style == FillTiled)
            gcv.tile = s.tile(2, 2, {1, 2, 3, 4});
        if (c.style == FillStippled || c.style == FillOpaqueStippled)
            gcv.stipple = s.stipple({"X.", ".X"});
        GCPtr gc = s.createGC(gcv);
        const std::string d = driverFor(c.depth);
        // The GC's ops pointer must be the very record the driver exports under that name.
        EXPECT_EQ(static_cast<void *>(s.ops(gc)), symbol(d, d + c.record));
    }
}

// ---- images ----

class NeoImages : public ::testing::TestWithParam<int> {};

TEST_P(NeoImages, PlaneMaskAndAlusInSoftware) {
    const int depth = GetParam();
    // Bytes a pixel: 1 for yssen8, 2 for yssen16.
    const int bpp = depth / 8;
    harness::Screen s(driverFor(depth), config(Engine::E209X, depth, 64, 24), gtestOptions());
    ASSERT_TRUE(s.start());
    s.fillRandom(3);
    // Each list holds a mask with no bit inside the pixel: 0xFF00 at 8 bits and 0xF0000 at 16.
    // Such a mask must leave the screen unchanged under every alu.
    const std::vector<uint32_t> masks = depth == 8
                                            ? std::vector<uint32_t>{~0u, 0x0F, 0xFF00, 0xA5}
                                            : std::vector<uint32_t>{~0u, 0xFF00, 0x0F0F, 0xF0000};
    int k = 0;
    for (int alu = 0; alu < 16; alu++)
        for (uint32_t mask : masks) {
            // Sizes vary with k: w cycles 1 to 9, h cycles 1 to 4, and the stride adds 0 to 2
            // spare bytes. At k = 10 this gives w 2, h 3 and stride 2 × bpp + 1.
            const int w = 1 + k % 9, h = 1 + k % 4, stride = w * bpp + k % 3;
            // x1 is at most 49 and y1 at most 19, so with w ≤ 9 and h ≤ 4 the box stays inside the
            // 64×24 screen.
            const BoxRec box = {int16_t(k % 50), int16_t(k % 20), int16_t(k % 50 + w),
                                int16_t(k % 20 + h)};
            // The buffer ends right after the last pixel; the last row has no padding. At 8 bits
            // with w 2, h 3 and stride 3 it is 3 × 2 + 2 = 8 bytes, so reading a whole stride on
            // the last row would overrun it.
            std::vector<uint8_t> px(size_t(stride * (h - 1) + w * bpp));
            for (size_t i = 0; i < px.size(); i++)
                px[i] = uint8_t(i * 31 + size_t(k));
            s.drawImage(box, px, stride, alu, mask);
            SCOPED_TRACE("alu " + std::to_string(alu) + " mask " + std::to_string(mask));
            EXPECT_SCREEN_SAME(s);
            EXPECT_EQ(s.readImage(box, stride), s.expectedImage(box, stride));
            k++;
        }
    // An empty box (x1 == x2) with no pixels must draw nothing.
    s.drawImage({5, 5, 5, 9}, {}, 4, GXxor);
    // Reading the empty box into a buffer prefilled with 0x11 must leave all 4 rows × stride 4 =
    // 16 bytes as they were.
    EXPECT_EQ(s.readImage({5, 5, 5, 9}, 4, 0x11), std::vector<uint8_t>(size_t(4 * 4), 0x11));
    EXPECT_SCREEN_SAME(s);
}

// Runs the image test once for each build, named Depth8 and Depth16.
INSTANTIATE_TEST_SUITE_P(Builds, NeoImages, ::testing::Values(8, 16),
                         [](const auto &info) { return "Depth" + std::to_string(info.param); });

// ---- memory areas ----

TEST(NeoAreas, ShortAreasCountAsMissing) {
    // length 0 removes the named area; any other value shortens it to that many bytes.
    struct Case {
        const char *name;
        const char *area;
        uint32_t length;
        int noAccel;
    };
    // Every case must fail Init with the same message. The screen is 640 × 480 = 307200 bytes, so
    // 0x4000 is too short for it. 0x100000 holds the screen but ends before the 209X cursor image
    // at 0x47E × 1024 = 0x11F800. The host-window case keeps the engine on, with NOACCEL 0.
    for (Case c : {Case{"NoFrameBuffer", "MEM_BASE1", 0, 0},
                   Case{"FrameBufferShorterThanTheScreen", "MEM_BASE1", 0x4000, 1},
                   Case{"FrameBufferShorterThanTheCursor", "MEM_BASE1", 0x100000, 0},
                   Case{"NoRegisterBlock", "MEM_BASE2", 0, 1},
                   Case{"RegisterBlockWithoutTheHostWindow", "MEM_BASE2", 0x1000, 0}}) {
        SCOPED_TRACE(c.name);
        harness::beginCase();
        graf::Config cfg = config(Engine::E209X, 8, 640, 480);
        cfg.ints["NOACCEL"] = c.noAccel;
        // Only the first area with the name is changed, and the loop stops right after an erase so
        // no shifted index is used.
        for (size_t i = 0; i < cfg.areas.size(); i++)
            if (cfg.areas[i].name == c.area) {
                if (c.length == 0)
                    cfg.areas.erase(cfg.areas.begin() + long(i));
                else
                    cfg.areas[i].length = c.length;
                break;
            }
        harness::Screen s("yssen8", cfg);
        // probe still accepts the board; the short area is caught only by init.
        ASSERT_TRUE(s.probe());
        EXPECT_FALSE(s.init());
        EXPECT_EQ(s.fatalMessage(), "neo: Missing MEMORY in grafinfo file.\n");
    }
    // Without a cursor place or the engine, a short register block will do.
    harness::beginCase();
    // The same 0x1000 register block that fails in the last loop case starts here because NOACCEL
    // is set.
    graf::Config cfg = config(Engine::E209X, 8, 640, 480);
    cfg.ints["NOACCEL"] = 1;
    for (auto &a : cfg.areas)
        if (a.name == "MEM_BASE2")
            a.length = 0x1000;
    harness::Screen s("yssen8", cfg, gtestOptions());
    EXPECT_TRUE(s.start()) << s.failureText();
}

// The frame buffer may be mapped longer than the board's memory: the screen
// and the cursor image must fit the memory, or Init says why and stops
// before anything reaches past it. Without MEMSIZE the mapped area is the
// memory (and the board has as much).
TEST(NeoAreas, ScreenOrCursorPastVideoMemory) {
    // By default the chip's cursor is on (HWCURS 1) and the frame buffer area is 0x400000 bytes
    // long.
    struct Case {
        const char *name;
        Engine engine;
        int depth, width, height;
        int memSize; // -1: no MEMSIZE key
        bool starts;
        int hwcurs = 1;               // HWCURS
        uint32_t fbLength = 0x400000; // MEM_BASE1
    };
    // The limits are worked out as follows. ScreenPastMemory needs 640 × 1806 × 2 = 2311680 bytes,
    // which exceeds the 2097152 in 0x200000. ScreenFillsMemory needs 640 × 1638 × 2 = 2096640
    // bytes, which fits. Without MEMSIZE, 1024 × 2049 bytes overflows the 0x200000 area. The 2200
    // cursor at 0x9FF × 1024 = 0x27FC00 lies past 0x200000 but ends exactly at 0x280000.
    for (Case c :
         {Case{"ScreenPastMemory", Engine::E209X, 16, 640, 1806, 0x200000, false},
          Case{"ScreenFillsMemory", Engine::E209X, 16, 640, 1638, 0x200000, true},
          Case{"ScreenPastTheAreaWithoutMemsize", Engine::E209X, 8, 1024, 2049, -1, false, 1,
               0x200000},
          Case{"CursorPastMemory", Engine::E2200, 8, 640, 48, 0x200000, false},
          Case{"CursorPastTheAreaWithoutMemsize", Engine::E2200, 8, 640, 48, -1, false, 1,
               0x200000},
          Case{"CursorAtTheTop", Engine::E2200, 8, 640, 48, 0x280000, true},
          // The 2200's cursor image ends its 2.5 MB, all of which is mapped.
          Case{"CursorAtTheTopWithoutMemsize", Engine::E2200, 8, 640, 48, -1, true, 1, 0x280000},
          // Without the chip's cursor its image's place does not count.
          Case{"CursorUnusedPastMemory", Engine::E2200, 8, 640, 48, 0x200000, true, 0},
          Case{"CursorUnusedPastTheAreaWithoutMemsize", Engine::E2200, 16, 640, 48, -1, true, 0,
               0x200000}}) {
        SCOPED_TRACE(c.name);
        harness::beginCase();
        // MEMSIZE is either removed, making the mapped length the memory, or set; HWCURS and the
        // frame buffer length come from the case.
        graf::Config cfg = config(c.engine, c.depth, c.width, c.height);
        if (c.memSize < 0)
            cfg.ints.erase("MEMSIZE");
        else
            cfg.ints["MEMSIZE"] = c.memSize;
        cfg.ints["HWCURS"] = c.hwcurs;
        for (auto &a : cfg.areas)
            if (a.name == "MEM_BASE1")
                a.length = c.fbLength;
        harness::Screen s(c.depth == 8 ? "yssen8" : "yssen16", cfg, gtestOptions());
        if (c.starts) {
            ASSERT_TRUE(s.start()) << s.failureText();
            // On screens that start, the test fills the two bottom rows and copies a 32×4 block to
            // the bottom-right corner. This draws up to the last byte the screen uses, where a
            // wrong limit would show against the reference.
            GCPtr gc = s.createGC({.alu = GXcopy, .fg = 0x5A});
            const int16_t w = int16_t(c.width), h = int16_t(c.height);
            s.fillRects(gc, {{0, int16_t(h - 2), w, h}});
            s.copyRect({0, int16_t(h - 4), 32, h}, {int16_t(w - 40), int16_t(h - 4)});
            EXPECT_SCREEN_SAME(s);
        } else {
            ASSERT_TRUE(s.probe());
            EXPECT_FALSE(s.init());
            EXPECT_EQ(s.fatalMessage(), "neo: Missing MEMORY in grafinfo file.\n");
        }
    }
}

// The empty key erases nothing and makes allocation fail instead. "width" and "height" erase
// nothing either and set oversized values: 0x8000 rows, and 2^30 pixels a line.
TEST(NeoInit, MissingPixelKeysAndARefusedPrivate) {
    // A key to remove, or "width"/"height" for a size the engines cannot
    // address (2^30 pixels would overflow the line's bytes at 16 bits).
    for (int depth : {8, 16})
        for (const char *key : {"PIXWIDTH", "PIXHEIGHT", "DEPTH", "", "width", "height"}) {
            SCOPED_TRACE(std::string(key) + " depth " + std::to_string(depth));
            if (depth == 16 && std::string(key) == "DEPTH")
                continue; // the server would take the board for 8 bits
            harness::beginCase();
            graf::Config cfg = config(Engine::E209X, depth, 640, 480);
            cfg.ints.erase(key);
            if (std::string(key) == "width")
                cfg.ints["PIXWIDTH"] = 1 << 30;
            if (std::string(key) == "height")
                cfg.ints["PIXHEIGHT"] = 0x8000;
            harness::Screen s(driverFor(depth), cfg);
            ASSERT_TRUE(s.probe());
            // Only the case with no key removed refuses allocations, from the first one on. The
            // refusal is cancelled right after init so later cases allocate normally.
            if (!*key)
                server::failAllocationAfter(0);
            EXPECT_FALSE(s.init());
            server::failAllocationAfter(-1);
            // A missing or unusable pixel key gives exactly one error message; the refused
            // allocation gives none.
            EXPECT_EQ(server::errorMessages().size(), *key ? 1u : 0u);
            if (*key && !server::errorMessages().empty()) {
                EXPECT_EQ(server::errorMessages()[0],
                          "neo: can't find pixel info in grafinfo file.\n");
            }
            // A failed init must free every block it allocated.
            EXPECT_EQ(server::liveBlockCount(), 0u);
        }
}

// A refused private index fails Init before anything is stored and is not
// kept: the next Init of the same generation asks again and the screen draws.
TEST(NeoInit, ARefusedIndexIsAskedForAgain) {
    for (int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        harness::beginCase();
        harness::Screen s(driverFor(depth), config(Engine::E209X, depth, 64, 24), gtestOptions());
        ASSERT_TRUE(s.probe());
        // Only this first init is refused a private index; start then runs the whole sequence
        // again with the index available.
        server::failScreenPrivateIndex(true);
        EXPECT_FALSE(s.init());
        server::failScreenPrivateIndex(false);
        EXPECT_TRUE(server::errorMessages().empty());
        EXPECT_EQ(server::liveBlockCount(), 0u);
        ASSERT_TRUE(s.start()) << s.failureText();
        // The private stored by the second attempt holds the configured width of 64.
        EXPECT_EQ(privateOf(s).width, 64);
        s.fillRects(s.createGC({.fg = 3}), {{2, 2, 40, 20}});
        EXPECT_SCREEN_SAME(s);
    }
}

// ---- palette ----

TEST(NeoPalette, SixBitDacAndTheInstalledMapAfterASwitch) {
    harness::Screen s("yssen8", config(Engine::E209X, 8, 640, 480), gtestOptions());
    ASSERT_TRUE(s.start());
    auto &dac = board(s).vga().dac;
    // The DAC keeps the top six of each 16-bit component: 0xFFFF >> 10 = 63, 0x8000 >> 10 = 32,
    // 0x0400 >> 10 = 1.
    s.setColor(9, 0xFFFF, 0x8000, 0x0400);
    EXPECT_EQ(dac.entry(9), (sim::vga::Dac::Entry{63, 32, 1}));
    ColormapPtr map = s.defaultColormap();
    for (int i = 0; i < 256; i++)
        map->red[i].co.local = {uint16_t(i * 0x101), uint16_t(0xFFFF - i * 0x101), 0x8000};
    // Entry 7 is marked shared, so its colour is read through these pointers instead of its local
    // values: 0x4000, 0x2000 and 0x1000 become 16, 8 and 4.
    SHAREDCOLOR r{0x4000, 1}, g{0x2000, 1}, b{0x1000, 1};
    map->red[7].fShared = 1;
    map->red[7].co.shco = {&r, &g, &b};
    s.installColormap(map);
    // The DAC is cleared before the switch, so every entry seen afterwards must have been reloaded
    // from the installed map.
    for (int i = 0; i < 256; i++)
        dac.setEntry(i, {});
    s.switchAway();
    s.switchBack();
    EXPECT_EQ(dac.entry(7), (sim::vga::Dac::Entry{16, 8, 4}));
    // Local entries are checked at three points. Entry 100 has red 25700 >> 10 = 25, green (0xFFFF
    // − 25700) >> 10 = 38, and blue 0x8000 >> 10 = 32.
    for (int i : {0, 100, 255})
        EXPECT_EQ(dac.entry(i), (sim::vga::Dac::Entry{uint8_t((i * 0x101) >> 10),
                                                      uint8_t((0xFFFF - i * 0x101) >> 10), 32}))
            << i;
}

// The 16-bit build installs NoopDDA for both palette hooks, so colour changes never reach the DAC.
TEST(NeoPalette, TheSixteenBitBuildHasNone) {
    harness::Screen s("yssen16", config(Engine::E209X, 16, 640, 480), gtestOptions());
    ASSERT_TRUE(s.start());
    EXPECT_EQ(reinterpret_cast<void *>(s.nfb()->SetColor), reinterpret_cast<void *>(NoopDDA));
    EXPECT_EQ(reinterpret_cast<void *>(s.nfb()->LoadColormap), reinterpret_cast<void *>(NoopDDA));
}

// ---- two screens ----

TEST(NeoScreens, TheLaterInitDecidesBothScreensRecords) {
    // The two screens differ only in NOACCEL, which is set on the second.
    graf::Config a = config(Engine::E209X, 8, 640, 480);
    graf::Config b = config(Engine::E209X, 8, 640, 480);
    b.ints["NOACCEL"] = 1;
    harness::Options oa = gtestOptions(), ob = gtestOptions();
    ob.screenNumber = 1;
    harness::Screen s1("yssen8", a, oa);
    ASSERT_TRUE(s1.start());
    EXPECT_EQ(privateOf(s1).cursorRegs, 0x100u);
    // The window is created before the second screen starts, so it gets the engine record.
    EXPECT_EQ(NFB_WINDOW_PRIV(s1.createWindow(0, 0, 8, 8))->ops,
              symbol("yssen8", "yssen8WinOps209X"));
    harness::Screen s2("yssen8", b, ob);
    ASSERT_TRUE(s2.start());
    EXPECT_EQ(privateOf(s2).cursorRegs, 0u);
    // A window made on the first screen after the second Init takes the records chosen by the
    // second, because the records are shared across the driver.
    WindowPtr w = s1.createWindow(0, 0, 8, 8);
    EXPECT_EQ(NFB_WINDOW_PRIV(w)->ops, symbol("yssen8", "yssen8DFBWinOps"));
}

} // namespace
