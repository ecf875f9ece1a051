/*
 * Private header of the nte driver family: S3 accelerators driven through
 * their 8514/A-style drawing engine.
 *
 * One source is built nine times: three ways of reaching the engine (pravo:
 * ports, with image reads from the linear frame buffer; skerl: ports only;
 * tunga: the memory-mapped engine window) at three depths (8, 16, and 24 in
 * 32-bit pixels). NTE_BUILD_<NAME> picks the build's traits record and
 * DRV_NAME names its identifiers (NAME(Init) is pravo8Init in the pravo8
 * build). This header names the engine's and the adapter's registers, bits
 * and codes, the waits and the register access of each variant, and declares
 * the screen private and the routines the source files share.
 */
#ifndef NTE_H
#define NTE_H

#include "driver.h"
#include "drv/name.h"
#include "drv/privops.h"
#include "drv/screen.h"
#include "hw/ibm8514.h"
#include "hw/vga.h"
#include "../common/s3_crtc.h"

/* ---- Build traits ---- */

enum NteVariant {
    NTE_PRAVO, /* engine by ports; MEMORY is the linear frame buffer */
    NTE_SKERL, /* engine by ports; no memory area */
    NTE_TUNGA  /* engine through MEMORY, the memory-mapped engine window */
};

typedef struct _NteTraits {
    enum NteVariant variant;
    int depth;             /* the visual's depth */
    int pixelBytes;        /* bytes of one pixel in video memory */
    uint32_t planeMaskAll; /* every pixel bit of the depth set */
    int regWrites32;       /* writes a colour or mask register takes: 2 at 32-bit pixels */
} NteTraits;

#if defined(NTE_BUILD_PRAVO8)
static const NteTraits nteTraits = {NTE_PRAVO, 8, 1, 0xFF, 1};
#elif defined(NTE_BUILD_PRAVO16)
static const NteTraits nteTraits = {NTE_PRAVO, 16, 2, 0xFFFF, 1};
#elif defined(NTE_BUILD_PRAVO24)
static const NteTraits nteTraits = {NTE_PRAVO, 24, 4, 0xFFFFFF, 2};
#elif defined(NTE_BUILD_SKERL8)
static const NteTraits nteTraits = {NTE_SKERL, 8, 1, 0xFF, 1};
#elif defined(NTE_BUILD_SKERL16)
static const NteTraits nteTraits = {NTE_SKERL, 16, 2, 0xFFFF, 1};
#elif defined(NTE_BUILD_SKERL24)
static const NteTraits nteTraits = {NTE_SKERL, 24, 4, 0xFFFFFF, 2};
#elif defined(NTE_BUILD_TUNGA8)
static const NteTraits nteTraits = {NTE_TUNGA, 8, 1, 0xFF, 1};
#elif defined(NTE_BUILD_TUNGA16)
static const NteTraits nteTraits = {NTE_TUNGA, 16, 2, 0xFFFF, 1};
#elif defined(NTE_BUILD_TUNGA24)
static const NteTraits nteTraits = {NTE_TUNGA, 24, 4, 0xFFFFFF, 2};
#else
#error "no nte build selected (NTE_BUILD_<NAME>)"
#endif

/* The screen private's layout differs by variant (skerl keeps no memory
 * address, only pravo a pixels-per-line value), so these two are macros. */
#if defined(NTE_BUILD_PRAVO8) || defined(NTE_BUILD_PRAVO16) || defined(NTE_BUILD_PRAVO24)
#define NTE_HAS_MEMBASE 1
#define NTE_HAS_PITCH 1
#elif defined(NTE_BUILD_TUNGA8) || defined(NTE_BUILD_TUNGA16) || defined(NTE_BUILD_TUNGA24)
#define NTE_HAS_MEMBASE 1
#define NTE_HAS_PITCH 0
#else
#define NTE_HAS_MEMBASE 0
#define NTE_HAS_PITCH 0
#endif

