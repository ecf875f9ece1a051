/*
 * The video back end every mode set runs: system configuration, the memory
 * probe and the words derived from what it found, and the CRTC timing.
 */
#include "zandel.h"

// How many 32-bit words _zandel_TestMem writes and reads back from the frame buffer's first byte:
// 32 words, the first 128 bytes.
#define PROBE_WORDS 32
// The mark is stored 0x20000 bytes in before the test words are written; the check reads only the
// test words.
#define PROBE_MARK_OFFSET 0x20000
#define PROBE_MARK 0x5A5A5A5Au

/* Memory configuration codes tried by the probe, largest first. */
#define MEMCONF_WIDE_4MB 0x37
#define MEMCONF_WIDE_2MB 0x35
#define MEMCONF_NARROW_2MB 0x33

// zandelSetupVideoBackend treats a display load at or below this as fast, and an older chip then
// gets shift 2 in the memory configuration.
#define FAST_LOAD_LIMIT 3300

/* One field of the system configuration word: amounts largest first. */
typedef struct _SysConfRow {
    // Bytes of line this row stands for; 0 ends a table, and both loops over the fields stop
    // there.
    uint32_t amount;
    // The field's code for that amount, already at its place in the word.
    uint32_t bits;
} SysConfRow;

// Field 0 holds 1024 to 4096 in bits 29-30, and fields 1, 2 and 3 sit in bits 20-22, 17-19 and
// 14-16. Each amount is half the one before it, so a line is split much as in a binary number.
static const SysConfRow sysConfField0[] = {
    {4096, 0x60000000}, {2048, 0x40000000}, {1024, 0x20000000}, {0, 0}};
static const SysConfRow sysConfField1[] = {{2048, 0x700000}, {1024, 0x600000}, {512, 0x500000},
                                           {256, 0x400000},  {128, 0x300000},  {0, 0}};
static const SysConfRow sysConfField2[] = {{1024, 0xC0000}, {512, 0xA0000}, {256, 0x80000},
                                           {128, 0x60000},  {64, 0x40000},  {0, 0}};
static const SysConfRow sysConfField3[] = {{512, 0x14000}, {256, 0x10000}, {128, 0xC000},
                                           {64, 0x8000},   {32, 0x4000},   {0, 0}};
static const SysConfRow *const sysConfFields[] = {sysConfField0, sysConfField1, sysConfField2,
                                                  sysConfField3};

// Starts from the pixel size's code in bits 26-28 with 0x3000 set; each code is one
// zandelSysConfPixelSize maps back, e.g. 0x1C003000 carries code 7, read back as 3 bytes. Any
// other size leaves code 0.
uint32_t zandelBuildSysConf(int pixelSize, int lineBytes) {
    uint32_t word;
    switch (pixelSize) {
    case 1:
        word = 0x08003000;
        break;
    case 2:
        word = 0x0C003000;
        break;
    case 3:
        word = 0x1C003000;
        break;
    case 4:
        word = 0x14003000;
        break;
    default:
        word = 0x3000;
        break;
    }
    /* The line as up to four powers of two, one per field; a remainder no
     * field can hold is dropped. */
    uint32_t left = (uint32_t)lineBytes;
    // Each field takes the largest amount not above what is left, at most one row. Example: 1280
    // pixels at 3 bytes is 3840, taken as 2048, 1024, 512 and 256; 100 bytes takes 64 and 32, and
    // 4 are dropped.
    for (const SysConfRow *field : sysConfFields) {
        for (const SysConfRow *row = field; row->amount != 0; row++) {
            if (left >= row->amount) {
                word |= row->bits;
                left -= row->amount;
                break;
            }
        }
    }
    return word;
}

// Codes 0, 1, 4 and 6 give 0; the other four are exactly the codes zandelBuildSysConf writes.
int zandelSysConfPixelSize(uint32_t word) {
    static const int sizes[8] = {0, 0, 1, 2, 0, 4, 0, 3};
    return sizes[ZandelSysConfPixelSize::get(word)];
}

