// fuska drawing: GC validation and the solid record's four forms, copies in
// every overlap direction (with the strip path), solid rectangles, spans,
// points and zero-width segments at the four depths, across alus and plane
// masks, compared with the reference renderer; the generic fallbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"
#include "models/cirrus/fuska_adapter.h"

namespace {

// Screens built from the FuskaDraw fixture use this 640-byte pitch whatever their depth.
constexpr int kWidth = 200, kHeight = 80, kPitch = 640; // 5 tiles hold 200 pixels at any depth

// Size and depth come from the caller; MEMSIZE is fixed at 0x100000 bytes for every screen in this
// file.
graf::Config fuskaConfig(int width, int height, int depth) {
    graf::Config cfg = harness::loadConfig("cirrus/fuska/fuska.graf");
    cfg.ints["PIXWIDTH"] = width;
    cfg.ints["PIXHEIGHT"] = height;
    cfg.ints["DEPTH"] = depth;
    cfg.ints["MEMSIZE"] = 0x100000;
    return cfg;
}

// Takes the adapter of a screen built as fuska as a FuskaAdapter reference.
sim::FuskaAdapter &fuskaOf(harness::Screen &s) {
    return *dynamic_cast<sim::FuskaAdapter *>(s.adapter());
}

// The low depth bits set: 0xFF at 8, 0x7FFF at 15, 0xFFFFFF at 24.
uint32_t pixelMask(int depth) {
    return (1u << depth) - 1;
}

// Plane masks: all ones, a partial one with bits above the depth, and one
// that covers the low byte only.
const uint32_t kPlaneMasks[] = {~0u, 0xF0F0F05Au, 0x000000FFu};

// A pixel value with every bit set, beyond the depth too: the registers and
// stores must keep only the pixel's own bits.
constexpr Pixel kAllOnes = ~Pixel{0};

// Predicts when the driver leaves an operation to the generic routine: GXnor or GXnand at any
// depth, or at depth 24 a plane mask missing any of the low 24 bits. So 0xF0F0F05A and 0xFF fall
// back at 24 (low bits 0xF0F05A and 0xFF) but not at 8, 15 or 16.
bool fallsBack(int depth, int alu, uint32_t planemask) {
    return alu == GXnor || alu == GXnand || (depth == 24 && (planemask & 0xFFFFFF) != 0xFFFFFF);
}

// Trace label such as "alu 6, plane mask 0xFF"; 48 bytes hold the longest form.
std::string caseName(int alu, uint32_t planemask) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "alu %d, plane mask 0x%X", alu, planemask);
    return buf;
}

class FuskaDraw : public testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        depth = GetParam();
        screen = std::make_unique<harness::Screen>(
            "fuska", fuskaConfig(kWidth, kHeight, depth),
            harness::Options{.pitch = kPitch, .reporter = HARNESS_GTEST_REPORTER});
        ASSERT_TRUE(screen->start()) << screen->failureText();
        screen->fillRandom(static_cast<uint32_t>(depth));
    }
    // Keeps the pixel's own bits, e.g. 0x5AC3E1 becomes 0xE1 at depth 8; kAllOnes goes through
    // unmasked so the driver's own trimming is tested.
    Pixel colour(uint32_t v) const { return v & pixelMask(depth); }

    int depth = 0;
    std::unique_ptr<harness::Screen> screen;
};

TEST_P(FuskaDraw, SolidRectsAcrossAlusAndPlaneMasks) {
    harness::Screen &s = *screen;
    size_t fallbacks = 0;
    // 16 alus, 3 masks and 2 colours give 96 fills; at depth 8 GXnor and GXnand make 12 generic
    // calls, at depth 24 the two partial masks with the other 14 alus add 56, 68 in all.
    for (int alu = 0; alu < 16; alu++)
        for (uint32_t pm : kPlaneMasks)
            for (Pixel fg : {colour(0x5AC3E1u * uint32_t(alu + 1)), kAllOnes}) {
                SCOPED_TRACE(caseName(alu, pm) + ", fg " + std::to_string(fg));
                // o moves the first two rectangles with the alu so each case touches other pixels;
                // {5, 5, 5, 40} has equal x edges and so is empty, and {0, 79, 200, 80} is the
                // bottom row.
                int o = alu * 3;
                s.drawSolidRects({{int16_t(o), 2, int16_t(o + 40), 30},
                                  {int16_t(150 - o), int16_t(10 + alu), 199, 79},
                                  {5, 5, 5, 40}, // empty
                                  {0, 79, 200, 80}},
                                 fg, alu, pm);
                fallbacks += fallsBack(depth, alu, pm);
                EXPECT_SCREEN_SAME(s);
            }
    // The generic routine's calls over the whole test must number exactly the cases predicted to
    // fall back, so both a missed fallback and an extra one show.
    EXPECT_EQ(server::genCallsOf("genDrawSolidRects").size(), fallbacks);
}

