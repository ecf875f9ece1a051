/*
 * One pixel of 1 to 4 bytes in memory, little-endian as the frame buffer
 * holds it, at any alignment.
 */
#ifndef DRV_PIXEL_H
#define DRV_PIXEL_H

#include <stdint.h>

namespace drv {

static inline uint32_t loadPixel(const uint8_t *p, int bytes) {
    uint32_t v = p[0];
    if (bytes > 1)
        v |= (uint32_t)p[1] << 8;
    if (bytes > 2)
        v |= (uint32_t)p[2] << 16;
    if (bytes > 3)
        v |= (uint32_t)p[3] << 24;
    return v;
}

static inline void storePixel(uint8_t *p, int bytes, uint32_t v) {
    p[0] = (uint8_t)v;
    if (bytes > 1)
        p[1] = (uint8_t)(v >> 8);
    if (bytes > 2)
        p[2] = (uint8_t)(v >> 16);
    if (bytes > 3)
        p[3] = (uint8_t)(v >> 24);
}

} // namespace drv

#endif
