/*
 * Private header of the hobra driver: IBM 8514/A-compatible accelerators at
 * depth 4 or 8, reached only through the engine's 16-bit I/O ports and the
 * palette DAC's byte ports. Names the engine's ports, bits and codes, the
 * waits, and the screen private with its off-screen layout.
 */
#ifndef HOBRA_H
#define HOBRA_H

#include "driver.h"
#include "drv/privops.h"
#include "drv/screen.h"
#include "hw/ibm8514.h"

/* ---- The engine: hw/ibm8514.h names its ports, bits and commands ---- */

namespace ibm = hw::ibm8514;

namespace hobra {

/* These boards answer the engine's drawing registers with address bit 14
 * set (the current y at 0xC2E8 for 0x82E8), so the background colour shares
 * its port with the pixel transfer. The command and status port, the
 * subsystem control and the DAC stay where the engine has them. */
constexpr uint16_t kHighBank = 0x4000;
constexpr uint16_t kStatus2 =
    ibm::kStatus | kHighBank; /* the same status, for the block routines */
constexpr uint16_t kCurY = ibm::kCurY | kHighBank;
constexpr uint16_t kCurX = ibm::kCurX | kHighBank;
constexpr uint16_t kDestY = ibm::kDestY | kHighBank;
constexpr uint16_t kAxialStep = ibm::kAxialStep | kHighBank; /* the same register */
constexpr uint16_t kDestX = ibm::kDestX | kHighBank;
constexpr uint16_t kDiagonalStep = ibm::kDiagonalStep | kHighBank; /* the same register */
constexpr uint16_t kErrorTerm = ibm::kErrorTerm | kHighBank;
constexpr uint16_t kMajorAxis = ibm::kMajorAxis | kHighBank;
constexpr uint16_t kBgColour =
    ibm::kBgColour | kHighBank; /* ibm::kPixelTransfer while a transfer takes data */
constexpr uint16_t kFgColour = ibm::kFgColour | kHighBank;
constexpr uint16_t kWriteMask = ibm::kWriteMask | kHighBank;
constexpr uint16_t kReadMask = ibm::kReadMask | kHighBank;
constexpr uint16_t kBgMix = ibm::kBgMix | kHighBank;
constexpr uint16_t kFgMix = ibm::kFgMix | kHighBank;
constexpr uint16_t kMultiFunction = ibm::kMultiFunction | kHighBank;

/* ATI extended scissors: left, top, right, bottom (inclusive), 12 bits. */
constexpr uint16_t kScissorLeft = 0xDAEE;
constexpr uint16_t kScissorTop = 0xDEEE;
constexpr uint16_t kScissorRight = 0xE2EE;
constexpr uint16_t kScissorBottom = 0xE6EE;

/* Subsystem control at engine start: the reset (the word sets bit 12 too),
 * then normal operation with the status flags cleared. */
constexpr uint16_t kSubsysResetWord = ibm::kSubsysReset | 0x1000;
constexpr uint16_t kSubsysRunWord = ibm::kSubsysNormal | ibm::kSubsysClearFlags;

/* The rectangle fill these boards take, run column by column. */
constexpr uint16_t kFillColumns = ibm::kCmdFillVertical | ibm::kCmdIncY | ibm::kCmdIncX |
                                  ibm::kCmdDraw | ibm::kCmdAcrossPlane | ibm::kCmdWrite;

} // namespace hobra

/* Memory control (multifunction index 5) at engine start. */
#define MEM_CNTL_START 0x0006

/* Defaults at engine start */
#define ALL_PLANES 0xFF

#define DAC_ENTRIES 256

/* ---- Waits ---- */

static inline uint16_t hobraStatus(void) {
    return inw(ibm::kStatus);
}

/* Room for the next n (1 to 8) register writes: status bit (8 - n) clear. */
static inline void FifoSpaceWait(int n) {
    while (hobraStatus() & ibm::statusFifoShort(n))
        ;
}

/* The FIFO empty and the engine done with its last operation. */
static inline void EngineIdleWait(void) {
    while (hobraStatus() & (ibm::kStatusBusy | ibm::statusFifoShort(ibm::kFifoDepth)))
        ;
}

/* The multifunction word of a rectangle's height (the minor axis count). */
static inline uint16_t hobraHeight(int h) {
    return (uint16_t)(ibm::kMultiHeight | ((h - 1) & ibm::kMultiValueMask));
}