TEST_P(FuskaDraw, PointsAcrossAlusAndPlaneMasks) {
    harness::Screen &s = *screen;
    size_t fallbacks = 0;
    for (int alu = 0; alu < 16; alu++)
        for (uint32_t pm : kPlaneMasks)
            for (Pixel fg : {colour(0x13579Bu + uint32_t(alu) * 0x1F1F1Fu), kAllOnes}) {
                SCOPED_TRACE(caseName(alu, pm) + ", fg " + std::to_string(fg));
                // Both far corners, a point that moves with the alu and two neighbours on one row.
                std::vector<DDXPointRec> points = {
                    {0, 0}, {199, 79}, {int16_t(alu * 5), int16_t(alu * 4)}, {100, 40}, {101, 40}};
                s.drawPoints(points, fg, alu, pm);
                fallbacks += fallsBack(depth, alu, pm);
                EXPECT_SCREEN_SAME(s);
            }
    EXPECT_EQ(server::genCallsOf("genDrawPoints").size(), fallbacks);
}

// A destination box and the top-left corner of a source of the same size.
struct Copy {
    const char *name;
    BoxRec dst;
    DDXPointRec src;
};

// Same-row copies to the right go through strips, so these cases vary the shift against the width:
// 7 into 100, 90 into 80 (one operation), and 13 into 100 (seven strips of 13 and one of 9).
const Copy kCopies[] = {
    {"down right, overlapping", {20, 20, 90, 60}, {10, 12}},
    {"up left, overlapping", {10, 5, 80, 45}, {17, 11}},
    {"down, same columns", {30, 15, 100, 75}, {30, 5}},
    {"up, same columns", {30, 5, 100, 65}, {30, 15}},
    {"right on the same rows (strips)", {37, 10, 137, 50}, {30, 10}},
    {"right on the same rows, shift wider than the box", {110, 30, 190, 40}, {20, 30}},
    {"right on the same rows, uneven strips", {13, 60, 113, 79}, {0, 60}},
    {"left on the same rows", {5, 20, 105, 70}, {12, 20}},
    {"onto itself", {50, 50, 60, 60}, {50, 50}},
    {"disjoint", {150, 0, 199, 30}, {0, 40}},
    {"empty", {40, 40, 40, 50}, {0, 0}},
};

TEST_P(FuskaDraw, CopiesInEveryDirection) {
    harness::Screen &s = *screen;
    // Copy, xor, invert and two mixed alus run on the engine; GXnand adds one fallback per plane
    // mask.
    const int alus[] = {GXcopy, GXxor, GXinvert, GXandInverted, GXorReverse, GXnand};
    size_t fallbacks = 0;
    for (const Copy &c : kCopies)
        for (int alu : alus)
            for (uint32_t pm : {~0u, 0xF0F0F05Au}) {
                SCOPED_TRACE(std::string(c.name) + ", " + caseName(alu, pm));
                s.copyRect(c.dst, c.src, alu, pm);
                fallbacks += fallsBack(depth, alu, pm);
                EXPECT_SCREEN_SAME(s);
            }
    EXPECT_EQ(server::genCallsOf("genCopyRect").size(), fallbacks);
}

