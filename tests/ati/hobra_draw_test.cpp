// hobra's engine drawing: the words the transfer routines put on the data
// port, the FIFO waits of the span and transfer routines, and pixels against
// the reference renderer for copies, solid boxes, spans, points, segments and
// tiles on both boards; the clip in both register forms and the console
// switch's clear.
#include <algorithm>
#include <bit>
#include <memory>

#include "hobra_fixture.h"

using namespace hobratest;

namespace {

// The words written to the data port after the first write of `command`.
std::vector<uint16_t> dataWords(const sim::Trace &t, uint16_t command) {
    // Only data-port words are kept, and only once the command has been seen; writes before it,
    // such as the setup for an earlier operation, are dropped.
    std::vector<uint16_t> words;
    bool started = false;
    // A second write of the same command leaves `started` set, so words from a repeated operation
    // are appended to the same list.
    for (const PortWrite &w : engineWrites(t)) {
        if (w.first == sim::hobraport::Command && w.second == command)
            started = true;
        else if (started && w.first == sim::hobraport::PixelData)
            words.push_back(w.second);
    }
    return words;
}

// The FIFO room each wait asked for: a wait reads the status until bit
// (8 - n) is clear, and each read drains one entry, so the last read of a
// run of reads shows 8 - n queued entries when the run spun at least once.
std::vector<int> waits(const sim::Trace &t) {
    std::vector<int> out;
    uint32_t last = 0;
    bool inRun = false;
    // Each status read overwrites `last`, so only the final read of a run counts; the first port
    // write after the run closes it and records one wait, and reads left at the end of the trace
    // record nothing.
    for (const sim::Access &a : t.runs()) {
        const bool status =
            a.kind == sim::Access::PortIn &&
            (a.address == sim::hobraport::Command || a.address == sim::hobraport::Status2);
        if (status) {
            last = a.value;
            inRun = true;
        } else if (a.kind == sim::Access::PortOut && inRun) {
            // Example: a last status of 0x0F has four bits set and gives a wait for 4 free
            // entries; a status with none of its low eight bits set gives a wait for 8.
            out.push_back(8 - std::popcount(last & 0xFFu));
            inRun = false;
        }
    }
    return out;
}

// `n` register writes the engine takes without effect, behind status reads
// that saw the FIFO empty and the engine idle.
void queueWrites(int n) {
    // The empty loop spins on the status until both tested bits are clear, and gives up after 100
    // reads so that a stuck engine cannot hang the test.
    for (int i = 0; i < 100 && (inw(0x9AE8) & 0x201); i++)
        ;
    for (int i = 0; i < n; i++)
        outw(0xF6E8, 0x07);
}

std::string caseName(int alu, uint32_t pm) {
    return "alu " + std::to_string(alu) + " planemask " + std::to_string(pm);
}

// ---- the data port ----

TEST(HobraTransfer, ImageWordsRunOnAcrossRowsAndReadNothingPastTheImage) {
    harness::Screen s("hobra", smallBoard(8), quiet());
    ASSERT_TRUE(s.start()) << s.failureText();
    struct Case {
        BoxRec box;
        int stride;
        std::vector<uint16_t> words; // pixel i of the buffer is i + 1
    };
    // Tracing the first case: the buffer holds 1 to 11, the rows are 1-3, 5-7 and 9-11, and the
    // stride skips 4 and 8; pixels pair low byte first across row ends, so 3 and 5 share 0x0503,
    // and 11 is left alone in 0x000B.
    const Case cases[] = {
        // 3 x 3, stride 4: the odd last row's word is its last pixel alone.
        {{3, 2, 6, 5}, 4, {0x0201, 0x0503, 0x0706, 0x0A09, 0x000B}},
        {{0, 0, 1, 3}, 1, {0x0201, 0x0003}},                 // 1 x 3
        {{5, 7, 9, 9}, 4, {0x0201, 0x0403, 0x0605, 0x0807}}, // 4 x 2 burst
        {{10, 1, 13, 2}, 3, {0x0201, 0x0003}},               // an odd total
        {{20, 10, 22, 12}, 5, {0x0201, 0x0706}},             // even width, wider stride
    };
    for (const Case &c : cases) {
        const int w = c.box.x2 - c.box.x1, h = c.box.y2 - c.box.y1;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // The buffer ends exactly at the last pixel of the last row (3 x 3, stride 4 gives 4 * 2 +
        // 3 = 11 bytes), so any read past the image would fall outside the vector.
        std::vector<uint8_t> pixels(size_t(c.stride) * size_t(h - 1) + size_t(w));
        // Values start at 1, so a zero byte in an expected word can only be the padding of an odd
        // final word.
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = uint8_t(i + 1);
        s.machine().clearTrace();
        s.drawImage(c.box, pixels, c.stride);
        // Only the words after this image command are compared, so setup traffic that comes before
        // it does not count.
        EXPECT_EQ(dataWords(s.machine().trace(), 0x53F1), c.words);
        EXPECT_SCREEN_SAME(s);
    }
    EXPECT_EQ(s.failureText(), "");
}

TEST(HobraTransfer, AcrossPlaneWordsAreTheSameWithAndWithoutRepbug) {
    for (int repbug : {0, 1}) {
        SCOPED_TRACE("REPBUG " + std::to_string(repbug));
        graf::Config c = smallBoard(8);
        // The expectations below are the same for both REPBUG values, so both transfer routines
        // must put identical words on the port.
        c.ints["REPBUG"] = repbug;
        harness::Screen s("hobra", c, quiet());
        ASSERT_TRUE(s.start()) << s.failureText();
        uint8_t bytes[] = {0x01, 0x80, 0x0F, 0xF0, 0xFF, 0x00};
        s.machine().clearTrace();
        // apBlockOut is called directly on the private record, so no box, clip or command setup
        // comes between the bytes and the data port.
        privateOf(s).apBlockOut(bytes, 6);
        std::vector<uint16_t> words;
        for (const PortWrite &w : engineWrites(s.machine().trace()))
            if (w.first == sim::hobraport::PixelData)
                words.push_back(w.second);
        EXPECT_EQ(words, (std::vector<uint16_t>{0x0010, 0x0200, 0x001E, 0x1E00, 0x1E1E, 0}));

        // A long transfer needs no allocation: with every one refused, each
        // byte still becomes its word.
        std::vector<uint8_t> many(300);
        for (size_t i = 0; i < many.size(); i++)
            many[i] = uint8_t(i * 7);
        // failAllocationAfter(0) refuses every allocation; it is set back to -1 right after the
        // call so that the checks and freeScreen allocate normally.
        server::failAllocationAfter(0);
        s.machine().clearTrace();
        privateOf(s).apBlockOut(many.data(), int(many.size()));
        server::failAllocationAfter(-1);
        words.clear();
        for (const PortWrite &w : engineWrites(s.machine().trace()))
            if (w.first == sim::hobraport::PixelData)
                words.push_back(w.second);
        // One word per byte, and none dropped, even with 300 bytes and no memory available.
        ASSERT_EQ(words.size(), many.size());
        EXPECT_EQ(words[1], 0x001C);   // 0x07: pixels 0 to 2 in bits 4, 3, 2
        EXPECT_EQ(words[299], 0x0816); // 0x2D
        EXPECT_EQ(s.failureText(), "");
        // Each round frees its screen before the next Screen is built with the other REPBUG value.
        s.freeScreen();
    }
}

// With four entries free the burst is four words, then the status again.
TEST(HobraTransfer, BurstsAreSizedToTheFreeEntries) {
    harness::Screen s("hobra", smallBoard(8), quiet());
    ASSERT_TRUE(s.start()) << s.failureText();
    // Four queued writes leave four entries free, which the first status read shows as 15, with
    // four bits set.
    queueWrites(4);
    uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    s.machine().clearTrace();
    privateOf(s).apBlockOut(bytes, 6); // the burst-paced routine without REPBUG
    std::vector<std::string> seen;
    for (const sim::Access &a : s.machine().trace().runs())
        if (a.kind == sim::Access::PortIn)
            seen.push_back("status " + std::to_string(a.value & 0xFF));
        else if (a.kind == sim::Access::PortOut && a.address == sim::hobraport::PixelData)
            seen.push_back("word");
    ASSERT_GE(seen.size(), 6u);
    // The first status read is followed by exactly four words, and then the status is read again
    // before the remaining two words.
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 5),
              (std::vector<std::string>{"status 15", "word", "word", "word", "word"}));
    EXPECT_EQ(seen[5].substr(0, 6), "status");
    // All six bytes still go out as words, across two bursts.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "word"), 6);
    EXPECT_EQ(s.failureText(), "");
}

