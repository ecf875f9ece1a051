// The S3 hardware cursor; its choices are listed in s3_cursor.h.
#include "models/s3/s3_cursor.h"

namespace sim {

namespace {
// Decodes the hardware cursor image stored in video memory into transparent, background,
// foreground and invert pixels. In the default layout each row is kRowBytes long, made of
// four-byte groups: two bytes of the first bit plane, then two of the second, covering 16 pixels.
// In the ByteHalves layout the AND and XOR planes lie kHalfOffset apart, with kPlaneRowBytes per
// row. image() and at() both check imageFits first, and treat an image that runs past video memory
// as fully transparent.
constexpr int kRowBytes = 16;
constexpr int kPairBytes = 4;
constexpr int kPairPixels = 16;
} // namespace

S3Cursor::Pixel S3Cursor::pixel(const uint8_t *row, int column) const {
    // For column 21: the group starts at byte 4, k is 5, and both planes use bit 2, in bytes 4 and
    // 6.
    const uint8_t *pair = row + (column / kPairPixels) * kPairBytes;
    const int k = column % kPairPixels;
    const int byte = k / 8, bit = 7 - k % 8;
    const bool first = (pair[byte] >> bit) & 1;
    const bool second = (pair[2 + byte] >> bit) & 1;
    // In mask-and-source mode a clear first bit is transparent, and the second bit picks
    // foreground or background.
    if (maskAndSource()) {
        if (!first)
            return Pixel::Transparent;
        return second ? Pixel::Foreground : Pixel::Background;
    }
    // Otherwise first = 1 with second = 1 inverts, and first = 1 with second = 0 is transparent.
    if (first)
        return second ? Pixel::Invert : Pixel::Transparent;
    return second ? Pixel::Foreground : Pixel::Background;
}

S3Cursor::Pixel S3Cursor::halvesPixel(uint32_t at, int row, int column) const {
    const uint32_t byte = at + uint32_t(row) * kPlaneRowBytes + uint32_t(column / 8);
    const int bit = 7 - column % 8;
    const bool andBit = (vram_.data()[byte] >> bit) & 1;
    const bool xorBit = (vram_.data()[byte + kHalfOffset] >> bit) & 1;
    if (andBit)
        return xorBit ? Pixel::Invert : Pixel::Transparent;
    return xorBit ? Pixel::Foreground : Pixel::Background;
}

bool S3Cursor::imageFits(uint32_t at) const {
    // The byte-halves end includes the XOR plane at kHalfOffset.
    const uint64_t end = layout_ == Layout::ByteHalves
                             ? uint64_t(at) + kHalfOffset + kSize * kPlaneRowBytes
                             : uint64_t(at) + kImageBytes;
    return end <= vram_.size();
}

S3Cursor::Pixel S3Cursor::imagePixel(uint32_t at, int row, int column) const {
    if (layout_ == Layout::ByteHalves)
        return halvesPixel(at, row, column);
    return pixel(vram_.data() + at + uint32_t(row * kRowBytes), column);
}

S3Cursor::Image S3Cursor::image() const {
    // Starts fully transparent, which is what is returned if the image does not fit.
    Image img(kSize, std::vector<Pixel>(kSize, Pixel::Transparent));
    const uint32_t at = imageOffset();
    if (!imageFits(at))
        return img;
    for (int r = 0; r < kSize; r++)
        for (int c = 0; c < kSize; c++)
            img[size_t(r)][size_t(c)] = imagePixel(at, r, c);
    return img;
}

S3Cursor::Pixel S3Cursor::at(int screenX, int screenY) const {
    if (!enabled())
        return Pixel::Transparent;
    // The chip's column of the pixel: a byte column in the byte-halves layout.
    const int column = layout_ == Layout::ByteHalves ? 2 * screenX : screenX;
    // With x() = 100 and hiddenColumns() = 4, screen column 100 reads image column 4.
    const int c = column - x() + hiddenColumns();
    const int r = screenY - y() + hiddenRows();
    // The left and top tests use the unshifted position, so hidden rows and columns never draw
    // left of or above the cursor origin.
    if (column < x() || screenY < y() || c >= kSize || r >= kSize)
        return Pixel::Transparent;
    const uint32_t at = imageOffset();
    if (!imageFits(at))
        return Pixel::Transparent;
    return imagePixel(at, r, c);
}

} // namespace sim
