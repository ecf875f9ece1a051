/*
 * The two-colour hardware cursor and its cache: up to four 32 x 32 images
 * loaded at once, so that going back to a recently used cursor only selects
 * its slot.
 */
#include "ct.h"

#define CT_CURSOR_SLOTS 4
// Each slot holds one 32 x 32 image with its AND and XOR bytes interleaved: 4 bytes a row times 32
// rows is 128 bytes a plane, 256 for both, so four slots fill 1024 bytes, which is exactly what a
// single 64 x 64 image needs (8 x 64 = 512 bytes a plane).
#define CT_CURSOR_SLOT_BYTES 256
#define CT_CURSOR_SMALL 32
#define CT_CURSOR_LARGE 64

/* 65550: cursor registers through the mono CRT controller's index/data pair. */
#define CT_CURSOR_INDEX hw::vga::kCrtcMonoIndex
#define CT_CURSOR_DATA hw::vga::kCrtcMonoData
// Index numbers for the cursor registers, reached through ctReadCursorReg and ctWriteCursorReg.
#define XRA0_CONTROL 0xA0
#define XRA2_ADDRESS_LOW 0xA2
#define XRA3_ADDRESS_HIGH 0xA3
#define XRA4_X_LOW 0xA4
#define XRA5_X_HIGH 0xA5
#define XRA6_Y_LOW 0xA6
#define XRA7_Y_HIGH 0xA7
#define XR80_PALETTE 0x80
#define XRA0_OFF 0x00
#define XRA0_ON_32 0x01
#define XRA0_ON_64 0x05
#define XR80_CURSOR_COLOURS 0x01
#define XRA7_FIXED 0x80
#define CT550_CURSOR_ALIGN 0x1000
#define CT550_CURSOR_CHUNK_W 128

/* 65548 and 6430x: DR08-DR0C after the engine's ports. */
#define DR08_CURSOR 0xA3D0
#define DR09_CURSOR_COLOUR 0xA7D0
#define DR0A_CURSOR_FG 0xABD0
#define DR0B_CURSOR_X 0xAFD0
#define DR0B_CURSOR_Y 0xAFD2
#define DR0C_CURSOR_IMAGE 0xB3D0
#define DR08_ON 0x01
#define DR08_SIZE_64 0x02
#define DR08_SHOW 0x21
#define DR08_LOAD_CLEAR 0xFE00FFFFu /* bits 16-24 */
#define DR08_SELECT_CLEAR 0xFF3FFFF3u
#define CT548_CURSOR_ALIGN 0x400
#define CT548_CURSOR_CHUNK_W 32

#define CT_CURSOR_CHUNK_H 64
#define CT_CURSOR_CHUNK_PITCH 16

// Bit 15 marks a negative position; the magnitude sits in the bits CtMagnitude prepares.
#define CT_SIGN_MAGNITUDE 0x8000

// Per-screen, per-cursor state made by ctRealizeCursor; both planes point into the same
// allocation, just past the struct, planeSize bytes each.
typedef struct _ctCursorPriv {
    int32_t is64;
    uint8_t *andPlane;
    uint8_t *xorPlane;
    int32_t planeSize;
    // stamp is the cache counter's value at the last ctSetCursor of this cursor and orders slots
    // for eviction.
    int32_t slot; /* -1: not loaded */
    uint32_t stamp;
} ctCursorPriv, *ctCursorPrivPtr;

// slots maps each hardware slot to the cursor loaded there, or null; counter rises by one on every
// ctSetCursor and resets to 0 when a 64 x 64 image takes the store.
struct _ctCursorCache {
    CursorPtr slots[CT_CURSOR_SLOTS];
    uint32_t counter;
};

static inline ctCursorPrivPtr ctCursorPrivOf(ScreenPtr pScreen, CursorPtr pCursor) {
    // Null until ctRealizeCursor runs for this screen, and again after ctUnrealizeCursor.
    return (ctCursorPrivPtr)pCursor->devPriv[pScreen->myNum];
}

/* ---- registers ---- */

static inline uint8_t ctReadCursorReg(uint8_t index) {
    // The index write must come first: the data port then reads the selected register.
    outb(CT_CURSOR_INDEX, index);
    return inb(CT_CURSOR_DATA);
}