TEST(HobraTransfer, F82C481WaitsForAnEmptyFifoBeforeTheFirstDataWord) {
    for (int key : {0, 1}) {
        SCOPED_TRACE("F82C481 " + std::to_string(key));
        graf::Config c = smallBoard(8);
        // Both values of the F82C481 key are run; only the last status read before the first data
        // word tells them apart.
        c.ints["F82C481"] = key;
        harness::Screen s("hobra", c, quiet());
        ASSERT_TRUE(s.start()) << s.failureText();
        s.machine().clearTrace();
        s.drawImage({0, 0, 4, 1}, {1, 2, 3, 4}, 4);
        // The status reads between the command and the first data word.
        std::vector<uint32_t> between;
        bool afterCommand = false;
        // Collects the status reads that fall after the command write and before the next port
        // write, which is the first data word.
        for (const sim::Access &a : s.machine().trace().runs()) {
            if (a.kind == sim::Access::PortOut && a.address == sim::hobraport::Command)
                afterCommand = true;
            else if (afterCommand && a.kind == sim::Access::PortOut)
                break;
            else if (afterCommand && a.kind == sim::Access::PortIn)
                between.push_back(a.value & 0xFF);
        }
        ASSERT_FALSE(between.empty());
        // With the key set, that last read shows a status of 0, an empty FIFO; without it, words
        // are sent while entries are still queued.
        if (key)
            EXPECT_EQ(between.back(), 0u); // FIFO empty
        else
            EXPECT_NE(between.back(), 0u); // the burst goes behind the command
        EXPECT_SCREEN_SAME(s);
        s.freeScreen();
    }
}

