/*
 * neo: the drawing records of the three engine generations and of the
 * unaccelerated frame buffer, and the selectors that point at the ones a
 * screen uses. The engine records hold the server's routines for what the
 * engines do not draw.
 */
#include "drv/privops.h"
#include "neo.h"

// Holds the drawing records of the 2070, 209X and 2200 engines and of the unaccelerated frame
// buffer, plus the selector pointers that say which records a screen uses. The six engine PrivOps
// records pair the server's genSolidFillRects with the chip's own SolidFS and end with the shared
// generic tail in SOLID_GENERICS. Each WinOps record takes the chip's copy, solid-rectangle and
// point routines, the shared frame-buffer image routines and the common tail in WINOPS_TAIL, which
// ends with ValidateWindowGC. All these initialisers are positional, so their order must follow
// the fields of PrivOps and WinOps. The selector pointers and RasterOps start zeroed and are
// filled by neoInitRenderOps and neoInitRasterOps.
#define SOLID_GENERICS {.ZeroSeg = genSolidZeroSeg}, genSolidGCOp4, genSolidGCOp5, genSolidGCOp6
#define WINOPS_TAIL                                                                                \
    genTileRects, genDrawMonoGlyphs, {.DrawFontText = genDrawFontText}, genWinOp11, genWinOp12,    \
        genWinOp13, genWinOp14, NAME(ValidateWindowGC)

extern "C" {

// All entries are zero until neoInitRasterOps fills them.
DRV_EXPORT uint8_t NAME(RasterOps)[16];

// Each GXcopy record holds the same routines as its general record but is a separate object, so a
// selector pointing at one can be told apart from one pointing at the other.
DRV_EXPORT PrivOps NAME(SolidPrivOps2070) = {genSolidFillRects, NAME(SolidFS2070), SOLID_GENERICS};
DRV_EXPORT PrivOps NAME(SolidPrivOpsGXcopy2070) = {genSolidFillRects, NAME(SolidFS2070),
                                                   SOLID_GENERICS};
DRV_EXPORT PrivOps NAME(SolidPrivOps209X) = {genSolidFillRects, NAME(SolidFS209X), SOLID_GENERICS};
DRV_EXPORT PrivOps NAME(SolidPrivOpsGXcopy209X) = {genSolidFillRects, NAME(SolidFS209X),
                                                   SOLID_GENERICS};
DRV_EXPORT PrivOps NAME(SolidPrivOps2200) = {genSolidFillRects, NAME(SolidFS2200), SOLID_GENERICS};
DRV_EXPORT PrivOps NAME(SolidPrivOpsGXcopy2200) = {genSolidFillRects, NAME(SolidFS2200),
                                                   SOLID_GENERICS};

// constinit makes the drv helper calls run at compile time, so these records are filled before any
// dynamic initialisation runs.
DRV_EXPORT constinit PrivOps NAME(DFBSolidPrivOps) = drv::genericSolidOps(false);
DRV_EXPORT constinit PrivOps NAME(DFBSolidPrivOpsGXcopy) = drv::genericSolidOps(false);
DRV_EXPORT constinit PrivOps NAME(DFBPlanemaskSolidPrivOps) = drv::genericSolidOps(false);
DRV_EXPORT constinit PrivOps NAME(DFBTiledPrivOps) = drv::genericTiledOps();
DRV_EXPORT constinit PrivOps NAME(DFBStippledPrivOps) = drv::genericStippledOps();
DRV_EXPORT constinit PrivOps NAME(DFBPlanemaskStippledPrivOps) = drv::genericStippledOps();
DRV_EXPORT constinit PrivOps NAME(DFBOpStippledPrivOps) = drv::genericOpStippledOps();
DRV_EXPORT constinit PrivOps NAME(DFBPlanemaskOpStippledPrivOps) = drv::genericOpStippledOps();

// The 2070 has no colour-expansion routines, so its record takes the server's mono-image routines.
// The other chips use their own.
DRV_EXPORT WinOps NAME(WinOps2070) = {
    NAME(CopyRect2070),     NAME(DrawSolidRects2070), NAME(DrawImage),      genDrawMonoImage,
    genDrawOpaqueMonoImage, NAME(ReadImage),          NAME(DrawPoints2070), WINOPS_TAIL};
DRV_EXPORT WinOps NAME(WinOps209X) = {NAME(CopyRect209X),
                                      NAME(DrawSolidRects209X),
                                      NAME(DrawImage),
                                      NAME(DrawMonoImage209X),
                                      NAME(DrawOpaqueMonoImage209X),
                                      NAME(ReadImage),
                                      NAME(DrawPoints209X),
                                      WINOPS_TAIL};
DRV_EXPORT WinOps NAME(WinOps2200) = {NAME(CopyRect2200),
                                      NAME(DrawSolidRects2200),
                                      NAME(DrawImage),
                                      NAME(DrawMonoImage2200),
                                      NAME(DrawOpaqueMonoImage2200),
                                      NAME(ReadImage),
                                      NAME(DrawPoints2200),
                                      WINOPS_TAIL};
DRV_EXPORT WinOps NAME(DFBWinOps) = {
    genCopyRect,     genDrawSolidRects, NAME(DrawImage), genDrawMonoImage, genDrawOpaqueMonoImage,
    NAME(ReadImage), genDrawPoints,     WINOPS_TAIL};
}

// These have static storage, so they are null until neoInitRenderOps assigns them.
PrivOps *NAME(SolidPrivOps);
PrivOps *NAME(SolidPrivOpsGXcopy);
PrivOps *NAME(PlanemaskSolidPrivOps);
PrivOps *NAME(TiledPrivOps);
PrivOps *NAME(StippledPrivOps);
PrivOps *NAME(PlanemaskStippledPrivOps);
PrivOps *NAME(OpStippledPrivOps);
PrivOps *NAME(PlanemaskOpStippledPrivOps);
WinOps *NAME(WinOps);

/* Bit i of the alu becomes bit 3 - i. */
void neoInitRasterOps(void) {
    // Worked values: GXand (1) becomes 8, GXcopy (3, binary 0011) becomes 12 (1100), and GXxor (6,
    // 0110) maps to itself.
    for (int alu = 0; alu < 16; alu++)
        NAME(RasterOps)
    [alu] = (uint8_t)((alu & 1) << 3 | (alu & 2) << 1 | (alu & 4) >> 1 | (alu & 8) >> 3);
}
