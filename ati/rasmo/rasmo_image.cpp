/*
 * rasmo: images written and read pixel by pixel through the engine's pixel
 * transfer port, and monochrome images and glyphs sent through the same
 * port while the engine expands each bit to the foreground (or background)
 * colour. The processor never touches video memory.
 *
 * The engine takes host data as one stream over the destination rectangle,
 * a row's end not starting a new transfer, so contiguous images and bitmaps
 * go out as one stream of 16-bit transfers; byte transfers serve only rows
 * of an odd number of bytes that would otherwise need realigning.
 */
#include "rasmo.h"

/* ---- data pacing ---- */

/* Transfers go out eight at a time, each group after a wait for its room;
 * the last group waits for what is left. */
typedef struct _rasmoXfer {
    int sent, total;
} rasmoXfer;

static void rasmoXferRoom(rasmoXfer *t) {
    if (t->sent % DATA_BATCH == 0) {
        const int left = t->total - t->sent;
        rasmoFifoSpaceWait(left < DATA_BATCH ? left : DATA_BATCH);
    }
    t->sent++;
}

static void rasmoPutWord(rasmoXfer *t, uint16_t w) {
    rasmoXferRoom(t);
    outw(ibm::kPixelTransfer, w);
}

static void rasmoPutByte(rasmoXfer *t, uint8_t b) {
    rasmoXferRoom(t);
    outb(kPixelTransferByte, b);
}

/* Identity for pixels, the server's bit reversal for bitmaps (the engine
 * takes the leftmost pixel in each byte's top bit). The streams below take
 * the conversion as a template argument: a direct call, taken inline, rather
 * than one through a pointer at every byte. */
static uint8_t rasmoSame(uint8_t b) {
    return b;
}
static uint8_t rasmoSwap(uint8_t b) {
    return ddxBitSwap[b];
}

/* The word of bytes p[0] (low) and p[1]. */
template <uint8_t (*conv)(uint8_t)> static uint16_t rasmoWord(const uint8_t *p) {
    return (uint16_t)(conv(p[0]) | conv(p[1]) << 8);
}

/* A whole group of DATA_BATCH words from p, when the next transfer opens a
 * group and the stream has that many left: the group's wait (as
 * rasmoXferRoom makes it), then the words one after another, with no test
 * between them. */
template <uint8_t (*conv)(uint8_t)> static void rasmoWordGroup(rasmoXfer *t, const uint8_t *p) {
    rasmoXferRoom(t);
    t->sent += DATA_BATCH - 1;
    outw(ibm::kPixelTransfer, rasmoWord<conv>(p));
    outw(ibm::kPixelTransfer, rasmoWord<conv>(p + 2));
    outw(ibm::kPixelTransfer, rasmoWord<conv>(p + 4));
    outw(ibm::kPixelTransfer, rasmoWord<conv>(p + 6));
    outw(ibm::kPixelTransfer, rasmoWord<conv>(p + 8));
    outw(ibm::kPixelTransfer, rasmoWord<conv>(p + 10));
    outw(ibm::kPixelTransfer, rasmoWord<conv>(p + 12));
    outw(ibm::kPixelTransfer, rasmoWord<conv>(p + 14));
}

/* `bytes` contiguous bytes as 16-bit transfers, first byte low. An odd total
 * ends with a word built from the last byte alone: the caller's data ends
 * there. The words up to the next group's start go one by one, then whole
 * groups, then what is left. */
template <uint8_t (*conv)(uint8_t)>
static void rasmoStream(rasmoXfer *t, const uint8_t *p, long bytes) {
    long i = 0;
    for (; i + 1 < bytes && t->sent % DATA_BATCH != 0; i += 2)
        rasmoPutWord(t, rasmoWord<conv>(p + i));
    for (; bytes - i >= 2 * DATA_BATCH; i += 2 * DATA_BATCH)
        rasmoWordGroup<conv>(t, p + i);
    for (; i + 1 < bytes; i += 2)
        rasmoPutWord(t, rasmoWord<conv>(p + i));
    if (i < bytes)
        rasmoPutWord(t, conv(p[i]));
}