// A nonzero SYSCONFIG in the private is used unchanged; otherwise the line is width times bytes
// per pixel, e.g. 1024 at 2 bytes is 2048.
uint32_t zandelSysConfWord(const zandelScreenPrivate *priv) {
    return priv->sysConfig != 0
               ? priv->sysConfig
               : zandelBuildSysConf(priv->pixelSize, priv->width * priv->pixelSize);
}

// Adds, per field, the amount whose code equals the field's masked bits; a field left 0, or
// holding a code no row has, adds nothing. A word built from 100 bytes reads back as 96, because
// the dropped remainder is gone.
uint32_t zandelSysConfPitch(uint32_t word) {
    static const uint32_t masks[4] = {0xE0000000u, 0x700000u, 0xE0000u, 0x1C000u};
    uint32_t pitch = 0;
    for (int f = 0; f < 4; f++)
        for (const SysConfRow *row = sysConfFields[f]; row->amount != 0; row++)
            if ((word & masks[f]) == row->bits)
                pitch += row->amount;
    return pitch;
}

// Rounds down: 12 and 8 both give 3.
int _zandel_log2(uint32_t v) {
    /* Below 1 no halving reaches 1: count none rather than loop. */
    int n = 0;
    while (v > 1) {
        v >>= 1;
        n++;
    }
    return n;
}

// Each word holds its own index complemented, so two offsets that land on one word read back
// different from what was written; the first mismatch returns 0. With words at or below 0 nothing
// is compared and 1 comes back.
int _zandel_TestMem(uint8_t *frameBuffer, int words) {
    mmWrite32(frameBuffer + PROBE_MARK_OFFSET, PROBE_MARK);
    for (int i = 0; i < words; i++)
        mmWrite32(frameBuffer + 4 * i, ~(uint32_t)i);
    for (int i = 0; i < words; i++)
        if (mmRead32(frameBuffer + 4 * i) != ~(uint32_t)i)
            return 0;
    return 1;
}

// Example, wide, two banks, 64-bit bus: l = 1, a = 0, b = log2(512) - 5 = 4, c = log2(1024) - 9 =
// 1. Half memory then makes b 3 and c 0; d becomes 1 only when c was already 0.
ZandelMemLayout zandelMemLayout(const zandelScreenPrivate *priv, uint32_t powerUp, int banks,
                                int megabytes, int fast) {
    const int wide = (powerUp & ZANDEL_PU_NARROW) == 0;
    const int half = (powerUp & ZANDEL_PU_HALF) != 0;
    const int rowMiss = priv->cyclesPerRowMiss != 4;
    const uint32_t unit = wide ? 0x200 : 0x100;
    /* One bank on a 64-bit bus: less than one bank per bus word, which
     * counts as one. */
    uint32_t l = priv->busWidth > 0 ? (uint32_t)(banks * 32 / priv->busWidth) : 1;
    if (l < 1)
        l = 1;
    const int a = _zandel_log2(l);
    int b = _zandel_log2(l * unit) - 5;
    int c = _zandel_log2((uint32_t)banks * unit) - 9;
    int d = 0;
    if (half) {
        b--;
        if (c != 0)
            c--;
        else
            d = 1;
    }
    // From revision 3 on, shift is 1 and the fast bit is set whatever the caller passed. Four
    // banks on a 32-bit bus add one, so shift reaches 3 at most and fits bits 27-28.
    int shift;
    if (priv->revision >= 3) {
        shift = 1;
        fast = 1;
    } else {
        shift = fast ? 2 : 1;
    }
    if (banks == 4 && priv->busWidth == 32)
        shift++;

    ZandelMemLayout out;
    out.megabytes = megabytes;
    out.banks = banks;
    // The shift at bit 27 lands in the field ZandelMemConfSkew reads, so with this derived word
    // loaded zandelWriteTiming's skew equals shift. banks - 1 fills bits 0-1, and wide sets bit 2.
    out.memConf = 0xC0000000u | (uint32_t)shift << 27 | (uint32_t)a << 24 | (uint32_t)a << 22 |
                  (uint32_t)d << 21 | 0x100000 | (uint32_t)fast << 19 | (uint32_t)rowMiss << 3 |
                  0x30 | (uint32_t)(banks - 1) | (wide ? 4u : 0u);
    out.srtCtl = (uint32_t)b | 0x1E0 | (uint32_t)c << 9;
    out.srtCtl2 = (priv->timing[4] == 0 ? 1u : 0u) | (priv->timing[9] == 0 ? 4u : 0u);
    // Nonzero private words replace the derived ones. zandelSetupVideoBackend stores its results
    // back, and derived MEMCONF and SRTCTL are never 0, so on later calls those two come back as
    // stored.
    if (priv->memConf != 0)
        out.memConf = priv->memConf;
    if (priv->srtCtl != 0)
        out.srtCtl = priv->srtCtl;
    if (priv->srtCtl2 != 0)
        out.srtCtl2 = priv->srtCtl2;
    return out;
}

