// Stippled fills and spans, zero-width segments and images through the MGA
// engine model, compared with the reference renderer (the scripted library
// on a 640 x 480 screen).
#include <cstring>
#include <random>

#include "hwio.h"
#include "quarn_fixture.h"
#include "server/server.h"

namespace quarntest {
namespace {

// Builds a 640 x 480 board; depth 32 is asked for as DEPTH 24 with BITSPERPIXEL 32, the same pair
// the start-up test uses for 32-bit pixels at depth 24.
graf::Config smallBoard(int depth) {
    graf::Config c = board("eclipse");
    c.ints["PIXWIDTH"] = 640;
    c.ints["PIXHEIGHT"] = 480;
    c.ints["DEPTH"] = depth == 32 ? 24 : depth;
    if (depth == 32)
        c.ints["BITSPERPIXEL"] = 32;
    return c;
}

// Holds one started screen per case. Tests check `started` themselves, because the constructor
// does not fail when start-up does.
struct Bench {
    // A config with an empty adapter selects smallBoard(depth), so a caller's own config must name
    // its adapter. The pitch in bytes is 640 * depth / 8; for example, depth 16 gives 1280.
    explicit Bench(int depth, graf::Config cfg = {}, uint32_t memoryType = 0)
        : s(cfg.adapter.empty() ? smallBoard(depth) : cfg, 640 * (depth / 8)) {
        s.script->fbPitch = 640;
        // The memory type is set before start() so that start-up reads this value and not the
        // script's default.
        s.script->memoryType = memoryType;
        started = s.screen.start();
        // A seeded random screen gives the alus that read the destination varied pixels to combine
        // with, and the same seed keeps every run comparable.
        if (started)
            s.screen.fillRandom(5);
    }
    harness::Screen &screen() { return s.screen; }
    // A depth-1 pixmap with rows `stride` bytes apart, bit (x, y) from `on`.
    PixmapPtr stipple(int w, int h, int stride, uint32_t seed) {
        // Every one of the h * stride bytes is random, padding bits past w included. A 3-wide
        // stipple with stride 1 carries 5 random padding bits per row, so a renderer that reads
        // past the width shows up in the comparison.
        PixmapPtr p = server::createPixmap(s.screen.screen(), w, h, 1, 1, stride);
        auto *bits = static_cast<uint8_t *>(p->devPrivate);
        std::mt19937 rng(seed);
        for (int i = 0; i < h * stride; i++)
            bits[i] = uint8_t(rng());
        return p;
    }
    Scripted s;
    bool started = false;
};

// `accelerated` says whether the fills stay out of the generic gen routines.
struct StippleCase {
    int w, h, stride;
    bool accelerated;
};

// The accelerated cases are widths 1, 4, 8 and 16 with rows just wide enough. A 32-wide pattern, a
// 3-wide one, and an 8-wide one padded to 2 bytes a row are expected to fall back.
const StippleCase kStipples[] = {
    {16, 8, 2, true}, {16, 2, 2, true},  {8, 8, 1, true},  {4, 4, 1, true},
    {1, 1, 1, true},  {32, 8, 4, false}, {3, 3, 1, false}, {8, 8, 2, false},
};

// Each stipple is drawn at three pattern origins, a negative one included, in both fill styles
// over the same GC values.
TEST(QuarnStipple, PatternsOriginsAndRefusals) {
    for (int depth : {8, 32}) {
        harness::beginCase();
        Bench b(depth);
        ASSERT_TRUE(b.started) << b.screen().failureText();
        int seed = 1;
        for (const StippleCase &c : kStipples) {
            for (DDXPointRec origin : {DDXPointRec{0, 0}, DDXPointRec{3, 5}, DDXPointRec{-3, -1}}) {
                SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " stride " +
                             std::to_string(c.stride) + " origin " + std::to_string(origin.x) +
                             "," + std::to_string(origin.y) + " depth " + std::to_string(depth));
                // The seed advances with every pattern, so each origin gets fresh bits and `seed %
                // 16` cycles the alu as well.
                PixmapPtr st = b.stipple(c.w, c.h, c.stride, uint32_t(seed++));
                // Clearing here makes the count below cover only this stipple and origin.
                server::clearGenCalls();
                for (int style : {FillStippled, FillOpaqueStippled}) {
                    GCPtr gc = b.screen().createGC({.fillStyle = style,
                                                    .alu = seed % 16,
                                                    .fg = 0x12345678u & b.screen().allPlanes(),
                                                    .bg = 0x9ABCDEF0u & b.screen().allPlanes(),
                                                    .stipple = st,
                                                    .patOrg = origin});
                    b.screen().fillRects(gc, {{3, 2, 41, 19}, {101, 7, 130, 30}, {5, 5, 5, 9}});
                    b.screen().fillSpans(gc, {{7, 40}, {8, 41}}, {33, 9});
                    EXPECT_SCREEN_SAME(b.screen());
                }
                // Each of the two styles makes one rect and one span call, so a fallback shows 4
                // generic calls: one stippled and one opaque-stippled of each kind.
                const size_t generic = server::genCallsOf("genStippledFillRects").size() +
                                       server::genCallsOf("genOpStippledFillRects").size() +
                                       server::genCallsOf("genStippledFS").size() +
                                       server::genCallsOf("genOpStippledFS").size();
                EXPECT_EQ(generic, c.accelerated ? 0u : 4u);
            }
        }
        EXPECT_TRUE(b.screen().failures().empty()) << b.screen().failureText();
    }
}

// Points after a stippled fill: the fill left its own pattern and shift in
// the engine, which the points' line style must not take.
TEST(QuarnStipple, PointsAfterAStippleTakeTheirOwnLineStyle) {
    Bench b(8);
    ASSERT_TRUE(b.started) << b.screen().failureText();
    // The 16 x 8 pattern with 2-byte rows is 16 bytes, all cleared. The stippled fill then draws
    // nothing and the opaque one draws only the background.
    PixmapPtr st = server::createPixmap(b.screen().screen(), 16, 8, 1, 1, 2);
    std::memset(st->devPrivate, 0, 16);
    for (int style : {FillStippled, FillOpaqueStippled}) {
        SCOPED_TRACE(style);
        GCPtr gc = b.screen().createGC(
            {.fillStyle = style, .fg = 0x21, .bg = 0x43, .stipple = st, .patOrg = {5, 3}});
        b.screen().fillRects(gc, {{3, 2, 41, 19}});
        // The points include the far corner (639, 479) to reach the last pixel of the screen.
        b.screen().drawPoints({{50, 50}, {639, 479}, {51, 51}}, 0x77);
        EXPECT_SCREEN_SAME(b.screen());
    }
    EXPECT_TRUE(b.screen().failures().empty()) << b.screen().failureText();
}

// Two span calls that differ only in the pattern origin write their own shift.
TEST(QuarnStipple, EveryCallWritesItsPatternOffset) {
    Bench b(8);
    ASSERT_TRUE(b.started);
    PixmapPtr st = b.stipple(8, 8, 1, 7);
    GCPtr gc = b.screen().createGC({.fillStyle = FillStippled, .stipple = st, .patOrg = {0, 0}});
    b.screen().fillSpans(gc, {{10, 10}}, {20});
    // An origin of (0, 0) leaves both offsets at 0.
    EXPECT_EQ(b.s.mga().reg(0x1C50), 0u) << "offsets inside the stipple's period";
    b.screen().changeGC(gc, {.fillStyle = FillStippled, .stipple = st, .patOrg = {2, 3}}, 0);
    b.screen().fillSpans(gc, {{10, 11}}, {20});
    // An origin of (2, 3) on an 8 x 8 pattern writes 6 | 5 << 4, that is 0x56. The x offset 6 = 8
    // - 2 sits in the low nibble and the y offset 5 = 8 - 3 in the next.
    EXPECT_EQ(b.s.mga().reg(0x1C50), uint32_t(6 | 5 << 4));
    EXPECT_SCREEN_SAME(b.screen());
}

// Bresenham terms as the layer forms them for a segment from (x1, y1) to
// (x2, y2), both ends drawn.
ZeroSegRec segment(int x1, int y1, int x2, int y2) {
    // For example, (300, 300) to (250, 290) gives adx 50, ady 10, axis 0, len 51, e1 20, e2 20 -
    // 100 = -80, and e = 20 - 50 - 1 = -31.
    ZeroSegRec s{};
    const int adx = std::abs(x2 - x1), ady = std::abs(y2 - y1);
    s.x = int16_t(x1);
    s.y = int16_t(y1);
    s.signdx = int16_t(x2 >= x1 ? 1 : -1);
    s.signdy = int16_t(y2 >= y1 ? 1 : -1);
    s.axis = int16_t(adx >= ady ? 0 : 1);
    const int major = std::max(adx, ady), minor = std::min(adx, ady);
    s.len = int16_t(major + 1);
    s.e1 = 2 * minor;
    s.e2 = 2 * minor - 2 * major;
    // Segments going left take one less in their starting error term.
    s.e = 2 * minor - major - (s.signdx < 0 ? 1 : 0);
    return s;
}

TEST(QuarnSegments, OctantsLengthZeroAlusAndMasks) {
    for (int depth : {8, 16}) {
        harness::beginCase();
        Bench b(depth);
        ASSERT_TRUE(b.started);
        const int cx = 200, cy = 200;
        std::vector<ZeroSegRec> segs;
        for (auto [dx, dy] : {std::pair{50, 13},
                              {13, 50},
                              {-13, 50},
                              {-50, 13},
                              {-50, -13},
                              {-13, -50},
                              {13, -50},
                              {50, -13},
                              {40, 0},
                              {0, -40}})
            segs.push_back(segment(cx, cy, cx + dx, cy + dy));
        // This segment keeps the nonzero terms of a real segment and only its length is cleared,
        // so it must draw nothing.
        ZeroSegRec empty = segment(10, 10, 20, 12);
        empty.len = 0;
        segs.push_back(empty);
        // The alus 0, 3, 6, 9, 12 and 15, times two masks, times 11 segments give the 6 * 2 * 11
        // count below, the length-0 segment included.
        for (int alu = 0; alu < 16; alu += 3)
            for (uint32_t pm : {~0u, 0x00FF00F0u}) {
                SCOPED_TRACE("alu " + std::to_string(alu));
                GCPtr gc = b.screen().createGC({.alu = alu, .planemask = pm, .fg = 0xA5C3u});
                b.screen().zeroSegs(gc, segs);
                EXPECT_SCREEN_SAME(b.screen());
            }
        EXPECT_EQ(b.s.mga().lines(), 6 * 2 * 11) << "every segment reaches the engine";
    }
    // The sign word: x major going left and up 7, y major going right and down 0.
    Bench b(8);
    GCPtr gc = b.screen().createGC({});
    b.screen().zeroSegs(gc, {segment(300, 300, 250, 290)});
    EXPECT_EQ(b.s.mga().reg(0x1C58), 7u);
    b.screen().zeroSegs(gc, {segment(300, 300, 305, 340)});
    EXPECT_EQ(b.s.mga().reg(0x1C58), 0u);
}

std::vector<uint8_t> randomPixels(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t &x : v)
        x = uint8_t(rng());
    return v;
}

