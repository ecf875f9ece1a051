// The timings a monitor offers for a screen size: established, standard and
// detailed timings of EDID 1.x, timing codes and detailed timings behind the
// EDID 2.0 layout, the descriptor decoding, and the 2.0 to 1.1 conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "hal_monitor.h"
#include "hal_dispatch.h"
#include "models/matrox/mga_monitor.h"

namespace {

using sim::detailedTiming;
using sim::Edid1;
using sim::Edid2;

// Fill pattern for every 32-bit word of a request, so any word a lookup writes, or must leave
// alone, shows up as changed or not.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// Zeroing the whole handle leaves the error word at 0 and both monitors with no flags and a
// version of 0, so an unprepared handle has no EDID to search.
struct Handle {
    Handle() : h(std::make_unique<BoardHandle>()) { std::memset(h.get(), 0, sizeof *h); }
    // A monitor whose EDID the family's routine has read.
    void monitor(const std::vector<uint8_t> &edid, int output = 0) {
        // Output 0 selects the primary monitor; any other value selects the second.
        MonitorInfo &m = output == 0 ? h->PrimaryMonitor : h->SecondMonitor;
        // The error word is cleared first because a pending error stops the next step; without
        // this the version read below would be skipped.
        h->ulErrorCode = 0;
        // The vector is copied as it is, so it must be no longer than aucEDID.
        std::memcpy(m.aucEDID, edid.data(), edid.size());
        // The version is taken from the copied bytes, as a real read would take it; a converted
        // 1.1 block reads as 0x11 here.
        HALPGetEDIDVersion(h.get(), m.aucEDID, &m.ulEDIDVersion);
        // Both flags are set so the timing lookup treats this monitor as present with usable EDID;
        // a zeroed handle gets 0xA01020A0 instead.
        m.flMonitor = MONITOR_CONNECTED | MONITOR_EDID_VALID;
    }
    std::unique_ptr<BoardHandle> h;
};

// Builds a request whose words all hold kUntouched except the size and mode type, so a test can
// tell which words a lookup wrote.
ModeInfo request(uint32_t w, int32_t v, int32_t modeType = 0) {
    ModeInfo m;
    int32_t *words = reinterpret_cast<int32_t *>(&m);
    for (size_t i = 0; i < sizeof m / 4; i++)
        words[i] = kUntouched;
    m.ulDispWidth = w;
    m.lDispHeight = v;
    // MODE_TYPE_SECOND_OUTPUT sends the lookup to the second monitor; 0 keeps it on the primary.
    m.lModeType = modeType;
    return m;
}

// 1024 x 768 at 60 Hz: 1344 x 806 in all at 65 MHz.
std::vector<uint8_t> xga60(uint8_t flags = 0x1E) {
    // Arguments run clock in kHz, horizontal active and blanking, vertical active and blanking,
    // horizontal sync offset and width, vertical sync offset and width, then the flags byte. 1024
    // + 320 = 1344 and 768 + 38 = 806, and 65000000 / (1344 x 806) is just over 60.
    return detailedTiming(65000, 1024, 320, 768, 38, 24, 136, 3, 6, flags);
}
// 640 x 480 at 60 Hz as a descriptor.
std::vector<uint8_t> vga60() {
    // 800 x 525 at 25.17 MHz is 59.93 frames a second, which the lookups report as 59, not 60.
    return detailedTiming(25170, 640, 160, 480, 45, 16, 96, 10, 2, 0x18);
}

// Standard code 0x31 0x59 is (0x31 + 31) x 8 = 640 wide, aspect bits 01 for 480, and 0x19 + 60 =
// 85 Hz. Code 0x71 0x4F works out the same way to 1152 x 864 at 75 Hz, which this lookup turns
// into three records.
TEST(EdidTimings, PickedByIndexOverEstablishedStandardAndDetailed) {
    // Established 640 x 480 at 72 Hz (byte 35 bit 3) and 60 Hz (bit 5), the
    // standard code for 85 Hz.
    const Edid1 vgaMonitor = Edid1().established(35, 3).established(35, 5).standard(0, 0x31, 0x59);
    // A descriptor with clock bytes of 0 and tag 0xFD in byte 3 is a range-limits block, not a
    // timing, so it must never match.
    std::vector<uint8_t> rangeOnly(18, 0);
    rangeOnly[3] = 0xFD;
    // Clock bytes 00 0A read little-endian as 0x0A00 = 2560 units of 10 kHz, or 25600 kHz. Byte
    // 4's high nibble 2 and byte 7's high nibble 1 complete 640 and 480, and both blankings are 0,
    // so 25600000 / (640 x 480) gives 83 Hz.
    std::vector<uint8_t> clock0A00(18, 0);
    clock0A00[1] = 0x0A;
    clock0A00[2] = 0x80; // 640
    clock0A00[4] = 0x20;
    clock0A00[5] = 0xE0; // 480
    clock0A00[7] = 0x10;
    struct Case {
        const char *what;
        std::vector<uint8_t> edid;
        uint32_t w;
        int32_t v;
        // code is the expected return: 0xA0102040 when timings of the size exist but the index is
        // past them, and 0xA0102070 when none match. refresh and clock are checked only when code
        // is 0.
        uint32_t index, code;
        int32_t refresh, clock;
    } cases[] = {
        {"established slot 3 comes first", vgaMonitor.bytes(), 640, 480, 0, 0, 72, 31500},
        {"then slot 5", vgaMonitor.bytes(), 640, 480, 1, 0, 60, 25175},
        {"then the standard code", vgaMonitor.bytes(), 640, 480, 2, 0, 85, 36000},
        {"nothing after it", vgaMonitor.bytes(), 640, 480, 3, 0xA0102040u, 0, 0},
        {"a detailed timing after them", Edid1(vgaMonitor).descriptor(1, vga60()).bytes(), 640, 480,
         3, 0, 59, 25170},
        {"a descriptor with clock bytes 00 0A is a timing",
         Edid1().descriptor(0, rangeOnly).descriptor(2, clock0A00).bytes(), 640, 480, 0, 0, 83,
         25600},
        {"a range-limits descriptor is not", Edid1().descriptor(0, rangeOnly).bytes(), 640, 480, 0,
         0xA0102070u, 0, 0},
        {"another size does not count", vgaMonitor.bytes(), 800, 600, 0, 0xA0102070u, 0, 0},
        {"established slot 4 offers nothing", Edid1().established(35, 4).bytes(), 0, 0, 0,
         0xA0102070u, 0, 0},
        {"empty standard slots hold 01", Edid1().standard(1, 0x01, 0x59).bytes(), 640, 480, 0,
         0xA0102070u, 0, 0},
        {"0x71 0x4F gives three records", Edid1().standard(3, 0x71, 0x4F).bytes(), 1152, 864, 0, 0,
         75, 108000},
        {"the second of them", Edid1().standard(3, 0x71, 0x4F).bytes(), 1152, 864, 1, 0, 75,
         108000},
        {"the third of them", Edid1().standard(3, 0x71, 0x4F).bytes(), 1152, 864, 2, 0, 75, 110150},
        {"and no fourth", Edid1().standard(3, 0x71, 0x4F).bytes(), 1152, 864, 3, 0xA0102040u, 0, 0},
        {"EDID 2.0 with nothing", Edid2().bytes(), 640, 480, 0, 0xA0102070u, 0, 0},
        {"EDID 2.0 timing code for 1024 x 768 at 60 Hz",
         Edid2().code(48, 0, 133, 60).detailed(xga60()).bytes(), 1024, 768, 0, 0, 60, 65000},
        {"EDID 2.0 detailed timing after the codes",
         Edid2().code(48, 0, 133, 60).detailed(xga60()).bytes(), 1024, 768, 1, 0, 60, 65000},
        {"a timing code at a rate no VESA record has", Edid2().code(48, 0, 133, 61).bytes(), 1024,
         768, 0, 0xA0102070u, 0, 0},
        {"a timing code with aspect 0", Edid2().code(48, 0, 0, 60).bytes(), 1024, 768, 0,
         0x8040D130u, 0, 0},
        {"a version other than 1 and 2", Edid1().set(0, 0x30).set(1, 0).bytes(), 640, 480, 0,
         0x801060A1u, 0, 0},
    };
    // Each case gets a fresh handle, so no error word or EDID from one case reaches the next.
    for (const Case &c : cases) {
        Handle b;
        b.monitor(c.edid);
        ModeInfo m = request(c.w, c.v);
        const ModeInfo before = m;
        EXPECT_EQ(HALGetDDCParameters(b.h.get(), &m, c.index), c.code) << c.what;
        // On any failure the request must come back byte for byte as it went in, kUntouched words
        // included.
        if (c.code != 0) {
            EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0) << c.what << ": record untouched";
            continue;
        }
        EXPECT_EQ(m.lRefreshRate, c.refresh) << c.what;
        EXPECT_EQ(m.lPixClock, c.clock) << c.what;
        // Only the timing words change.
        EXPECT_EQ(m.ulDispWidth, c.w) << c.what;
        // These three words lie outside the timing and must still hold the fill pattern after a
        // successful lookup.
        EXPECT_EQ(m.lZoom, kUntouched) << c.what;
        EXPECT_EQ(m.alTVAdjust[0], kUntouched) << c.what;
        EXPECT_EQ(m.ulFBPitch, uint32_t(kUntouched)) << c.what;
    }
}