// ---- pixels on both boards ----

class HobraDraw : public testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        s = std::make_unique<harness::Screen>("hobra", smallBoard(GetParam()), quiet());
        ASSERT_TRUE(s->start()) << s->failureText();
        // A random background gives the alus that read the destination varied pixels to combine
        // with.
        s->fillRandom(11);
    }
    // A plane mask that leaves some planes out, kept within the plane count of each depth.
    uint32_t someMask() const { return GetParam() == 8 ? 0x5Au : 0x0Au; }
    std::unique_ptr<harness::Screen> s;
};

INSTANTIATE_TEST_SUITE_P(Planes, HobraDraw, testing::Values(8, 4),
                         [](const auto &info) { return "planes" + std::to_string(info.param); });

TEST_P(HobraDraw, SolidBoxesSpansAndPointsOverAlusAndPlaneMasks) {
    // Two masks times the sixteen alus from GXclear to GXset inclusive make 32 rounds, and the
    // screen is compared against the reference after each round.
    for (uint32_t pm : {s->allPlanes(), someMask()})
        for (int alu = GXclear; alu <= GXset; alu++) {
            SCOPED_TRACE(caseName(alu, pm));
            // The foreground is masked to the planes the depth has, so the 4-plane board gets a
            // pixel it can hold.
            const Pixel fg = 0x9Cu & s->allPlanes();
            GCPtr gc = s->createGC({.alu = alu, .planemask = pm, .fg = fg});
            // Empty boxes among them are skipped, the walk goes on.
            s->drawSolidRects({{0, 0, 10, 10},
                               {5, 5, 5, 20},
                               {20, 20, 30, 30},
                               {40, 9, 60, 9},
                               {100, 40, 128, 64}},
                              fg ^ 0x5, alu, pm);
            // A zero width among the spans draws nothing; the pairs close up.
            s->fillSpans(gc, {{60, 30}, {61, 31}, {0, 32}, {127, 33}, {70, 34}},
                         {10, 0, 128, 1, 3});
            // The points include (0, 0), (127, 0), (0, 63) and (127, 63).
            s->drawPoints({{0, 0}, {127, 0}, {0, 63}, {127, 63}, {64, 48}}, fg + 3, alu, pm);
            EXPECT_SCREEN_SAME(*s);
        }
    EXPECT_EQ(s->failureText(), "");
}

