/*
 * Private header of the pilo driver: an S3 accelerator whose 8514/A-style
 * drawing engine is reached through 16-bit I/O ports, at depth 4, 8 or 16
 * chosen at run time by the DEPTH key.
 *
 * Depth 4 and 8 share one set of drawing routines (no suffix); depth 16 has
 * its own (suffix 16), because its picture keeps each pixel as two bytes in
 * two halves of an 8-bit engine line (ByteHalves): the low byte of pixel
 * (x, y) at column x, the high byte at column x + 1024.
 */
#ifndef PILO_H
#define PILO_H

#include "driver.h"
#include "drv/privops.h"
#include "drv/screen.h"
#include "hw/field.h"
#include "hw/ibm8514.h"
#include "hw/vga.h"
#include "../common/s3_crtc.h"

/* ---- The engine: hw/ibm8514.h names its ports, bits and commands ---- */

namespace ibm = hw::ibm8514;
namespace vga = hw::vga;

/* Colour expansion of host bitmap bytes: the host bits with 8-bit transfers. */
constexpr uint16_t kHostBitsBytes = ibm::kHostBits & ~ibm::kCmdBus16;

/* Subsystem control: the reset (the word sets bit 12 too), then the reset
 * released with every status flag cleared. */
constexpr uint16_t kSubsysResetWord = ibm::kSubsysReset | 0x1000;
constexpr uint16_t kSubsysRunWord = ibm::kSubsysNormal | ibm::kSubsysClearFlags;
/* Advanced function control: the enhanced (engine) mode on; off is
 * ibm::kAdvFuncOne alone. */
constexpr uint16_t kAdvFuncGraphics = ibm::kAdvFuncOne | ibm::kAdvFuncEnhanced;

/* The high byte of a depth-16 pixel lies this many columns to the right. */
#define BYTE_HALF 1024

/* ---- S3 CRTC extension registers (the family's shared ones in s3_crtc.h) ---- */

#define CR31 0x31
#define CR32 0x32
#define CR34 0x34
#define CR35 0x35
#define CR3A 0x3A
#define CR3B 0x3B
#define CR42 0x42
#define CR43 0x43
#define CR42_INTERLACED 0x20

/* This driver's lock values at CR38/CR39; 0xA5 unlocks like any 0xA?. */
#define CR38_LOCK 0xB7
#define CR39_UNLOCK 0xA5
#define CR39_LOCK 0x5A
#define CR32_TEXT_DAC_OFF 0x08
/* CR36 bits 6-5: the memory size code. */
using Cr36MemorySize = hw::Field<6, 5>;

/* ---- Screen private ---- */

typedef void (*QueryBestSizeProc)(int cls, uint16_t *width, uint16_t *height, ScreenPtr);

typedef struct _piloArea {
    int32_t x, y, width, height;
} piloArea;

typedef struct _piloScreenPrivate {
    int32_t width, height, depth;
    int32_t dacShift; /* right shift of a 16-bit colour component for the DAC */
    int32_t statusPort, crtcIndexPort, crtcDataPort;
    int32_t modeAssist, adjustCR13;
    int32_t memoryKB;
    int32_t textDacOn, graphicsShown;
    int32_t softwareCursor;
    /* hardware cursor */
    int16_t interlaced, cursorHotX, cursorHotY;
    uint16_t cursorAddress;
    piloArea cursorArea;
    xColorItem cursorFgItem, cursorBgItem;
    ColormapPtr cursorCmap;
    CursorPtr currentCursor;
    /* software cursor */
    CursorPtr spriteCursor;
    int32_t spriteWidth, spriteHeight;
    int16_t saveUnderX, saveUnderY;
    int16_t spriteFgX, spriteFgY, spriteBgX, spriteBgY;
    piloArea glyphArea, tileArea;
    /* glyph cache */
    int32_t glPlaneCount;
    void *glPlaneLists;
    int32_t glBucketCount, glBucketGrow;
    void *glBuckets;
    GrafinfoHandle grafinfo;
    int16_t clipRight, clipBottom; /* the whole frame buffer as the engine sees it */
    QueryBestSizeProc savedQueryBestSize;
    void *memBase; /* the default memory area, asked for and never used */
    uint32_t memLength;
    /* hardware cursor: shown by the last SetCursor, and where (hot spot) */
    int32_t cursorShown;
    int32_t cursorX, cursorY;
    int32_t blanked; /* BlankScreen took the picture away */
} piloScreenPrivate, *piloScreenPrivPtr;

