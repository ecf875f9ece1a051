/*
 * Pixel and memory clocks: the ICD2061A synthesiser loaded serially through
 * configuration register 0x42, the RGB525's own pixel PLL, or the RGB511's
 * synthesisers. Frequencies are in 10 kHz units.
 */
#include "zandel.h"

/* Configuration register 0x42: the synthesiser's lines. Bit 0 stays set. */
#define IC_DATA 0x08
// Configuration register 0x42 is written only through zandelIcByte, so each byte sent to the
// synthesiser keeps IC_KEEP set, and IC_DATA and IC_CLOCK drive its data and clock lines.
#define IC_CLOCK 0x04
#define IC_KEEP 0x01
// zandelWriteIC shifts out bits 0 to 23 of the word, least significant first; higher bits of the
// word are never sent.
#define IC_WORD_BITS 24
#define IC_UNLOCK_PULSES 5

#define ICD_DEFAULT_FREQ 3150
#define ICD_MIN_VCO 5000
#define ICD_REF4 5727 /* four times the 14.318 MHz reference */

#define RGB511_MEM_SYNTH 0x58
#define RGB511_PIXEL_SYNTH 0x48
#define RGB511_LOAD_MULT 100
#define RGB511_LIMIT 12000
#define RGB511_REF 1432

// zandelCalc_ICD2061a uses the position of the first entry greater than the doubled frequency as
// the word's top field; a doubled frequency of 12000 or more finds no entry and leaves that field
// at 0.
static const uint16_t icdVcoIndex[16] = {5100, 5320, 5850, 6070,  6440,  6680,  7350,  7560,
                                         8090, 8320, 9150, 10000, 12000, 12000, 12000, 12000};

// One exact frequency and the three register bytes it gets, used unchanged when zandelCalc511Synth
// finds an exact match.
typedef struct _Rgb511Row {
    uint16_t freq;
    uint8_t bytes[3];
} Rgb511Row;

static const Rgb511Row rgb511Table[] = {
    {2517, {0x1A, 0xC0, 0x88}},  {2832, {0x3D, 0xC2, 0x88}},  {3150, {0x56, 0xC3, 0x68}},
    {3600, {0x12, 0x80, 0x66}},  {3750, {0x28, 0x82, 0x66}},  {4000, {0x36, 0x83, 0x68}},
    {4490, {0x17, 0x80, 0x66}},  {4725, {0x33, 0x82, 0x86}},  {4950, {0x43, 0x83, 0x88}},
    {5000, {0x1A, 0x80, 0x88}},  {5400, {0x1C, 0x80, 0x88}},  {5500, {0x2C, 0x81, 0x88}},
    {5700, {0x1E, 0x80, 0x88}},  {6000, {0x41, 0x82, 0x88}},  {6300, {0x2A, 0x43, 0x68}},
    {6500, {0x50, 0x47, 0x68}},  {6600, {0x23, 0x42, 0x66}},  {6735, {0x2D, 0x43, 0x66}},
    {6750, {0x40, 0x45, 0x66}},  {7200, {0x12, 0x40, 0x66}},  {7425, {0x32, 0x43, 0x66}},
    {7500, {0x28, 0x42, 0x66}},  {7700, {0x29, 0x42, 0x68}},  {7875, {0x2A, 0x42, 0x66}},
    {8000, {0x36, 0x43, 0x66}},  {8980, {0x17, 0x40, 0x66}},  {9450, {0x33, 0x42, 0x66}},
    {9750, {0x27, 0x41, 0x66}},  {9900, {0x43, 0x43, 0x88}},  {10000, {0x1A, 0x40, 0x68}},
    {10800, {0x1C, 0x40, 0x86}}, {11000, {0x2C, 0x41, 0x68}}, {12000, {0x41, 0x42, 0x88}},
};

// One divisor for each of the five post-divider choices j: the search takes m = f / divisor and
// compares f × (j + 2) with m × RGB511_REF.
static const uint32_t rgb511Divisors[5] = {716, 477, 358, 283, 239};

void zandelDelay(int msec) {
    nap(msec);
}

