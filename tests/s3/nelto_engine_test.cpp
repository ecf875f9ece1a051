// The nelto engine model's protocol, as a driver that gets it wrong meets it:
// host data counted per row, register writes and status reads while host
// words are owed, processor access while busy, the finite command queue,
// commands while stopped, the start that needs 20 ms, and engine access
// without the register decoding.
#include <algorithm>

#include "hwio.h"
#include "nelto_fixture.h"

namespace neltotest {
namespace {

class NeltoEngineProtocol : public testing::Test {
  public:
    void SetUp() override { start(neltoConfig(64, 16, 8)); }
    void start(const graf::Config &cfg) {
        s = std::make_unique<harness::Screen>(
            "nelto", cfg,
            harness::Options{.reporter = [this](const std::string &m) { reported.push_back(m); }});
        ASSERT_TRUE(s->start()) << s->failureText();
        ASSERT_TRUE(reported.empty()) << reported[0];
        regs = neltoOf(*s).memory() + 0x1000000;
        engine().setBusyReads(2);
        engine().clearLog();
    }
    sim::NeltoEngine &engine() { return neltoOf(*s).neltoEngine(); }
    void write(uint32_t offset, uint32_t v) { mmWrite32(regs + offset, v); }
    uint32_t status() { return mmRead32(regs + 0x8504); }
    void idle() {
        while (!(status() & 0x2000))
            ;
    }
    bool saw(const std::string &what) {
        for (const std::string &m : s->machine().failures())
            if (m.find(what) != std::string::npos)
                return true;
        return false;
    }
    // The first `bytes` of video memory filled with the next random bytes
    // of `seed`, and `want` a copy of the whole memory.
    void randomMemory(size_t bytes, uint32_t &seed, std::vector<uint8_t> &want) {
        uint8_t *mem = neltoOf(*s).vram()->data();
        for (size_t i = 0; i < bytes; i++) {
            seed = seed * 1103515245u + 12345u;
            mem[i] = uint8_t(seed >> 16);
        }
        want.assign(mem, mem + neltoOf(*s).vram()->size());
    }
    // The per-pixel rule's walk of a w x h command from (x0, y0): f(r, i,
    // x, y) for each pixel in order, rightwards and down (else leftwards and
    // up), less those outside the clip box when `clip` is set.
    struct Box {
        int left, right, top, bottom;
    };
    template <class F>
    static void walk(int x0, int y0, int w, int h, bool forward, bool clip, Box box, F f) {
        for (int r = 0; r < h; r++)
            for (int i = 0; i < w; i++) {
                const int x = forward ? x0 + i : x0 - i;
                const int y = forward ? y0 + r : y0 - r;
                if (clip && (x < box.left || x > box.right || y < box.top || y > box.bottom))
                    continue;
                f(r, i, x, y);
            }
    }
    // The pattern's colour at (x, y): the bit of row y & 7, leftmost first.
    static uint32_t patternColour(uint64_t pattern, int x, int y, uint32_t fg, uint32_t bg) {
        const uint8_t row = uint8_t(pattern >> (8 * (y & 7)));
        return (row >> (7 - (x & 7))) & 1 ? fg : bg;
    }
    // ROP3 bit by bit over `bits` bits: the code's bit at P << 2 | S << 1 | D.
    static uint32_t rop3Rule(uint8_t code, uint32_t p, uint32_t s, uint32_t d, int bits) {
        uint32_t v = 0;
        for (int bit = 0; bit < bits; bit++) {
            const int idx =
                int((p >> bit) & 1) << 2 | int((s >> bit) & 1) << 1 | int((d >> bit) & 1);
            v |= uint32_t((code >> idx) & 1) << bit;
        }
        return v;
    }
    // A command of w x h pixels from (sx, sy) to (dx, dy), without its clip
    // bit when `clip` is not set and walking leftwards and up when
    // `forward` is not.
    void issue(uint32_t cmd, bool clip, bool forward, int w, int h, int sx, int sy, int dx,
               int dy) {
        if (!clip)
            cmd &= ~0x2u;
        if (!forward)
            cmd &= ~0x6000000u;
        write(0xA500, cmd);
        write(0xA504, uint32_t(w - 1) << 16 | uint32_t(h));
        write(0xA508, uint32_t(sx) << 16 | uint32_t(sy));
        write(0xA50C, uint32_t(dx) << 16 | uint32_t(dy));
    }
    // Video memory byte for byte as `want`, and nothing the machine objects to.
    void expectMemory(const std::vector<uint8_t> &want) {
        const uint8_t *mem = neltoOf(*s).vram()->data();
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < want.size(); i++)
            if (mem[i] != want[i] && differ++ == 0)
                first = i;
        EXPECT_EQ(differ, 0u) << "the first at offset " << first;
        ASSERT_TRUE(s->machine().failures().empty()) << s->machine().failures().front();
    }
    // A 9 x 2 monochrome expansion at (1, 1): two words a row.
    void startMono() {
        idle();
        write(0xA500, 0x06000BE3u | (0xCCu << 17));
        write(0xA508, 0);
        write(0xA504, 8u << 16 | 2u);
        write(0xA50C, 1u << 16 | 1u);
    }

