// The MGA drawing engine's frame and the solid operations: the raster-op
// table, the FIFO wait, the engine-state cache, the plane-mask rule, the
// hardware clip and GC validation; solid fills, spans, rectangles, points
// and screen-to-screen copies; the colormap hooks.
#include "hwio.h"
#include "quarn.h"

namespace {

// Engine registers (byte offsets in the register window); a write at the
// offset + 0x100 starts the operation the command word names.
constexpr uint32_t kCommand = 0x1C00, kForeground = 0x1C24, kPattern0 = 0x1C30,
                   kPointStart = 0x1C40, kPointEnd = 0x1C44, kShift = 0x1C50, kSign = 0x1C58,
                   kLength = 0x1C5C, kSourceEnd = 0x1C60, kSourceStart = 0x1C6C,
                   kSourcePitch = 0x1C74, kDestY = 0x1C90, kClipTop = 0x1C98, kClipBottom = 0x1C9C,
                   kClipLeft = 0x1CA0, kClipRight = 0x1CA4, kDestLeft = 0x1CA8, kDestRight = 0x1CAC,
                   kFifoStatus = 0x1E10, kGo = 0x100;
// Direction bits for the sign register. quarnCopyRect sets them when the source lies above or left
// of the destination, so an overlapping copy reads each pixel before it is overwritten.
constexpr uint32_t kSignRightToLeft = 0x1, kSignBottomToTop = 0x4;
constexpr int kDirectColor = 5;

// Command words, before the alu's bits.
constexpr uint32_t kFillGC = 0x40007804, kFillWindow = 0x44007804, kPoints = 0x44000003,
                   kScreenCopy = 0x04004008;

// Engine set-ups the cache tells apart.
enum {
    // Values stored in priv->engineState. GC fills and spans both load kFillGC but cache different
    // states, so switching between them reloads the set-up even when alu, mask and colour match.
    STATE_NONE = 0,
    STATE_SPANS = 2,
    STATE_FILL = 3,
    STATE_RECTS = 4,
    STATE_POINTS = 5,
    STATE_COPY = 9
};

} // namespace

// The alu with its four bits reversed in bits 16-19; bit 4 when it reads
// the destination.
extern "C" const uint32_t quarnALU[16] = {0x00000, 0x80010, 0x40010, 0xC0000, 0x20010, 0xA0010,
                                          0x60010, 0xE0010, 0x10010, 0x90010, 0x50010, 0xD0010,
                                          0x30000, 0xB0010, 0x70010, 0xF0000};

namespace {

void out(quarnScreenPrivate *priv, uint32_t offset, uint32_t value) {
    mmWrite32(priv->regs + offset, value);
}

quarnScreenPrivate *privOf(DrawablePtr pDraw) {
    return QUARN_PRIV(pDraw->pScreen);
}

} // namespace

// Waits until the FIFO has `count` free entries.
void MGA_WAIT(quarnScreenPrivate *priv, uint32_t count) {
    // The status word is masked with priv->mgaMask before the compare. The loop spins until at
    // least count entries are free.
    while ((mmRead32(priv->regs + kFifoStatus) & static_cast<uint32_t>(priv->mgaMask)) < count) {
    }
}

// An empty FIFO, then the engine idle: the processor may touch video memory.
void quarnWaitIdle(quarnScreenPrivate *priv) {
    // The FIFO drains first, so nothing queued is still pending when the busy bit is polled.
    MGA_WAIT(priv, static_cast<uint32_t>(priv->mgaStatus));
    while (mmRead32(priv->regs + QUARN_STATUS) & QUARN_STATUS_BUSY) {
    }
}

// Fills the word with copies of the pixel. At depth 8, 0x5A becomes 0x5A5A5A5A; at depth 16,
// 0x1234 becomes 0x12341234; any other depth passes the value through.
uint32_t PixelReplicate(const quarnScreenPrivate *priv, uint32_t value) {
    switch (priv->depth) {
    case 8:
        return (value & 0xFF) * 0x01010101u;
    case 16:
        return (value & 0xFFFF) * 0x00010001u;
    default:
        return value;
    }
}

// Replicates each non-null argument in place. loadSolid passes plane mask and foreground,
// quarnCopyRect only the mask.
void quarnNormalSetup(const quarnScreenPrivate *priv, uint32_t *a, uint32_t *b, uint32_t *c) {
    uint32_t *values[] = {a, b, c};
    for (uint32_t *v : values)
        if (v != nullptr)
            *v = PixelReplicate(priv, *v);
}

