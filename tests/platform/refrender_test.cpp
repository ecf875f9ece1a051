// The reference renderer against small hand-worked cases: it is the oracle of
// every pixel test, so each slot is pinned here to values worked out on paper.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oracle/refrender.h"

namespace {

using Grid = std::vector<std::vector<uint32_t>>;

// A canvas whose pixels are the rows of `g`.
ref::Canvas canvasOf(const Grid &g, int bpp = 1, int depth = 8) {
    // Width comes from the first row, so g needs at least one row and every row must be as long as
    // the first; pixels go in one by one through put.
    ref::Canvas c(int(g[0].size()), int(g.size()), bpp, depth);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            c.put(x, y, g[y][x]);
    return c;
}

// Reads every pixel through get into rows, so two canvases compare by pixel value and not by any
// bytes outside the pixels.
Grid gridOf(const ref::Canvas &c) {
    Grid g(c.height, std::vector<uint32_t>(c.width));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            g[y][x] = c.get(x, y);
    return g;
}

ref::Canvas filled(int w, int h, uint32_t v, int bpp = 1, int depth = 8) {
    return canvasOf(Grid(h, std::vector<uint32_t>(w, v)), bpp, depth);
}

// Coordinates narrow to int16_t; x2 and y2 lie one past the box, so box(1, 0, 3, 2) covers x 1 to
// 2 and y 0 to 1, and equal ends give an empty box.
BoxRec box(int x1, int y1, int x2, int y2) {
    return {int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2)};
}

// ---- Canvas ----

TEST(RefCanvas, PixelMaskFollowsDepth) {
    // The mask keeps the low depth bits, so 4 bytes at depth 24 keep only 24 of their 32 bits in
    // the pixel.
    struct Case {
        int bpp, depth;
        uint32_t mask;
    } cases[] = {{1, 8, 0xFF},      {2, 15, 0x7FFF},   {2, 16, 0xFFFF},
                 {3, 24, 0xFFFFFF}, {4, 24, 0xFFFFFF}, {4, 32, 0xFFFFFFFF}};
    for (const Case &k : cases)
        EXPECT_EQ(ref::Canvas(1, 1, k.bpp, k.depth).pixelMask(), k.mask) << k.bpp << "/" << k.depth;
}

TEST(RefCanvas, PitchDefaultsToRowBytesAndMayBeLonger) {
    // Five 3-byte pixels make a 15-byte row with no padding; three rows give 45 bytes.
    ref::Canvas c(5, 3, 3, 24);
    EXPECT_EQ(c.pitch, 15);
    EXPECT_EQ(c.bytes.size(), 45u);

    ref::Canvas wide(5, 3, 2, 16, 16);
    // Pixel (4, 2) starts at row 2 times pitch 16 plus x 4 times 2 bytes, byte 40, and is stored
    // low byte first.
    wide.put(4, 2, 0xBEEF);
    EXPECT_EQ(wide.bytes[2 * 16 + 8], 0xEF);
    EXPECT_EQ(wide.bytes[2 * 16 + 9], 0xBE);

    // A pitch of 9 is shorter than the 10 bytes of a row, and 5 bytes per pixel is not a size the
    // canvas takes; both throw.
    EXPECT_THROW(ref::Canvas(5, 3, 2, 16, 9), std::invalid_argument);
    EXPECT_THROW(ref::Canvas(5, 3, 5, 16), std::invalid_argument);
}

TEST(RefCanvas, PackedPixelsAreLowByteFirst) {
    ref::Canvas c(3, 2, 3, 24);
    // The pitch is 9, so pixel (1, 1) starts at byte 9 + 3; 0xAA has no byte to go to, and get
    // returns only the three stored.
    c.put(1, 1, 0xAA112233); // only three bytes fit
    const uint8_t want[] = {0x33, 0x22, 0x11};
    EXPECT_EQ(std::memcmp(&c.bytes[9 + 3], want, 3), 0);
    EXPECT_EQ(c.get(1, 1), 0x112233u);
    EXPECT_EQ(c.bytes[9 + 6], 0); // the neighbour is untouched
    EXPECT_EQ(c.bytes[9 + 2], 0);
}

TEST(RefCanvas, OffCanvasAccessIsIgnored) {
    ref::Canvas c = filled(2, 2, 7);
    // Each point lies one step outside the 2 by 2 canvas: put and merge drop it, get reads 0, and
    // the grid keeps its 7s.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}}) {
        c.put(x, y, 1);
        c.merge(x, y, 1, GXcopy, ~0u);
        EXPECT_EQ(c.get(x, y), 0u);
    }
    EXPECT_EQ(gridOf(c), Grid({{7, 7}, {7, 7}}));
}

TEST(RefCanvas, FromMemoryKeepsPitch) {
    const uint8_t mem[] = {1, 2, 9, 3, 4, 9};
    // Pitch 3 skips the third byte of each row, the 9s, which never become pixels.
    ref::Canvas c = ref::Canvas::fromMemory(mem, 2, 2, 1, 8, 3);
    EXPECT_EQ(gridOf(c), Grid({{1, 2}, {3, 4}}));
}

// ---- Raster operations and plane masks ----

