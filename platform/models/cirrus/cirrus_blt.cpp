// The Cirrus Logic BitBLT engine model; the choices it makes where the
// hardware description is open are listed in cirrus_blt.h.
#include "models/cirrus/cirrus_blt.h"

#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// Every failure in this model goes to the machine's fail() with a "cirrus blt: " prefix. The
// callers here still return false or carry on afterwards, so they do not rely on fail() returning
// or not returning.
void fail(const std::string &why) {
    Machine::current().fail("cirrus blt: " + why);
}

// Formats only the low byte, so 0x1A5 becomes "0xA5". Eight characters hold the four of "0xFF"
// plus the terminator.
std::string hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
    return buf;
}

// A raster operation as its truth table: bit (s << 1 | d) of `table` is the
// result for source bit s and destination bit d.
struct Rop {
    // The byte written to the Rop register, which is matched exactly against the sixteen entries
    // of kRops.
    uint8_t code;
    // Four-bit truth table. For GXand, 0x8 sets only bit 3 (s=1, d=1).
    uint8_t table;
};

// Engine code and truth table of each X function, in alu order.
constexpr std::array<Rop, 16> kRops = {{
    {0x00, 0x0}, // GXclear        0
    {0x05, 0x8}, // GXand          S & D
    {0x09, 0x4}, // GXandReverse   S & ~D
    {0x0D, 0xC}, // GXcopy         S
    {0x50, 0x2}, // GXandInverted  ~S & D
    {0x06, 0xA}, // GXnoop         D
    {0x59, 0x6}, // GXxor          S ^ D
    {0x6D, 0xE}, // GXor           S | D
    {0x90, 0x1}, // GXnor          ~(S | D)
    {0x95, 0x9}, // GXequiv        ~S ^ D
    {0x0B, 0x5}, // GXinvert       ~D
    {0xAD, 0xD}, // GXorReverse    S | ~D
    {0xD0, 0x3}, // GXcopyInverted ~S
    {0xD6, 0xB}, // GXorInverted   ~S | D
    {0xDA, 0x7}, // GXnand         ~(S & D)
    {0x0E, 0xF}, // GXset          1
}};

// The truth table of an engine code, or -1 for a code outside the sixteen.
int ropTable(uint8_t code) {
    // Linear scan over the sixteen entries; the first entry whose code matches wins.
    for (const Rop &r : kRops)
        if (r.code == code)
            return r.table;
    return -1;
}

// Builds the result as a union of minterms: each set table bit adds the bit positions where the
// s/d pair matches that bit's index. For xor (table 0x6), s=0xF0 and d=0xCC give (~s&d)|(s&~d) =
// 0x0C|0x30 = 0x3C.
uint8_t applyRop(int table, uint8_t s, uint8_t d) {
    uint8_t r = 0;
    if (table & 0x1)
        r |= static_cast<uint8_t>(~s & ~d);
    if (table & 0x2)
        r |= static_cast<uint8_t>(~s & d);
    if (table & 0x4)
        r |= static_cast<uint8_t>(s & ~d);
    if (table & 0x8)
        r |= static_cast<uint8_t>(s & d);
    return r;
}

// The same on eight bytes at once.
uint64_t applyRop64(int table, uint64_t s, uint64_t d) {
    // Bitwise operators never carry between bit positions, so the same minterm sum is exact for
    // eight independent bytes packed in one word.
    uint64_t r = 0;
    if (table & 0x1)
        r |= ~s & ~d;
    if (table & 0x2)
        r |= ~s & d;
    if (table & 0x4)
        r |= s & ~d;
    if (table & 0x8)
        r |= s & d;
    return r;
}

// Bits 2 and 3 give (s&~d)|(s&d) = s, the GXcopy entry, so the result ignores the destination.
constexpr int kRopCopyTable = 0xC;

// d[i] = rop(s[i], d[i]) for the `n` bytes, with the same result as one byte
// after another in either direction: the caller makes sure no byte of `s` is
// written before it is read (no overlap, or the walk runs away from it).
void ropBytes(int table, uint8_t *d, const uint8_t *s, size_t n) {
    // A plain copy uses memmove, which gives the byte-by-byte result for any overlap, so the
    // direction rule in the header comment matters only for the other tables.
    if (table == kRopCopyTable) {
        std::memmove(d, s, n);
        return;
    }
    size_t i = 0;
    // Unaligned eight-byte blocks go through memcpy, so no alignment is assumed. For n=19 the
    // blocks cover bytes 0..15 and the tail loop does 16..18.
    for (; i + 8 <= n; i += 8) {
        uint64_t sv, dv;
        std::memcpy(&sv, s + i, 8);
        std::memcpy(&dv, d + i, 8);
        dv = applyRop64(table, sv, dv);
        std::memcpy(d + i, &dv, 8);
    }
    // The tail takes the remaining zero to seven bytes one at a time.
    for (; i < n; i++)
        d[i] = applyRop(table, s[i], d[i]);
}

// As ropBytes, from the last byte to the first.
void ropBytesBackward(int table, uint8_t *d, const uint8_t *s, size_t n) {
    if (table == kRopCopyTable) {
        std::memmove(d, s, n);
        return;
    }
    // `left` counts the bytes not yet processed at the front. For n=19 the blocks are [11,19) and
    // [3,11), then bytes 2, 1 and 0.
    size_t left = n;
    for (; left >= 8; left -= 8) {
        uint64_t sv, dv;
        std::memcpy(&sv, s + left - 8, 8);
        std::memcpy(&dv, d + left - 8, 8);
        dv = applyRop64(table, sv, dv);
        std::memcpy(d + left - 8, &dv, 8);
    }
    // The post-decrement visits left-1 down to 0 and stops without wrapping the unsigned count.
    while (left-- > 0)
        d[left] = applyRop(table, s[left], d[left]);
}