#define NTE_PSEUDOCOLOR (nteTraits.depth == 8)
#define NTE_WINDOW (nteTraits.variant == NTE_TUNGA)
#define PLANEMASK_ALL (nteTraits.planeMaskAll)
#define REG32_WRITES (nteTraits.regWrites32)

/* ---- The engine: hw/ibm8514.h names its ports, bits and commands ---- */

/* In tunga a register lies in the window at the offset of its port number.
 * The status is always read by port, and so is the advanced function
 * control, which lies outside the FIFO. */
namespace ibm = hw::ibm8514;
namespace vga = hw::vga;

/* Advanced function control: the memory-mapped engine window on. */
#define ADV_FUNC_ENABLE_WINDOW 0x0020

/* The engine's coordinates are 12-bit counters: the screen and the
 * off-screen memory it reaches lie in a 4096 x 4096 space. */
#define NTE_COORD_LIMIT 4096

/* The tunga window: 64 KB, registers at offset = port number. */
#define NTE_WINDOW_SIZE 0x10000u

/* ---- S3 CRTC extension registers (the family's shared ones in s3_crtc.h) ---- */

#define CR37 0x37 /* with CR36, the configuration word */
#define CR50 0x50 /* bits 7, 6, 0: the engine's line length */
#define CR55 0x55 /* bit 0x10: the cursor image is mask and source words */

#define CR55_MASK_SOURCE 0x10
#define CR50_WIDTH_CODE 0xC1

/* The cursor image's address unit (CR4C/CR4D count in it). */
#define CURSOR_UNIT 1024u
#define CURSOR_UNIT_MAX 0xFFFu /* CR4C bits 3-0 and CR4D */
#define CURSOR_IMAGE_BYTES 1024

/* ---- Screen private ---- */

#define FONT_CELL_SIZE 16
#define FONT_CELLS 256

typedef struct _FontSlot {
    uint32_t planeMask; /* the one bit plane that holds the slot's font */
    struct {
        uint16_t x, y;
    } cells[FONT_CELLS]; /* top-left pixel of each code's cell */
} FontSlot;

typedef struct _nteScreenPrivate {
#if NTE_HAS_MEMBASE
    uint8_t *memBase; /* linear frame buffer (pravo) or engine window (tunga) */
#endif
#if NTE_HAS_PITCH
    int32_t pitch; /* pixels per scan line, from CR50 */
#endif
    int32_t dacShift; /* 16 - RGBBITS (8-bit builds) */
    int32_t width, height, depth;
    int32_t osX, osY, osWidth, osHeight; /* OffScreenArea */
    int32_t scratchX, scratchY, scratchWidth, scratchHeight;
    int32_t fontSlotCount;
    FontSlot *fontSlots;
    int32_t clipRight, clipBottom; /* scissors of the full drawing extent */
    int32_t cursorLine;            /* the line holding the hardware cursor image */
    uint16_t crtcDataPort, crtcIndexPort;
    int32_t cursorHotX, cursorHotY;
    CursorPtr currentCursor;
    uint8_t cursorFgIndex, cursorBgIndex;
    int32_t pixTransExtBug;
    /* The scissors that SetClipRegions (or the full extent) set last: the
     * monochrome routines move the left one and give it back, and the
     * driver's own off-screen drawing opens them all and gives them back. */
    int32_t scissorLeft, scissorRight;
    int32_t scissorTop, scissorBottom;
    /* The engine's line in pixels (CR50) and the video memory (CR36) the
     * mode left, 0 where the code names none: what the off-screen values
     * are checked against. */
    int32_t linePixels;
    uint32_t memoryBytes;
    /* The hardware cursor image's byte address, a multiple of the 1024-byte
     * units CR4C/CR4D count in: the first such address on cursorLine. */
    uint32_t cursorAddress;
} nteScreenPrivate, *nteScreenPrivPtr;

extern int NAME(ScreenPrivateIndex);

#define NTE_PRIV(pScreen) drv::screenPrivate<nteScreenPrivate>(pScreen, NAME(ScreenPrivateIndex))

/* ---- CRTC registers, through the ports Init chose ---- */