static inline void ctWriteCursorReg(uint8_t index, uint8_t value) {
    outb(CT_CURSOR_INDEX, index);
    outb(CT_CURSOR_DATA, value);
}

static inline void ctChangeDR08(uint32_t clear, uint32_t set) {
    // Read-modify-write: bits set in clear survive, then set is ORed in.
    ioOut32(DR08_CURSOR, (ioIn32(DR08_CURSOR) & clear) | set);
}

static inline uint32_t ctSlotFields(int slot) {
    // Points both the shown slot and the load slot at the same slot.
    return CtDr08ShownSlot::prep((uint32_t)slot) | CtDr08LoadSlot::prep((uint32_t)slot);
}

static void ctCursorHide(void) {
    // On the 65550 the whole control register is written; on the others only DR08_ON is cleared,
    // keeping size and slot fields.
    if (CT_IS_65550)
        ctWriteCursorReg(XRA0_CONTROL, XRA0_OFF);
    else
        ctChangeDR08(~(uint32_t)DR08_ON, 0);
}

static void ctCursorShow(void) {
    if (CT_IS_65550)
        ctWriteCursorReg(XRA0_CONTROL, XRA0_ON_32);
    else
        ctChangeDR08(~0u, DR08_SHOW);
}

/* ---- the cache ---- */

static void ctCacheInitialize(ScreenPtr pScreen, ctCursorCache *cache) {
    (void)pScreen;
    // All slots empty and the counter at zero, so the first cursor set gets stamp 0.
    for (int s = 0; s < CT_CURSOR_SLOTS; s++)
        cache->slots[s] = 0;
    cache->counter = 0;
}

// Bookkeeping only: no register or image memory is touched, and a cursor with no private or no
// slot is left alone.
static void ctCacheUnloadCursor(ScreenPtr pScreen, CursorPtr pCursor) {
    ctScreenPrivPtr priv = CT_PRIV(pScreen);
    ctCursorPrivPtr cp = ctCursorPrivOf(pScreen, pCursor);
    if (!cp || cp->slot < 0)
        return;
    priv->cursorCache->slots[cp->slot] = 0;
    cp->slot = -1;
    cp->stamp = 0;
}

static void ctCacheUnloadAllCursors(ScreenPtr pScreen) {
    ctCursorCache *cache = CT_PRIV(pScreen)->cursorCache;
    // Null when the screen uses the software cursor or after ctCacheFree.
    if (!cache)
        return;
    for (int s = 0; s < CT_CURSOR_SLOTS; s++)
        if (cache->slots[s])
            ctCacheUnloadCursor(pScreen, cache->slots[s]);
}

/* The first empty slot, else the one used longest ago; of equal stamps the
 * later slot. */
static int ctCacheFindOldestCursor(ScreenPtr pScreen) {
    ctCursorCache *cache = CT_PRIV(pScreen)->cursorCache;
    int oldest = 0;
    // Stamps are taken from counter before it rises, so each is below counter and the first loaded
    // slot always replaces it. The <= test picks the later of equal stamps: stamps 3, 1, 1, 2 give
    // slot 2.
    uint32_t smallest = cache->counter;
    for (int s = 0; s < CT_CURSOR_SLOTS; s++) {
        if (!cache->slots[s])
            return s;
        uint32_t stamp = ctCursorPrivOf(pScreen, cache->slots[s])->stamp;
        if (stamp <= smallest) {
            smallest = stamp;
            oldest = s;
        }
    }
    return oldest;
}

/* Slot s of the store: AND bytes even, XOR bytes odd. */
static void ctCopyToStore(ctScreenPrivPtr priv, ctCursorPrivPtr cp) {
#if CT_IS_6430X
    (void)priv;
    (void)cp;
#else
    // The engine must be idle before the processor writes into image memory.
    ctWaitIdle();
    uint8_t *at = priv->cursorImage + cp->slot * CT_CURSOR_SLOT_BYTES;
    // Byte i of each plane goes to offsets 2i and 2i+1, so a 128-byte plane fills 256 bytes and a
    // 512-byte plane fills the whole 1024-byte store from slot 0.
    for (int i = 0; i < cp->planeSize; i++) {
        mmWrite8(at + 2 * i, cp->andPlane[i]);
        mmWrite8(at + 2 * i + 1, cp->xorPlane[i]);
    }
#endif
}

