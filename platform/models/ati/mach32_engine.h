// The Mach32 drawing engine: the 8514/A-style core of models/common/s3_engine.h with
// the Mach32's parameters, and the front end of its extended registers.
//
// The front end (Mach32ExtPorts) answers every port of the engine: the core's
// 8514/A registers are passed on to the core (S3EnginePorts with
// mach32ChipParams()), the extended registers the Mach32 adds are its own.
// All of them sit behind one 16-entry command FIFO:
// - 0x9AEE read: the FIFO status, k queued entries setting the k low bits
//   (a driver waiting for n free entries tests bit 0x10000 >> n). Reading it
//   is a status read of the core and lets the engine progress by one step.
// - 0x9AE8 read: the core's status word, with busy (0x200) also while an
//   extended operation runs or owes transfer words, and data ready (0x100)
//   while a read-back has pixels for the host and the FIFO has drained.
// - 0xCEEE: the data-path configuration; a value outside the table below is
//   reported and not taken.
// - 0xB6EE and 0xBAEE: the background and foreground mix, which are the
//   core's mix registers.
// - 0xDAEE, 0xDEEE, 0xE2EE, 0xE6EE: the left, top, right and bottom scissors
//   (inclusive), which are the core's scissors; values take 12 bits.
// - 0xB2EE and 0xBEEE (source x start and end), 0xC2EE (source y direction:
//   1 down, 0 up) and 0xEEEE (cleared at engine start): kept as written.
//
// The extended rectangle: 0xA6EE (x start), 0xAAEE (x end), 0xAEEE (y end);
// the write of the y end starts it. x covers the half-open range between x
// start and x end, right to left when the start is the larger; y runs from
// the current y (0x82E8) towards the y end, which is not drawn. The current
// x (0x86E8) plays no part in it. Coordinates are 16-bit two's complement
// numbers; pixels outside the scissors are not drawn (so a start left of 0
// is harmless).
//
// Runs: a write of 0x96EE draws a run of that many steps from the current
// position when 0xA2EE bit 3 is set: bits 5-7 are the direction (0 right,
// 1 up-right, 2 up, 3 up-left, 4 left, 5 down-left, 6 down, 7 down-right),
// bit 2 leaves the end pixel undrawn. Afterwards the current position is the
// run's end.
//
// Lines from error terms: with 0xA2EE bit 3 clear a write of 0x96EE draws a
// line of that many steps from the current position, bit 6 making y the
// major axis, bit 5 stepping x up and bit 7 y up (both down otherwise). The
// error term is 0x92E8, the axial increment 0x8AE8 and the diagonal one
// 0x8EE8 (13, 13 and 14 bits, two's complement): before each step a term of
// 0 or less steps along the major axis and adds the axial increment, a
// positive one steps diagonally and adds the diagonal one; bit 2 leaves the
// end pixel undrawn, and the current position ends on it. These are the
// terms the server's segment slots carry.
// Lines by end points: a write of 0 to 0x9AEE rewinds the end-point index;
// four writes of 0xFEEE then give x1, y1, x2, y2 (16-bit two's complement)
// and the fourth draws the line. Which pixels: the model's reading, one
// pixel per position along the major axis (x when |dx| >= |dy|), the one
// whose minor coordinate lies nearest the true line, a tie taking the
// smaller coordinate (the reference renderer's thin-line rule). Bit 2 of
// the line options last written leaves the end pixel undrawn, its other
// bits play no part; the current position ends on the end point. A further
// 0xFEEE write without the rewind, or any other value written to 0x9AEE, is
// reported.
// In the line options, bit 10 (0x400, given with dashed lines) changes
// nothing in this model: the data path alone says where the pixels' colours
// come from.
//
// Pixel sources by data path (the mixes take their code, bits 0-3; the data
// path, not the mix's source bits, says what the source is):
// - 0x2011: the foreground colour (foreground mix); rectangles and runs.
// - 0x2031: the monochrome pattern registers: the bit at the pattern index
//   picks the foreground (foreground mix) or the background (background
//   mix); runs only. 0x82EE selects where 0x8EEE writes go (16 and 17: the
//   two words of the 32-bit monochrome pattern; each write moves the index
//   on by one; colour pattern data, 0 to 15, is not modelled), 0xD2EE holds
//   the pattern length - 1, 0xD6EE the index of the bit the next pixel uses
//   (readable), which advances with every pixel a run or line draws and
//   wraps at the length, running on from one run or line to the next. Pattern bit i is bit (i / 8)
//   * 8 + 7 - i % 8 of its word.
// - 0x2051, 0x3251: host bits, 8- or 16-bit transfers: 1 picks foreground,
//   0 background, as above; most significant bit of each byte first, the
//   low byte of a 16-bit transfer first.
// - 0x2071: one bit plane of video memory (the read plane mask): a source
//   pixel with a read-mask bit set picks the foreground, else the background.
// - 0x4011, 0x5211: host pixels, 8-bit transfers (one 8-bit pixel) or 16-bit
//   transfers (two 8-bit pixels, the first in the low byte, or one 16-bit
//   pixel); foreground mix.
// - 0x4010, 0x5210: the rectangle's pixels read to the host, packed as host
//   pixels; the scissors do not apply.
// - 0x6011: video memory: the source is read from its current position
//   (0x8EE8, 0x8AE8) through the source x range of 0xB2EE and 0xBEEE (the
//   half-open range between them): left to right from the current position
//   when the source x start is the smaller, else right to left from just
//   left of it; past the range's end the source wraps to the range's other
//   end on the next source line in 0xC2EE's direction. So a text cell is
//   read linearly and a copy row by row. The source is masked by the read
//   mask, as the core's blits are. Foreground mix.
// - 0xA011: the colour pattern registers; runs only. 0x82EE 0 to 15 select
//   the sixteen colour pattern words (each 0x8EEE write moves the index on
//   by one): two 8-bit pixels a word, the first in the low byte, or one
//   16-bit pixel. The pixel at the pattern index is the source (foreground
//   mix); the index steps and wraps as for the monochrome pattern. A length
//   past the words held (32 pixels of 8 bits, 16 of 16) is reported.
// - A run under a host-pixel data path (0x4011, 0x5211) takes its pixels from
//   the transfer port, as a rectangle one line high does.
// The 8514-style copy: the command 0xC0B1 written to 0x9AE8 (left to right,
// top to bottom) copies a block of 0x96E8 + 1 by the height (0xBEE8) + 1
// pixels from the current position (0x86E8, 0x82E8) to the destination
// (0x8EE8, 0x8AE8) when the data path (0xCEEE) is video memory (0x6011);
// under any other data path the command goes to the core's 8514/A copy, whose
// mix register says the source. The mix is the
// foreground mix's code (0xBAEE), the source bits of the mix register play no
// part; the write mask, the read mask and the scissors apply as to the
// rectangles. Afterwards the current position is where it was and the
// destination row is the one just below the block (the destination x stays),
// so a next copy may take its destination row from the engine. Other command
// words go to the core as before. The front end's copy reads busy for the
// default number of status reads.
// Host data (and read-back) is one stream over the rectangle in its drawing
// order: a row's end does not start a new transfer; the bits or pixels past
// the rectangle's end in the last transfer are dropped.
//
// Strictness, as the core's, with the choices below:
// - Every register write and every host-data transfer takes a FIFO entry and
//   must fit in the room the last status read showed.
// - 8-bit transfers are byte accesses at 0xE2E9, 16-bit transfers 16-bit
//   accesses at 0xE2E8; any other access to the transfer port is reported.
// - A register write while transfer words are owed, a transfer no operation
//   asked for, a read-back word taken before a status read showed data
//   ready, and an operation that reaches past video memory (it draws
//   nothing) are reported.
// - A host-data or read-back operation may start while an earlier operation
//   runs (it queues behind it).
// - Every extended register takes 16-bit writes only; a byte access, a read
//   of a write-only register or a write of the read-only FIFO status is
//   reported.
// - Operations execute at their start; the engine then reads busy for a few
//   status reads.
// - A stalled FIFO (setStalledFifo, for tests): after each write the FIFO
//   status shows all 16 entries taken, one more freeing per status read, so a
//   driver's wait for n free entries reads 0x9AEE exactly n + 1 times and the
//   waits can be read off the trace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "models/common/s3_engine.h"