static inline uint8_t nteReadCR(const nteScreenPrivate *priv, uint8_t index) {
    outb(priv->crtcIndexPort, index);
    return inb(priv->crtcDataPort);
}

static inline void nteWriteCR(const nteScreenPrivate *priv, uint8_t index, uint8_t value) {
    outb(priv->crtcIndexPort, index);
    outb(priv->crtcDataPort, value);
}

/* ---- Engine access ---- */

/* The status is read by port in every variant. */
static inline uint16_t nteStatus(void) {
    return inw(ibm::kStatus);
}

/* Room for the next `n` register writes (1 to 8) in the engine's FIFO. */
static inline void FifoSpaceWait(int n) {
    while (nteStatus() & ibm::statusFifoShort(n))
        ;
}

/* Every command that moves pixel data to or from the host is written only
 * after this, and so is every processor access to video memory. */
static inline void EngineIdleWait(void) {
    while (nteStatus() & ibm::kStatusBusy)
        ;
}

/* One 16-bit engine register write: a port write, or in tunga a store at
 * the port's offset in the window. */
static inline void nteOutReg(const nteScreenPrivate *priv, uint16_t port, uint16_t value) {
#if NTE_HAS_MEMBASE
    if (NTE_WINDOW) {
        mmWrite16(priv->memBase + port, value);
        return;
    }
#endif
    (void)priv;
    outw(port, value);
}

/* A colour or mask register: at 32-bit pixels two writes, low half first,
 * each counted in the FIFO (REG32_WRITES). */
static inline void nteOutReg32(const nteScreenPrivate *priv, uint16_t port, uint32_t value) {
    nteOutReg(priv, port, (uint16_t)value);
    if (REG32_WRITES == 2)
        nteOutReg(priv, port, (uint16_t)(value >> 16));
}

static inline void nteOutMulti(const nteScreenPrivate *priv, uint16_t index, int value) {
    nteOutReg(priv, ibm::kMultiFunction,
              (uint16_t)(index | ((uint32_t)value & ibm::kMultiValueMask)));
}

/* A group of register writes behind waits that cover them: the first write
 * waits for room for the whole group, and a group longer than the FIFO waits
 * again for the rest once the room it saw is used up. */
typedef struct _NteQueue {
    const nteScreenPrivate *priv;
    int room; /* writes the last wait made room for, not yet made */
    int left; /* writes of the group still to come */
} NteQueue;

static inline NteQueue nteQueue(const nteScreenPrivate *priv, int writes) {
    NteQueue q = {priv, 0, writes};
    return q;
}

static inline void nteQueueReg(NteQueue *q, uint16_t port, uint16_t value) {
    if (q->room == 0) {
        int n = q->left < 1 ? 1 : q->left > ibm::kFifoDepth ? ibm::kFifoDepth : q->left;
        FifoSpaceWait(n);
        q->room = n;
    }
    q->room--;
    q->left--;
    nteOutReg(q->priv, port, value);
}

/* A colour or mask register: REG32_WRITES writes. */
static inline void nteQueueReg32(NteQueue *q, uint16_t port, uint32_t value) {
    nteQueueReg(q, port, (uint16_t)value);
    if (REG32_WRITES == 2)
        nteQueueReg(q, port, (uint16_t)(value >> 16));
}

static inline void nteQueueMulti(NteQueue *q, uint16_t index, int value) {
    nteQueueReg(q, ibm::kMultiFunction,
                (uint16_t)(index | ((uint32_t)value & ibm::kMultiValueMask)));
}

/* The write mask over the depth's planes only: the bits of a 32-bit pixel
 * above depth 24 are no plane and stay as they are. */
static inline uint32_t ntePlanes(uint32_t planemask) {
    return planemask & PLANEMASK_ALL;
}

/* The mix register's value: the alu's code with a colour source. */
static inline uint16_t nteMix(int alu, uint16_t source) {
    return (uint16_t)(ibm::kMixOfAlu[alu & 0xF] | source);
}

/* A box with no pixels; its sizes less one would be written as the widest
 * the 12-bit registers hold. */