/* A whole group of DATA_BATCH byte transfers from p, as rasmoWordGroup. */
template <uint8_t (*conv)(uint8_t)> static void rasmoByteGroup(rasmoXfer *t, const uint8_t *p) {
    rasmoXferRoom(t);
    t->sent += DATA_BATCH - 1;
    outb(kPixelTransferByte, conv(p[0]));
    outb(kPixelTransferByte, conv(p[1]));
    outb(kPixelTransferByte, conv(p[2]));
    outb(kPixelTransferByte, conv(p[3]));
    outb(kPixelTransferByte, conv(p[4]));
    outb(kPixelTransferByte, conv(p[5]));
    outb(kPixelTransferByte, conv(p[6]));
    outb(kPixelTransferByte, conv(p[7]));
}

/* `n` bytes as 8-bit transfers, grouped as rasmoStream groups words. */
template <uint8_t (*conv)(uint8_t)>
static void rasmoByteStream(rasmoXfer *t, const uint8_t *p, int n) {
    int i = 0;
    for (; i < n && t->sent % DATA_BATCH != 0; i++)
        rasmoPutByte(t, conv(p[i]));
    for (; n - i >= DATA_BATCH; i += DATA_BATCH)
        rasmoByteGroup<conv>(t, p + i);
    for (; i < n; i++)
        rasmoPutByte(t, conv(p[i]));
}

/* Rows of `n` bytes `stride` apart: bytes when n is odd, words otherwise. */
template <uint8_t (*conv)(uint8_t)>
static void rasmoRows(rasmoXfer *t, const uint8_t *p, int n, int h, int stride) {
    for (int y = 0; y < h; y++, p += stride) {
        if (n & 1)
            rasmoByteStream<conv>(t, p, n);
        else
            rasmoStream<conv>(t, p, n);
    }
}

/* The destination rectangle; the y end write starts the operation. */
static void rasmoRect(int x1, int y1, int x2, int y2) {
    outw(ibm::kCurX, (uint16_t)x1);
    outw(DEST_X_START, (uint16_t)x1);
    outw(DEST_X_END, (uint16_t)x2);
    outw(ibm::kCurY, (uint16_t)y1);
    outw(DEST_Y_END, (uint16_t)y2);
}

/* Image set-up (8 writes, one wait): configuration, mix, plane mask and the
 * rectangle. */
static void rasmoImageSetup(uint16_t config, int mix, uint32_t planemask, const BoxRec *b) {
    rasmoFifoSpaceWait(8);
    outw(DATA_PATH, config);
    outw(FRGD_MIX, (uint16_t)mix);
    outw(ibm::kWriteMask, (uint16_t)planemask);
    rasmoRect(b->x1, b->y1, b->x2, b->y2);
}

/* ---- images ---- */

void rasmoDrawImage8(BoxPtr box, uint8_t *pixels, int stride, int alu, uint32_t planemask,
                     DrawablePtr pDraw) {
    (void)pDraw;
    const int w = box->x2 - box->x1, h = box->y2 - box->y1;
    if (w <= 0 || h <= 0)
        return;
    const Bool bytes = stride != w && (w & 1);
    rasmoImageSetup(bytes ? DP_HOST_PIX_8 : DP_HOST_PIX_16, ibm::kMixOfAlu[alu & 0xF], planemask,
                    box);
    rasmoXfer t = {0, 0};
    if (stride == w) {
        const long total = (long)w * h;
        t.total = (int)((total + 1) / 2);
        rasmoStream<rasmoSame>(&t, pixels, total);
    } else {
        t.total = bytes ? w * h : w / 2 * h;
        rasmoRows<rasmoSame>(&t, pixels, w, h, stride);
    }
}

void rasmoDrawImage16(BoxPtr box, uint8_t *pixels, int stride, int alu, uint32_t planemask,
                      DrawablePtr pDraw) {
    (void)pDraw;
    const int w = box->x2 - box->x1, h = box->y2 - box->y1;
    if (w <= 0 || h <= 0)
        return;
    rasmoImageSetup(DP_HOST_PIX_16, ibm::kMixOfAlu[alu & 0xF], planemask, box);
    rasmoXfer t = {0, w * h};
    if (stride == 2 * w)
        rasmoStream<rasmoSame>(&t, pixels, 2L * w * h);
    else
        rasmoRows<rasmoSame>(&t, pixels, 2 * w, h, stride);
}