TEST_P(FuskaDraw, GCFillsAndSpansAcrossAlusAndPlaneMasks) {
    harness::Screen &s = *screen;
    for (int alu = 0; alu < 16; alu++)
        for (uint32_t pm : kPlaneMasks)
            for (Pixel fg : {colour(0xC0FFEEu + uint32_t(alu)), kAllOnes}) {
                SCOPED_TRACE(caseName(alu, pm) + ", fg " + std::to_string(fg));
                // A fresh GC with these values; its FillRects must be the generic solid routine
                // exactly when fallsBack predicts it.
                GCPtr gc = s.createGC({.alu = alu, .planemask = pm, .fg = fg});
                EXPECT_EQ(s.ops(gc)->FillRects == genSolidFillRects, fallsBack(depth, alu, pm));
                s.fillRects(gc, {{int16_t(alu), 0, int16_t(alu + 60), 20}, {120, 30, 121, 31}});
                // A span of width 0 draws nothing.
                s.fillSpans(gc, {{3, int16_t(40 + alu)}, {150, 77}, {10, 78}},
                            {int(20 + alu * 5), 50, 0});
                EXPECT_SCREEN_SAME(s);
            }
}

// A segment from (x1, y1) to (x2, y2), both end points drawn, as the layer
// hands it over: Bresenham terms on the major axis.
ZeroSegRec segment(int x1, int y1, int x2, int y2) {
    // Example: 20, 70 to 180, 20 gives dx 160, dy 50, x major, len 161, e1 100, e2 100 − 320 =
    // −220 and e 100 − 160 = −60.
    int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    ZeroSegRec z{};
    z.x = int16_t(x1);
    z.y = int16_t(y1);
    z.signdx = int16_t(x2 >= x1 ? 1 : -1);
    z.signdy = int16_t(y2 >= y1 ? 1 : -1);
    // The larger delta picks the axis; a tie such as 0, 0 to 79, 79 goes to x, axis 0.
    int major = dx >= dy ? dx : dy, minor = dx >= dy ? dy : dx;
    z.axis = int16_t(dx >= dy ? 0 : 1);
    z.len = int16_t(major + 1);
    z.e1 = 2 * minor;
    z.e2 = 2 * minor - 2 * major;
    z.e = 2 * minor - major;
    return z;
}

std::vector<ZeroSegRec> segments() {
    // Horizontal and vertical lines in both directions, a 45° diagonal, shallow and steep lines
    // with mixed signs, and a single point, 150, 40, whose len is 1.
    std::vector<ZeroSegRec> v = {
        segment(10, 10, 190, 10),  segment(190, 12, 10, 12), segment(5, 0, 5, 79),
        segment(7, 79, 7, 0),      segment(0, 0, 79, 79),    segment(199, 0, 120, 79),
        segment(20, 70, 180, 20),  segment(30, 5, 60, 78),   segment(100, 78, 90, 2),
        segment(150, 40, 150, 40),
    };
    // A first step with e 0 is axial.
    ZeroSegRec flat = segment(40, 30, 50, 35);
    flat.e = 0;
    v.push_back(flat);
    return v;
}

TEST_P(FuskaDraw, SegmentsByTheProcessorForGXcopy) {
    harness::Screen &s = *screen;
    ASSERT_TRUE(s.zeroSegsForm());
    for (Pixel fg : {colour(0x8E3D5Bu), kAllOnes}) {
        SCOPED_TRACE(fg);
        GCPtr gc = s.createGC({.fg = fg});
        // GXcopy with the default full mask gets the driver's own routine, and the generic one
        // must stay uncalled for both colours.
        EXPECT_NE(s.ops(gc)->slot3.ZeroSegs, genSolidZeroSegs);
        // Leave the engine running: the segments must wait for it.
        s.drawSolidRects({{0, 0, 200, 80}}, colour(0x112233u), GXxor);
        s.zeroSegs(gc, segments());
        EXPECT_SCREEN_SAME(s);
    }
    EXPECT_TRUE(server::genCallsOf("genSolidZeroSegs").empty());
}

TEST_P(FuskaDraw, SegmentsThroughTheGenericRoutineOtherwise) {
    harness::Screen &s = *screen;
    struct {
        int alu;
        uint32_t pm;
    } cases[] = {{GXxor, ~0u}, {GXcopy, 0x0F}, {GXnand, ~0u}, {GXset, 0xF0F0F0F0u}};
    for (const auto &c : cases) {
        SCOPED_TRACE(caseName(c.alu, c.pm));
        // Cleared per case so the one generic call just made is all that is counted.
        server::clearGenCalls();
        GCPtr gc = s.createGC({.alu = c.alu, .planemask = c.pm, .fg = colour(0x6A6A6Au)});
        EXPECT_EQ(s.ops(gc)->slot3.ZeroSegs, genSolidZeroSegs);
        s.zeroSegs(gc, segments());
        EXPECT_EQ(server::genCallsOf("genSolidZeroSegs").size(), 1u);
        EXPECT_SCREEN_SAME(s);
    }
}