extern int piloScreenPrivateIndex;

#define PILO_PRIV(pScreen) drv::screenPrivate<piloScreenPrivate>(pScreen, piloScreenPrivateIndex)

/* ---- CRTC and VGA register access ---- */

static inline uint8_t piloReadCR(const piloScreenPrivate *priv, uint8_t index) {
    outb((uint16_t)priv->crtcIndexPort, index);
    return inb((uint16_t)priv->crtcDataPort);
}

static inline void piloWriteCR(const piloScreenPrivate *priv, uint8_t index, uint8_t value) {
    outb((uint16_t)priv->crtcIndexPort, index);
    outb((uint16_t)priv->crtcDataPort, value);
}

/* Read, keep the bits of `keep`, set those of `set`, write back. */
static inline void piloModifyCR(const piloScreenPrivate *priv, uint8_t index, uint8_t keep,
                                uint8_t set) {
    piloWriteCR(priv, index, (uint8_t)((piloReadCR(priv, index) & keep) | set));
}

/* ---- Engine access ---- */

static inline uint16_t piloStatus(void) {
    return inw(ibm::kStatus);
}

/* Room for the next `n` register writes (1 to 8). */
static inline void FifoSpaceWait(int n) {
    while (piloStatus() & ibm::statusFifoShort(n))
        ;
}

/* Before a command that moves data through the transfer port. */
static inline void EngineIdleWait(void) {
    while (piloStatus() & ibm::kStatusBusy)
        ;
}

static inline void ReadDataWait(void) {
    while (!(piloStatus() & ibm::kStatusDataReady))
        ;
}

static inline void piloOut(uint16_t port, uint32_t value) {
    outw(port, (uint16_t)value);
}

static inline void piloOutMulti(uint16_t index, int value) {
    outw(ibm::kMultiFunction, (uint16_t)(index | ((uint32_t)value & ibm::kMultiValueMask)));
}

static inline void piloOutPos(uint16_t port, int value) {
    outw(port, (uint16_t)((uint32_t)value & ibm::kPosMask));
}

/* A box with no pixels: its sizes less one would read as the widest the
 * registers hold. */
static inline int piloBoxEmpty(const BoxRec *b) {
    return b->x2 <= b->x1 || b->y2 <= b->y1;
}

/* ---- Shared routines ---- */

/* pilo.cpp */
void piloValidateWindowPriv(WindowPtr);

/* pilo_mode.cpp */
/* The mode switch; 0 when "SetGraphics" is missing or failed, which leaves
 * the engine alone and the display unprogrammed. */
Bool piloSetGraphicsMode(ScreenPtr);
void piloSetGraphics(ScreenPtr);
Bool piloSetText(ScreenPtr);
void piloSaveGState(ScreenPtr);
void piloRestoreGState(ScreenPtr);
void piloCloseScreen(int index, ScreenPtr);
void piloSetColor(uint32_t unused, int index, uint16_t red, uint16_t green, uint16_t blue,
                  ScreenPtr);
void piloLoadColormap(ColormapPtr);
int piloBlankScreen(int on, ScreenPtr);
void piloHWCursorOn(int on, ScreenPtr);

/* pilo_engine.cpp */
/* The out routines take the bytes (or pixels) the caller's data really
 * holds: a last word that reaches past them is padded, never read beyond. */
