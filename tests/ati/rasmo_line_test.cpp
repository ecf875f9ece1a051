// rasmo zero-width lines: the GC vector's Polylines, PolySegment and
// PolyRectangle, solid and dashed, against the reference renderer over alus,
// plane masks, both depths, a window at an offset and a one-rectangle clip;
// the ZeroSeg slot's engine terms and its pixel loop; the coordinate window
// and the dash patterns the engine cannot take going to the server's
// routines with the rest of the call; the clip removed after every call.
#include "rasmo_fixture.h"

#include "oracle/refrender.h"
#include "server/line_values.h"

namespace rasmotest {
namespace {

// A polyline with a run in each of the eight directions and two end-point
// segments, partly outside the clip.
const std::vector<DDXPointRec> kPolyline = {{4, 4},   {30, 4},  {30, 20}, {40, 30}, {50, 20},
                                            {44, 20}, {38, 26}, {38, 14}, {34, 10}, {41, 13},
                                            {39, 22}, {80, 60}, {70, 40}};
const std::vector<xSegment> kSegments = {{2, 40, 20, 40},  {20, 42, 2, 42},  {5, 45, 5, 60},
                                         {7, 60, 7, 45},   {10, 45, 20, 55}, {20, 45, 10, 55},
                                         {10, 65, 20, 55}, {30, 65, 22, 57}, {25, 40, 33, 43},
                                         {36, 60, 33, 41}, {50, 50, 50, 50}, {60, 10, 100, 70}};
const std::vector<xRectangle> kRects = {{44, 36, 10, 6}, {58, 30, 1, 1}, {60, 2, 40, 20}};

// Turns absolute points into CoordModePrevious form: the first point stays absolute and each later
// point becomes its difference from the point before it, so {4,4},{30,4},{30,20} becomes
// {4,4},{26,0},{0,16}; callers pass at least one point.
std::vector<DDXPointRec> relative(const std::vector<DDXPointRec> &pts) {
    std::vector<DDXPointRec> r = pts;
    for (size_t i = r.size() - 1; i > 0; i--) {
        // Differences are read from the untouched input, so walking backwards gives the same
        // result as walking forwards, and each difference is narrowed to the 16-bit coordinate
        // type.
        r[i].x = int16_t(pts[i].x - pts[i - 1].x);
        r[i].y = int16_t(pts[i].y - pts[i - 1].y);
    }
    return r;
}

// Runs once per depth, 8 and 16, and each test gets a fresh 128 by 96 screen with random contents
// and a 110 by 88 window at (9,5), so drawing through wd() also checks the window's offset.
class RasmoLine : public testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        s = std::make_unique<harness::Screen>("rasmo", rasmoConfig(128, 96, GetParam()), quiet());
        ASSERT_TRUE(s->start()) << s->failureText();
        // Random contents give the alus that read the destination varied pixels to combine with.
        s->fillRandom(11);
        win = s->createWindow(9, 5, 110, 88);
        ASSERT_NE(win, nullptr);
    }
    DrawablePtr wd() { return &win->drawable; }
    // A partial plane mask for each depth; at depth 8 only the low byte can matter.
    uint32_t someMask() const { return GetParam() == 8 ? 0x5Au : 0xA5C3u; }

    // The three calls through the GC's vector, each drawn on the mirror too.
    void drawAll(GCPtr gc) {
        // The line values are taken once, before drawing, and the same values serve all four
        // reference calls so the mirror follows the GC exactly.
        const ref::LineValues v = ref::lineValuesOf(gc, wd());
        s->gcPolylines(gc, wd(), kPolyline, CoordModeOrigin);
        ref::polylines(s->mirror(), v, CoordModeOrigin, kPolyline.data(), int(kPolyline.size()));
        // The same polyline is drawn again in CoordModePrevious, on top of the first, so both
        // coordinate modes are compared against one accumulated mirror.
        const auto rel = relative(kPolyline);
        s->gcPolylines(gc, wd(), rel, CoordModePrevious);
        ref::polylines(s->mirror(), v, CoordModePrevious, rel.data(), int(rel.size()));
        s->gcPolySegment(gc, wd(), kSegments);
        ref::polySegment(s->mirror(), v, kSegments.data(), int(kSegments.size()));
        s->gcPolyRectangle(gc, wd(), kRects);
        ref::polyRectangle(s->mirror(), v, kRects.data(), int(kRects.size()));
    }
    std::unique_ptr<harness::Screen> s;
    WindowPtr win = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Depths, RasmoLine, testing::Values(8, 16),
                         [](const auto &info) { return "depth" + std::to_string(info.param); });

