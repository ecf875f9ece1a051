/*
 * Private header of the zandel driver: the Weitek second-generation
 * accelerator on PCI or on the VL bus, at 1, 2 or 4 bytes per pixel.
 *
 * The chip's configuration registers (native mode, the clock synthesiser's
 * serial lines) are bytes of its PCI configuration space. On PCI they are
 * reached through the system's configuration device; a VL-bus board answers
 * the same byte indices at an index and a data port. Which of the two serves
 * a screen is chosen once per screen and kept as a table of four functions
 * in its private.
 */
#ifndef ZANDEL_H
#define ZANDEL_H

#include "driver.h"
#include "hw/field.h"
#include "drv/privops.h"
#include "drv/screen.h"
#include "hw/weitek.h"
#include "pcicfg.h"

/* ---- Configuration space ---- */

/* The PCI side's one handle for the whole process: the device's descriptor
 * (-1 while not open) and where the board sits. */
typedef struct _ZandelPciHandle {
    int fd;
    PciLocation location;
} ZandelPciHandle;

typedef void *(*ZandelCfgOpenProc)(int device, int vendor, int index);
typedef void (*ZandelCfgCloseProc)(void *handle);
typedef int (*ZandelCfgWriteProc)(void *handle, int reg, int value);
typedef int (*ZandelCfgReadProc)(void *handle, int reg, uint8_t *out);

/* ---- Chip registers (hw/weitek.h): where the blocks lie in the register
 * window ---- */

namespace weitek = hw::weitek;

constexpr uint32_t kZandelSys = 0x0000;
constexpr uint32_t kZandelEngine = 0x2000; /* parameters, status and command reads */
constexpr uint32_t kZandelCoords = 0x3000;
constexpr uint32_t kZandelData = 0x62000; /* the colours and the image port */
constexpr uint32_t kZandelMono = 0x72000;

/* The largest position, in pixels or lines, the computed timing takes. */
#define ZANDEL_CRTC_MAX 0xFFFF

/* System configuration: the chip's revision, and the pixel size's code. */
using ZandelSysConfRevision = hw::Field<2, 0>;
using ZandelSysConfPixelSize = hw::Field<28, 26>;

/* Memory configuration: the skew the timing allows for. */
using ZandelMemConfSkew = hw::Field<28, 27>;
#define ZANDEL_MEMCONF_PROBE 0x114A48BD

/* Power-up word: bit 3 half memory, bit 4 narrow banks, the clock type,
 * the RAMDAC type (any set: a 64-bit memory bus). */
#define ZANDEL_PU_HALF 0x08
#define ZANDEL_PU_NARROW 0x10
using ZandelPuClockType = hw::Field<7, 5>;
using ZandelPuRamdacType = hw::Field<15, 12>;

/* Raster bits beside the ROP3 code: points, spans and lines carry 0x10000;
 * clear bits of a 1-bit transfer leave the screen alone under 0x8000. */
#define ZANDEL_RASTER_QUAD_LINE 0x10000
#define ZANDEL_RASTER_TRANSPARENT 0x8000

/* RAMDAC types */
#define ZANDEL_DAC_BT485 0
#define ZANDEL_DAC_BT485_1 1
#define ZANDEL_DAC_RGB511 4
#define ZANDEL_DAC_RGB525 8
#define ZANDEL_DAC_BT485_16 16

/* Clock synthesiser register selects, bits 21-23 of a serial word. */
#define ICD_SELECT_PIXEL 0x400000
#define ICD_SELECT_MEMORY 0x600000
#define ICD_SELECT_CONTROL 0xC00000

/* ---- Screen private ---- */

typedef struct _ZandelOffScreen {
    int32_t x, y, width, height;
} ZandelOffScreen;