TEST(RefAlu, EveryFunctionOnOnePair) {
    // src 1100, dst 1010 in every nibble: each function's truth table in turn.
    const uint32_t src = 0xCCCCCCCC, dst = 0xAAAAAAAA;
    // Each nibble of src is 1100 and of dst 1010, so result bit 3 is f(1,1), bit 2 f(1,0), bit 1
    // f(0,1) and bit 0 f(0,0): GXand (1) gives 1000, GXxor (6) gives 0110.
    const uint32_t want[16] = {0x00000000, 0x88888888, 0x44444444, 0xCCCCCCCC,
                               0x22222222, 0xAAAAAAAA, 0x66666666, 0xEEEEEEEE,
                               0x11111111, 0x99999999, 0x55555555, 0xDDDDDDDD,
                               0x33333333, 0xBBBBBBBB, 0x77777777, 0xFFFFFFFF};
    for (int alu = 0; alu < 16; ++alu) {
        EXPECT_EQ(ref::applyAlu(alu, src, dst), want[alu]) << "alu " << alu;
        // The same function through merge on one 8-bit pixel, 0xCC over 0xAA, must give the low
        // byte of the wide result.
        ref::Canvas c = filled(1, 1, 0xAA);
        c.merge(0, 0, 0xCC, alu, ~0u);
        EXPECT_EQ(c.get(0, 0), want[alu] & 0xFF) << "alu " << alu;
    }
}

TEST(RefAlu, OnlyTheLowByteCounts) {
    // Bits above the low byte are ignored, so 0x103 acts as GXcopy and yields src 5.
    EXPECT_EQ(ref::applyAlu(0x100 | GXcopy, 5, 9), 5u);
    EXPECT_EQ(ref::applyAlu(0x40, 5, 9), 9u); // not a function: nothing changes
}

TEST(RefMerge, PlaneMaskAndPixelMask) {
    // before is stored raw with put, then one merge of src under alu and plane mask pm must leave
    // after. Worked: 0xA5 with GXcopy of 0x3C under 0xF0 takes the high nibble 3 from src and
    // keeps the low nibble 5, giving 0x35; GXinvert of 0x123456 under 0xFF00FF flips 0x12 and 0x56
    // to 0xED and 0xA9.
    struct Case {
        int bpp, depth;
        uint32_t before;
        int alu;
        uint32_t src, pm, after;
    } cases[] = {
        {1, 8, 0xA5, GXset, 0, 0x0F, 0xAF},
        {1, 8, 0xA5, GXcopy, 0x3C, 0xF0, 0x35},
        {1, 8, 0xA5, GXxor, 0xFF, 0, 0xA5},
        {2, 16, 0x1234, GXcopy, 0xFFFF, 0x0FF0, 0x1FF4},
        // Bits above the depth stay as stored whatever the plane mask says.
        {2, 15, 0x8000, GXclear, 0, ~0u, 0x8000},
        {2, 15, 0x0000, GXset, 0, ~0u, 0x7FFF},
        {3, 24, 0x123456, GXinvert, 0, 0xFF00FF, 0xED34A9},
        {4, 24, 0xAB000000, GXcopy, 0x00112233, ~0u, 0xAB112233},
        {4, 24, 0xAB123456, GXclear, 0, ~0u, 0xAB000000},
        {4, 32, 0xAB123456, GXclear, 0, ~0u, 0},
    };
    // Each case gets a fresh one-pixel canvas, so nothing carries over between cases.
    for (const Case &k : cases) {
        ref::Canvas c(1, 1, k.bpp, k.depth);
        c.put(0, 0, k.before);
        c.merge(0, 0, k.src, k.alu, k.pm);
        EXPECT_EQ(c.get(0, 0), k.after) << std::hex << k.before << " alu " << k.alu;
    }
}

// ---- CopyRect ----

TEST(RefCopyRect, OverlapInEveryDirection) {
    // Pixel values name their original position, so every result pixel shows
    // where it was read from.
    Grid start(6, std::vector<uint32_t>(6));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            start[y][x] = 10 * y + x;
    // All nine shifts of at most one pixel, the zero shift included; want reads from start, so the
    // copy must act as if the whole source were read before any pixel is written, whatever the
    // direction of overlap.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            ref::Canvas c = canvasOf(start);
            DDXPointRec src = {int16_t(2 + dx), int16_t(2 + dy)};
            // src is the source's top-left corner; the 3 by 3 box at (2, 2) keeps every source
            // pixel inside the 6 by 6 canvas.
            ref::copyRect(c, box(2, 2, 5, 5), src, GXcopy, ~0u);
            Grid want = start;
            for (int y = 2; y < 5; ++y)
                for (int x = 2; x < 5; ++x)
                    want[y][x] = start[y + dy][x + dx];
            EXPECT_EQ(gridOf(c), want) << "shift " << dx << "," << dy;
        }
}

TEST(RefCopyRect, HandWorkedRowCopies) {
    ref::Canvas right = canvasOf({{1, 2, 3, 4, 5}});
    // Copying x 0..2 onto x 1..3 overlaps to the right: read before writing, it gives 1 1 2 3,
    // where a plain left-to-right walk would smear it to 1 1 1 1.
    ref::copyRect(right, box(1, 0, 4, 1), {0, 0}, GXcopy, ~0u);
    EXPECT_EQ(gridOf(right), Grid({{1, 1, 2, 3, 5}}));

    ref::Canvas left = canvasOf({{1, 2, 3, 4, 5}});
    // Leftward overlap: x 2..4 onto x 0..2 gives 3 4 5, and the last two pixels stay untouched.
    ref::copyRect(left, box(0, 0, 3, 1), {2, 0}, GXcopy, ~0u);
    EXPECT_EQ(gridOf(left), Grid({{3, 4, 5, 4, 5}}));

    ref::Canvas x = canvasOf({{0x0F, 0xF0, 0xFF}});
    // GXxor under plane mask 0x3C: pixel 1 becomes 0xF0 ^ 0x0F = 0xFF, of which only bits 0x3C
    // land beside the kept 0xC0, so 0xFC; pixel 2 becomes 0xFF ^ 0xF0 = 0x0F, giving 0xC3 | 0x0C =
    // 0xCF.
    ref::copyRect(x, box(1, 0, 3, 1), {0, 0}, GXxor, 0x3C);
    EXPECT_EQ(gridOf(x), Grid({{0x0F, 0xFC, 0xCF}}));
}