// Three line styles (solid, on-off and double dash) times two plane masks times the sixteen alus
// from GXclear to GXset, a GC for each, 96 in all.
TEST_P(RasmoLine, SolidAndDashedMatchTheRendererOverAlusAndPlaneMasks) {
    // Colours are cut to the screen's planes, so at depth 8 the foreground is 0x31 and the
    // background 0x57.
    const Pixel fg = 0x9C31u & s->allPlanes(), bg = 0x1E57u & s->allPlanes();
    for (int style = 0; style <= 2; style++)
        for (uint32_t pm : {s->allPlanes(), someMask()})
            for (int alu = GXclear; alu <= GXset; alu++) {
                SCOPED_TRACE("style " + std::to_string(style) + " alu " + std::to_string(alu) +
                             " planemask " + std::to_string(pm));
                // The cap style follows the alu's parity and the dash offset takes the alu's
                // value, so the loop covers both caps and sixteen dash phases; the clip is a
                // single rectangle.
                GCPtr gc = s->createGCOn(wd(), {.alu = alu, .planemask = pm, .fg = fg, .bg = bg},
                                         {.lineStyle = style,
                                          .capStyle = alu % 2,
                                          .dashOffset = alu,
                                          .dashes = {3, 2, 5, 1},
                                          .clip = {{2, 1, 100, 70}}});
                // The vector must hold the driver's own routine, never the server's generic
                // zero-width routine for that style.
                ASSERT_NE(s->gcOps(gc)->Polylines, style == 0 ? nfbLineSS : nfbLineSD);
                server::clearGenCalls();
                drawAll(gc);
                // Every point lies inside the coordinate window and the list {3,2,5,1} is handled
                // by the engine, so no call may reach the server's routines.
                EXPECT_EQ(server::genCalls().size(), 0u);
                EXPECT_SCREEN_SAME(*s);
            }
    EXPECT_EQ(s->failureText(), "");
}

// The pattern's 32 bits, both words, and a double dash's gaps in the
// background with the GC's mix.
TEST_P(RasmoLine, LongPatternsAndDoubleDashGaps) {
    // The lists sum to 8, 32, 32 and 16, from a two-entry list to a six-entry one and a single
    // entry.
    const std::vector<std::vector<uint8_t>> lists = {{4, 4}, {20, 12}, {1, 1, 2, 3, 7, 18}, {16}};
    for (const auto &dashes : lists)
        for (int cap : {0, 1}) {
            // A dash offset of 37 is past every list's total, so the phase must wrap, for example
            // 37 mod 32 = 5.
            GCPtr gc = s->createGCOn(wd(), {.alu = GXxor, .fg = 0x71, .bg = 0x0E},
                                     {.lineStyle = 2,
                                      .capStyle = cap,
                                      .dashOffset = 37,
                                      .dashes = dashes,
                                      .clip = {{0, 0, 110, 88}}});
            drawAll(gc);
        }
    // One comparison at the end checks all eight GCs' drawings, each xored over the ones before
    // it.
    EXPECT_SCREEN_SAME(*s);
    EXPECT_EQ(s->failureText(), "");
}