typedef struct _zandelScreenPrivate {
    uint8_t *frameBuffer; /* registers + memOffset */
    uint8_t *registers;   /* the default memory area: the chip's register window */
    int32_t pixBytes;
    uint32_t sysConfig;
    int32_t revision;
    int32_t hrzt, hrzsr, hrzbr, hrzbf, vrtt, vrtsr, vrtbr, vrtbf;
    int32_t width, height;
    uint32_t memConf;
    int32_t pixelSize;
    int32_t memoryMB;
    int32_t memOffset;
    BoxRec screenBox;
    BoxRec clipBox;
    int32_t ramWrite, palData;
    uint32_t srtCtl, srtCtl2;
    ZandelOffScreen offScreen;
    int32_t deviceId, vendorId;
    int32_t clockType;
    int32_t ramdacType;
    int32_t busWidth;
    int32_t backendReady;
    int32_t pixClock, pixClockConfig;
    int32_t memClock, memClockConfig;
    int32_t cyclesPerRowMiss, overrideDotClock, overrideRefClock, overrideMemClock;
    int32_t icdSerPixClk, icdCtrlPixClk, icdSer525Ref, icdCtrl525Ref;
    int32_t refClkCnt525, vidClkFreq525;
    int32_t memCfgClr, memCfgSet, srtCtrlClr, srtCtrlSet;
    int32_t timing[10]; /* HSP HBP HFP HCO HP VSP VBP VFP VCO VP */
    int32_t pll525;
    uint32_t fillRop[16];
    uint32_t copyRop[16];
    uint8_t dacSave[256];
    void *cfgHandle;
    ZandelCfgOpenProc cfgOpen;
    ZandelCfgCloseProc cfgClose;
    ZandelCfgWriteProc cfgWrite;
    ZandelCfgReadProc cfgRead;
    /* 1 while the chip answers at its own registers (native mode), as the
     * driver last set it. */
    int32_t native;
} zandelScreenPrivate, *zandelScreenPrivPtr;

extern int zandelScreenPrivateIndex;
#define ZANDEL_PRIVATE(pScreen)                                                                    \
    drv::screenPrivate<zandelScreenPrivate>((pScreen), zandelScreenPrivateIndex)

/* ---- Configuration space (zandel_cfg.cpp) ---- */

int zandelPCI_FindDevice(int device, int vendor, int index);
void *zandelPCI_OpenCfgSpace(int device, int vendor, int index);
void zandelPCI_CloseCfgSpace(void *handle);
int zandelPCI_ReadCfgSpace(void *handle, int reg, uint8_t *out);
int zandelPCI_WriteCfgSpace(void *handle, int reg, int value);
void *zandelVLB_OpenCfgSpace(int device, int vendor, int index);
void zandelVLB_CloseCfgSpace(void *handle);
int zandelVLB_ReadCfgSpace(void *handle, int reg, uint8_t *out);
int zandelVLB_WriteCfgSpace(void *handle, int reg, int value);
/* Fills the private's table for the board the search finds (PCI) or not
 * (VL bus) and opens it; 0 when the handle could not be had. */
Bool zandelChooseCfgSpace(zandelScreenPrivPtr priv);
void zandelNativeMode(ScreenPtr pScreen, int on);
void zandelNativeModeOf(zandelScreenPrivPtr priv, int on);

/* ---- Register access ---- */

static inline uint32_t zandelRead(const zandelScreenPrivate *priv, uint32_t off) {
    return mmRead32(priv->registers + off);
}
static inline void zandelWrite(zandelScreenPrivate *priv, uint32_t off, uint32_t v) {
    mmWrite32(priv->registers + off, v);
}

/* ---- DAC registers (zandel_dac.cpp) ----
 * DAC register k is at kZandelSys + weitek::kDac(k). The RAMDACs read some
 * of them apart: register 6 is the RGB525's indexed data and the Bt485-class
 * command register 0; register 0 is the palette write index and the RGB511's
 * index, whose data is register 10. */
#define DAC_WRITE_INDEX 0
#define DAC_PALETTE_DATA 1
#define DAC_PIXEL_MASK 2
#define RGB525_INDEX_LOW 4
#define RGB525_INDEX_HIGH 5
#define RGB525_DATA 6
#define DAC_COMMAND0 6
#define DAC_COMMAND1 8
#define DAC_COMMAND2 9
#define DAC_INDEXED_DATA 10

/* RGB525 indexed registers. */
#define RGB525_MISC_CLOCK 0x02
#define RGB525_DAC_OPERATION 0x06
#define RGB525_PIXEL_FORMAT 0x0A
#define RGB525_8BPP_CONTROL 0x0B
#define RGB525_16BPP_CONTROL 0x0C
#define RGB525_24BPP_CONTROL 0x0D
#define RGB525_32BPP_CONTROL 0x0E
#define RGB525_PLL_CONTROL1 0x10
#define RGB525_PLL_CONTROL2 0x11
#define RGB525_PLL_REF_DIV 0x14
#define RGB525_F0 0x20
#define RGB525_MISC1 0x70
#define RGB525_MISC2 0x71

void zandelPutDacByte(zandelScreenPrivPtr priv, int k, int value);
int zandelGetDacByte(zandelScreenPrivPtr priv, int k);
void zandelPut525(zandelScreenPrivPtr priv, int reg, int value);
void zandelPut511(zandelScreenPrivPtr priv, int reg, int value);