namespace sim {

// 16-entry FIFO, 12-bit coordinates, the scissors and the height among the
// multifunction indices, pixel-transfer words counted in the FIFO.
const S3ChipParams &mach32ChipParams();

namespace mach32port {
constexpr uint16_t Status = 0x9AE8;
constexpr uint16_t CurY = 0x82E8;
constexpr uint16_t CurX = 0x86E8;
constexpr uint16_t PixelData = 0xE2E8;   // 16-bit transfers
constexpr uint16_t PixelDataHi = 0xE2E9; // 8-bit transfers
constexpr uint16_t PatternSelect = 0x82EE;
constexpr uint16_t PatternData = 0x8EEE;
constexpr uint16_t RunLength = 0x96EE;
constexpr uint16_t FifoStatus = 0x9AEE;
constexpr uint16_t LineOptions = 0xA2EE;
constexpr uint16_t DestXStart = 0xA6EE;
constexpr uint16_t DestXEnd = 0xAAEE;
constexpr uint16_t DestYEnd = 0xAEEE;
constexpr uint16_t SrcXStart = 0xB2EE;
constexpr uint16_t BgMix = 0xB6EE;
constexpr uint16_t FgMix = 0xBAEE;
constexpr uint16_t SrcXEnd = 0xBEEE;
constexpr uint16_t SrcYDir = 0xC2EE;
constexpr uint16_t DataPath = 0xCEEE;
constexpr uint16_t PatternLength = 0xD2EE;
constexpr uint16_t PatternIndex = 0xD6EE;
constexpr uint16_t ScissorLeft = 0xDAEE;
constexpr uint16_t ScissorTop = 0xDEEE;
constexpr uint16_t ScissorRight = 0xE2EE;
constexpr uint16_t ScissorBottom = 0xE6EE;
constexpr uint16_t EngineClear = 0xEEEE;
constexpr uint16_t LineEndPoints = 0xFEEE;
constexpr uint16_t ErrTerm = 0x92E8;
constexpr uint16_t AxialStep = 0x8AE8;
constexpr uint16_t DiagonalStep = 0x8EE8;
} // namespace mach32port

// The data-path configurations the engine knows.
bool mach32DataPathKnown(uint16_t value);

// A mix code under a write mask, for pixels of the given bits: what the
// per-pixel rule, ((ibm8514Mix(code, src, dst) & mask) | (dst & ~mask)) & bits,
// makes of a source and a destination pixel, without a call or a switch at
// every pixel. The sixteen codes are bitwise functions, so the rule's results
// for all-zero and all-one operands give it for any pair of pixels.
class Mach32Mix {
  public:
    Mach32Mix() = default;
    Mach32Mix(int code, uint32_t writeMask, uint32_t pixelBits);
    // The rule's result for `src` over `dst`.
    [[gnu::always_inline]] uint32_t apply(uint32_t src, uint32_t dst) const {
        return ((src & dst & s1d1_) | (src & ~dst & s1d0_) | (~src & dst & s0d1_) |
                (~src & ~dst & s0d0_)) &
               bits_;
    }
    // Every result is the destination: nothing need be written.
    bool keepsDestination() const { return keeps_; }
    // Some result depends on the destination.
    bool readsDestination() const { return reads_; }
    // What a fixed source makes of any destination.
    struct Ink {
        uint32_t keep = 0, set = 0, bits = 0;
        bool keepsAll = true; // every pixel stays as it is
        bool fixed = false;   // every pixel takes `set`, whatever it held
        [[gnu::always_inline]] uint32_t over(uint32_t dst) const {
            return ((dst & keep) | (~dst & set)) & bits;
        }
    };
    [[gnu::always_inline]] Ink ink(uint32_t src) const {
        Ink k;
        k.keep = (src & s1d1_) | (~src & s0d1_);
        k.set = (src & s1d0_) | (~src & s0d0_);
        k.bits = bits_;
        k.keepsAll = (k.keep & bits_) == bits_ && (k.set & bits_) == 0;
        k.fixed = ((k.keep ^ k.set) & bits_) == 0;
        return k;
    }