// The closed polyline of 30 pixels, the open one of 11 and, with cap style
// 0, no end pixel and base 0x20C; runs give only option and count after the
// first position.
TEST_P(RasmoLine, EndPixelByCapStyleAndClosure) {
    // Each case gives the points, the cap style, the count of pixels that must change, and the
    // values expected on ports 0x96EE and 0xA2EE.
    struct Case {
        std::vector<DDXPointRec> pts;
        int cap;
        size_t pixels;
        std::vector<uint32_t> runs, options;
    } cases[] = {
        {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, 1, 30, {10, 10, 10}, {0x20C, 0x20C, 0x2CC, 0x26C}},
        {{{0, 0}, {10, 0}}, 1, 11, {10, 1}, {0x20C, 0x20C}},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 0}}, 0, 30, {10, 10, 10}, {0x20C, 0x20C, 0x2CC, 0x26C}},
        {{{0, 0}, {10, 0}}, 0, 10, {10}, {0x20C, 0x20C}}};
    for (const Case &k : cases) {
        // Drawn on the screen's own drawable, with no window offset and no clip, so the traced
        // values belong to the points alone.
        GCPtr gc = s->createGCOn(s->drawable(), {.alu = GXxor, .fg = 1}, {.capStyle = k.cap});
        const ref::Canvas before = s->readScreen();
        s->machine().clearTrace();
        s->gcPolylines(gc, s->drawable(), k.pts, CoordModeOrigin);
        EXPECT_EQ(writesTo(*s, 0x96EE), k.runs);
        EXPECT_EQ(writesTo(*s, 0xA2EE), k.options);
        EXPECT_EQ(writesTo(*s, 0x86E8), std::vector<uint32_t>{0});
        const ref::Canvas got = s->readScreen();
        s->syncMirror();
        size_t n = 0;
        // With GXxor and foreground 1, every pixel drawn an odd number of times changes, so the
        // count is the number of pixels drawn. The closed triangle gives 30 = 10 + 10 + 10,
        // because its closing point is not drawn a second time, which would undo it.
        for (int y = 0; y < got.height; y++)
            for (int x = 0; x < got.width; x++)
                n += got.get(x, y) != before.get(x, y);
        EXPECT_EQ(n, k.pixels) << k.pts.size() << " points, cap " << k.cap;
    }
    EXPECT_EQ(s->failureText(), "");
}

// ZeroSeg: terms in the registers' ranges go to the engine, others are
// drawn pixel by pixel; both as the renderer draws the server's terms.
TEST_P(RasmoLine, ZeroSegEngineTermsOrPixelLoop) {
    struct Case {
        ZeroSegRec seg;
        bool engine;
    } cases[] = {
        {{10, 10, 1, 1, 0, 20, 0, 0, 0}, true},    // set below from e, e1, e2
        {{10, 30, 1, -1, 1, 15, 0, 0, 0}, false},  // e1 4096
        {{40, 40, -1, 1, 0, 12, 0, 0, 0}, true},   // e -4096, e1 4095, e2 0
        {{60, 60, 1, 1, 0, 9, 0, 0, 0}, false},    // e2 1
        {{80, 20, -1, -1, 1, 11, 0, 0, 0}, false}, // e -4097
    };
    // The error terms are set after the aggregate is built. Together the cases place the engine's
    // limits at e down to -4096, e1 up to 4095 and e2 up to 0, and one step past any of these
    // falls back to the pixel loop.
    cases[0].seg.e = -3, cases[0].seg.e1 = 14, cases[0].seg.e2 = -26;
    cases[1].seg.e = 5, cases[1].seg.e1 = 4096, cases[1].seg.e2 = -4000;
    cases[2].seg.e = -4096, cases[2].seg.e1 = 4095, cases[2].seg.e2 = 0;
    cases[3].seg.e = 1, cases[3].seg.e1 = 8, cases[3].seg.e2 = 1;
    cases[4].seg.e = -4097, cases[4].seg.e1 = 600, cases[4].seg.e2 = -20;
    GCPtr gc = s->createGC({.alu = GXinvert, .planemask = someMask(), .fg = 3});
    for (const Case &k : cases) {
        s->machine().clearTrace();
        // Only one option write is expected per segment, whichever path is taken.
        s->zeroSegs(gc, {k.seg});
        const auto options = writesTo(*s, 0xA2EE);
        ASSERT_EQ(options.size(), 1u);
        if (k.engine) {
            // Bit 6 holds the axis, 4 is always set, 0x20 is set for a positive x step and 0x80
            // for a positive y step. The first case gives 0xA4, the third (signdx -1) gives 0x84.
            EXPECT_EQ(options[0], uint32_t(k.seg.axis << 6 | 4 | (k.seg.signdx > 0 ? 0x20 : 0) |
                                           (k.seg.signdy > 0 ? 0x80 : 0)));
            // e goes out as 16 bits, so -3 is written as 0xFFFD.
            EXPECT_EQ(writesTo(*s, 0x92E8), std::vector<uint32_t>{uint16_t(k.seg.e)});
            EXPECT_EQ(writesTo(*s, 0x96EE), std::vector<uint32_t>{uint32_t(k.seg.len)});
        } else {
            EXPECT_EQ(options[0], 12u);
            // The pixel loop writes a count of 1 once for each pixel, fifteen times for the second
            // case's length of 15.
            EXPECT_EQ(writesTo(*s, 0x96EE), std::vector<uint32_t>(size_t(k.seg.len), 1));
        }
        EXPECT_SCREEN_SAME(*s);
    }
    EXPECT_EQ(s->failureText(), "");
}