// The bit width of each register for byte-lane writes in store(): 32, 24, 16, or 8 for the default
// case (skip, mode, rop and mode extension).
uint32_t regMask(BltReg reg) {
    switch (reg) {
    case BltReg::Bg:
    case BltReg::Fg:
    case BltReg::DstAddr:
        return 0xFFFFFFFFu;
    case BltReg::SrcAddr:
        return 0xFFFFFFu;
    case BltReg::Width:
    case BltReg::Height:
    case BltReg::DstPitch:
    case BltReg::SrcPitch:
    case BltReg::Trans:
        return 0xFFFFu;
    default:
        return 0xFFu;
    }
}

// BltReg::Count names no register and reads as 0.
uint32_t regValue(const BltRegs &r, BltReg reg) {
    switch (reg) {
    case BltReg::Bg:
        return r.bg;
    case BltReg::Fg:
        return r.fg;
    case BltReg::Width:
        return r.width;
    case BltReg::Height:
        return r.height;
    case BltReg::DstPitch:
        return r.dstPitch;
    case BltReg::SrcPitch:
        return r.srcPitch;
    case BltReg::DstAddr:
        return r.dstAddr;
    case BltReg::SrcAddr:
        return r.srcAddr;
    case BltReg::Skip:
        return r.skip;
    case BltReg::Mode:
        return r.mode;
    case BltReg::Rop:
        return r.rop;
    case BltReg::ModeExt:
        return r.modeExt;
    case BltReg::Trans:
        return r.trans;
    case BltReg::Count:
        break;
    }
    return 0;
}

// Each value is cut to its field's width; the source address keeps 24 bits, matching regMask. A
// Count write is ignored.
void setRegValue(BltRegs &r, BltReg reg, uint32_t v) {
    switch (reg) {
    case BltReg::Bg:
        r.bg = v;
        break;
    case BltReg::Fg:
        r.fg = v;
        break;
    case BltReg::Width:
        r.width = static_cast<uint16_t>(v);
        break;
    case BltReg::Height:
        r.height = static_cast<uint16_t>(v);
        break;
    case BltReg::DstPitch:
        r.dstPitch = static_cast<uint16_t>(v);
        break;
    case BltReg::SrcPitch:
        r.srcPitch = static_cast<uint16_t>(v);
        break;
    case BltReg::DstAddr:
        r.dstAddr = v;
        break;
    case BltReg::SrcAddr:
        r.srcAddr = v & 0xFFFFFFu;
        break;
    case BltReg::Skip:
        r.skip = static_cast<uint8_t>(v);
        break;
    case BltReg::Mode:
        r.mode = static_cast<uint8_t>(v);
        break;
    case BltReg::Rop:
        r.rop = static_cast<uint8_t>(v);
        break;
    case BltReg::ModeExt:
        r.modeExt = static_cast<uint8_t>(v);
        break;
    case BltReg::Trans:
        r.trans = static_cast<uint16_t>(v);
        break;
    case BltReg::Count:
        break;
    }
}

// ---- operations ----

// What one start does, decoded from the mode byte and mode extension.
struct Plan {
    // Which Runner path draws, and how that path walks memory.
    BltKind kind;
    // One to three; decode() refuses four-byte pixels.
    int pixelBytes;
    bool transparent;
    bool backward;
    // Set from the mode extension; it flips each source bit in colour expansion.
    bool invert;
    bool matchColour; // transparent expansion compares with the transparent colour
};

// Returns true with `plan` filled in. Otherwise it reports through fail() and returns false, and
// plan.kind may then be left unset. Only the first reason found is reported.
bool decode(const BltRegs &r, Plan &plan) {
    using namespace bltmode;
    const uint8_t m = r.mode;
    std::string why;
    // Both size bits together mean four-byte pixels, which are refused.
    switch (m & (Pixel16 | Pixel24)) {
    case 0:
        plan.pixelBytes = 1;
        break;
    case Pixel16:
        plan.pixelBytes = 2;
        break;
    case Pixel24:
        plan.pixelBytes = 3;
        break;
    default:
        why = "4-byte pixels";
    }
    plan.transparent = (m & Transparent) != 0;
    plan.backward = (m & Backward) != 0;
    plan.invert = (r.modeExt & bltext::InvertSource) != 0;
    // The empty branch keeps the pixel-size reason from being replaced by a later one.
    if (!why.empty()) {
    } else if (m & 0x06) {
        why = "host-memory source or destination";
    } else if ((m & (Expand | Pattern)) == (Expand | Pattern)) {
        if (!(r.modeExt & bltext::SolidFill))
            why = "pattern colour expansion";
        else if (m & (Transparent | Backward))
            why = "transparent or backward fill";
        plan.kind = BltKind::Fill;
    } else if (m & Expand) {
        if (plan.backward)
            why = "backward colour expansion";
        plan.kind = plan.transparent ? BltKind::TransparentExpand : BltKind::Expand;
    } else if (m & Pattern) {
        if (m & (Transparent | Backward))
            why = "transparent or backward pattern copy";
        plan.kind = BltKind::PatternCopy;
    } else {
        // The transparent copy paths compare one- or two-byte units only.
        if (plan.transparent && plan.pixelBytes == 3)
            why = "transparent copy at 3 pixel bytes";
        plan.kind = plan.transparent ? BltKind::TransparentCopy
                    : plan.backward  ? BltKind::CopyBackward
                                     : BltKind::CopyForward;
    }
    if (why.empty())
        return true;
    fail("unsupported mode " + hex2(m) + " (mode extension " + hex2(r.modeExt) + "): " + why);
    return false;
}