TEST(QuarnImages, RoundTripsProcessorCopyAndStagedBlits) {
    for (int depth : {8, 16, 32}) {
        harness::beginCase();
        Bench b(depth);
        ASSERT_TRUE(b.started);
        const int bpp = depth / 8;
        const BoxRec box = {17, 9, 77, 31};
        // The box is 60 pixels wide and 22 rows tall. The 5 extra bytes leave every row off a word
        // boundary; at depth 16 the stride is 125.
        const int stride = 60 * bpp + 5;
        std::vector<uint8_t> pixels = randomPixels(size_t(stride) * 22, uint32_t(depth));
        // A client's 24-bit pixels leave the top byte of each word clear.
        if (depth == 32)
            for (size_t row = 0; row < 22; row++)
                for (int x = 0; x < 60; x++)
                    pixels[row * size_t(stride) + size_t(x) * 4 + 3] = 0;
        b.screen().drawImage(box, pixels, stride, GXcopy);
        EXPECT_SCREEN_SAME(b.screen());
        // A plain copy under a full mask is written by the processor, not by engine blits.
        EXPECT_EQ(b.s.mga().copies(), 0) << "GXcopy with a full mask: the processor";
        EXPECT_EQ(b.screen().readImage(box), b.screen().expectedImage(box));
        for (int alu = 0; alu < 16; alu++) {
            SCOPED_TRACE("alu " + std::to_string(alu));
            const int before = b.s.mga().copies();
            // Each box is 40 wide and 3 rows tall. Odd alus, GXcopy among them, use the full mask,
            // and even ones use 0x0F0F0F0F.
            b.screen().drawImage({int16_t(100 + alu), 50, int16_t(140 + alu), 53}, pixels, stride,
                                 alu, alu % 2 ? ~0u : 0x0F0F0F0Fu);
            EXPECT_SCREEN_SAME(b.screen());
            if (alu != GXcopy) {
                EXPECT_EQ(b.s.mga().copies() - before, 3) << "a staged blit per row";
            }
        }
        // A zero-width box (x1 == x2) must leave the screen unchanged.
        b.screen().drawImage({5, 5, 5, 9}, pixels, stride, GXxor);
        EXPECT_SCREEN_SAME(b.screen());
        // The last byte of video memory after a read.
        b.screen().readImage({0, 0, 1, 1});
        // The last byte of video memory is found through the probed memorySize.
        EXPECT_EQ(b.s.mga().vram()->data()[b.s.priv()->memorySize - 1], 0xFF);
        EXPECT_TRUE(b.screen().failures().empty()) << b.screen().failureText();
    }
}