TEST_P(HobraDraw, CopiesInEveryOverlapDirection) {
    struct Case {
        const char *what;
        BoxRec dst;
        DDXPointRec src;
    };
    // The cases cover the four overlap directions, a shift of one pixel, a copy onto itself, a
    // single pixel from the far corner, and boxes that are empty by width and by height, where y2
    // is less than y1.
    const Case cases[] = {
        {"right and down", {25, 14, 65, 44}, {20, 10}},
        {"left and up", {20, 10, 60, 40}, {25, 14}},
        {"right and up", {25, 10, 65, 40}, {20, 14}},
        {"left and down", {20, 14, 60, 44}, {25, 10}},
        {"one pixel right", {21, 10, 61, 40}, {20, 10}},
        {"onto itself", {20, 10, 60, 40}, {20, 10}},
        {"one pixel", {127, 63, 128, 64}, {0, 0}},
        {"empty", {30, 30, 30, 40}, {0, 0}},
        {"empty height", {30, 30, 40, 29}, {0, 0}},
    };
    // The copies build on one another's results, since each one reads pixels that earlier copies
    // wrote.
    for (uint32_t pm : {s->allPlanes(), someMask()})
        for (int alu : {GXcopy, GXxor, GXinvert, GXorReverse})
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(c.what) + " " + caseName(alu, pm));
                s->copyRect(c.dst, c.src, alu, pm);
                EXPECT_SCREEN_SAME(*s);
            }
    EXPECT_EQ(s->failureText(), "");
}

// ZeroSegRec of the segment from (x1, y1) to (x2, y2), both end points
// drawn, its error terms multiplied by `scale` (the same line).
ZeroSegRec segment(int x1, int y1, int x2, int y2, int scale = 1) {
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int major = std::max(dx, dy), minor = std::min(dx, dy);
    ZeroSegRec z{};
    z.x = int16_t(x1);
    z.y = int16_t(y1);
    // A zero step counts as positive, so a vertical or a one-point segment gets signdx 1.
    z.signdx = int16_t(x2 >= x1 ? 1 : -1);
    z.signdy = int16_t(y2 >= y1 ? 1 : -1);
    z.axis = int16_t(dx >= dy ? 0 : 1);
    z.len = int16_t(major + 1);
    // Example: segment(20, 5, 22, 15, 512) gives dx 2, dy 10, major 10, minor 2, axis 1 and len
    // 11, so e1 = 4 * 512 = 2048, e2 = (4 - 20) * 512 = -8192 and e = (4 - 10) * 512 = -3072.
    z.e1 = 2 * minor * scale;
    z.e2 = (2 * minor - 2 * major) * scale;
    z.e = (2 * minor - major) * scale;
    return z;
}

TEST_P(HobraDraw, SegmentsByTheEngineWithinItsErrorRange) {
    ASSERT_FALSE(s->zeroSegsForm());
    const std::vector<ZeroSegRec> segs = {
        segment(10, 10, 120, 10),  segment(120, 12, 10, 12),    segment(5, 0, 5, 63),
        segment(7, 63, 7, 0),      segment(0, 0, 63, 63),       segment(127, 0, 64, 63),
        segment(20, 60, 120, 20),  segment(30, 5, 50, 60),      segment(90, 62, 80, 2),
        segment(100, 40, 100, 40), segment(20, 5, 22, 15, 512), // e2 -8192: still the engine's
    };
    for (uint32_t pm : {s->allPlanes(), someMask()})
        for (int alu : {GXcopy, GXxor, GXandInverted, GXset}) {
            SCOPED_TRACE(caseName(alu, pm));
            // Clearing the log lets the check below see only the calls made in this round.
            server::clearGenCalls();
            GCPtr gc = s->createGC({.alu = alu, .planemask = pm, .fg = 0x3Bu & s->allPlanes()});
            s->zeroSegs(gc, segs);
            EXPECT_SCREEN_SAME(*s);
            // No segment fell back to genSolidZeroSeg, not even the one with e2 -8192.
            EXPECT_TRUE(server::genCallsOf("genSolidZeroSeg").empty());
        }
    EXPECT_EQ(s->failureText(), "");
}

