// The Cirrus hardware cursor model; its choices are listed in cirrus_cursor.h.
#include "models/cirrus/cirrus_cursor.h"

namespace sim {

namespace {

// The register is chosen by index bits 4-0; bits 7-5 are left for the low position bits of SR10
// and SR11.
constexpr uint8_t kSeqIndexMask = 0x1F;
constexpr int kIndexLowBitsShift = 5; // position bits 2-0 ride in index bits 7-5
constexpr uint8_t SR10 = 0x10, SR11 = 0x11, SR12 = 0x12, SR13 = 0x13;
constexpr uint8_t kSr12Show = 0x01, kSr12ColourAccess = 0x02, kSr12Large = 0x04;
// While SR12 bit 1 is set, DAC writes to entries 0 and 15 become the cursor's background and
// foreground colours.
constexpr uint8_t kDacCursorBg = 0x00, kDacCursorFg = 0x0F;
constexpr uint8_t kDacComponentMask = 0x3F;
// A 64 x 64 pattern is 64 rows of 16 bytes (1024); a 32 x 32 pattern is two planes of 32 rows of 4
// bytes (256).
constexpr uint32_t kLargePatternBytes = 1024, kSmallPatternBytes = 256;
constexpr int kLargeRowBytes = 16; // 8 bytes of plane 0, then 8 of plane 1

// Plane 1 decides visibility: with it clear the pixel is transparent whatever plane 0 holds.
CirrusCursor::Pixel pixelOf(bool plane0, bool plane1) {
    using Pixel = CirrusCursor::Pixel;
    if (!plane1)
        return Pixel::Transparent;
    return plane0 ? Pixel::Foreground : Pixel::Background;
}

} // namespace

CirrusCursor::CirrusCursor(const VideoMemory &vram, const vga::Sequencer &seq, Sizes sizes)
    : vram_(vram), seq_(seq), sizes_(sizes) {}

void CirrusCursor::attach(vga::VgaCore &vga) {
    vga.seq.onWrite = [this](uint8_t index, uint8_t value) { sequencerWrite(index, value); };
    // The DAC hook is a plain function with a context pointer, so the lambda captures nothing and
    // casts the pointer back to this cursor.
    vga.dac.setEntryHook(
        [](void *cursor, uint8_t index, vga::Dac::Entry raw) {
            return static_cast<CirrusCursor *>(cursor)->dacEntryWrite(index, raw);
        },
        this);
}

void CirrusCursor::sequencerWrite(uint8_t index, uint8_t value) {
    // Example: SR10 written through index 0xB0 with value 0x12 gives reg 0x10 and low 5, so x =
    // 0x90 | 5 = 149.
    uint8_t reg = index & kSeqIndexMask;
    int low = index >> kIndexLowBitsShift;
    if (reg == SR10)
        x_ = value << 3 | low;
    else if (reg == SR11)
        y_ = value << 3 | low;
}

bool CirrusCursor::dacEntryWrite(uint8_t index, vga::Dac::Entry raw) {
    // Only the two colour entries can be diverted: the others reach the
    // palette without a look at SR12.
    if ((index != kDacCursorBg && index != kDacCursorFg) || !colourAccess())
        return false;
    // Only the low six bits of each component are kept.
    vga::Dac::Entry e{static_cast<uint8_t>(raw.r & kDacComponentMask),
                      static_cast<uint8_t>(raw.g & kDacComponentMask),
                      static_cast<uint8_t>(raw.b & kDacComponentMask)};
    if (index == kDacCursorBg) {
        background_ = e;
        return true;
    }
    if (index == kDacCursorFg) {
        foreground_ = e;
        return true;
    }
    return false;
}

bool CirrusCursor::enabled() const {
    return sr(SR12) & kSr12Show;
}

bool CirrusCursor::colourAccess() const {
    return sr(SR12) & kSr12ColourAccess;
}

bool CirrusCursor::largeSelected() const {
    return sr(SR12) & kSr12Large;
}

int CirrusCursor::size() const {
    // On an Only64 chip the size is 64 whatever SR12 bit 2 holds.
    return sizes_ == Sizes::Only64 || largeSelected() ? kLargeSize : kSmallSize;
}

uint32_t CirrusCursor::patternOffset() const {
    // Example with 1 MB: area is 0xFC000; a large pattern with SR13 0x3C (bits 5-2 = 15) starts at
    // 0xFFC00, and a small one with SR13 0x3F starts at 0xFFF00.
    uint32_t area = static_cast<uint32_t>(vram_.size()) - kPatternArea;
    if (size() == kLargeSize)
        return area + ((sr(SR13) >> 2) & 0xF) * kLargePatternBytes;
    return area + (sr(SR13) & 0x3F) * kSmallPatternBytes;
}

CirrusCursor::Image CirrusCursor::image() const {
    // rowBytes is the bytes of one plane's row: 8 at 64 pixels, 4 at 32.
    const int n = size(), rowBytes = n / 8;
    const uint8_t *pattern = vram_.data() + patternOffset();
    Image image(static_cast<size_t>(n), std::vector<Pixel>(static_cast<size_t>(n)));
    for (int y = 0; y < n; y++) {
        // The large pattern interleaves the planes row by row; the small one
        // stores all of plane 0 before plane 1.
        const uint8_t *plane0 =
            n == kLargeSize ? pattern + y * kLargeRowBytes : pattern + y * rowBytes;
        // In the small pattern, plane 1 of row y sits 32 rows (128 bytes) after plane 0 of that
        // row.
        const uint8_t *plane1 = n == kLargeSize ? plane0 + rowBytes : pattern + (n + y) * rowBytes;
        for (int x = 0; x < n; x++) {
            // The leftmost pixel of each byte is its most significant bit.
            uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            image[static_cast<size_t>(y)][static_cast<size_t>(x)] =
                pixelOf(plane0[x / 8] & bit, plane1[x / 8] & bit);
        }
    }
    return image;
}

} // namespace sim
