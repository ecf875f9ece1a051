// fuska start-up: Init and its failures, the tiles-per-line choice and the
// tiling registers, the display-offset fix-up, the off-screen layout, the
// screen clear, blanking, the console switch and the life cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cirrus/fuska/fuska.h"
#include "harness/harness.h"
#include "models/cirrus/fuska_adapter.h"

namespace {

// The tile counts a line may have, in ascending order; tiledPitch takes the first that holds a
// row, so a line is always a whole number of 128-byte tiles, at most 32 of them (4096 bytes).
constexpr int kTiles[] = {5, 8, 10, 13, 16, 20, 26, 32};

// Bytes per pixel come from (depth + 1) / 8: 1 at depth 8, 2 at depths 15 and 16, 3 at depth 24.
// Example: 800 pixels at depth 15 are 1600 bytes, 12 tiles give only 1536, so 13 tiles give a
// pitch of 1664; 1280 pixels at depth 24 are 3840 bytes and widen to 4096.
int tiledPitch(int width, int depth) {
    int bytes = width * ((depth + 1) / 8);
    for (int t : kTiles)
        if (t * 128 >= bytes)
            return t * 128;
    // No tile count fits (more than 4096 bytes, as 1600 pixels at depth 24 give 4800), so the
    // row's own size is returned untiled.
    return bytes;
}

// The example configuration with the mode's four values overwritten; memory defaults to 4 MB,
// which holds 1024 x 768 at depth 16 (1572864 bytes) with room to spare.
graf::Config fuskaConfig(int width, int height, int depth, int memSize = 0x400000) {
    graf::Config cfg = harness::loadConfig("cirrus/fuska/fuska.graf");
    cfg.ints["PIXWIDTH"] = width;
    cfg.ints["PIXHEIGHT"] = height;
    cfg.ints["DEPTH"] = depth;
    cfg.ints["MEMSIZE"] = memSize;
    return cfg;
}

// The harness lays its reference rows out at the tiled pitch, so its mirror addresses pixels the
// way the display does.
harness::Options options(int width, int depth) {
    return {.pitch = tiledPitch(width, depth), .reporter = HARNESS_GTEST_REPORTER};
}

// The screen's adapter, seen as the fuska model so its registers, engine and display state can be
// read.
sim::FuskaAdapter &fuskaOf(harness::Screen &s) {
    return *dynamic_cast<sim::FuskaAdapter *>(s.adapter());
}

// Takes the newest screen-private index, so it reads the driver's private only while no later
// index has been allocated; each generation takes a new one, which is why this looks at the last.
const fuskaScreenPrivate &privOf(harness::Screen &s) {
    int index = server::screenPrivateCount() - 1;
    return *static_cast<fuskaScreenPrivate *>(s.screen()->devPrivates[index].ptr);
}

// Writes to the register block since the trace was last cleared.
struct RegWrite {
    // Offset of the write within the REGS region.
    uint32_t offset;
    // Access size in bytes; show prints it times 8 as bits.
    int width;
    uint32_t value;
    // Defaulted so whole vectors of writes compare with EXPECT_EQ.
    bool operator==(const RegWrite &) const = default;
};

// Keeps the traced memory writes that hit the REGS region, in the order they happened, so tests
// can check the sequence and not just the end state.
std::vector<RegWrite> regWrites(harness::Screen &s) {
    std::vector<RegWrite> out;
    int regs = s.machine().regionIndex("REGS");
    for (const sim::Access &a : s.machine().trace())
        if (a.kind == sim::Access::MemWrite && a.region == regs)
            out.push_back({a.address, a.width, a.value});
    return out;
}

// One line per write for failure output, e.g. "  16-bit 0xEA <- 0x1099".
std::string show(const std::vector<RegWrite> &w) {
    std::string s;
    char buf[48];
    for (const RegWrite &r : w) {
        std::snprintf(buf, sizeof buf, "  %d-bit 0x%X <- 0x%X\n", 8 * r.width, r.offset, r.value);
        s += buf;
    }
    return s;
}

// ---- Init failures ----

struct InitFailure {
    // Also the test's name suffix, so it must be unique and a valid identifier.
    const char *name;
    // Edits the 1024 x 768 x 16, 4 MB base configuration into the failing one.
    void (*change)(graf::Config &);
    // The exact error messages, in order; the test compares the whole list.
    std::vector<std::string> messages;
    bool textMode; // the adapter went back to text mode
};

// With 1024 pixels of 2 bytes the line is 2048 bytes and 768 lines need 1572864 bytes, the number
// in the memory messages. The last four off-screen cases fail after the mode is set, so they leave
// graphics mode on (textMode false).
const InitFailure kInitFailures[] = {
    {"NoPixwidth",
     [](graf::Config &c) { c.ints.erase("PIXWIDTH"); },
     {"fuska: can't find pixel info in grafinfo file.\n"},
     true},
    {"NoPixheight",
     [](graf::Config &c) { c.ints.erase("PIXHEIGHT"); },
     {"fuska: can't find pixel info in grafinfo file.\n"},
     true},
    {"NoDepth",
     [](graf::Config &c) { c.ints.erase("DEPTH"); },
     {"fuska: can't find pixel info in grafinfo file.\n"},
     true},
    {"NegativeWidth",
     [](graf::Config &c) { c.ints["PIXWIDTH"] = -640; },
     {"fuska: can't find pixel info in grafinfo file.\n"},
     true},
    {"Depth32",
     [](graf::Config &c) { c.ints["DEPTH"] = 32; },
     {"fuska: DEPTH 32 is not 8, 15, 16 or 24.\n"},
     true},
    {"NoInstalledMemory",
     [](graf::Config &c) { c.procedures.erase("InstalledMemory"); },
     {"grafinfo file needs PROCEDURE InstalledMemory\n"},
     true},
    {"NoRegs",
     [](graf::Config &c) {
         // The register area is found by its name; removing it leaves the frame-buffer area in
         // place.
         std::erase_if(c.areas, [](const graf::MemoryArea &a) { return a.name == "REGS"; });
     },
     {"fuska: Missing REGS for registers in grafinfo file.\n"},
     true},
    {"NoMemory",
     [](graf::Config &c) {
         // The frame-buffer area is the one with an empty name; the base configuration's REGS area
         // survives.
         std::erase_if(c.areas, [](const graf::MemoryArea &a) { return a.name.empty(); });
     },
     {"fuska: Missing MEMORY for fb in grafinfo file.\n"},
     true},
    // Without the mode procedure, or when it stops half way, the mode is
    // nobody's: refused, and text mode restored.
    {"NoSetGraphics",
     [](graf::Config &c) { c.procedures.erase("SetGraphics"); },
     {"grafinfo file needs PROCEDURE SetGraphics\n"},
     true},
    {"SetGraphicsFails",
     [](graf::Config &c) {
         // The builder starts from the edited configuration and replaces only SetGraphics with one
         // that fails; its message is the same as for a missing procedure.
         graf::Builder b;
         b.config() = c;
         b.procedure("SetGraphics", "fail");
         c = b.build();
     },
     {"grafinfo file needs PROCEDURE SetGraphics\n"},
     true},
    {"NoGetScreenPitch",
     [](graf::Config &c) { c.procedures.erase("GetScreenPitch"); },
     {"grafinfo file needs PROCEDURE GetScreenPitch\n"},
     true},
    {"MemoryTooSmall",
     [](graf::Config &c) { c.ints["MEMSIZE"] = 0x100000; },
     {"memsize not enough for 1572864\n"},
     true},
    // Installed memory beyond what the default area maps does not count.
    {"AreaSmallerThanMemory",
     [](graf::Config &c) {
         // 4 MB installed but only 1 MB mapped, so the 1572864-byte screen does not fit.
         for (auto &a : c.areas)
             if (a.name.empty())
                 a.length = 0x100000;
     },
     {"memsize not enough for 1572864\n"},
     true},
    // An area of no length maps nothing: no memory at all for the screen.
    {"EmptyArea",
     [](graf::Config &c) {
         for (auto &a : c.areas)
             if (a.name.empty())
                 a.length = 0;
     },
     {"memsize not enough for 1572864\n"},
     true},
    {"PitchBelowLine",
     [](graf::Config &c) {
         graf::Builder b;
         b.config() = c;
         // A pitch of 2000 is below the 2048-byte tiled line.
         b.procedure("GetScreenPitch", "result = 2000");
         c = b.build();
     },
     {"memsize not enough for 1572864 (with padding) pitch 2000\n"},
     true},
    // The engine draws lines of 2048 bytes and the display shows them: a
    // procedure that answers another pitch describes neither.
    {"PitchNotTheLine",
     [](graf::Config &c) {
         graf::Builder b;
         b.config() = c;
         b.procedure("GetScreenPitch", "result = 4096");
         c = b.build();
     },
     {"fuska: pitch 4096 is not the tiled line of 2048 bytes\n"},
     true},
    // Pitches whose strip or cursor address would overflow: no line of
    // ScratchArea fits, and nothing is computed from them.
    {"PitchBeyondMemory",
     [](graf::Config &c) {
         // 8388608 bytes a line is more than the whole 4 MB, so the layout reports a negative
         // off-screen height of 0 minus 784 lines (768 screen lines plus the 16 of the strip).
         graf::Builder b;
         b.config() = c;
         b.procedure("GetScreenPitch", "result = 8388608");
         c = b.build();
     },
     {"Offscreen size 4194304 x -784\n",
      "Not enough offscreen memory available.\nTry a lower resolution or fewer colors.\n"},
     false},
    {"PitchNearTheIntegerLimit",
     [](graf::Config &c) {
         // A pitch just under INT_MAX; the message shows the width and height the driver reports
         // for it.
         graf::Builder b;
         b.config() = c;
         b.procedure("GetScreenPitch", "result = 2147483632");
         c = b.build();
     },
     {"Offscreen size 1073741816 x -784\n",
      "Not enough offscreen memory available.\nTry a lower resolution or fewer colors.\n"},
     false},
    // 1024 x 752 at 1 byte: strip line 752, ScratchArea from line 768, which
    // is the end of 768 KB.
    {"NoOffscreenLeft",
     [](graf::Config &c) {
         // 752 lines of 1024 bytes, strip at 752 and ScratchArea from 768: 768 x 1024 is 786432
         // bytes, exactly 0xC0000, so no off-screen line remains.
         c.ints["MEMSIZE"] = 0xC0000;
         c.ints["DEPTH"] = 8;
         c.ints["PIXHEIGHT"] = 752;
     },
     {"Offscreen size 1024 x 0\n",
      "Not enough offscreen memory available.\nTry a lower resolution or fewer colors.\n"},
     false},
    // 1600 pixels of 3 bytes need 4800 bytes, more than 32 tiles.
    {"NoTilesPerLine",
     [](graf::Config &c) {
         // 1600 x 3 = 4800 bytes exceeds 32 x 128 = 4096, so no tile count fits; 8 MB makes memory
         // not the reason.
         c.ints["PIXWIDTH"] = 1600;
         c.ints["PIXHEIGHT"] = 1200;
         c.ints["DEPTH"] = 24;
         c.ints["MEMSIZE"] = 0x800000;
     },
     {"Cannot find enough TPL for 4800\n"},
     true},
};

// Each entry of kInitFailures becomes its own test case.
class FuskaInitFailure : public testing::TestWithParam<InitFailure> {};

// Probe must still succeed; only Init fails, with exactly the listed messages and never a fatal
// error.
TEST_P(FuskaInitFailure, FailsWithItsMessages) {
    const InitFailure &f = GetParam();
    graf::Config cfg = fuskaConfig(1024, 768, 16);
    f.change(cfg);
    harness::Screen s("fuska", cfg, {.reporter = HARNESS_GTEST_REPORTER});
    ASSERT_TRUE(s.probe());
    EXPECT_FALSE(s.init());
    EXPECT_EQ(server::errorMessages(), f.messages);
    // Text-mode cases must have left graphics mode; the off-screen cases stay in it.
    EXPECT_EQ(fuskaOf(s).graphicsMode(), !f.textMode);
    EXPECT_TRUE(server::fatalErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(All, FuskaInitFailure, testing::ValuesIn(kInitFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// Each server refusal makes Init fail without printing any message of its own.
TEST(FuskaInit, ServerRefusalsFailQuietly) {
    struct Refusal {
        const char *name;
        void (*on)();
    } refusals[] = {
        {"private index", [] { server::failScreenPrivateIndex(true); }},
        {"allocation", [] { server::failAllocationAfter(0); }},
        {"screen init", [] { server::failScreenInit(true); }},
        {"visual", [] { server::failAddVisual(true); }},
        {"colormap", [] { server::failCreateColormap(true); }},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        harness::Screen s("fuska", fuskaConfig(1024, 768, 16), options(1024, 16));
        // The refusal switches are global to the server, so each case first clears the previous
        // case's refusal and messages before setting its own.
        server::failScreenPrivateIndex(false);
        server::failAllocationAfter(-1);
        server::failScreenInit(false);
        server::failAddVisual(false);
        server::failCreateColormap(false);
        server::clearErrorMessages();
        r.on();
        ASSERT_TRUE(s.probe());
        EXPECT_FALSE(s.init());
        EXPECT_TRUE(server::errorMessages().empty());
    }
}

// A refused private index is not kept: the next Init of the same generation
// asks again, starts, and the screen draws through its own private.
TEST(FuskaInit, ARefusedIndexIsAskedForAgain) {
    // A 200 x 80 screen at depth 16 whose first Init is refused its private index.
    harness::Screen s("fuska", fuskaConfig(200, 80, 16), options(200, 16));
    ASSERT_TRUE(s.probe());
    server::failScreenPrivateIndex(true);
    EXPECT_FALSE(s.init());
    server::failScreenPrivateIndex(false);
    EXPECT_TRUE(server::errorMessages().empty());
    // start runs probe and Init again; the second Init must ask for a new index rather than reuse
    // the refused one.
    ASSERT_TRUE(s.start()) << s.failureText();
    // privOf reads the newest index, so width 200 shows the private belongs to this successful
    // Init.
    EXPECT_EQ(privOf(s).width, 200);
    // A solid fill with foreground 3, checked against the reference mirror, proves drawing finds
    // its private.
    s.fillRects(s.createGC({.fg = 3}), {{2, 2, 40, 20}});
    EXPECT_SCREEN_SAME(s);
}

TEST(FuskaInit, RefusedHardwareCursorIsFatal) {
    harness::Screen s("fuska", fuskaConfig(1024, 768, 16), options(1024, 16));
    // The server refuses the pointer (result 0), and the driver treats that as fatal rather than
    // as an ordinary Init failure.
    server::setPointerResult(0);
    ASSERT_TRUE(s.probe());
    EXPECT_FALSE(s.init());
    EXPECT_EQ(s.fatalMessage(), "Cannot initialize Hardware Cursor\n");
}

// At depth 8 the driver registers one pixmap format, its system-info values, option flags and
// pointer arguments, and colormap hooks that really load the palette.
TEST(FuskaInit, RegistersRecordsAndHooks) {
    harness::Screen s("fuska", fuskaConfig(1024, 768, 8), options(1024, 8));
    ASSERT_TRUE(s.start()) << s.failureText();
    EXPECT_STREQ(s.info()->driverName, "fuska");
    ASSERT_EQ(server::pixmapFormats().size(), 1u);
    EXPECT_EQ(server::pixmapFormats()[0].depth, 8);

    SysInfo *si = s.sysInfo();
    ASSERT_NE(si, nullptr);
    EXPECT_EQ(si->sysInfoWord0, 0);
    EXPECT_EQ(si->sysInfoFlag1, 1);
    EXPECT_EQ(si->sysInfoFlag2, 1);
    EXPECT_EQ(si->sysInfoFlag3, 1);
    EXPECT_EQ(si->sysInfoValue, 5.0f);
    EXPECT_EQ(s.registered().optionsVersion, 50);
    EXPECT_EQ(s.registered().optionFlags, 0x20);
    EXPECT_EQ(s.registered().pointerArgs, (std::vector<int>{0, 1}));
    EXPECT_TRUE(s.registered().pointerAccepted);

    nfbScreenPrivate *nfb = s.nfb();
    // The generic colormap loader is installed, and SetColor is a real routine at this PseudoColor
    // depth.
    EXPECT_EQ(nfb->LoadColormap, genLoadColormap);
    EXPECT_NE(nfb->SetColor, (SetColorProc)NoopDDA);
    // The GC template stays as the frame-buffer layer set it.
    EXPECT_EQ(nfb->gcTemplate->ops, nullptr);

    // One PseudoColor visual with 256 entries and 8 planes.
    ASSERT_EQ(s.screen()->numVisuals, 1);
    const VisualRec &v = s.screen()->visuals[0];
    EXPECT_EQ(v.class_, PseudoColor);
    EXPECT_EQ(v.ColormapEntries, 256);
    EXPECT_EQ(v.nplanes, 8);
}

// Each row lists VisualRec fields in order: class, bits per RGB value, entries, planes, red, green
// and blue masks, then red, green and blue offsets; e.g. depth 15 has red in 0x7C00 at offset 10.
TEST(FuskaInit, VisualsAndColormapHooksByDepth) {
    struct Case {
        int depth;
        VisualRec visual;
    } cases[] = {
        {8, {0, PseudoColor, 8, 256, 8, 0, 0, 0, 0, 0, 0}},
        {15, {0, TrueColor, 5, 32, 15, 0x7C00, 0x3E0, 0x1F, 10, 5, 0}},
        {16, {0, TrueColor, 6, 64, 16, 0xF800, 0x7E0, 0x1F, 11, 5, 0}},
        {24, {0, TrueColor, 8, 256, 24, 0xFF0000, 0xFF00, 0xFF, 16, 8, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        harness::Screen s("fuska", fuskaConfig(640, 480, c.depth), options(640, c.depth));
        ASSERT_TRUE(s.start()) << s.failureText();
        const VisualRec &v = s.screen()->visuals[0];
        EXPECT_EQ(v.class_, c.visual.class_);
        EXPECT_EQ(v.bitsPerRGBValue, c.visual.bitsPerRGBValue);
        EXPECT_EQ(v.ColormapEntries, c.visual.ColormapEntries);
        EXPECT_EQ(v.nplanes, c.visual.nplanes);
        EXPECT_EQ(v.redMask, c.visual.redMask);
        EXPECT_EQ(v.greenMask, c.visual.greenMask);
        EXPECT_EQ(v.blueMask, c.visual.blueMask);
        EXPECT_EQ(v.offsetRed, c.visual.offsetRed);
        EXPECT_EQ(v.offsetGreen, c.visual.offsetGreen);
        bool pseudo = c.depth == 8;
        // Only depth 8 has a palette: at the TrueColor depths both colormap hooks are NoopDDA.
        EXPECT_EQ(s.nfb()->SetColor == (SetColorProc)NoopDDA, !pseudo);
        EXPECT_EQ(s.nfb()->LoadColormap == (LoadColormapProc)NoopDDA, !pseudo);
    }
}

// ---- tiles per line and the tiling registers ----

struct TilingCase {
    // Mode size in pixels and depth.
    int width, depth;
    // Expected tiles per line, as tiledPitch would choose.
    int tiles;
    uint16_t displayTiling, pixelFormat;
    // The display offset equals the tiled line divided by 8, e.g. 2048 / 8 = 256.
    uint32_t displayOffset;                   // in 8-byte units
    void (*change)(graf::Config &) = nullptr; // to the example configuration
};

// A mode procedure that leaves the display offset as it was (0 at power-on).
void keepDisplayOffset(graf::Config &c) {
    graf::Config parsed;
    std::string error;
    // The new text is parsed against the configuration's own source; a failed parse stops the test
    // with the parser's error.
    ASSERT_TRUE(graf::parse("procedure SetDisplayOffset(units) {\n    r = units\n}\n", c.source,
                            parsed, error))
        << error;
    c.procedures["SetDisplayOffset"] = parsed.procedures.at("SetDisplayOffset");
}

class FuskaTiling : public testing::TestWithParam<TilingCase> {};

// Each mode gets 200 lines and 8 MB, so the width and depth alone decide the tiling.
TEST_P(FuskaTiling, ModeSetProgramsTheTiling) {
    const TilingCase &c = GetParam();
    graf::Config cfg = fuskaConfig(c.width, 200, c.depth, 0x800000);
    if (c.change)
        c.change(cfg);
    harness::Screen s("fuska", cfg, options(c.width, c.depth));
    ASSERT_TRUE(s.start()) << s.failureText();
    sim::FuskaAdapter &a = fuskaOf(s);
    int bpp = (c.depth + 1) / 8;
    EXPECT_EQ(a.engine().regs().tilesPerLine, c.tiles);
    // Pixel size is bytes per pixel minus one in bits 13 and up: 0x2000 at 2 bytes, 0x4000 at 3.
    EXPECT_EQ(a.engine().regs().pixelSize, (bpp - 1) << 13);
    // Engine tiling is the tile count above 0x80, e.g. 16 tiles give 0x1080.
    EXPECT_EQ(a.engine().regs().engineTiling, (c.tiles << 8) | 0x80);
    EXPECT_EQ(a.reg(0xEA, 2), c.displayTiling);
    EXPECT_EQ(a.reg(0xC0, 2), c.pixelFormat);
    EXPECT_EQ(a.displayOffset(), c.displayOffset);
    // The driver's mode-control write leaves bit 0 of 0x3FC clear.
    EXPECT_EQ(a.reg(0x3FC, 4) & 1, 0u);
    EXPECT_EQ(privOf(s).tilesPerLine, c.tiles);
    // The pitch the driver works with is the display's line.
    EXPECT_EQ(privOf(s).pitch, c.tiles * 128);
}

// 640 x 8 is exactly 5 tiles; 1600 x 16 is 3200 bytes, which rounds up to 26 tiles of 3328 and 416
// units.
INSTANTIATE_TEST_SUITE_P(
    Modes, FuskaTiling,
    testing::Values(
        // An exact fit keeps the procedure's display offset.
        TilingCase{640, 8, 5, 0x0591, 0x0000, 80}, TilingCase{1024, 16, 16, 0x1099, 0x1400, 256},
        TilingCase{800, 15, 13, 0x0D98, 0x1600, 208}, TilingCase{1024, 24, 26, 0x1A9F, 0x2400, 416},
        TilingCase{1600, 16, 26, 0x1A9B, 0x1400, 416},
        // 3840 bytes widen to 4096: the offset carries from bit 8 into bit 9.
        TilingCase{1280, 24, 32, 0x20A0, 0x2400, 512},
        // Lines that are no multiple of 8 bytes: the procedure's offset is
        // rounded down (125 and 12 units), yet the display must show the
        // engine's whole line of 1024 and 640 bytes.
        TilingCase{1001, 8, 8, 0x0892, 0x0000, 128}, TilingCase{100, 8, 5, 0x0591, 0x0000, 80},
        // A mode procedure that never sets the offset: still the whole line.
        TilingCase{96, 8, 5, 0x0591, 0x0000, 80, keepDisplayOffset}),
    [](const auto &info) {
        // Names such as "1024x16"; each width and depth pair occurs once.
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.depth);
    });

// Starts from random pixels so the later comparison shows that the mode set clears the screen.
TEST(FuskaModeSet, ProgramsRegistersInOrderAndClearsTheScreen) {
    harness::Screen s("fuska", fuskaConfig(1024, 768, 16), options(1024, 16));
    ASSERT_TRUE(s.start()) << s.failureText();
    s.fillRandom(3);
    s.setText();
    // Only the writes of the following mode set are traced.
    s.machine().clearTrace();
    s.setGraphics();
    std::vector<RegWrite> w = regWrites(s);
    // From the driver's own mode-control write on: the procedure's writes
    // come before it.
    auto first = std::find_if(w.begin(), w.end(),
                              [](const RegWrite &r) { return r.offset == 0x3FC && r.value == 0; });
    // The driver's sequence starts at its 32-bit zero written to 0x3FC; without it the trace is
    // printed.
    ASSERT_NE(first, w.end()) << show(w);
    std::vector<RegWrite> tail(first, w.end());
    // 0x2000 and 0x1080 are the pixel size (2 - 1) << 13 and the engine tiling 16 << 8 | 0x80,
    // 0x407 gets the 16 tiles, 0x700 packs height 768 above width 1024, and the unblank write to
    // 0xB0 comes last.
    std::vector<RegWrite> want = {
        {0x3FC, 4, 0},          {0x402, 2, 0x2000}, {0x407, 1, 16},
        {0xEA, 2, 0x1099},      {0xC0, 2, 0x1400},  {0x2C4, 2, 0x1080},
        {0x4C, 1, 0x00},        {0x6C, 1, 0x10},    {0x74, 1, 0x00},
        {0x584, 4, 0x117000CC}, {0x5E4, 4, 0},      {0x584, 4, 0x117020CC},
        {0x5E8, 4, 0xFFFFFFFF}, {0x520, 4, 0},      {0x700, 4, 768u << 16 | 1024},
        {0xB0, 1, 0x00},
    };
    EXPECT_EQ(tail, want) << show(tail);
    EXPECT_TRUE(fuskaOf(s).graphicsMode());
    EXPECT_FALSE(fuskaOf(s).blanked());
    // The clear ran to its end before the picture came back.
    EXPECT_FALSE(fuskaOf(s).engine().busy());
    // The expected picture is a fresh 2-byte depth-16 canvas, which the random fill can only match
    // if the clear covered the whole screen.
    s.mirror() = ref::Canvas(1024, 768, 2, 16);
    EXPECT_SCREEN_SAME(s);
}

TEST(FuskaModeSet, FailedTilingAtConsoleSwitchLeavesTextMode) {
    // A screen that fits, then a configuration change the next mode set
    // cannot tile: text mode, the message, tilesPerLine unchanged.
    harness::Screen s("fuska", fuskaConfig(1024, 200, 24, 0x800000), options(1024, 24));
    ASSERT_TRUE(s.start()) << s.failureText();
    s.switchAway();
    // The next mode set sees 1600 pixels, 4800 bytes, which no tile count holds.
    s.screen()->width = 1600;
    server::clearErrorMessages();
    s.setGraphics();
    EXPECT_EQ(server::errorMessages(),
              std::vector<std::string>{"Cannot find enough TPL for 4800\n"});
    EXPECT_FALSE(fuskaOf(s).graphicsMode());
    // The failed choice does not overwrite the private's previous 26 tiles.
    EXPECT_EQ(privOf(s).tilesPerLine, 26);
}

// ---- off-screen layout ----

struct LayoutCase {
    // Mode size, depth and installed memory in bytes.
    int width, height, depth, memSize;
    // Expected pitch, first strip line (the height rounded up to 16), and off-screen size in
    // pixels and lines.
    int pitch, strip, offWidth, offHeight;
};

class FuskaLayout : public testing::TestWithParam<LayoutCase> {};

// Without a pitch option the harness takes the rows from the display registers, so the XOR fill
// checks the driver programmed them right.
TEST_P(FuskaLayout, StripCursorPatternAndScratchArea) {
    const LayoutCase &c = GetParam();
    // The screen's rows as the display registers show them.
    harness::Screen s("fuska", fuskaConfig(c.width, c.height, c.depth, c.memSize),
                      {.reporter = HARNESS_GTEST_REPORTER});
    ASSERT_TRUE(s.start()) << s.failureText();
    s.drawSolidRects({{0, 0, int16_t(c.width), int16_t(c.height)}}, 0x5A5A5A, GXxor);
    EXPECT_SCREEN_SAME(s);
    const fuskaScreenPrivate &p = privOf(s);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.pitch, c.pitch);
    EXPECT_EQ(p.memSize, c.memSize);
    // The cursor sits at the start of the strip line, the pattern at x 128 on the same line, and
    // off-screen memory starts 16 lines below at x 0.
    EXPECT_EQ(p.cursorAddr, c.pitch * c.strip);
    EXPECT_EQ(p.cursorSize, 64);
    EXPECT_EQ(p.patternX, 128);
    EXPECT_EQ(p.patternY, c.strip);
    EXPECT_EQ(p.patternAddr, c.pitch * c.strip + 128);
    EXPECT_EQ(p.offX, 0);
    EXPECT_EQ(p.offY, c.strip + 16);
    EXPECT_EQ(p.offAddr, c.pitch * (c.strip + 16));
    EXPECT_EQ(p.offWidth, c.offWidth);
    EXPECT_EQ(p.offHeight, c.offHeight);
    EXPECT_EQ(p.fbBase, fuskaOf(s).frameBuffer());
    EXPECT_EQ(p.regBase, fuskaOf(s).registers());
}

// Off-screen height is memory over pitch minus (strip + 16): 2 MB / 2560 is 819 lines, minus 624
// gives 195; width is pitch over bytes per pixel, 2560 / 3 = 853.
INSTANTIATE_TEST_SUITE_P(Sizes, FuskaLayout,
                         testing::Values(LayoutCase{1024, 768, 16, 0x400000, 2048, 768, 1024, 1264},
                                         LayoutCase{800, 600, 8, 0x100000, 1024, 608, 1024, 400},
                                         LayoutCase{800, 600, 24, 0x200000, 2560, 608, 853, 195},
                                         LayoutCase{640, 481, 15, 0x100000, 1280, 496, 640, 307},
                                         // 1001 bytes a row on 1024-byte lines.
                                         LayoutCase{1001, 768, 8, 0x100000, 1024, 768, 1024, 240}),
                         [](const auto &info) {
                             // Names such as "768lines16"; each height and depth pair occurs once.
                             return std::to_string(info.param.height) + "lines" +
                                    std::to_string(info.param.depth);
                         });

// ---- blanking and the console switch ----

TEST(FuskaScreen, BlankScreenTogglesTheDisplayBitOnly) {
    harness::Screen s("fuska", fuskaConfig(640, 480, 8), options(640, 8));
    ASSERT_TRUE(s.start()) << s.failureText();
    // Both directions return 1, and unblanking puts 0xB0 back to 0.
    EXPECT_EQ(s.blankScreen(true), 1);
    EXPECT_TRUE(fuskaOf(s).blanked());
    EXPECT_EQ(s.blankScreen(false), 1);
    EXPECT_FALSE(fuskaOf(s).blanked());
    EXPECT_EQ(fuskaOf(s).reg(0xB0, 1), 0u);
}

TEST(FuskaScreen, ConsoleSwitchSequence) {
    harness::Screen s("fuska", fuskaConfig(640, 480, 8), options(640, 8));
    ASSERT_TRUE(s.start()) << s.failureText();
    auto cursor = harness::makeCursor({"XX", "XX"}, 0, 0);
    s.setCursor(cursor->ptr(), 10, 10);
    sim::FuskaAdapter &a = fuskaOf(s);
    ASSERT_TRUE(a.cursorEnabled());

    // Saving the graphics state blanks the display before the switch.
    s.saveGState();
    EXPECT_TRUE(a.blanked());
    s.machine().clearTrace();
    s.setText();
    // Going to text writes exactly these three registers in this order: blank, 0 to 0xE6, unblank.
    EXPECT_EQ(regWrites(s),
              (std::vector<RegWrite>{{0xB0, 1, 0x80}, {0xE6, 2, 0x0000}, {0xB0, 1, 0x00}}))
        << show(regWrites(s));
    EXPECT_FALSE(a.graphicsMode());
    EXPECT_FALSE(a.cursorEnabled());

    s.setGraphics();
    s.restoreGState();
    EXPECT_TRUE(a.graphicsMode());
    EXPECT_FALSE(a.blanked());
    // The restore programs the tiling again: 640 bytes is 5 tiles.
    EXPECT_EQ(a.engine().regs().tilesPerLine, 5);
    // The cursor stays off until the server sets one again.
    EXPECT_FALSE(a.cursorEnabled());
    s.setCursor(cursor->ptr(), 10, 10);
    EXPECT_TRUE(a.cursorEnabled());
}

TEST(FuskaScreen, SwitchWhileTheEngineRunsWaitsFirst) {
    harness::Screen s("fuska", fuskaConfig(640, 480, 16), options(640, 16));
    ASSERT_TRUE(s.start()) << s.failureText();
    // A 300 x 200 fill at depth 16 leaves the engine busy; the switch must wait rather than access
    // the adapter meanwhile, which the model would report as a failure.
    s.drawSolidRects({{0, 0, 300, 200}}, 0x1234);
    ASSERT_TRUE(fuskaOf(s).engine().busy());
    s.switchAway();
    s.switchBack();
    EXPECT_TRUE(s.failures().empty()) << s.failureText();
}

TEST(FuskaScreen, PaletteReloadedAfterModeSetAtDepth8) {
    harness::Screen s("fuska", fuskaConfig(640, 480, 8), options(640, 8));
    ASSERT_TRUE(s.start()) << s.failureText();
    ColormapPtr map = server::createColormap(s.screen(), &s.screen()->visuals[0]);
    // Local entry 5 holds 16-bit values; the DAC gets the top six bits, so 0x8000, 0x4000 and
    // 0xFFFF become 0x20, 0x10 and 0x3F.
    map->red[5].co.local = {0x8000, 0x4000, 0xFFFF};
    map->red[6].fShared = 1;
    // Shared entry 6 holds 8-bit values in the low byte: 0x00FC becomes 0x3F and 0x0004 becomes
    // 0x01.
    SHAREDCOLOR r{0x00FC, 1}, g{0x0004, 1}, b{0, 1};
    map->red[6].co.shco = {&r, &g, &b};
    s.nfb()->installedCmap = map;
    s.switchAway();
    s.switchBack();
    sim::FuskaAdapter &a = fuskaOf(s);
    EXPECT_EQ(a.dacEntry(5), (sim::vga::Dac::Entry{0x20, 0x10, 0x3F}));
    // 8-bit values in the low byte reach the DAC's top bits.
    EXPECT_EQ(a.dacEntry(6), (sim::vga::Dac::Entry{0x3F, 0x01, 0x00}));
}

// ---- window privates and the life cycle ----

TEST(FuskaScreen, ImageSlotsFollowThePixelSize) {
    // At each depth the image hooks are the driver's own, and the mono-image and clip hooks stay
    // generic.
    for (int depth : {8, 15, 16, 24}) {
        SCOPED_TRACE(depth);
        harness::Screen s("fuska", fuskaConfig(64, 16, depth), options(64, depth));
        ASSERT_TRUE(s.start()) << s.failureText();
        WinOps *ops = s.winOps();
        ASSERT_NE(ops->DrawImage, nullptr);
        ASSERT_NE(ops->ReadImage, nullptr);
        EXPECT_EQ(ops->DrawMonoImage, genDrawMonoImage);
        EXPECT_EQ(ops->DrawOpaqueMonoImage, genDrawOpaqueMonoImage);
        EXPECT_EQ(ops->WinOp11, genWinOp11);
        EXPECT_EQ(ops->SetClipRegions, genWinOp14);
        s.fillRandom(7);
        // Client pixel size: 1 byte, 2 at depths 15 and 16, 4 at depth 24.
        int cb = depth == 8 ? 1 : depth == 24 ? 4 : 2;
        std::vector<uint8_t> pixels(static_cast<size_t>(20 * 5 * cb));
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = static_cast<uint8_t>(i * 37 + 11);
        // Clears the top bit of every odd byte, so each 2-byte depth-15 pixel stays within its 15
        // bits.
        if (depth == 15)
            for (size_t i = 1; i < pixels.size(); i += 2)
                pixels[i] &= 0x7F;
        // A plain copy, then an XOR with a partial mask, then a read-back of a box overlapping
        // both images.
        s.drawImage({3, 4, 23, 9}, pixels, 20 * cb);
        s.drawImage({30, 2, 50, 7}, pixels, 20 * cb, GXxor, 0x5A5A5A);
        EXPECT_SCREEN_SAME(s);
        EXPECT_EQ(s.readImage({1, 1, 40, 12}), s.expectedImage({1, 1, 40, 12}));
    }
}

// Each generation takes one more private index and exactly one live block; 640 pixels at depth 16
// are 1280 bytes, 10 tiles, and the cursor sits after 480 lines at 1280 x 480.
TEST(FuskaLife, GenerationsAndClose) {
    harness::Screen s("fuska", fuskaConfig(640, 480, 16), options(640, 16));
    ASSERT_TRUE(s.start()) << s.failureText();
    int index = server::screenPrivateCount();
    for (int generation = 1; generation <= 2; generation++) {
        SCOPED_TRACE(generation);
        // Each generation takes a new index and a fresh private; the close
        // frees the private.
        ASSERT_TRUE(s.nextGeneration()) << s.failureText();
        EXPECT_EQ(server::screenPrivateCount(), index + generation);
        EXPECT_EQ(server::liveBlockCount(), 1u);
        EXPECT_EQ(privOf(s).tilesPerLine, 10);
        EXPECT_EQ(privOf(s).cursorAddr, 1280 * 480);
    }
    // Closing the screen frees the last generation's private, leaving no live blocks.
    s.freeScreen();
    EXPECT_EQ(server::liveBlockCount(), 0u);
}

} // namespace