    std::unique_ptr<harness::Screen> s;
    std::vector<std::string> reported;
    uint8_t *regs = nullptr;
};

// Pattern fills over memory that holds other values, each pixel as the
// per-pixel rule has it (the pattern bit picks the colour, then the code
// with no source): codes that leave the destination unread and ones that
// read it; patterns of one bit value, mixed ones, and mixed ones of one
// colour; with and without the clip; from either corner; with rows apart
// and with a stride shorter than the rectangle, so rows overlap.
TEST_F(NeltoEngineProtocol, PatternFillsMatchThePerPixelRule) {
    const uint8_t codes[] = {0xF0, 0x00, 0xFF, 0x0F, 0x5A, 0xAA};
    const uint64_t patterns[] = {0, ~uint64_t{0}, 0x8142241818244281ull};
    struct Colours {
        uint32_t fg, bg;
    } colours[] = {{0x5C, 0xA3}, {0x77, 0x77}};
    uint32_t seed = 7;
    std::vector<uint8_t> want;
    for (uint32_t stride : {64u, 8u})
        for (bool clip : {false, true})
            for (bool forward : {true, false})
                for (uint64_t pattern : patterns)
                    for (const Colours &c : colours)
                        for (uint8_t code : codes) {
                            SCOPED_TRACE("stride " + std::to_string(stride) + ", " +
                                         std::string(clip ? "clip" : "no clip") +
                                         (forward ? ", forward" : ", backward") + ", pattern " +
                                         std::to_string(pattern) + ", fg " + std::to_string(c.fg) +
                                         ", code " + std::to_string(code));
                            randomMemory(16 * stride, seed, want);
                            const int x0 = forward ? 5 : 25, y0 = forward ? 3 : 9, w = 21, h = 7;
                            const int left = 8, right = 30, top = 4, bottom = 12;
                            walk(x0, y0, w, h, forward, clip, {left, right, top, bottom},
                                 [&](int, int, int x, int y) {
                                     uint8_t &d = want[size_t(y) * stride + size_t(x)];
                                     const uint32_t p = patternColour(pattern, x, y, c.fg, c.bg);
                                     d = uint8_t(rop3Rule(code, p, 0, d, 8));
                                 });
                            idle();
                            write(0xA4D8, 0);                     // destination base
                            write(0xA4E4, stride << 16 | stride); // strides
                            write(0xA4DC, uint32_t(left) << 16 | uint32_t(right));
                            write(0xA4E0, uint32_t(top) << 16 | uint32_t(bottom));
                            write(0xA4E8, uint32_t(pattern));
                            write(0xA4EC, uint32_t(pattern >> 32));
                            write(0xA4F4, c.fg);
                            write(0xA4F0, c.bg);
                            issue(0x16000123u | uint32_t(code) << 17, clip, forward, w, h, 0, 0, x0,
                                  y0);
                            idle();
                            expectMemory(want);
                        }
}

// Blits at one, two and three bytes a pixel over memory that holds other
// values, each pixel as the per-pixel rule has it (bit by bit, the code's
// bit at P << 2 | S << 1 | D): from the screen with the source two columns
// either side of the destination in the same rows (so a copy the wrong way
// smears) or in other rows, from host colour data, and from host
// monochrome data opaque and transparent; codes that take the source alone,
// mix it with the destination, or mix all three; from either corner, with
// and without the clip.
TEST_F(NeltoEngineProtocol, BlitsMatchThePerPixelRule) {
    enum Source { ScreenLeft, ScreenRight, ScreenBelow, HostColour, HostMono, HostMonoClear };
    const char *const names[] = {"screen, two left", "screen, two right", "screen, rows below",
                                 "host colour",      "host mono",         "host mono, transparent"};
    const uint8_t codes[] = {0xCC, 0x66, 0xB8, 0xE2};
    const uint64_t pattern = 0x8142241818244281ull;
    const uint32_t patFg = 0xA5C31E, patBg = 0x3C5A96, srcFg = 0x0FF0C3, srcBg = 0x71E8D4;
    const uint32_t stride = 128;
    const int w = 13, h = 5;
    const int left = 6, right = 14, top = 4, bottom = 6;
    uint32_t seed = 11;
    std::vector<uint8_t> want;
    for (int n = 1; n <= 3; n++)
        for (int source = ScreenLeft; source <= HostMonoClear; source++)
            for (bool clip : {false, true})
                for (bool forward : {true, false})
                    for (uint8_t code : codes) {
                        SCOPED_TRACE(std::to_string(n) + " bytes, " + names[source] +
                                     (clip ? ", clip" : ", no clip") +
                                     (forward ? ", forward" : ", backward") + ", code " +
                                     std::to_string(code));
                        const bool host = source >= HostColour;
                        const bool mono = source >= HostMono;
                        randomMemory(24 * stride, seed, want);
                        const int x0 = forward ? 4 : 16, y0 = forward ? 3 : 7;
                        const int sx0 = source == ScreenLeft    ? x0 - 2
                                        : source == ScreenRight ? x0 + 2
                                                                : x0 + 1,
                                  sy0 = source == ScreenBelow ? y0 + 9 : y0;
                        const uint32_t rowBytes =
                            (uint32_t(mono ? (w + 7) / 8 : w * n) + 3) / 4 * 4;
                        std::vector<uint8_t> hostBytes(rowBytes * h);
                        for (uint8_t &b : hostBytes) {
                            seed = seed * 1103515245u + 12345u;
                            b = uint8_t(seed >> 16);
                        }
                        auto load = [&](size_t at) {
                            uint32_t v = 0;
                            for (int k = 0; k < n; k++)
                                v |= uint32_t(want[at + size_t(k)]) << (8 * k);
                            return v;
                        };
                        walk(
                            x0, y0, w, h, forward, clip, {left, right, top, bottom},
                            [&](int r, int i, int x, int y) {
                                uint32_t src = 0;
                                if (!host) {
                                    const int sx = forward ? sx0 + i : sx0 - i;
                                    const int sy = forward ? sy0 + r : sy0 - r;
                                    src = load(size_t(sy) * stride + size_t(sx) * size_t(n));
                                } else if (!mono) {
                                    for (int k = 0; k < n; k++)
                                        src |=
                                            uint32_t(
                                                hostBytes[size_t(r) * rowBytes + size_t(i * n + k)])
                                            << (8 * k);
                                } else {
                                    const bool set =
                                        (hostBytes[size_t(r) * rowBytes + size_t(i / 8)] >>
                                         (7 - i % 8)) &
                                        1;
                                    if (!set && source == HostMonoClear)
                                        return;
                                    src = set ? srcFg : srcBg;
                                }
                                const uint32_t pat = patternColour(pattern, x, y, patFg, patBg);
                                const size_t at = size_t(y) * stride + size_t(x) * size_t(n);
                                const uint32_t v = rop3Rule(code, pat, src, load(at), 8 * n);
                                for (int k = 0; k < n; k++)
                                    want[at + size_t(k)] = uint8_t(v >> (8 * k));
                            });
                        idle();
                        write(0xA4D4, 0); // source base
                        write(0xA4D8, 0); // destination base
                        write(0xA4E4, stride << 16 | stride);
                        write(0xA4DC, uint32_t(left) << 16 | uint32_t(right));
                        write(0xA4E0, uint32_t(top) << 16 | uint32_t(bottom));
                        write(0xA4E8, uint32_t(pattern));
                        write(0xA4EC, uint32_t(pattern >> 32));
                        write(0xA4F4, patFg);
                        write(0xA4F0, patBg);
                        write(0xA4FC, srcFg);
                        write(0xA4F8, srcBg);
                        uint32_t cmd = 0x06000123u | uint32_t(n - 1) << 2 | uint32_t(code) << 17;
                        if (host)
                            cmd |= 0x880u;
                        if (mono)
                            cmd |= 0x40u;
                        if (source == HostMonoClear)
                            cmd |= 0x200u;
                        issue(cmd, clip, forward, w, h, sx0, sy0, x0, y0);
                        if (host)
                            for (size_t k = 0; k < hostBytes.size(); k += 4)
                                write(0x0000, uint32_t(hostBytes[k]) |
                                                  uint32_t(hostBytes[k + 1]) << 8 |
                                                  uint32_t(hostBytes[k + 2]) << 16 |
                                                  uint32_t(hostBytes[k + 3]) << 24);
                        idle();
                        expectMemory(want);
                    }
}

TEST_F(NeltoEngineProtocol, HostWordsArePaddedRows) {
    startMono();
    EXPECT_EQ(engine().wordsOwed(), 2u);
    write(0x0000, 0x000080FFu);
    write(0x0000, 0x00000080u);
    EXPECT_EQ(engine().wordsOwed(), 0u);
    ASSERT_EQ(engine().log().size(), 1u);
    idle();
    EXPECT_TRUE(s->machine().failures().empty());
}

// Host data words in runs (one repeated store to the port) do what the
// same words one by one do: the picture, the reports, the words still owed
// and the log, whether the runs end with the command, short of it or past
// it, start part way through it, come with no command owed, or arrive
// while the engine's registers are not decoded; untraced, where the engine
// takes a run at once, and traced.
TEST_F(NeltoEngineProtocol, HostWordRunsActAsSingleWords) {
    struct Case {
        const char *name;
        std::vector<uint32_t> runs; // word counts; the command owes 6
        bool command, decoded, traced;
    };
    const Case cases[] = {
        {"the owed words", {6}, true, true, false},
        {"after a single word", {1, 5}, true, true, false},
        {"two runs", {4, 2}, true, true, false},
        {"short of the end", {4}, true, true, false},
        {"past the end", {8}, true, true, false},
        {"across the end", {3, 5}, true, true, false},
        {"none owed", {3}, false, true, false},
        {"not decoded", {3, 5}, true, false, false},
        {"traced, across the end", {3, 5}, true, true, true},
    };
    const uint32_t stride = 128;
    uint32_t seed = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> words;
        for (uint32_t n : c.runs)
            for (uint32_t i = 0; i < n; i++) {
                seed = seed * 1103515245u + 12345u;
                words.push_back(seed);
            }
        struct Outcome {
            std::vector<uint8_t> memory;
            std::vector<std::string> reported;
            uint32_t owed;
            size_t logged;
            uint32_t lastHostWords;
            int undecoded;
            size_t traced;
            bool operator==(const Outcome &) const = default;
        };
        Outcome outcome[2];
        const uint32_t memorySeed = seed;
        for (bool inRuns : {false, true}) {
            uint32_t memSeed = memorySeed;
            std::vector<uint8_t> unused;
            randomMemory(8 * stride, memSeed, unused);
            s->machine().setTracing(c.traced);
            s->machine().clearTrace();
            engine().clearLog();
            reported.clear();
            idle();
            if (c.command) {
                // A 5 x 3 colour blit from host data at one byte a pixel:
                // two words a row.
                write(0xA4D8, 0);
                write(0xA4E4, stride << 16 | stride);
                write(0xA500, 0x06000121u | 0x880u | 0x66u << 17);
                write(0xA504, 4u << 16 | 3u);
                write(0xA50C, 2u << 16 | 1u);
            }
            const int undecodedBefore = neltoOf(*s).undecodedAccesses();
            if (!c.decoded)
                neltoOf(*s).vga().crtc.setReg(0x59, 0xD0);
            size_t at = 0;
            for (uint32_t n : c.runs) {
                if (inRuns)
                    mmWriteRep32(regs, words.data() + at, n);
                else
                    for (uint32_t i = 0; i < n; i++)
                        write(0x0000, words[at + i]);
                at += n;
            }
            neltoOf(*s).vga().crtc.setReg(0x59, 0xE0);
            Outcome &o = outcome[inRuns];
            o.owed = engine().wordsOwed();
            o.logged = engine().log().size();
            o.lastHostWords = o.logged ? engine().log().back().hostWords : 0;
            o.undecoded = neltoOf(*s).undecodedAccesses() - undecodedBefore;
            o.traced = engineWrites(*s).size();
            engine().drain();
            idle();
            o.reported = reported;
            const uint8_t *mem = neltoOf(*s).vram()->data();
            o.memory.assign(mem, mem + 8 * stride);
        }
        EXPECT_EQ(outcome[0].lastHostWords, c.command && words.size() >= 6 ? 6u : 0u);
        EXPECT_TRUE(outcome[1] == outcome[0]);
        for (size_t i = 0; i < std::max(outcome[0].reported.size(), outcome[1].reported.size());
             i++)
            EXPECT_EQ(i < outcome[1].reported.size() ? outcome[1].reported[i] : "(none)",
                      i < outcome[0].reported.size() ? outcome[0].reported[i] : "(none)");
        EXPECT_EQ(outcome[1].traced, c.traced ? words.size() + (c.command ? 5 : 0) : 0);
    }
}

