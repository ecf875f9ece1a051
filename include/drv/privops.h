/*
 * PrivOps records made only of the frame-buffer layer's generic routines,
 * for the fill styles a driver leaves to the server. A driver that
 * accelerates one slot starts from these and replaces it.
 */
#ifndef DRV_PRIVOPS_H
#define DRV_PRIVOPS_H

#include "nfb.h"

namespace drv {

/* Solid fills; `segs` picks the slot-three form (the ZeroSegs routine under
 * nfbSetOptions flag 0x20, ZeroSeg without it). */
constexpr PrivOps genericSolidOps(bool segs) {
    return segs ? PrivOps{genSolidFillRects, genSolidFS,    {.ZeroSegs = genSolidZeroSegs},
                          genSolidGCOp4,     genSolidGCOp5, genSolidGCOp6}
                : PrivOps{genSolidFillRects, genSolidFS,    {.ZeroSeg = genSolidZeroSeg},
                          genSolidGCOp4,     genSolidGCOp5, genSolidGCOp6};
}

constexpr PrivOps genericTiledOps() {
    return PrivOps{genTiledFillRects, genTiledFS,    {.GCOp3 = genTiledGCOp3},
                   genTiledGCOp4,     genTiledGCOp5, genTiledGCOp6};
}

constexpr PrivOps genericStippledOps() {
    return PrivOps{genStippledFillRects, genStippledFS,    {.GCOp3 = genStippledGCOp3},
                   genStippledGCOp4,     genStippledGCOp5, genStippledGCOp6};
}

constexpr PrivOps genericOpStippledOps() {
    return PrivOps{genOpStippledFillRects, genOpStippledFS,    {.GCOp3 = genOpStippledGCOp3},
                   genOpStippledGCOp4,     genOpStippledGCOp5, genOpStippledGCOp6};
}

} // namespace drv

#endif
