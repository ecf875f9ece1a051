/*
 * pilo: image writes and reads through the pixel-transfer port, repacked for
 * the frame buffer: four 4-bit pixels a word at depth 4, the bytes as they
 * are at depth 8, each byte half on its own at depth 16.
 */
#include "pilo.h"

// Every read-back blit in this file uses this mix, whatever alu the drawing calls take.
#define READ_MIX ibm::kMixSrc

void piloDrawImage(BoxPtr box, uint8_t *pixels, int stride, int alu, uint32_t planemask,
                   DrawablePtr pDraw) {
    if (piloBoxEmpty(box))
        return;
    const piloScreenPrivate *priv = PILO_PRIV(pDraw->pScreen);
    const uint32_t w = (uint32_t)(box->x2 - box->x1), h = (uint32_t)(box->y2 - box->y1);
    // A stride of 0 means rows packed back to back, one byte per pixel.
    if (stride == 0)
        stride = (int)w;
    // Width and height go in minus one, the mix comes from the alu's low four bits, and only the
    // plane mask's low byte is used; the sends below are this blit's data and must follow it
    // directly.
    piloPixelBlit(box->x1, box->y1, (int)w - 1, (int)h - 1, ibm::kMixOfAlu[alu & 0xF],
                  ibm::kPixCtlForeground, 0xFF, planemask & 0xFF, ibm::kHostPixels);
    if (priv->depth == 8) {
        // One run needs rows that end on a word: w = 6, h = 3 goes as 9 words, but w = 5 goes row
        // by row at (5 + 1) / 2 = 3 words a row.
        if ((uint32_t)stride == w && (w & 1) == 0) {
            piloBlockOutW(pixels, (w * h + 1) / 2, w * h);
            return;
        }
        for (uint32_t row = 0; row < h; row++)
            piloBlockOutW(pixels + (size_t)row * (size_t)stride, (w + 1) / 2, w);
        return;
    }
    // Any other depth packs four pixels a word, so one run needs a packed stride and w a multiple
    // of 4; w = 10 goes row by row at 3 words a row.
    if ((uint32_t)stride == w && (w & 3) == 0) {
        piloN2BlockOutW(pixels, (w * h + 3) / 4, w * h);
        return;
    }
    for (uint32_t row = 0; row < h; row++)
        piloN2BlockOutW(pixels + (size_t)row * (size_t)stride, (w + 3) / 4, w);
}

/* One byte half of a depth-16 image: `pixels` points at the first pixel's
 * low or high byte. */
static void piloSendHalf(const uint8_t *pixels, uint32_t w, uint32_t h, int stride) {
    // A packed depth-16 row is 2 * w bytes; with an even w, say w = 4 and h = 2, it goes as one
    // run of 4 words.
    if ((uint32_t)stride == 2 * w && (w & 1) == 0) {
        piloB2BlockOutW(pixels, (w * h + 1) / 2, w * h);
        return;
    }
    for (uint32_t row = 0; row < h; row++)
        piloB2BlockOutW(pixels + (size_t)row * (size_t)stride, (w + 1) / 2, w);
}

void piloDrawImage16(BoxPtr box, uint8_t *pixels, int stride, int alu, uint32_t planemask,
                     DrawablePtr pDraw) {
    (void)pDraw;
    if (piloBoxEmpty(box))
        return;
    const uint32_t w = (uint32_t)(box->x2 - box->x1), h = (uint32_t)(box->y2 - box->y1);
    const int code = ibm::kMixOfAlu[alu & 0xF];
    if (stride == 0)
        stride = (int)(2 * w);
    // The first byte of each pixel is drawn with the plane mask's low byte, then the byte after it
    // at the same rows, BYTE_HALF columns to the right, with bits 8 to 15; each blit gets all its
    // data before the next starts.
    piloPixelBlit(box->x1, box->y1, (int)w - 1, (int)h - 1, code, ibm::kPixCtlForeground, 0xFF,
                  planemask & 0xFF, ibm::kHostPixels);
    piloSendHalf(pixels, w, h, stride);
    piloPixelBlit(box->x1 + BYTE_HALF, box->y1, (int)w - 1, (int)h - 1, code,
                  ibm::kPixCtlForeground, 0xFF, (planemask >> 8) & 0xFF, ibm::kHostPixels);
    piloSendHalf(pixels + 1, w, h, stride);
}

/* One more word of the read-back. */
static uint16_t piloReadWord(void) {
    return inw(ibm::kPixelTransfer);
}