  private:
    // Result bits for source and destination bits of 0 and 1.
    uint32_t s0d0_ = 0, s0d1_ = 0, s1d0_ = 0, s1d1_ = 0, bits_ = 0;
    bool keeps_ = true, reads_ = false;
};

struct Mach32ExtRegs {
    uint16_t dataPath = 0;
    uint16_t srcXStart = 0, srcXEnd = 0, srcYDir = 1;
    uint16_t engineClear = 0;
    uint16_t destXStart = 0, destXEnd = 0, destYEnd = 0;
    uint16_t lineOptions = 0;
    uint16_t patternSelect = 0, patternLength = 0, patternIndex = 0;
    uint16_t monoPattern[2] = {0, 0};
    uint16_t colourPattern[16] = {};
    // The destination of 8514-style copies (0x8EE8, 0x8AE8), moved by them.
    uint16_t copyDestX = 0, copyDestY = 0;
    // The current position as the extended operations see it (written
    // through 0x86E8 / 0x82E8, moved by runs).
    uint16_t curX = 0, curY = 0;
    // Line end points given so far (0x9AEE rewinds, 0xFEEE fills).
    int endPointIndex = 0;
    uint16_t endPoints[4] = {0, 0, 0, 0};
};

// Counts of the extended operations, by kind.
struct Mach32ExtStats {
    uint64_t rectangles = 0, runs = 0, hostOps = 0, readBacks = 0, copies = 0;
};

// One 8514-style copy: source, destination, size.
struct Mach32Copy {
    int sx, sy, dx, dy, w, h;
    bool operator==(const Mach32Copy &) const = default;
};

// The front end's state and work. It has no virtual functions, so the
// sanitizer's dynamic-type check, made at every member access of a class
// that has them, is left to the port device's one call (Mach32ExtPorts
// below) rather than made at each of the dozens of accesses an engine
// register write or pixel transfer makes.
class Mach32FrontEnd {
  public:
    explicit Mach32FrontEnd(S3EngineCore &core) : core_(core), corePorts_(core) {}
    // The extended ports and, passed on to the core, the 8514/A ones, all
    // answered by `device`.
    void attach(Machine &m, PortDevice &device);
    uint32_t in(uint16_t port, int width);
    void out(uint16_t port, int width, uint32_t value);
    // Ends a running operation (owed words are dropped) and the busy time.
    void drain();