// The drawing itself, on the model's own view of video memory.
class Runner {
  public:
    // The registers count minus one, so width 639 means 640 bytes and height 0 means one row. The
    // width is in bytes, not pixels. The Runner holds references to the registers and plan, so it
    // must not outlive them; execute() uses it as a temporary.
    Runner(VideoMemory &vram, const BltRegs &r, const Plan &p, int rop)
        : mem_(vram.data()), size_(vram.size()), r_(r), p_(p), rop_(rop),
          bytes_(uint32_t(r.width) + 1), rows_(uint32_t(r.height) + 1) {}

    // A Count kind returns false without a fail() message.
    bool run() {
        switch (p_.kind) {
        case BltKind::CopyForward:
        case BltKind::CopyBackward:
        case BltKind::TransparentCopy:
            return copy();
        case BltKind::Fill:
            return fill();
        case BltKind::Expand:
        case BltKind::TransparentExpand:
            return expand();
        case BltKind::PatternCopy:
            return pattern();
        case BltKind::Count:
            break;
        }
        return false;
    }

  private:
    // [first, first + length) lies in video memory.
    bool inside(int64_t first, int64_t length) const {
        // 64-bit arithmetic keeps negative backward addresses and large sums from wrapping.
        return first >= 0 && length >= 0 && first + length <= int64_t(size_);
    }
    // Always returns false, so a caller can `return outside(...)`.
    bool outside(const char *what) const {
        fail(std::string(what) + " reaches beyond video memory");
        return false;
    }
    // Width register 8 gives 9 bytes, which at 2 pixel bytes fails here.
    bool wholePixels() const {
        if (bytes_ % p_.pixelBytes == 0)
            return true;
        fail("width of " + std::to_string(bytes_) + " bytes is not a whole number of " +
             std::to_string(p_.pixelBytes) + "-byte pixels");
        return false;
    }
    // Byte i of a repeating little-endian pixel. At 3 pixel bytes, colour 0x112233 and i=4 give
    // byte 1, which is 0x22.
    uint8_t colourByte(uint32_t colour, uint32_t i) const {
        return uint8_t(colour >> (8 * (i % uint32_t(p_.pixelBytes))));
    }
    // Read-modify-write of one video-memory byte through the truth table.
    void put(int64_t addr, uint8_t s) { mem_[addr] = applyRop(rop_, s, mem_[addr]); }

    // Whether a pixel of `value` (a byte at 1 pixel byte, a pixel at 2) is the
    // transparent colour, for the destination at `dst`.
    bool isTransparentValue(uint32_t value, int64_t dst) const {
        // At 1 pixel byte, even destination addresses compare with the low byte of the transparent
        // register and odd ones with the high byte. With trans 0xABCD, an odd destination compares
        // with 0xAB.
        if (p_.pixelBytes == 1)
            return uint8_t(value) == uint8_t(r_.trans >> ((dst & 1) ? 8 : 0));
        return uint16_t(value) == r_.trans;
    }
    // The same for the source unit at `src`.
    bool isTransparent(int64_t src, int64_t dst) const {
        // A two-byte source unit is read little-endian.
        const uint32_t v =
            p_.pixelBytes == 1 ? mem_[src] : uint32_t(mem_[src] | mem_[src + 1] << 8);
        return isTransparentValue(v, dst);
    }