static void ctWritePlanePort(const uint8_t *plane, int bytes) {
    // Packs four plane bytes per port write, first byte lowest; planeSize is 128 or 512, so the
    // loop never reads past a plane.
    for (int i = 0; i < bytes; i += 4) {
        uint32_t word = (uint32_t)plane[i] | (uint32_t)plane[i + 1] << 8 |
                        (uint32_t)plane[i + 2] << 16 | (uint32_t)plane[i + 3] << 24;
        ioOut32(DR0C_CURSOR_IMAGE, word);
    }
}

static int ctCacheLoadCursor(ScreenPtr pScreen, CursorPtr pCursor) {
    ctScreenPrivPtr priv = CT_PRIV(pScreen);
    ctCursorCache *cache = priv->cursorCache;
    ctCursorPrivPtr cp = ctCursorPrivOf(pScreen, pCursor);
    int slot;
    // A 64 x 64 image needs the whole store, so every slot is emptied and it always goes to slot
    // 0.
    if (cp->is64) {
        ctCacheUnloadAllCursors(pScreen);
        cache->counter = 0;
        slot = 0;
    } else {
        /* A 64 x 64 image fills the whole store: a smaller one loaded
         * beside it would overwrite part of it. */
        if (cache->slots[0] && ctCursorPrivOf(pScreen, cache->slots[0])->is64)
            ctCacheUnloadCursor(pScreen, cache->slots[0]);
        slot = ctCacheFindOldestCursor(pScreen);
        if (cache->slots[slot])
            ctCacheUnloadCursor(pScreen, cache->slots[slot]);
    }
    cache->slots[slot] = pCursor;
    cp->slot = slot;
    // The size and the load slot are set before the image is sent, so the data lands in the chosen
    // slot.
    if (CT_IS_65550) {
        (void)ctReadCursorReg(XRA0_CONTROL);
        ctWriteCursorReg(XRA0_CONTROL, cp->is64 ? XRA0_ON_64 : XRA0_ON_32);
        ctWriteCursorReg(XRA2_ADDRESS_LOW, (uint8_t)CtXra2Slot::set(
                                               ctReadCursorReg(XRA2_ADDRESS_LOW), (uint32_t)slot));
    } else {
        ctChangeDR08(~(uint32_t)DR08_SIZE_64, cp->is64 ? DR08_SIZE_64 : 0);
        ctChangeDR08(DR08_LOAD_CLEAR, CtDr08LoadSlot::prep((uint32_t)slot));
    }
    // The 6430x takes the images through its port, the whole AND plane and then the whole XOR
    // plane; the other chips read them from the store in image memory.
    if (CT_IS_6430X) {
        ctWritePlanePort(cp->andPlane, cp->planeSize);
        ctWritePlanePort(cp->xorPlane, cp->planeSize);
    } else {
        ctCopyToStore(priv, cp);
    }
    return slot;
}

static void ctCacheFree(ScreenPtr pScreen) {
    ctScreenPrivPtr priv = CT_PRIV(pScreen);
    // The pointer is nulled so that ctCacheUnloadAllCursors later finds no cache.
    Xfree(priv->cursorCache);
    priv->cursorCache = 0;
}

/* ---- the pointer functions ---- */