// Outside -512 to 1535: a first point hands the whole call over, a later
// one the rest from the previous point, in mode 1 that point in drawable
// coordinates for the call; the caller's list stays as it was.
TEST_P(RasmoLine, CoordinateWindowHandsTheRestOver) {
    // The clip covers the whole window, so only the coordinate window decides what goes to the
    // server.
    GCPtr gc = s->createGCOn(wd(), {.fg = 0x2A}, {.clip = {{0, 0, 110, 88}}});
    const ref::LineValues v = ref::lineValuesOf(gc, wd());
    struct Case {
        int mode;
        std::vector<DDXPointRec> pts;
        int from; // first point handed over; -1 none
    } cases[] = {
        {CoordModeOrigin, {{3, 3}, {50, 3}, {1527, 40}, {20, 60}}, 1},
        {CoordModePrevious, {{3, 3}, {47, 0}, {1477, 37}, {-1507, 20}}, 1},
        {CoordModePrevious, {{3, 3}, {20, 0}, {0, 20}, {-23, -23}}, -1},
        {CoordModeOrigin, {{3, -518}, {30, 30}, {40, 10}}, 0},
        {CoordModeOrigin, {{3, 3}, {30, -518}}, 0},
        {CoordModeOrigin, {{3, 3}, {30, -517}}, -1},
    };
    // The first case hands over at point 1 because point 2's x of 1527 becomes 1536 with the
    // window's offset of 9; the second reaches the same x through 3 + 47 + 1477. Adding the
    // window's y offset of 5 puts -518 at -513, outside the window, while -517 lands exactly on
    // -512, inside.
    for (const Case &k : cases) {
        SCOPED_TRACE("mode " + std::to_string(k.mode) + " first " + std::to_string(k.pts[0].y));
        // A copy is drawn, so it can be compared afterwards with the case's own list.
        std::vector<DDXPointRec> pts = k.pts;
        server::clearGenCalls();
        s->machine().clearTrace();
        s->call("Polylines",
                [&] { s->gcOps(gc)->Polylines(wd(), gc, k.mode, int(pts.size()), pts.data()); });
        ref::polylines(s->mirror(), v, k.mode, k.pts.data(), int(k.pts.size()));
        EXPECT_SCREEN_SAME(*s);
        for (size_t i = 0; i < pts.size(); i++)
            EXPECT_TRUE(pts[i].x == k.pts[i].x && pts[i].y == k.pts[i].y) << i;
        const auto calls = server::genCallsOf("nfbLineSS");
        if (k.from < 0) {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            // The handed-over call starts at the point before the first one outside the window and
            // carries the count that remains, for example 4 - 1 = 3 points from &pts[1].
            EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{server::arg(wd()), server::arg(gc),
                                                            server::arg(k.mode),
                                                            server::arg(int(pts.size()) - k.from),
                                                            server::arg(&pts[size_t(k.from)])}));
        }
        // A call that reached the engine left the whole space as the clip.
        if (k.from != 0 || k.pts[0].y >= -512) {
            EXPECT_EQ(lastWrite(*s, 0xDAEE), 0);
            EXPECT_EQ(lastWrite(*s, 0xE6EE), 2047);
        }
    }
    EXPECT_EQ(s->failureText(), "");
}