    // A transparent copy of one row whose source and destination bytes are
    // apart: no byte is read after the walk wrote it, so the walk's order
    // changes nothing, and each pixel is taken whole. The same units as the
    // walk's (a backward row has a whole number of pixels, so its units fall
    // on the same bytes), compared as isTransparent() compares them.
    void transparentRowApart(int64_t dLow, int64_t sLow) {
        // Only 1 or 2 pixel bytes reach here, because decode() refuses transparent copies at 3.
        // laneMask below covers just those two sizes.
        uint8_t *d = mem_ + dLow;
        const uint8_t *s = mem_ + sLow;
        const bool copy = rop_ == kRopCopyTable;
        const uint32_t pb = uint32_t(p_.pixelBytes);
        // Eight bytes at a time: the source pixels that are not the
        // transparent colour take the raster operation's result, the others
        // keep the destination's bytes. At 1 pixel byte the transparent byte
        // follows the destination's parity.
        const uint8_t clear[2] = {uint8_t(r_.trans), uint8_t(r_.trans >> 8)};
        // Row bytes start at dLow, so byte i of the row sits at destination parity (odd + i) & 1.
        const uint32_t odd = uint32_t(dLow & 1);
        uint64_t pattern = 0; // the transparent colour over eight bytes from d
        for (uint32_t k = 0; k < 8; k++)
            pattern |= uint64_t(pb == 2 ? clear[k & 1] : clear[(odd + k) & 1]) << (8 * k);
        const uint64_t laneMask = pb == 2 ? 0xFFFF : 0xFF;
        uint32_t i = 0;
        for (; i + 8 <= bytes_; i += 8) {
            uint64_t sv, dv;
            std::memcpy(&sv, s + i, 8);
            std::memcpy(&dv, d + i, 8);
            // `same` has a one bit wherever the source bit equals the transparent pattern.
            const uint64_t same = ~(sv ^ pattern);
            uint64_t keep = 0;
            // A lane is kept only when all of its bytes match, so a pixel matching in one byte
            // only is still drawn.
            for (uint32_t k = 0; k < 64; k += 8 * pb)
                if (((same >> k) & laneMask) == laneMask)
                    keep |= laneMask << k;
            // A block that is fully transparent is not written back.
            if (keep == ~uint64_t(0))
                continue;
            const uint64_t r = copy ? sv : applyRop64(rop_, sv, dv);
            // Kept lanes take the old destination bytes; the rest take the raster result.
            dv = (dv & keep) | (r & ~keep);
            std::memcpy(d + i, &dv, 8);
        }
        // The tail steps by whole pixels. wholePixels() ran first, so s[i + 1] stays inside the
        // row.
        for (; i < bytes_; i += pb) {
            const bool transparent =
                pb == 2 ? uint16_t(s[i] | s[i + 1] << 8) == r_.trans : s[i] == clear[(odd + i) & 1];
            if (transparent)
                continue;
            for (uint32_t k = i; k < i + pb; k++)
                d[k] = copy ? s[k] : applyRop(rop_, s[k], d[k]);
        }
    }

    bool copy() {
        // A backward row address points at the row's highest byte, and later rows lie lower by the
        // pitch. With dstAddr 1000, 4 bytes and pitch 100, row 1 covers 897..900.
        const int64_t step = p_.backward ? -1 : 1;
        // Only a transparent walk moves in whole pixels, because it must judge each pixel at once.
        const int unit = p_.transparent ? p_.pixelBytes : 1;
        if (p_.transparent && !wholePixels())
            return false;
        // Row r covers [start, start + bytes) forwards and (start - bytes, start] backwards.
        for (uint32_t row = 0; row < rows_; row++) {
            const int64_t d = int64_t(r_.dstAddr) + step * int64_t(row) * r_.dstPitch;
            const int64_t s = int64_t(r_.srcAddr) + step * int64_t(row) * r_.srcPitch;
            const int64_t dLow = p_.backward ? d - bytes_ + 1 : d;
            const int64_t sLow = p_.backward ? s - bytes_ + 1 : s;
            if (!inside(dLow, bytes_))
                return outside("copy destination");
            if (!inside(sLow, bytes_))
                return outside("copy source");
        }
        for (uint32_t row = 0; row < rows_; row++) {
            const int64_t d = int64_t(r_.dstAddr) + step * int64_t(row) * r_.dstPitch;
            const int64_t s = int64_t(r_.srcAddr) + step * int64_t(row) * r_.srcPitch;
            // A row whose walk never reads a byte it wrote before: in blocks.
            // One that does smears byte by byte below, as the chip does.
            const int64_t dLow = p_.backward ? d - bytes_ + 1 : d;
            const int64_t sLow = p_.backward ? s - bytes_ + 1 : s;
            // When the row ranges overlap, the result depends on the walk's order, handled below.
            const bool apart = dLow + int64_t(bytes_) <= sLow || sLow + int64_t(bytes_) <= dLow;
            if (p_.transparent && apart) {
                transparentRowApart(dLow, sLow);
                continue;
            }
            // An overlapping row whose walk moves away from the source (forward with d <= s,
            // backward with d >= s) reads each source byte before it is overwritten, so the block
            // helpers give the same result.
            if (!p_.transparent && (apart || (p_.backward ? d >= s : d <= s))) {
                if (p_.backward)
                    ropBytesBackward(rop_, mem_ + d - bytes_ + 1, mem_ + s - bytes_ + 1, bytes_);
                else
                    ropBytes(rop_, mem_ + d, mem_ + s, bytes_);
                continue;
            }
            // Here the walk reads bytes it already wrote. Forward with d = s + 1 copies the first
            // byte across the whole row.
            for (uint32_t i = 0; i < bytes_; i += unit) {
                // The unit's lowest byte: a backward walk meets its last byte first.
                const int64_t dUnit = p_.backward ? d - i - (unit - 1) : d + i;
                const int64_t sUnit = p_.backward ? s - i - (unit - 1) : s + i;
                if (p_.transparent && isTransparent(sUnit, dUnit))
                    continue;
                for (int k = 0; k < unit; k++) {
                    const int64_t off = p_.backward ? unit - 1 - k : k;
                    put(dUnit + off, mem_[sUnit + off]);
                }
            }
        }
        return true;
    }

    // Fills with the foreground colour only. Bounds are checked before anything is written.
    bool fill() {
        if (!wholePixels())
            return false;
        for (uint32_t row = 0; row < rows_; row++)
            if (!inside(int64_t(r_.dstAddr) + int64_t(row) * r_.dstPitch, bytes_))
                return outside("fill");
        // Every row takes the same colour bytes.
        std::vector<uint8_t> colours(bytes_);
        for (uint32_t i = 0; i < bytes_; i++)
            colours[i] = colourByte(r_.fg, i);
        for (uint32_t row = 0; row < rows_; row++)
            ropBytes(rop_, mem_ + int64_t(r_.dstAddr) + int64_t(row) * r_.dstPitch, colours.data(),
                     bytes_);
        return true;
    }