/* ---- Memory probe, back end and timing (zandel_backend.cpp) ---- */

uint32_t zandelBuildSysConf(int pixelSize, int lineBytes);
/* The line length in bytes the word's four fields give. */
uint32_t zandelSysConfPitch(uint32_t word);
/* The system configuration word the mode set loads: SYSCONFIG, or one built
 * from the pixel size and the visible line. */
uint32_t zandelSysConfWord(const zandelScreenPrivate *priv);
/* The bytes a pixel bits 26-28 of the word give (0 for a code that names
 * none). */
int zandelSysConfPixelSize(uint32_t word);
int _zandel_log2(uint32_t v);
int _zandel_TestMem(uint8_t *frameBuffer, int words);
int zandelSetupVideoBackend(zandelScreenPrivPtr priv);
void zandelWriteTiming(zandelScreenPrivPtr priv);
/* The sequence both RAMDAC enable routines run; `dacSetup` is the RAMDAC's
 * own register set-up, its third step. */
void zandelBackendSequence(zandelScreenPrivPtr priv, void (*dacSetup)(zandelScreenPrivPtr));

/* The words the timing writes, in the order HRZSR HRZBR HRZBF HRZT VRTSR
 * VRTBR VRTBF VRTT. */
typedef struct _ZandelTiming {
    uint32_t hrzsr, hrzbr, hrzbf, hrzt, vrtsr, vrtbr, vrtbf, vrtt;
} ZandelTiming;
/* 0 when the computed timing's keys reach past ZANDEL_CRTC_MAX. */
int zandelTimingFits(const zandelScreenPrivate *priv);
ZandelTiming zandelComputeTiming(const zandelScreenPrivate *priv, uint32_t skew);

/* What the memory probe found, and the words it derives. */
typedef struct _ZandelMemLayout {
    int megabytes;
    int banks;
    uint32_t memConf, srtCtl, srtCtl2;
} ZandelMemLayout;
ZandelMemLayout zandelMemLayout(const zandelScreenPrivate *priv, uint32_t powerUp, int banks,
                                int megabytes, int fast);

/* ---- RAMDAC set-up, save and restore (zandel_ramdac.cpp) ---- */

void zandelCrt525Enable(zandelScreenPrivPtr priv, int mode);
void zandelCrt525Disable(zandelScreenPrivPtr priv);
void zandelCrt485Enable(zandelScreenPrivPtr priv, int mode);
void zandelCrt485Disable(zandelScreenPrivPtr priv);

/* ---- Frame, colormap and cursor (zandel.cpp, zandel_cmap.cpp) ---- */

extern PrivOps zandelSolidPrivOps;
extern PrivOps zandelTiledPrivOps;
extern PrivOps zandelStippledPrivOps;
extern PrivOps zandelOpStippledPrivOps;
extern ExtraGCOps zandelExtraGCOps;
extern WinOps zandelWinOps;
extern PointerFuncs zandelPointerFuncs;

void zandelSetColor(uint32_t unused, int index, uint16_t red, uint16_t green, uint16_t blue,
                    ScreenPtr pScreen);
void zandelRestoreColormap(ScreenPtr pScreen);
Bool zandelCursorInitialize(ScreenPtr pScreen);
void zandelSetGraphics(ScreenPtr pScreen);
Bool zandelSetText(ScreenPtr pScreen);
int zandelValidateWindowGC(GCPtr pGC, uint32_t changes, DrawablePtr pDraw);
void zandelValidateWindowPriv(WindowPtr pWin);

/* ---- Drawing engine (zandel_engine.cpp) ---- */

/* The server hands an alu over as a word whose low byte counts; a low byte
 * past the sixteen functions changes nothing: -1 for those. */
static inline int zandelAlu(int alu) {
    alu &= 0xFF;
    return alu <= GXset ? alu : -1;
}

void _zandel_BuildRasterOps(zandelScreenPrivPtr priv);
uint32_t zandelPixelReplicate(int pixelSize, uint32_t v);
/* The plane mask the engine takes: replicated, and only the visual's
 * planes. */
uint32_t zandelPlaneMask(int pixelSize, uint32_t planemask);
/* The engine waits; each gives up after a bound far above any real wait,
 * says so once through ErrorF and returns 0, and the caller abandons its
 * operation. */