// Solid and on-off dashed GCs. The second segment reaches 1539 once the offset of 9 is added, the
// zero-width rectangle is handed over, and the far rectangle runs past 1535 from x 1529.
TEST_P(RasmoLine, SegmentsAndRectanglesHandTheRestOver) {
    for (int style : {0, 1}) {
        GCPtr gc = s->createGCOn(wd(), {.fg = 0x35},
                                 {.lineStyle = style, .dashes = {2, 2}, .clip = {{0, 0, 90, 80}}});
        const ref::LineValues v = ref::lineValuesOf(gc, wd());
        std::vector<xSegment> segs = {{1, 1, 30, 1}, {2, 3, 1530, 3}, {5, 5, 30, 30}};
        std::vector<xRectangle> rects = {{2, 40, 10, 10}, {20, 40, 0, 10}, {40, 40, 5, 5}};
        std::vector<xRectangle> far = {{2, 60, 5, 5}, {1520, 60, 8, 5}};
        server::clearGenCalls();
        s->call("PolySegment",
                [&] { s->gcOps(gc)->PolySegment(wd(), gc, int(segs.size()), segs.data()); });
        s->call("PolyRectangle",
                [&] { s->gcOps(gc)->PolyRectangle(wd(), gc, int(rects.size()), rects.data()); });
        s->call("PolyRectangle",
                [&] { s->gcOps(gc)->PolyRectangle(wd(), gc, int(far.size()), far.data()); });
        ref::polySegment(s->mirror(), v, segs.data(), int(segs.size()));
        ref::polyRectangle(s->mirror(), v, rects.data(), int(rects.size()));
        ref::polyRectangle(s->mirror(), v, far.data(), int(far.size()));
        EXPECT_SCREEN_SAME(*s);
        const char *segFallback = style ? "nfbSegmentSD" : "nfbSegmentSS";
        const char *rectFallback = style ? "miPolyRectangle" : "nfbPolyRectangle";
        const auto sc = server::genCallsOf(segFallback);
        const auto rc = server::genCallsOf(rectFallback);
        // Each list is handed over from its second item with the count that remains: two segments,
        // two rectangles, then one far rectangle.
        ASSERT_EQ(sc.size(), 1u);
        EXPECT_EQ(sc[0].args[2], server::arg(2));
        EXPECT_EQ(sc[0].args[3], server::arg(&segs[1]));
        ASSERT_EQ(rc.size(), 2u);
        EXPECT_EQ(rc[0].args[2], server::arg(2));
        EXPECT_EQ(rc[0].args[3], server::arg(&rects[1]));
        EXPECT_EQ(rc[1].args[2], server::arg(1));
        EXPECT_EQ(rc[1].args[3], server::arg(&far[1]));
        EXPECT_EQ(lastWrite(*s, 0xE2EE), 2047);
    }
    EXPECT_EQ(s->failureText(), "");
}

