// The harness's look at a picture that is not linear (4-bit pixels two to a
// byte, 16-bit pixels in two byte halves): a settled comparison, whole or
// within a box, finds every pixel that differs from the mirror and names the
// first in reading order; a row read at once is its pixels read one by one.
#include <gtest/gtest.h>

#include "pilo_fixture.h"

namespace {

using pilotest::smallConfig;

class HarnessPicture : public ::testing::TestWithParam<int> {};

TEST_P(HarnessPicture, SettledComparisonsFindEveryChangedPixel) {
    harness::Screen s("pilo", smallConfig(GetParam(), 64, 16),
                      {.reporter = HARNESS_GTEST_REPORTER});
    ASSERT_TRUE(s.start()) << s.failureText();
    ASSERT_TRUE(s.adapter()->nonLinearPicture());
    s.fillRandom(7);
    EXPECT_EQ(s.compareSettled().count, 0);
    EXPECT_EQ(s.compareSettledIn({0, 0, 64, 16}).count, 0);

    // Two pixels changed behind the mirror's back, the later one in reading
    // order changed first.
    sim::Adapter &a = *s.adapter();
    const uint32_t mask = GetParam() == 4 ? 0xF : 0xFFFF;
    const uint32_t at40 = a.pictureAt(40, 9), at5 = a.pictureAt(5, 12);
    a.setPictureAt(40, 9, ~at40 & mask);
    a.setPictureAt(5, 12, ~at5 & mask);

    ref::Diff whole = s.compareSettled();
    EXPECT_EQ(whole.count, 2);
    EXPECT_EQ(whole.firstX, 40);
    EXPECT_EQ(whole.firstY, 9);
    EXPECT_EQ(whole.want, at40);
    EXPECT_EQ(whole.got, ~at40 & mask);

    struct Case {
        BoxRec box;
        int count, firstX, firstY;
    };
    for (Case c : {Case{{0, 0, 64, 16}, 2, 40, 9}, Case{{0, 10, 64, 16}, 1, 5, 12},
                   Case{{41, 0, 64, 16}, 0, -1, -1}, Case{{40, 9, 41, 10}, 1, 40, 9},
                   Case{{-8, -8, 200, 200}, 2, 40, 9}, Case{{6, 0, 40, 16}, 0, -1, -1}}) {
        SCOPED_TRACE("box " + std::to_string(c.box.x1) + "," + std::to_string(c.box.y1) + " " +
                     std::to_string(c.box.x2) + "," + std::to_string(c.box.y2));
        ref::Diff d = s.compareSettledIn(c.box);
        EXPECT_EQ(d.count, c.count);
        EXPECT_EQ(d.firstX, c.firstX);
        EXPECT_EQ(d.firstY, c.firstY);
    }
    // Put back, the picture is the mirror's again.
    a.setPictureAt(40, 9, at40);
    a.setPictureAt(5, 12, at5);
    EXPECT_EQ(s.compareSettled().count, 0);
}

// A row read at once gives what reading its pixels one by one gives: odd
// starts and lengths of 4-bit pixels, rows that run past the end of video
// memory or start left of the picture.
TEST_P(HarnessPicture, RowsReadAsTheirPixels) {
    harness::Screen s("pilo", smallConfig(GetParam(), 64, 16),
                      {.reporter = HARNESS_GTEST_REPORTER});
    ASSERT_TRUE(s.start()) << s.failureText();
    sim::Adapter &a = *s.adapter();
    sim::VideoMemory &v = *a.vram();
    for (size_t i = 0; i < v.size(); i++)
        v.data()[i] = static_cast<uint8_t>(i * 131 + (i >> 9) * 7 + 1);
    // Engine lines of 2048 pixels on 1 MB: 1024 rows of 4-bit pixels, 512 of
    // byte halves (each row's high bytes 1024 columns to the right).
    const int rows = GetParam() == 4 ? 1024 : 512;
    struct Case {
        int x, y, count;
    };
    for (Case c :
         {Case{0, 0, 64}, Case{1, 3, 17}, Case{5, 9, 1}, Case{2047, 2, 3}, Case{-3, 4, 10},
          Case{0, rows - 1, 2048}, Case{1500, rows - 1, 700}, Case{0, rows, 5}, Case{7, 2, 0}}) {
        SCOPED_TRACE("row at " + std::to_string(c.x) + "," + std::to_string(c.y) + " of " +
                     std::to_string(c.count));
        std::vector<uint32_t> row(static_cast<size_t>(c.count) + 1, 0xDEADBEEF);
        a.pictureRow(c.x, c.y, c.count, row.data());
        for (int i = 0; i < c.count; i++)
            ASSERT_EQ(row[static_cast<size_t>(i)], a.pictureAt(c.x + i, c.y)) << "pixel " << i;
        EXPECT_EQ(row.back(), 0xDEADBEEF) << "written past the row";
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, HarnessPicture, ::testing::Values(4, 16),
                         [](const auto &info) { return "Depth" + std::to_string(info.param); });

} // namespace