Bool zandelWaitIdle(zandelScreenPrivPtr priv);
Bool zandelWaitCommand(zandelScreenPrivPtr priv);
Bool zandelStartBlit(zandelScreenPrivPtr priv);
void zandelLoadClip(zandelScreenPrivPtr priv, const BoxRec *box, int32_t byteX2);
void zandelSolidFillRects(GCPtr pGC, DrawablePtr pDraw, BoxPtr boxes, int n);
void zandelSolidFS(GCPtr pGC, DrawablePtr pDraw, DDXPointPtr points, int *widths, int n);
void zandelSolidZeroSeg(GCPtr pGC, DrawablePtr pDraw, int signdx, int signdy, int axis, int x1,
                        int y1, int e, int e1, int e2, int len);
void zandelPolyZeroSeg(GCPtr pGC, DrawablePtr pDraw, xSegment *segs, int count);
void zandelCopyRect(BoxPtr box, DDXPointPtr src, int alu, uint32_t planemask, DrawablePtr pDraw);
void zandelDrawSolidRects(BoxPtr boxes, int n, Pixel fg, int alu, uint32_t planemask,
                          DrawablePtr pDraw);
void zandelDrawImage(BoxPtr box, uint8_t *pixels, int stride, int alu, uint32_t planemask,
                     DrawablePtr pDraw);
void zandelReadImage(BoxPtr box, uint8_t *dst, int stride, DrawablePtr pDraw);
void zandelDrawPoints(DDXPointPtr points, int n, Pixel fg, int alu, uint32_t planemask,
                      DrawablePtr pDraw);
void zandelSetClipRegions(BoxPtr boxes, int n, DrawablePtr pDraw);

/* ---- Monochrome images, glyphs and text (zandel_mono.cpp) ---- */

void zandelDrawMonoImage(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg, int alu,
                         uint32_t planemask, DrawablePtr pDraw);
void zandelDrawOpaqueMonoImage(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg,
                               Pixel bg, int alu, uint32_t planemask, DrawablePtr pDraw);
void zandelDrawMonoGlyphs(MonoGlyphRec *glyphs, int n, Pixel fg, int alu, uint32_t planemask,
                          nfbFontPrivPtr font, DrawablePtr pDraw);
void zandelDrawFontText(BoxPtr box, uint8_t *chars, int n, nfbFontPrivPtr font, Pixel fg, Pixel bg,
                        int alu, uint32_t planemask, int transparent, DrawablePtr pDraw);
void zandelgenDrawFontText(BoxPtr box, uint8_t *chars, int n, nfbFontPrivPtr font, Pixel fg,
                           Pixel bg, int alu, uint32_t planemask, int transparent,
                           DrawablePtr pDraw);

/* ---- Tiled and opaque-stippled fills (zandel_tile.cpp) ---- */

void zandelTileRects(BoxPtr boxes, int n, uint8_t *tile, int tileStride, int tw, int th,
                     DDXPointPtr patOrg, int alu, uint32_t planemask, DrawablePtr pDraw);
void zandelOpStippledFillRects(GCPtr pGC, DrawablePtr pDraw, BoxPtr boxes, int n);
void zandelTileAreaSlow(BoxPtr box, DDXPointPtr src, int band, int piece, int alu,
                        uint32_t planemask, DrawablePtr pDraw);
void zandelTileAreaSlowXExpand(BoxPtr box, DDXPointPtr src, int piece, int alu, uint32_t planemask,
                               DrawablePtr pDraw);
void zandelOpStippledFillAreaSlow(BoxPtr box, DDXPointPtr src, int band, int piece, int alu,
                                  uint32_t planemask, DrawablePtr pDraw);
void zandelOpStippledFillAreaSlowXExpand(BoxPtr box, DDXPointPtr src, int piece, int alu,
                                         uint32_t planemask, DrawablePtr pDraw);

/* ---- Clock synthesis (zandel_clock.cpp) ---- */

void zandelDelay(int msec);
uint32_t zandelCalc_ICD2061a(int frequency, int override);
void zandelWriteIC(zandelScreenPrivPtr priv, uint32_t word);
void zandelSetClock(zandelScreenPrivPtr priv, int pixelClock, int memClock);
void zandelSetMemClock(zandelScreenPrivPtr priv, int memClock);
int _zandel_Calc_IBM525(int frequency);
void _zandel_Set525Clock(zandelScreenPrivPtr priv, int pixelClock);
/* The three bytes of an RGB511 synthesiser for a frequency. */
void zandelCalc511Synth(int frequency, uint8_t bytes[3]);
void zandelProgram511Synth(zandelScreenPrivPtr priv, int frequency, int firstReg);
void zandelProgramLoadClockMult(zandelScreenPrivPtr priv, int frequency);
void zandelSet511Clock(zandelScreenPrivPtr priv, int pixelClock, int memClock);

#endif