// Boards whose plane-mask register must never be written: the twister with
// memory type 5.
bool quarnPlaneMaskRule(const quarnScreenPrivate *priv) {
    // The device id is the top 16 bits of ulChipID. The rule needs one of the two ids and the low
    // byte of ulMemoryType to match.
    const uint32_t device = priv->board->ulChipID >> 16;
    return (device == 0x1000 || device == 0x1001) && (priv->board->ulMemoryType & 0xFF) == 5;
}

namespace {

bool fullMask(int depth, uint32_t planemask) {
    // Depth 32 is split out because shifting a 32-bit 1 by 32 is undefined. Depth 16 gives 0xFFFF,
    // so a mask of 0x00FFFFFF counts as full and 0xFFF0 does not.
    const uint32_t all = depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1;
    return (planemask & all) == all;
}

} // namespace

// True when the request goes to the generic routine instead.
bool GenericFallback(const quarnScreenPrivate *priv, uint32_t planemask) {
    // Only boards under the plane-mask rule with a partial mask fall back. Other boards take a
    // partial mask through the plane-mask register.
    return quarnPlaneMaskRule(priv) && !fullMask(priv->depth, planemask);
}

namespace {} // namespace

// Compares the set-up an operation needs with the one loaded (the values it
// uses: `used` bits 0-4 for alu, plane mask, fg, bg, transparent); on a miss
// records it and returns true (the caller loads it).
bool quarnNeedsSetup(quarnScreenPrivate *priv, int state, const int32_t values[QUARN_SHADOWS],
                     unsigned used) {
    // A hit needs the same state and every value selected by used unchanged. Unselected shadows
    // are ignored in both the compare and the update.
    bool hit = priv->engineState == state;
    for (int i = 0; i < QUARN_SHADOWS && hit; i++)
        if ((used >> i & 1) && priv->shadow[i] != values[i])
            hit = false;
    if (hit)
        return false;
    // On a miss the shadows already hold the new values, so the caller must load the set-up or the
    // cache will claim a state the engine lacks.
    priv->engineState = state;
    for (int i = 0; i < QUARN_SHADOWS; i++)
        if (used >> i & 1)
            priv->shadow[i] = values[i];
    return true;
}

namespace {

// A fixed form of quarnNeedsSetup. It always compares alu and plane mask, and the foreground only
// when usesFg; copies pass false and leave the fg shadow as it was.
bool needsSetup(quarnScreenPrivate *priv, int state, int alu, uint32_t planemask, uint32_t fg,
                bool usesFg) {
    // Cast to match the signed shadows. A mask of 0xFFFFFFFF is stored as -1 and still compares
    // equal to itself.
    const int32_t mask = static_cast<int32_t>(planemask), colour = static_cast<int32_t>(fg);
    if (priv->engineState == state && priv->shadow[QUARN_SHADOW_ALU] == alu &&
        priv->shadow[QUARN_SHADOW_PLANEMASK] == mask &&
        (!usesFg || priv->shadow[QUARN_SHADOW_FG] == colour))
        return false;
    priv->engineState = state;
    priv->shadow[QUARN_SHADOW_ALU] = alu;
    priv->shadow[QUARN_SHADOW_PLANEMASK] = mask;
    if (usesFg)
        priv->shadow[QUARN_SHADOW_FG] = colour;
    return true;
}

// The common set-up: command word, foreground, plane mask (unless the
// board keeps its register untouched).
void loadSolid(quarnScreenPrivate *priv, uint32_t command, int alu, uint32_t planemask, uint32_t fg,
               uint32_t wait) {
    // Only these locals are replicated. The shadows keep the raw values the callers passed.
    quarnNormalSetup(priv, &planemask, &fg, nullptr);
    // wait counts the writes that follow, three at most. quarnDrawPoints passes 5 to cover its
    // shift and pattern writes.
    MGA_WAIT(priv, wait);
    // Only the alu's low four bits index quarnALU; its bits are ORed into the command word.
    out(priv, kCommand, quarnALU[alu & 0xF] | command);
    out(priv, kForeground, fg);
    if (!quarnPlaneMaskRule(priv))
        out(priv, QUARN_PLANE_MASK, planemask);
}

// Four writes per box. The length goes to its +kGo offset, so this last write starts the fill of
// lines rows from y.
void fillBox(quarnScreenPrivate *priv, int x1, int x2, int y, int lines) {
    MGA_WAIT(priv, 4);
    out(priv, kDestLeft, static_cast<uint32_t>(x1));
    out(priv, kDestRight, static_cast<uint32_t>(x2));
    out(priv, kDestY, static_cast<uint32_t>(y));
    out(priv, kLength + kGo, static_cast<uint32_t>(lines));
}

// {x1 10, x2 20, y1 5, y2 8} fills three lines from y 5. Empty boxes are skipped before any wait.
void fillBoxes(quarnScreenPrivate *priv, const BoxRec *boxes, int count) {
    for (int i = 0; i < count; i++) {
        const BoxRec &b = boxes[i];
        // An empty box starts nothing.
        if (b.x2 <= b.x1 || b.y2 <= b.y1)
            continue;
        fillBox(priv, b.x1, b.x2, b.y1, b.y2 - b.y1);
    }
}

} // namespace

