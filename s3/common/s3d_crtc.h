/*
 * The hardware cursor's layout the nelto and savage drivers share, and their
 * indexed access to the CRTC registers (s3_crtc.h names them) at the colour
 * CRTC ports.
 */
#ifndef S3_COMMON_S3D_CRTC_H
#define S3_COMMON_S3D_CRTC_H

#include "driver.h"
#include "hw/vga.h"
#include "s3_crtc.h"

/* ---- Cursor ---- */

#define CURSOR_SIZE 64
#define CURSOR_IMAGE_BYTES 1024
#define CURSOR_UNIT 1024
#define CURSOR_HIDDEN_MAX 63

/* Through the server's port calls, one byte at a time. */
static inline uint8_t s3dInCR(uint8_t index) {
    outb(hw::vga::kCrtcIndex, index);
    return inb(hw::vga::kCrtcData);
}
static inline void s3dOutCR(uint8_t index, uint8_t value) {
    outb(hw::vga::kCrtcIndex, index);
    outb(hw::vga::kCrtcData, value);
}

#endif