/* ---- Screen private ---- */

typedef void (*hobraAPBlockOutProc)(uint8_t *bytes, int count);

typedef struct _hobraPendingGlyph {
    int32_t cellPos; /* cell x in the low 16 bits, y in the high 16 */
    BoxRec box;
    int32_t readMask;
} hobraPendingGlyph;

typedef struct _hobraRect {
    int32_t x, y, width, height;
} hobraRect;

typedef struct _hobraScreenPrivate {
    int32_t width, height;
    int32_t depth;
    int32_t dacShift; /* 16 - bitsPerRGBValue: 16-bit component to DAC value */
    uint8_t dacSave[3 * DAC_ENTRIES];
    hobraAPBlockOutProc apBlockOut;
    int16_t cursorMax;
    int16_t saveUnderSize;
    int16_t saveUnderX, saveUnderY;
    int32_t savedX, savedY, savedWidth, savedHeight;
    int16_t cursorBgX, cursorBgY;
    int16_t cursorFgX, cursorFgY;
    CursorPtr currentCursor;
    hobraRect planeArea;
    hobraRect tileArea;
    int32_t offscrX, offscrY, offscrWidth, offscrHeight;
    int32_t glClassTotal;
    void *glClasses;
    int32_t bucketCount;
    int32_t bucketGrowth;
    void *buckets;
    Pixel batchFg;
    uint8_t batchAlu;
    uint32_t batchPlanemask;
    int32_t pendingCapacity;
    int32_t pendingCount;
    hobraPendingGlyph *pending;
    GrafinfoHandle grafinfo;
    BoxRec fullClip;
    BoxRec clip;
    int32_t fontSlotCount;
    void *fontSlots;
    uint16_t palWrite, palRead, palData, palMask;
    int32_t waitBeforeData;
    int32_t blanked;
    int32_t atiClip; /* ATICLIPREG: this screen's windows clip through the ATI ports */
} hobraScreenPrivate, *hobraScreenPrivPtr;

/* The private index each screen's Init took, by screen number. */
extern int hobraScreenPrivateIndex[MAXSCREENS];

#define HOBRA_PRIV(pScreen)                                                                        \
    drv::screenPrivate<hobraScreenPrivate>(pScreen, hobraScreenPrivateIndex[(pScreen)->myNum])

/* ---- Shared routines ---- */

/* hobra.cpp */
extern PrivOps hobraSolidPrivOps;
extern WinOps hobraWinOps;
extern VisualRec hobraVisual;
void hobraInitHW(ScreenPtr);
void hobraCloseScreen(int index, ScreenPtr);
void hobraValidateWindowPriv(WindowPtr);

/* hobra_engine.cpp */
void hobraSetClipRegions(BoxPtr boxes, int count, DrawablePtr);
void atiSetClipRegions(BoxPtr boxes, int count, DrawablePtr);
/* Off-screen stores lie outside every window's clip: the scissors open to
 * `fullClip` while one is written and take the window's clip back after. */
void hobraOpenScissors(hobraScreenPrivPtr priv, BoxRec *saved);
void hobraCloseScissors(hobraScreenPrivPtr priv, const BoxRec *saved);

/* hobra_palette.cpp */
void hobraSetColor(uint32_t unused, int index, uint16_t red, uint16_t green, uint16_t blue,
                   ScreenPtr);
void hobraLoadColormap(ColormapPtr);
void hobraRestoreColormap(ScreenPtr);
int hobraBlankScreen(int on, ScreenPtr);
void hobraSetGraphics(ScreenPtr);
Bool hobraSetText(ScreenPtr);
void hobraSaveGState(ScreenPtr);
void hobraRestoreGState(ScreenPtr);
void hobraSaveDACState(ScreenPtr);
void hobraRestoreDACState(ScreenPtr);

/* hobra_image.cpp */
void hobraInitTransMorgrify(void);
void hobraBlockOutW(uint16_t *words, int count);
void hobraSlowBlockOutW(uint16_t *words, int count);
void hobraBlockInW(uint16_t *words, int count);
void hobraAPBlockOutW(uint8_t *bytes, int count);
void hobraSlowAPBlockOutW(uint8_t *bytes, int count);
void hobraDrawImage(BoxPtr box, uint8_t *pixels, int stride, int alu, uint32_t planemask,
                    DrawablePtr);