    const Mach32ExtRegs &regs() const { return regs_; }
    const Mach32ExtStats &stats() const { return stats_; }
    bool transferOwed() const { return op_.active; }
    bool busy() const { return busyLeft_ > 0 || op_.active || core_.busy(); }
    // Data-path values written, in order.
    const std::vector<uint16_t> &dataPathLog() const { return dataPathLog_; }
    // The 8514-style copies run, in order.
    const std::vector<Mach32Copy> &copyLog() const { return copyLog_; }
    void clearCopyLog() { copyLog_.clear(); }
    void setStalledFifo(bool on) { stalled_ = on; }

  private:
    enum class Source : uint8_t {
        Fg,
        Pattern,
        HostBits,
        Plane,
        HostPixels,
        ReadBack,
        Memory,
        ColourPattern
    };
    struct Path {
        uint16_t value;
        Source source;
        int transferBits; // host data and read-back
    };
    // The board's state one operation draws with, taken once for it rather
    // than at every pixel (no register changes while an operation runs).
    // Its per-pixel helpers are always taken inline: with the sanitizers'
    // checks in them they outgrow what the compiler inlines by itself, and
    // a call per pixel cost more than the pixel's work.
    struct Pen {
        uint8_t *mem = nullptr;
        uint64_t size = 0, line = 0, bytes = 1;
        int left = 0, top = 0, right = 0, bottom = 0;
        Mach32Mix fgMix, bgMix; // under the write mask
        uint32_t pm = 0;
        bool wide = false;
        [[gnu::always_inline]] bool inScissors(int x, int y) const {
            return x >= left && x <= right && y >= top && y <= bottom;
        }
        // The byte offset of a pixel, when it lies in video memory.
        [[gnu::always_inline]] bool address(int x, int y, uint64_t *offset) const {
            if (x < 0 || y < 0 || line == 0)
                return false;
            *offset = (uint64_t(y) * line + uint64_t(x)) * bytes;
            return *offset + bytes <= size;
        }
        [[gnu::always_inline]] uint32_t at(uint64_t offset) const {
            const uint8_t *p = mem + offset;
            return wide ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0]);
        }
        [[gnu::always_inline]] void store(uint64_t offset, uint32_t v) const {
            mem[offset] = uint8_t(v);
            if (wide)
                mem[offset + 1] = uint8_t(v >> 8);
        }
        // The mix of `src` into the pixel at `offset`, under the write mask.
        [[gnu::always_inline]] void put(uint64_t offset, bool fg, uint32_t src) const {
            const Mach32Mix &m = fg ? fgMix : bgMix;
            if (m.keepsDestination())
                return;
            store(offset, m.apply(src, m.readsDestination() ? at(offset) : 0));
        }
        // A fixed source's ink into the pixel at `offset`.
        [[gnu::always_inline]] void paint(uint64_t offset, const Mach32Mix::Ink &ink) const {
            store(offset, ink.over(ink.fixed ? 0 : at(offset)));
        }
        // paint() of `n` pixels from `offset`, `step` bytes apart.
        static constexpr int64_t kFillAtOnce = 16;
        void paintRun(uint64_t offset, int64_t step, int64_t n, const Mach32Mix::Ink &ink) const;
        [[gnu::always_inline]] void plot(int x, int y, bool fg, uint32_t src) const {
            uint64_t offset;
            if (inScissors(x, y) && address(x, y, &offset))
                put(offset, fg, src);
        }
        // The steps i in [*first, *last] of the pixels (x + dx * i, y), i
        // from 0 to n - 1 (dx is 1 or -1), that plot() draws: the ones
        // inside the scissors and video memory; *offset is the first one's.
        // False when there are none.
        bool rowSteps(int x, int dx, int y, int n, int *first, int *last, uint64_t *offset) const;
    };
    // A rectangle walked in drawing order.
    struct Rect {
        int x0 = 0, dx = 1, w = 0;
        int y0 = 0, dy = 1, h = 0;
        int64_t pixels() const { return int64_t(w) * h; }
    };
    // The video-memory source stream of copies and plane expansion.
    struct SourceWalk {
        int x = 0, y = 0, lo = 0, hi = 0, dy = 1;
        bool rightToLeft = false;
        // The next pixels of the walk that lie on one row, at most `most`:
        // the first at (*sx, *sy), the others stepping by *step in x; the
        // walk moves on past them, to the next row after the last column.
        int run(int64_t most, int *sx, int *sy, int *step);
    };
    struct Operation {
        bool active = false;
        bool draws = true;
        Path path{};
        Rect rect;
        Pen pen;              // what the transfers draw with
        int64_t done = 0;     // pixels taken or given
        int col = 0, row = 0; // where `done` lies in the rectangle
        bool readySeen = false;
        // The columns of row `stepsRow` that the transfers draw (Pen::rowSteps;
        // a read-back's offset is its first column's), found once a row; a
        // row of -1 has them found again.
        int stepsRow = -1, drawFirst = 0, drawLast = -1;
        uint64_t drawOffset = 0; // the pixel of column drawFirst
    };

    void fail(const std::string &what) const;
    [[gnu::cold, gnu::noinline]] void failText(const char *what) const;
    [[gnu::cold, gnu::noinline]] void failRead(uint16_t port, int width,
                                               const std::string &name) const;
    // A write while transfer words are owed, or of the wrong width.
    [[gnu::cold, gnu::noinline]] void failWrite(uint16_t port, int width, uint32_t value,
                                                const std::string *name) const;
    // A transfer no operation asked for, or of the wrong width or port.
    [[gnu::cold, gnu::noinline]] void failTransfer(bool read, uint16_t port, int width,
                                                   uint32_t value) const;
    // Whether a transfer is one the running operation takes.
    bool transferFits(bool read, uint16_t port, int width) const;
    static const Path *pathOf(uint16_t value);
    // An extended register's write; `name` is the port's.
    void writeExt(uint16_t port, uint16_t v, const std::string &name);
    void startRectangle();
    void runLine(uint16_t length);
    void errorTermLine(uint16_t length);
    void endPoint(uint16_t v);
    // Draws a line's pixels from the data path's source, or reports it.
    void drawLine(const std::vector<std::pair<int, int>> &pixels, const std::string &what);
    void patternData(uint16_t v);
    bool patternBit();
    // The monochrome pattern's bit i and the colour pattern's pixel i.
    bool monoBit(int i) const;
    uint32_t colourAt(int i) const;
    void hostRun(const Path &path, int x0, int dx, int pixels);
    void copyBlock();
    void hostTransfer(uint16_t port, int width, uint32_t value);
    uint32_t hostRead(uint16_t port, int width);
    // Out of line: the fresh operation's temporary stays out of the
    // transfers' frames.
    [[gnu::noinline]] void endOperation();
    // The operation's next n host pixels (no more than it still owes), the
    // j-th of them pixel(j, &fg, &src).
    template <class Pixel> void feed(int n, const Pixel &pixel);
    // The drawn columns of the operation's current row.
    void findRowSteps();
    // The pen of the board's present state, made again only when that
    // changed: most operations draw with the pen of the one before.
    const Pen &pen();
    // The operation's pen, taken again if the board's line length or pixel
    // size changed since.
    const Pen &opPen();
    // The steps [*first, *end) of a run of `pixels` from (x0, y0) by (dx, dy)
    // that lie inside the scissors, and whether all of those lie in video
    // memory.
    static bool runSteps(const Pen &pen, int x0, int y0, int dx, int dy, int pixels, int *first,
                         int *end);
    // Whether every pixel of the walk's next `pixels` lies in video memory.
    static bool sourceInMemory(const Pen &pen, SourceWalk walk, int64_t pixels);
    uint16_t statusWord();
    void begin();
    void tick();

    S3EngineCore &core_;
    S3EnginePorts corePorts_;
    Mach32ExtRegs regs_;
    const Path *path_ = nullptr; // pathOf(regs_.dataPath)
    Mach32ExtStats stats_;
    Operation op_;
    int busyLeft_ = 0;
    bool guarded_ = false;
    bool stalled_ = false;
    int stallShown_ = 0; // entries a stalled FIFO still shows taken
    std::vector<uint16_t> dataPathLog_;
    std::vector<Mach32Copy> copyLog_;
    // What pen_ was made from.
    struct PenKey {
        uint8_t *mem;
        uint64_t size;
        uint32_t line;
        int pixelBits;
        uint16_t left, top, right, bottom;
        uint8_t fgMix, bgMix;
        uint32_t writeMask;
        bool operator==(const PenKey &) const = default;
    };
    PenKey penKey_{};
    bool penValid_ = false;
    Pen pen_;
};