TEST(EdidTimings, TheOutputAndItsEdidDecideTheSearch) {
    Handle b;
    ModeInfo m = request(640, 480);
    // The zeroed handle has no monitor flagged, so the lookup refuses before reading any EDID.
    EXPECT_EQ(HALGetDDCParameters(b.h.get(), &m, 0), 0xA01020A0u) << "no EDID";
    // Only the second monitor gets an EDID, with 640 x 480 at 60 Hz in established byte 35 bit 5.
    b.monitor(Edid1().established(35, 5).bytes(), 1);
    // A request without the second-output mode type still searches the primary monitor, which has
    // nothing, so the same refusal comes back.
    EXPECT_EQ(HALGetDDCParameters(b.h.get(), &m, 0), 0xA01020A0u) << "the first output has none";
    m = request(640, 480, MODE_TYPE_SECOND_OUTPUT);
    EXPECT_EQ(HALGetDDCParameters(b.h.get(), &m, 0), 0u);
    EXPECT_EQ(m.lRefreshRate, 60);
    // The version dispatchers' refusals.
    b.h->SecondMonitor.ulEDIDVersion = 0x30;
    struct Case {
        // Both signatures take the handle, the request and an output number, here 1 for the second
        // monitor. count reports through its last argument and pick takes an index.
        uint32_t (*count)(BoardHandle *, ModeInfo *, uint32_t, uint32_t *);
        uint32_t (*pick)(BoardHandle *, ModeInfo *, uint32_t, uint32_t);
        uint32_t countCode, pickCode;
    } cases[] = {
        {HALPGetDDCEstablishedTimingNumber, HALPGetDDCEstablishedTiming, 0x801060A1u, 0x801090A1u},
        {HALPGetDDCStandardTimingNumber, HALPGetDDCStandardTiming, 0x801070A1u, 0x8010B0A1u},
        {HALPGetDDCDetailedTimingNumber, HALPGetDDCDetailedTiming, 0x801080A1u, 0x8010A0A1u},
    };
    for (const Case &c : cases) {
        // 99 is only a starting value; the refusal codes are what the loop checks.
        uint32_t n = 99;
        // The error word is cleared before each call so each code checked is that routine's own
        // and not one left by the call before.
        b.h->ulErrorCode = 0;
        EXPECT_EQ(c.count(b.h.get(), &m, 1, &n), c.countCode);
        b.h->ulErrorCode = 0;
        EXPECT_EQ(c.pick(b.h.get(), &m, 1, 0), c.pickCode);
        // A pending error stops the next step before it starts.
        EXPECT_EQ(c.count(b.h.get(), &m, 1, &n), c.pickCode);
    }
    // With a 2.0 version the established picker still refuses, with 0x80109070, a code different
    // from its refusal of 0x30.
    b.h->SecondMonitor.ulEDIDVersion = 0x20;
    b.h->ulErrorCode = 0;
    EXPECT_EQ(HALPGetDDCEstablishedTiming(b.h.get(), &m, 1, 0), 0x80109070u);
    // The pickers' own codes for an index past the matches.
    Handle one;
    // The primary monitor offers 640 x 480 once as an established timing, once as a standard code
    // and once as a descriptor, so index 1 is one past the single match of each picker.
    one.monitor(Edid1().established(35, 5).standard(0, 0x31, 0x59).descriptor(0, vga60()).bytes());
    m = request(640, 480);
    EXPECT_EQ(HALPGetDDCEstablishedTiming(one.h.get(), &m, 0, 1), 0x80404040u);
    one.h->ulErrorCode = 0;
    EXPECT_EQ(HALPGetDDCStandardTiming(one.h.get(), &m, 0, 1), 0x80405040u);
    one.h->ulErrorCode = 0;
    EXPECT_EQ(HALPGetDDCDetailedTiming(one.h.get(), &m, 0, 1), 0x80406040u);
    // No descriptor holds 800 x 600, so the detailed picker returns its no-match code, ending in
    // 70 rather than 40.
    m = request(800, 600);
    one.h->ulErrorCode = 0;
    EXPECT_EQ(HALPGetDDCDetailedTiming(one.h.get(), &m, 0, 0), 0x80406070u);
    // An empty 2.0 block gives the detailed and standard pickers their own no-match codes,
    // 0x80408070 and 0x8040B070.
    Handle two;
    two.monitor(Edid2().bytes());
    EXPECT_EQ(HALPGetDDCDetailedTiming(two.h.get(), &m, 0, 0), 0x80408070u);
    two.h->ulErrorCode = 0;
    EXPECT_EQ(HALPGetDDCStandardTiming(two.h.get(), &m, 0, 0), 0x8040B070u);
}