TEST_P(HobraDraw, SegmentsOutsideTheRangeGoToTheLayerAndEmptyOnesDrawNothing) {
    GCPtr gc = s->createGC({.alu = GXxor, .fg = 0x7});
    // dx 8 and dy 4 give e1 = 2 * 4 * 512 = 4096.
    ZeroSegRec e1 = segment(10, 10, 18, 14, 512); // e1 4096
    // A horizontal run of 10 gives e = (0 - 10) * 410 = -4100.
    ZeroSegRec e = segment(10, 20, 20, 20, 410);  // e -4100
    s->zeroSegs(gc, {e1, e});
    EXPECT_SCREEN_SAME(*s);
    const auto calls = server::genCallsOf("genSolidZeroSeg");
    ASSERT_EQ(calls.size(), 2u);
    // Both segments reach genSolidZeroSeg with their terms as given; arguments 8 and 7 hold e1 and
    // e.
    EXPECT_EQ(int32_t(calls[0].args[8]), 4096); // e1, unchanged
    EXPECT_EQ(int32_t(calls[1].args[7]), -4100);

    ZeroSegRec none = segment(30, 30, 40, 30);
    none.len = 0;
    // Draining before the trace is cleared keeps writes still pending from the calls above out of
    // the check.
    s->drain();
    s->machine().clearTrace();
    s->zeroSegs(gc, {none});
    // A segment of length 0 sends no register write at all.
    EXPECT_TRUE(engineWrites(s->machine().trace()).empty());
    EXPECT_SCREEN_SAME(*s);
}

struct TileCase {
    const char *what;
    int width, height; // of the tile
    std::vector<BoxRec> boxes;
    DDXPointRec origin;
    int alu;
    bool generic;     // genTileRects draws it
    int replications; // nfbReplicateArea calls when staged
};

TEST_P(HobraDraw, TilesStagedInTheTileAreaOrByTheLayer) {
    // Cases marked generic go whole to genTileRects; the others are staged, and the count of
    // nfbReplicateArea calls they make is checked.
    const TileCase cases[] = {
        {"one box, GXcopy", 16, 20, {{4, 4, 60, 50}}, {0, 0}, GXcopy, true, 0},
        {"two boxes, GXcopy", 16, 20, {{4, 4, 30, 30}, {40, 2, 120, 60}}, {3, 5}, GXcopy, false, 2},
        {"one box, GXxor", 16, 20, {{4, 4, 60, 30}}, {0, 0}, GXxor, false, 1},
        {"GXxor in bands", 16, 20, {{2, 1, 126, 63}, {0, 0, 5, 5}}, {1, 2}, GXxor, false, 1},
        {"origin right of and below",
         12,
         10,
         {{10, 5, 40, 30}, {50, 6, 51, 7}},
         {100, 60},
         GXor,
         false,
         1},
        {"wider than half the TileArea",
         440,
         4,
         {{0, 0, 100, 20}, {0, 30, 9, 40}},
         {0, 0},
         GXand,
         true,
         0},
        {"more than half its height",
         8,
         40,
         {{0, 0, 100, 20}, {0, 30, 9, 40}},
         {0, 0},
         GXxor,
         true,
         0},
    };
    for (uint32_t pm : {s->allPlanes(), someMask()})
        for (const TileCase &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " planemask " + std::to_string(pm));
            std::vector<uint8_t> tile(size_t(c.width) * size_t(c.height));
            for (size_t i = 0; i < tile.size(); i++)
                tile[i] = uint8_t((i * 37 + i / size_t(c.width) * 11) & s->allPlanes());
            server::clearGenCalls();
            s->tileRects(c.boxes, tile, c.width, c.width, c.height, c.origin, c.alu, pm);
            EXPECT_SCREEN_SAME(*s);
            EXPECT_EQ(server::genCallsOf("genTileRects").size(), c.generic ? 1u : 0u);
            if (!c.generic) {
                EXPECT_EQ(int(server::genCallsOf("nfbReplicateArea").size()), c.replications);
            }
        }
    EXPECT_EQ(s->failureText(), "");
}

