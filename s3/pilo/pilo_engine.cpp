/*
 * pilo: the pixel-transfer routines (plain, packed 4-bit pixels, and the two
 * byte halves of 16-bit pixels) and the generic blit set-ups.
 */
#include "pilo.h"

/* Words go out in batches from a buffer on the stack: no allocation on the
 * drawing path. */
#define PILO_BATCH 256

static void piloFlush(const uint16_t *words, uint32_t n) {
    if (n)
        ioOutsw(ibm::kPixelTransfer, words, n);
}

void piloBlockOutW(const uint8_t *data, uint32_t count, uint32_t bytes) {
    if (bytes >= 2 * count) {
        ioOutsw(ibm::kPixelTransfer, data, count);
        return;
    }
    /* The caller's data ends inside the last word: pad it. */
    uint32_t whole = bytes / 2;
    if (whole > count)
        whole = count;
    ioOutsw(ibm::kPixelTransfer, data, whole);
    for (uint32_t i = whole; i < count; i++) {
        uint32_t at = 2 * i;
        uint16_t w = 0;
        if (at < bytes)
            w = data[at];
        outw(ibm::kPixelTransfer, w);
    }
}

void piloBlockOutB(const uint8_t *data, uint32_t count) {
    ioOutsb(ibm::kPixelTransfer, data, count);
}

void piloBlockInW(uint8_t *buffer, uint32_t count) {
    ReadDataWait();
    ioInsw(ibm::kPixelTransfer, buffer, count);
}

/* Four server pixels (one per byte, low nibble) to one word: the first in
 * bits 4-7, the second in 0-3, the third in 12-15, the fourth in 8-11. */
static uint16_t piloN2Word(uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3) {
    return (uint16_t)(((p0 & 0xF) << 4) | (p1 & 0xF) | ((p2 & 0xF) << 12) | ((p3 & 0xF) << 8));
}

/* `count` words of four pixels each; pixels at or past `pixels` are sent
 * as 0. */
void piloN2BlockOutW(const uint8_t *data, uint32_t count, uint32_t pixels) {
    uint16_t words[PILO_BATCH];
    uint32_t n = 0;
    /* The words whose four pixels all lie before `pixels` need no test
     * of each pixel. */
    const uint32_t whole = pixels / 4 < count ? pixels / 4 : count;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *q = data + 4 * i;
        if (i < whole) {
            words[n++] = piloN2Word(q[0], q[1], q[2], q[3]);
        } else {
            uint8_t p[4] = {0, 0, 0, 0};
            for (uint32_t k = 0; k < 4; k++)
                if (4 * i + k < pixels)
                    p[k] = q[k];
            words[n++] = piloN2Word(p[0], p[1], p[2], p[3]);
        }
        if (n == PILO_BATCH) {
            piloFlush(words, n);
            n = 0;
        }
    }
    piloFlush(words, n);
}

void piloN2BlockInW(uint8_t *buffer, uint32_t count) {
    uint16_t words[PILO_BATCH];
    ReadDataWait();
    for (uint32_t done = 0; done < count;) {
        uint32_t n = count - done < PILO_BATCH ? count - done : PILO_BATCH;
        ioInsw(ibm::kPixelTransfer, words, n);
        for (uint32_t j = 0; j < n; j++) {
            uint16_t w = words[j];
            uint8_t *p = buffer + 4 * (done + j);
            p[0] = (uint8_t)((w >> 4) & 0xF);
            p[1] = (uint8_t)(w & 0xF);
            p[2] = (uint8_t)((w >> 12) & 0xF);
            p[3] = (uint8_t)((w >> 8) & 0xF);
        }
        done += n;
    }
}

/* One half of 16-bit pixels: word i is the byte of pixel 2i and of pixel
 * 2i + 1 (data[4i] and data[4i + 2]); a pixel at or past `pixels` is 0. */
void piloB2BlockOutW(const uint8_t *data, uint32_t count, uint32_t pixels) {
    uint16_t words[PILO_BATCH];
    uint32_t n = 0;
    FifoSpaceWait(8);
    for (uint32_t i = 0; i < count; i++) {
        uint16_t lo = 2 * i < pixels ? data[4 * i] : 0;
        uint16_t hi = 2 * i + 1 < pixels ? data[4 * i + 2] : 0;
        words[n++] = (uint16_t)(lo | hi << 8);
        if (n == PILO_BATCH) {
            piloFlush(words, n);
            n = 0;
        }
    }
    piloFlush(words, n);
}

void piloB2BlockInW(uint8_t *buffer, uint32_t count) {
    uint16_t words[PILO_BATCH];
    ReadDataWait();
    for (uint32_t done = 0; done < count;) {
        uint32_t n = count - done < PILO_BATCH ? count - done : PILO_BATCH;
        ioInsw(ibm::kPixelTransfer, words, n);
        for (uint32_t j = 0; j < n; j++) {
            uint8_t *p = buffer + 4 * (done + j);
            p[0] = (uint8_t)words[j];
            p[2] = (uint8_t)(words[j] >> 8);
        }
        done += n;
    }
}

void piloPixelBlit(int x, int y, int wm1, int hm1, int code, uint16_t pixelControl,
                   uint32_t readMask, uint32_t writeMask, uint16_t command) {
    FifoSpaceWait(8);
    piloOut(ibm::kWriteMask, writeMask);
    piloOut(ibm::kReadMask, readMask);
    piloOut(ibm::kMultiFunction, pixelControl);
    piloOut(ibm::kFgMix, (uint32_t)code | ibm::kMixSrcHost);
    piloOutPos(ibm::kCurX, x);
    piloOutPos(ibm::kCurY, y);
    piloOut(ibm::kMajorAxis, (uint32_t)wm1);
    piloOutMulti(ibm::kMultiHeight, hm1);
    EngineIdleWait();
    piloOut(ibm::kCommand, command);
}

void piloCpyRect(int sx, int sy, int dx, int dy, int wm1, int hm1, int code, uint32_t planemask,
                 uint16_t command) {
    FifoSpaceWait(4);
    piloOut(ibm::kWriteMask, planemask);
    piloOut(ibm::kReadMask, planemask);
    piloOut(ibm::kMultiFunction, ibm::kPixCtlForeground);
    piloOut(ibm::kFgMix, (uint32_t)code | ibm::kMixSrcMemory);
    piloStretchBlit(sx, sy, dx, dy, wm1, hm1, command);
}