// The pattern registers from the dash list and offset; lists the engine
// cannot hold go to the server's routine whole.
TEST_P(RasmoLine, DashPatternsAndTheirFallbacks) {
    // An empty list of words means the whole call is expected to go to nfbLineSD. Length is the
    // sum of the dashes and index is the offset modulo that sum: 10 mod 8 = 2, 40 mod 32 = 8.
    struct Case {
        std::vector<uint8_t> dashes;
        int offset;
        std::vector<uint32_t> words; // empty: the fallback
        int length, index;
    } cases[] = {
        {{4, 4}, 10, {0x00F0}, 8, 2},
        {{4, 4}, 3, {0x00F0}, 8, 3},
        {{1, 2, 3, 4}, 0, {0x009C}, 10, 0},
        {{8, 8}, 0, {0x00FF, 0x0000}, 16, 0},
        {{12, 20}, 40, {0xF0FF, 0x0000}, 32, 8},
        {{20, 20}, 0, {}, 0, 0},
        {{2, 1, 3}, 0, {}, 0, 0},
        {{5}, 0, {}, 0, 0},
    };
    // The fallback cases are a list whose sum is 40 and two lists of odd length.
    const std::vector<DDXPointRec> pts = {{2, 2}, {40, 2}, {40, 30}};
    for (const Case &k : cases) {
        SCOPED_TRACE("dashes " + std::to_string(k.dashes.size()) + " first " +
                     std::to_string(k.dashes[0]));
        GCPtr gc = s->createGCOn(wd(), {.fg = 0x44},
                                 {.lineStyle = 1, .dashOffset = k.offset, .dashes = k.dashes});
        server::clearGenCalls();
        s->machine().clearTrace();
        s->gcPolylines(gc, wd(), pts, CoordModeOrigin);
        ref::polylines(s->mirror(), ref::lineValuesOf(gc, wd()), CoordModeOrigin, pts.data(), 3);
        EXPECT_SCREEN_SAME(*s);
        EXPECT_EQ(writesTo(*s, 0x8EEE), k.words);
        if (k.words.empty()) {
            // A fallback leaves the pattern-length port unwritten, as well as the pattern words.
            EXPECT_EQ(server::genCallsOf("nfbLineSD").size(), 1u);
            EXPECT_TRUE(writesTo(*s, 0xD2EE).empty());
            continue;
        }
        EXPECT_EQ(writesTo(*s, 0xD2EE), std::vector<uint32_t>{uint32_t(k.length - 1)});
        EXPECT_EQ(writesTo(*s, 0xD6EE), std::vector<uint32_t>{uint32_t(k.index)});
        EXPECT_EQ(writesTo(*s, 0xB6EE), std::vector<uint32_t>{0x3}); // gaps untouched
    }
    EXPECT_EQ(s->failureText(), "");
}

// A dashed polyline that leaves the window: the fallback goes on with the
// engine's pattern index as the dash offset, which the GC gets back after.
TEST_P(RasmoLine, DashPhaseCarriedIntoTheFallback) {
    // The dashes sum to 11 with an offset of 5; the fourth point at x 1700 is outside the window,
    // so the rest goes over from point 2 with a count of 3.
    GCPtr gc = s->createGCOn(wd(), {.fg = 0x5C, .bg = 0x21},
                             {.lineStyle = 2, .dashOffset = 5, .dashes = {3, 4, 2, 2}});
    const ref::LineValues v = ref::lineValuesOf(gc, wd());
    for (int mode : {CoordModeOrigin, CoordModePrevious}) {
        std::vector<DDXPointRec> pts = {{2, 2}, {33, 2}, {40, 20}, {1700, 20}, {60, 70}};
        if (mode == CoordModePrevious)
            pts = relative(pts);
        server::clearGenCalls();
        s->gcPolylines(gc, wd(), pts, mode);
        ref::polylines(s->mirror(), v, mode, pts.data(), int(pts.size()));
        EXPECT_SCREEN_SAME(*s);
        ASSERT_EQ(server::genCallsOf("nfbLineSD").size(), 1u);
        EXPECT_EQ(server::genCallsOf("nfbLineSD")[0].args[3], server::arg(3));
        // The GC's dash offset is back to 5 after each mode, even though the fallback ran with the
        // engine's phase.
        EXPECT_EQ(gc->dashOffset, 5);
    }
    EXPECT_EQ(s->failureText(), "");
}