void hobraReadImage(BoxPtr box, uint8_t *dst, int stride, DrawablePtr);

/* hobra_draw.cpp */
void hobraCopyRect(BoxPtr dst, DDXPointPtr src, int alu, uint32_t planemask, DrawablePtr);
void hobraDrawPoints(DDXPointPtr points, int count, Pixel fg, int alu, uint32_t planemask,
                     DrawablePtr);
void hobraBlamOutBox(int x, int y, int widthLess1, int heightLess1);
void hobraDrawSolidRects(BoxPtr boxes, int count, Pixel fg, int alu, uint32_t planemask,
                         DrawablePtr);
void hobraSolidFS(GCPtr, DrawablePtr, DDXPointPtr starts, int *widths, int count);
void hobraFillZeroSeg(GCPtr, DrawablePtr, int signdx, int signdy, int axis, int x1, int y1, int e,
                      int e1, int e2, int len);
void hobraTileAreaSlowXExpand(BoxPtr box, DDXPointPtr src, int repW, int alu, uint32_t planemask,
                              DrawablePtr);
void hobraTileAreaSlow(BoxPtr box, DDXPointPtr src, int repH, int repW, int alu, uint32_t planemask,
                       DrawablePtr);
void hobraTileRects(BoxPtr boxes, int count, uint8_t *tile, int tileStride, int tileWidth,
                    int tileHeight, DDXPointPtr patOrg, int alu, uint32_t planemask, DrawablePtr);

/* hobra_planexp.cpp */
void hobraSetupCardForBlit(Pixel fg, int alu, uint32_t readMask, uint32_t planemask);
void hobraSetupCardForOpaqueBlit(Pixel fg, Pixel bg, int alu, uint32_t readMask,
                                 uint32_t planemask);
void hobraStretchBlit(DrawablePtr, DDXPointPtr src, BoxPtr dst);
void hobraResetCardFromBlit(void);

/* hobra_mono.cpp */
void hobraDrawMonoImage(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg, int alu,
                        uint32_t planemask, DrawablePtr);
void hobraDrawOpaqueMonoImage(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg,
                              Pixel bg, int alu, uint32_t planemask, DrawablePtr);

/* hobra_stipple.cpp */
void hobraStippledFillRects(GCPtr, DrawablePtr, BoxPtr boxes, int count);
void hobraOpStippledFillRects(GCPtr, DrawablePtr, BoxPtr boxes, int count);

/* ---- glyph cache, text fonts, display cursor ---- */

/* Where a glyph lies in the cache: its plane's read mask (and, once added,
 * write mask) and its cell's corner (x low 16 bits, y high 16 bits). */
typedef struct _hobraGlyphPlace {
    int32_t readMask;
    int32_t writeMask;
    int32_t cellPos;
} hobraGlyphPlace;

/* hobra_glyph.cpp */
Bool hobraGlCacheInit(ScreenPtr);
void hobraGlCacheClose(ScreenPtr);
int hobraGlReadCacheEntry(ScreenPtr, nfbFontPrivPtr font, int32_t glyph, hobraGlyphPlace *out);
int hobraGlAddCacheEntry(ScreenPtr, nfbFontPrivPtr font, int32_t glyph, int width, int height,
                         hobraGlyphPlace *out);
void hobraGlDeleteCacheEntry(ScreenPtr, nfbFontPrivPtr font, int32_t glyph);
void hobraGlClearCache(nfbFontPrivPtr font, ScreenPtr);
void hobraGlFlushCache(ScreenPtr);
void hobraDrawMonoGlyphs(MonoGlyphRec *glyphs, int count, Pixel fg, int alu, uint32_t planemask,
                         nfbFontPrivPtr font, DrawablePtr);

/* hobra_text.cpp */
void hobraInitializeText8(ScreenPtr);
void hobraCloseText8(ScreenPtr);
void hobraDownloadFont8(uint8_t **glyphs, int count, int width, int height, int stride, int slot,
                        ScreenPtr);
void hobraDrawFontText(BoxPtr box, uint8_t *chars, int count, int glyphWidth, int slot, Pixel fg,
                       Pixel bg, int alu, uint32_t planemask, int transparent, DrawablePtr);

/* hobra_cursor.cpp */
Bool hobraDCInitialize(ScreenPtr);
void hobraQueryBestSize(int cls, uint16_t *width, uint16_t *height, ScreenPtr);

#endif