// Example: 3150 doubles once to 6300 (m = 1); 6440 is the first entry above it, so the index is 4.
// The p, q search then minimises |(p + 3) × 5727 / (2(q + 2)) − 6300|.
uint32_t zandelCalc_ICD2061a(int frequency, int override) {
    if (override != 0)
        return (uint32_t) override;
    uint16_t f = (uint16_t)frequency;
    if (f == 0)
        f = ICD_DEFAULT_FREQ;
    uint32_t m = 0;
    while (f < ICD_MIN_VCO) {
        f = (uint16_t)(f * 2);
        m++;
    }
    uint32_t index = 0;
    for (uint32_t k = 0; k < 16; k++) {
        if (icdVcoIndex[k] > f) {
            index = k;
            break;
        }
    }
    // The comparison is strict, so on equal error the lowest p, then the lowest q, is kept.
    int best = 10000;
    uint32_t bestP = 0, bestQ = 0;
    for (uint32_t p = 0; p < 128; p++) {
        /* Below this Q the estimate would not fit 16 bits. */
        for (uint32_t q = (p + 3) * ICD_REF4 / 32767; q < 128; q++) {
            const int16_t estimate = (int16_t)((p + 3) * ICD_REF4 / (2 * (q + 2)));
            const int error = estimate > f ? estimate - f : f - estimate;
            if (error < best) {
                best = error;
                bestP = p;
                bestQ = q;
            }
        }
    }
    return index << 17 | bestP << 10 | m << 7 | bestQ;
}

// Every byte goes through the screen's cfgWrite, so the same sequence works whether the board was
// reached through PCI or through the VL-bus ports.
static void zandelIcByte(zandelScreenPrivPtr priv, int value) {
    priv->cfgWrite(priv->cfgHandle, weitek::kCfgClock, value);
}

// Each word costs 114 configuration writes: 11 for the unlock pulses, 4 to open, 96 for the bits
// and 3 to close.
void zandelWriteIC(zandelScreenPrivPtr priv, uint32_t word) {
    const int high = IC_KEEP | IC_DATA | IC_CLOCK, dataOnly = IC_KEEP | IC_DATA;
    const int clockOnly = IC_KEEP | IC_CLOCK;
    zandelIcByte(priv, high);
    for (int i = 0; i < IC_UNLOCK_PULSES; i++) {
        zandelIcByte(priv, dataOnly);
        zandelIcByte(priv, high);
    }
    // With data held low, the clock is pulsed twice before the first bit.
    zandelIcByte(priv, IC_KEEP);
    zandelIcByte(priv, clockOnly);
    zandelIcByte(priv, IC_KEEP);
    zandelIcByte(priv, clockOnly);
    /* Each bit as its complement at the falling clock edge, then itself at
     * the rising one. */
    for (int bit = 0; bit < IC_WORD_BITS; bit++) {
        const int d = (word >> bit) & 1 ? IC_DATA : 0;
        const int n = IC_DATA - d;
        zandelIcByte(priv, n | IC_KEEP | IC_CLOCK);
        zandelIcByte(priv, n | IC_KEEP);
        zandelIcByte(priv, d | IC_KEEP);
        zandelIcByte(priv, d | IC_KEEP | IC_CLOCK);
    }
    // After the last bit, the clock goes back high and one more data pulse closes the word.
    zandelIcByte(priv, high);
    zandelIcByte(priv, dataOnly);
    zandelIcByte(priv, high);
}

// Five words are sent in a fixed order: memory, then pixel, then two control words, then the
// control select.
void zandelSetClock(zandelScreenPrivPtr priv, int pixelClock, int memClock) {
    zandelWriteIC(priv, zandelCalc_ICD2061a(memClock, priv->overrideMemClock) | ICD_SELECT_MEMORY);
    zandelWriteIC(priv, zandelCalc_ICD2061a(pixelClock, priv->icdSerPixClk) | ICD_SELECT_PIXEL);
    zandelWriteIC(priv, (uint32_t)priv->icdCtrlPixClk | 0xC18000);
    zandelWriteIC(priv, 0xC38000);
    zandelWriteIC(priv, ICD_SELECT_CONTROL);
}

// Only the memory synthesiser is reloaded; the pixel clock keeps its last setting.
void zandelSetMemClock(zandelScreenPrivPtr priv, int memClock) {
    zandelWriteIC(priv, zandelCalc_ICD2061a(memClock, priv->overrideMemClock) | ICD_SELECT_MEMORY);
}

