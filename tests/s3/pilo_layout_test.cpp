// The pilo driver's seven off-screen layouts, one table: clip edges, areas,
// cursor, the largest screen (one pixel more is refused, after the text mode
// is back, with the sizes in two messages), and the best sizes that follow
// from the areas.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "pilo_fixture.h"
#include "server/server.h"

namespace {

using namespace pilotest;

// The exact fatal text for a refused size, trailing newline included; the refusal loop below and
// the refusal test both compare against it.
constexpr const char *kSizeFatal =
    "piloInit(): invalid grafinfo value for PIXWIDTH, PIXHEIGHT, or DEPTH.\n";

// Probe and Init only: the layout tests need no root window or mirror.
bool initOnly(harness::Screen &s) {
    // Init runs only if probe succeeded, so a failed probe returns false without calling init.
    return s.probe() && s.init();
}

// ------------------------------------------------------------- layouts --

struct LayoutCase {
    // The name becomes the test's name suffix through the instantiation's name generator, so each
    // row needs a distinct name that gtest accepts.
    const char *name;
    // These are passed to boardConfig: board memory in KB, pixel depth, and the requested screen
    // width and height.
    int memoryKB, depth, width, height;
    // The expected last column and last row, inclusive. They are checked in the driver's Private
    // and in the engine's scissor registers.
    int clipRight, clipBottom;
    Area glyph, tile;
    // When set, the layout has no hardware cursor. cursorAddress and cursor are then not checked
    // (those rows hold zeros), and the fixed sprite positions are checked instead.
    bool software;
    // Must equal cursor.y times the display pitch divided by 1024. For HalfMegDepth4, 1022 * 512 /
    // 1024 gives 511.
    int cursorAddress;
    Area cursor;
    // The largest width and height this memory and depth accept. The refusal loop tries one pixel
    // past each.
    int maxWidth, maxHeight;
};

class PiloLayout : public testing::TestWithParam<LayoutCase> {};

// Each row at its largest screen: the clip edges, the areas, the cursor; the
// engine's registers take the clip edges, and one pixel more in either
// direction is refused.
TEST_P(PiloLayout, LaysOutTheRowAndRefusesALargerScreen) {
    // The row under test, bound once for the whole body.
    const LayoutCase &l = GetParam();
    {
        // This screen lives only inside the block, so it is destroyed before the refusal loop
        // builds its own screens.
        harness::Screen s("pilo", boardConfig(l.memoryKB, l.depth, l.width, l.height),
                          {.reporter = HARNESS_GTEST_REPORTER});
        // ASSERT ends the test if init fails, so no later check reads Private from a screen that
        // never initialised.
        ASSERT_TRUE(initOnly(s)) << s.failureText();
        const Private &p = privateOf(s);
        EXPECT_EQ(p.memoryKB, l.memoryKB);
        EXPECT_EQ(p.clipRight, l.clipRight);
        EXPECT_EQ(p.clipBottom, l.clipBottom);
        // Comparing the areas as vectors makes gtest print all four fields on a mismatch, not only
        // the first that differs.
        EXPECT_EQ(
            (std::vector<int>{p.glyphArea.x, p.glyphArea.y, p.glyphArea.width, p.glyphArea.height}),
            (std::vector<int>{l.glyph.x, l.glyph.y, l.glyph.width, l.glyph.height}));
        EXPECT_EQ(
            (std::vector<int>{p.tileArea.x, p.tileArea.y, p.tileArea.width, p.tileArea.height}),
            (std::vector<int>{l.tile.x, l.tile.y, l.tile.width, l.tile.height}));
        // softwareCursor is an integer flag, so the expected bool is turned into 1 or 0.
        EXPECT_EQ(p.softwareCursor, l.software ? 1 : 0);
        if (l.software) {
            // Every software-cursor row shares these positions: the save-under and the sprite's
            // foreground and background blocks sit on row 943, 80 columns apart. For the 1023-line
            // rows the TileArea ends exactly there (512 + 431 = 943).
            EXPECT_EQ((std::vector<int>{p.saveUnderX, p.saveUnderY, p.spriteFgX, p.spriteFgY,
                                        p.spriteBgX, p.spriteBgY}),
                      (std::vector<int>{1280, 943, 1360, 943, 1440, 943}));
            // The TileArea ends above the cursor's areas.
            EXPECT_LT(p.tileArea.y + p.tileArea.height, 943 + 1);
        } else {
            // Only rows with a hardware cursor reach this point.
            EXPECT_EQ(p.cursorAddress, l.cursorAddress);
            EXPECT_EQ((std::vector<int>{p.cursorArea.x, p.cursorArea.y, p.cursorArea.width,
                                        p.cursorArea.height}),
                      (std::vector<int>{l.cursor.x, l.cursor.y, l.cursor.width, l.cursor.height}));
            // The address is the byte offset of the area's first line.
            sim::PiloAdapter &a = board(s);
            // The 64-bit multiply keeps y times the pitch from overflowing int. For OneMegDepth16
            // the pitch is 2048, so 511 * 2048 / 1024 gives 1022.
            EXPECT_EQ(uint64_t(p.cursorArea.y) * a.displayPitch() / 1024, l.cursorAddress);
        }
        // The areas lie apart.
        const Area &g = p.glyphArea, &t = p.tileArea;
        // A half-open rectangle test: the areas overlap only if both their x spans and their y
        // spans intersect. Edges that touch, such as the glyph area ending at row 896 where the
        // tile area begins, do not count.
        bool overlap = g.x < t.x + t.width && t.x < g.x + g.width && g.y < t.y + t.height &&
                       t.y < g.y + g.height;
        EXPECT_FALSE(overlap);
        // Best sizes: half the TileArea for tiles, the GlyphArea for stipples.
        uint16_t w = 4096, h = 4096;
        // The query starts at 4096 by 4096 and is expected to come back as half the TileArea. For
        // a 1024 x 126 tile area that is 512 x 63.
        s.screen()->QueryBestSize(TileShape, &w, &h, s.screen());
        EXPECT_EQ((std::vector<int>{w, h}), (std::vector<int>{t.width / 2, t.height / 2}));
        w = h = 4096;
        s.screen()->QueryBestSize(StippleShape, &w, &h, s.screen());
        EXPECT_EQ((std::vector<int>{w, h}), (std::vector<int>{g.width, g.height}));
        // The cursor query starts at 1 by 1. The expected size does not depend on the layout: 64 x
        // 64, except 32 x 64 at depth 16.
        w = h = 1;
        s.screen()->QueryBestSize(CursorShape, &w, &h, s.screen());
        EXPECT_EQ((std::vector<int>{w, h}), (std::vector<int>{l.depth == 16 ? 32 : 64, 64}));
        // The engine's scissor registers must carry the same clip edges the driver stored.
        const sim::S3Regs &r = board(s).engine().regs();
        EXPECT_EQ(r.scissorRight, l.clipRight);
        EXPECT_EQ(r.scissorBottom, l.clipBottom);
        // A successful init must leave no error messages behind.
        EXPECT_TRUE(server::errorMessages().empty()) << s.failureText();
    }
    // There are two refusals per row: the width one past the maximum at the row's height, and the
    // height one past the maximum at the row's width. For TwoMegDepth8Width1024 that is 1281 x
    // 768, then 1024 x 1025.
    for (auto [w, h] : {std::pair{l.maxWidth + 1, l.height}, std::pair{l.width, l.maxHeight + 1}}) {
        harness::Screen s("pilo", boardConfig(l.memoryKB, l.depth, w, h));
        // The size is streamed into the failure text so the message names the attempt that failed.
        EXPECT_FALSE(initOnly(s)) << w << " x " << h;
        EXPECT_EQ(s.fatalMessage(), kSizeFatal) << w << " x " << h;
    }
}

// Neighbouring rows mark the boundaries. At 1024 KB and depth 4, 1022 lines keep a hardware cursor
// on row 1023, while 1023 lines switch to the software cursor with a 431-row tile area. At 2048 KB
// and depth 8, width 1025 moves to the 1280-column layout.
INSTANTIATE_TEST_SUITE_P(
    Rows, PiloLayout,
    testing::Values(LayoutCase{"HalfMegDepth4",
                               512,
                               4,
                               1024,
                               768,
                               1023,
                               1023,
                               {0, 768, 1024, 128},
                               {0, 896, 1024, 126},
                               false,
                               511,
                               {0, 1022, 1024, 2},
                               1024,
                               768},
                    LayoutCase{"HalfMegDepth8",
                               512,
                               8,
                               640,
                               480,
                               1023,
                               511,
                               {0, 480, 1024, 30},
                               {640, 0, 384, 480},
                               false,
                               511,
                               {0, 511, 1024, 1},
                               640,
                               480},
                    LayoutCase{"OneMegDepth4Lines1022",
                               1024,
                               4,
                               1280,
                               1022,
                               2047,
                               1023,
                               {1280, 0, 768, 512},
                               {1280, 512, 768, 510},
                               false,
                               1023,
                               {0, 1023, 2048, 1},
                               1280,
                               1024},
                    LayoutCase{"OneMegDepth4Lines1023",
                               1024,
                               4,
                               1280,
                               1023,
                               2047,
                               1023,
                               {1280, 0, 768, 512},
                               {1280, 512, 768, 431},
                               true,
                               0,
                               {0, 0, 0, 0},
                               1280,
                               1024},
                    LayoutCase{"TwoMegDepth4Lines1024",
                               2048,
                               4,
                               1280,
                               1024,
                               2047,
                               1023,
                               {1280, 0, 768, 512},
                               {1280, 512, 768, 431},
                               true,
                               0,
                               {0, 0, 0, 0},
                               1280,
                               1024},
                    LayoutCase{"OneMegDepth8",
                               1024,
                               8,
                               1024,
                               768,
                               1023,
                               1023,
                               {0, 768, 1024, 128},
                               {0, 896, 1024, 126},
                               false,
                               1023,
                               {0, 1023, 1024, 1},
                               1024,
                               768},
                    // One column more takes the 1280-column layout, which refuses 1281.
                    LayoutCase{"TwoMegDepth8Width1024",
                               2048,
                               8,
                               1024,
                               768,
                               1023,
                               1023,
                               {0, 768, 1024, 128},
                               {0, 896, 1024, 126},
                               false,
                               1023,
                               {0, 1023, 1024, 1},
                               1280,
                               768},
                    LayoutCase{"TwoMegDepth8Width1025",
                               2048,
                               8,
                               1025,
                               1024,
                               1279,
                               1637,
                               {0, 1024, 1280, 512},
                               {0, 1536, 1280, 100},
                               false,
                               2045,
                               {0, 1636, 1024, 1},
                               1280,
                               1024},
                    LayoutCase{"OneMegDepth16",
                               1024,
                               16,
                               640,
                               480,
                               2047,
                               511,
                               {0, 480, 2048, 30},
                               {640, 0, 384, 480},
                               false,
                               1022,
                               {0, 511, 2048, 1},
                               640,
                               480}),
    [](const testing::TestParamInfo<LayoutCase> &i) { return std::string(i.param.name); });

// A refused size puts the text mode back before the two messages and the
// fatal one; 512 KB at depth 16 has no layout at all.
TEST(PiloLayoutRefusal, RestoresTextModeThenReportsTheSizes) {
    struct Case {
        int memoryKB, depth, width, height, maxWidth, maxHeight;
    };
    // The first case asks 1024 x 768 of a board whose limit is 640 x 480. The second, 512 KB at
    // depth 16, expects a 0 x 0 limit, so any size is refused.
    for (const Case &c : {Case{512, 8, 1024, 768, 640, 480}, Case{512, 16, 640, 480, 0, 0}}) {
        harness::Screen s("pilo", boardConfig(c.memoryKB, c.depth, c.width, c.height));
        // Both logs are cleared after the screen is built, so only what init records is checked.
        graf::clearRunLog();
        server::clearErrorMessages();
        EXPECT_FALSE(initOnly(s));
        EXPECT_EQ(s.fatalMessage(), kSizeFatal);
        // SetText ran and SetGraphics never did: the refused size puts the text mode back without
        // the graphics mode ever being entered.
        EXPECT_TRUE(ran("SetText"));
        EXPECT_FALSE(ran("SetGraphics"));
        const std::vector<std::string> &m = server::errorMessages();
        // ASSERT guards the indexing of m[0] and m[1] below.
        ASSERT_EQ(m.size(), 2u) << s.failureText();
        // The first message repeats the requested size, for example "(1024, 768)", and the second
        // gives the limit.
        EXPECT_EQ(m[0], "piloInit(): requested width,height (" + std::to_string(c.width) + ", " +
                            std::to_string(c.height) + ")\n");
        EXPECT_EQ(m[1], "piloInit(): is greater than allowed width,height (" +
                            std::to_string(c.maxWidth) + ", " + std::to_string(c.maxHeight) +
                            ")\n");
        // A refused init must not have issued a single engine command.
        EXPECT_EQ(board(s).engine().stats().commands, 0u);
    }
}

} // namespace