// Each parameterised test above runs at 8, 15, 16 and 24 bits, named depth8 to depth24.
INSTANTIATE_TEST_SUITE_P(Depths, FuskaDraw, testing::Values(8, 15, 16, 24),
                         [](const auto &info) { return "depth" + std::to_string(info.param); });

// ---- the engine operations a copy starts ----

class FuskaCopyOps : public testing::Test {
  protected:
    // A 400-pixel-wide screen at depth 8, so a copy can shift 200 pixels; the log is cleared after
    // filling so it holds only the operations each test starts.
    void SetUp() override {
        s = std::make_unique<harness::Screen>(
            "fuska", fuskaConfig(400, 60, 8),
            harness::Options{.pitch = 640, .reporter = HARNESS_GTEST_REPORTER});
        ASSERT_TRUE(s->start()) << s->failureText();
        s->fillRandom(5);
        fuskaOf(*s).engine().clearLog();
    }
    const std::vector<sim::FuskaOp> &log() { return fuskaOf(*s).engine().log(); }
    std::unique_ptr<harness::Screen> s;
};

// Shift 30 on width 100: strips 30 wide from the right, the 10-pixel remainder first at offset 90,
// then 60, 30 and 0. Each strip's source lies left of all that is already written, and a strip no
// wider than the shift never overlaps its own source.
TEST_F(FuskaCopyOps, RightOnTheSameRowsGoesInStripsFromTheRight) {
    s->copyRect({30, 5, 130, 25}, {0, 5});
    ASSERT_EQ(log().size(), 4u);
    const int widths[] = {10, 30, 30, 30}, offsets[] = {90, 60, 30, 0};
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log()[i].kind, sim::FuskaOpKind::Copy);
        EXPECT_EQ(log()[i].width, widths[i]);
        EXPECT_EQ(log()[i].height, 20);
        EXPECT_EQ(log()[i].srcX, offsets[i]);
        EXPECT_EQ(log()[i].dstX, 30 + offsets[i]);
        EXPECT_FALSE(log()[i].bottomUp);
    }
    EXPECT_SCREEN_SAME(*s);
}

TEST_F(FuskaCopyOps, ShiftWiderThanTheBoxIsOneOperation) {
    // The shift of 200 is at least the width 100, so source and destination cannot overlap and one
    // operation does it.
    s->copyRect({200, 5, 300, 25}, {0, 5});
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].width, 100);
    EXPECT_EQ(log()[0].srcX, 0);
    EXPECT_EQ(log()[0].dstX, 200);
    EXPECT_SCREEN_SAME(*s);
}

TEST_F(FuskaCopyOps, DownwardCopiesRunBottomUp) {
    // The destination lies below an overlapping source, so rows run from the last up: 30 rows from
    // source row 5 start at 34, destination at 49; 0xCC is the raster-op code that copies the
    // source.
    s->copyRect({10, 20, 60, 50}, {12, 5});
    ASSERT_EQ(log().size(), 1u);
    EXPECT_TRUE(log()[0].bottomUp);
    EXPECT_EQ(log()[0].srcY, 5 + 30 - 1);
    EXPECT_EQ(log()[0].dstY, 20 + 30 - 1);
    EXPECT_EQ(log()[0].rop, 0xCC);

    // An upward copy runs top-down from the first rows; GXxor becomes 0x66, source xor
    // destination.
    s->copyRect({10, 5, 60, 35}, {12, 20}, GXxor);
    ASSERT_EQ(log().size(), 2u);
    EXPECT_FALSE(log()[1].bottomUp);
    EXPECT_EQ(log()[1].srcY, 20);
    EXPECT_EQ(log()[1].dstY, 5);
    EXPECT_EQ(log()[1].rop, 0x66);
    EXPECT_SCREEN_SAME(*s);
}

