/*
 * orvel: the probe itself. It reads the board's configuration bytes through
 * the index and data ports the zandel driver uses for a board off PCI: one
 * index write, then one data read, per byte; the data port is never written.
 */
#include "orvel.h"

#include <stdint.h>
#include <stdio.h>

#include "hw/weitek.h"
#include "hwio.h"

namespace weitek = hw::weitek;

static unsigned cfgByte(uint8_t index) {
    ioOut8(weitek::kVlbConfigIndex, index);
    return ioIn8(weitek::kVlbConfigData);
}

/* A 16-bit value from two bytes, low byte first. */
static unsigned cfgWord(uint8_t lowIndex) {
    const unsigned low = cfgByte(lowIndex);
    const unsigned high = cfgByte((uint8_t)(lowIndex + 1));
    return low | high << 8;
}

unsigned vendor_id(void) {
    return cfgWord(weitek::kCfgVendorId);
}

unsigned device_id(void) {
    return cfgWord(weitek::kCfgDeviceId);
}

unsigned mem_base(void) {
    return cfgWord(weitek::kCfgMemBase);
}

int orvelProbe(void) {
    /* Without the privilege the first port access fails in the system's own
     * way; there is nothing better to do with the result. */
    sysi86(ORVEL_SI86_IOPL, 3);
    if (vendor_id() != weitek::kVendorId)
        return 1;
    if (device_id() != weitek::kDeviceId)
        return 1;
    printf("%#X\n", mem_base());
    return 0;
}

#if defined(__i386__)
int main(void) {
    return orvelProbe();
}
#endif
