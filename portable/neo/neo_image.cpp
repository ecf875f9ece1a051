/*
 * neo: images through the linear frame buffer, by the processor; a raster
 * operation or plane mask other than a plain copy is done pixel by pixel.
 */
#include "drv/pixel.h"
#include "neo.h"
#include "xalu.h"

// Moves rectangles of pixels between a caller's buffer and the linear frame buffer with the
// processor. neoPixelAddr turns x and y into a frame-buffer address from the screen private's
// pitch and the build's pixel size. ReadImage copies whole rows out. DrawImage copies whole rows
// in with memcpy when the alu is GXcopy and the plane mask covers every plane bit of the build;
// otherwise it passes the box to DrawImageWithPlanemask, which reads, merges and writes back each
// pixel. An empty or inverted box returns before the frame buffer is touched.
static uint8_t *neoPixelAddr(const neoScreenPrivate *priv, int x, int y) {
    return priv->fbBase + (ptrdiff_t)y * priv->pitch + (ptrdiff_t)x * neoBuild.pixelBytes;
}

void NAME(ReadImage)(BoxPtr box, uint8_t *dst, int stride, DrawablePtr pDraw) {
    neoScreenPrivPtr priv = NEO_PRIV(pDraw->pScreen);
    if (box->x1 >= box->x2 || box->y1 >= box->y2)
        return;
    // n is the byte length of one row: a box 10 pixels wide takes 10 bytes in the yssen8 build and
    // 20 in the yssen16 build. The source steps by the screen pitch and the destination by the
    // caller's stride, so the two may differ.
    const size_t n = (size_t)(box->x2 - box->x1) * (size_t)neoBuild.pixelBytes;
    const uint8_t *src = neoPixelAddr(priv, box->x1, box->y1);
    for (int y = box->y1; y < box->y2; y++, src += priv->pitch, dst += stride)
        __builtin_memcpy(dst, src, n);
}

static void NAME(DrawImageWithPlanemask)(int x, int y, int w, int h, const uint8_t *pixels,
                                         int stride, int alu, uint32_t planemask,
                                         DrawablePtr pDraw) {
    neoScreenPrivPtr priv = NEO_PRIV(pDraw->pScreen);
    // Mask bits above the build's pixel are dropped. A zero mask, an empty size or GXnoop (the
    // alu's low four bits only) would leave every pixel as it was, so nothing is read or written.
    const uint32_t m = planemask & neoBuild.planeMaskFull;
    if (m == 0 || w <= 0 || h <= 0 || (alu & 15) == GXnoop)
        return;
    const int bpp = neoBuild.pixelBytes;
    for (int row = 0; row < h; row++) {
        uint8_t *d = neoPixelAddr(priv, x, y + row);
        const uint8_t *s = pixels + (ptrdiff_t)row * stride;
        for (int i = 0; i < w; i++, d += bpp, s += bpp) {
            // Both the source pixel and the current frame-buffer pixel are loaded, so every pixel
            // costs a frame-buffer read as well as a write.
            drv::storePixel(d, bpp,
                            xMergeAlu(alu, drv::loadPixel(s, bpp), drv::loadPixel(d, bpp), m));
        }
    }
}

void NAME(DrawImage)(BoxPtr box, uint8_t *pixels, int stride, int alu, uint32_t planemask,
                     DrawablePtr pDraw) {
    neoScreenPrivPtr priv = NEO_PRIV(pDraw->pScreen);
    if (box->x1 >= box->x2 || box->y1 >= box->y2)
        return;
    const int w = box->x2 - box->x1, h = box->y2 - box->y1;
    // The fast path needs every plane bit: in the yssen16 build a mask of 0xFFFFFFFF gives 0xFFFF
    // and takes it, while 0x00FF goes pixel by pixel.
    if (alu == GXcopy && (planemask & neoBuild.planeMaskFull) == neoBuild.planeMaskFull) {
        const size_t n = (size_t)w * (size_t)neoBuild.pixelBytes;
        uint8_t *dst = neoPixelAddr(priv, box->x1, box->y1);
        for (int y = 0; y < h; y++, dst += priv->pitch)
            __builtin_memcpy(dst, pixels + (ptrdiff_t)y * stride, n);
        return;
    }
    NAME(DrawImageWithPlanemask)(box->x1, box->y1, w, h, pixels, stride, alu, planemask, pDraw);
}