// ---- register traffic where pixels do not tell ----

TEST(HobraDrawTrace, SpansGoInPairsBehindAnEmptyFifo) {
    harness::Screen s("hobra", smallBoard(8), quiet());
    ASSERT_TRUE(s.start()) << s.failureText();
    GCPtr gc = s.createGC({.fg = 5});
    struct Case {
        std::vector<int> widths;
        std::vector<int> waits;
        int strokes;
    };
    // Widths 4, 5 and 6 show a wait of 5, then 8 for an empty FIFO before the next pair, then 4;
    // the zero widths in the third case add neither a wait nor a stroke, and a lone zero still
    // shows the first wait.
    const Case cases[] = {{{4, 5, 6}, {5, 8, 4}, 3},
                          {{4, 5}, {5, 8}, 2},
                          {{4, 0, 6, 0}, {5, 8}, 2}, // zero widths are left out
                          {{0}, {5}, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.widths.size());
        std::vector<DDXPointRec> starts;
        for (size_t i = 0; i < c.widths.size(); i++)
            starts.push_back({int16_t(3 + i), int16_t(2 * i)});
        // Filling the FIFO first makes every wait spin, so waits() has a run to read for each one.
        queueWrites(8);
        s.machine().clearTrace();
        s.fillSpans(gc, starts, c.widths);
        EXPECT_EQ(waits(s.machine().trace()), c.waits);
        int strokes = 0;
        for (const PortWrite &w : engineWrites(s.machine().trace()))
            strokes += w == PortWrite{sim::hobraport::Command, 0x201B};
        EXPECT_EQ(strokes, c.strokes);
        EXPECT_SCREEN_SAME(s);
    }
    EXPECT_EQ(s.failureText(), "");
}

TEST(HobraDrawTrace, DownRightCopyStartsAtTheBottomRightCorners) {
    harness::Screen s("hobra", smallBoard(8), quiet());
    ASSERT_TRUE(s.start()) << s.failureText();
    s.machine().clearTrace();
    s.copyRect({25, 14, 65, 44}, {20, 10}, GXcopy, 0xFF);
    // Tracing a down-right copy of 40 x 30: the source corner is (20 + 40 - 1, 10 + 30 - 1) = (59,
    // 39), the destination corner is (64, 43), and then width - 1 = 39 and height - 1 = 29.
    const std::vector<PortWrite> expected = {{0xFEE8, 0xA000}, {0xEEE8, 0xFF},  {0xEAE8, 0xFF},
                                             {0xFAE8, 0x67},   {0xC6E8, 59},    {0xC2E8, 39},
                                             {0xCEE8, 64},     {0xCAE8, 43},    {0xD6E8, 39},
                                             {0xFEE8, 29},     {0x9AE8, 0xC053}};
    EXPECT_EQ(engineWrites(s.machine().trace()), expected);
    s.machine().clearTrace();
    // The opposite direction ends with another command word; the alu and the plane mask are left
    // at their defaults.
    s.copyRect({20, 10, 60, 40}, {25, 14});
    const std::vector<PortWrite> w = engineWrites(s.machine().trace());
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.back(), (PortWrite{0x9AE8, 0xC0F3}));
    EXPECT_SCREEN_SAME(s);
}