static Bool ctRealizeCursor(ScreenPtr pScreen, CursorPtr pCursor) {
    CursorBitsPtr bits = pCursor->bits;
    int w = bits->width, h = bits->height;
    // Either side over 32 makes a 64 x 64 image; larger sides are clipped to 64. A 40 x 20 cursor
    // gives side 64, rowBytes 8 and planeSize 512.
    Bool is64 = w > CT_CURSOR_SMALL || h > CT_CURSOR_SMALL;
    int side = is64 ? CT_CURSOR_LARGE : CT_CURSOR_SMALL;
    int rowBytes = side / 8;
    int planeSize = rowBytes * side;
    if (w > side)
        w = side;
    if (h > side)
        h = side;
    ctCursorPrivPtr cp = (ctCursorPrivPtr)Xalloc(sizeof(ctCursorPriv) + 2 * (uint32_t)planeSize);
    if (!cp)
        return 0;
    cp->is64 = is64;
    cp->andPlane = (uint8_t *)(cp + 1);
    cp->xorPlane = cp->andPlane + planeSize;
    cp->planeSize = planeSize;
    cp->slot = -1;
    cp->stamp = 0;
    // Bytes the image does not cover keep AND 0xFF and XOR 0, the same values a pixel outside the
    // mask gets below.
    memset(cp->andPlane, 0xFF, (size_t)planeSize);
    memset(cp->xorPlane, 0x00, (size_t)planeSize);
    // Source rows are padded from the cursor's full width, not the clipped one, so the stride
    // still matches the server's bitmaps.
    int stride = PixmapBytePad(bits->width, 1);
    for (int y = 0; y < h; y++)
        for (int k = 0; k < (w + 7) / 8; k++) {
            uint8_t mask = ddxBitSwap[bits->mask[y * stride + k]];
            uint8_t source = ddxBitSwap[bits->source[y * stride + k]];
            // Inside the mask AND is 0, and XOR is 1 only where the source bit is clear; outside
            // it AND is 1 and XOR 0.
            cp->andPlane[y * rowBytes + k] = (uint8_t)~mask;
            cp->xorPlane[y * rowBytes + k] = (uint8_t)(mask & ~source);
        }
    pCursor->devPriv[pScreen->myNum] = cp;
    return 1;
}

// Declared ahead because ctUnrealizeCursor hides the current cursor through it.
static void ctSetCursor(ScreenPtr, CursorPtr, int x, int y);

static Bool ctUnrealizeCursor(ScreenPtr pScreen, CursorPtr pCursor) {
    // A cursor still referenced is refused and keeps its private.
    if (pCursor->refcnt > 0)
        return 0;
    ctCursorPrivPtr cp = ctCursorPrivOf(pScreen, pCursor);
    if (!cp)
        return 1;
    if (cp->slot >= 0)
        ctCacheUnloadCursor(pScreen, pCursor);
    // Passing a null cursor hides the hardware cursor and clears curCursor before the private is
    // freed.
    if (CT_PRIV(pScreen)->curCursor == pCursor)
        ctSetCursor(pScreen, 0, 0, 0);
    pCursor->devPriv[pScreen->myNum] = 0;
    Xfree(cp);
    return 1;
}

static uint16_t ctSignMagnitude(int v) {
    // For example -5 becomes 0x8000 with magnitude 5; positive values carry only the magnitude.
    if (v < 0)
        return (uint16_t)(CT_SIGN_MAGNITUDE | CtMagnitude::prep((uint32_t)-v));
    return (uint16_t)CtMagnitude::prep((uint32_t)v);
}

static void ctMoveCursor(ScreenPtr pScreen, int x, int y) {
    CursorPtr pCursor = CT_PRIV(pScreen)->curCursor;
    if (!pCursor)
        return;
    // The hardware places the image's corner, so the hot spot is subtracted: pointer x 10 with hot
    // spot 15 gives -5.
    uint16_t dx = ctSignMagnitude(x - pCursor->bits->xhot);
    uint16_t dy = ctSignMagnitude(y - pCursor->bits->yhot);
    if (CT_IS_65550) {
        ctWriteCursorReg(XRA4_X_LOW, (uint8_t)dx);
        ctWriteCursorReg(XRA5_X_HIGH, (uint8_t)CtPositionHigh::get(dx));
        ctWriteCursorReg(XRA6_Y_LOW, (uint8_t)dy);
        // XRA7_FIXED is ORed in with the high part of y on every move.
        ctWriteCursorReg(XRA7_Y_HIGH, (uint8_t)(CtPositionHigh::get(dy) | XRA7_FIXED));
    } else {
        ioOut16(DR0B_CURSOR_X, dx);
        ioOut16(DR0B_CURSOR_Y, dy);
    }
}