struct Mistake {
    const char *name;
    void (*act)(NeltoEngineProtocol &);
    const char *message;
};

TEST_F(NeltoEngineProtocol, MistakesAreReported) {
    const Mistake mistakes[] = {
        {"register write while owed", [](NeltoEngineProtocol &t) { t.write(0xA4F4, 1); },
         "register write of 0x1 at 0xA4F4 while 2 host data words"},
        {"status read while owed", [](NeltoEngineProtocol &t) { t.status(); },
         "status read while 2 host data words"},
        {"surplus word",
         [](NeltoEngineProtocol &t) {
             t.write(0, 0);
             t.write(0, 0);
             t.write(0, 0);
         },
         "host data word 0x0 with none owed"},
        {"drained while owed", [](NeltoEngineProtocol &t) { t.s->drain(); },
         "the engine was drained while 2 host data words"},
    };
    for (const Mistake &m : mistakes) {
        SCOPED_TRACE(m.name);
        startMono();
        m.act(*this);
        EXPECT_TRUE(saw(m.message)) << s->failureText();
        engine().drain();
    }
}

TEST_F(NeltoEngineProtocol, ProcessorAccessWhileBusyIsReported) {
    idle();
    write(0xA500, 0x16000123u | (0xF0u << 17));
    write(0xA504, 3u << 16 | 2u);
    write(0xA50C, 0);
    ASSERT_TRUE(engine().busy());
    volatile uint8_t *fb = neltoOf(*s).memory();
    fb[100] = 1;
    EXPECT_FALSE(s->machine().failures().empty());
}