static inline int nteBoxEmpty(const BoxRec *b) {
    return b->x2 <= b->x1 || b->y2 <= b->y1;
}

/* ---- Scissors ---- */

typedef struct _NteScissors {
    int32_t left, top, right, bottom;
} NteScissors;

/* ---- Shared routines ---- */

/* nte.cpp */
extern PrivOps NAME(SolidPrivOps);
Bool nteGetOffScreenDimensions(ScreenPtr);
void NAME(ValidateWindowPriv)(WindowPtr);

/* nte_engine.cpp */
void NAME(SetGraphics)(ScreenPtr);
typedef enum { NTE_MODE_SET, NTE_MODE_NO_PROCEDURE, NTE_MODE_TOO_LARGE } NteModeResult;
NteModeResult nteSetMode(ScreenPtr, Bool (*fits)(ScreenPtr));
Bool nteScreenFits(ScreenPtr);
Bool NAME(SetText)(ScreenPtr);
void NAME(SaveGState)(ScreenPtr);
void NAME(RestoreGState)(ScreenPtr);
int NAME(BlankScreen)(int on, ScreenPtr);
void NAME(SetColor)(uint32_t unused, int index, uint16_t red, uint16_t green, uint16_t blue,
                    ScreenPtr);
void nteRestoreColormap(ScreenPtr);

/* nte_ops.cpp */
void NAME(CopyRect)(BoxPtr dst, DDXPointPtr src, int alu, uint32_t planemask, DrawablePtr);
void NAME(DrawSolidRects)(BoxPtr boxes, int count, Pixel fg, int alu, uint32_t planemask,
                          DrawablePtr);
void NAME(SetClipRegions)(BoxPtr boxes, int count, DrawablePtr);
void nteSetScissors(nteScreenPrivPtr, const NteScissors *);
NteScissors nteOpenScissors(nteScreenPrivPtr, int right, int bottom);
void NAME(DrawPoints)(DDXPointPtr points, int count, Pixel fg, int alu, uint32_t planemask,
                      DrawablePtr);
void NAME(SolidZeroSeg)(GCPtr, DrawablePtr, int signdx, int signdy, int axis, int x1, int y1, int e,
                        int e1, int e2, int len);

/* nte_image.cpp */
void NAME(DrawImage)(BoxPtr box, uint8_t *pixels, int stride, int alu, uint32_t planemask,
                     DrawablePtr);
void NAME(ReadImage)(BoxPtr box, uint8_t *dst, int stride, DrawablePtr);
void NAME(DrawMonoImage)(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg, int alu,
                         uint32_t planemask, DrawablePtr);
void NAME(DrawOpaqueMonoImage)(BoxPtr box, uint8_t *bits, int startBit, int stride, Pixel fg,
                               Pixel bg, int alu, uint32_t planemask, DrawablePtr);
void NAME(DrawMonoGlyphs)(MonoGlyphRec *glyphs, int count, Pixel fg, int alu, uint32_t planemask,
                          nfbFontPrivPtr font, DrawablePtr);

/* nte_text.cpp */
Bool nteInitTE8(ScreenPtr, nteScreenPrivPtr);
void NAME(DrawFontText)(BoxPtr box, uint8_t *chars, int count, int glyphWidth, int fontSlot,
                        Pixel fg, Pixel bg, int alu, uint32_t planemask, int transparent,
                        DrawablePtr);

/* nte_tile.cpp */
void NAME(TileRects)(BoxPtr boxes, int count, uint8_t *tile, int tileStride, int tileWidth,
                     int tileHeight, DDXPointPtr patOrg, int alu, uint32_t planemask, DrawablePtr);
void NAME(StippledFillRects)(GCPtr, DrawablePtr, BoxPtr boxes, int count);
void NAME(OpStippledFillRects)(GCPtr, DrawablePtr, BoxPtr boxes, int count);

/* nte_cursor.cpp */
Bool NAME(CursorInitialize)(ScreenPtr);
void NAME(ColorCursor)(ScreenPtr);

#endif
