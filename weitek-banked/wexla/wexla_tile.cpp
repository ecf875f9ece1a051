/*
 * Tiled and opaque-stippled fills, staged below the visible screen (see
 * staging.h); what staging cannot serve goes to the generic routines.
 */
#include "../common/staging.h"
#include "wexla.h"

// Adapts the clip call to the signature the staging operations table expects.
static void wexlaSetClip(BoxPtr boxes, int n, DrawablePtr pDraw) {
    wexlaSetClipRegions(boxes, n, pDraw);
}

static void wexlaDrawTile(BoxPtr box, const TileStagingPattern *p, DrawablePtr pDraw) {
    // The tile is written into the staging area unchanged, with GXcopy and every plane; the
    // request's own alu and plane mask are applied later by the copies out of it.
    wexlaDrawImage(box, p->bits, p->stride, GXcopy, 0xFFFFFFFFu, pDraw);
}

static void wexlaDrawStipple(BoxPtr box, const TileStagingPattern *p, DrawablePtr pDraw) {
    // The stipple is expanded in the staging area with the request's two colours, again with
    // GXcopy and every plane.
    wexlaDrawOpaqueMonoImage(box, p->bits, 0, p->stride, p->fg, p->bg, GXcopy, 0xFFFFFFFFu, pDraw);
}

void wexlaTileAreaSlowXExpand(BoxPtr box, DDXPointPtr src, int piece, int alu, uint32_t planemask,
                              DrawablePtr pDraw) {
    // The engine's screen copy is passed as the copier, so every piece moved comes from video
    // memory.
    TileStagingAreaSlowXExpand(box, src, piece, alu, planemask, pDraw, wexlaCopyRect);
}

void wexlaTileAreaSlow(BoxPtr box, DDXPointPtr src, int band, int piece, int alu,
                       uint32_t planemask, DrawablePtr pDraw) {
    TileStagingAreaSlow(box, src, band, piece, alu, planemask, pDraw, wexlaCopyRect);
}

void wexlaOpStippledFillAreaSlowXExpand(BoxPtr box, DDXPointPtr src, int piece, int alu,
                                        uint32_t planemask, DrawablePtr pDraw) {
    // Makes the same call as the tiled version.
    TileStagingAreaSlowXExpand(box, src, piece, alu, planemask, pDraw, wexlaCopyRect);
}

void wexlaOpStippledFillAreaSlow(BoxPtr box, DDXPointPtr src, int band, int piece, int alu,
                                 uint32_t planemask, DrawablePtr pDraw) {
    TileStagingAreaSlow(box, src, band, piece, alu, planemask, pDraw, wexlaCopyRect);
}

// In order: write the pattern, copy, set the clip, fill an area slowly.
static const TileStagingOps wexlaTileStaging = {wexlaDrawTile, wexlaCopyRect, wexlaSetClip,
                                                wexlaTileAreaSlow};
static const TileStagingOps wexlaStippleStaging = {wexlaDrawStipple, wexlaCopyRect, wexlaSetClip,
                                                   wexlaOpStippledFillAreaSlow};

/* The request's boxes, alu and area; the clip is reloaded from a copy,
 * since staging changes the private's. */
static TileStagingRequest wexlaStagingRequest(wexlaScreenPrivPtr priv, BoxPtr boxes, int n, int alu,
                                              uint32_t planemask) {
    TileStagingRequest req;
    // Zeroed so that the fields a caller does not set, such as fg and bg for a tile, start as 0.
    __builtin_memset(&req, 0, sizeof(req));
    req.boxes = boxes;
    req.n = n;
    req.alu = alu;
    req.planemask = planemask;
    // The staging area is the off-screen rectangle recorded in the private.
    req.area.x = priv->offX;
    req.area.y = priv->offY;
    req.area.width = priv->offWidth;
    req.area.height = priv->offHeight;
    return req;
}

/* GXinvert reads nothing of the pattern; staged, its copies would go to
 * the generic copy, which cannot see the staging area below the screen. */
static int wexlaStagedAlu(int alu) {
    // Every alu other than GXinvert may be staged, including values wexlaAlu rejects; callers test
    // for those separately.
    return wexlaAlu(alu) != GXinvert;
}

void wexlaTileRects(BoxPtr boxes, int n, uint8_t *tile, int tileStride, int tw, int th,
                    DDXPointPtr patOrg, int alu, uint32_t planemask, DrawablePtr pDraw) {
    wexlaScreenPrivPtr priv = WEXLA_PRIVATE(pDraw->pScreen);
    // An alu the engine does not take draws nothing.
    if (wexlaAlu(alu) < 0)
        return;
    if (!wexlaStagedAlu(alu)) {
        genTileRects(boxes, n, tile, tileStride, tw, th, patOrg, alu, planemask, pDraw);
        return;
    }
    TileStagingRequest req = wexlaStagingRequest(priv, boxes, n, wexlaAlu(alu), planemask);
    req.pattern.width = tw;
    req.pattern.height = th;
    req.pattern.bits = tile;
    req.pattern.stride = tileStride;
    req.origin = *patOrg;
    // Taken before staging begins, since staging reloads the private's clip; req.clip points at
    // this local, so it is valid only during the call.
    const BoxRec clip = priv->clipBox;
    req.clip = &clip;
    if (!TileStaging(&req, &wexlaTileStaging, pDraw))
        genTileRects(boxes, n, tile, tileStride, tw, th, patOrg, alu, planemask, pDraw);
}

void wexlaOpStippledFillRects(GCPtr pGC, DrawablePtr pDraw, BoxPtr boxes, int n) {
    wexlaScreenPrivPtr priv = WEXLA_PRIVATE(pDraw->pScreen);
    nfbGCPrivPtr gcPriv = NFB_GC_PRIV(pGC);
    PixmapPtr stipple = pGC->stipple;
    // A missing stipple or GXinvert goes to the generic routine before the alu is checked; only
    // after that is an alu wexlaAlu rejects dropped.
    if (stipple == nullptr || !wexlaStagedAlu(gcPriv->alu)) {
        genOpStippledFillRects(pGC, pDraw, boxes, n);
        return;
    }
    if (wexlaAlu(gcPriv->alu) < 0)
        return;
    TileStagingRequest req =
        wexlaStagingRequest(priv, boxes, n, wexlaAlu(gcPriv->alu), gcPriv->planemask);
    req.pattern.width = stipple->drawable.width;
    req.pattern.height = stipple->drawable.height;
    // The stipple's bits and row stride come straight from the pixmap's own storage.
    req.pattern.bits = (uint8_t *)stipple->devPrivate;
    req.pattern.stride = stipple->devKind;
    req.pattern.fg = gcPriv->fgPixel;
    req.pattern.bg = gcPriv->bgPixel;
    req.origin = gcPriv->patOrg;
    const BoxRec clip = priv->clipBox;
    req.clip = &clip;
    if (!TileStaging(&req, &wexlaStippleStaging, pDraw))
        genOpStippledFillRects(pGC, pDraw, boxes, n);
}