// Writes made while a command runs wait in a 16-entry queue that gives back
// an entry per status read; one-pixel commands never fill it.
TEST_F(NeltoEngineProtocol, TheCommandQueueHoldsSixteenWrites) {
    engine().setBusyReads(40);
    idle();
    write(0xA500, 0x16000123u | (0xF0u << 17));
    write(0xA504, 3u << 16 | 2u);
    write(0xA50C, 0); // starts: busy from here
    for (int i = 0; i < 16; i++)
        write(0xA4F4, uint32_t(i));
    EXPECT_EQ(engine().queued(), 16);
    EXPECT_TRUE(s->machine().failures().empty()) << s->failureText();
    status();
    write(0xA4F4, 16); // the entry the read gave back
    EXPECT_TRUE(s->machine().failures().empty()) << s->failureText();
    write(0xA4F4, 17);
    EXPECT_TRUE(saw("register write of 0x11 at 0xA4F4 with the command queue full (16 entries)"));
    idle();
    EXPECT_EQ(engine().queued(), 0);

    // Points: each a one-pixel fill, done before the next write arrives.
    reported.clear();
    write(0xA504, 1);
    for (int i = 0; i < 40; i++)
        write(0xA50C, uint32_t(i) << 16 | 3u);
    EXPECT_EQ(engine().queued(), 0);
    EXPECT_TRUE(reported.empty()) << reported[0];
}