    // Colour expansion whose destination lies clear of its source bits: the
    // pixels the walk below draws, with each colour's bytes and each
    // colour's transparency (by destination parity) found once.
    void expandApart(uint32_t pixels, uint32_t skip, uint32_t rowBytes) {
        // A skip that covers the whole row draws nothing.
        if (skip >= pixels)
            return;
        const uint32_t pb = uint32_t(p_.pixelBytes);
        uint8_t colour[2][4] = {}; // [on][byte]
        // Without transparency every entry stays false. Without matchColour, only background
        // pixels (on == 0) are skipped.
        bool clear[2][2] = {};     // [on][destination address & 1]
        for (int on = 0; on < 2; on++) {
            const uint32_t c = on ? r_.fg : r_.bg;
            for (uint32_t k = 0; k < pb; k++)
                colour[on][k] = colourByte(c, k);
            for (int parity = 0; parity < 2; parity++)
                clear[on][parity] =
                    p_.transparent && (p_.matchColour ? isTransparentValue(c, parity) : on == 0);
        }
        const bool copy = rop_ == kRopCopyTable;
        for (uint32_t row = 0; row < rows_; row++) {
            // Source rows are packed one after another, rowBytes apart, with no pitch.
            const uint8_t *bits = mem_ + r_.srcAddr + row * rowBytes;
            const int64_t d = int64_t(r_.dstAddr) + int64_t(row) * r_.dstPitch;
            uint8_t *q = mem_ + d + int64_t(skip) * pb;
            for (uint32_t x = skip; x < pixels; x++, q += pb) {
                // Pixel x is bit 7 - x%8 of byte x/8, the most significant bit first. x = 10 reads
                // bit 5 of byte 1.
                const int on = ((bits[x / 8] >> (7 - x % 8)) & 1) ^ (p_.invert ? 1 : 0);
                // The parity is that of the pixel's first destination byte, as
                // isTransparentValue() uses it.
                if (clear[on][(d + int64_t(x) * pb) & 1])
                    continue;
                const uint8_t *c = colour[on];
                for (uint32_t k = 0; k < pb; k++)
                    q[k] = copy ? c[k] : applyRop(rop_, c[k], q[k]);
            }
        }
    }

    // bytes_ counts destination bytes, so the source bit count is bytes_ / pixel bytes.
    bool expand() {
        if (!wholePixels())
            return false;
        const uint32_t pb = uint32_t(p_.pixelBytes);
        const uint32_t pixels = bytes_ / pb;
        uint32_t skip = r_.skip;
        // At 1 and 2 pixel bytes the skip register is used unchanged as a pixel count. At 3 it
        // must be a multiple of 3 and is divided, so 6 skips 2 pixels.
        if (pb == 3) {
            if (skip % 3) {
                fail("skip count " + std::to_string(skip) +
                     " at 3 pixel bytes is not whole pixels");
                return false;
            }
            skip /= 3;
        }
        // 20 pixels take 3 source bytes per row.
        const uint32_t rowBytes = (pixels + 7) / 8;
        if (!inside(r_.srcAddr, int64_t(rowBytes) * rows_))
            return outside("colour-expansion source");
        // Only the drawn span of each row, past the skipped pixels, is checked.
        for (uint32_t row = 0; row < rows_ && skip < pixels; row++) {
            const int64_t first = int64_t(r_.dstAddr) + int64_t(row) * r_.dstPitch + skip * pb;
            if (!inside(first, int64_t(pixels - skip) * pb))
                return outside("colour-expansion destination");
        }
        // Destination bytes clear of the source bits: no bit is read after a
        // pixel was written over it, and the pixels go in a tighter loop.
        const int64_t dstEnd =
            int64_t(r_.dstAddr) + int64_t(rows_ - 1) * r_.dstPitch + int64_t(pixels) * pb;
        const int64_t srcEnd = int64_t(r_.srcAddr) + int64_t(rowBytes) * rows_;
        if (dstEnd <= int64_t(r_.srcAddr) || srcEnd <= int64_t(r_.dstAddr)) {
            expandApart(pixels, skip, rowBytes);
            return true;
        }
        // This walk rereads the bits for every pixel, so a pixel drawn over source bits changes
        // the bits read after it.
        for (uint32_t row = 0; row < rows_; row++) {
            const uint8_t *bits = mem_ + r_.srcAddr + row * rowBytes;
            const int64_t d = int64_t(r_.dstAddr) + int64_t(row) * r_.dstPitch;
            for (uint32_t x = skip; x < pixels; x++) {
                bool on = (bits[x / 8] >> (7 - x % 8)) & 1;
                if (p_.invert)
                    on = !on;
                const uint32_t colour = on ? r_.fg : r_.bg;
                if (p_.transparent && !p_.matchColour && !on)
                    continue;
                // Only 1 and 2 pixel bytes reach here with matchColour, because execute() refuses
                // 3.
                if (p_.transparent && p_.matchColour && isTransparentValue(colour, d + x * pb))
                    continue;
                for (uint32_t k = 0; k < pb; k++)
                    put(d + x * pb + k, colourByte(colour, k));
            }
        }
        return true;
    }

