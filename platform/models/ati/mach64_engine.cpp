// The Mach64 drawing engine; its registers and choices are listed in
// mach64_engine.h.
#include "models/ati/mach64_engine.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "models/common/ibm8514.h"

namespace sim {

namespace {

namespace r {
// Word indices into regs_, numbered as in the board's register block (byte offset / 4). Of these,
// take acts on only three: DstHeightWidth starts a rectangle, DstBresLnth a line, and HostData0
// feeds the running operation. Every other write is only stored.
constexpr int DstOffPitch = 64, DstYX = 67, DstHeightWidth = 70, DstBresLnth = 72, DstBresErr = 73,
              DstBresInc = 74, DstBresDec = 75, DstCntl = 76, SrcOffPitch = 96, SrcYX = 99,
              SrcHW1 = 102, SrcYXStart = 105, SrcHW2 = 108, SrcCntl = 109, HostData0 = 128,
              ScLeftRight = 170, ScTopBottom = 173, DpBkgdClr = 176, DpFrgdClr = 177,
              DpWriteMask = 178, DpPixWidth = 180, DpMix = 181, DpSrc = 182, ClrCmpClr = 192,
              ClrCmpMask = 193, ClrCmpCntl = 194;
} // namespace r

// Values of DP_SRC's foreground field (bits 8-10) and background field (bits 0-2). startRect
// rejects anything above Blit as a pattern source. DP_SRC bits 16-17 choose per pixel between the
// two fields: 0 always foreground, 2 a host bit, 3 a blit source bit, 1 rejected.
enum Src : uint32_t { Bkgd = 0, Frgd = 1, Host = 2, Blit = 3 };

// DST_OFF_PITCH and SRC_OFF_PITCH: the origin in 8-byte units in bits 0-19,
// the pitch in units of 8 pixels in bits 22-31.
struct OffPitch {
    static constexpr uint32_t kOffsetMask = 0xFFFFF;
    static constexpr unsigned kPitchShift = 22;
    // The origin's bit address.
    static constexpr uint64_t originBits(uint32_t word) {
        // One 8-byte unit is 64 bits, so an origin field of 0x10 gives bit 1024, which is byte
        // 128.
        return uint64_t(word & kOffsetMask) * 64;
    }
    // The pitch in pixels.
    static constexpr uint64_t pitchPixels(uint32_t word) {
        // A pitch field of 80 gives 640 pixels.
        return uint64_t(word >> kPitchShift) * 8;
    }
};

// CLR_CMP_CNTL bits 24-25: what is compared (0 destination, 1 blit source).
constexpr uint32_t kCmpWhich = 0x3000000, kCmpSource = 0x1000000;

std::string hex(uint32_t v) {
    // Sixteen bytes hold "0x", up to eight hex digits and the terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Bits per pixel of a DP_PIX_WIDTH code; 0 for one the model does not know.
int codeBits(uint32_t code) {
    // Codes 1, 3, 5 and anything above 6 give 0. startRect reports a destination of such a code
    // and draws nothing.
    switch (code) {
    case 0:
        return 1;
    case 2:
        return 8;
    case 4:
        return 16;
    case 6:
        return 32;
    default:
        return 0;
    }
}

uint32_t bitsMask(int bits) {
    // Shifting a 32-bit value by 32 is undefined, so 32 bits is its own case. Zero bits gives an
    // empty mask, which is what walk uses when there is no host data.
    return bits >= 32 ? ~0u : (1u << bits) - 1;
}

// The 8514/A mix codes; -1 for the codes beyond them.
int64_t mix(uint32_t code, uint32_t s, uint32_t d) {
    // DP_MIX's fields are five bits wide, so codes 0x10-0x1F reach here. Callers read a negative
    // result as "not modelled".
    if (code > 0xF)
        return -1;
    return ibm8514Mix(int(code), s, d);
}

// Reverses the bits of each byte: one-bit data with its first pixel in the
// most significant bit becomes least-significant-first.
uint32_t reverseBytes(uint32_t v) {
    // Three swaps reverse each byte: adjacent bits, then bit pairs, then nibbles. For example 0x01
    // becomes 0x80. The byte order within the word stays as it is.
    v = (v >> 1 & 0x55555555u) | (v & 0x55555555u) << 1;
    v = (v >> 2 & 0x33333333u) | (v & 0x33333333u) << 2;
    return (v >> 4 & 0x0F0F0F0Fu) | (v & 0x0F0F0F0Fu) << 4;
}

int16_t lo(uint32_t v) {
    // Both halves are sign-extended: 0xFFFF gives -1. Scissors and source coordinates can
    // therefore be negative, which the pixel paths test for.
    return int16_t(v & 0xFFFF);
}
int16_t hi(uint32_t v) {
    return int16_t(v >> 16);
}

} // namespace

void Mach64Engine::fail(const std::string &m) const {
    machine_.fail("mach64 engine: " + m);
}

// The reports of the paths taken at every pixel and word are built apart
// from them, so those paths keep no strings of their own.
void Mach64Engine::failAt(const char *what, int x, int y, const char *after) const {
    fail(std::string(what) + " (" + std::to_string(x) + ", " + std::to_string(y) + ")" + after);
}

void Mach64Engine::failValue(const char *before, uint32_t value, const char *after) const {
    fail(before + hex(value) + after);
}

void Mach64Engine::failOwedWait() const {
    fail("idle wait while the operation still owes " + std::to_string(owed_) +
         " host data words; the operation is dropped");
}

// Every start is told to the machine, the guard already armed or not: an
// operation queued behind a running one is progress for the watchdog, or a
// driver that only ever waits for FIFO room would run into it in the end.
void Mach64Engine::setGuard(bool on) {
    // Releasing a guard that is not armed does nothing, so repeated idle polls make no further
    // calls to the machine.
    if (!on && !guarded_)
        return;
    guarded_ = on;
    machine_.guardVideoMemory(vram_, on);
}

void Mach64Engine::queued(int index) {
    // The guard is armed when an entry is queued, not when the FIFO hands it to take. This covers
    // the time between the driver's write and the engine running it.
    if (index == r::DstHeightWidth || index == r::DstBresLnth || index == r::HostData0)
        setGuard(true);
}

bool Mach64Engine::poll(bool fifoEmpty, bool gui) {
    // busyLeft_ counts down only on polls made while the FIFO is empty. Starting an operation sets
    // it to kBusyReads, so the engine reports busy for that many such polls.
    if (fifoEmpty && busyLeft_ > 0)
        busyLeft_--;
    // Waiting for idle on GUI_STAT with nothing queued while host words are still owed is
    // reported. The operation is then dropped, and no closing word is expected afterwards.
    if (gui && fifoEmpty && owed_ > 0) {
        failOwedWait();
        owed_ = 0;
        active_ = false;
        closing_ = false;
    }
    bool working = busy();
    // Only a GUI_STAT poll with the FIFO empty and busy() false releases the guard. A FIFO_STAT
    // poll only counts down.
    if (gui && fifoEmpty && !working)
        setGuard(false);
    return working;
}

void Mach64Engine::reset() {
    // Only the operation state is cleared here. regs_, the cached pen, the log and the guard are
    // left as they were; drain releases the guard itself.
    owed_ = 0;
    active_ = false;
    closing_ = false;
    busyLeft_ = 0;
}

void Mach64Engine::drain() {
    if (owed_ > 0)
        fail(std::to_string(owed_) + " host data words still owed at the end; dropped");
    reset();
    setGuard(false);
}

void Mach64Engine::take(int index, uint32_t value) {
    // regs_ holds each value as the FIFO delivered it. Any write except host data marks the cached
    // pen stale. A long host transfer changes no drawing register, so it keeps the pen it started
    // with.
    regs_[size_t(index)] = value;
    if (index != r::HostData0)
        penStale_ = true;
    switch (index) {
    case r::DstHeightWidth:
        startRect();
        break;
    case r::DstBresLnth:
        startLine();
        break;
    case r::HostData0:
        hostWord(value);
        break;
    default:
        break;
    }
}

bool Mach64Engine::pixelAddr(uint32_t offPitch, int x, int y, int bits, uint64_t &bitAddr) const {
    const uint64_t offset = OffPitch::originBits(offPitch);
    const uint64_t pitch = OffPitch::pitchPixels(offPitch);
    if (x < 0 || y < 0)
        return false;
    // Worked example: origin field 0x10 (bit 1024), pitch field 80 (640 pixels), pixel (3, 2), 8
    // bits per pixel. The address is 1024 + (2 × 640 + 3) × 8 = 11288 bits, which is byte 1411.
    // bitAddr is set even when the result is false.
    bitAddr = offset + (uint64_t(y) * pitch + uint64_t(x)) * uint64_t(bits);
    return bitAddr + uint64_t(bits) <= uint64_t(vram_.size()) * 8;
}

uint32_t Mach64Engine::readPixel(uint64_t bitAddr, int bits, bool &ok) {
    ok = bitAddr + uint64_t(bits) <= uint64_t(vram_.size()) * 8;
    if (!ok)
        return 0;
    const uint8_t *p = vram_.data() + bitAddr / 8;
    // For one-bit pixels, DP_PIX_WIDTH bit 24 set puts the first pixel in a byte's low bit; clear
    // puts it in bit 7. Wider pixels are put together least significant byte first.
    if (bits == 1) {
        const int bit = int(bitAddr % 8);
        const bool lsbFirst = regs_[r::DpPixWidth] & 0x1000000;
        return (*p >> (lsbFirst ? bit : 7 - bit)) & 1;
    }
    uint32_t v = 0;
    for (int i = 0; i < bits / 8; i++)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

// The blit source pixel of the rectangle's pixel n (column col, row row).
uint32_t Mach64Engine::sourcePixel(int n, int col, int row, bool &ok) {
    const uint32_t cntl = regs_[r::SrcCntl];
    const int bits = codeBits((regs_[r::DpPixWidth] >> 8) & 0xF);
    const uint32_t yx = regs_[r::SrcYX];
    const uint32_t offPitch = regs_[r::SrcOffPitch];
    uint64_t addr = 0;
    // SRC_CNTL bit 2 makes the source linear: pixel n is counted on from SRC_Y_X's x field
    // straight through memory. The pitch, the y field and the directions play no part.
    if (cntl & 4) {
        addr = OffPitch::originBits(offPitch) + (uint64_t(hi(yx)) + uint64_t(n)) * uint64_t(bits);
        return readPixel(addr, bits, ok);
    }
    // The source steps in the same directions as the destination, taken from DST_CNTL bits 0 and
    // 1.
    const int sx = (regs_[r::DstCntl] & 1) ? 1 : -1;
    const int sy = (regs_[r::DstCntl] & 2) ? 1 : -1;
    int x = hi(yx), y = lo(yx);
    int c = col, rr = row;
    // SRC_CNTL bit 0 repeats the source. Example with w1 = 4 and w2 = 3: column 9 with bit 1 set
    // reads (9 − 4) % 3 = 2 from SRC_Y_X_START's x. Without bit 1 it reads 9 % 4 = 1 from
    // SRC_Y_X's x.
    if (cntl & 1) {
        const uint32_t hw1 = regs_[r::SrcHW1];
        const int w1 = hi(hw1), h1 = lo(hw1);
        const uint32_t hw2 = regs_[r::SrcHW2];
        const int w2 = hi(hw2), h2 = lo(hw2);
        const bool rotate = cntl & 2;
        // An empty first or second rectangle makes the pixel not ok rather than dividing by zero.
        if (w1 <= 0 || h1 <= 0 || (rotate && (w2 <= 0 || h2 <= 0))) {
            ok = false;
            return 0;
        }
        const uint32_t start = regs_[r::SrcYXStart];
        if (c >= w1) {
            if (rotate) {
                x = hi(start);
                c = (c - w1) % w2;
            } else {
                c %= w1;
            }
        }
        if (rr >= h1) {
            if (rotate) {
                y = lo(start);
                rr = (rr - h1) % h2;
            } else {
                rr %= h1;
            }
        }
    }
    if (!pixelAddr(offPitch, x + sx * c, y + sy * rr, bits, addr)) {
        ok = false;
        return 0;
    }
    return readPixel(addr, bits, ok);
}

void Mach64Engine::takePen() {
    // The pen is a snapshot of the drawing registers, shared by walk, plot and fillRows. It is
    // taken again only after take has marked it stale, so the registers stay as they were for the
    // rest of a host transfer.
    Pen &p = pen_;
    const uint32_t lr = regs_[r::ScLeftRight], tb = regs_[r::ScTopBottom];
    p.left = lo(lr);
    p.right = hi(lr);
    p.top = lo(tb);
    p.bottom = hi(tb);
    const uint32_t pw = regs_[r::DpPixWidth];
    p.bits = codeBits(pw & 0xF);
    p.lsbFirst = pw & 0x1000000;
    const uint32_t offPitch = regs_[r::DstOffPitch];
    p.offset = OffPitch::originBits(offPitch);
    p.pitch = OffPitch::pitchPixels(offPitch);
    p.memoryBits = uint64_t(vram_.size()) * 8;
    p.mask = bitsMask(p.bits);
    p.writeMask = regs_[r::DpWriteMask] & p.mask;
    // CLR_CMP_CNTL bits 0-2. penResult acts on 1, 4 and 5; every other code draws.
    p.compare = regs_[r::ClrCmpCntl] & 7;
    p.compareMask = regs_[r::ClrCmpMask];
    // The compare colour is masked once here, so penResult can test (value & mask) against it
    // directly.
    p.compareColour = regs_[r::ClrCmpClr] & p.compareMask;
    // Bit 24: the blit source pixel is compared instead of the destination.
    p.compareSource = regs_[r::ClrCmpCntl] & kCmpSource;
    const uint32_t dpMix = regs_[r::DpMix];
    // Both mix fields are five bits wide. Codes above 15 fail in mix on their first use.
    p.fgCode = (dpMix >> 16) & 0x1F;
    p.bgCode = dpMix & 0x1F;
    p.fgColour = regs_[r::DpFrgdClr];
    p.bgColour = regs_[r::DpBkgdClr];
    p.srcCntl = regs_[r::SrcCntl];
    p.srcOffPitch = regs_[r::SrcOffPitch];
    p.srcBits = codeBits((pw >> 8) & 0xF);
    const uint32_t yx = regs_[r::SrcYX], start = regs_[r::SrcYXStart];
    p.srcX = hi(yx);
    p.srcY = lo(yx);
    p.srcStartX = hi(start);
    p.srcStartY = lo(start);
    p.srcW1 = hi(regs_[r::SrcHW1]);
    p.srcH1 = lo(regs_[r::SrcHW1]);
    p.srcW2 = hi(regs_[r::SrcHW2]);
    p.srcH2 = lo(regs_[r::SrcHW2]);
    p.srcDx = (regs_[r::DstCntl] & 1) ? 1 : -1;
    p.srcDy = (regs_[r::DstCntl] & 2) ? 1 : -1;
    penStale_ = false;
}

// The source pixel at (x, y) of the source's pitch, as sourcePixel reads
// it; -1 where sourcePixel is not ok.
[[gnu::always_inline]] inline int64_t Mach64Engine::penSourceAt(const Pen &p, const uint8_t *memory,
                                                                int x, int y) {
    // Does the same arithmetic as pixelAddr, except that the memory-end test is left to penRead.
    // The result is int64_t so that -1 stays apart from the pixel value 0xFFFFFFFF.
    if (x < 0 || y < 0)
        return -1;
    const uint64_t offset = OffPitch::originBits(p.srcOffPitch);
    const uint64_t pitch = OffPitch::pitchPixels(p.srcOffPitch);
    return penRead(p, memory, offset + (uint64_t(y) * pitch + uint64_t(x)) * uint64_t(p.srcBits));
}

// The source pixel at bit address `addr`, -1 past video memory.
[[gnu::always_inline]] inline int64_t Mach64Engine::penRead(const Pen &p, const uint8_t *memory,
                                                            uint64_t addr) {
    const int bits = p.srcBits;
    // A pixel that reaches past the end of video memory gives -1. This matches readPixel's ok
    // being false.
    if (addr + uint64_t(bits) > p.memoryBits)
        return -1;
    const uint8_t *m = memory + addr / 8;
    // Whole pixels, least significant byte first as video memory holds them.
    static_assert(std::endian::native == std::endian::little);
    // memcpy reads a whole pixel without needing it to be aligned. On a little-endian host, which
    // the assert requires, this gives the same value as readPixel's byte loop. Sizes other than 1,
    // 8 and 16 are read as four bytes.
    switch (bits) {
    case 1:
        return (*m >> (p.lsbFirst ? int(addr % 8) : 7 - int(addr % 8))) & 1;
    case 8:
        return *m;
    case 16: {
        uint16_t v;
        std::memcpy(&v, m, sizeof v);
        return v;
    }
    default: {
        uint32_t v;
        std::memcpy(&v, m, sizeof v);
        return v;
    }
    }
}

// Column (or row) `c` of the rectangle in a repeated source (SRC_CNTL bit
// 0): the first rectangle, then the second one over and over with bit 1,
// else the first again.
Mach64Engine::Repeat Mach64Engine::repeatAt(int c, int base1, int size1, int base2, int size2,
                                            bool rotate) {
    // Example with size1 = 4 and size2 = 3: c = 2 gives {base1, 2, first}. c = 6 with rotate gives
    // {base2, 2}; without rotate it gives {base1, 2}.
    if (c < size1)
        return {base1, c, true};
    if (rotate)
        return {base2, (c - size1) % size2, false};
    return {base1, c % size1, false};
}

// The next column (or row) from the one `r` holds.
[[gnu::always_inline]] inline void Mach64Engine::repeatNext(Repeat &r, int size1, int base2,
                                                            int size2, bool rotate) {
    // Follows repeatAt one step at a time. With size1 = 2, size2 = 3 and rotate, at runs 0, 1 in
    // the first rectangle, then 0, 1, 2, 0, 1, 2 from base2. This agrees with repeatAt for every
    // c.
    r.at++;
    if (r.first) {
        if (r.at == size1) {
            r.at = 0;
            r.first = false;
            if (rotate)
                r.base = base2;
        }
    } else if (r.at == (rotate ? size2 : size1)) {
        r.at = 0;
    }
}

// sourcePixel from the registers the pen holds; -1 where sourcePixel is not
// ok.
[[gnu::always_inline]] inline int64_t Mach64Engine::penSource(const Pen &p, const uint8_t *memory,
                                                              int n, int col, int row) {
    // The cases come in sourcePixel's order: linear, plain, then repeated. The empty-rectangle
    // test gives -1 where sourcePixel clears ok.
    if (p.srcCntl & 4)
        return penRead(p, memory,
                       OffPitch::originBits(p.srcOffPitch) +
                           (uint64_t(p.srcX) + uint64_t(n)) * uint64_t(p.srcBits));
    if (!(p.srcCntl & 1))
        return penSourceAt(p, memory, p.srcX + p.srcDx * col, p.srcY + p.srcDy * row);
    const bool rotate = p.srcCntl & 2;
    if (p.srcW1 <= 0 || p.srcH1 <= 0 || (rotate && (p.srcW2 <= 0 || p.srcH2 <= 0)))
        return -1;
    const Repeat across = repeatAt(col, p.srcX, p.srcW1, p.srcStartX, p.srcW2, rotate);
    const Repeat down = repeatAt(row, p.srcY, p.srcH1, p.srcStartY, p.srcH2, rotate);
    return penSourceAt(p, memory, across.base + p.srcDx * across.at, down.base + p.srcDy * down.at);
}

// `count` steps of rectStep at once: the same pixels in the same order, each
// source pixel read when it is reached and drawn before the next is read,
// with the registers taken from `pen` rather than at every pixel. `Bits`:
// the destination's pixel size, 0 for any.
template <int Bits>
[[gnu::always_inline]] inline void Mach64Engine::walk(const Pen &pen, int64_t count) {
    // The members the walk advances are copied into locals. They are written back through keep at
    // the end, and also just before the first failure is reported, so the members show the walk's
    // progress at the moment of the report.
    uint8_t *const memory = vram_.data();
    const int x0 = op_.x, y0 = op_.y, width = op_.width;
    const int dx = (op_.dstCntl & 1) ? 1 : -1, dy = (op_.dstCntl & 2) ? 1 : -1;
    const uint32_t dpSrc = op_.dpSrc;
    const uint32_t monoSrc = (dpSrc >> 16) & 3, fgWhich = (dpSrc >> 8) & 7, bgWhich = dpSrc & 7;
    const int hostBits = hostBits_;
    const uint32_t hostMask = bitsMask(hostBits);
    const uint64_t bits = Bits ? uint64_t(Bits) : uint64_t(pen.bits);
    uint64_t hostBuf = hostBuf_;
    int hostHave = hostHave_;
    int col = col_, row = row_;
    int64_t pos = pos_;
    // A repeated source's place, moved on with the walk rather than worked
    // out with divisions at every pixel.
    const bool rotate = pen.srcCntl & 2;
    // Stepping applies only to a repeated source (bit 0 set, bit 2 clear) with both rectangles
    // non-empty. Every other case, including the empty ones that must give -1, goes to penSource
    // for each pixel.
    const bool stepping = (pen.srcCntl & 5) == 1 && pen.srcW1 > 0 && pen.srcH1 > 0 &&
                          (!rotate || (pen.srcW2 > 0 && pen.srcH2 > 0));
    Repeat across, down;
    int downRow = -1;
    bool acrossKnown = false;
    for (int64_t i = 0; i < count; i++) {
        const int n = int(pos++);
        const int c = col, rw = row;
        if (++col == width) {
            col = 0;
            row++;
        }
        const int x = x0 + dx * c, y = y0 + dy * rw;
        if (stepping) {
            // A walk can resume in the middle of a row, because host words arrive one at a time.
            // acrossKnown therefore forces a fresh repeatAt on its first pixel, and also at each
            // column 0.
            if (c == 0 || !acrossKnown)
                across = repeatAt(c, pen.srcX, pen.srcW1, pen.srcStartX, pen.srcW2, rotate);
            else
                repeatNext(across, pen.srcW1, pen.srcStartX, pen.srcW2, rotate);
            acrossKnown = true;
            // The row place changes only when the row does, so it is computed once per row.
            if (rw != downRow) {
                down = repeatAt(rw, pen.srcY, pen.srcH1, pen.srcStartY, pen.srcH2, rotate);
                downRow = rw;
            }
        }
        uint32_t hostValue = 0;
        // Host pixels are taken from the low end of the buffer. With 8 bits and the word
        // 0x44332211, the pixels are 0x11, 0x22, 0x33, 0x44.
        if (hostBits > 0) {
            hostValue = uint32_t(hostBuf) & hostMask;
            hostBuf >>= hostBits;
            hostHave -= hostBits;
        }
        bool fgPixel = true;
        int64_t source = 0;
        bool sourceTaken = false;
        if (monoSrc == 2) {
            fgPixel = hostValue & 1;
        } else if (monoSrc == 3) {
            source = stepping ? penSourceAt(pen, memory, across.base + pen.srcDx * across.at,
                                            down.base + pen.srcDy * down.at)
                              : penSource(pen, memory, n, c, rw);
            sourceTaken = true;
            // A failed read (-1) is treated as a background pixel here. The test on source below
            // then reports it and skips the pixel.
            fgPixel = source > 0 && (source & 1);
        }
        int64_t colour;
        switch (fgPixel ? fgWhich : bgWhich) {
        case Bkgd:
            colour = pen.bgColour;
            break;
        case Frgd:
            colour = pen.fgColour;
            break;
        case Host:
            colour = hostValue;
            break;
        default:
            colour = sourceTaken ? source
                     : stepping  ? penSourceAt(pen, memory, across.base + pen.srcDx * across.at,
                                               down.base + pen.srcDy * down.at)
                                 : penSource(pen, memory, n, c, rw);
            break;
        }
        // source < 0 catches a failed mono-select read even when the colour itself came from a
        // register. Each operation reports only its first failure; the walk still counts the
        // pixels after it.
        if (colour < 0 || source < 0) {
            if (!failedOp_) {
                keep(pos, col, row, hostBuf, hostHave);
                failAt("source pixel of", x, y,
                       " lies outside video memory or its rectangle is empty");
            }
            failedOp_ = true;
            continue;
        }
        // The scissors are inclusive and are tested before the memory test, so a clipped pixel
        // beyond video memory is skipped without a report.
        if (x < pen.left || x > pen.right || y < pen.top || y > pen.bottom)
            continue;
        const uint64_t addr = pen.offset + (uint64_t(y) * pen.pitch + uint64_t(x)) * bits;
        if (x < 0 || y < 0 || addr + bits > pen.memoryBits) {
            if (!failedOp_) {
                keep(pos, col, row, hostBuf, hostHave);
                failAt("pixel", x, y, " lies outside video memory; not drawn");
            }
            failedOp_ = true;
            continue;
        }
        if (!drawBits<Bits>(pen, memory, addr, fgPixel, uint32_t(colour))) {
            if (!failedOp_) {
                keep(pos, col, row, hostBuf, hostHave);
                failValue("mix code ", fgPixel ? pen.fgCode : pen.bgCode, " is not modelled");
            }
            failedOp_ = true;
        }
    }
    keep(pos, col, row, hostBuf, hostHave);
}

// Where a walk of pixels has got to, as rectStep leaves it.
void Mach64Engine::keep(int64_t pos, int col, int row, uint64_t hostBuf, int hostHave) {
    pos_ = pos;
    col_ = col;
    row_ = row;
    hostBuf_ = hostBuf;
    hostHave_ = hostHave;
}

template <int Bits> void Mach64Engine::runPixelsAs(int64_t count) {
    // Short runs use the member pen as it is; runs of 8 or more work on a local copy.
    if (count < 8) {
        walk<Bits>(pen_, count);
        return;
    }
    // A copy for a longer run: the compiler need not then read the pen again
    // after every store to video memory.
    const Pen pen = pen_;
    walk<Bits>(pen, count);
}

void Mach64Engine::runPixels(int64_t count) {
    // Pixel sizes 1, 8, 16 and 32 get a specialised walk. Any other size goes through the generic
    // path, with drawAt's byte loop.
    if (penStale_)
        takePen();
    switch (pen_.bits) {
    case 1:
        runPixelsAs<1>(count);
        break;
    case 8:
        runPixelsAs<8>(count);
        break;
    case 16:
        runPixelsAs<16>(count);
        break;
    case 32:
        runPixelsAs<32>(count);
        break;
    default:
        runPixelsAs<0>(count);
        break;
    }
}

// What the destination pixel `d` becomes under the pen: `d` itself where the
// compare keeps it, -1 when the mix code is not modelled.
[[gnu::always_inline]] inline int64_t Mach64Engine::penResult(const Pen &pen, uint32_t d,
                                                              bool fgPixel, uint32_t colour) {
    // Compare code 1 keeps every pixel. Code 4 draws only where the compared value matches, and
    // code 5 only where it differs. The write mask then keeps d's bits outside it: with mask 0x0F,
    // d = 0xA5 and mix 0x3C, the result is 0xA0 | 0x0C = 0xAC.
    const uint32_t compared = pen.compareSource ? colour : d;
    const bool equal = (compared & pen.compareMask) == pen.compareColour;
    const uint32_t cmp = pen.compare;
    if (cmp == 1 || (cmp == 4 && !equal) || (cmp == 5 && equal))
        return d;
    const int64_t m = mix(fgPixel ? pen.fgCode : pen.bgCode, colour, d);
    if (m < 0)
        return -1;
    return (d & ~pen.writeMask) | (uint32_t(m) & pen.writeMask);
}

// Draws the pixel at bit address `addr` (in video memory) of a one-bit
// destination; false when the mix code is not modelled.
[[gnu::always_inline]] inline bool Mach64Engine::drawBit(const Pen &pen, uint8_t *memory,
                                                         uint64_t addr, bool fgPixel,
                                                         uint32_t colour) {
    uint8_t *p = memory + addr / 8;
    // The bit order follows DP_PIX_WIDTH bit 24, as in readPixel.
    const int at = pen.lsbFirst ? int(addr % 8) : 7 - int(addr % 8);
    const int64_t v = penResult(pen, (*p >> at) & 1, fgPixel, colour);
    if (v < 0)
        return false;
    *p = uint8_t((*p & ~(1u << at)) | (uint32_t(v) & 1u) << at);
    return true;
}

// Draws the pixel at bit address `addr` (in video memory); false when the
// mix code is not modelled.
[[gnu::always_inline]] inline bool Mach64Engine::drawAt(const Pen &pen, uint8_t *memory,
                                                        uint64_t addr, bool fgPixel,
                                                        uint32_t colour) {
    const int bits = pen.bits;
    if (bits == 1)
        return drawBit(pen, memory, addr, fgPixel, colour);
    uint8_t *p = memory + addr / 8;
    uint32_t d = 0;
    // Bytes are taken least significant first, in the same order the stores below write them back.
    for (int i = 0; i < bits / 8; i++)
        d |= uint32_t(p[i]) << (8 * i);
    const int64_t v = penResult(pen, d, fgPixel, colour);
    if (v < 0)
        return false;
    for (int i = 0; i < bits / 8; i++)
        p[i] = uint8_t(uint64_t(v) >> (8 * i));
    return true;
}

// drawAt for a pixel size known beforehand (0: any), the pixel taken and
// stored whole; video memory holds a pixel's bytes least significant first.
template <int Bits>
[[gnu::always_inline]] inline bool Mach64Engine::drawBits(const Pen &pen, uint8_t *memory,
                                                          uint64_t addr, bool fgPixel,
                                                          uint32_t colour) {
    static_assert(std::endian::native == std::endian::little);
    if constexpr (Bits == 0) {
        return drawAt(pen, memory, addr, fgPixel, colour);
    } else if constexpr (Bits == 1) {
        return drawBit(pen, memory, addr, fgPixel, colour);
    } else {
        using Pixel = std::conditional_t<Bits == 8, uint8_t,
                                         std::conditional_t<Bits == 16, uint16_t, uint32_t>>;
        uint8_t *p = memory + addr / 8;
        Pixel stored;
        std::memcpy(&stored, p, sizeof stored);
        const int64_t v = penResult(pen, stored, fgPixel, colour);
        if (v < 0)
            return false;
        // The write mask was cut to the pixel width in takePen, and d is no wider than a pixel, so
        // the narrowing loses nothing.
        stored = Pixel(v);
        std::memcpy(p, &stored, sizeof stored);
        return true;
    }
}

// Draws a pixel of the running operation; `colour` is its source colour.
void Mach64Engine::plot(int x, int y, bool fgPixel, uint32_t colour) {
    // Line pixels, rectStep pixels and fillRows' fallback rows all come through here. The pen is
    // refreshed first if any drawing register has been written since it was taken.
    if (penStale_)
        takePen();
    const Pen &pen = pen_;
    if (x < pen.left || x > pen.right || y < pen.top || y > pen.bottom)
        return;
    const int bits = pen.bits;
    const uint64_t addr = pen.offset + (uint64_t(y) * pen.pitch + uint64_t(x)) * uint64_t(bits);
    // A negative coordinate can only get past the scissors when the scissors themselves are
    // negative, since lo and hi sign-extend. Such a pixel is reported like one past the end of
    // memory.
    if (x < 0 || y < 0 || addr + uint64_t(bits) > pen.memoryBits) {
        if (!failedOp_)
            failAt("pixel", x, y, " lies outside video memory; not drawn");
        failedOp_ = true;
        return;
    }
    if (!drawAt(pen, vram_.data(), addr, fgPixel, colour)) {
        if (!failedOp_)
            failValue("mix code ", fgPixel ? pen.fgCode : pen.bgCode, " is not modelled");
        failedOp_ = true;
    }
}

// A fill of one colour: every pixel's result depends on that pixel alone, so
// each row is drawn as its span inside the scissors. A row that reaches
// past video memory, or a mix the model does not know, goes pixel by pixel
// in drawing order for its report.
void Mach64Engine::fillRows(uint32_t colour) {
    if (penStale_)
        takePen();
    const Pen &pen = pen_;
    const int w = op_.width, h = op_.height;
    const bool right = op_.dstCntl & 1, down = op_.dstCntl & 2;
    // Worked example: x = 100, width 10, drawing right to left gives xEnd = 91. The span is then
    // 91..100, clipped to the scissors.
    const int xEnd = right ? op_.x + w - 1 : op_.x - (w - 1);
    const int xLo = std::max(std::min(op_.x, xEnd), pen.left);
    const int xHi = std::min(std::max(op_.x, xEnd), pen.right);
    // Every pixel of a fill is a foreground pixel (mono source 0). Only whether the foreground
    // code is modelled is tested here, with destination 0.
    const bool known = mix(pen.fgCode, colour, 0) >= 0;
    const uint64_t bits = uint64_t(pen.bits);
    // An empty width, or a span that the scissors remove entirely, draws no rows at all.
    for (int row = 0; w > 0 && xLo <= xHi && row < h; row++) {
        const int y = op_.y + (down ? row : -row);
        if (y < pen.top || y > pen.bottom)
            continue;
        const uint64_t first = pen.offset + (uint64_t(y) * pen.pitch + uint64_t(xLo)) * bits;
        const uint64_t last = first + uint64_t(xHi - xLo) * bits;
        // plot applies the scissors itself and goes in the operation's column order. The first
        // failing pixel it reports is therefore the same one the per-pixel path would report.
        if (!known || xLo < 0 || y < 0 || last + bits > pen.memoryBits) {
            for (int col = 0; col < w; col++)
                plot(op_.x + (right ? col : -col), y, true, colour);
            continue;
        }
        // drawAt cannot fail here, because known was tested above. The colour compare still
        // applies to each pixel through penResult.
        for (uint64_t addr = first; addr <= last; addr += bits)
            drawAt(pen, vram_.data(), addr, true, colour);
    }
    // The fill finishes all pixels in this one call.
    pos_ = total_;
}

// The per-pixel path, taken when byRule_ is set: it reads the registers for each pixel instead of
// using the pen.
void Mach64Engine::rectStep() {
    // One pixel of the rectangle with the host value in hostBuf_'s low bits.
    const int64_t n = pos_++;
    const int col = col_, row = row_;
    if (++col_ == op_.width) {
        col_ = 0;
        row_++;
    }
    const int x = op_.x + ((op_.dstCntl & 1) ? col : -col);
    const int y = op_.y + ((op_.dstCntl & 2) ? row : -row);
    const uint32_t dpSrc = op_.dpSrc;
    const uint32_t monoSrc = (dpSrc >> 16) & 3;
    uint32_t hostValue = 0;
    if (hostBits_ > 0) {
        hostValue = uint32_t(hostBuf_) & bitsMask(hostBits_);
        hostBuf_ >>= hostBits_;
        hostHave_ -= hostBits_;
    }
    bool fgPixel = true;
    bool ok = true;
    if (monoSrc == 2)
        fgPixel = hostValue & 1;
    else if (monoSrc == 3)
        fgPixel = sourcePixel(int(n), col, row, ok) & 1;
    const uint32_t which = fgPixel ? (dpSrc >> 8) & 7 : dpSrc & 7;
    uint32_t colour = 0;
    switch (which) {
    case Bkgd:
        colour = regs_[r::DpBkgdClr];
        break;
    case Frgd:
        colour = regs_[r::DpFrgdClr];
        break;
    case Host:
        colour = hostValue;
        break;
    default:
        colour = sourcePixel(int(n), col, row, ok);
        break;
    }
    if (!ok) {
        if (!failedOp_)
            failAt("source pixel of", x, y, " lies outside video memory or its rectangle is empty");
        failedOp_ = true;
        return;
    }
    plot(x, y, fgPixel, colour);
}

void Mach64Engine::startRect() {
    // A new rectangle while host words or the closing word are still owed is reported. The
    // previous operation's remaining words are given up, and that operation is not logged.
    if (owed_ > 0 || closing_) {
        fail("rectangle started while the previous operation owes " +
             (owed_ > 0 ? std::to_string(owed_) + " host data words" : "its closing word"));
        owed_ = 0;
        closing_ = false;
    }
    const uint32_t hw = regs_[r::DstHeightWidth], yx = regs_[r::DstYX];
    op_ = {};
    op_.kind = Mach64Op::Rect;
    // The fields are 15 bits wide, so the start coordinates and sizes are never negative.
    op_.x = int((yx >> 16) & 0x7FFF);
    op_.y = int(yx & 0x7FFF);
    op_.width = int((hw >> 16) & 0x7FFF);
    op_.height = int(hw & 0x7FFF);
    op_.dpSrc = regs_[r::DpSrc];
    op_.dpMix = regs_[r::DpMix];
    op_.pixWidth = regs_[r::DpPixWidth];
    op_.dstCntl = regs_[r::DstCntl];
    op_.srcCntl = regs_[r::SrcCntl];
    failedOp_ = false;
    busyLeft_ = kBusyReads;

    const uint32_t pw = op_.pixWidth, dpSrc = op_.dpSrc;
    const uint32_t monoSrc = (dpSrc >> 16) & 3, fgSrc = (dpSrc >> 8) & 7, bgSrc = dpSrc & 7;
    const uint32_t dstCode = pw & 0xF, srcCode = (pw >> 8) & 0xF, hostCode = (pw >> 16) & 0xF;
    const bool bgUsed = monoSrc != 0;
    std::string bad;
    // The first rule that matches is reported. A rejected rectangle is logged but draws nothing.
    // In order: a known destination size; colours only from Bkgd or Frgd on a one-bit destination;
    // no pattern sources; a source compare only for a colour blit; host bits and host colour not
    // both; one-bit host data and one-bit blit sources at width code 0; host and blit colours at
    // the destination's width.
    if (codeBits(dstCode) == 0)
        bad = "destination pixel width code " + std::to_string(dstCode);
    else if (dstCode == 0 && (fgSrc > Frgd || (bgUsed && bgSrc > Frgd)))
        bad = "one-bit destination with DP_SRC " + hex(dpSrc) + " (colour sources)";
    else if (monoSrc == 1 || fgSrc > 3 || (bgUsed && bgSrc > 3))
        bad = "DP_SRC " + hex(dpSrc) + " (pattern sources)";
    else if ((regs_[r::ClrCmpCntl] & kCmpWhich) > kCmpSource ||
             ((regs_[r::ClrCmpCntl] & kCmpSource) && (monoSrc != 0 || fgSrc != Blit)))
        bad = "CLR_CMP_CNTL " + hex(regs_[r::ClrCmpCntl]) + " with DP_SRC " + hex(dpSrc) +
              " (source compare of anything but a colour blit)";
    else if ((monoSrc == 2) && (fgSrc == Host || (bgUsed && bgSrc == Host)))
        bad = "DP_SRC " + hex(dpSrc) + " (host bits and host colour at once)";
    else if (monoSrc == 2 && hostCode != 0)
        bad = "one-bit host data with host pixel width code " + std::to_string(hostCode);
    else if ((fgSrc == Host || (bgUsed && bgSrc == Host)) && hostCode != dstCode)
        bad = "host pixel width code " + std::to_string(hostCode) + " for destination code " +
              std::to_string(dstCode);
    else if (monoSrc == 3 && srcCode != 0)
        bad = "one-bit blit source with source pixel width code " + std::to_string(srcCode);
    else if (monoSrc != 3 && (fgSrc == Blit || (bgUsed && bgSrc == Blit)) && srcCode != dstCode)
        bad = "blit source pixel width code " + std::to_string(srcCode) + " for destination code " +
              std::to_string(dstCode);
    // A rejected rectangle skips finishOp, so DST_Y_X does not advance. busyLeft_ was already set
    // above.
    if (!bad.empty()) {
        fail("rectangle with " + bad + " is not modelled; not drawn");
        log_.push_back(op_);
        return;
    }

    // A 10 × 3 rectangle has 30 pixels. A width or height of 0 gives 0.
    total_ = int64_t(op_.width) * op_.height;
    pos_ = 0;
    col_ = 0;
    row_ = 0;
    hostBuf_ = 0;
    hostHave_ = 0;
    // hostBits_ is 1 for one-bit host data, the destination's pixel size for host colour, and 0
    // when the operation takes no host data.
    hostBits_ = monoSrc == 2                                   ? 1
                : (fgSrc == Host || (bgUsed && bgSrc == Host)) ? codeBits(dstCode)
                                                               : 0;
    if (hostBits_ > 0) {
        // The word count is rounded up. For 10 × 3 pixels at 8 bits, (240 + 31) / 32 = 8 words; at
        // one bit, 30 bits take 1 word. An empty rectangle owes nothing: it is logged at once,
        // expects no closing word and does not advance DST_Y_X.
        owed_ = uint32_t((total_ * hostBits_ + 31) / 32);
        active_ = owed_ > 0;
        if (!active_)
            log_.push_back(op_);
        return;
    }
    // A fill with no host data and no source gets the row-span path. Other operations go through
    // runPixels, unless byRule_ asks for the per-pixel path.
    if (byRule_) {
        while (pos_ < total_)
            rectStep();
    } else if (monoSrc == 0 && fgSrc <= Frgd) {
        // Mono source 0 makes every pixel a foreground pixel, so a foreground of Bkgd or Frgd
        // gives one colour for the whole rectangle.
        fillRows(fgSrc == Frgd ? regs_[r::DpFrgdClr] : regs_[r::DpBkgdClr]);
    } else {
        runPixels(total_ - pos_);
    }
    finishOp();
}

void Mach64Engine::finishOp() {
    // With DST_CNTL bit 3 set, x in bits 16-30 moves on by the width while bit 31 and y stay. For
    // example, x = 100 and width 10 give 110.
    if ((op_.dstCntl & 8) && op_.kind == Mach64Op::Rect) {
        uint32_t yx = regs_[r::DstYX];
        const uint32_t x = ((yx >> 16) + uint32_t(op_.width)) & 0x7FFF;
        regs_[r::DstYX] = (yx & 0x8000FFFFu) | x << 16;
    }
    busyLeft_ = kBusyReads;
    log_.push_back(op_);
}

void Mach64Engine::hostWord(uint32_t value) {
    // After an operation's last word, exactly one more word is expected and it should be 0. Any
    // other word that arrives while nothing is owed is reported and ignored.
    if (owed_ == 0) {
        if (closing_) {
            closing_ = false;
            if (value != 0)
                failValue("closing host data word ", value, " is not 0");
            return;
        }
        failValue("host data word ", value, " that no operation waits for");
        return;
    }
    owed_--;
    op_.hostWords++;
    // One-bit host data with DP_PIX_WIDTH bit 24 clear puts the first pixel in each byte's top
    // bit. Reversing the bits lets the walk take pixels from the low end.
    if (hostBits_ == 1 && !(op_.pixWidth & 0x1000000))
        value = reverseBytes(value);
    // While pixels remain, fewer than hostBits_ (at most 32) bits are left over from the previous
    // word. Adding 32 more therefore stays within the 64-bit buffer.
    hostBuf_ |= uint64_t(value) << hostHave_;
    hostHave_ += 32;
    if (byRule_)
        while (hostHave_ >= hostBits_ && pos_ < total_)
            rectStep();
    else
        runPixels(std::min(int64_t(hostHave_ / hostBits_), total_ - pos_));
    // Once the last word has arrived, the padding bits left in the buffer are dropped and the
    // closing word becomes due.
    if (owed_ == 0) {
        active_ = false;
        closing_ = true;
        hostBuf_ = 0;
        hostHave_ = 0;
        finishOp();
    }
}

void Mach64Engine::startLine() {
    // As in startRect: the owed words of an unfinished operation are reported and given up.
    if (owed_ > 0 || closing_) {
        fail("line started while the previous operation owes " +
             (owed_ > 0 ? std::to_string(owed_) + " host data words" : "its closing word"));
        owed_ = 0;
        closing_ = false;
    }
    const uint32_t yx = regs_[r::DstYX], cntl = regs_[r::DstCntl];
    op_ = {};
    op_.kind = Mach64Op::Line;
    op_.x = int((yx >> 16) & 0x7FFF);
    op_.y = int(yx & 0x7FFF);
    op_.width = int(regs_[r::DstBresLnth] & 0x7FFF);
    op_.height = 1;
    op_.dpSrc = regs_[r::DpSrc];
    op_.dpMix = regs_[r::DpMix];
    op_.pixWidth = regs_[r::DpPixWidth];
    op_.dstCntl = cntl;
    op_.srcCntl = regs_[r::SrcCntl];
    failedOp_ = false;
    busyLeft_ = kBusyReads;
    const uint32_t dpSrc = op_.dpSrc;
    // Only solid lines are modelled: mono source 0, a foreground of Bkgd or Frgd, an 8-, 16- or
    // 32-bit destination, and no source compare. Any other line is logged but draws nothing.
    if (((dpSrc >> 16) & 3) != 0 || ((dpSrc >> 8) & 7) > Frgd || codeBits(op_.pixWidth & 0xF) < 8 ||
        (regs_[r::ClrCmpCntl] & kCmpWhich) != 0) {
        fail("line with DP_SRC " + hex(dpSrc) + " and DP_PIX_WIDTH " + hex(op_.pixWidth) +
             " is not modelled; not drawn");
        log_.push_back(op_);
        return;
    }
    const uint32_t colour = ((dpSrc >> 8) & 7) == Frgd ? regs_[r::DpFrgdClr] : regs_[r::DpBkgdClr];
    // DST_CNTL bit 5 draws the last pixel too. Without it, a length of 5 draws 4 pixels.
    const int count = (cntl & 0x20) ? op_.width : op_.width - 1;
    const int sx = (cntl & 1) ? 1 : -1, sy = (cntl & 2) ? 1 : -1;
    const bool yMajor = cntl & 4;
    // The error term and its two steps are sign-extended from 32 bits. Example, x-major with err
    // −1, inc 4, dec −6: err ≤ 0 moves x only and err becomes 3; then err > 0 moves both x and y
    // and err becomes −3.
    int64_t err = int32_t(regs_[r::DstBresErr]);
    const int64_t inc = int32_t(regs_[r::DstBresInc]), dec = int32_t(regs_[r::DstBresDec]);
    int x = op_.x, y = op_.y;
    for (int i = 0; i < count; i++) {
        // plot applies the scissors, the colour compare and the write mask to every line pixel.
        plot(x, y, true, colour);
        if (err > 0) {
            x += sx;
            y += sy;
            err += dec;
        } else {
            if (yMajor)
                y += sy;
            else
                x += sx;
            err += inc;
        }
    }
    // A line is drawn in full the moment it is taken, with no call to finishOp. DST_Y_X is left as
    // it was, and busy time comes from the setting made above.
    log_.push_back(op_);
}

} // namespace sim