void piloBlockOutW(const uint8_t *data, uint32_t count, uint32_t bytes);
void piloBlockOutB(const uint8_t *data, uint32_t count);
void piloBlockInW(uint8_t *buffer, uint32_t count);
void piloN2BlockOutW(const uint8_t *data, uint32_t count, uint32_t pixels);
void piloN2BlockInW(uint8_t *buffer, uint32_t count);
void piloB2BlockOutW(const uint8_t *data, uint32_t count, uint32_t pixels);
void piloB2BlockInW(uint8_t *buffer, uint32_t count);
void piloPixelBlit(int x, int y, int wm1, int hm1, int code, uint16_t pixelControl,
                   uint32_t readMask, uint32_t writeMask, uint16_t command);
void piloCpyRect(int sx, int sy, int dx, int dy, int wm1, int hm1, int code, uint32_t planemask,
                 uint16_t command);

/* pilo_ops.cpp */
void piloCopyRect(BoxPtr dst, DDXPointPtr src, int alu, uint32_t planemask, DrawablePtr);
void piloCopyBox16(BoxPtr dst, DDXPointPtr src, int alu, uint32_t planemask, DrawablePtr);
void piloDrawSolidRects(BoxPtr boxes, int count, Pixel fg, int alu, uint32_t planemask,
                        DrawablePtr);
void piloDrawSolidRects16(BoxPtr boxes, int count, Pixel fg, int alu, uint32_t planemask,
                          DrawablePtr);
void piloDrawPoints(DDXPointPtr points, int count, Pixel fg, int alu, uint32_t planemask,
                    DrawablePtr);
void piloDrawPoints16(DDXPointPtr points, int count, Pixel fg, int alu, uint32_t planemask,
                      DrawablePtr);

/* pilo_image.cpp */
void piloDrawImage(BoxPtr box, uint8_t *pixels, int stride, int alu, uint32_t planemask,
                   DrawablePtr);
void piloDrawImage16(BoxPtr box, uint8_t *pixels, int stride, int alu, uint32_t planemask,
                     DrawablePtr);
void piloReadImage(BoxPtr box, uint8_t *dst, int stride, DrawablePtr);
void piloReadImage16(BoxPtr box, uint8_t *dst, int stride, DrawablePtr);

/* pilo_line.cpp */
void piloLine(int x1, int y1, int e, int e1, int e2, int len, int code, Pixel fg,
              uint32_t planemask, uint16_t command);
void piloFillZeroSeg(GCPtr, DrawablePtr, int signdx, int signdy, int axis, int x1, int y1, int e,
                     int e1, int e2, int len);
void piloFillZeroSeg16(GCPtr, DrawablePtr, int signdx, int signdy, int axis, int x1, int y1, int e,
                       int e1, int e2, int len);

/* pilo_cursor.cpp */
void piloHWCursorInitialize(ScreenPtr);
void piloHWColorCursor(ScreenPtr, CursorPtr);
void piloHWCursorRematch(ScreenPtr);
void piloHWCursorRestore(ScreenPtr);

/* pilo_sprite.cpp */
void piloSWCursorInitialize(ScreenPtr);

/* pilo_mono.cpp */
void piloOffsetBlockOutB(const uint8_t *bytes, uint32_t count, int shift);
void piloOffsetBlockOutW(const uint8_t *bytes, uint32_t count, int shift, uint32_t avail);
void piloCBlockOutB(const uint8_t *bytes, uint32_t count);
void piloCBlockOutW(const uint8_t *bytes, uint32_t count, uint32_t avail);
void piloFixedBlit(int x, int y, int wm1, int hm1, int clipRight, int code, Pixel fg,
                   uint32_t planemask, uint16_t command);
void piloOpaqueFixedBlit(int x, int y, int wm1, int hm1, int clipRight, int code, Pixel bg,
                         Pixel fg, uint32_t planemask, uint16_t command);
void piloDrawMonoImage(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg, int alu,
                       uint32_t planemask, DrawablePtr);
void piloDrawOpaqueMonoImage(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg,
                             Pixel bg, int alu, uint32_t planemask, DrawablePtr);
void piloDrawMonoImage16(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg, int alu,
                         uint32_t planemask, DrawablePtr);
void piloDrawOpaqueMonoImage16(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg,
                               Pixel bg, int alu, uint32_t planemask, DrawablePtr);