static void ctRecolorCursor(ScreenPtr pScreen, CursorPtr pCursor, Bool displayed) {
    (void)pScreen;
    if (!displayed)
        return;
    const CursorRec *c = pCursor;
    if (CT_IS_65550) {
        // Setting XR80_CURSOR_COLOURS redirects DAC writes to the cursor colours; index 0 then
        // takes background and foreground in turn, and the old XR80 value is restored after.
        uint8_t old = ctReadCursorReg(XR80_PALETTE);
        ctWriteCursorReg(XR80_PALETTE, (uint8_t)(old | XR80_CURSOR_COLOURS));
        outb(hw::vga::kDacWriteIndex, 0);
        // Red and blue keep their top 5 bits, green its top 6.
        outb(hw::vga::kDacData, (uint8_t)(c->backRed >> 11));
        outb(hw::vga::kDacData, (uint8_t)(c->backGreen >> 10));
        outb(hw::vga::kDacData, (uint8_t)(c->backBlue >> 11));
        outb(hw::vga::kDacData, (uint8_t)(c->foreRed >> 11));
        outb(hw::vga::kDacData, (uint8_t)(c->foreGreen >> 10));
        outb(hw::vga::kDacData, (uint8_t)(c->foreBlue >> 11));
        ctWriteCursorReg(XR80_PALETTE, old);
    } else if (ctTraits.chip == CT_65548) {
        // The 65548 packs both colours into one DR09 word with the same 5-6-5 widths.
        ioOut32(DR09_CURSOR_COLOUR, CtDr09BackRed::prep(c->backRed >> 11) |
                                        CtDr09BackGreen::prep(c->backGreen >> 10) |
                                        CtDr09BackBlue::prep(c->backBlue >> 11) |
                                        CtDr09ForeRed::prep(c->foreRed >> 11) |
                                        CtDr09ForeGreen::prep(c->foreGreen >> 10) |
                                        CtDr09ForeBlue::prep(c->foreBlue >> 11));
    } else {
        // The other chips take 8 bits per component, background in DR09 and foreground in DR0A.
        ioOut32(DR09_CURSOR_COLOUR, CtCursorRed::prep(c->backRed >> 8) |
                                        CtCursorGreen::prep(c->backGreen >> 8) |
                                        CtCursorBlue::prep(c->backBlue >> 8));
        ioOut32(DR0A_CURSOR_FG, CtCursorRed::prep(c->foreRed >> 8) |
                                    CtCursorGreen::prep(c->foreGreen >> 8) |
                                    CtCursorBlue::prep(c->foreBlue >> 8));
    }
}

static void ctSetCursor(ScreenPtr pScreen, CursorPtr pCursor, int x, int y) {
    ctScreenPrivPtr priv = CT_PRIV(pScreen);
    // A null cursor hides the hardware cursor only when one is shown.
    if (!pCursor) {
        if (priv->curCursor) {
            ctCursorHide();
            priv->curCursor = 0;
        }
        return;
    }
    ctCursorPrivPtr cp = ctCursorPrivOf(pScreen, pCursor);
    // A cursor not realized on this screen is ignored.
    if (!cp)
        return;
    // Hidden first so that the load, selection and move are not seen half done.
    ctCursorHide();
    if (cp->slot < 0)
        cp->slot = ctCacheLoadCursor(pScreen, pCursor);
    // A reload after a 64 x 64 image starts the counter again at 0.
    cp->stamp = priv->cursorCache->counter++;
    if (CT_IS_65550) {
        ctWriteCursorReg(XRA2_ADDRESS_LOW,
                         (uint8_t)CtXra2Slot::set(ctReadCursorReg(XRA2_ADDRESS_LOW), cp->slot));
    } else {
        /* The size goes with the selection: the last load may have been of
         * the other size. */
        ctChangeDR08(DR08_SELECT_CLEAR & ~(uint32_t)DR08_SIZE_64,
                     ctSlotFields(cp->slot) | (cp->is64 ? DR08_SIZE_64 : 0));
    }
    // curCursor must be set before ctMoveCursor, which returns without writing when it is null.
    priv->curCursor = pCursor;
    ctRecolorCursor(pScreen, pCursor, 1);
    ctMoveCursor(pScreen, x, y);
    ctCursorShow();
}

// Realize, unrealize, set and move, in that order.
static PointerFuncs ctPointerFuncs = {ctRealizeCursor, ctUnrealizeCursor, ctSetCursor,
                                      ctMoveCursor};

/* ---- set-up, release and visibility ---- */

/* The store the images are copied to: a heap chunk with room for a whole
 * aligned kilobyte. */