// The code stays loaded in MEMCONF until the caller writes the final layout.
static int zandelProbeWith(zandelScreenPrivPtr priv, uint32_t code) {
    zandelWrite(priv, kZandelSys + weitek::kMemConf, code);
    return _zandel_TestMem(priv->frameBuffer, PROBE_WORDS);
}

// load = pixClockConfig / busWidth * pixelSize * 8 in unsigned arithmetic: 6400 on a 64-bit bus at
// 4 bytes gives 100 * 32 = 3200, fast; 7000 gives 109 * 32 = 3488, not fast.
int zandelSetupVideoBackend(zandelScreenPrivPtr priv) {
    const uint32_t pu = zandelRead(priv, kZandelSys + weitek::kPowerUp);
    priv->busWidth = ZandelPuRamdacType::get(pu) != 0 ? 64 : 32;
    const int wide = (pu & ZANDEL_PU_NARROW) == 0;
    const uint32_t load =
        ((uint32_t)priv->pixClockConfig / (uint32_t)priv->busWidth) * (uint32_t)priv->pixelSize * 8;
    const int fast = load <= FAST_LOAD_LIMIT;

    int megabytes, banks;
    // Largest layout first; the first code whose test passes decides, and the smallest is taken
    // untested.
    if (wide) {
        if (zandelProbeWith(priv, MEMCONF_WIDE_4MB)) {
            megabytes = 4;
            banks = 4;
        } else if (zandelProbeWith(priv, MEMCONF_WIDE_2MB)) {
            megabytes = 2;
            banks = 2;
        } else {
            megabytes = 1;
            banks = 1;
        }
    } else if (zandelProbeWith(priv, MEMCONF_NARROW_2MB)) {
        megabytes = 2;
        banks = 4;
    } else {
        megabytes = 1;
        banks = 2;
    }
    priv->backendReady = 1;

    /* Older chips with two wide banks on a 64-bit bus cannot run their
     * memory faster than seven times the display's load. */
    if (priv->revision < 3 && wide && banks == 2 && priv->busWidth == 64 &&
        ZandelPuClockType::get(pu) != 1 && 7 * load < (uint32_t)priv->memClockConfig) {
        // Example: load 3200 caps the memory clock at 22400 when memClockConfig is higher. The
        // refresh period written later in zandelBackendSequence uses this lowered value.
        priv->memClock = (int32_t)(7 * load);
        priv->overrideMemClock = 0;
    }

    const ZandelMemLayout m = zandelMemLayout(priv, pu, banks, megabytes, fast);
    zandelWrite(priv, kZandelSys + weitek::kMemConf, m.memConf);
    zandelWrite(priv, kZandelSys + weitek::kSrtCtl, m.srtCtl);
    zandelWrite(priv, kZandelSys + weitek::kSrtCtl2, m.srtCtl2);
    priv->memConf = m.memConf;
    priv->srtCtl = m.srtCtl;
    priv->srtCtl2 = m.srtCtl2;
    return megabytes;
}

/* A CRTC value never goes below 0: a wrapped one would be a huge count. */
static uint32_t crtcValue(int64_t v) {
    return v < 0 ? 0 : (uint32_t)v;
}

