// The Mach32 engine's pixel paths against the rule they follow one pixel at a
// time: host pixels and host bits taken a transfer at a time, runs of the
// colour, the monochrome and the colour pattern, and read-back, over random
// video memory, at the edges of the scissors and of video memory, with words
// that end one row and start the next, with mixes that read the destination
// and with partial write masks. The expected memory comes from a per-pixel
// model written here from the rules in models/ati/mach32_engine.h.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "models/common/adapter.h"
#include "grafinfo/grafstore.h"
#include "machine/machine.h"
#include "models/ati/mach32_board.h"
#include "models/common/s3_engine.h"
#include "nfb.h"

namespace {

using sim::Mach32Adapter;

constexpr uint32_t kMemSize = 0x80000;

struct Clip {
    int left, top, right, bottom;
};

struct Mix {
    int fg, bg;
    uint32_t writeMask;
};

// The per-pixel rule: a pixel inside the scissors whose bytes lie in video
// memory takes the mix of its source and its old value, under the write mask.
struct RefPen {
    std::vector<uint8_t> *mem;
    int bytes;
    uint32_t line;
    Clip clip;
    Mix mix;
    void plot(int x, int y, bool fg, uint32_t src) const {
        if (x < clip.left || x > clip.right || y < clip.top || y > clip.bottom)
            return;
        if (x < 0 || y < 0 || line == 0)
            return;
        const uint64_t at = (uint64_t(y) * line + uint64_t(x)) * uint64_t(bytes);
        if (at + uint64_t(bytes) > mem->size())
            return;
        uint8_t *p = mem->data() + at;
        const uint32_t pm = bytes == 2 ? 0xFFFFu : 0xFFu;
        const uint32_t dst = bytes == 2 ? uint32_t(p[0] | p[1] << 8) : p[0];
        const uint32_t mixed = sim::ibm8514Mix(fg ? mix.fg : mix.bg, src & pm, dst);
        const uint32_t v = ((mixed & mix.writeMask) | (dst & ~mix.writeMask)) & pm;
        p[0] = uint8_t(v);
        if (bytes == 2)
            p[1] = uint8_t(v >> 8);
    }
};

// A rectangle under a data path, a case of the tables below.
struct RectCase {
    const char *what;
    int bits;
    uint16_t path;
    int xs, xe, ys, ye;
    Clip clip;
    Mix mix{7, 7, 0xFFFF};
    uint32_t lineAfterHalf = 0; // the board's line length changed mid-stream
    bool refused = false;
};

class Mach32PathTest : public ::testing::Test {
  public:
    // A 512 KB board at `bits` per pixel, lines of `line` pixels, random
    // memory, and the engine's colours, mixes, masks and scissors.
    void build(int bits, uint32_t line, const Clip &clip, const Mix &mix, uint32_t seed) {
        sim::Machine::reset();
        m = &sim::Machine::current();
        graf::Builder b;
        b.adapter("mach32").integer("MEMSIZE", int(kMemSize));
        cfg = b.build();
        adapter.reset(static_cast<Mach32Adapter *>(sim::makeAdapter(cfg, *m).release()));
        ASSERT_NE(adapter, nullptr);
        outw(0x7AEE, bits == 16 ? 0x20 : 0x10);
        outw(0x76EE, uint16_t(line / 8));
        rng.seed(seed);
        uint8_t *mem = adapter->vram()->data();
        for (uint32_t i = 0; i < kMemSize; i++)
            mem[i] = uint8_t(rng());
        const uint16_t pm = bits == 16 ? 0xFFFF : 0xFF;
        fg = uint16_t(rng()) & pm;
        bg = uint16_t(rng()) & pm;
        write(0xDAEE, uint16_t(clip.left));
        write(0xDEEE, uint16_t(clip.top));
        write(0xE2EE, uint16_t(clip.right));
        write(0xE6EE, uint16_t(clip.bottom));
        write(0xBAEE, uint16_t(mix.fg));
        write(0xB6EE, uint16_t(mix.bg));
        write(0xAAE8, uint16_t(mix.writeMask));
        write(0xA6E8, fg);
        write(0xA2E8, bg);
        write(0xAEE8, 0xFFFF);
        expected.assign(mem, mem + kMemSize);
        pen = RefPen{&expected, bits / 8, line, clip, mix};
    }
    static void room() {
        while (inw(0x9AEE) != 0)
            ;
    }
    // A register write after a status read has shown room for it.
    static void write(uint16_t port, uint16_t v) {
        room();
        outw(port, v);
    }
    // A rectangle under a data path: the y end's write starts it.
    static void rect(uint16_t path, int xs, int xe, int ys, int ye) {
        write(0xCEEE, path);
        write(0xA6EE, uint16_t(xs));
        write(0xAAEE, uint16_t(xe));
        write(0x82E8, uint16_t(ys));
        write(0xAEEE, uint16_t(ye));
    }
    std::string failureText() const {
        std::string s;
        for (const std::string &f : m->failures())
            s += f + "\n";
        return s;
    }
    // No report, or only that of an operation refused for reaching past
    // video memory.
    void expectReports(bool refused) const {
        if (refused)
            EXPECT_NE(failureText().find("reaches past video memory"), std::string::npos)
                << failureText();
        else
            EXPECT_EQ(failureText(), "");
    }
    // The first differing byte of video memory, or "" when it is as expected.
    std::string memoryDiff() const {
        const uint8_t *mem = adapter->vram()->data();
        for (uint32_t i = 0; i < kMemSize; i++)
            if (mem[i] != expected[i])
                return "byte " + std::to_string(i) + ": " + std::to_string(mem[i]) + ", expected " +
                       std::to_string(expected[i]);
        return "";
    }