TEST(HobraDrawTrace, SolidBoxesGoWholeAndSkipTheEmptyOnes) {
    harness::Screen s("hobra", smallBoard(8), quiet());
    ASSERT_TRUE(s.start()) << s.failureText();
    s.machine().clearTrace();
    s.drawSolidRects({{0, 0, 10, 10}, {5, 5, 5, 20}, {20, 20, 30, 30}}, 9, GXcopy, 0xFF);
    // The colour and the masks are written once for all boxes; each drawn box then gets its corner
    // and its extents of 9, the empty {5, 5, 5, 20} gets nothing, and each ends with the same
    // command word.
    const std::vector<PortWrite> expected = {
        {0xFEE8, 0xA000}, {0xFAE8, 0x27}, {0xE6E8, 9}, {0xEAE8, 0xFF}, {0xEEE8, 0xFF},
        {0xC6E8, 0},      {0xC2E8, 0},    {0xD6E8, 9}, {0xFEE8, 9},    {0x9AE8, 0x80B3},
        {0xC6E8, 20},     {0xC2E8, 20},   {0xD6E8, 9}, {0xFEE8, 9},    {0x9AE8, 0x80B3}};
    EXPECT_EQ(engineWrites(s.machine().trace()), expected);
    EXPECT_SCREEN_SAME(s);
}

TEST(HobraDrawTrace, ClipTakesTheFirstBoxOrTheFullClipInEitherRegisterForm) {
    for (const char *file : {kBoard8, kBoardAti}) {
        SCOPED_TRACE(file);
        const bool ati = file == kBoardAti;
        harness::Screen s("hobra", board(file), quiet());
        ASSERT_TRUE(s.start()) << s.failureText();
        const BoxRec full = privateOf(s).fullClip;
        s.machine().clearTrace();
        // Only the first of several boxes becomes the clip; an empty list, next, brings back
        // fullClip.
        s.setClipRegions({{10, 20, 30, 40}, {0, 0, 5, 5}, {50, 50, 60, 60}});
        EXPECT_EQ(box(privateOf(s).clip), (std::vector<int>{10, 20, 30, 40}));
        s.setClipRegions({});
        EXPECT_EQ(box(privateOf(s).clip), box(full));
        // Both forms take an inclusive right and bottom, cut to 12 bits.
        const uint16_t x2 = uint16_t((full.x2 - 1) & 0xFFF), y2 = uint16_t((full.y2 - 1) & 0xFFF);
        // The ATI form writes four ports with plain values (29, 39); the other form packs an index
        // into the high nibble of one port, as in 0x401D for a right edge of 29.
        const std::vector<PortWrite> expected =
            ati ? std::vector<PortWrite>{{0xDAEE, 10}, {0xDEEE, 20}, {0xE2EE, 29}, {0xE6EE, 39},
                                         {0xDAEE, 0},  {0xDEEE, 0},  {0xE2EE, x2}, {0xE6EE, y2}}
                : std::vector<PortWrite>{{0xFEE8, 0x200A},
                                         {0xFEE8, 0x1014},
                                         {0xFEE8, 0x401D},
                                         {0xFEE8, 0x3027},
                                         {0xFEE8, 0x2000},
                                         {0xFEE8, 0x1000},
                                         {0xFEE8, uint16_t(0x4000 | x2)},
                                         {0xFEE8, uint16_t(0x3000 | y2)}};
        EXPECT_EQ(engineWrites(s.machine().trace()), expected);
        EXPECT_EQ(s.failureText(), "");
        s.freeScreen();
    }
}

TEST(HobraDrawTrace, SwitchToTheConsoleClearsScreenAndOffScreenMemory) {
    harness::Screen s("hobra", smallBoard(8), quiet());
    ASSERT_TRUE(s.start()) << s.failureText();
    s.fillRandom(3);
    const BoxRec full = privateOf(s).fullClip;
    s.switchAway();
    const uint8_t *vram = adapter(s).vram()->data();
    size_t nonZero = 0;
    // Every byte of fullClip, walked with the adapter's line pitch, must be zero after the switch.
    for (int y = full.y1; y < full.y2; y++)
        for (int x = full.x1; x < full.x2; x++)
            nonZero += vram[size_t(y) * sim::HobraAdapter::kLinePixels + size_t(x)] != 0;
    EXPECT_EQ(nonZero, 0u);
    // The engine must also be idle when the switch returns.
    EXPECT_FALSE(adapter(s).engine().busy());
    s.switchBack();
    EXPECT_EQ(s.failureText(), "");
    s.freeScreen();
}

} // namespace