int zandelTimingFits(const zandelScreenPrivate *priv) {
    /* Keys written unchanged are the grafinfo file's own affair. */
    if (priv->vrtt != 0)
        return 1;
    /* Every position the timing computes, a line's total included, within
     * 16 bits: the spreading of sync and blank then ends within as many
     * steps. */
    const int32_t *t = priv->timing;
    // Only the keys zandelComputeTiming reads are checked; HCO, HP, VCO and VP are not. The sums
    // run in 64 bits, so large keys cannot overflow before the compare.
    const int keys[6] = {0, 1, 2, 5, 6, 7};
    for (int k : keys)
        if (t[k] < 0 || t[k] > ZANDEL_CRTC_MAX)
            return 0;
    const int64_t h = (int64_t)t[0] + t[1] + t[2] + priv->width;
    const int64_t v = (int64_t)t[5] + t[6] + t[7] + priv->height;
    return h <= ZANDEL_CRTC_MAX && v <= ZANDEL_CRTC_MAX;
}

ZandelTiming zandelComputeTiming(const zandelScreenPrivate *priv, uint32_t skew) {
    const int32_t *t = priv->timing;
    const int32_t hsp = t[0], hbp = t[1], hfp = t[2], vsp = t[5], vbp = t[6], vfp = t[7];
    // Pixels per bus word: 64 / 8 = 8 at one byte, 64 / 24 = 2 at three, 32 / 32 = 1 at four.
    // Horizontal values count these words; vertical ones count lines.
    uint32_t div = (uint32_t)priv->busWidth / (uint32_t)(priv->pixelSize * 8);
    if (div == 0)
        div = 1;
    /* Unsigned divisions as the chip counts, then signed sums, so that a
     * value below 0 shows as one. */
    int64_t hrzsr = (int64_t)((uint32_t)hsp / div) - 1;
    // Example, div 8, HSP 112, HBP 248, width 1280, HFP 48, skew 1: HRZSR 13, HRZBR 45 - 5 = 40,
    // HRZBF 205 - 5 = 200, HRZT 211 - 1 = 210.
    int64_t hrzbr = (int64_t)((uint32_t)(hsp + hbp) / div) - skew - 4;
    int64_t hrzbf = (int64_t)((uint32_t)(hsp + hbp + priv->width) / div) - skew - 4;
    const int64_t hrzt = (int64_t)((uint32_t)(hsp + hbp + priv->width + hfp) / div) - 1;
    const int bt485 = priv->ramdacType == ZANDEL_DAC_BT485 ||
                      priv->ramdacType == ZANDEL_DAC_BT485_1 ||
                      priv->ramdacType == ZANDEL_DAC_BT485_16;
    if (bt485) {
        // 12 or 9 pixels in bus words: 12 / 8 = 1 in the example above, which gives 39 and 199.
        const int adj = (priv->pixelSize == 1 ? 12 : 9) / (int)div;
        hrzbr -= adj;
        hrzbf -= adj;
    }
    if (bt485 || priv->revision < 3) {
        /* Sync must rise before the blank: take the sync back while it can
         * go, otherwise move the blank on. */
        while (hrzsr >= hrzbr) {
            // Each pass moves one value by one, so the loop ends: HRZSR stops at 0, and HRZBR then
            // rises past it. Example: HRZSR 0, HRZBR -6 and HSP not above HFP take seven passes,
            // leaving HRZBR 1.
            if (hsp > hfp && hrzsr > 0) {
                hrzsr--;
            } else {
                hrzbr++;
                hrzbf++;
            }
        }
    }
    ZandelTiming out;
    out.hrzsr = crtcValue(hrzsr);
    out.hrzbr = crtcValue(hrzbr);
    out.hrzbf = crtcValue(hrzbf);
    out.hrzt = crtcValue(hrzt);
    out.vrtsr = crtcValue(vsp);
    out.vrtbr = crtcValue((int64_t)vsp + vbp);
    out.vrtbf = crtcValue((int64_t)vsp + vbp + priv->height);
    out.vrtt = crtcValue((int64_t)vsp + vbp + priv->height + vfp);
    return out;
}