TEST(RefCopyRect, OffCanvasSourceOrDestinationIsSkipped) {
    ref::Canvas c = canvasOf({{1, 2, 3}, {4, 5, 6}});
    // Source column -1 does not exist: its destination pixel keeps its value.
    ref::copyRect(c, box(0, 0, 3, 1), {-1, 1}, GXcopy, ~0u);
    // Destination (0, 0) would read (-1, 1) and keeps its 1; (1, 0) and (2, 0) read 4 and 5 from
    // row 1.
    EXPECT_EQ(gridOf(c), Grid({{1, 4, 5}, {4, 5, 6}}));
    // Only destination (2, 1) is on the canvas; it takes the 1 at (0, 0), and the rest of the box
    // falls outside and is skipped.
    ref::copyRect(c, box(2, 1, 5, 3), {0, 0}, GXcopy, ~0u);
    EXPECT_EQ(gridOf(c), Grid({{1, 4, 5}, {4, 5, 1}}));
}

// ---- Solid rectangles and points ----

TEST(RefSolid, RectsAndPoints) {
    ref::Canvas c = filled(4, 3, 0);
    // The second and fourth boxes are empty (x1 == x2, y1 == y2) and draw nothing; the third is
    // clipped to x 3, y 1 to 2. GXor onto 0 stores 5.
    BoxRec boxes[] = {box(1, 0, 3, 2), box(2, 2, 2, 3), box(3, 1, 9, 9), box(0, 0, 1, 0)};
    ref::drawSolidRects(c, boxes, 4, 5, GXor, ~0u);
    DDXPointRec pts[] = {{0, 2}, {-1, 0}, {4, 0}, {1, 1}};
    // Points at x -1 and x 4 fall off the canvas; (1, 1) holds 5 and XORs with 0x30 under mask
    // 0xF0 to 0x35; (0, 2) goes from 0 to 0x30.
    ref::drawPoints(c, pts, 4, 0x30, GXxor, 0xF0);
    EXPECT_EQ(gridOf(c), Grid({{0, 5, 5, 0}, {0, 0x35, 5, 5}, {0x30, 0, 0, 5}}));
}

// ---- Pixel images ----

TEST(RefImage, ClientPixelSizes) {
    EXPECT_EQ(ref::clientPixelBytes(ref::Canvas(1, 1, 1, 8)), 1);
    EXPECT_EQ(ref::clientPixelBytes(ref::Canvas(1, 1, 2, 16)), 2);
    // A 3-byte canvas still takes 4 bytes per pixel from the client, like both sizes at depth 24.
    EXPECT_EQ(ref::clientPixelBytes(ref::Canvas(1, 1, 3, 24)), 4);
    EXPECT_EQ(ref::clientPixelBytes(ref::Canvas(1, 1, 4, 24)), 4);
}

TEST(RefImage, DrawAndReadWithStride) {
    ref::Canvas c = filled(4, 3, 0x1111, 2, 16);
    // Two rows of two 16-bit pixels, rows 6 bytes apart.
    const uint8_t img[] = {0x01, 0xA0, 0x02, 0xB0, 0xEE, 0xEE, 0x03, 0xC0, 0x04, 0xD0};
    // Each pixel is two bytes, low first, so 0x01, 0xA0 becomes 0xA001; the two 0xEE bytes lie in
    // the stride gap and are never read.
    ref::drawImage(c, box(1, 1, 3, 3), img, 6, GXcopy, ~0u);
    EXPECT_EQ(gridOf(c), Grid({{0x1111, 0x1111, 0x1111, 0x1111},
                               {0x1111, 0xA001, 0xB002, 0x1111},
                               {0x1111, 0xC003, 0xD004, 0x1111}}));

    uint8_t back[10];
    std::memset(back, 0x55, sizeof back);
    // Reading back fills only pixel bytes, so the gap keeps its 0x55, as want shows.
    ref::readImage(c, box(1, 1, 3, 3), back, 6);
    const uint8_t want[] = {0x01, 0xA0, 0x02, 0xB0, 0x55, 0x55, 0x03, 0xC0, 0x04, 0xD0};
    EXPECT_EQ(std::memcmp(back, want, sizeof want), 0);
}

TEST(RefImage, PackedPixelsUseLowThreeClientBytes) {
    ref::Canvas c(2, 1, 3, 24);
    const uint32_t img[] = {0xFF332211, 0x00665544};
    // The words are passed as bytes, so 0xFF332211 arrives as 11 22 33 FF only on a little-endian
    // host; the 3-byte canvas keeps the first three bytes of each.
    ref::drawImage(c, box(0, 0, 2, 1), reinterpret_cast<const uint8_t *>(img), 8, GXcopy, ~0u);
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    EXPECT_EQ(std::memcmp(c.bytes.data(), bytes, 6), 0);

    uint32_t back[2] = {0xAAAAAAAA, 0xBBBBBBBB};
    ref::readImage(c, box(0, 0, 2, 1), reinterpret_cast<uint8_t *>(back), 8);
    EXPECT_EQ(back[0], 0xAA332211u); // the fourth byte is left as it was
    EXPECT_EQ(back[1], 0xBB665544u);
}