/* The RGB525 frequency code of f, in one of four ranges by its step. */
int _zandel_Calc_IBM525(int frequency) {
    int f = frequency;
    /* Frequencies no range holds take the nearest range's limit. */
    if (f < 1625)
        f = 1625;
    else if (f > 25000)
        f = 25000;
    else if (f > 3200 && f < 3250)
        f = f - 3200 < 3250 - f ? 3200 : 3250;
    else if (f > 6400 && f < 6500)
        f = f - 6400 < 6500 - f ? 6400 : 6500;

    int code;
    if (f <= 3200) {
        // Example: 2517 leaves remainder 17 (13 or more), so it rounds up to 2525, and the code is
        // (10100 − 6500) / 100 = 36.
        const int r = f - f % 25 + (f % 25 >= 13 ? 25 : 0);
        code = (4 * r - 6500) / 100;
    } else if (f <= 6400) {
        const int r = f - f % 50 + (f % 50 >= 25 ? 50 : 0);
        code = ((2 * r - 6500) / 100) | 0x40;
    } else if (f <= 12800) {
        const int r = f - f % 100 + (f % 100 >= 50 ? 100 : 0);
        code = ((r - 6500) / 100) | 0x80;
    } else {
        const int r = f - f % 200 + (f % 200 >= 100 ? 200 : 0);
        /* Just above 12800 the fourth range rounds down to 12800, whose
         * code is the third range's. */
        code = r <= 12800 ? _zandel_Calc_IBM525(12800) : ((r / 2 - 6500) / 100) | 0xC0;
    }
    // The largest input gives 25000, whose code is (12500 − 6500) / 100 | 0xC0 = 0xFC.
    return code & 0xFF;
}

void _zandel_Set525Clock(zandelScreenPrivPtr priv, int pixelClock) {
    zandelWriteIC(priv,
                  zandelCalc_ICD2061a(priv->memClock, priv->overrideMemClock) | ICD_SELECT_MEMORY);
    const int code = _zandel_Calc_IBM525(pixelClock);
    // Any other clock type only logs the error. The memory clock has already been written, and the
    // writes below still run.
    switch (priv->clockType) {
    case 1:
        zandelPut525(priv, RGB525_PLL_REF_DIV,
                     priv->refClkCnt525 != 0 ? priv->refClkCnt525 & 0xFF
                                             : (int)(((uint32_t)priv->memClock / 200) & 0xFF));
        break;
    case 0:
        // With pll525 the ICD pixel synthesiser is given a fixed 5000 as the RAMDAC's reference;
        // otherwise it is given the pixel clock itself.
        if (priv->pll525) {
            zandelWriteIC(priv, zandelCalc_ICD2061a(5000, priv->icdSer525Ref) | ICD_SELECT_PIXEL);
            zandelWriteIC(priv, (uint32_t)priv->icdCtrl525Ref | 0xC18000);
        } else {
            zandelWriteIC(priv, zandelCalc_ICD2061a(pixelClock, priv->overrideDotClock) |
                                    ICD_SELECT_PIXEL);
        }
        zandelPut525(priv, RGB525_PLL_REF_DIV,
                     priv->refClkCnt525 != 0 ? priv->refClkCnt525 & 0xFF : 0x19);
        break;
    default:
        ErrorF("zandel: clock type not supported");
        break;
    }
    zandelPut525(priv, RGB525_F0, priv->vidClkFreq525 != 0 ? priv->vidClkFreq525 & 0xFF : code);
    zandelPut525(priv, RGB525_PLL_CONTROL2, 0);
    zandelPut525(priv, RGB525_PLL_CONTROL1, 2);
    zandelPut525(priv, RGB525_DAC_OPERATION, 2);
    zandelPut525(priv, RGB525_MISC1, 1);
    zandelPut525(priv, RGB525_MISC_CLOCK,
                 priv->pixelSize == 1   ? 0x27
                 : priv->pixelSize == 2 ? 0x25
                                        : 0x23);
}

