/*
 * Monochrome images, glyphs and text: the engine expands rows of 1-bit data
 * written to the data port whose address carries the row's bit count, set
 * bits in colour 1 and, for opaque transfers, clear bits in colour 0. The
 * bits go out as the layer delivers them, leftmost pixel in the least
 * significant bit.
 */
#include "zandel.h"

#define MONO_COLUMN 32
#define GLYPH_MAX_WIDTH 16

/* The colour an operation writes: GXclear and GXset write 0 and all ones
 * whatever the caller's colour. */
static uint32_t zandelMonoColour(zandelScreenPrivPtr priv, Pixel c, int alu) {
    if (alu == GXclear)
        return 0;
    if (alu == GXset)
        return 0xFFFFFFFFu;
    return zandelPixelReplicate(priv->pixelSize, c);
}

/* Colours, plane mask and raster for a run of 1-bit transfers; 0 when the
 * engine never became idle. */
static Bool zandelMonoSetup(zandelScreenPrivPtr priv, Pixel fg, Pixel bg, int opaque, int alu,
                            uint32_t planemask) {
    alu = zandelAlu(alu);
    if (alu < 0)
        return 0;
    const uint32_t c1 = zandelMonoColour(priv, fg, alu);
    const uint32_t c0 = zandelMonoColour(priv, bg, alu);
    if (!zandelWaitIdle(priv))
        return 0;
    zandelWrite(priv, kZandelEngine + weitek::kPlaneMask,
                zandelPlaneMask(priv->pixelSize, planemask));
    zandelWrite(priv, kZandelData + weitek::kColour1, c1);
    if (opaque)
        zandelWrite(priv, kZandelData + weitek::kColour0, c0);
    zandelWrite(priv, kZandelEngine + weitek::kRaster,
                priv->copyRop[alu & 15] | (opaque ? 0 : ZANDEL_RASTER_TRANSPARENT));
    return 1;
}

static void zandelTransfer(zandelScreenPrivPtr priv, int x1, int x2, int y) {
    zandelWrite(priv, kZandelCoords + weitek::kDevX0, (uint32_t)x1);
    zandelWrite(priv, kZandelCoords + weitek::kDevX1Y1, weitek::packXY((uint32_t)x1, (uint32_t)y));
    zandelWrite(priv, kZandelCoords + weitek::kDevX2, (uint32_t)x2);
    zandelWrite(priv, kZandelCoords + weitek::kDevY3, 1);
}

/* The first `bytes` bytes at `p` (1 to 4) as one value, lowest first; no
 * byte past them is read. */
static uint32_t zandelBits(const uint8_t *p, int bytes) {
    uint32_t v = 0;
    __builtin_memcpy(&v, p, (size_t)bytes);
    return v;
}

static void zandelMono(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg, Pixel bg,
                       int opaque, int alu, uint32_t planemask, DrawablePtr pDraw) {
    zandelScreenPrivPtr priv = ZANDEL_PRIVATE(pDraw->pScreen);
    if (box->x2 <= box->x1 || box->y2 <= box->y1)
        return;
    if (!zandelMonoSetup(priv, fg, bg, opaque, alu, planemask))
        return;
    const BoxRec clip = priv->clipBox;
    const uint32_t b = (uint32_t)priv->pixelSize;
    /* The data starts on a byte: the pixels before the box's left edge go
     * out too, and the clip keeps them off the screen. */
    const int narrowed = clip.x1 < box->x1;
    if (narrowed) {
        zandelWrite(priv, kZandelEngine + weitek::kClipMin,
                    (uint32_t)box->x1 << 16 | (uint32_t)clip.y1);
        zandelWrite(priv, kZandelEngine + weitek::kByteClipMin,
                    ((uint32_t)box->x1 * b) << 16 | (uint32_t)clip.y1);
    }
    const int l = box->x1 - (startBit & 7);
    const uint8_t *src = bits + startBit / 8;
    const int rows = box->y2 - box->y1;
    const int columns = (box->x2 - l) / MONO_COLUMN, m = (box->x2 - l) % MONO_COLUMN;
    int x = l;
    Bool ok = 1;
    for (int c = 0; c < columns && ok; c++, x += MONO_COLUMN, src += 4) {
        zandelTransfer(priv, x, x + MONO_COLUMN, box->y1);
        const uint8_t *row = src;
        for (int r = 0; r < rows; r++, row += stride)
            zandelWrite(priv, kZandelMono + weitek::kMonoData(MONO_COLUMN), zandelBits(row, 4));
    }
    if (m != 0) {
        zandelTransfer(priv, x, box->x2, box->y1);
        const uint8_t *row = src;
        for (int r = 0; r < rows; r++, row += stride)
            zandelWrite(priv, kZandelMono + weitek::kMonoData(m), zandelBits(row, (m + 7) / 8));
    }
    if (!zandelWaitIdle(priv))
        return;
    if (narrowed) {
        zandelWrite(priv, kZandelEngine + weitek::kClipMin,
                    (uint32_t)clip.x1 << 16 | (uint32_t)clip.y1);
        zandelWrite(priv, kZandelEngine + weitek::kByteClipMin,
                    ((uint32_t)clip.x1 * b) << 16 | (uint32_t)clip.y1);
    }
}