TEST_F(FuskaCopyOps, SpansAndPointsAreOneOperationEach) {
    GCPtr gc = s->createGC({.alu = GXxor, .fg = 0x5A});
    fuskaOf(*s).engine().clearLog();
    // Span {10, 3} is 7 wide and {20, 4} is 0 wide; each becomes one Fill operation.
    s->fillSpans(gc, {{10, 3}, {20, 4}}, {7, 0});
    ASSERT_EQ(log().size(), 2u);
    EXPECT_EQ(log()[0].kind, sim::FuskaOpKind::Fill);
    EXPECT_EQ(log()[0].width, 7);
    // A span of width 0 still starts an operation, one line high.
    EXPECT_EQ(log()[1].width, 0);
    EXPECT_EQ(log()[1].height, 1);
    EXPECT_EQ(log()[1].dstX, 20);
    EXPECT_EQ(log()[1].dstY, 4);
    // Two points add two one-pixel operations; log()[3] is the second, drawn as a copy, 0xCC.
    s->drawPoints({{1, 2}, {3, 4}}, 0x77);
    ASSERT_EQ(log().size(), 4u);
    EXPECT_EQ(log()[3].width, 1);
    EXPECT_EQ(log()[3].height, 1);
    EXPECT_EQ(log()[3].rop, 0xCC);
    EXPECT_SCREEN_SAME(*s);
}

TEST_F(FuskaCopyOps, FallbacksKeepTheirArguments) {
    // The operations are called directly with fallback-only alus; the generic routines must get
    // exactly these arguments and the engine log must stay empty.
    BoxRec box = {10, 10, 20, 20};
    DDXPointRec src = {0, 0};
    WinOps *ops = s->winOps();
    s->call("CopyRect", [&] { ops->CopyRect(&box, &src, GXnand, 0x3C, s->drawable()); });
    s->call("DrawSolidRects",
            [&] { ops->DrawSolidRects(&box, 1, 0x42, GXnor, 0xFF, s->drawable()); });
    s->call("DrawPoints", [&] {
        ops->DrawPoints(&src, 1, 0x17, 0x10E /* GXnand in the low byte */, 0xF0, s->drawable());
    });
    using server::arg;
    auto copies = server::genCallsOf("genCopyRect");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].args, (std::vector<uint64_t>{arg(&box), arg(&src), arg(GXnand), arg(0x3Cu),
                                                     arg(s->drawable())}));
    auto rects = server::genCallsOf("genDrawSolidRects");
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].args, (std::vector<uint64_t>{arg(&box), arg(1), arg(0x42u), arg(GXnor),
                                                    arg(0xFFu), arg(s->drawable())}));
    auto points = server::genCallsOf("genDrawPoints");
    ASSERT_EQ(points.size(), 1u);
    // The generic point routine receives 0x10E as passed, high bits included.
    EXPECT_EQ(points[0].args[3], arg(0x10E));
    EXPECT_TRUE(log().empty());
}

// ---- GC validation ----

TEST(FuskaValidate, EachGCGetsTheSolidFormOfItsOwnValues) {
    harness::Screen s("fuska", fuskaConfig(64, 32, 16),
                      {.pitch = 640, .reporter = HARNESS_GTEST_REPORTER});
    ASSERT_TRUE(s.start()) << s.failureText();
    GCPtr copy = s.createGC({.alu = GXcopy});
    GCPtr xorGC = s.createGC({.alu = GXxor});
    // The GXcopy GC's driver routine is kept to check later that validating the xor GC does not
    // replace it.
    ZeroSegsProc fast = s.ops(copy)->slot3.ZeroSegs;
    EXPECT_NE(fast, genSolidZeroSegs);
    EXPECT_EQ(s.ops(xorGC)->slot3.ZeroSegs, genSolidZeroSegs);
    // Validating one GC leaves the other's routine alone, both ways.
    s.changeGC(copy, {.alu = GXcopy});
    EXPECT_EQ(s.ops(xorGC)->slot3.ZeroSegs, genSolidZeroSegs);
    s.changeGC(xorGC, {.alu = GXxor});
    EXPECT_EQ(s.ops(copy)->slot3.ZeroSegs, fast);
    // Both use the engine for rectangles and spans.
    EXPECT_NE(s.ops(xorGC)->FillRects, genSolidFillRects);
    EXPECT_EQ(s.ops(xorGC)->FillRects, s.ops(copy)->FillRects);
    EXPECT_EQ(s.ops(xorGC)->FS, s.ops(copy)->FS);
    EXPECT_EQ(s.ops(copy)->GCOp4, genSolidGCOp4);
}