void piloSetupStretchBlit(int code, Pixel fg, uint32_t readMask, uint32_t writeMask);
void piloSetupOpaqueStretchBlit(int code, Pixel bg, Pixel fg, uint32_t readMask,
                                uint32_t writeMask);
void piloStretchBlit(int sx, int sy, int dx, int dy, int wm1, int hm1, uint16_t command);

/* pilo_glyph.cpp: the glyph cache in bit planes 1 to 7 of the GlyphArea. */

/* A cell of one plane, on the plane's used or free list. */
typedef struct _piloGlyphCell {
    uintptr_t font; /* the font's private, taken as a number */
    int32_t glyph;
    int16_t x, y;
    struct _piloGlyphCell *next;
} piloGlyphCell;

typedef struct _piloGlPlaneList {
    piloGlyphCell *used, *free;
} piloGlPlaneList;

typedef struct _piloGlyphEntry {
    uint32_t inUse;
    uint32_t planeMask;
    uintptr_t font;
    int32_t glyph;
    int16_t x, y;
} piloGlyphEntry;

typedef struct _piloGlBucket {
    piloGlyphEntry *entries;
    int32_t capacity;
} piloGlBucket;

#if defined(__i386__)
static_assert(sizeof(piloGlyphCell) == 16, "GlyphCell is four words");
static_assert(sizeof(piloGlyphEntry) == 20, "GlyphEntry is five words");
static_assert(sizeof(piloGlBucket) == 8, "a bucket is two words");
#endif

/* Where a cached glyph lies: its plane and its cell's corner. */
typedef struct _piloGlCellPos {
    uint32_t planeMask;
    int16_t x, y;
} piloGlCellPos;

void piloGlCacheInit(ScreenPtr);
Bool piloGlAddCacheEntry(ScreenPtr, uintptr_t font, int32_t glyph, int width, int height,
                         piloGlCellPos *out);
void piloGlDeleteCacheEntry(ScreenPtr, uintptr_t font, int32_t glyph);
void piloGlClearCache(nfbFontPrivPtr font, ScreenPtr);
void piloGlFlushCache(ScreenPtr);
void piloGlCacheClose(ScreenPtr);
void piloSetupStretchGlyphBlit(int code, Pixel fg, uint32_t planemask);
void piloStretchGlyphBlit(int cellX, int cellY, int x, int y, int wm1, int hm1, uint32_t plane,
                          uint16_t command);
void piloDrawMonoGlyphs(MonoGlyphRec *glyphs, int count, Pixel fg, int alu, uint32_t planemask,
                        nfbFontPrivPtr font, DrawablePtr);
void piloDrawMonoGlyphs16(MonoGlyphRec *glyphs, int count, Pixel fg, int alu, uint32_t planemask,
                          nfbFontPrivPtr font, DrawablePtr);

/* pilo_tile.cpp: tiles staged in the TileArea, stipples in plane 0 of the
 * GlyphArea. */
void piloTileRects(BoxPtr boxes, int count, uint8_t *tile, int tileStride, int tileWidth,
                   int tileHeight, DDXPointPtr patOrg, int alu, uint32_t planemask, DrawablePtr);
void piloTileRects16(BoxPtr boxes, int count, uint8_t *tile, int tileStride, int tileWidth,
                     int tileHeight, DDXPointPtr patOrg, int alu, uint32_t planemask, DrawablePtr);
void piloTileAreaSlow(BoxPtr box, DDXPointPtr src, int bandHeight, int columnWidth, int alu,
                      uint32_t planemask, DrawablePtr, CopyRectProc copy);
void piloTileAreaSlowXExpand(BoxPtr band, DDXPointPtr src, int columnWidth, int alu,
                             uint32_t planemask, DrawablePtr, CopyRectProc copy);
void piloStippledFillRects(GCPtr, DrawablePtr, BoxPtr boxes, int count);
void piloStippledFillRects16(GCPtr, DrawablePtr, BoxPtr boxes, int count);
void piloOpStippledFillRects(GCPtr, DrawablePtr, BoxPtr boxes, int count);
void piloOpStippledFillRects16(GCPtr, DrawablePtr, BoxPtr boxes, int count);

#endif
