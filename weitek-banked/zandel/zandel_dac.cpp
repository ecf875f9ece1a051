/*
 * The RAMDAC's registers as the chip shows them: DAC register k at
 * 0x200 + 4k, a byte written in all four lanes and read in bits 16-23.
 */
#include "zandel.h"

#define DAC_LANES 0x01010101u
#define DAC_READ_SHIFT 16

void zandelPutDacByte(zandelScreenPrivPtr priv, int k, int value) {
    zandelWrite(priv, kZandelSys + weitek::kDac(k), ((uint32_t)value & 0xFF) * DAC_LANES);
    /* A read elsewhere on the chip lets the RAMDAC finish its write before
     * the next one; the value is of no use. */
    (void)zandelRead(priv, kZandelSys + weitek::kPowerUp);
}

int zandelGetDacByte(zandelScreenPrivPtr priv, int k) {
    return (int)((zandelRead(priv, kZandelSys + weitek::kDac(k)) >> DAC_READ_SHIFT) & 0xFF);
}

void zandelPut525(zandelScreenPrivPtr priv, int reg, int value) {
    zandelPutDacByte(priv, RGB525_INDEX_LOW, reg);
    zandelPutDacByte(priv, RGB525_INDEX_HIGH, 0);
    zandelPutDacByte(priv, RGB525_DATA, value);
}

void zandelPut511(zandelScreenPrivPtr priv, int reg, int value) {
    zandelPutDacByte(priv, DAC_WRITE_INDEX, reg);
    zandelPutDacByte(priv, DAC_INDEXED_DATA, value);
}
