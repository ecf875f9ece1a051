/*
 * pilo: rectangle copies, solid rectangles and points, at depth 4 and 8 and
 * in the two byte halves of depth 16.
 */
#include "pilo.h"

/* The corners and command of a copy: an overlapping copy to the right (or
 * downwards) starts at the far edge, so no source pixel is overwritten
 * before it is read. */
typedef struct {
    int sx, sy, dx, dy;
    // kBlitRect, with kCmdIncX and kCmdIncY cleared on each axis the copy walks backwards.
    uint16_t command;
} piloCopyPlan;

static piloCopyPlan piloPlanCopy(const BoxRec *dst, const DDXPointRec *src) {
    const int w = dst->x2 - dst->x1, h = dst->y2 - dst->y1;
    piloCopyPlan p = {src->x, src->y, dst->x1, dst->y1, ibm::kBlitRect};
    // Only the corners are compared, not overlap: any source left of the destination runs right to
    // left. Example: dst x1 = 10, x2 = 20 and src x = 5 give w = 10, sx = 14 and dx = 19.
    if (src->x < dst->x1) {
        p.command &= (uint16_t)~ibm::kCmdIncX;
        p.sx = src->x + w - 1;
        p.dx = dst->x2 - 1;
    }
    if (src->y < dst->y1) {
        p.command &= (uint16_t)~ibm::kCmdIncY;
        p.sy = src->y + h - 1;
        p.dy = dst->y2 - 1;
    }
    return p;
}

// Draws one rectangle copy at depth 4 or 8. Width and height go to the engine less one. The alu is
// masked to 4 bits to index kMixOfAlu, and only the low byte of planemask is used.
void piloCopyRect(BoxPtr dst, DDXPointPtr src, int alu, uint32_t planemask, DrawablePtr pDraw) {
    (void)pDraw;
    // An empty box returns here, before its width and height less one could go negative.
    if (piloBoxEmpty(dst))
        return;
    piloCopyPlan p = piloPlanCopy(dst, src);
    piloCpyRect(p.sx, p.sy, p.dx, p.dy, dst->x2 - dst->x1 - 1, dst->y2 - dst->y1 - 1,
                ibm::kMixOfAlu[alu & 0xF], planemask & 0xFF, p.command);
}

// Copies at depth 16 as two 8-bit copies. The second moves source and destination both by
// BYTE_HALF, so one plan and its directions fit both, and it takes the planemask's high byte.
void piloCopyBox16(BoxPtr dst, DDXPointPtr src, int alu, uint32_t planemask, DrawablePtr pDraw) {
    (void)pDraw;
    if (piloBoxEmpty(dst))
        return;
    piloCopyPlan p = piloPlanCopy(dst, src);
    const int wm1 = dst->x2 - dst->x1 - 1, hm1 = dst->y2 - dst->y1 - 1;
    const int code = ibm::kMixOfAlu[alu & 0xF];
    piloCpyRect(p.sx, p.sy, p.dx, p.dy, wm1, hm1, code, planemask & 0xFF, p.command);
    piloCpyRect(p.sx + BYTE_HALF, p.sy, p.dx + BYTE_HALF, p.dy, wm1, hm1, code,
                (planemask >> 8) & 0xFF, p.command);
}

/* The set-up of a solid fill: five writes. */
static void piloSolidSetUp(int code, Pixel fg, uint32_t planemask) {
    // Waits for room for the five writes below in one go.
    FifoSpaceWait(5);
    piloOut(ibm::kWriteMask, planemask);
    piloOut(ibm::kReadMask, 0xFF);
    piloOut(ibm::kMultiFunction, ibm::kPixCtlForeground);
    piloOut(ibm::kFgMix, (uint32_t)code | ibm::kMixSrcFg);
    piloOut(ibm::kFgColour, fg);
}

// Sizes are written less one, so callers pass only non-empty boxes.
static void piloSolidBox(int x, int y, int w, int h) {
    FifoSpaceWait(5);
    piloOutPos(ibm::kCurX, x);
    piloOutPos(ibm::kCurY, y);
    piloOut(ibm::kMajorAxis, (uint32_t)(w - 1));
    piloOutMulti(ibm::kMultiHeight, h - 1);
    piloOut(ibm::kCommand, ibm::kFillRect);
}