    bool pattern() {
        if (!wholePixels())
            return false;
        const uint32_t pb = uint32_t(p_.pixelBytes);
        // The pattern is 8 × 8 pixels, 64 × pixel-bytes bytes, at the source address. Only that
        // block is read, whatever the source pitch.
        if (!inside(r_.srcAddr, 64 * pb))
            return outside("pattern source");
        for (uint32_t row = 0; row < rows_; row++)
            if (!inside(int64_t(r_.dstAddr) + int64_t(row) * r_.dstPitch, bytes_))
                return outside("pattern destination");
        // Reused for every row that does not overlap the pattern.
        std::vector<uint8_t> line(bytes_);
        const int64_t patFirst = r_.srcAddr, patEnd = patFirst + 64 * int64_t(pb);
        for (uint32_t row = 0; row < rows_; row++) {
            // Row r uses pattern row r % 8, and pixel p of a row uses pattern column p % 8. At 2
            // pixel bytes, byte 19 is pixel 9, byte 1, at offset 1*2+1 = 3.
            const uint8_t *patRow = mem_ + r_.srcAddr + (row % 8) * 8 * pb;
            const int64_t d = int64_t(r_.dstAddr) + int64_t(row) * r_.dstPitch;
            if (d + int64_t(bytes_) <= patFirst || patEnd <= d) {
                // The row does not write the pattern: it is read once.
                for (uint32_t i = 0; i < bytes_; i++)
                    line[i] = patRow[((i / pb) % 8) * pb + i % pb];
                ropBytes(rop_, mem_ + d, line.data(), bytes_);
                continue;
            }
            // A row that overlaps the pattern writes byte by byte, so later bytes of the row may
            // read pattern bytes the row already overwrote.
            for (uint32_t i = 0; i < bytes_; i++)
                put(d + i, patRow[((i / pb) % 8) * pb + i % pb]);
        }
        return true;
    }

    // Points at vram.data(); size_ bounds every access through inside().
    uint8_t *mem_;
    size_t size_;
    const BltRegs &r_;
    const Plan &p_;
    // The truth table from ropTable(), not the engine code.
    int rop_;
    uint32_t bytes_, rows_;
};

} // namespace

// Index i holds the engine code of X function i. It is built from kRops, so the two tables always
// agree.
const std::array<uint8_t, 16> kCirrusRopCodes = [] {
    std::array<uint8_t, 16> codes{};
    for (size_t i = 0; i < codes.size(); i++)
        codes[i] = kRops[i].code;
    return codes;
}();

const char *bltKindName(BltKind k) {
    switch (k) {
    case BltKind::CopyForward:
        return "copy forward";
    case BltKind::CopyBackward:
        return "copy backward";
    case BltKind::TransparentCopy:
        return "transparent copy";
    case BltKind::Expand:
        return "colour expansion";
    case BltKind::TransparentExpand:
        return "transparent colour expansion";
    case BltKind::Fill:
        return "solid fill";
    case BltKind::PatternCopy:
        return "pattern copy";
    case BltKind::Count:
        break;
    }
    // Count, or any value outside the enumerators, names as "?".
    return "?";
}

// ---- the core ----

CirrusBltCore::CirrusBltCore(VideoMemory &vram, int busyReads)
    : vram_(vram), busyReads_(busyReads < 0 ? 0 : busyReads) {}

// Negative counts clamp to 0, and at 0 beginBusy() never marks the engine busy.
void CirrusBltCore::setBusyReads(int reads) {
    busyReads_ = reads < 0 ? 0 : reads;
}

void CirrusBltCore::store(const BltWrite &w) {
    // Handling four or more bytes apart avoids a 32-bit shift. A two-byte write at lane 1 of the
    // source address gives 0xFFFF << 8 masked to 0xFFFF00, so its value lands in bits 8..23.
    const uint32_t laneMask = w.bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * w.bytes)) - 1;
    const uint32_t mask = (laneMask << (8 * w.lane)) & regMask(w.reg);
    const uint32_t old = regValue(regs_, w.reg);
    setRegValue(regs_, w.reg, (old & ~mask) | ((w.value << (8 * w.lane)) & mask));
    // An unknown code is reported at write time and refused again by execute() at start.
    if (w.reg == BltReg::Rop && ropTable(regs_.rop) < 0)
        fail("unknown raster operation " + hex2(regs_.rop));
}

void CirrusBltCore::write(const BltWrite *fields, size_t count) {
    stats_.registerWrites++;
    bool starts = false;
    for (size_t i = 0; i < count; i++) {
        const BltWrite &w = fields[i];
        // Writing byte lane 2 of the destination address is the autostart trigger, whether on its
        // own or inside a wider access.
        if (w.reg == BltReg::DstAddr && w.lane <= 2 && w.lane + w.bytes > 2)
            starts = autostart_;
    }
    // A write that starts an operation is judged as a start, once.
    if (!starts && !hasRoom())
        fail("register write while the engine is busy");
    for (size_t i = 0; i < count; i++)
        store(fields[i]);
    if (starts)
        requestStart(true);
}

uint32_t CirrusBltCore::read(BltReg reg, int lane, int bytes) const {
    const uint32_t v = regValue(regs_, reg) >> (8 * lane);
    // Shift first, then keep the low `bytes` bytes; four or more bytes keep all 32 bits.
    return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
}