static void piloReadImage8(const BoxRec *box, uint8_t *dst, int stride) {
    const uint32_t w = (uint32_t)(box->x2 - box->x1), h = (uint32_t)(box->y2 - box->y1);
    // The read width is rounded up to even so each row comes back in whole words: w = 5 reads 6
    // pixels as 3 words, and the last word's high byte is dropped.
    piloPixelBlit(box->x1, box->y1, (int)(w - 1 + (w & 1)), (int)h - 1, READ_MIX,
                  ibm::kPixCtlForeground, 0xFF, 0xFF, ibm::kReadBack);
    if (w == 1 && h == 1) {
        ReadDataWait();
        dst[0] = (uint8_t)piloReadWord();
        return;
    }
    if ((uint32_t)stride == w && (w & 1) == 0) {
        piloBlockInW(dst, w * h / 2);
        return;
    }
    for (uint32_t row = 0; row < h; row++) {
        uint8_t *line = dst + (size_t)row * (size_t)stride;
        if (w / 2)
            piloBlockInW(line, w / 2);
        if (w & 1) {
            ReadDataWait();
            line[w - 1] = (uint8_t)piloReadWord();
        }
    }
}

static void piloReadImage4(const BoxRec *box, uint8_t *dst, int stride) {
    const uint32_t w = (uint32_t)(box->x2 - box->x1), h = (uint32_t)(box->y2 - box->y1);
    // Rounded up to a multiple of 4 for the same reason: w = 5 reads 8 pixels, 2 words a row.
    const uint32_t w4 = (w + 3) & ~3u;
    piloPixelBlit(box->x1, box->y1, (int)w4 - 1, (int)h - 1, READ_MIX, ibm::kPixCtlForeground, 0xFF,
                  0xFF, ibm::kReadBack);
    if (w == 1 && h == 1) {
        ReadDataWait();
        dst[0] = (uint8_t)((piloReadWord() >> 4) & 0xF);
        return;
    }
    if ((uint32_t)stride == w && (w & 3) == 0) {
        piloN2BlockInW(dst, w * h / 4);
        return;
    }
    // A tail word holds its pixels in bits 4-7, then 0-3, then 12-15: w = 7 gives r = 3, so pixels
    // 0-3 come from one block word and pixels 4, 5 and 6 from the tail.
    const uint32_t r = w & 3;
    for (uint32_t row = 0; row < h; row++) {
        uint8_t *line = dst + (size_t)row * (size_t)stride;
        if (w / 4)
            piloN2BlockInW(line, w / 4);
        if (r) {
            ReadDataWait();
            uint16_t g = piloReadWord();
            line[w - r] = (uint8_t)((g >> 4) & 0xF);
            if (r >= 2)
                line[w - r + 1] = (uint8_t)(g & 0xF);
            if (r == 3)
                line[w - 1] = (uint8_t)((g >> 12) & 0xF);
        }
    }
}

void piloReadImage(BoxPtr box, uint8_t *dst, int stride, DrawablePtr pDraw) {
    if (piloBoxEmpty(box))
        return;
    const piloScreenPrivate *priv = PILO_PRIV(pDraw->pScreen);
    // At depth 4 the result also has one pixel per byte, so a stride of 0 means w bytes.
    if (stride == 0)
        stride = box->x2 - box->x1;
    if (priv->depth == 8)
        piloReadImage8(box, dst, stride);
    else
        piloReadImage4(box, dst, stride);
}

/* One byte half of a depth-16 read-back into every other byte of `dst`. */
static void piloReadHalf(int x, const BoxRec *box, uint8_t *dst, int stride) {
    const uint32_t w = (uint32_t)(box->x2 - box->x1), h = (uint32_t)(box->y2 - box->y1);
    // `x` picks the byte half; the values land in every other byte of `dst`, so the last pixel of
    // an odd-width row goes at 2 * (w - 1).
    piloPixelBlit(x, box->y1, (int)(w - 1 + (w & 1)), (int)h - 1, READ_MIX, ibm::kPixCtlForeground,
                  0xFF, 0xFF, ibm::kReadBack);
    if (w == 1 && h == 1) {
        ReadDataWait();
        dst[0] = (uint8_t)piloReadWord();
        return;
    }
    if ((uint32_t)stride == 2 * w && (w & 1) == 0) {
        piloB2BlockInW(dst, w * h / 2);
        return;
    }
    for (uint32_t row = 0; row < h; row++) {
        uint8_t *line = dst + (size_t)row * (size_t)stride;
        if (w / 2)
            piloB2BlockInW(line, w / 2);
        if (w & 1) {
            ReadDataWait();
            line[2 * (w - 1)] = (uint8_t)piloReadWord();
        }
    }
}

void piloReadImage16(BoxPtr box, uint8_t *dst, int stride, DrawablePtr pDraw) {
    (void)pDraw;
    if (piloBoxEmpty(box))
        return;
    if (stride == 0)
        stride = 2 * (box->x2 - box->x1);
    // Both halves use the same box and stride: the half at x1 fills the even bytes and the half at
    // x1 + BYTE_HALF the odd ones, and the first read is drained before the second blit starts.
    piloReadHalf(box->x1, box, dst, stride);
    piloReadHalf(box->x1 + BYTE_HALF, box, dst + 1, stride);
}