/* Until the engine has pixels for the host; bounded, and the read goes on
 * regardless. */
static void rasmoDataReadyWait(void) {
    for (long i = 0; i < DATA_READY_LIMIT; i++)
        if (inw(ibm::kStatus) & ibm::kStatusDataReady)
            return;
}

/* One 16-bit read-back transfer into d[0] (low byte) and d[1]. */
static void rasmoReadWord(uint8_t *d) {
    const uint16_t v = inw(ibm::kPixelTransfer);
    d[0] = (uint8_t)v;
    d[1] = (uint8_t)(v >> 8);
}

/* `words` 16-bit read-back transfers into d, eight at a time with no test
 * between them while eight are left. */
static void rasmoReadWords(uint8_t *d, int words) {
    for (; words >= 8; words -= 8, d += 16) {
        rasmoReadWord(d);
        rasmoReadWord(d + 2);
        rasmoReadWord(d + 4);
        rasmoReadWord(d + 6);
        rasmoReadWord(d + 8);
        rasmoReadWord(d + 10);
        rasmoReadWord(d + 12);
        rasmoReadWord(d + 14);
    }
    for (; words > 0; words--, d += 2)
        rasmoReadWord(d);
}

/* `n` 8-bit read-back transfers into d, grouped as rasmoReadWords. */
static void rasmoReadBytes(uint8_t *d, int n) {
    for (; n >= 8; n -= 8, d += 8) {
        d[0] = inb(kPixelTransferByte);
        d[1] = inb(kPixelTransferByte);
        d[2] = inb(kPixelTransferByte);
        d[3] = inb(kPixelTransferByte);
        d[4] = inb(kPixelTransferByte);
        d[5] = inb(kPixelTransferByte);
        d[6] = inb(kPixelTransferByte);
        d[7] = inb(kPixelTransferByte);
    }
    for (; n > 0; n--, d++)
        *d = inb(kPixelTransferByte);
}

void rasmoReadImage8(BoxPtr box, uint8_t *dst, int stride, DrawablePtr pDraw) {
    (void)pDraw;
    const int w = box->x2 - box->x1, h = box->y2 - box->y1;
    if (w <= 0 || h <= 0)
        return;
    rasmoImageSetup((w & 1) ? DP_READ_8 : DP_READ_16, ibm::kMixOfAlu[GXcopy], 0xFF, box);
    rasmoDataReadyWait();
    for (int y = 0; y < h; y++, dst += stride) {
        if (w & 1)
            rasmoReadBytes(dst, w);
        else
            rasmoReadWords(dst, w / 2);
    }
}

void rasmoReadImage16(BoxPtr box, uint8_t *dst, int stride, DrawablePtr pDraw) {
    (void)pDraw;
    const int w = box->x2 - box->x1, h = box->y2 - box->y1;
    if (w <= 0 || h <= 0)
        return;
    rasmoImageSetup(DP_READ_16, ibm::kMixOfAlu[GXcopy], 0xFFFF, box);
    rasmoDataReadyWait();
    for (int y = 0; y < h; y++, dst += stride)
        rasmoReadWords(dst, w);
}

/* ---- monochrome images ---- */

/* Bitmap data of `n` bytes a row: one stream when the rows are contiguous,
 * else row by row. */
static void rasmoBitmapData(const uint8_t *bits, int n, int h, int stride) {
    rasmoXfer t = {0, 0};
    if (stride == n) {
        const long total = (long)n * h;
        t.total = (int)((total + 1) / 2);
        rasmoStream<rasmoSwap>(&t, bits, total);
    } else {
        t.total = (n & 1) ? n * h : n / 2 * h;
        rasmoRows<rasmoSwap>(&t, bits, n, h, stride);
    }
}

static uint16_t rasmoBitmapConfig(int n, int stride) {
    return stride != n && (n & 1) ? DP_HOST_BITS_8 : DP_HOST_BITS_16;
}

/* The engine takes whole bytes a row: the rectangle starts `lead` bits left
 * of the box and ends on a byte boundary, and the scissors hide the extra
 * bits where the clip does not already. */