// Busy time is counted in status reads, and the status reflects the state before this read's
// countdown. With busyReads 3, three reads after a start report Busy and the fourth reports idle.
uint8_t CirrusBltCore::readStatus() {
    stats_.statusReads++;
    uint8_t status = 0;
    if (running_)
        status |= bltstatus::Busy;
    if (!hasRoom())
        status |= bltstatus::NoRoom;
    if (running_ && --busyLeft_ <= 0) {
        // A queued operation, already drawn by execute(), now takes its own full busy period.
        if (queued_) {
            queued_ = false;
            busyLeft_ = busyReads_;
        } else {
            running_ = false;
            setGuard(false);
        }
    }
    return status;
}

void CirrusBltCore::writeStatus(uint8_t value) {
    using namespace bltstatus;
    stats_.statusWrites++;
    // Reset is applied first. A write of Reset plus Start clears the engine and then starts.
    if (value & Reset) {
        running_ = queued_ = false;
        setGuard(false);
    }
    // Unknown bits stop the write before autostart and Start are looked at.
    if (value & ~(Start | Reset | Autostart)) {
        fail("unknown status bits written: " + hex2(value));
        return;
    }
    // The bit is taken on every status write, so a write without Autostart turns it off.
    const bool autostart = (value & Autostart) != 0;
    if (autostart != autostart_) {
        // Autostart changes only on an idle engine; turning it off before the
        // last autostarted operation ends is the classic missing wait.
        if (running_)
            fail("register write while the engine is busy (autostart " +
                 std::string(autostart ? "on" : "off") + ")");
        autostart_ = autostart;
    }
    if (value & Start)
        requestStart(false);
}

// The drawing happens here and now, inside execute(); busy is only imitated through status reads.
// whileRunning is taken first so a start that succeeds while busy is queued instead of beginning
// its own busy period.
void CirrusBltCore::requestStart(bool autostarted) {
    if (!hasRoom()) {
        fail("start while the engine cannot take another operation");
        return;
    }
    const bool whileRunning = running_;
    if (!execute(autostarted))
        return;
    stats_.starts++;
    if (autostarted)
        stats_.autostarts++;
    // Queued means the busy period lasts another busyReads_ reads after the current one ends.
    if (whileRunning) {
        stats_.queuedStarts++;
        queued_ = true;
    } else {
        beginBusy();
    }
}

void CirrusBltCore::beginBusy() {
    // A zero count finishes at once, without running_ or the guard.
    if (busyReads_ == 0)
        return;
    running_ = true;
    busyLeft_ = busyReads_;
    setGuard(true);
}

void CirrusBltCore::setGuard(bool on) {
    // The machine is told only about changes.
    if (on == guarded_)
        return;
    guarded_ = on;
    Machine::current().guardVideoMemory(vram_, on);
}

// Each Runner path checks its bounds before writing, so any false return leaves video memory as it
// was and counts nothing.
bool CirrusBltCore::execute(bool autostarted) {
    Plan plan{};
    if (!decode(regs_, plan))
        return false;
    plan.matchColour = transparentExpansion_ == BltTransparentExpansion::MatchingColour;
    if (plan.kind == BltKind::TransparentExpand && plan.matchColour && plan.pixelBytes == 3) {
        fail("unsupported mode " + hex2(regs_.mode) +
             ": transparent colour expansion at 3 pixel bytes has no colour to compare");
        return false;
    }
    const int table = ropTable(regs_.rop);
    if (table < 0) {
        fail("start with unknown raster operation " + hex2(regs_.rop));
        return false;
    }
    if (!Runner(vram_, regs_, plan, table).run())
        return false;
    // Statistics and the log record only operations that drew.
    stats_.ops[static_cast<size_t>(plan.kind)]++;
    if (logging_)
        log_.push_back(BltOp{plan.kind, plan.pixelBytes, autostarted, regs_});
    return true;
}

// Ends any busy period and any queued operation at once, and releases the guard.
void CirrusBltCore::drain() {
    running_ = queued_ = false;
    busyLeft_ = 0;
    setGuard(false);
}

// ---- the memory-mapped front end ----

namespace {

// One byte of a register block: the register, and which little-endian byte of it.
struct Lane {
    bool defined;
    BltReg reg;
    uint8_t lane;
};

// What each byte of the block is.
Lane laneAt(uint32_t offset) {
    using M = CirrusBltMmio;
    struct Range {
        uint32_t first, bytes;
        BltReg reg;
        uint8_t firstLane;
    };
    // Every range starts at lane 0, so offset M::DstAddr + 2 is DstAddr lane 2.
    static const Range ranges[] = {
        {M::Bg, 4, BltReg::Bg, 0},
        {M::Fg, 4, BltReg::Fg, 0},
        {M::Width, 2, BltReg::Width, 0},
        {M::Height, 2, BltReg::Height, 0},
        {M::DstPitch, 2, BltReg::DstPitch, 0},
        {M::SrcPitch, 2, BltReg::SrcPitch, 0},
        {M::DstAddr, 4, BltReg::DstAddr, 0},
        {M::SrcAddr, 3, BltReg::SrcAddr, 0},
        {M::Skip, 1, BltReg::Skip, 0},
        {M::Mode, 1, BltReg::Mode, 0},
        {M::Rop, 1, BltReg::Rop, 0},
        {M::ModeExt, 1, BltReg::ModeExt, 0},
        {M::Trans, 2, BltReg::Trans, 0},
    };
    for (const Range &r : ranges)
        if (offset >= r.first && offset < r.first + r.bytes)
            return {true, r.reg, uint8_t(r.firstLane + offset - r.first)};
    return {false, BltReg::Count, 0};
}

// The register fields an access covers; false when a byte is undefined.
bool fieldsOf(uint32_t offset, int width, uint32_t value, std::vector<BltWrite> &out) {
    // Value byte i goes to offset + i, little-endian. Bytes that continue the same register merge
    // into one field: a four-byte access over Width lanes 0–1 then Height lanes 0–1 yields two
    // two-byte fields. Reads pass value 0 and use only the layout.
    for (int i = 0; i < width; i++) {
        const Lane l = laneAt(offset + uint32_t(i));
        if (!l.defined)
            return false;
        const uint8_t byte = uint8_t(value >> (8 * i));
        if (!out.empty() && out.back().reg == l.reg &&
            out.back().lane + out.back().bytes == l.lane) {
            out.back().value |= uint32_t(byte) << (8 * out.back().bytes);
            out.back().bytes++;
        } else {
            out.push_back(BltWrite{l.reg, l.lane, 1, byte});
        }
    }
    return true;
}

std::string accessName(const char *what, uint32_t offset, int width) {
    // Offsets above 0xFF print in decimal, because hex2 would keep only their low byte.
    return std::to_string(8 * width) + "-bit " + what + " at " +
           (offset > 0xFF ? std::to_string(offset) : hex2(offset));
}

bool validWidth(int width) {
    return width == 1 || width == 2 || width == 4;
}

} // namespace