    sim::Machine *m = nullptr;
    graf::Config cfg;
    std::unique_ptr<Mach32Adapter> adapter;
    std::mt19937 rng;
    uint16_t fg = 0, bg = 0;
    std::vector<uint8_t> expected;
    RefPen pen{};
};

// The pixels of a rectangle in drawing order: x over the half-open range
// between its start and end (right to left when the start is the larger),
// y from its start towards its end, which is not drawn.
std::vector<std::pair<int, int>> rectWalk(int xs, int xe, int ys, int ye) {
    std::vector<std::pair<int, int>> walk;
    const int dx = xs <= xe ? 1 : -1, dy = ys <= ye ? 1 : -1;
    const int x0 = xs <= xe ? xs : xs - 1;
    for (int j = 0; j < std::abs(ye - ys); j++)
        for (int i = 0; i < std::abs(xe - xs); i++)
            walk.push_back({x0 + dx * i, ys + dy * j});
    return walk;
}

// Host data in every form over rectangles that the scissors and the ends of
// rows cut, each transfer's pixels drawn as the per-pixel rule draws them.
TEST_F(Mach32PathTest, HostDataFollowsThePerPixelRule) {
    const Clip open{0, 0, 0xFFF, 0xFFF};
    const Mix copy{7, 7, 0xFFFF}, xorAll{5, 5, 0xFFFF};
    const RectCase cases[] = {
        {"pixels, words over odd rows", 8, 0x5211, 3, 10, 4, 9, open, copy},
        {"pixels, scissors cut every side", 8, 0x5211, 2, 21, 1, 12, {5, 3, 16, 9}, copy},
        {"pixels leftwards and up, xor", 8, 0x5211, 20, 7, 12, 2, {9, 4, 17, 8}, xorAll},
        {"pixels left of 0, partial mask", 8, 0x5211, -5, 6, 0, 3, open, {0xC, 7, 0x5A}},
        {"byte pixels, reading mix", 8, 0x4011, 30, 37, 20, 25, {31, 0, 35, 23}, {0xE, 7, 0xFF}},
        {"wide pixels, scissors, mask", 16, 0x5211, 1, 12, 2, 7, {3, 3, 9, 5}, {0xB, 7, 0xF0F0}},
        {"bits, opaque, odd width", 8, 0x3251, 4, 27, 6, 11, {6, 0, 23, 0xFFF}, copy},
        {"bits, transparent, leftwards", 8, 0x3251, 40, 11, 9, 3, {12, 4, 37, 7}, {7, 3, 0xFF}},
        {"byte bits, xor, mask", 8, 0x2051, 0, 13, 0, 5, {1, 1, 11, 3}, {5, 0xA, 0x3C}},
        {"wide bits, reading mixes", 16, 0x3251, 5, 22, 10, 14, {7, 11, 19, 13}, {8, 6, 0xFFFF}},
        {"pixels copied, partial mask", 8, 0x5211, 6, 17, 2, 6, {7, 0, 15, 0xFFF}, {7, 7, 0xF00F}},
        {"wide pixels copied, low mask", 16, 0x5211, 9, 2, 8, 4, open, {7, 7, 0x00FF}},
        {"pixels at the end of memory", 8, 0x5211, 1015, 1024, 509, 512, open, xorAll},
        {"pixels past memory", 8, 0x5211, 1015, 1024, 509, 513, open, copy, 0, true},
        {"line grows mid-stream", 16, 0x5211, 0, 41, 250, 256, open, xorAll, 1032},
        {"line shrinks mid-stream", 8, 0x3251, 3, 30, 500, 512, {4, 0, 27, 999}, xorAll, 1016},
    };
    uint32_t seed = 1;
    for (const RectCase &c : cases) {
        SCOPED_TRACE(c.what);
        build(c.bits, 1024, c.clip, c.mix, seed++);
        const bool hostBits = (c.path & 0xF0) == 0x50;
        const int transfer = (c.path & 0x1000) ? 16 : 8;
        rect(c.path, c.xs, c.xe, c.ys, c.ye);
        const auto walk = rectWalk(c.xs, c.xe, c.ys, c.ye);
        const int perTransfer = hostBits ? transfer : (c.bits == 16 ? 1 : transfer / 8);
        const int transfers = int((walk.size() + size_t(perTransfer) - 1) / size_t(perTransfer));
        size_t k = 0;
        for (int t = 0; t < transfers; t++) {
            if (c.lineAfterHalf && t == transfers / 2) {
                outw(0x76EE, uint16_t(c.lineAfterHalf / 8));
                pen.line = c.lineAfterHalf;
            }
            const uint16_t v = uint16_t(rng());
            room();
            if (transfer == 16)
                outw(0xE2E8, v);
            else
                outb(0xE2E9, uint8_t(v));
            for (int j = 0; j < perTransfer && k < walk.size(); j++, k++) {
                if (c.refused)
                    continue;
                const auto [x, y] = walk[k];
                if (hostBits) {
                    const bool on = (v >> ((j / 8) * 8 + 7 - j % 8)) & 1;
                    pen.plot(x, y, on, on ? fg : bg);
                } else {
                    pen.plot(x, y, true, c.bits == 16 ? v : (v >> (8 * j)) & 0xFF);
                }
            }
        }
        EXPECT_FALSE(adapter->ext().transferOwed());
        EXPECT_EQ(memoryDiff(), "");
        expectReports(c.refused);
    }
}

// The mix table against the per-pixel rule: every code under full, empty
// and partial write masks, at both pixel sizes, for sources with bits above
// the pixel's and destinations of every kind; and what it says of a fixed
// source (keeps everything, or one value whatever the destination held).
TEST(Mach32MixTest, FollowsThePerPixelRule) {
    std::mt19937 rng(5);
    for (const uint32_t bits : {0xFFu, 0xFFFFu}) {
        for (const uint32_t mask : {0xFFFFFFFFu, 0u, 0xFFFF00FFu, 0x5A5Au, 0xFFFFFFF0u}) {
            for (int code = 0; code < 16; code++) {
                SCOPED_TRACE(testing::Message()
                             << "bits " << bits << " mask " << mask << " code " << code);
                const sim::Mach32Mix mix(code, mask, bits);
                auto rule = [&](uint32_t s, uint32_t d) {
                    return ((sim::ibm8514Mix(code, s & bits, d) & mask) | (d & ~mask)) & bits;
                };
                std::vector<uint32_t> values = {0, bits, 0xFFFFFFFFu, 0x12345678u};
                for (int k = 0; k < 12; k++)
                    values.push_back(uint32_t(rng()));
                for (const uint32_t src : values) {
                    const sim::Mach32Mix::Ink ink = mix.ink(src);
                    for (uint32_t dst : values) {
                        dst &= bits; // what video memory holds
                        const uint32_t want = rule(src, dst);
                        ASSERT_EQ(mix.apply(src, dst), want) << src << " over " << dst;
                        ASSERT_EQ(ink.over(dst), want) << src << " over " << dst;
                        if (mix.keepsDestination() || ink.keepsAll) {
                            ASSERT_EQ(want, dst);
                        }
                        if (!mix.readsDestination() || ink.fixed) {
                            ASSERT_EQ(want, rule(src, 0));
                        }
                    }
                }
            }
        }
    }
}

// Rectangles of the foreground colour in every mix, one after the other on
// one board while the write mask, the scissors, the line length and the
// pixel size change between them: each drawn as the per-pixel rule draws it
// with the registers of its own start. Rows long and short, left to right
// and back, up and down, cut by the scissors and by the end of memory.
TEST_F(Mach32PathTest, ColourRectanglesFollowThePerPixelRule) {
    struct Geometry {
        int xs, xe, ys, ye;
        Clip clip;
        bool lastRows = false; // ys and ye count back from the end of memory
    };
    const Geometry shapes[] = {
        {3, 60, 2, 7, {0, 0, 0xFFF, 0xFFF}},          // long rows
        {41, 2, 9, 4, {5, 5, 30, 7}},                 // leftwards and up, cut on every side
        {7, 9, 1, 12, {0, 3, 0xFFF, 10}},             // two pixels a row
        {-6, 25, 0, 3, {0, 0, 20, 0xFFF}},            // from left of 0
        {470, 512, 4, 0, {0, 0, 0xFFF, 0xFFF}, true}, // the last rows of memory
    };
    const uint32_t masks[] = {0xFFFF, 0x00FF, 0xF00F, 0x3C, 0};
    for (const int bits : {8, 16}) {
        build(bits, 1024, {0, 0, 0xFFF, 0xFFF}, {7, 7, 0xFFFF}, uint32_t(300 + bits));
        int n = 0;
        for (int code = 0; code < 16; code++) {
            for (const Geometry &g : shapes) {
                const uint32_t mask = masks[n++ % std::size(masks)];
                const uint32_t line = (n % 3 == 0) ? 512 : 1024;
                SCOPED_TRACE(testing::Message()
                             << bits << " bits, mix " << code << ", mask " << mask << ", line "
                             << line << ", from " << g.xs << ", " << g.ys);
                if (line != pen.line) {
                    outw(0x76EE, uint16_t(line / 8));
                    pen.line = line;
                }
                write(0xDAEE, uint16_t(g.clip.left));
                write(0xDEEE, uint16_t(g.clip.top));
                write(0xE2EE, uint16_t(g.clip.right));
                write(0xE6EE, uint16_t(g.clip.bottom));
                write(0xBAEE, uint16_t(code));
                write(0xAAE8, uint16_t(mask));
                pen.clip = g.clip;
                pen.mix = {code, code, mask};
                const int rows = int(kMemSize / (line * uint32_t(bits / 8)));
                const int ys = g.lastRows ? rows - g.ys : g.ys;
                const int ye = g.lastRows ? rows - g.ye : g.ye;
                rect(0x2011, g.xs, g.xe, ys, ye);
                for (const auto &[x, y] : rectWalk(g.xs, g.xe, ys, ye))
                    pen.plot(x, y, true, fg);
                ASSERT_EQ(memoryDiff(), "");
                ASSERT_EQ(failureText(), "");
            }
        }
    }
}

// Runs in the eight directions with each source, starting and ending outside
// the scissors, at the end of video memory, and with pattern lengths the run
// does not fill evenly; the pattern index moves on at every step, drawn or
// not, and stays put when a run is refused.
TEST_F(Mach32PathTest, RunsFollowThePerPixelRule) {
    struct Case {
        const char *what;
        int bits;
        uint16_t path;
        int dir;
        bool noLast;
        int x0, y0, steps;
        Clip clip;
        Mix mix;
        int patternLength = 0, patternIndex = 0;
        bool refused = false;
    };
    const Clip open{0, 0, 0xFFF, 0xFFF};
    const Clip box{10, 10, 30, 30};
    const Mix copy{7, 7, 0xFFFF}, xorAll{5, 5, 0xFFFF};
    const Case cases[] = {
        {"colour right, in and out", 8, 0x2011, 0, false, 4, 20, 40, box, copy},
        {"colour up-left over a corner", 8, 0x2011, 3, false, 35, 33, 30, box, {5, 5, 0x3C}},
        {"mono right, odd length", 8, 0x2031, 0, false, 2, 12, 45, box, {5, 7, 0xFF}, 6, 4},
        {"mono left, end undrawn", 8, 0x2031, 4, true, 40, 15, 37, box, {7, 3, 0xFF}, 31, 30},
        {"mono up-right, index past", 8, 0x2031, 1, false, 8, 34, 29, box, {12, 11, 0xFF}, 9, 200},
        {"mono up", 16, 0x2031, 2, false, 20, 40, 35, box, {5, 0xE, 0x0FF0}, 16, 3},
        {"mono down-right from x < 0", 8, 0x2031, 7, false, -3, 5, 20, open, copy, 32, 7},
        {"colour pattern down", 8, 0xA011, 6, false, 15, 4, 33, box, {7, 7, 0xFF}, 31, 5},
        {"colour pattern down-left, xor", 8, 0xA011, 5, true, 35, 6, 35, box, xorAll, 12, 11},
        {"colour pattern, partial mask", 8, 0xA011, 0, false, 8, 20, 25, box, {7, 7, 0x33}, 7, 2},
        {"wide colour pattern right", 16, 0xA011, 0, false, 5, 11, 30, box, {14, 7, 0xFFFF}, 15},
        {"mono down to the last row", 8, 0x2031, 6, false, 9, 500, 11, open, copy, 5, 1},
        {"mono down past memory", 8, 0x2031, 6, false, 9, 500, 12, open, copy, 5, 1, true},
        {"past memory, scissored", 8, 0x2011, 6, false, 9, 500, 30, {0, 0, 0xFFF, 511}, copy},
        {"no pixels", 8, 0x2031, 0, true, 12, 12, 0, box, copy, 5, 9},
        {"colour right, long, copy", 8, 0x2011, 0, false, 3, 7, 90, open, copy},
        {"colour left, long, ones",
         8,
         0x2011,
         4,
         false,
         95,
         8,
         80,
         {4, 0, 70, 0xFFF},
         {2, 2, 0xFF}},
        {"colour left, long, not source", 8, 0x2011, 4, true, 80, 9, 70, open, {4, 4, 0xFF}},
        {"colour right, long, keeps", 8, 0x2011, 0, false, 2, 9, 60, open, {3, 3, 0xFF}},
        {"colour right, long, masked", 8, 0x2011, 0, false, 2, 9, 60, open, {7, 7, 0xF0}},
        {"wide colour left, long, zero", 16, 0x2011, 4, false, 60, 3, 50, open, {1, 1, 0xFFFF}},
        {"mono right, long, fixed mixes", 8, 0x2031, 0, false, 1, 4, 70, open, {2, 1, 0xFF}, 19, 3},
    };
    const int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    const int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    uint32_t seed = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        build(c.bits, 1024, c.clip, c.mix, seed++);
        uint16_t words[18];
        for (uint16_t &w : words)
            w = uint16_t(rng());
        write(0xCEEE, c.path);
        write(0x82EE, c.path == 0x2031 ? 16 : 0);
        for (int i = c.path == 0x2031 ? 16 : 0; i < 18; i++)
            write(0x8EEE, words[i]);
        write(0xD2EE, uint16_t(c.patternLength));
        write(0xD6EE, uint16_t(c.patternIndex));
        write(0xA2EE, uint16_t(8 | (c.noLast ? 4 : 0) | c.dir << 5));
        write(0x86E8, uint16_t(c.x0));
        write(0x82E8, uint16_t(c.y0));
        write(0x96EE, uint16_t(c.steps));

        // The rule: every pixel of the run takes the pattern index's bit or
        // pixel and moves the index on; pixels outside the scissors are not
        // drawn.
        int index = c.patternIndex;
        const int pixels = c.steps + (c.noLast ? 0 : 1);
        for (int k = 0; !c.refused && k < pixels; k++) {
            const int x = c.x0 + k * kDx[c.dir], y = c.y0 + k * kDy[c.dir];
            if (c.path == 0x2011) {
                pen.plot(x, y, true, fg);
                continue;
            }
            const int length = c.path == 0x2031 ? c.patternLength % 32 + 1 : c.patternLength + 1;
            const int i = index % length;
            index = (i + 1) % length;
            if (c.path == 0x2031) {
                const int j = i % 16;
                const bool on = (words[16 + i / 16] >> ((j / 8) * 8 + 7 - j % 8)) & 1;
                pen.plot(x, y, on, on ? fg : bg);
            } else if (c.bits == 16) {
                pen.plot(x, y, true, words[i % 16]);
            } else {
                pen.plot(x, y, true, (words[(i / 2) % 16] >> (i % 2 ? 8 : 0)) & 0xFF);
            }
        }
        EXPECT_EQ(memoryDiff(), "");
        EXPECT_EQ(inw(0xD6EE), index);
        EXPECT_EQ(int16_t(adapter->ext().regs().curX), c.x0 + c.steps * kDx[c.dir]);
        EXPECT_EQ(int16_t(adapter->ext().regs().curY), c.y0 + c.steps * kDy[c.dir]);
        expectReports(c.refused);
    }
}

