// Drawing that a driver stages off the screen (glyph caches, tile and
// pattern cells, stipples expanded in video memory) through a window whose
// clip is a few rectangles smaller than the screen. The layer draws through
// the clip a rectangle at a time, telling the driver each one (its hardware
// clip): the staging must be drawn under the screen's clip, not the
// window's, and the drawing inside each rectangle must match the reference.
// Every driver on its default board (the driver tables), so a new family is
// in the test as soon as drvrun knows how to start it.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/drivertable.h"
#include "harness/harness.h"

namespace {

using Board = const drivertable::Board *;

BoxRec box(int x1, int y1, int x2, int y2) {
    return {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
            static_cast<int16_t>(y2)};
}

class OffscreenClip : public testing::TestWithParam<Board> {};

TEST_P(OffscreenClip, StagedDrawingThroughAWindowClipOfSeveralRectangles) {
    const drivertable::Board &b = *GetParam();
    graf::Config cfg;
    std::string error;
    ASSERT_TRUE(drivertable::configOf(b, drivertable::sourceTreeReader(), cfg, error)) << error;
    harness::Screen s(b.driver, cfg,
                      {.reporter = HARNESS_GTEST_REPORTER, .serverArgs = b.serverArgs});
    ASSERT_TRUE(s.start()) << s.failureText();
    if (!s.winOps())
        GTEST_SKIP() << "the server's own frame-buffer code draws this screen";
    s.fillRandom(3);
    const int w = std::min(s.width(), 640), h = std::min(s.height(), 480);
    // Three rectangles with gaps between them and around them.
    const std::vector<BoxRec> clip = {box(8, 6, w / 3, h / 3), box(w / 3 + 10, 4, w * 2 / 3, h / 4),
                                      box(20, h / 3 + 8, w / 2, h * 3 / 4)};

    const Pixel mask = s.allPlanes();
    auto font = harness::Font::random(8, 16, 256, 11);
    const int cb = ref::clientPixelBytes(s.mirror());
    std::vector<uint8_t> tile(static_cast<size_t>(8 * 8 * cb));
    for (size_t i = 0; i < tile.size(); i++)
        tile[i] = static_cast<uint8_t>(i * 37 + 5);
    std::vector<uint32_t> tilePixels;
    for (uint32_t i = 0; i < 64; i++)
        tilePixels.push_back((i * 0x9E3779B1u) & mask);
    PixmapPtr tiled = s.tile(8, 8, tilePixels);
    PixmapPtr stipple = s.stipple({"X..X....", ".X..X...", "..X..X..", "...X..X.", "X...X..X",
                                   ".X...X..", "..X...X.", "XX.....X"});
    GCPtr tiledGC = s.createGC({.fillStyle = FillTiled, .tile = tiled, .patOrg = {3, 1}});
    GCPtr stippledGC =
        s.createGC({.fillStyle = FillStippled, .fg = 0x3C3C3C & mask, .stipple = stipple});
    GCPtr opaqueGC = s.createGC({.fillStyle = FillOpaqueStippled,
                                 .fg = 0x5A5A5A & mask,
                                 .bg = 0x0F0F0F & mask,
                                 .stipple = stipple});
    const std::string text = harness::textRun(12, 3);
    std::vector<uint8_t> bitmap(7 * 12);
    for (size_t i = 0; i < bitmap.size(); i++)
        bitmap[i] = static_cast<uint8_t>(i * 73 + 29);

    for (size_t i = 0; i < clip.size(); i++) {
        SCOPED_TRACE(i);
        // The layer tells the driver the rectangle it draws through first.
        std::vector<BoxRec> told = clip;
        std::rotate(told.begin(), told.begin() + static_cast<long>(i), told.end());
        s.setClipRegions(told);
        s.setDrawClip(&clip[i]);
        // The same shapes in every rectangle, across its left and top edges:
        // the first use stages them, the later ones find them staged.
        const int x = clip[i].x1 - 4, y = clip[i].y1 - 3;
        s.drawText(box(x, y + 4, x + 12 * 8, y + 20), text, *font, 0x21 & mask, 0x43 & mask);
        s.drawText(box(x + 2, y + 22, x + 2 + 12 * 8, y + 38), text, *font, 0x65 & mask,
                   0x87 & mask, GXcopy, ~0u, true);
        std::vector<MonoGlyphRec> glyphs;
        for (int k = 0; k < 10; k++) {
            const int code = 'A' + k;
            glyphs.push_back({box(x + k * 9, y + 40, x + k * 9 + 8, y + 56), font->stride,
                              font->glyphs[static_cast<size_t>(code)], code});
        }
        s.drawMonoGlyphs(glyphs, 0xA9 & mask, GXcopy, ~0u, font->priv());
        s.tileRects({box(x, y + 58, x + 40, y + 80), box(x + 44, y + 58, x + 70, y + 80)}, tile,
                    8 * cb, 8, 8, {2, 3});
        s.tileRects({box(x + 72, y + 58, x + 100, y + 70), box(x + 72, y + 71, x + 110, y + 80),
                     box(x + 112, y + 58, x + 130, y + 80)},
                    tile, 8 * cb, 8, 8, {1, 0}, GXxor);
        s.fillRects(tiledGC, {box(x, y + 82, x + 50, y + 96), box(x + 52, y + 84, x + 90, y + 96)});
        s.fillRects(stippledGC, {box(x, y + 98, x + 60, y + 110)});
        s.fillSpans(stippledGC, {{static_cast<int16_t>(x), static_cast<int16_t>(y + 111)}}, {70});
        s.fillRects(opaqueGC,
                    {box(x, y + 112, x + 60, y + 124), box(x + 62, y + 113, x + 99, y + 124)});
        s.fillSpans(opaqueGC, {{static_cast<int16_t>(x), static_cast<int16_t>(y + 125)}}, {80});
        // A bitmap that starts mid-byte: a driver that cannot send it as it
        // stands expands it from a copy it stores off the screen.
        s.drawMonoImage(box(x + 1, y + 127, x + 47, y + 139), bitmap, 3, 7, 0x96 & mask);
        s.drawOpaqueMonoImage(box(x + 49, y + 127, x + 95, y + 139), bitmap, 5, 7, 0x69 & mask,
                              0x18 & mask);
    }
    s.setDrawClip(nullptr);
    s.tellRootClip();
    EXPECT_SCREEN_SAME(s);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OffscreenClip, testing::ValuesIn(drivertable::defaultBoards()),
                         [](const testing::TestParamInfo<Board> &info) {
                             return info.param->driver;
                         });

} // namespace