static Bool ctCursorStore(ScreenPtr pScreen, ctScreenPrivPtr priv) {
#if CT_IS_6430X
    (void)pScreen;
    (void)priv;
    return 1;
#else
    int chunkW = CT_IS_65550 ? CT550_CURSOR_CHUNK_W : CT548_CURSOR_CHUNK_W;
    uint32_t align = CT_IS_65550 ? CT550_CURSOR_ALIGN : CT548_CURSOR_ALIGN;
    ctOnboardChunk *chunk = NAME(OnboardAlloc)(pScreen, chunkW, CT_CURSOR_CHUNK_H,
                                               CT_CURSOR_CHUNK_PITCH, __FILE__, __LINE__);
    if (!chunk)
        return 0;
    priv->cursorChunk = chunk;
    // Rounds up strictly past the chunk's start: offset 0x1234 with align 0x1000 gives 0x2000, and
    // an already aligned 0x2000 gives 0x3000.
    uint32_t offset = ((uint32_t)chunk->offset + align) & ~(align - 1);
    priv->cursorImage = priv->fbBase + offset;
    if (CT_IS_65550) {
        // The 65550 takes the store address in 4 KB units, split between XRA2 and XRA3, keeping
        // the registers' other bits.
        ctWriteCursorReg(XRA2_ADDRESS_LOW, (uint8_t)CtXra2Address::set(
                                               ctReadCursorReg(XRA2_ADDRESS_LOW), offset >> 12));
        ctWriteCursorReg(XRA3_ADDRESS_HIGH, (uint8_t)CtXra3Address::set(
                                                ctReadCursorReg(XRA3_ADDRESS_HIGH), offset >> 16));
    } else {
        ioOut32(DR0C_CURSOR_IMAGE, offset);
    }
    return 1;
#endif
}

void NAME(CursorInitialize)(ScreenPtr pScreen) {
    ctScreenPrivPtr priv = CT_PRIV(pScreen);
    if (priv->hwCursor && !ctCursorStore(pScreen, priv)) {
        /* No room for the images: the server draws this screen's cursor. */
        priv->hwCursor = 0;
    }
    // Also reached when the hardware cursor was off from the start.
    if (!priv->hwCursor) {
        vexoSWCursorInitialize(pScreen);
        return;
    }
    priv->cursorCache = (ctCursorCache *)Xalloc(sizeof(ctCursorCache));
    // Without a cache the store is given back and the screen falls back to the software cursor.
    if (!priv->cursorCache) {
#if !CT_IS_6430X
        NAME(OnboardFree)(pScreen, priv->cursorChunk, __FILE__, __LINE__);
        priv->cursorChunk = 0;
#endif
        priv->hwCursor = 0;
        vexoSWCursorInitialize(pScreen);
        return;
    }
    ctCacheInitialize(pScreen, priv->cursorCache);
    if (!vexoPointerInitialize(pScreen, &ctPointerFuncs, 1))
        FatalError("Cannot initialize Hardware Cursor\n");
    // Installed after pointer set-up so the server's recolour calls reach the chip.
    pScreen->RecolorCursor = ctRecolorCursor;
    priv->curCursor = 0;
}

void NAME(CursorFree)(ScreenPtr pScreen) {
    ctScreenPrivPtr priv = CT_PRIV(pScreen);
    // A software cursor has no store or cache to release.
    if (!priv->hwCursor)
        return;
#if !CT_IS_6430X
    if (priv->cursorChunk) {
        NAME(OnboardFree)(pScreen, priv->cursorChunk, __FILE__, __LINE__);
        priv->cursorChunk = 0;
    }
#endif
    // Slots are emptied before ctCacheFree nulls the cache.
    ctCacheUnloadAllCursors(pScreen);
    ctCacheFree(pScreen);
}

void ctCursorOn(ScreenPtr pScreen) {
    ctScreenPrivPtr priv = CT_PRIV(pScreen);
    // Nothing is shown until a cursor has been set.
    if (priv->hwCursor && priv->curCursor)
        ctCursorShow();
}

void ctCursorOff(ScreenPtr pScreen, Bool unload) {
    ctScreenPrivPtr priv = CT_PRIV(pScreen);
    if (!priv->hwCursor)
        return;
    // Unloading empties every slot, so the next ctSetCursor sends the image again; curCursor is
    // kept, so ctCursorOn can show it again.
    if (unload)
        ctCacheUnloadAllCursors(pScreen);
    ctCursorHide();
}