TEST_F(NeltoEngineProtocol, CommandsNeedAKnownTypeAndFormat) {
    idle();
    write(0xA504, 0u << 16 | 1u);
    write(0xA500, 0x08000001u); // type 1
    write(0xA50C, 0);
    EXPECT_TRUE(saw("type 1"));
    write(0xA500, 0x1600013Fu); // format 7
    write(0xA50C, 0);
    EXPECT_TRUE(saw("destination format 7"));
}

TEST_F(NeltoEngineProtocol, AccessWithoutDecodingIsReported) {
    neltoOf(*s).vga().crtc.setReg(0x59, 0xD0);
    status();
    EXPECT_TRUE(saw("the linear window is at 0xD0000000"));
    neltoOf(*s).vga().crtc.setReg(0x59, 0xE0);
    neltoOf(*s).vga().crtc.setReg(0x53, 0x00);
    status();
    EXPECT_TRUE(saw("memory-mapped registers are off"));
}

// After a reset the engine reads stopped until 20 ms of machine time have
// passed since the command that followed the release.
TEST_F(NeltoEngineProtocol, StartNeedsHoldReleaseCommandAndTime) {
    write(0x8504, 0x8000);
    EXPECT_EQ(status() & 0x2000, 0u);
    write(0x8504, 0x4000);
    write(0xA500, 0x78010002u);
    EXPECT_EQ(status() & 0x2000, 0u);
    s->machine().advance(19999);
    EXPECT_EQ(status() & 0x2000, 0u);
    write(0xA500, 0x16000123u);
    write(0xA50C, 0);
    EXPECT_TRUE(saw("started while the engine is stopped"));
    s->machine().advance(1);
    EXPECT_EQ(status() & 0x2000, 0x2000u);
    // Release without hold does nothing.
    write(0x8504, 0x4000);
    write(0xA500, 0x78010002u);
    EXPECT_EQ(status() & 0x2000, 0x2000u);
}

} // namespace
} // namespace neltotest