// The twister with memory type 5: a partial mask draws in software over
// every alu; mask 0 leaves the screen alone.
TEST(QuarnImages, SoftwarePathUnderThePlaneMaskRule) {
    graf::Config cfg = smallBoard(16);
    // Device 0x1001 with memory type 5 chooses the twister, whose partial-mask images are drawn in
    // software.
    cfg.ints["PCI_DEVICE"] = 0x1001;
    Bench b(16, cfg, 5);
    ASSERT_TRUE(b.started) << b.screen().failureText();
    // 320 bytes make 4 rows of 80 bytes, which is 40 pixels of 2 bytes, matching each 40 x 4 box.
    std::vector<uint8_t> pixels = randomPixels(2 * 40 * 4, 9);
    for (int alu = 0; alu < 16; alu++) {
        SCOPED_TRACE("alu " + std::to_string(alu));
        b.screen().drawImage({int16_t(10 + alu), 10, int16_t(50 + alu), 14}, pixels, 80, alu,
                             0x7BDE);
        EXPECT_SCREEN_SAME(b.screen());
    }
    const std::vector<uint8_t> before = b.screen().readImage({0, 0, 100, 20});
    // GXset under mask 0 would change every pixel if drawn, so the 100 x 20 area around the box
    // must read back unchanged.
    b.screen().drawImage({10, 10, 50, 14}, pixels, 80, GXset, 0);
    EXPECT_EQ(b.screen().readImage({0, 0, 100, 20}), before);
    // Not one image in this test reached the engine's copy.
    EXPECT_EQ(b.s.mga().copies(), 0);
}

} // namespace
} // namespace quarntest