void zandelDrawMonoImage(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg, int alu,
                         uint32_t planemask, DrawablePtr pDraw) {
    zandelMono(box, bits, startBit, stride, fg, 0, 0, alu, planemask, pDraw);
}

void zandelDrawOpaqueMonoImage(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg,
                               Pixel bg, int alu, uint32_t planemask, DrawablePtr pDraw) {
    zandelMono(box, bits, startBit, stride, fg, bg, 1, alu, planemask, pDraw);
}

/* One glyph's rows of up to 16 bits, a byte or two a row. */
static void zandelGlyph(zandelScreenPrivPtr priv, int x1, int y1, int x2, int y2,
                        const uint8_t *bits, int stride) {
    const int w = x2 - x1, bytes = (w + 7) / 8;
    zandelWrite(priv, kZandelCoords + weitek::kDevX0, (uint32_t)x1);
    zandelWrite(priv, kZandelCoords + weitek::kDevX1Y1, weitek::packXY((uint32_t)x1, (uint32_t)y1));
    zandelWrite(priv, kZandelCoords + weitek::kDevX2, (uint32_t)x2);
    for (int y = y1; y < y2; y++, bits += stride)
        zandelWrite(priv, kZandelMono + weitek::kMonoData(w), zandelBits(bits, bytes));
}

/* A glyph the port takes in one row unit: 1 to 16 pixels, rows a byte or
 * two apart, at least as many bytes as its width needs. */
static int zandelGlyphFits(int width, int stride) {
    return width >= 1 && width <= GLYPH_MAX_WIDTH && stride >= (width + 7) / 8 && stride <= 2;
}

void zandelDrawMonoGlyphs(MonoGlyphRec *glyphs, int n, Pixel fg, int alu, uint32_t planemask,
                          nfbFontPrivPtr font, DrawablePtr pDraw) {
    zandelScreenPrivPtr priv = ZANDEL_PRIVATE(pDraw->pScreen);
    for (int i = 0; i < n; i++) {
        if (!zandelGlyphFits(glyphs[i].box.x2 - glyphs[i].box.x1, glyphs[i].stride)) {
            genDrawMonoGlyphs(glyphs, n, fg, alu, planemask, font, pDraw);
            return;
        }
    }
    if (!zandelMonoSetup(priv, fg, 0, 0, alu, planemask))
        return;
    zandelWrite(priv, kZandelCoords + weitek::kDevY3, 1);
    for (int i = 0; i < n; i++) {
        const MonoGlyphRec *g = &glyphs[i];
        if (g->box.y2 > g->box.y1)
            zandelGlyph(priv, g->box.x1, g->box.y1, g->box.x2, g->box.y2, g->bits, g->stride);
    }
}

/* The glyph of a character, or null for a code the font lacks. */
static uint8_t *zandelGlyphOf(const Text8FontInfo *font, uint8_t c) {
    return c < font->nglyphs ? font->glyphs[c] : nullptr;
}

void zandelDrawFontText(BoxPtr box, uint8_t *chars, int n, nfbFontPrivPtr fontPriv, Pixel fg,
                        Pixel bg, int alu, uint32_t planemask, int transparent, DrawablePtr pDraw) {
    const Text8FontInfo *font = fontPriv->text8Info;
    const int width = font->glyphWidth;
    if (width > GLYPH_MAX_WIDTH) {
        zandelgenDrawFontText(box, chars, n, fontPriv, fg, bg, alu, planemask, transparent, pDraw);
        return;
    }
    if (width <= 0 || n <= 0)
        return;
    zandelScreenPrivPtr priv = ZANDEL_PRIVATE(pDraw->pScreen);
    if (!zandelMonoSetup(priv, fg, bg, !transparent, alu, planemask))
        return;
    zandelWrite(priv, kZandelCoords + weitek::kDevY3, 1);
    /* A missing glyph, and rows below a glyph's own, draw as clear bits:
     * nothing is read past a bitmap. */
    /* The box is the text's extent: a character past its right edge is not
     * drawn, the one it cuts only up to it (its leftmost bits). */
    const int bytes = (width + 7) / 8, rows = box->y2 - box->y1;
    for (int i = 0; i < n && box->x1 + i * width < box->x2; i++) {
        const int x = box->x1 + i * width;
        const int w = box->x2 - x < width ? box->x2 - x : width;
        const uint8_t *g = zandelGlyphOf(font, chars[i]);
        zandelWrite(priv, kZandelCoords + weitek::kDevX0, (uint32_t)x);
        zandelWrite(priv, kZandelCoords + weitek::kDevX1Y1,
                    weitek::packXY((uint32_t)x, (uint32_t)box->y1));
        zandelWrite(priv, kZandelCoords + weitek::kDevX2, (uint32_t)(x + w));
        for (int r = 0; r < rows; r++) {
            const uint32_t v = g != nullptr && r < font->glyphHeight
                                   ? zandelBits(g + (size_t)r * (size_t)font->glyphStride, bytes)
                                   : 0;
            zandelWrite(priv, kZandelMono + weitek::kMonoData(w),
                        v & ((w < 32 ? 1u << w : 0u) - 1u));
        }
    }
}