TEST(EdidTimings, DetailedDescriptorDecoding) {
    Handle b;
    ModeInfo m{};
    // The descriptor is decoded straight from its 18 bytes, with no monitor set up on the handle.
    EXPECT_EQ(HALPGetEDID2DetailedTimingInfo(b.h.get(), &m, xga60().data()), 0u);
    EXPECT_EQ(m.ulDispWidth, 1024u);
    EXPECT_EQ(m.lDispHeight, 768);
    EXPECT_EQ(m.lPixClock, 65000);
    EXPECT_EQ(m.lHFPorch, 24);
    EXPECT_EQ(m.lHSync, 136);
    EXPECT_EQ(m.lHBPorch, 160);
    EXPECT_EQ(m.lVFPorch, 3);
    EXPECT_EQ(m.lVSync, 6);
    // The back porch is what is left of the blanking: 38 - 3 - 6 = 29 lines, and horizontally 320
    // - 24 - 136 = 160.
    EXPECT_EQ(m.lVBPorch, 29);
    // 65000000 / (1344 x 806) is 60.004, reported as 60.
    EXPECT_EQ(m.lRefreshRate, 60);
    // 60 frames of 806 lines: 48 kHz, as the VESA record says.
    EXPECT_EQ(m.lHorizontalRate, 48);
    EXPECT_EQ(m.lSignalMode, 12);
    // Wide fields: porches and syncs past 8 bits, overscan, interlace; the
    // polarity bits count only for a separate-sync descriptor.
    std::vector<uint8_t> d = detailedTiming(148500, 1920, 280, 1080, 22, 600, 300, 40, 35, 0x80);
    // Bytes 15 and 16 are the horizontal and vertical border widths, read back as the overscan
    // values.
    d[15] = 2;
    d[16] = 3;
    ModeInfo w{};
    HALPGetEDID2DetailedTimingInfo(b.h.get(), &w, d.data());
    EXPECT_EQ(w.lHFPorch, 600);
    EXPECT_EQ(w.lHSync, 300);
    // The back porch is blanking minus front porch minus sync, with no clamp, so it comes out as
    // 280 - 600 - 300 = -620.
    EXPECT_EQ(w.lHBPorch, 280 - 600 - 300);
    EXPECT_EQ(w.lVFPorch, 40);
    EXPECT_EQ(w.lVSync, 35);
    EXPECT_EQ(w.lHOvscan, 2);
    EXPECT_EQ(w.lVOvscan, 3);
    EXPECT_EQ(w.lSignalMode, 1);
    // Totals of 0: no rates, and no division by zero.
    std::vector<uint8_t> empty(18, 0);
    // Only byte 1 is set: the clock is 0x0A00 x 10 kHz = 25600 kHz and both totals are 0.
    empty[1] = 0x0A;
    ModeInfo z{};
    // Nonzero starting rates show that the decoder writes 0 for them, rather than leaving them or
    // dividing by a zero total.
    z.lRefreshRate = z.lHorizontalRate = 5;
    HALPGetEDID2DetailedTimingInfo(b.h.get(), &z, empty.data());
    EXPECT_EQ(z.lPixClock, 25600);
    EXPECT_EQ(z.lRefreshRate, 0);
    EXPECT_EQ(z.lHorizontalRate, 0);
    // Timing codes: width from c0, height from the aspect ratio.
    const uint8_t code[4] = {48, 0, 133, 75};
    ModeInfo t{};
    EXPECT_EQ(HALPGetEDID2TimingCodesInfo(b.h.get(), &t, code), 0u);
    EXPECT_EQ(t.ulDispWidth, 1024u);
    EXPECT_EQ(t.lDispHeight, 768);
    EXPECT_EQ(t.lRefreshRate, 75);
    const uint8_t flat[4] = {48, 0, 0, 75};
    t.lDispHeight = 123;
    // An aspect byte of 0 is refused with 0x8040D130, and the height is left at the 123 it held.
    EXPECT_EQ(HALPGetEDID2TimingCodesInfo(b.h.get(), &t, flat), 0x8040D130u);
    EXPECT_EQ(t.lDispHeight, 123);
}