TEST(RefImage, FourBytePixelsAtDepth24KeepTheirTopByte) {
    ref::Canvas c(1, 1, 4, 24);
    c.put(0, 0, 0x7F000000);
    const uint32_t img = 0xFF123456;
    // Under GXcopy the bits above the depth stay, so the image's 0xFF is dropped and 0x7F remains;
    // readImage returns the stored word whole.
    ref::drawImage(c, box(0, 0, 1, 1), reinterpret_cast<const uint8_t *>(&img), 4, GXcopy, ~0u);
    EXPECT_EQ(c.get(0, 0), 0x7F123456u);
    uint32_t back = 0;
    ref::readImage(c, box(0, 0, 1, 1), reinterpret_cast<uint8_t *>(&back), 4);
    EXPECT_EQ(back, 0x7F123456u);
}

TEST(RefImage, ClippedImageKeepsItsOrigin) {
    ref::Canvas c = filled(2, 2, 0);
    const uint8_t img[] = {1, 2, 3, 4, 5, 6};
    // Image row 0 lands at y -1 and column 0 at x -1, both off the canvas, yet the bytes keep
    // their places: (0, 0) takes 5 from row 1, column 1, not 1.
    ref::drawImage(c, box(-1, -1, 2, 1), img, 3, GXcopy, ~0u);
    EXPECT_EQ(gridOf(c), Grid({{5, 6}, {0, 0}}));
    uint8_t back[6] = {};
    // Row y -1 is off the canvas, so its two bytes stay 0; on row 0, x 1 reads 6 and x 2 is past
    // the edge, leaving 0.
    ref::readImage(c, box(1, -1, 3, 1), back, 2);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>({0, 0, 6, 0}));
}

// ---- Bitmaps ----

// Row bits for starting bit 13: byte 0 is skipped whole, byte 1 gives bits
// 13..15 (its bits 5..7), byte 2 the rest. 1 bits at pixels 0, 2, 3, 5 on
// row 0 and at pixel 1 on row 1.
const uint8_t kBits13[] = {0xFF, 0xA0, 0x05, 0xFF, //
                           0xFF, 0x40, 0x00, 0xFF};

TEST(RefMono, StartingBitLandsAtX1) {
    ref::Canvas t = filled(9, 2, 0x11);
    // Pixels 0, 2, 3, 5 of row 0 land at x 2, 4, 5, 7 and pixel 1 of row 1 at x 3; 0 bits leave
    // the 0x11, and x 0, 1 and 8 lie outside the box.
    ref::drawMonoImage(t, box(2, 0, 8, 2), kBits13, 13, 4, 0xF0, GXcopy, ~0u);
    EXPECT_EQ(gridOf(t), Grid({{0x11, 0x11, 0xF0, 0x11, 0xF0, 0xF0, 0x11, 0xF0, 0x11},
                               {0x11, 0x11, 0x11, 0xF0, 0x11, 0x11, 0x11, 0x11, 0x11}}));

    ref::Canvas o = filled(9, 2, 0x11);
    // The opaque form writes 0x0B for every 0 bit inside the box, and still nothing outside it.
    ref::drawOpaqueMonoImage(o, box(2, 0, 8, 2), kBits13, 13, 4, 0xF0, 0x0B, GXcopy, ~0u);
    EXPECT_EQ(gridOf(o), Grid({{0x11, 0x11, 0xF0, 0x0B, 0xF0, 0xF0, 0x0B, 0xF0, 0x11},
                               {0x11, 0x11, 0x0B, 0xF0, 0x0B, 0x0B, 0x0B, 0x0B, 0x11}}));
}

TEST(RefMono, AluAndClipping) {
    const uint8_t bits[] = {0x05}; // pixels 0 and 2
    ref::Canvas c = filled(2, 1, 0x0F);
    // The box starts at x -1, so bit 0 goes off the canvas; x 0 takes bit 1, a 0, XORing
    // background 0x01 into 0x0F for 0x0E; x 1 takes bit 2, XORing 0xFF into 0x0F for 0xF0; x 2 is
    // past the canvas.
    ref::drawOpaqueMonoImage(c, box(-1, 0, 3, 1), bits, 0, 1, 0xFF, 0x01, GXxor, ~0u);
    EXPECT_EQ(gridOf(c), Grid({{0x0E, 0xF0}}));
    ref::drawMonoImage(c, box(0, 0, 2, 0), bits, 0, 1, 0x00, GXcopy, ~0u); // empty box
    EXPECT_EQ(gridOf(c), Grid({{0x0E, 0xF0}}));
}

