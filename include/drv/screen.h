/*
 * A screen's private record and its grafinfo configuration.
 *
 * The server hands out screen-private indices per server generation: a
 * driver asks once per generation and keeps the index; an index the server
 * refused is not remembered, so the next Init asks again.
 */
#ifndef DRV_SCREEN_H
#define DRV_SCREEN_H

#include "driver.h"

namespace drv {

/* The driver's index for this generation: `index` and `generation` are the
 * driver's own globals (a generation of any integer type, compared as the
 * server's). False when the server has no index to give. */
template <typename G> static inline bool screenPrivateIndex(int *index, G *generation) {
    if ((uint32_t)*generation != serverGeneration) {
        int i = AllocateScreenPrivateIndex();
        if (i < 0)
            return false;
        *index = i;
        *generation = (G)serverGeneration;
    }
    return true;
}

/* The record stored at `index` in the screen. */
template <typename T> static inline T *screenPrivate(ScreenPtr pScreen, int index) {
    return (T *)pScreen->devPrivates[index].ptr;
}

/* The grafinfo configuration the server chose for the screen. */
static inline GrafinfoHandle grafinfoOf(ScreenPtr pScreen) {
    return ddxActiveScreens[pScreen->myNum]->config->grafinfo;
}

} // namespace drv

#endif