TEST(EdidTimings, Edid2LayoutStartsThatPassTheBlockEnd) {
    // A luminance table of 31 x 3 bytes puts S1 at 222, seven range blocks S2
    // at 278: in 8 bits the starts wrap to the block's beginning.
    Handle b;
    const uint8_t xgaCode[4] = {48, 0, 133, 60};
    std::vector<uint8_t> e = Edid2().bytes();
    e[126] = 0x20 | 7 << 2;
    e[127] = 31 << 3 | 7;
    e[128] = 0x80 | 31;
    // Where 8-bit starts would find a code and a descriptor.
    std::memcpy(&e[22], xgaCode, 4);
    const std::vector<uint8_t> d = xga60();
    std::memcpy(&e[22 + 4 * 31], d.data(), 18);
    uint8_t offsets[8];
    // The offset calculation itself reports success; the eight starts it returns are the wrapped
    // 8-bit values.
    EXPECT_EQ(HALPCalcEDID2Offset(b.h.get(), e.data(), offsets), 0u);
    // 22 + 124 = 146 is where the descriptor above was placed, 31 four-byte slots past 22.
    const uint8_t wrapped[8] = {7, 222, 0, 22, 31, 22, 7, uint8_t(22 + 124)};
    EXPECT_EQ(std::memcmp(offsets, wrapped, 8), 0);
    b.monitor(e);
    ModeInfo m = request(1024, 768);
    // Even so the lookup finds no 1024 x 768 timing and returns 0xA0102070, so it takes neither
    // the code nor the descriptor at the wrapped starts.
    EXPECT_EQ(HALGetDDCParameters(b.h.get(), &m, 0), 0xA0102070u);

    // Three frequency blocks put the codes at 209: eleven fit before the end.
    Handle c;
    std::vector<uint8_t> f = Edid2().bytes();
    f[126] = 3;
    f[127] = 31 << 3 | 2;
    const uint8_t square[4] = {0, 0, 100, 60}; // 256 x 256
    // Ten 256 x 256 codes come first, so the 1024 x 768 code is the eleventh and last whole one:
    // 209 + 4 x 11 = 253, and a twelfth would need bytes 253 to 256.
    for (int i = 0; i < 10; i++)
        std::memcpy(&f[209 + 4 * i], square, 4);
    std::memcpy(&f[209 + 4 * 10], xgaCode, 4);
    std::memcpy(&f[209 + 4 * 11], xgaCode, 1); // the twelfth would run past 255
    f[255] = 60;
    c.monitor(f);
    m = request(1024, 768);
    // Index 0 matches the eleventh code and yields 65000 kHz.
    EXPECT_EQ(HALGetDDCParameters(c.h.get(), &m, 0), 0u);
    EXPECT_EQ(m.lPixClock, 65000);
    // Index 1 finds no second match, so the cut-off twelfth slot is not read as a code.
    EXPECT_EQ(HALGetDDCParameters(c.h.get(), &m, 1), 0xA0102040u);
    // The layout's own count agrees: eleven codes and no descriptors.
    EXPECT_EQ(edid2::count(f.data(), edid2::kCodes), 11u);
    EXPECT_EQ(edid2::count(f.data(), edid2::kDetailed), 0u);
}