// Rectangles whose source is video memory (a copy, or one bit plane
// expanded to the two colours) and the 8514-style copy, over themselves in
// every direction, cut by the scissors, with mixes that read the
// destination and partial write and read masks: each pixel read as the walk
// reaches it and drawn by the per-pixel rule.
TEST_F(Mach32PathTest, VideoMemorySourcesFollowThePerPixelRule) {
    struct Case {
        const char *what;
        int bits;
        uint16_t path;                 // 0x6011 or 0x2071 rectangles; 0xC0B1 the 8514-style copy
        int sx, sy;                    // the source's start
        int xs, xe, ys, ye;            // the destination (a copy: x, y, width, height)
        int srcStart, srcEnd, srcDown; // the source x range and y direction
        Clip clip;
        Mix mix;
        uint32_t readMask = 0xFFFF;
    };
    const Clip open{0, 0, 0xFFF, 0xFFF};
    const Clip box{12, 6, 40, 20};
    const Mix copy{7, 7, 0xFFFF}, xorAll{5, 5, 0xFFFF};
    const Case cases[] = {
        {"copy right and down onto itself", 8, 0x6011, 10, 5, 14, 50, 8, 24, 10, 46, 1, box, copy},
        {"copy left and up, wrapping", 8, 0x6011, 30, 60, 45, 5, 20, 4, 38, 22, 0, box, xorAll},
        {"wide copy, partial masks",
         16,
         0x6011,
         3,
         2,
         5,
         29,
         1,
         9,
         3,
         19,
         1,
         open,
         {0xC, 7, 0x0FF0},
         0xF0FF},
        {"plane, opaque, cut", 8, 0x2071, 4, 4, 2, 60, 3, 15, 4, 64, 1, box, {7, 0xE, 0xFF}, 0x10},
        {"plane, transparent, leftwards",
         16,
         0x2071,
         40,
         30,
         50,
         10,
         12,
         2,
         44,
         20,
         0,
         open,
         {5, 3, 0xFFFF},
         0x8000},
        {"8514 copy onto itself", 8, 0xC0B1, 8, 6, 11, 9, 40, 17, 0, 0, 0, box, {0x8, 7, 0xFF}},
        {"8514 copy, wide, masked",
         16,
         0xC0B1,
         30,
         2,
         2,
         3,
         33,
         9,
         0,
         0,
         0,
         {4, 0, 0xFFF, 8},
         {7, 7, 0x33CC},
         0x0FFF},
        {"8514 copy past the clip's left", 8, 0xC0B1, 0, 30, 0, 31, 25, 5, 0, 0, 0, box, xorAll},
    };
    uint32_t seed = 400;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        build(c.bits, 1024, c.clip, c.mix, seed++);
        write(0xAEE8, uint16_t(c.readMask));
        const uint32_t line = 1024;
        const int bytes = c.bits / 8;
        auto read = [&](int x, int y) {
            const uint8_t *p = expected.data() + (size_t(y) * line + size_t(x)) * size_t(bytes);
            return (bytes == 2 ? uint32_t(p[0] | p[1] << 8) : p[0]) & c.readMask;
        };
        auto draw = [&](int x, int y, uint32_t s) {
            if (c.path == 0x2071)
                pen.plot(x, y, s != 0, s != 0 ? fg : bg);
            else
                pen.plot(x, y, true, s);
        };
        if (c.path == 0xC0B1) {
            const int w = c.xe, h = c.ye;
            write(0xCEEE, 0x6011);
            write(0x86E8, uint16_t(c.sx));
            write(0x82E8, uint16_t(c.sy));
            write(0x8EE8, uint16_t(c.xs));
            write(0x8AE8, uint16_t(c.ys));
            write(0x96E8, uint16_t(w - 1));
            write(0xBEE8, uint16_t(h - 1));
            write(0x9AE8, 0xC0B1);
            for (int row = 0; row < h; row++)
                for (int col = 0; col < w; col++)
                    draw(c.xs + col, c.ys + row, read(c.sx + col, c.sy + row));
        } else {
            write(0x8EE8, uint16_t(c.sx));
            write(0x8AE8, uint16_t(c.sy));
            write(0xB2EE, uint16_t(c.srcStart));
            write(0xBEEE, uint16_t(c.srcEnd));
            write(0xC2EE, uint16_t(c.srcDown));
            rect(c.path, c.xs, c.xe, c.ys, c.ye);
            // The walk: along the source x range from the start, wrapping
            // to its other end on the next source line.
            const int lo = std::min(c.srcStart, c.srcEnd), hi = std::max(c.srcStart, c.srcEnd);
            const bool leftwards = c.srcStart > c.srcEnd;
            int wx = c.sx, wy = c.sy;
            for (const auto &[x, y] : rectWalk(c.xs, c.xe, c.ys, c.ye)) {
                int px;
                if (leftwards) {
                    px = wx - 1;
                    if (px < lo) {
                        px = hi - 1;
                        wy += c.srcDown ? 1 : -1;
                    }
                    wx = px;
                    draw(x, y, read(px, wy));
                } else {
                    px = wx;
                    draw(x, y, read(px, wy));
                    if (++wx >= hi) {
                        wx = lo;
                        wy += c.srcDown ? 1 : -1;
                    }
                }
            }
        }
        EXPECT_EQ(memoryDiff(), "");
        EXPECT_EQ(failureText(), "");
    }
}