TEST(FuskaValidate, RecordsByFillStylePlaneMaskAndAlu) {
    // Each case names a depth, GC values and the expected fill and segment routines: a partial
    // mask keeps fills on the engine at 16 but not at 24; at depth 15 the mask 0x7FFF keeps fills
    // on the engine but makes segments generic; tiled, stippled and opaque-stippled fills, even
    // with fg equal to bg, get their own generic routines.
    struct Case {
        const char *name;
        int depth;
        harness::GCSpec values;
        FillRectsProc fill; // null: the driver's own
        ZeroSegsProc segs;  // null: the driver's own (only checked for solid)
    } cases[] = {
        {"partial mask at 16 stays on the engine",
         16,
         {.planemask = 0x00FF},
         nullptr,
         genSolidZeroSegs},
        {"partial mask at 24 is generic",
         24,
         {.planemask = 0x00FFFF00},
         genSolidFillRects,
         genSolidZeroSegs},
        {"full low 24 bits at 24", 24, {.planemask = 0x00FFFFFF}, nullptr, nullptr},
        {"mask beyond 15 bits at 15", 15, {.planemask = 0x7FFF}, nullptr, genSolidZeroSegs},
        {"GXnor is generic", 8, {.alu = GXnor}, genSolidFillRects, genSolidZeroSegs},
        {"GXnand is generic", 8, {.alu = GXnand}, genSolidFillRects, genSolidZeroSegs},
        {"tiled", 8, {.fillStyle = FillTiled}, genTiledFillRects, nullptr},
        {"stippled", 8, {.fillStyle = FillStippled}, genStippledFillRects, nullptr},
        {"opaque stippled, fg equal to bg",
         8,
         {.fillStyle = FillOpaqueStippled, .fg = 3, .bg = 3},
         genOpStippledFillRects,
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own screen, since the depth differs between cases.
        harness::Screen s("fuska", fuskaConfig(64, 32, c.depth),
                          {.pitch = 640, .reporter = HARNESS_GTEST_REPORTER});
        ASSERT_TRUE(s.start()) << s.failureText();
        harness::GCSpec values = c.values;
        // The tile and stipple are made on this screen and attached only for the fill styles that
        // use them.
        if (values.fillStyle == FillTiled)
            values.tile = s.tile(2, 2, {1, 2, 3, 4});
        if (values.fillStyle == FillStippled || values.fillStyle == FillOpaqueStippled)
            values.stipple = s.stipple({"X.", ".X"});
        GCPtr gc = s.createGC(values);
        PrivOps *ops = s.ops(gc);
        ASSERT_NE(ops, nullptr);
        if (c.fill)
            EXPECT_EQ(ops->FillRects, c.fill);
        else
            EXPECT_NE(ops->FillRects, genSolidFillRects);
        // Segments are checked only for solid fills; for the tiled and stippled cases segs is not
        // consulted.
        if (c.values.fillStyle == FillSolid) {
            if (c.segs)
                EXPECT_EQ(ops->slot3.ZeroSegs, c.segs);
            else
                EXPECT_NE(ops->slot3.ZeroSegs, genSolidZeroSegs);
        }
    }
}

TEST(FuskaValidate, OnlyFunctionPlaneMaskAndFillStyleChangesPickARecord) {
    harness::Screen s("fuska", fuskaConfig(64, 32, 8),
                      {.pitch = 640, .reporter = HARNESS_GTEST_REPORTER});
    ASSERT_TRUE(s.start()) << s.failureText();
    GCPtr gc = s.createGC({.alu = GXcopy});
    // The PrivOps pointer is kept to show that a change naming only foreground and background does
    // not reselect, even though the alu in the values differs.
    PrivOps *before = s.ops(gc);
    s.changeGC(gc, {.alu = GXnand}, GCForeground | GCBackground);
    EXPECT_EQ(s.ops(gc), before);
    // Each of the three bits alone triggers reselection: after a reset to GXcopy with every change
    // bit, GXnand with just that bit must give the generic fill, so the alu set alongside is
    // picked up.
    for (uint32_t bit : {GCFunction, GCPlaneMask, GCFillStyle}) {
        SCOPED_TRACE(bit);
        s.changeGC(gc, {.alu = GXcopy}, harness::kAllGCChanges);
        s.changeGC(gc, {.alu = GXnand}, bit);
        EXPECT_EQ(s.ops(gc)->FillRects, genSolidFillRects);
    }
}

} // namespace