static void rasmoMonoImage(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg, Pixel bg,
                           int alu, uint32_t planemask, DrawablePtr pDraw, Bool opaque) {
    rasmoScreenPrivPtr priv = RASMO_PRIV(pDraw->pScreen);
    const int h = box->y2 - box->y1;
    if (box->x2 <= box->x1 || h <= 0)
        return;
    const int lead = startBit & 7;
    bits += startBit >> 3;
    const int nbits = box->x2 - box->x1 + lead;
    const int n = (nbits + 7) / 8;
    const uint16_t config = rasmoBitmapConfig(n, stride);
    rasmoFifoSpaceWait(opaque ? 13 : 12);
    int x1 = box->x1, x2 = box->x2;
    Bool leftNarrowed = 0, rightNarrowed = 0;
    if (lead) {
        if (priv->clipX1 < box->x1) {
            outw(SCISSOR_LEFT, (uint16_t)box->x1);
            leftNarrowed = 1;
        }
        x1 -= lead;
    }
    if (nbits & 7) {
        if (box->x2 < priv->clipX2) {
            outw(SCISSOR_RIGHT, (uint16_t)(box->x2 - 1));
            rightNarrowed = 1;
        }
        x2 += 8 - (nbits & 7);
    }
    outw(DATA_PATH, config);
    outw(FRGD_MIX, ibm::kMixOfAlu[alu & 0xF]);
    outw(BKGD_MIX, opaque ? ibm::kMixOfAlu[alu & 0xF] : ibm::kMixOfAlu[GXnoop]);
    outw(ibm::kFgColour, (uint16_t)fg);
    if (opaque)
        outw(ibm::kBgColour, (uint16_t)bg);
    outw(ibm::kWriteMask, (uint16_t)planemask);
    rasmoRect(x1, box->y1, x2, box->y2);
    rasmoBitmapData(bits, n, h, stride);
    rasmoFifoSpaceWait(2);
    if (leftNarrowed)
        outw(SCISSOR_LEFT, (uint16_t)priv->clipX1);
    if (rightNarrowed)
        outw(SCISSOR_RIGHT, (uint16_t)(priv->clipX2 - 1));
}

void rasmoDrawMonoImage(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg, int alu,
                        uint32_t planemask, DrawablePtr pDraw) {
    rasmoMonoImage(box, bits, startBit, stride, fg, 0, alu, planemask, pDraw, 0);
}

void rasmoDrawOpaqueMonoImage(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg,
                              Pixel bg, int alu, uint32_t planemask, DrawablePtr pDraw) {
    rasmoMonoImage(box, bits, startBit, stride, fg, bg, alu, planemask, pDraw, 1);
}

/* ---- glyphs ---- */

/* Each glyph's right edge is cut by the right scissor at the smaller of the
 * glyph's and the clip's right edge; the clip's edge comes back at the end. */
void rasmoDrawMonoGlyphs(MonoGlyphRec *glyphs, int count, Pixel fg, int alu, uint32_t planemask,
                         nfbFontPrivPtr font, DrawablePtr pDraw) {
    (void)font;
    if (count <= 0)
        return;
    rasmoScreenPrivPtr priv = RASMO_PRIV(pDraw->pScreen);
    rasmoFifoSpaceWait(4);
    outw(FRGD_MIX, ibm::kMixOfAlu[alu & 0xF]);
    outw(BKGD_MIX, ibm::kMixOfAlu[GXnoop]);
    outw(ibm::kFgColour, (uint16_t)fg);
    outw(ibm::kWriteMask, (uint16_t)planemask);
    for (int i = 0; i < count; i++) {
        const MonoGlyphRec *g = &glyphs[i];
        const BoxRec *b = &g->box;
        const int h = b->y2 - b->y1;
        if (b->x2 <= b->x1 || h <= 0)
            continue;
        const int n = (b->x2 - b->x1 + 7) / 8;
        const int right = b->x2 < priv->clipX2 ? b->x2 : priv->clipX2;
        rasmoFifoSpaceWait(7);
        outw(DATA_PATH, rasmoBitmapConfig(n, g->stride));
        outw(SCISSOR_RIGHT, (uint16_t)(right - 1));
        rasmoRect(b->x1, b->y1, b->x1 + 8 * n, b->y2);
        rasmoBitmapData(g->bits, n, h, g->stride);
    }
    rasmoFifoSpaceWait(1);
    outw(SCISSOR_RIGHT, (uint16_t)(priv->clipX2 - 1));
}