// Read-back gives the rectangle's pixels in drawing order whatever the
// scissors, packed into the transfers; memory stays as it was.
TEST_F(Mach32PathTest, ReadBackGivesThePixelsInDrawingOrder) {
    const Clip small{4, 5, 6, 6};
    const RectCase cases[] = {
        {"bytes, odd width", 8, 0x4010, 3, 10, 4, 7, small},
        {"words, right to left and up", 8, 0x5210, 21, 7, 12, 9, small},
        {"words over odd rows", 8, 0x5210, 1, 6, 0, 5, small},
        {"wide pixels, right to left", 16, 0x5210, 9, 2, 3, 6, small},
        {"the last rows of memory", 8, 0x5210, 1018, 1024, 508, 512, small},
        {"line changes mid-stream", 16, 0x5210, 3, 40, 100, 106, small, {7, 7, 0xFFFF}, 512},
    };
    uint32_t seed = 200;
    for (const RectCase &c : cases) {
        SCOPED_TRACE(c.what);
        build(c.bits, 1024, c.clip, c.mix, seed++);
        rect(c.path, c.xs, c.xe, c.ys, c.ye);
        for (int polls = 0; !(inw(0x9AE8) & 0x100) && polls < 100; polls++)
            ;
        const auto walk = rectWalk(c.xs, c.xe, c.ys, c.ye);
        const int bytes = c.bits / 8;
        auto pixel = [&](size_t k) -> uint32_t {
            if (k >= walk.size())
                return 0;
            const uint8_t *p =
                expected.data() +
                (size_t(walk[k].second) * 1024 + size_t(walk[k].first)) * size_t(bytes);
            return bytes == 2 ? uint32_t(p[0] | p[1] << 8) : p[0];
        };
        const int per = c.path == 0x4010 ? 1 : c.bits == 16 ? 1 : 2;
        for (size_t k = 0; k < walk.size(); k += size_t(per)) {
            SCOPED_TRACE(k);
            // The pixels are the ones the start's layout showed.
            if (c.lineAfterHalf && k == walk.size() / 2)
                outw(0x76EE, uint16_t(c.lineAfterHalf / 8));
            if (c.path == 0x4010)
                EXPECT_EQ(inb(0xE2E9), pixel(k));
            else if (c.bits == 16)
                EXPECT_EQ(inw(0xE2E8), pixel(k));
            else
                EXPECT_EQ(inw(0xE2E8), pixel(k) | pixel(k + 1) << 8);
        }
        EXPECT_FALSE(adapter->ext().transferOwed());
        EXPECT_EQ(memoryDiff(), "");
        EXPECT_EQ(failureText(), "");
    }
}

// A read-back whose box reaches past video memory is refused and delivers
// zeros; one of the largest box the registers can give (65535 pixels
// square) must not make the model hold a buffer of its size.
TEST_F(Mach32PathTest, RefusedReadBackDeliversZerosWhateverItsSize) {
    struct Case {
        const char *what;
        int xs, xe, ys, ye;
    };
    for (const Case &c : {Case{"past the last row", 0, 4, 510, 514},
                          Case{"the largest box", 0x7FFF, -0x8000, 0x7FFF, -0x8000}}) {
        SCOPED_TRACE(c.what);
        build(8, 1024, {0, 0, 1023, 511}, {}, 7);
        rect(0x5210, c.xs, c.xe, c.ys, c.ye);
        for (int polls = 0; !(inw(0x9AE8) & 0x100) && polls < 100; polls++)
            ;
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(inw(0xE2E8), 0) << k;
        EXPECT_EQ(memoryDiff(), "");
        expectReports(true);
    }
}

} // namespace