extern "C" {

// ---- the frame ----

void quarnSetClipRegions(BoxPtr boxes, int count, DrawablePtr pDraw) {
    // Routes the clip hook to quarnClip for the drawable's screen.
    quarnClip(privOf(pDraw), boxes, count);
}

// Only the first box clips; none is the whole screen.
void quarnClip(quarnScreenPrivate *priv, const BoxRec *boxes, int count) {
    // The vertical bounds are linear addresses, origin plus y times pitch, while the horizontal
    // bounds are columns. With origin 0, pitch 1024 and y1 10, y2 20, top is 10240 and bottom
    // 19456.
    int32_t left, right, top, bottom;
    if (count != 0) {
        left = boxes[0].x1;
        right = boxes[0].x2 - 1;
        top = priv->drawOrigin + boxes[0].y1 * priv->pitch;
        bottom = priv->drawOrigin + (boxes[0].y2 - 1) * priv->pitch;
    } else {
        left = 0;
        right = priv->width - 1;
        top = 0;
        bottom = priv->drawOrigin + (priv->height - 1) * priv->pitch;
    }
    priv->clip[0] = left;
    priv->clip[1] = right;
    priv->clip[2] = top;
    priv->clip[3] = bottom;
    // None of the four clip writes starts an operation.
    MGA_WAIT(priv, 4);
    out(priv, kClipLeft, static_cast<uint32_t>(left));
    out(priv, kClipRight, static_cast<uint32_t>(right));
    out(priv, kClipTop, static_cast<uint32_t>(top));
    out(priv, kClipBottom, static_cast<uint32_t>(bottom));
}

// The fill style picks the record; an opaque stipple whose colours are
// equal is a solid fill, so a change of either colour picks again too.
int quarnValidateWindowGC(GCPtr pGC, uint32_t changes, DrawablePtr pDraw) {
    // Other changes keep the ops record chosen earlier. nfbHelpValidateGC runs on every call.
    if (changes & (GCFillStyle | GCForeground | GCBackground)) {
        nfbGCPrivPtr gcPriv = NFB_GC_PRIV(pGC);
        PrivOps *ops = &quarnSolidPrivOps;
        switch (pGC->fillStyle) {
        case FillTiled:
            ops = &quarnTiledPrivOps;
            break;
        case FillStippled:
            ops = &quarnStippledPrivOps;
            break;
        case FillOpaqueStippled:
            // With fg and bg both 7, every stipple bit draws pixel 7, so the solid ops draw it
            // directly.
            ops = pGC->fgPixel == pGC->bgPixel ? &quarnSolidPrivOps : &quarnOpStippledPrivOps;
            break;
        default:
            break;
        }
        gcPriv->ops = ops;
    }
    return nfbHelpValidateGC(pGC, changes, pDraw);
}

// ---- solid operations ----

void quarnSolidFillRects(GCPtr pGC, DrawablePtr pDraw, BoxPtr boxes, int count) {
    quarnScreenPrivate *priv = privOf(pDraw);
    const nfbGCPrivPtr gc = NFB_GC_PRIV(pGC);
    // The fallback comes before the cache is consulted, so it leaves engineState and the shadows
    // untouched.
    if (GenericFallback(priv, gc->planemask)) {
        genSolidFillRects(pGC, pDraw, boxes, count);
        return;
    }
    if (needsSetup(priv, STATE_FILL, gc->alu, gc->planemask, gc->fgPixel, true))
        loadSolid(priv, kFillGC, gc->alu, gc->planemask, gc->fgPixel, 3);
    fillBoxes(priv, boxes, count);
}

void quarnSolidFS(GCPtr pGC, DrawablePtr pDraw, DDXPointPtr points, int *widths, int count) {
    quarnScreenPrivate *priv = privOf(pDraw);
    const nfbGCPrivPtr gc = NFB_GC_PRIV(pGC);
    if (GenericFallback(priv, gc->planemask)) {
        genSolidFS(pGC, pDraw, points, widths, count);
        return;
    }
    if (needsSetup(priv, STATE_SPANS, gc->alu, gc->planemask, gc->fgPixel, true))
        loadSolid(priv, kFillGC, gc->alu, gc->planemask, gc->fgPixel, 3);
    // Spans of width zero or less are skipped. Each span is a one-line box from x to x plus its
    // width.
    for (int i = 0; i < count; i++)
        if (widths[i] > 0)
            fillBox(priv, points[i].x, points[i].x + widths[i], points[i].y, 1);
}

void quarnDrawSolidRects(BoxPtr boxes, int count, Pixel fg, int alu, uint32_t planemask,
                         DrawablePtr pDraw) {
    quarnScreenPrivate *priv = privOf(pDraw);
    if (GenericFallback(priv, planemask)) {
        genDrawSolidRects(boxes, count, fg, alu, planemask, pDraw);
        return;
    }
    // Only the low byte is kept for the cache compare; quarnALU then uses just the low four bits.
    alu &= 0xFF;
    // Window rectangles use kFillWindow under their own state, so they never share a cached set-up
    // with GC fills.
    if (needsSetup(priv, STATE_RECTS, alu, planemask, fg, true))
        loadSolid(priv, kFillWindow, alu, planemask, fg, 3);
    fillBoxes(priv, boxes, count);
}

void quarnDrawPoints(DDXPointPtr points, int count, Pixel fg, int alu, uint32_t planemask,
                     DrawablePtr pDraw) {
    quarnScreenPrivate *priv = privOf(pDraw);
    if (GenericFallback(priv, planemask)) {
        genDrawPoints(points, count, fg, alu, planemask, pDraw);
        return;
    }
    alu &= 0xFF;
    if (needsSetup(priv, STATE_POINTS, alu, planemask, fg, true)) {
        loadSolid(priv, kPoints, alu, planemask, fg, 5);
        // Shift and pattern are written only on a miss. Later hits rely on the engine still
        // holding them.
        out(priv, kShift, 0x001F001F);
        out(priv, kPattern0, 0xFFFFFFFFu);
    }
    for (int i = 0; i < count; i++) {
        // y goes in the high half, x in the low 16 bits: (x 5, y 3) gives 0x00030005. A negative x
        // keeps only its low 16 bits.
        const uint32_t word =
            static_cast<uint32_t>(points[i].y) * 65536u + static_cast<uint16_t>(points[i].x);
        MGA_WAIT(priv, 2);
        // The same word as start and end gives a one-pixel operation. The end write at +kGo starts
        // it.
        out(priv, kPointStart, word);
        out(priv, kPointEnd + kGo, word);
    }
}

void quarnCopyRect(BoxPtr dst, DDXPointPtr src, int alu, uint32_t planemask, DrawablePtr pDraw) {
    quarnScreenPrivate *priv = privOf(pDraw);
    if (GenericFallback(priv, planemask)) {
        genCopyRect(dst, src, alu, planemask, pDraw);
        return;
    }
    alu &= 0xFF;
    const int w = dst->x2 - dst->x1, h = dst->y2 - dst->y1;
    // An empty copy returns before the cache is touched.
    if (w <= 0 || h <= 0)
        return;
    // No foreground is compared or loaded for copies; only the mask is replicated.
    if (needsSetup(priv, STATE_COPY, alu, planemask, 0, false)) {
        uint32_t mask = planemask;
        quarnNormalSetup(priv, &mask, nullptr, nullptr);
        MGA_WAIT(priv, 2);
        out(priv, kCommand, quarnALU[alu & 0xF] | kScreenCopy);
        if (!quarnPlaneMaskRule(priv))
            out(priv, QUARN_PLANE_MASK, mask);
    }
    int yd = dst->y1, ys = src->y;
    uint32_t sign = 0;
    int32_t srcPitch = priv->pitch;
    // When the source is above the destination, rows run bottom to top with a negative source
    // pitch. With h 4, src y 10 and dst y1 12: ys is 13 and yd is 15.
    if (src->y < dst->y1) {
        ys = src->y + h - 1;
        yd = dst->y2 - 1;
        sign |= kSignBottomToTop;
        srcPitch = -priv->pitch;
    }
    // The source is a linear address. With origin 0, pitch 1024, x 8 and ys 13, a is 13320.
    const int32_t a = priv->drawOrigin + src->x + priv->pitch * ys;
    int32_t start = a, end = a + w - 1;
    // When the source is left of the destination, start and end swap. With w 16, start is a+15 and
    // end is a.
    if (src->x < dst->x1) {
        sign |= kSignRightToLeft;
        end = a;
        start = a + w - 1;
    }
    // The last of the eight writes, at kSourceStart + kGo, starts the copy, so every other
    // parameter must be written before it.
    MGA_WAIT(priv, 8);
    out(priv, kSign, sign);
    out(priv, kLength, static_cast<uint32_t>(h));
    out(priv, kSourcePitch, static_cast<uint32_t>(srcPitch));
    out(priv, kDestY, static_cast<uint32_t>(yd));
    out(priv, kDestLeft, static_cast<uint32_t>(dst->x1));
    out(priv, kDestRight, static_cast<uint32_t>(dst->x2 - 1));
    out(priv, kSourceEnd, static_cast<uint32_t>(end));
    out(priv, kSourceStart + kGo, static_cast<uint32_t>(start));
    mmWrite8(priv->regs + QUARN_CRTC_INDEX, 0);
}

// ---- colormap ----

static uint16_t component(const Entry *e, int which) {
    // which 0, 1, 2 selects red, green, blue. A shared entry is read through its SHAREDCOLOR
    // pointers, a local one from its own fields.
    if (e->fShared) {
        const SHAREDCOLOR *c[3] = {e->co.shco.red, e->co.shco.green, e->co.shco.blue};
        return c[which]->color;
    }
    const uint16_t c[3] = {e->co.local.red, e->co.local.green, e->co.local.blue};
    return c[which];
}

void quarnSetColor(uint32_t, int index, uint16_t red, uint16_t green, uint16_t blue,
                   ScreenPtr pScreen) {
    quarnScreenPrivate *priv = QUARN_PRIV(pScreen);
    // The palette is written only at depth 8; other depths return without any write.
    if (priv->depth != 8)
        return;
    // One index write, then three data writes in red, green, blue order. Each keeps the top 8 of
    // 16 bits, so 0xABCD writes 0xAB.
    mmWrite8(priv->regs + QUARN_PALETTE_WRITE, static_cast<uint8_t>(index));
    mmWrite8(priv->regs + QUARN_PALETTE_DATA, static_cast<uint8_t>(red >> 8));
    mmWrite8(priv->regs + QUARN_PALETTE_DATA, static_cast<uint8_t>(green >> 8));
    mmWrite8(priv->regs + QUARN_PALETTE_DATA, static_cast<uint8_t>(blue >> 8));
}

void quarnLoadColormap(ColormapPtr cmap) {
    if (cmap == nullptr)
        return;
    quarnScreenPrivate *priv = QUARN_PRIV(cmap->pScreen);
    if (priv->depth != 8)
        return;
    uint8_t *data = priv->regs + QUARN_PALETTE_DATA;
    // Only index 0 is written. The loops below then write data bytes with no further index writes.
    mmWrite8(priv->regs + QUARN_PALETTE_WRITE, 0);
    quarnDelay(1);
    const VisualRec *v = cmap->pVisual;
    if (v->class_ == TrueColor || v->class_ == kDirectColor) {
        // The count is 2 to the nplanes, or 0 from 32 planes up so the shift cannot overflow. 8
        // planes give 256 entries.
        const uint32_t count = v->nplanes >= 32 ? 0 : 1u << v->nplanes;
        // Each channel has its own map. Index i, masked with redMask and shifted right by
        // offsetRed, picks the red entry, and likewise for green and blue.
        for (uint32_t i = 0; i < count; i++) {
            mmWrite8(data, static_cast<uint8_t>(
                               component(&cmap->red[(i & v->redMask) >> v->offsetRed], 0) >> 8));
            mmWrite8(data,
                     static_cast<uint8_t>(
                         component(&cmap->green[(i & v->greenMask) >> v->offsetGreen], 1) >> 8));
            mmWrite8(data, static_cast<uint8_t>(
                               component(&cmap->blue[(i & v->blueMask) >> v->offsetBlue], 2) >> 8));
        }
        return;
    }
    // Other classes read all three channels from cmap->red, one entry per index, for
    // ColormapEntries entries.
    for (int i = 0; i < v->ColormapEntries; i++)
        for (int c = 0; c < 3; c++)
            mmWrite8(data, static_cast<uint8_t>(component(&cmap->red[i], c) >> 8));
}

} // extern "C"