// The engine's ports: the front end above, one call an access.
class Mach32ExtPorts : public PortDevice {
  public:
    explicit Mach32ExtPorts(S3EngineCore &core) : front_(core) {}
    // The extended ports and, passed on to the core, the 8514/A ones.
    void attach(Machine &m) { front_.attach(m, *this); }
    uint32_t in(uint16_t port, int width) override { return front_.in(port, width); }
    void out(uint16_t port, int width, uint32_t value) override { front_.out(port, width, value); }
    // Ends a running operation (owed words are dropped) and the busy time.
    void drain() { front_.drain(); }

    const Mach32ExtRegs &regs() const { return front_.regs(); }
    const Mach32ExtStats &stats() const { return front_.stats(); }
    bool transferOwed() const { return front_.transferOwed(); }
    bool busy() const { return front_.busy(); }
    // Data-path values written, in order.
    const std::vector<uint16_t> &dataPathLog() const { return front_.dataPathLog(); }
    // The 8514-style copies run, in order.
    const std::vector<Mach32Copy> &copyLog() const { return front_.copyLog(); }
    void clearCopyLog() { front_.clearCopyLog(); }
    void setStalledFifo(bool on) { front_.setStalledFifo(on); }

  private:
    Mach32FrontEnd front_;
};

} // namespace sim
