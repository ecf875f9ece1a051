// rasmo engine access and screen state: the hardware clip, the palette and
// the blanking through it, the console switch and the bounded idle wait.
#include "rasmo_fixture.h"

namespace rasmotest {
namespace {

class RasmoScreen : public testing::Test {
  protected:
    // Clears the machine trace and the DAC's write log after start, so each test sees only the
    // port traffic it causes itself.
    void start(int d) {
        depth = d;
        s = std::make_unique<harness::Screen>("rasmo", rasmoConfig(64, 16, depth), quiet());
        ASSERT_TRUE(s->start()) << s->failureText();
        s->machine().clearTrace();
        mach32Of(*s).dac().clearWrites();
    }
    // Frees the screen only when start created one.
    void TearDown() override {
        if (s)
            s->freeScreen();
    }
    sim::Mach32Adapter &board() { return mach32Of(*s); }
    // Reads the simulated engine's scissor registers as left, top, right and bottom, so tests can
    // compare them with the inclusive edges the hardware holds.
    std::vector<uint16_t> scissors() {
        const sim::S3Regs &r = board().engine().regs();
        return {r.scissorLeft, r.scissorTop, r.scissorRight, r.scissorBottom};
    }
    int depth = 8;
    std::unique_ptr<harness::Screen> s;
};

// Both depths.
class RasmoState : public RasmoScreen, public testing::WithParamInterface<int> {
  protected:
    void SetUp() override { start(GetParam()); }
};

// Depth 8, the one with a palette.
class RasmoState8 : public RasmoScreen {
  protected:
    void SetUp() override { start(8); }
};

// Each TEST_P in RasmoState runs once at depth 8 and once at depth 16, named depth8 and depth16.
INSTANTIATE_TEST_SUITE_P(Depths, RasmoState, testing::Values(8, 16),
                         [](const auto &info) { return "depth" + std::to_string(info.param); });

// ---- the clip ----

TEST_P(RasmoState, ClipRegionsSetTheScissorsInclusive) {
    s->setClipRegions({{10, 20, 110, 220}, {0, 0, 5, 5}});
    // Only the first box reaches the scissors, and its exclusive edges 110 and 220 become the
    // inclusive 109 and 219; the second box does not widen them.
    EXPECT_EQ(scissors(), (std::vector<uint16_t>{10, 20, 109, 219}));
    // The private copy keeps the exclusive edges, which switchBack writes again.
    const rasmoScreenPrivate &p = *privOf(*s);
    EXPECT_EQ((std::vector<int>{p.clipX1, p.clipY1, p.clipX2, p.clipY2}),
              (std::vector<int>{10, 20, 110, 220}));
    s->setClipRegions({});
    EXPECT_EQ(scissors(), (std::vector<uint16_t>{0, 0, 2047, 2047}));
    // Four writes after a wait for four FIFO entries.
    EXPECT_EQ(writesTo(*s, SCISSOR_RIGHT), (std::vector<uint32_t>{109, 2047}));
    EXPECT_GE(readsOf(*s, FIFO_STAT), 2u);
}

TEST_P(RasmoState, RestoreGStateWritesTheStoredClipAgain) {
    s->setClipRegions({{3, 4, 40, 12}});
    s->switchAway();
    // Clearing the trace here means only switchBack's writes are counted: one write of the stored
    // left edge, 3.
    s->machine().clearTrace();
    s->switchBack();
    EXPECT_EQ(scissors(), (std::vector<uint16_t>{3, 4, 39, 11}));
    EXPECT_EQ(writesTo(*s, SCISSOR_LEFT), (std::vector<uint32_t>{3}));
}

// ---- blanking and the palette ----

TEST_P(RasmoState, BlankingGoesThroughTheDepth8Palette) {
    sim::vga::Dac &dac = board().dac();
    if (depth == 16) {
        // Depth 16 has no palette, so blanking reports 0, touches no port, and both colour hooks
        // stay NoopDDA.
        EXPECT_EQ(s->blankScreen(true), 0);
        EXPECT_EQ(s->blankScreen(false), 0);
        EXPECT_TRUE(portWrites(*s).empty()) << show(portWrites(*s));
        EXPECT_EQ(s->nfb()->SetColor, (SetColorProc)NoopDDA);
        EXPECT_EQ(s->nfb()->LoadColormap, (LoadColormapProc)NoopDDA);
        return;
    }
    s->setColor(0, 0xFFFF, 0xFFFF, 0xFFFF);
    s->setColor(5, 0x1000, 0x2000, 0x3000);
    // Blanking at depth 8 reports 1, zeroes the DAC mask and blacks out entry 0, which was white.
    EXPECT_EQ(s->blankScreen(true), 1);
    EXPECT_EQ(dac.mask(), 0);
    EXPECT_EQ(dac.entry(0), (sim::vga::Dac::Entry{0, 0, 0}));
    // While blanked, palette changes do not reach the DAC.
    dac.clearWrites();
    s->setColor(5, 0xFFFF, 0, 0);
    s->installColormap(s->defaultColormap());
    EXPECT_TRUE(dac.writes().empty());
    // Entry 5 still holds the colour set before blanking: 0x1000, 0x2000 and 0x3000 shifted right
    // by 10 give 4, 8 and 12.
    EXPECT_EQ(dac.entry(5), (sim::vga::Dac::Entry{4, 8, 12}));
    // Showing the picture loads the whole installed colormap and the mask.
    EXPECT_EQ(s->blankScreen(false), 1);
    EXPECT_EQ(dac.writes().size(), 256u);
    EXPECT_EQ(dac.writes().front().index, 0);
    EXPECT_EQ(dac.mask(), 0xFF);
    EXPECT_EQ(s->nfb()->SetColor == (SetColorProc)NoopDDA, false);
}

TEST_F(RasmoState8, SixteenBitComponentsReachTheSixBitDac) {
    // Each 16-bit component keeps its top six bits, so 0xFFFF, 0x8000 and 0x03FF give 63, 32 and
    // 0; the index byte goes first, then three data bytes.
    s->setColor(7, 0xFFFF, 0x8000, 0x03FF);
    const std::vector<PortWrite> expected = {{ibm::kDacWriteIndex, 7, 1},
                                             {ibm::kDacData, 63, 1},
                                             {ibm::kDacData, 32, 1},
                                             {ibm::kDacData, 0, 1}};
    EXPECT_EQ(portWrites(*s), expected) << show(portWrites(*s));
    EXPECT_EQ(board().dac().entry(7), (sim::vga::Dac::Entry{63, 32, 0}));
}

TEST_F(RasmoState8, SharedColormapEntriesLoadThroughTheirColours) {
    ColormapPtr map = server::createColormap(s->screen(), &s->screen()->visuals[0]);
    SHAREDCOLOR red{0xFC00, 1}, green{0x0400, 1}, blue{0x8000, 1};
    map->red[3].fShared = 1;
    map->red[3].co.shco = {&red, &green, &blue};
    map->red[4].co.local = {0x4000, 0x0000, 0xFFFF};
    s->installColormap(map);
    // The shared entry takes its values through the SHAREDCOLOR pointers, giving 0xFC00→63,
    // 0x0400→1 and 0x8000→32; local entry 4 gives 0x4000→16, 0→0 and 0xFFFF→63.
    EXPECT_EQ(board().dac().entry(3), (sim::vga::Dac::Entry{63, 1, 32}));
    EXPECT_EQ(board().dac().entry(4), (sim::vga::Dac::Entry{16, 0, 63}));
    EXPECT_EQ(board().dac().mask(), 0xFF);
}

TEST_F(RasmoState8, NullColormapWritesNothing) {
    s->installColormap(nullptr);
    EXPECT_TRUE(portWrites(*s).empty());
}

// ---- the console switch ----

TEST_P(RasmoState, SetTextTwiceRunsSetTextOnce) {
    // The reset count is taken here so the test can check that only the first setGraphics resets
    // the engine.
    const uint64_t resets = board().engine().stats().resets;
    s->saveGState();
    EXPECT_EQ(writesTo(*s, ibm::kSubsysControl), (std::vector<uint32_t>{4}));
    s->setText();
    // The second setText finds RASMO_IN_GRAPHICS already clear and does nothing.
    s->setText();
    EXPECT_EQ(runsOf("SetText"), 1);
    EXPECT_EQ(privOf(*s)->flags & RASMO_IN_GRAPHICS, 0u);
    EXPECT_EQ(s->adapter()->displayPitch(), 0u);

    s->setGraphics();
    // The second setGraphics finds the flag set and skips the switch, so only one reset is added.
    s->setGraphics();
    EXPECT_EQ(runsOf("SetGraphics"), 2); // Init's and this one
    EXPECT_EQ(board().engine().stats().resets, resets + 1);
    EXPECT_EQ(privOf(*s)->flags & RASMO_IN_GRAPHICS, RASMO_IN_GRAPHICS);
    EXPECT_EQ(s->adapter()->displayPitch(), uint32_t(s->pitch()));
    s->restoreGState();
    // At depth 8 the picture is shown with the installed colormap.
    if (depth == 8) {
        EXPECT_EQ(board().dac().mask(), 0xFF);
        EXPECT_NE(s->nfb()->LoadColormap, (LoadColormapProc)NoopDDA);
    }
}

// The idle wait gives up after 1,048,576 status reads and goes on.
TEST_F(RasmoState8, IdleWaitIsBounded) {
    // The poll limit lies above ENGINE_IDLE_LIMIT, and the busy count above both, so the driver's
    // own bound is what ends the wait.
    s->machine().setPollLimit(2000000);
    board().engine().setBusyReads(5000000);
    // A one-pixel copy leaves the engine busy far longer than the wait.
    s->call("copy", [] {
        inw(ibm::kStatus);
        outw(0x86E8, 0);
        outw(0x82E8, 0);
        outw(0x8EE8, 1);
        outw(0x8AE8, 0);
        outw(0x96E8, 0);
        outw(0xBEE8, 0);
        outw(ibm::kStatus, 0xC0B1);
    });
    // Clearing the trace here leaves only saveGState's status reads to be counted.
    s->machine().clearTrace();
    s->saveGState();
    // The wait gives up after exactly ENGINE_IDLE_LIMIT reads and still goes on to write subsystem
    // control.
    EXPECT_EQ(readsOf(*s, ibm::kStatus), size_t{ENGINE_IDLE_LIMIT});
    EXPECT_EQ(writesTo(*s, ibm::kSubsysControl), (std::vector<uint32_t>{4}));
    // This lets the engine go idle again before TearDown frees the screen.
    board().engine().setBusyReads(2);
    board().engine().drain();
}

} // namespace
} // namespace rasmotest