TEST(RefMono, Glyphs) {
    const uint8_t g1[] = {0x01, 0x02, 0x03, 0x00}; // 2 rows of 10 bits, stride 2
    const uint8_t g2[] = {0x03};
    // g1 rows are two bytes apart: row 0 sets bit 0 and bit 9 (bit 1 of byte 1), giving x 0 and 9;
    // row 1 sets bits 0 and 1. g2 sets x 3 and 4 on row 2. The glyph with no bits leaves (0, 2) to
    // (2, 3) at 0.
    MonoGlyphRec glyphs[] = {
        {box(0, 0, 10, 2), 2, const_cast<uint8_t *>(g1), 1},
        {box(3, 2, 5, 3), 1, const_cast<uint8_t *>(g2), 2},
        {box(0, 2, 2, 3), 1, nullptr, 3},
    };
    ref::Canvas c = filled(11, 3, 0);
    // Every set bit takes the one value 7 under GXcopy; cleared bits leave the 0 beneath.
    ref::drawMonoGlyphs(c, glyphs, 3, 7, GXcopy, ~0u);
    EXPECT_EQ(gridOf(c), Grid({{7, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0},
                               {7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                               {0, 0, 0, 7, 7, 0, 0, 0, 0, 0, 0}}));
}

// ---- Tiles ----

const uint8_t kTile[] = {1, 2, 3, 0,  //
                         4, 5, 6, 0}; // 3 x 2, rows 4 bytes apart

TEST(RefTile, PatternOriginAnywhere) {
    // Pixel (x, y) reads tile ((x - org.x) mod 3, (y - org.y) mod 2) with a non-negative
    // remainder: for origin (-1, -4), (0, 0) reads tile (1, 0) = 2; for origin (4, 1) it reads (2,
    // 1) = 6.
    struct Case {
        DDXPointRec org;
        Grid want;
    } cases[] = {
        {{0, 0}, {{1, 2, 3, 1, 2}, {4, 5, 6, 4, 5}, {1, 2, 3, 1, 2}}},
        {{-1, -4}, {{2, 3, 1, 2, 3}, {5, 6, 4, 5, 6}, {2, 3, 1, 2, 3}}},
        {{4, 1}, {{6, 4, 5, 6, 4}, {3, 1, 2, 3, 1}, {6, 4, 5, 6, 4}}},
    };
    for (const Case &k : cases) {
        ref::Canvas c = filled(5, 3, 0);
        BoxRec b = box(0, 0, 5, 3);
        ref::tileRects(c, &b, 1, kTile, 4, 3, 2, k.org, GXcopy, ~0u);
        EXPECT_EQ(gridOf(c), k.want) << k.org.x << "," << k.org.y;
    }
}

TEST(RefTile, PackedCanvasTakesFourByteTilePixels) {
    const uint32_t tile[] = {0xFF010203, 0xFF040506};
    ref::Canvas c(3, 1, 3, 24);
    BoxRec b = box(0, 0, 3, 1);
    // Tile pixels are four bytes even on a 3-byte canvas, stride 8 for two; the 0xFF top bytes are
    // dropped. With origin x 1, x 0 reads tile column 1, 0x040506.
    ref::tileRects(c, &b, 1, reinterpret_cast<const uint8_t *>(tile), 8, 2, 1, {1, 0}, GXcopy, ~0u);
    EXPECT_EQ(gridOf(c), Grid({{0x040506, 0x010203, 0x040506}}));
}

// ---- Row loops against the pixel rule ----

// A value stored along whole rows and a tile walked along them leave what
// Canvas::merge gives one pixel at a time, for every pixel size, under the
// copy that replaces whole pixels and under an alu and plane masks that
// read the destination or keep bits of it (the bits above a depth of 15 or
// 24 included).
TEST(RefRows, AgreeWithMergingPixelByPixel) {
    struct Format {
        int bpp, depth;
    } formats[] = {{1, 8}, {2, 15}, {2, 16}, {3, 24}, {4, 24}, {4, 32}};
    // fg has bits set above every depth, so the masking to the pixel size shows in the bytes.
    const uint32_t fg = 0xC3A59687;
    // A fixed seed gives the same bytes on every run, so a failure repeats.
    uint32_t seed = 5;
    auto next = [&seed] {
        // One linear congruential step; its top 24 bits are returned.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const Format &f : formats)
        for (int alu : {GXcopy, GXxor})
            for (uint32_t pm : {~0u, 0x00FF0FF0u}) {
                SCOPED_TRACE(std::to_string(f.bpp) + " bytes, depth " + std::to_string(f.depth) +
                             ", alu " + std::to_string(alu) + ", plane mask " + std::to_string(pm));
                ref::Canvas start(13, 5, f.bpp, f.depth);
                for (uint8_t &b : start.bytes)
                    b = uint8_t(next());
                // The box leaves a margin on every side, so comparing whole byte vectors also
                // shows that nothing outside it is written.
                const BoxRec b = box(2, 1, 12, 4);
                // n is the number of client bytes per tile pixel read below; th is the height of
                // every tile.
                const int n = ref::clientPixelBytes(start), th = 2;
                ref::Canvas solid = start, wantSolid = start;
                ref::drawSolidRects(solid, &b, 1, fg, alu, pm);
                for (int y = b.y1; y < b.y2; ++y)
                    for (int x = b.x1; x < b.x2; ++x)
                        wantSolid.merge(x, y, fg, alu, pm);
                EXPECT_EQ(gridOf(solid), gridOf(wantSolid));
                EXPECT_EQ(solid.bytes, wantSolid.bytes); // bytes past the depth too
                // A copy over its own source, read as it was before.
                ref::Canvas copied = start, wantCopied = start;
                // The source is one left and one down from the box, overlapping it; the expected
                // pixels read start, the canvas before the copy.
                ref::copyRect(copied, b, {int16_t(b.x1 - 1), int16_t(b.y1 + 1)}, alu, pm);
                for (int y = b.y1; y < b.y2; ++y)
                    for (int x = b.x1; x < b.x2; ++x)
                        wantCopied.merge(x, y, start.get(x - 1, y + 1), alu, pm);
                EXPECT_EQ(copied.bytes, wantCopied.bytes);
                // Tiles narrower than the box and wider than it.
                for (int tw : {3, 17}) {
                    // Each tile pixel takes four bytes whatever the canvas size; only the first n
                    // are read, low byte first.
                    const int stride = 4 * tw;
                    std::vector<uint8_t> tile(size_t(stride * th));
                    for (uint8_t &t : tile)
                        t = uint8_t(next());
                    const DDXPointRec org = {4, -3};
                    ref::Canvas tiled = start, wantTiled = start;
                    ref::tileRects(tiled, &b, 1, tile.data(), stride, tw, th, org, alu, pm);
                    for (int y = b.y1; y < b.y2; ++y)
                        for (int x = b.x1; x < b.x2; ++x) {
                            // The double remainder keeps the index non-negative: x 2 with origin 4
                            // and width 3 gives -2 % 3 = -2, plus 3 is 1, % 3 is 1.
                            const int tx = ((x - org.x) % tw + tw) % tw;
                            // y 1 with origin -3 and height 2 gives 4 % 2 = 0.
                            const int ty = ((y - org.y) % th + th) % th;
                            uint32_t v = 0;
                            for (int k = 0; k < n; ++k)
                                v |= uint32_t(tile[size_t(ty * stride + tx * n + k)]) << (8 * k);
                            wantTiled.merge(x, y, v, alu, pm);
                        }
                    EXPECT_EQ(tiled.bytes, wantTiled.bytes) << "tile width " << tw;
                    // A GC's tiled fill walks its rows the same way.
                    ref::GCValues gc;
                    // The same tile and origin through fillRects with FillTiled must match
                    // tileRects byte for byte.
                    gc.fillStyle = FillTiled;
                    gc.alu = alu;
                    gc.planemask = pm;
                    gc.tile = tile.data();
                    gc.tileStride = stride;
                    gc.tileWidth = tw;
                    gc.tileHeight = th;
                    gc.patOrg = org;
                    ref::Canvas filledTiled = start;
                    ref::fillRects(filledTiled, gc, &b, 1);
                    EXPECT_EQ(filledTiled.bytes, wantTiled.bytes) << "tile width " << tw;
                }
            }
}

// ---- Font text ----

struct RefFontText : ::testing::Test {
    // 3 x 2 glyphs: code 1 is a top bar, code 2 a left column, code 0 missing.
    uint8_t bar[2] = {0x07, 0x00};
    // One byte per glyph row, bit 0 the leftmost column: 0x07 fills the three-wide top row, 0x01
    // marks column 0.
    uint8_t col[2] = {0x01, 0x01};
    // Indexed by character code; code 0 has a null pointer and no glyph.
    uint8_t *glyphs[3] = {nullptr, bar, col};
    Text8FontInfo font = {1, glyphs, 3, 3, 2, 1};
};

TEST_F(RefFontText, TransparentAndOpaque) {
    const uint8_t chars[] = {1, 0, 2};
    ref::Canvas t = filled(10, 2, 9);
    // Cells start at box x 1, three pixels each: code 1 fills x 1 to 3 on row 0, code 0 at x 4 to
    // 6 draws no glyph, code 2 marks x 7 on both rows. Transparent (true) leaves 9 wherever a bit
    // is 0.
    ref::drawFontText(t, box(1, 0, 10, 2), chars, 3, font, 7, 4, GXcopy, ~0u, true);
    EXPECT_EQ(gridOf(t), Grid({{9, 7, 7, 7, 9, 9, 9, 7, 9, 9}, {9, 9, 9, 9, 9, 9, 9, 7, 9, 9}}));

    ref::Canvas o = filled(10, 2, 9);
    // Opaque (false) writes background 4 on every 0 bit of the three cells on both rows, the
    // missing glyph included; x 0 lies before the box and keeps 9.
    ref::drawFontText(o, box(1, 0, 10, 2), chars, 3, font, 7, 4, GXcopy, ~0u, false);
    EXPECT_EQ(gridOf(o), Grid({{9, 7, 7, 7, 4, 4, 4, 7, 4, 4}, {9, 4, 4, 4, 4, 4, 4, 7, 4, 4}}));
}

TEST_F(RefFontText, NothingToDrawOrNothingToRead) {
    const uint8_t chars[] = {1, 200};
    ref::Canvas c = filled(7, 3, 9);
    // A count of 0 draws nothing, not even background.
    ref::drawFontText(c, box(0, 0, 6, 2), chars, 0, font, 7, 4, GXcopy, ~0u, false);
    EXPECT_EQ(gridOf(c), gridOf(filled(7, 3, 9)));

    // A code past the glyph count and rows below the glyph height read as 0
    // bits; the run stops at its last cell even when the box is wider.
    ref::drawFontText(c, box(0, 0, 7, 3), chars, 2, font, 7, 4, GXcopy, ~0u, false);
    // Code 200 draws only background at x 3 to 5, row 2 lies below the 2-row glyphs and also gets
    // background, and x 6, past the two cells, keeps 9.
    EXPECT_EQ(gridOf(c),
              Grid({{7, 7, 7, 4, 4, 4, 9}, {4, 4, 4, 4, 4, 4, 9}, {4, 4, 4, 4, 4, 4, 9}}));
}

// ---- Area replication ----

TEST(RefReplicate, CellRepeatsOverTheBox) {
    ref::Canvas c =
        canvasOf({{0, 0, 0, 0, 0, 0}, {0, 1, 2, 0, 0, 0}, {0, 3, 4, 0, 0, 0}, {0, 0, 0, 0, 0, 0}});
    // The 2 by 2 cell at the box's top-left corner repeats across the box: columns 3 to 5 restart
    // it every 2, and row 3 takes its first row again; row 0 and column 0 lie outside.
    ref::replicateArea(c, box(1, 1, 6, 4), 2, 2, ~0u);
    EXPECT_EQ(
        gridOf(c),
        Grid({{0, 0, 0, 0, 0, 0}, {0, 1, 2, 1, 2, 1}, {0, 3, 4, 3, 4, 3}, {0, 1, 2, 1, 2, 1}}));

    ref::Canvas m = canvasOf({{0x0F, 0xF0, 0xAA}});
    // A 1 by 1 cell copied under plane mask 0x3C: 0xF0 keeps 0xC0 and takes 0x0C, so 0xCC; 0xAA
    // keeps 0x82 and takes 0x0C, so 0x8E.
    ref::replicateArea(m, box(0, 0, 3, 1), 1, 1, 0x3C);
    EXPECT_EQ(gridOf(m), Grid({{0x0F, 0xCC, 0x8E}}));
}

// ---- GC fills ----

const uint8_t kStipple[] = {0x05, 0x02}; // 3 x 2: row 0 "X.X", row 1 ".X."

// Both patterns are 3 by 2 and share origin (-1, 1); foreground 7 and background 4 are the
// stipple's two values.
ref::GCValues gcOf(int style) {
    ref::GCValues gc;
    gc.fillStyle = style;
    gc.fg = 7;
    gc.bg = 4;
    gc.tile = kTile;
    gc.tileStride = 4;
    gc.tileWidth = 3;
    gc.tileHeight = 2;
    gc.stipple = kStipple;
    gc.stippleStride = 1;
    gc.stippleWidth = 3;
    gc.stippleHeight = 2;
    gc.patOrg = {-1, 1};
    return gc;
}

TEST(RefFill, PixelValuePerStyle) {
    // With the origin at (-1, 1), pixel (0, 0) reads pattern (1, 1) and
    // pixel (1, 1) reads pattern (2, 0).
    struct Case {
        // drawn says whether the style writes pixel (x, y) at all, value what it writes. Pixel (0,
        // 0) reads stipple row 1 '.X.' column 1, set, so stippled gives 7 and tiled kTile (1, 1) =
        // 5; pixel (1, 0) reads column 2 of that row, clear, so stippled skips it and opaque
        // stippled writes 4.
        int style, x, y;
        bool drawn;
        uint32_t value;
    } cases[] = {
        {FillSolid, 0, 0, true, 7},          {FillTiled, 0, 0, true, 5},
        {FillTiled, 1, 1, true, 3},          {FillStippled, 0, 0, true, 7},
        {FillStippled, 1, 0, false, 0},      {FillOpaqueStippled, 1, 0, true, 4},
        {FillOpaqueStippled, 1, 1, true, 7},
    };
    ref::Canvas c(4, 4, 1, 8);
    for (const Case &k : cases) {
        uint32_t v = 0;
        // fillPixelAt returns whether the pixel is drawn and puts its value in v.
        EXPECT_EQ(ref::fillPixelAt(c, gcOf(k.style), k.x, k.y, &v), k.drawn)
            << k.style << " at " << k.x << "," << k.y;
        if (k.drawn) {
            EXPECT_EQ(v, k.value) << k.style << " at " << k.x << "," << k.y;
        }
    }
}

TEST(RefFill, RectsAndSpansFollowTheStyle) {
    ref::GCValues gc = gcOf(FillStippled);
    gc.alu = GXxor;
    // GXxor with fg 0xFF under plane mask 0x0F flips only the low nibble: drawn pixels go from
    // 0x30 to 0x3F, the rest stay.
    gc.planemask = 0x0F;
    gc.fg = 0xFF;
    ref::Canvas c = filled(5, 2, 0x30);
    BoxRec b = box(0, 0, 5, 2);
    ref::fillRects(c, gc, &b, 1);
    // Row 0 reads stipple row 1 ".X." from x = -1; row 1 reads "X.X".
    EXPECT_EQ(gridOf(c), Grid({{0x3F, 0x30, 0x30, 0x3F, 0x30}, {0x30, 0x3F, 0x3F, 0x30, 0x3F}}));

    ref::Canvas s = filled(5, 3, 0);
    ref::GCValues solid = gcOf(FillSolid);
    // Spans: x 1 to 2 on row 0; x 3 onward on row 1, clipped at x 4; x -2 to 0 on row 2, of which
    // only x 0 lands; row 5 is off the canvas; the negative width draws nothing.
    DDXPointRec starts[] = {{1, 0}, {3, 1}, {-2, 2}, {0, 5}, {0, 1}};
    int widths[] = {2, 9, 3, 4, -3};
    ref::fillSpans(s, solid, starts, widths, 5);
    EXPECT_EQ(gridOf(s), Grid({{0, 7, 7, 0, 0}, {0, 0, 0, 7, 7}, {7, 0, 0, 0, 0}}));
}

// ---- Thin segments ----

using Points = std::vector<std::pair<int, int>>;

Points drawnPixels(const ref::Canvas &c) {
    // Lists pixels row by row, left to right, the order the expected points are sorted into below.
    Points p;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.get(x, y) != 0)
                p.push_back({x, y});
    return p;
}

TEST(RefZeroSeg, ErrorTermWalk) {
    struct Case {
        // axis 0 is x-major, 1 y-major. After each of len pixels the walk steps the major axis; if
        // e > 0 it also steps the minor axis and adds e2, else it adds e1. Case one: (1, 1) with e
        // -1 steps to (2, 1), e 1; then diagonally to (3, 2), e -3.
        int signdx, signdy, axis, x, y, e, e1, e2, len;
        Points want;
    } cases[] = {
        {1, 1, 0, 1, 1, -1, 2, -4, 3, {{1, 1}, {2, 1}, {3, 2}}},
        {1, 1, 0, 1, 1, -1, 2, -4, 1, {{1, 1}}},
        {1, 1, 0, 1, 1, 0, 2, -4, 2, {{1, 1}, {2, 1}}}, // e == 0: axial first
        {1, 1, 0, 1, 1, 1, 2, -4, 2, {{1, 1}, {2, 2}}},
        {-1, 1, 1, 4, 0, -1, 2, -4, 4, {{4, 0}, {4, 1}, {3, 2}, {3, 3}}},
        {1, -1, 0, 0, 3, 5, 0, 0, 3, {{1, 2}, {0, 3}, {2, 1}}},
        {1, 1, 0, 1, 1, -1, 2, -4, 0, {}},
    };
    for (const Case &k : cases) {
        ref::Canvas c = filled(5, 4, 0);
        ref::zeroSeg(c, gcOf(FillSolid), k.signdx, k.signdy, k.axis, k.x, k.y, k.e, k.e1, k.e2,
                     k.len);
        Points want = k.want;
        // Row order, matching drawnPixels; the sixth case lists its points out of that order.
        std::sort(want.begin(), want.end(), [](auto a, auto b) {
            return a.second != b.second ? a.second < b.second : a.first < b.first;
        });
        EXPECT_EQ(drawnPixels(c), want) << "seg from " << k.x << "," << k.y << " len " << k.len;

        // The same walk packed into a ZeroSegRec must draw the same grid through zeroSegs.
        ZeroSegRec rec = {int16_t(k.x),
                          int16_t(k.y),
                          int16_t(k.signdx),
                          int16_t(k.signdy),
                          int16_t(k.axis),
                          int16_t(k.len),
                          k.e,
                          k.e1,
                          k.e2};
        ref::Canvas l = filled(5, 4, 0);
        ref::zeroSegs(l, gcOf(FillSolid), &rec, 1);
        EXPECT_EQ(gridOf(l), gridOf(c));
    }
}

TEST(RefZeroSeg, OffCanvasAndExtremeTerms) {
    ref::Canvas c = filled(3, 3, 0);
    // Enters the canvas from the left, leaves it at the right.
    ref::zeroSeg(c, gcOf(FillSolid), 1, 1, 0, -2, 1, -1, 0, 0, 100000);
    // e -1 with both terms 0 never turns diagonal, so the walk keeps to y 1; from x -2 only x 0 to
    // 2 land on the canvas.
    EXPECT_EQ(drawnPixels(c), Points({{0, 1}, {1, 1}, {2, 1}}));
    // Error terms whose sum would overflow 32 bits.
    ref::Canvas d = filled(3, 3, 0);
    // From (0, 0) with e 0: an axial step to (1, 0) makes e INT_MAX; the next is diagonal to (2,
    // 1), where adding e2 would pass 32 bits, and the pixels expected are those of the walk
    // without any wrap.
    ref::zeroSeg(d, gcOf(FillSolid), 1, 1, 0, 0, 0, 0, INT_MAX, INT_MAX, 3);
    EXPECT_EQ(drawnPixels(d), Points({{0, 0}, {1, 0}, {2, 1}}));
    // Far away and heading further: nothing, and no run over the length.
    ref::zeroSeg(d, gcOf(FillSolid), -1, -1, 1, -5, -5, 0, 1, -1, INT_MAX);
    EXPECT_EQ(drawnPixels(d), Points({{0, 0}, {1, 0}, {2, 1}}));
}

// ---- Comparison ----

TEST(RefCompare, CountsFirstAndDescribes) {
    // want has two 0x12 pixels on row 1.
    ref::Canvas want = canvasOf({{0, 0, 0}, {0x12, 0x12, 0}});
    const uint8_t mem[] = {0, 0, 0, 0xEE, 0, 0, 0, 0xEE};
    // mem is read as rows 4 bytes apart, the fourth byte of each skipped; all its pixels are 0, so
    // both 0x12 pixels differ and the first in row order is (0, 1).
    ref::Diff d = ref::compare(want, mem, 4);
    EXPECT_EQ(d.count, 2);
    EXPECT_EQ(d.firstX, 0);
    EXPECT_EQ(d.firstY, 1);
    // An 8-bit pixel prints as two hex digits.
    EXPECT_EQ(d.describe(), "2 pixels differ, first at (0,1): want 0x12 got 0x00");

    ref::Canvas got = canvasOf({{0, 0, 0}, {0x12, 0x12, 1}});
    // Canvas against canvas: the one differing pixel is (2, 1), and a count of 1 takes the
    // singular wording.
    EXPECT_EQ(ref::compare(want, got).describe(),
              "1 pixel differs, first at (2,1): want 0x00 got 0x01");
    EXPECT_EQ(ref::compare(want, want).count, 0);
    EXPECT_EQ(ref::compare(want, want).describe(), "no pixels differ");
}

TEST(RefCompare, OnlyPixelBitsCount) {
    ref::Canvas want(2, 1, 2, 15);
    want.put(0, 0, 0x1234);
    ref::Canvas got = want;
    // 0x9234 differs from 0x1234 only in bit 15, outside the depth-15 mask.
    got.put(0, 0, 0x9234); // the bit above the depth
    EXPECT_EQ(ref::compare(want, got).count, 0);
    // At depth 15 values print as four hex digits.
    got.put(1, 0, 0x0001);
    EXPECT_EQ(ref::compare(want, got).describe(),
              "1 pixel differs, first at (1,0): want 0x0000 got 0x0001");

    // A canvas too small differs wherever it has no pixel, even one of 0.
    ref::Canvas small(1, 1, 2, 15);
    small.put(0, 0, 0x1234);
    // want's pixel (1, 0) is 0, yet small has no pixel there, so it still counts: one difference,
    // at x 1.
    ref::Diff d = ref::compare(want, small);
    EXPECT_EQ(d.count, 1);
    EXPECT_EQ(d.firstX, 1);
}

} // namespace