/* Alus whose result does not depend on the destination: drawing the
 * background under the whole text and the glyphs over it gives what one
 * pass would. */
static int zandelOverdrawSafe(int alu) {
    alu = zandelAlu(alu);
    return alu == GXclear || alu == GXcopy || alu == GXcopyInverted || alu == GXset;
}

/* Text whose glyphs are too wide for the port's row unit, through the
 * window's own operations. Opaque text under an alu that reads the
 * destination goes a cell at a time as opaque images, so that each pixel
 * is merged once. */
void zandelgenDrawFontText(BoxPtr box, uint8_t *chars, int n, nfbFontPrivPtr fontPriv, Pixel fg,
                           Pixel bg, int alu, uint32_t planemask, int transparent,
                           DrawablePtr pDraw) {
    const Text8FontInfo *font = fontPriv->text8Info;
    WinOps *ops = NFB_WINDOW_PRIV((WindowPtr)pDraw)->ops;
    const int width = font->glyphWidth, stride = font->glyphStride;
    if (n <= 0 || width <= 0 || box->x2 <= box->x1 || box->y2 <= box->y1)
        return;
    /* The bitmaps hold glyphHeight rows: below them a taller box has only
     * background, and nothing is read past a bitmap. */
    int rows = box->y2 - box->y1;
    if (font->glyphHeight < rows)
        rows = font->glyphHeight > 0 ? font->glyphHeight : 0;
    const int16_t glyphEnd = (int16_t)(box->y1 + rows);
    /* The box is the text's extent: a character past its right edge is not
     * drawn, the one it cuts only up to it. */
    int cells = 0;
    for (int64_t x = box->x1; cells < n && x < box->x2; x += width)
        cells++;
    int useImages =
        ops->DrawMonoGlyphs == genDrawMonoGlyphs || (!transparent && !zandelOverdrawSafe(alu));
    MonoGlyphRec *list = nullptr;
    if (!useImages) {
        if (!transparent) {
            BoxRec text = *box;
            if (box->x1 + (int64_t)cells * width < box->x2)
                text.x2 = (int16_t)(box->x1 + cells * width);
            ops->DrawSolidRects(&text, 1, bg, alu, planemask, pDraw);
            transparent = 1;
        }
        list = (MonoGlyphRec *)Xalloc((uint32_t)((size_t)cells * sizeof(MonoGlyphRec)));
        /* Without the list, the characters go one by one. */
        useImages = list == nullptr;
    }
    int count = 0;
    for (int i = 0; i < cells; i++) {
        uint8_t *g = zandelGlyphOf(font, chars[i]);
        const int x = box->x1 + i * width;
        const int right = box->x2 - x < width ? box->x2 : x + width;
        BoxRec cell = {(int16_t)x, box->y1, (int16_t)right, box->y2};
        BoxRec bits = {cell.x1, cell.y1, cell.x2, glyphEnd};
        BoxRec below = {cell.x1, glyphEnd, cell.x2, cell.y2};
        if (!useImages) {
            if (g != nullptr && bits.y2 > bits.y1) {
                MonoGlyphRec *r = &list[count++];
                r->box = bits;
                r->stride = stride;
                r->bits = g;
                r->glyphKey = (int32_t)(uintptr_t)g;
            }
            continue;
        }
        if (g == nullptr) {
            /* No bitmap, no 1 bits: opaque text still owes the background. */
            if (!transparent)
                ops->DrawSolidRects(&cell, 1, bg, alu, planemask, pDraw);
            continue;
        }
        if (bits.y2 > bits.y1 && transparent)
            ops->DrawMonoImage(&bits, g, 0, stride, fg, alu, planemask, pDraw);
        else if (bits.y2 > bits.y1)
            ops->DrawOpaqueMonoImage(&bits, g, 0, stride, fg, bg, alu, planemask, pDraw);
        if (!transparent && below.y2 > below.y1)
            ops->DrawSolidRects(&below, 1, bg, alu, planemask, pDraw);
    }
    if (list != nullptr) {
        if (count > 0)
            ops->DrawMonoGlyphs(list, count, fg, alu, planemask, fontPriv, pDraw);
        Xfree(list);
    }
}