uint32_t CirrusBltMmio::read(uint32_t offset, int width) {
    // Status is reachable only as a single byte, and reading it advances the busy countdown.
    if (offset == Status && width == 1)
        return core_.readStatus();
    std::vector<BltWrite> fields;
    if (!validWidth(width) || !fieldsOf(offset, width, 0, fields)) {
        fail(accessName("read", offset, width) + " outside the registers");
        return 0;
    }
    uint32_t v = 0;
    int shift = 0;
    // Fields come back in offset order, so each one's bytes are placed above the previous ones.
    for (const BltWrite &p : fields) {
        v |= core_.read(p.reg, p.lane, p.bytes) << shift;
        shift += 8 * p.bytes;
    }
    return v;
}

void CirrusBltMmio::write(uint32_t offset, int width, uint32_t value) {
    if (offset == Status && width == 1) {
        core_.writeStatus(uint8_t(value));
        return;
    }
    std::vector<BltWrite> fields;
    // One undefined byte refuses the whole access, so nothing is stored.
    if (!validWidth(width) || !fieldsOf(offset, width, value, fields)) {
        fail(accessName("write", offset, width) + " outside the registers");
        return;
    }
    core_.write(fields.data(), fields.size());
}

// ---- the graphics-controller front end ----

namespace {

// Each index is a single byte. 0x10/0x12/0x14 are Bg lanes 1–3, so 0x14 gives 4/2+1 = 3. 0x28–0x2A
// reach only lanes 0–2 of the destination address; lane 2 is the autostart trigger. Skip and the
// mode extension have no index here.
Lane grLane(uint8_t index) {
    switch (index) {
    case 0x00:
        return {true, BltReg::Bg, 0};
    case 0x01:
        return {true, BltReg::Fg, 0};
    case 0x10:
    case 0x12:
    case 0x14:
        return {true, BltReg::Bg, uint8_t((index - 0x10) / 2 + 1)};
    case 0x11:
    case 0x13:
    case 0x15:
        return {true, BltReg::Fg, uint8_t((index - 0x11) / 2 + 1)};
    case 0x20:
    case 0x21:
        return {true, BltReg::Width, uint8_t(index - 0x20)};
    case 0x22:
    case 0x23:
        return {true, BltReg::Height, uint8_t(index - 0x22)};
    case 0x24:
    case 0x25:
        return {true, BltReg::DstPitch, uint8_t(index - 0x24)};
    case 0x26:
    case 0x27:
        return {true, BltReg::SrcPitch, uint8_t(index - 0x26)};
    case 0x28:
    case 0x29:
    case 0x2A:
        return {true, BltReg::DstAddr, uint8_t(index - 0x28)};
    case 0x2C:
    case 0x2D:
    case 0x2E:
        return {true, BltReg::SrcAddr, uint8_t(index - 0x2C)};
    case 0x30:
        return {true, BltReg::Mode, 0};
    case 0x32:
        return {true, BltReg::Rop, 0};
    case 0x34:
    case 0x35:
        return {true, BltReg::Trans, uint8_t(index - 0x34)};
    default:
        return {false, BltReg::Count, 0};
    }
}

constexpr uint8_t kGrStatus = 0x31;

} // namespace

bool CirrusBltGr::handles(uint8_t index) {
    return index == kGrStatus || grLane(index).defined;
}

bool CirrusBltGr::write(uint8_t index, uint8_t value) {
    if (index == kGrStatus) {
        core_.writeStatus(value);
        return true;
    }
    const Lane l = grLane(index);
    if (!l.defined)
        return false;
    // Each index write is one one-byte field, so an autostart begins on the write of index 0x2A.
    core_.write({BltWrite{l.reg, l.lane, 1, value}});
    return true;
}

bool CirrusBltGr::read(uint8_t index, uint8_t *value) {
    if (index == kGrStatus) {
        *value = core_.readStatus();
        return true;
    }
    const Lane l = grLane(index);
    if (!l.defined)
        return false;
    *value = uint8_t(core_.read(l.reg, l.lane, 1));
    return true;
}

} // namespace sim