// Example: 4500 is not in the table. 4 × 4500 = 18000 passes 12000, so post is 0x80. At j = 0, m =
// 25 and the error is |36000 − 35800| = 200, the smallest of the five (the others are 1016, 400,
// 216 and 600), so the bytes are 0x17, 0x80 and 0x88.
void zandelCalc511Synth(int frequency, uint8_t bytes[3]) {
    for (const Rgb511Row &row : rgb511Table) {
        if (row.freq == frequency) {
            bytes[0] = row.bytes[0];
            bytes[1] = row.bytes[1];
            bytes[2] = row.bytes[2];
            return;
        }
    }
    /* The synthesiser's search in 16-bit unsigned arithmetic: products
     * past 16 bits wrap, and the error is the distance between the two
     * wrapped values. */
    uint16_t f = (uint16_t)frequency;
    uint16_t post, div = 1;
    if (f > RGB511_LIMIT) {
        post = 0x00;
    } else if (2 * f > RGB511_LIMIT) {
        f = (uint16_t)(f * 2);
        post = 0x40;
    } else if (4 * f > RGB511_LIMIT) {
        f = (uint16_t)(f * 4);
        post = 0x80;
    } else if (8 * f > RGB511_LIMIT) {
        f = (uint16_t)(f * 8);
        post = 0xC0;
    } else {
        // Here f is at most 1500. Each doubling past 16 × f also doubles div, which later divides
        // m − 2.
        post = 0xC0;
        f = (uint16_t)(f * 16);
        /* 0 never doubles past the limit. */
        while (f != 0 && f <= RGB511_LIMIT) {
            f = (uint16_t)(f * 2);
            div = (uint16_t)(div * 2);
        }
    }
    uint16_t best = 0x7FFF;
    uint16_t bestJ = 0, bestM = 0;
    for (uint16_t j = 0; j < 5; j++) {
        const uint16_t m = (uint16_t)(f / rgb511Divisors[j]);
        // At m = 257, m − 2 is 255, so with div 1 the first byte still fits.
        if (m > 257)
            continue;
        const uint16_t a = (uint16_t)(f * (j + 2)), b = (uint16_t)(m * RGB511_REF);
        const uint16_t error = (uint16_t)(a >= b ? a - b : b - a);
        if (error < best) {
            best = error;
            bestJ = j;
            bestM = m;
        }
    }
    bytes[0] = (uint8_t)(((int32_t)bestM - 2) / (int32_t)div);
    bytes[1] = (uint8_t)(post | bestJ);
    bytes[2] = 0x88;
}

void zandelProgram511Synth(zandelScreenPrivPtr priv, int frequency, int firstReg) {
    uint8_t bytes[3];
    zandelCalc511Synth(frequency, bytes);
    for (int i = 0; i < 3; i++)
        zandelPut511(priv, firstReg + i, bytes[i]);
}

// Example: 4000 doubles to 8000, then 16000, so k = 2 and b = 32; the bytes written are 32, 131
// and 0x88. b is 8 bits wide and reaches 0 after five doublings.
void zandelProgramLoadClockMult(zandelScreenPrivPtr priv, int frequency) {
    uint16_t f = (uint16_t)frequency;
    uint8_t b = 8;
    int k = 0;
    while (f != 0 && f < RGB511_LIMIT) {
        f = (uint16_t)(f * 2);
        b = (uint8_t)(b * 2);
        k++;
    }
    zandelPut511(priv, RGB511_LOAD_MULT, b);
    zandelPut511(priv, RGB511_LOAD_MULT + 1, (k * 64 + 3) & 0xFF);
    zandelPut511(priv, RGB511_LOAD_MULT + 2, 0x88);
}

// The memory and pixel synthesisers are loaded in that order, with a 10 ms pause after each step.
void zandelSet511Clock(zandelScreenPrivPtr priv, int pixelClock, int memClock) {
    zandelPutDacByte(priv, DAC_COMMAND0, 0x82);
    zandelProgram511Synth(priv, memClock, RGB511_MEM_SYNTH);
    zandelDelay(10);
    /* Three bytes a pixel would take three quarters of the clock and the
     * load multiplier; Init admits only 1, 2 and 4. */
    zandelProgram511Synth(priv, priv->pixelSize == 3 ? pixelClock * 3 / 4 : pixelClock,
                          RGB511_PIXEL_SYNTH);
    zandelDelay(10);
    if (priv->pixelSize == 3)
        zandelProgramLoadClockMult(priv, pixelClock);
    zandelDelay(10);
    zandelPut511(priv, 7, priv->pixelSize == 3 ? 8 : 0);
    zandelPut511(priv, 8, 0x48);
    zandelDelay(10);
}
