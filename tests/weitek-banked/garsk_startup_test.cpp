// garsk's start-up, register set-up, console switch, blanking, palette and
// GC validation through the library on the garsk board model.
#include <functional>
#include <string>
#include <vector>

#include "garsk_fixture.h"
#include "grafinfo/grafstore.h"

namespace {

using namespace garsktest;

const char kPixelInfo[] = "GARSK: can't find pixel info in grafinfo file.\n";
const char kHardware[] = "GARSK:  Failed to Initialize Hardware\n";

// ---- Init ----

TEST(GarskInit, BothBoardsComeUpWithTheirRecordsAndDraw) {
    struct Case {
        const char *file;
        const char *fbType;
        const char *records;
    };
    const Case cases[] = {{kBankFile, "BANK", "garskBankedWinOps"},
                          {kFlatFile, "LINEAR", "garskFlatWinOps"},
                          {kFlatFile, "bank", "garskFlatWinOps"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " FBTYPE " + c.fbType);
        // Each row starts its own case, because errorMessages and liveBlockCount are checked per
        // row and must not carry over from the row before.
        harness::beginCase();
        graf::Config cfg = garskConfig(c.file, 128, 64);
        // The third row pairs the flat file with a lowercase "bank" and still expects the flat
        // records and the flat sys-info checks below.
        cfg.strings["FBTYPE"] = c.fbType;
        harness::Screen s("garsk", cfg, strict());
        ASSERT_TRUE(s.start()) << s.failureText();
        EXPECT_EQ(static_cast<void *>(s.winOps()), exported(c.records));
        // The pitch stays 1024 for every row, even though the screen here is only 128 pixels wide.
        EXPECT_EQ(s.pitch(), 1024);
        EXPECT_EQ(s.nfb()->gcTemplate->ops, exported("garskSolidPrivOps"));
        // Flags 0: the solid record's slot three is a single segment.
        EXPECT_FALSE(s.zeroSegsForm());
        EXPECT_EQ(s.sysInfo(), exported("garskSysInfo"));
        // Seeding the screen before an xor fill means the comparison reads back existing pixels,
        // not only the fill colour.
        s.fillRandom(3);
        s.drawSolidRects({{5, 6, 70, 40}}, 0x5A, GXxor);
        EXPECT_SCREEN_SAME(s);
        EXPECT_TRUE(server::errorMessages().empty());
        // Freeing the screen must release every block that start() allocated, so the live count
        // returns to zero.
        s.freeScreen();
        EXPECT_EQ(server::liveBlockCount(), 0u);
    }
}

TEST(GarskInit, MonitorSizeDefaults) {
    graf::Config cfg = garskConfig(kBankFile, 64, 32);
    // With both monitor keys removed, Init falls back to its own millimetre sizes, 381 by 308.
    cfg.ints.erase("MON_WIDTH");
    cfg.ints.erase("MON_HEIGHT");
    harness::Screen s("garsk", cfg, strict());
    ASSERT_TRUE(s.start()) << s.failureText();
    EXPECT_EQ(s.screen()->mmWidth, 381);
    EXPECT_EQ(s.screen()->mmHeight, 308);
}

// Describes one failing Init: the grafinfo file, an edit to its config, and the exact error
// messages expected, in order.
struct InitFailure {
    const char *name;
    const char *file;
    std::function<void(graf::Config &)> change;
    std::vector<std::string> messages;
};

// Width and height that are missing, zero or negative all give the same pixel-info message. The
// last three rows fail later, at the hardware step, so kHardware comes last.
const InitFailure kInitFailures[] = {
    {"NoWidth", kBankFile, [](graf::Config &c) { c.ints.erase("PIXWIDTH"); }, {kPixelInfo}},
    {"NoHeight", kBankFile, [](graf::Config &c) { c.ints.erase("PIXHEIGHT"); }, {kPixelInfo}},
    {"ZeroWidth", kBankFile, [](graf::Config &c) { c.ints["PIXWIDTH"] = 0; }, {kPixelInfo}},
    {"NegativeHeight", kBankFile, [](graf::Config &c) { c.ints["PIXHEIGHT"] = -4; }, {kPixelInfo}},
    // Every drawing routine and the fixed pitch take one byte a pixel.
    {"Depth16",
     kBankFile,
     [](graf::Config &c) { c.ints["DEPTH"] = 16; },
     {"GARSK: unsupported screen depth: 16\n"}},
    {"Depth24",
     kFlatFile,
     [](graf::Config &c) { c.ints["DEPTH"] = 24; },
     {"GARSK: unsupported screen depth: 24\n"}},
    // Without the key the board is flat, so the flat board is the one.
    {"NoFbType",
     kFlatFile,
     [](graf::Config &c) { c.strings.erase("FBTYPE"); },
     {"GARSK:  Unable to determine FBTYPE from grafinfo file\n"}},
    {"NoClass",
     kBankFile,
     [](graf::Config &c) { c.strings.erase("CLASS"); },
     {"GARSK:  Missing Class in Grafinfo File.\n", kHardware}},
    {"NoMemory",
     kBankFile,
     [](graf::Config &c) { c.areas.clear(); },
     {"GARSK:  Missing Memory in grafinfo file. \n", kHardware}},
    // The off-screen cells begin at line 768 of the 1024-byte pitch.
    {"WiderThanThePitch",
     kFlatFile,
     [](graf::Config &c) { c.ints["PIXWIDTH"] = 1025; },
     {kHardware}},
    {"HigherThanTheCells",
     kBankFile,
     [](graf::Config &c) { c.ints["PIXHEIGHT"] = 769; },
     {kHardware}},
    {"NoSetGraphics",
     kBankFile,
     [](graf::Config &c) { c.procedures.erase("SetGraphics"); },
     {"grafinfo file needs PROCEDURE SetGraphics\n", kHardware}},
};

class GarskInitFailure : public testing::TestWithParam<InitFailure> {};

// Probe must still succeed, so the failure is Init's own. The messages are compared whole,
// including their order, and no block may be left behind.
TEST_P(GarskInitFailure, FailsWithItsMessagesAndKeepsNothing) {
    const InitFailure &f = GetParam();
    graf::Config cfg = garskConfig(f.file, 64, 32);
    f.change(cfg);
    harness::Screen s("garsk", cfg, quiet());
    ASSERT_TRUE(s.probe());
    EXPECT_FALSE(s.init());
    EXPECT_EQ(server::errorMessages(), f.messages);
    EXPECT_EQ(server::liveBlockCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(All, GarskInitFailure, testing::ValuesIn(kInitFailures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GarskInit, FailingSetGraphicsAndServerRefusalsReturnZero) {
    struct Case {
        const char *name;
        std::function<void(harness::Screen &)> arrange;
        std::vector<std::string> messages;
    };
    // The server refusals give no message of their own. The Private row makes the first allocation
    // fail, which yields two messages.
    const Case cases[] = {
        {"SetGraphicsFails",
         [](harness::Screen &s) { graf::setProcedureFails(s.grafinfo(), "SetGraphics", true); },
         {"grafinfo file needs PROCEDURE SetGraphics\n", kHardware}},
        {"ScreenInit", [](harness::Screen &) { server::failScreenInit(true); }, {}},
        {"AddVisual", [](harness::Screen &) { server::failAddVisual(true); }, {}},
        {"Colormap", [](harness::Screen &) { server::failCreateColormap(true); }, {}},
        {"Private",
         [](harness::Screen &) { server::failAllocationAfter(0); },
         {"GARSK:  Memory allocation Error.\n",
          "GARSK:  Couldn't allocate screen private data.\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        harness::beginCase();
        harness::Screen s("garsk", garskConfig(kBankFile, 64, 32), quiet());
        c.arrange(s);
        ASSERT_TRUE(s.probe());
        EXPECT_FALSE(s.init());
        // -1 ends the allocation failure that the Private row arms. It is set right after init, so
        // the checks and the next rows allocate normally.
        server::failAllocationAfter(-1);
        EXPECT_EQ(server::errorMessages(), c.messages);
        EXPECT_EQ(server::liveBlockCount(), 0u);
    }
}

// The index is taken once per generation; a refused index is asked for
// again by the next Init of that generation instead of being taken as had.
TEST(GarskInit, PrivateIndexPerGenerationAndAfterARefusal) {
    // The first screen fails at the index request. That refusal must not count as a taken index,
    // so the count is read only after the refusal is lifted.
    harness::Screen a("garsk", garskConfig(kBankFile, 64, 32), quiet());
    server::failScreenPrivateIndex(true);
    ASSERT_TRUE(a.probe());
    EXPECT_FALSE(a.init());
    EXPECT_EQ(server::errorMessages(),
              (std::vector<std::string>{"GARSK:  Allocation error.\n",
                                        "GARSK:  Couldn't allocate screen private index.\n"}));
    server::failScreenPrivateIndex(false);
    const int before = server::screenPrivateCount();
    // A flat screen numbered 1 is the first success of the generation, so it adds exactly one
    // index.
    harness::Screen b("garsk", garskConfig(kFlatFile, 64, 32),
                      {.screenNumber = 1, .reporter = HARNESS_GTEST_REPORTER});
    ASSERT_TRUE(b.start()) << b.failureText();
    EXPECT_EQ(server::screenPrivateCount(), before + 1);
    // A second screen of the same generation reuses that index.
    harness::Screen c("garsk", garskConfig(kBankFile, 64, 32),
                      {.screenNumber = 2, .reporter = HARNESS_GTEST_REPORTER});
    ASSERT_TRUE(c.start()) << c.failureText();
    EXPECT_EQ(server::screenPrivateCount(), before + 1);
    c.fillRandom(1);
    c.drawSolidRects({{1, 1, 30, 20}}, 0x11);
    EXPECT_SCREEN_SAME(c);
    b.freeScreen();
    c.freeScreen();
    EXPECT_EQ(server::liveBlockCount(), 0u);
}

// Runs of the procedure "SetGraphics" so far, counted by the sequencer
// writes it makes (index 1, then the clocking byte 0x01).
int setGraphicsRuns(harness::Screen &s) {
    // Each write matching both index 1 and value 0x01 adds true (one) to n. All other sequencer
    // writes add zero.
    int n = 0;
    for (const auto &w : garskOf(s).vga().seq.writes())
        n += w.index == 1 && w.value == 0x01;
    return n;
}

TEST(GarskInit, TheModeIsSetInTheFirstGenerationOnlyAndAtEverySwitch) {
    harness::Screen s("garsk", garskConfig(kBankFile, 64, 32), strict());
    ASSERT_TRUE(s.start()) << s.failureText();
    // The start() of the first generation runs the mode once. nextGeneration must not run it
    // again.
    EXPECT_EQ(setGraphicsRuns(s), 1);
    ASSERT_TRUE(s.nextGeneration()) << s.failureText();
    EXPECT_EQ(setGraphicsRuns(s), 1);
    // The engine defaults and the sprite-off write come again, the mode not.
    EXPECT_EQ(garskOf(s).engine().reg(sim::GarskEngine::MmuControl), 0x71u);
    // Calling SetText and then SetGraphics directly, as a console switch does, runs the procedure
    // a second time.
    s.sysInfo()->SetText(s.screen());
    s.sysInfo()->SetGraphics(s.screen());
    EXPECT_EQ(setGraphicsRuns(s), 2);
    s.fillRandom(2);
    s.drawSolidRects({{3, 3, 40, 20}}, 0x77, GXor);
    EXPECT_SCREEN_SAME(s);
}

// ---- the register set-up ----

TEST(GarskInitHW, SpriteOffThenEngineDefaultsThenMmuControl) {
    harness::Screen s("garsk", garskConfig(kFlatFile, 64, 32), strict());
    ASSERT_TRUE(s.probe());
    // The trace is cleared after probe, so the lists below hold only Init's own accesses.
    s.machine().clearTrace();
    ASSERT_TRUE(s.init()) << s.failureText();
    // The list is compared whole, so any extra, missing or reordered register write fails the
    // test. MMU control (0x13) must come last.
    const std::vector<RegWrite> want = {
        {0x32, 1, 1},    {0x34, 1, 0},    {0x94, 2, 0},    {0x96, 2, 0},   {0x9D, 1, 0},
        {0x8A, 2, 1023}, {0x8C, 2, 1023}, {0x88, 2, 1023}, {0x8F, 1, 0},   {0x8E, 1, 0},
        {0x9C, 1, 0},    {0x98, 2, 0},    {0x9A, 2, 0},    {0x13, 1, 0x71}};
    EXPECT_EQ(registerWrites(s), want);
    // The sprite is turned off before the first engine register.
    const auto &trace = s.machine().trace();
    // Each index starts at trace.size() and keeps the earliest match. If an access is missing, its
    // index stays at the end and the ordering checks below fail.
    size_t spriteIndex = trace.size(), spriteData = trace.size(), firstReg = trace.size();
    for (size_t i = 0; i < trace.size(); i++) {
        const sim::Access &a = trace[i];
        if (a.kind == sim::Access::PortOut && a.address == 0x217A && a.value == 0xF7)
            spriteIndex = std::min(spriteIndex, i);
        if (a.kind == sim::Access::PortOut && a.address == 0x217B && a.value == 0)
            spriteData = std::min(spriteData, i);
        // Memory writes at or above 0x1FF00 are counted as engine register writes.
        if (a.kind == sim::Access::MemWrite && a.address >= 0x1FF00)
            firstReg = std::min(firstReg, i);
    }
    EXPECT_LT(spriteIndex, spriteData);
    EXPECT_LT(spriteData, firstReg);
    EXPECT_EQ(garskOf(s).sprite().reg(0xF7), 0);
}

// ---- blanking and the palette ----

TEST(GarskBlank, ScreenOffBitOnlyWhileActive) {
    harness::Screen s("garsk", garskConfig(kBankFile, 64, 32), strict());
    ASSERT_TRUE(s.start()) << s.failureText();
    auto &seq = garskOf(s).vga().seq;
    // Starting from 0x09 makes the screen-off bit visible. Blanking gives 0x09 | 0x20 = 0x29, and
    // unblanking clears the bit back to 0x09.
    seq.setReg(1, 0x09);
    EXPECT_EQ(s.nfb()->BlankScreen(1, s.screen()), 1);
    EXPECT_EQ(seq.reg(1), 0x29);
    EXPECT_EQ(s.nfb()->BlankScreen(0, s.screen()), 1);
    EXPECT_EQ(seq.reg(1), 0x09);
    // On an inactive screen, BlankScreen still returns 1 but makes no access at all, and the
    // register keeps 0x09.
    server::setScreenActive(0);
    s.machine().clearTrace();
    EXPECT_EQ(s.nfb()->BlankScreen(1, s.screen()), 1);
    EXPECT_TRUE(s.machine().trace().empty());
    EXPECT_EQ(seq.reg(1), 0x09);
}

TEST(GarskPalette, ComponentsGoOutShiftedByTen) {
    harness::Screen s("garsk", garskConfig(kBankFile, 64, 32), strict());
    ASSERT_TRUE(s.start()) << s.failureText();
    auto &dac = garskOf(s).vga().dac;
    dac.clearWrites();
    // Each 16-bit component goes out shifted right by ten: 0xFFFF gives 0x3F, 0x8000 gives 0x20,
    // and 0x07FF gives 0x01.
    s.nfb()->SetColor(0, 200, 0xFFFF, 0x8000, 0x07FF, nullptr);
    // Exactly one DAC write is allowed, for index 200 only.
    ASSERT_EQ(dac.writes().size(), 1u);
    EXPECT_EQ(dac.writes()[0].index, 200);
    EXPECT_EQ(dac.writes()[0].raw, (sim::vga::Dac::Entry{0x3F, 0x20, 0x01}));
}

// ---- GC validation ----

TEST(GarskValidate, FillStyleTableAndOpaqueStippleColours) {
    harness::Screen s("garsk", garskConfig(kBankFile, 64, 32), strict());
    ASSERT_TRUE(s.start()) << s.failureText();
    PixmapPtr tile = s.tile(2, 2, {1, 2, 3, 4});
    PixmapPtr stip = s.stipple({"X.", ".X"});
    struct Case {
        harness::GCSpec values;
        FillRectsProc fill;
    };
    // Each fill style maps to its own FillRects. An opaque stipple with equal foreground and
    // background becomes the solid fill, since only one colour can appear.
    const Case cases[] = {
        {{.fillStyle = FillSolid}, genSolidFillRects},
        {{.fillStyle = FillTiled, .tile = tile}, genTiledFillRects},
        {{.fillStyle = FillStippled, .stipple = stip}, genStippledFillRects},
        {{.fillStyle = FillOpaqueStippled, .fg = 3, .bg = 4, .stipple = stip},
         genOpStippledFillRects},
        {{.fillStyle = FillOpaqueStippled, .fg = 5, .bg = 5, .stipple = stip}, genSolidFillRects},
    };
    for (const Case &c : cases) {
        GCPtr gc = s.createGC(c.values);
        EXPECT_EQ(s.ops(gc)->FillRects, c.fill) << "fill style " << c.values.fillStyle;
    }
    // One colour, then two: the record follows the colours.
    GCPtr gc = s.createGC({.fillStyle = FillOpaqueStippled, .fg = 5, .bg = 5, .stipple = stip});
    EXPECT_EQ(s.ops(gc)->FillRects, genSolidFillRects);
    // Changing only the foreground, with GCForeground in the mask, is enough for validation to
    // switch to the opaque-stipple fill. Changing only the background switches it back.
    s.changeGC(gc, {.fillStyle = FillOpaqueStippled, .fg = 6, .bg = 5, .stipple = stip},
               GCForeground);
    EXPECT_EQ(s.ops(gc)->FillRects, genOpStippledFillRects);
    s.changeGC(gc, {.fillStyle = FillOpaqueStippled, .fg = 6, .bg = 6, .stipple = stip},
               GCBackground);
    EXPECT_EQ(s.ops(gc)->FillRects, genSolidFillRects);
    // No fill style in the change mask: the record stays.
    s.changeGC(gc,
               {.fillStyle = FillOpaqueStippled, .alu = GXxor, .fg = 6, .bg = 6, .stipple = stip},
               GCFunction);
    EXPECT_EQ(s.ops(gc)->FillRects, genSolidFillRects);
}

} // namespace