void piloDrawSolidRects(BoxPtr boxes, int count, Pixel fg, int alu, uint32_t planemask,
                        DrawablePtr pDraw) {
    (void)pDraw;
    // The set-up is written once, and every box after it reuses those registers. Only the low byte
    // of fg and planemask is used.
    piloSolidSetUp(ibm::kMixOfAlu[alu & 0xF], fg & 0xFF, planemask & 0xFF);
    for (int i = 0; i < count; i++) {
        const BoxRec *b = &boxes[i];
        if (!piloBoxEmpty(b))
            piloSolidBox(b->x1, b->y1, b->x2 - b->x1, b->y2 - b->y1);
    }
}

void piloDrawSolidRects16(BoxPtr boxes, int count, Pixel fg, int alu, uint32_t planemask,
                          DrawablePtr pDraw) {
    (void)pDraw;
    const int code = ibm::kMixOfAlu[alu & 0xF];
    for (int i = 0; i < count; i++) {
        const BoxRec *b = &boxes[i];
        if (piloBoxEmpty(b))
            continue;
        // At depth 16 the set-up is repeated for every box and half, because each half needs its
        // own byte of fg and planemask. That comes to 20 writes per non-empty box.
        const int w = b->x2 - b->x1, h = b->y2 - b->y1;
        piloSolidSetUp(code, fg & 0xFF, planemask & 0xFF);
        piloSolidBox(b->x1, b->y1, w, h);
        piloSolidSetUp(code, (fg >> 8) & 0xFF, (planemask >> 8) & 0xFF);
        piloSolidBox(b->x1 + BYTE_HALF, b->y1, w, h);
    }
}

// Draws points as strokes with a major axis of 0, one pixel each, in the same way piloSolidBox
// gives a box of width w a major axis of w - 1.
void piloDrawPoints(DDXPointPtr points, int count, Pixel fg, int alu, uint32_t planemask,
                    DrawablePtr pDraw) {
    (void)pDraw;
    // Room for the six set-up writes below is waited for at once; each point then needs three
    // more.
    FifoSpaceWait(6);
    piloOut(ibm::kWriteMask, planemask & 0xFF);
    piloOut(ibm::kReadMask, 0xFF);
    piloOut(ibm::kMultiFunction, ibm::kPixCtlForeground);
    piloOut(ibm::kFgMix, (uint32_t)ibm::kMixOfAlu[alu & 0xF] | ibm::kMixSrcFg);
    piloOut(ibm::kFgColour, fg & 0xFF);
    piloOut(ibm::kMajorAxis, 0);
    for (int i = 0; i < count; i++) {
        FifoSpaceWait(3);
        piloOutPos(ibm::kCurX, points[i].x);
        piloOutPos(ibm::kCurY, points[i].y);
        piloOut(ibm::kCommand, ibm::kStroke);
    }
}

// Mask and colour change between the halves, so they are written for each point rather than once.
void piloDrawPoints16(DDXPointPtr points, int count, Pixel fg, int alu, uint32_t planemask,
                      DrawablePtr pDraw) {
    (void)pDraw;
    FifoSpaceWait(5);
    piloOut(ibm::kReadMask, 0xFF);
    piloOut(ibm::kMultiFunction, ibm::kPixCtlForeground);
    piloOut(ibm::kFgMix, (uint32_t)ibm::kMixOfAlu[alu & 0xF] | ibm::kMixSrcFg);
    piloOut(ibm::kMajorAxis, 0);
    for (int i = 0; i < count; i++) {
        FifoSpaceWait(5);
        piloOut(ibm::kWriteMask, planemask & 0xFF);
        piloOut(ibm::kFgColour, fg & 0xFF);
        piloOutPos(ibm::kCurX, points[i].x);
        piloOutPos(ibm::kCurY, points[i].y);
        piloOut(ibm::kCommand, ibm::kStroke);
        // The high half writes only four registers: the y written for the low half's stroke is not
        // written again.
        FifoSpaceWait(4);
        piloOut(ibm::kWriteMask, (planemask >> 8) & 0xFF);
        piloOut(ibm::kFgColour, (fg >> 8) & 0xFF);
        piloOutPos(ibm::kCurX, points[i].x + BYTE_HALF);
        piloOut(ibm::kCommand, ibm::kStroke);
    }
}