static void zandelWriteCrtc(zandelScreenPrivPtr priv, const ZandelTiming *t) {
    zandelWrite(priv, kZandelSys + weitek::kHrzSr, t->hrzsr);
    zandelWrite(priv, kZandelSys + weitek::kHrzBr, t->hrzbr);
    zandelWrite(priv, kZandelSys + weitek::kHrzBf, t->hrzbf);
    zandelWrite(priv, kZandelSys + weitek::kHrzT, t->hrzt);
    zandelWrite(priv, kZandelSys + weitek::kVrtSr, t->vrtsr);
    zandelWrite(priv, kZandelSys + weitek::kVrtBr, t->vrtbr);
    zandelWrite(priv, kZandelSys + weitek::kVrtBf, t->vrtbf);
    zandelWrite(priv, kZandelSys + weitek::kVrtT, t->vrtt);
}

// A nonzero VRTT selects all eight raw values. Otherwise the skew is read back from MEMCONF, so
// this call must follow zandelSetupVideoBackend's load of the final layout; before it, the probe
// code's bits would be read.
void zandelWriteTiming(zandelScreenPrivPtr priv) {
    ZandelTiming t;
    if (priv->vrtt != 0) {
        t.hrzsr = (uint32_t)priv->hrzsr;
        t.hrzbr = (uint32_t)priv->hrzbr;
        t.hrzbf = (uint32_t)priv->hrzbf;
        t.hrzt = (uint32_t)priv->hrzt;
        t.vrtsr = (uint32_t)priv->vrtsr;
        t.vrtbr = (uint32_t)priv->vrtbr;
        t.vrtbf = (uint32_t)priv->vrtbf;
        t.vrtt = (uint32_t)priv->vrtt;
    } else {
        const uint32_t skew =
            ZandelMemConfSkew::get(zandelRead(priv, kZandelSys + weitek::kMemConf));
        t = zandelComputeTiming(priv, skew);
    }
    zandelWriteCrtc(priv, &t);
}

// Order: SYSCONFIG and the probe word go in before the optional RAMDAC step and the probe. The
// timing then reads the skew the probe's layout loaded, and the refresh period uses the memory
// clock the probe may have lowered.
void zandelBackendSequence(zandelScreenPrivPtr priv, void (*dacSetup)(zandelScreenPrivPtr)) {
    zandelWrite(priv, kZandelSys + weitek::kSysConfig, zandelSysConfWord(priv));
    zandelWrite(priv, kZandelSys + weitek::kMemConf, ZANDEL_MEMCONF_PROBE);
    if (dacSetup != nullptr)
        dacSetup(priv);
    priv->memoryMB = zandelSetupVideoBackend(priv);
    zandelWriteTiming(priv);
    zandelWrite(priv, kZandelSys + weitek::kPrefetch, 0x80);
    zandelWrite(priv, kZandelSys + weitek::kHrzIpt, 0);
    zandelWrite(priv, kZandelSys + weitek::kVrtIpt, 0);
    // Example: memClock 22400 gives 22400 * 16 / 100 = 3584.
    zandelWrite(priv, kZandelSys + weitek::kRfPeriod, (uint32_t)priv->memClock * 16 / 100);
    zandelWrite(priv, kZandelSys + weitek::kRlMax, 250);
    zandelWrite(priv, kZandelEngine + weitek::kPlaneMask, 0xFF);
    zandelWrite(priv, kZandelEngine + weitek::kDrawMode, 10);
    zandelWrite(priv, kZandelEngine + weitek::kPatternOrigin, 0);
    zandelWrite(priv, kZandelEngine + weitek::kPatternOriginX, 0);
    zandelWrite(priv, kZandelEngine + weitek::kPatternOriginY, 0);
    // The plane mask ends with every bit set, replacing the 0xFF written earlier in this sequence.
    zandelWrite(priv, kZandelEngine + weitek::kPlaneMask, 0xFFFFFFFFu);
}