// With a clip of several rectangles the vector holds the layer's routines,
// which the stand-in draws in software through the window's image slots.
TEST_P(RasmoLine, SeveralRectangleClipTakesTheLayersRoutines) {
    // Boxes as x1, y1, x2, y2. The point (3,70) lies in neither box, and the span at y 6 falls
    // only in the first box, the one at y 50 only in the second.
    const std::vector<BoxRec> clip = {{0, 0, 40, 30}, {50, 35, 100, 80}};
    for (int style : {0, 1}) {
        GCPtr gc = s->createGCOn(wd(), {.alu = GXxor, .fg = 0x3C},
                                 {.lineStyle = style, .dashes = {5, 2}, .clip = clip});
        server::clearGenCalls();
        drawAll(gc);
        const std::vector<DDXPointRec> pts = {{1, 1}, {60, 40}, {3, 70}, {99, 79}};
        s->gcPolyPoint(gc, wd(), pts, CoordModeOrigin);
        ref::polyPoint(s->mirror(), ref::lineValuesOf(gc, wd()), CoordModeOrigin, pts.data(), 4);
        const std::vector<DDXPointRec> starts = {{9, 6}, {40, 50}};
        const std::vector<int> widths = {60, 80};
        s->gcFillSpans(gc, wd(), starts, widths);
        ref::clippedSpans(s->mirror(), ref::lineValuesOf(gc, wd()), starts.data(), widths.data(),
                          2);
        EXPECT_SCREEN_SAME(*s);
        // Two line calls, because drawAll draws the polyline once in each coordinate mode.
        EXPECT_EQ(server::genCallsOf(style ? "nfbLineSD" : "nfbLineSS").size(), 2u);
        EXPECT_EQ(server::genCallsOf("nfbPolyPoint").size(), 1u);
        EXPECT_EQ(server::genCallsOf("nfbFillSpans").size(), 1u);
    }
    EXPECT_EQ(s->failureText(), "");
}

// The FIFO waits of each routine, from a stalled FIFO.
TEST_P(RasmoLine, Waits) {
    // A stalled FIFO makes every wait visible; fifoWaits gives the entries asked for at each wait,
    // in order.
    mach32Of(*s).ext().setStalledFifo(true);
    GCPtr solid = s->createGCOn(s->drawable(), {.fg = 5});
    GCPtr dashed = s->createGCOn(s->drawable(), {.fg = 5}, {.lineStyle = 1, .dashes = {9, 9}});
    struct Case {
        const char *what;
        std::function<void()> call;
        std::vector<int> waits;
    } cases[] = {
        {"polyline",
         [&] {
             // Mode 0 is CoordModeOrigin. In every case the list of waits starts and ends with 4,
             // and the dashed forms ask for more entries in the middle than the solid ones.
             s->gcPolylines(solid, s->drawable(), {{0, 0}, {9, 0}, {12, 5}}, 0);
         },
         {4, 5, 4, 5, 1, 4}},
        {"dashed polyline",
         [&] {
             s->gcPolylines(dashed, s->drawable(), {{0, 0}, {9, 0}, {12, 5}}, 0);
         },
         {4, 12, 4, 5, 1, 4}},
        {"segments",
         [&] {
             s->gcPolySegment(solid, s->drawable(), {{0, 0, 9, 0}, {0, 2, 5, 9}});
         },
         {4, 5, 4, 5, 4}},
        {"dashed segments",
         [&] {
             s->gcPolySegment(dashed, s->drawable(), {{0, 0, 9, 0}, {0, 2, 5, 9}});
         },
         {4, 11, 5, 6, 4}},
        {"rectangles",
         [&] {
             s->gcPolyRectangle(solid, s->drawable(), {{0, 0, 9, 9}, {20, 0, 3, 3}});
         },
         {4, 4, 10, 10, 4}},
        {"dashed rectangles",
         [&] {
             s->gcPolyRectangle(dashed, s->drawable(), {{0, 0, 9, 9}, {20, 0, 3, 3}});
         },
         {4, 10, 11, 11, 4}},
    };
    for (const Case &k : cases) {
        s->machine().clearTrace();
        k.call();
        EXPECT_EQ(fifoWaits(*s), k.waits) << k.what;
    }
    EXPECT_EQ(s->failureText(), "");
}

} // namespace
} // namespace rasmotest