TEST(EdidTimings, Edid2ConvertsToA11Block) {
    std::vector<uint8_t> e2 = Edid2()
                                  .code(48, 0, 133, 60)  // 1024 x 768 at 60
                                  .code(24, 0, 125, 140) // 640 x 512, rate clamped to 123
                                  .code(64, 0, 100, 20)  // 1280 x 1280, rate clamped to 60
                                  .detailed(xga60())
                                  .detailed(vga60())
                                  .set(5, 7)
                                  .set(6, 9)
                                  .set(66, 0x0F)
                                  .set(79, 0)
                                  .set(81, 0xE5)
                                  .set(91, 0x80)
                                  .set(114, 0x40) // 320 mm, little-endian here
                                  .set(115, 0x01)
                                  .set(116, 0xF0)
                                  .set(117, 0x00)
                                  .set(86, 0x78)
                                  .set(125, 1)
                                  .set(126, 0x40)
                                  .set(94, 0xAB)
                                  .set(103, 0xCD)
                                  .bytes();
    // A copy of the input, compared afterwards to show that the conversion leaves its source as it
    // was.
    const std::vector<uint8_t> input = e2;
    Handle b;
    uint8_t e1[128];
    // Filling the target with 0xEE makes any byte the conversion fails to write show up.
    std::memset(e1, 0xEE, sizeof e1);
    EXPECT_EQ(HALConvertEDID2toEDID1(b.h.get(), e1, e2.data()), 0u);
    EXPECT_EQ(e2, input) << "the caller's block is left as it was";
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(std::memcmp(e1, header, 8), 0);
    // Bytes 8 to 11 of the 1.x block are bytes 1 to 4 of the 2.0 block, copied unchanged, and the
    // four bytes after them come out 0.
    EXPECT_EQ(std::memcmp(e1 + 8, &e2[1], 4), 0);
    EXPECT_EQ(e1[12] | e1[13] | e1[14] | e1[15], 0);
    // Byte 16 is byte 5 copied, and byte 17 is byte 6 plus 58.
    EXPECT_EQ(e1[16], 7);
    EXPECT_EQ(e1[17], 9 + 58);
    // Version 1, revision 1: the 0x11 the version read gives further on.
    EXPECT_EQ(e1[18], 1);
    EXPECT_EQ(e1[19], 1);
    // With byte 79 clear, byte 20 copies byte 66; the bare block further on shows byte 79's 0x10
    // turning it into 0x80.
    EXPECT_EQ(e1[20], 0x0F);
    // Bytes 114 and 115 hold 0x0140 = 320 little-endian, rounded as (320 + 5) / 10 = 32; 0xF0 =
    // 240 likewise gives 24.
    EXPECT_EQ(e1[21], (0x140 + 5) / 10);
    EXPECT_EQ(e1[22], (0xF0 + 5) / 10);
    // Byte 23 copies byte 86, and bytes 25 and 34 below copy bytes 94 and 103.
    EXPECT_EQ(e1[23], 0x78);
    EXPECT_EQ(e1[24], 0xE0 + 12 + 2 + 1);
    EXPECT_EQ(e1[25], 0xAB);
    EXPECT_EQ(e1[34], 0xCD);
    // Bytes 35 to 37 come out 0.
    EXPECT_EQ(e1[35] | e1[36] | e1[37], 0);
    // Each pair is width / 8 - 31 and then a byte with aspect bits on top and rate - 60 in the low
    // six bits. 1024 gives 97 with 0x40 at 60 Hz, and 640 x 512 gives 49 with aspect bits 10 and
    // 63 for 123 Hz. 1280 x 1280 gives 129 with aspect bits 00 and 0 for 60 Hz. The five unused
    // slots stay 0.
    const uint8_t standard[16] = {97, 0x40, 49, 0x80 | 63, 129, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(e1 + 38, standard, 16), 0);
    const std::vector<uint8_t> first = xga60(), second = vga60();
    // The first descriptor is xga60 as given.
    EXPECT_EQ(std::memcmp(e1 + 54, first.data(), 18), 0);
    // All three remaining descriptor slots come out as the last 2.0 descriptor, vga60.
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(std::memcmp(e1 + 54 + 18 * i, second.data(), 18), 0) << "descriptor " << i;
    // Byte 126 is 0, and all 128 bytes sum to 0 modulo 256.
    EXPECT_EQ(e1[126], 0);
    uint8_t sum = 0;
    for (uint8_t x : e1)
        sum = uint8_t(sum + x);
    EXPECT_EQ(sum, 0);
    // The converted block offers what the original did.
    Handle one;
    one.monitor(std::vector<uint8_t>(e1, e1 + 128));
    // The converted block reads back as version 0x11 through the same version routine.
    EXPECT_EQ(one.h->PrimaryMonitor.ulEDIDVersion, 0x11u);
    ModeInfo m = request(1024, 768);
    // Index 0 at 1024 x 768 finds a 60 Hz timing at 65000 kHz in the converted block.
    EXPECT_EQ(HALGetDDCParameters(one.h.get(), &m, 0), 0u);
    EXPECT_EQ(m.lRefreshRate, 60);
    EXPECT_EQ(m.lPixClock, 65000);

    // Nothing but the header: no codes, no descriptors, the digital bit.
    std::vector<uint8_t> bare = Edid2().set(79, 0x10).bytes();
    EXPECT_EQ(HALConvertEDID2toEDID1(b.h.get(), e1, bare.data()), 0u);
    // Byte 79's 0x10 sets 0x80 in byte 20 in place of byte 66.
    EXPECT_EQ(e1[20], 0x80);
    // Byte 24 is 8 when the 2.0 block sets none of the bytes that fed it above.
    EXPECT_EQ(e1[24], 8);
    // With no codes and no descriptors, the standard slots and all four descriptors are 0, not
    // filled.
    for (int i = 38; i < 126; i++)
        EXPECT_EQ(e1[i], 0) << "byte " << i;
}

} // namespace
