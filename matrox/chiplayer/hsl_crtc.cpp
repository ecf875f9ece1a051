// The first display controller: its VGA-compatible timing registers and the
// extension registers of the chip's own mode, line doubling, display start,
// pitch, the memory priority request and the zoom.
#include <stdint.h>

#include "hal_error.h"
#include "hsl.h"
#include "hsl_regs.h"

namespace {

using namespace hsl;

// Bits Hi to Lo of a count, and their place in a register's field.
template <unsigned Hi, unsigned Lo = Hi> using Bits = hw::Field<Hi, Lo>;
// Takes the bits From selects out of a count and places them in the field To:
// carry<Cr03::HBlankEnd, Bits<4, 0>>(0x5B) puts 0x1B into that field. A negative count is cast to
// uint32_t and gives its two's-complement bits.
template <class To, class From> uint32_t carry(int32_t count) {
    return To::prep(From::get(uint32_t(count)));
}

// The line offset's low bits in the CRT controller, its high bits in
// extension 0.
using OffsetLow = Bits<7, 0>;
using OffsetHigh = Bits<9, 8>;
// The dword read at the extension data port: its bits 23-22 choose the
// memory latency the priority request allows for.
using LatencyCode = Bits<23, 22>;

// DAC zoom register; HSLDACSetZoom writes 0, 1 or 3 to it for zoom 1, 2 or 4.
constexpr uint8_t XZoom = 0x38;
// The value of CRTC info slot 7 that doubledByDac looks for.
constexpr uint32_t kDacIdDoubled = 0x3026;
// Mode-type bits: kDoubledSurfaces exempts a mode from the DAC doubling, and kDoubledPitch doubles
// the pitch in HSLCRTCSetPitch.
constexpr int32_t kDoubledSurfaces = 0x60000;
constexpr int32_t kDoubledPitch = 0x10000;
// How far, in lRefreshRate's units, the computed rate may lie from lRefreshRate, either way, for
// line doubling to be chosen.
constexpr int kRefreshSlack = 9;

bool interlaced(const ModeInfo *m) {
    return (m->lSignalMode & SIGNAL_INTERLACED) != 0;
}

// Pitch and start count double on a DAC that takes two pixels a clock,
// unless the mode is one of the surfaces it shows as they are.
bool doubledByDac(const BoardHandle *pBoard, const ModeInfo *m) {
    return pBoard->flCRTCInfo[7] == kDacIdDoubled && (m->lModeType & kDoubledSurfaces) == 0;
}

// Wraps HSLCRTUseLineDoubling and ignores its returned error code. The flag it fills is zeroed
// first, so an undecided case reads as not doubled.
bool lineDoubling(BoardHandle *pBoard, ModeInfo *m) {
    uint8_t doubled = 0;
    HSLCRTUseLineDoubling(pBoard, m, &doubled);
    return doubled != 0;
}

// 15 bpp is counted as 16 bits a pixel in the pitch arithmetic.
uint32_t bitsPerPixel(int32_t bpp) {
    return bpp == 15 ? 16u : uint32_t(bpp);
}

} // namespace

extern "C" {

// A mode whose refresh rate is what its timing gives with every line shown
// twice is meant to be doubled. A mode with no line or frame length (a
// caller's zero totals) is never doubled.
uint32_t HSLCRTUseLineDoubling(BoardHandle *pBoard, ModeInfo *pMode, uint8_t *pDouble) {
    *pDouble = 0;
    // Interlaced modes are never doubled.
    if (interlaced(pMode))
        return pBoard->ulErrorCode;
    const int64_t line =
        int64_t(pMode->ulDispWidth) + pMode->lHFPorch + pMode->lHSync + pMode->lHBPorch;
    // The frame counts the display height twice, as it would be with each line shown twice.
    const int64_t frame = int64_t(pMode->lVFPorch) + 2 * int64_t(pMode->lDispHeight) +
                          pMode->lVSync + pMode->lVBPorch;
    if (line <= 0 || frame <= 0)
        return pBoard->ulErrorCode;
    // 64-bit arithmetic keeps lPixClock * 1000 from overflowing. Take width 640 with front porch
    // 16, sync 96 and back porch 48: the line is 800. Height 240, doubled, with 10, 2 and 33 gives
    // a frame of 525. With lPixClock 25175, 25175000 / 800 / 525 = 59, within 9 of a refresh rate
    // of 60, so the mode is doubled.
    const int64_t rate = int64_t(pMode->lPixClock) * 1000 / line / frame;
    const int64_t diff = rate - pMode->lRefreshRate;
    if (diff <= kRefreshSlack && diff >= -kRefreshSlack)
        *pDouble = 1;
    return pBoard->ulErrorCode;
}

// A zoom of 0 (no zoom given) counts as 1 in the interlace offset.
uint32_t HSLCRTCSet(BoardHandle *pBoard, ModeInfo *pMode) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    const ModeInfo &m = *pMode;
    const bool inter = interlaced(pMode);
    const bool doubled = lineDoubling(pBoard, pMode);
    const int32_t w = int32_t(m.ulDispWidth);
    int32_t v = m.lDispHeight;
    // The height counted per field halves for interlace and doubles with line doubling: 480
    // interlaced gives 240, and a doubled 240 gives 480.
    if (inter)
        v /= 2;
    if (doubled)
        v *= 2;
    const int32_t hblank = m.lHFPorch + m.lHBPorch + m.lHSync;
    // Horizontal values are in 8-pixel character clocks. For 640 pixels, no overscan, front porch
    // 16, sync 96 and back porch 48: htotal is (800 >> 3) - 5 = 95, hdispend 79, hblkstr 79,
    // hblkend 99, hsyncstr 81 and hsyncend 93.
    const int32_t htotal = ((w + 2 * m.lHOvscan + hblank) >> 3) - 5;
    const int32_t hdispend = w / 8 - 1;
    const int32_t hblkstr = hdispend + m.lHOvscan / 8;
    const int32_t hblkend = hblkstr + (hblank >> 3);
    const int32_t hsyncstr = hblkstr + m.lHFPorch / 8;
    const int32_t hsyncend = hsyncstr + m.lHSync / 8;
    const int32_t vdispend = v - 1;
    // Take 480 lines, no overscan, front porch 10, sync 2 and back porch 33: vtotal is 523,
    // vdispend 479, vblkstr 479, vsyncstr 489 and vblkend 524. vtotal 523 is 0x20B, so only its
    // bit 9 carries into the overflow register.
    const int32_t vtotal = v + 2 * m.lVOvscan + m.lVFPorch + m.lVBPorch + m.lVSync - 2;
    const int32_t vblkstr = m.lVOvscan + v - 1;
    const int32_t vsyncstr = vblkstr + m.lVFPorch;
    const int32_t vblkend = vsyncstr + m.lVSync + m.lVBPorch;

    // In VGA, CR11's protect bit blocks writes to CR0 to CR7, so it is cleared before the
    // horizontal registers are written; this routine leaves it clear.
    writeCrtc(pBoard, vga::kCrtcVSyncEnd,
              readCrtc(pBoard, vga::kCrtcVSyncEnd) & ~vga::Cr11::Protect::mask);
    writeCrtc(pBoard, vga::kCrtcHTotal, uint32_t(htotal));
    writeCrtc(pBoard, vga::kCrtcHDisplayEnd, uint32_t(hdispend));
    writeCrtc(pBoard, vga::kCrtcHBlankStart, uint32_t(hblkstr));
    // Horizontal blank end is split: bits 4-0 go here, bit 5 to CR5 and bit 6 to extension 1.
    writeCrtc(pBoard, vga::kCrtcHBlankEnd, carry<vga::Cr03::HBlankEnd, Bits<4, 0>>(hblkend));
    writeCrtc(pBoard, vga::kCrtcHSyncStart, uint32_t(hsyncstr));
    writeCrtc(pBoard, vga::kCrtcHSyncEnd,
              carry<vga::Cr05::HSyncEnd, Bits<4, 0>>(hsyncend) |
                  carry<vga::Cr05::HBlankEnd5, Bits<5>>(hblkend));
    writeCrtc(pBoard, vga::kCrtcVTotal, uint32_t(vtotal));
    // Bits 8 and 9 of the vertical counts go to the overflow register, bits 10 and 11 to extension
    // 2, and bit 9 of blank start to CR9.
    writeCrtc(pBoard, vga::kCrtcOverflow,
              carry<vga::Cr07::VTotal8, Bits<8>>(vtotal) |
                  carry<vga::Cr07::VDisplayEnd8, Bits<8>>(vdispend) |
                  carry<vga::Cr07::VSyncStart8, Bits<8>>(vsyncstr) |
                  carry<vga::Cr07::VBlankStart8, Bits<8>>(vblkstr) |
                  carry<vga::Cr07::VTotal9, Bits<9>>(vtotal) |
                  carry<vga::Cr07::VDisplayEnd9, Bits<9>>(vdispend) |
                  carry<vga::Cr07::VSyncStart9, Bits<9>>(vsyncstr));
    writeCrtc(pBoard, vga::kCrtcPresetRowScan, 0);
    // ScanLines holds lines per row minus one, so 1 shows each line twice.
    writeCrtc(pBoard, vga::kCrtcMaxScanLine,
              carry<vga::Cr09::VBlankStart9, Bits<9>>(vblkstr) |
                  vga::Cr09::ScanLines::prep(doubled ? 1 : 0));
    writeCrtc(pBoard, vga::kCrtcVSyncStart, uint32_t(vsyncstr));
    // CR11 is re-read so that its other bits are kept while the sync end is written; its protect
    // bit is already clear.
    const uint8_t cr11 = readCrtc(pBoard, vga::kCrtcVSyncEnd);
    writeCrtc(pBoard, vga::kCrtcVSyncEnd,
              vga::Cr11::VSyncEnd::set(cr11, uint32_t(vsyncstr + m.lVSync)));
    writeCrtc(pBoard, vga::kCrtcVDisplayEnd, uint32_t(vdispend));
    writeCrtc(pBoard, vga::kCrtcVBlankStart, uint32_t(vblkstr));
    writeCrtc(pBoard, vga::kCrtcVBlankEnd, uint32_t(vblkend));
    writeCrtc(pBoard, vga::kCrtcModeControl, 0xC3);
    writeCrtc(pBoard, vga::kCrtcLineCompare, 0);

    // Read-modify-write keeps the start address and offset bits that HSLCRTCSetDisplayStart and
    // HSLCRTCSetPitch place in extension 0.
    const uint8_t ext0 = readExt(pBoard, 0);
    writeExt(pBoard, 0, Ext0::Interlace::set(ext0, inter ? 1 : 0));
    writeExt(pBoard, 1,
             carry<Ext1::HTotal8, Bits<8>>(htotal) | carry<Ext1::HBlankStart8, Bits<8>>(hblkstr) |
                 carry<Ext1::HSyncStart8, Bits<8>>(hsyncstr) |
                 carry<Ext1::HBlankEnd6, Bits<6>>(hblkend));
    writeExt(pBoard, 2,
             carry<Ext2::VTotal, Bits<11, 10>>(vtotal) |
                 carry<Ext2::VDisplayEnd10, Bits<10>>(vdispend) |
                 carry<Ext2::VBlankStart, Bits<11, 10>>(vblkstr) |
                 carry<Ext2::VSyncStart, Bits<11, 10>>(vsyncstr));
    // 8 bpp and any other depth leave scale 0. HSLCRTCSetPriorityRequest reads this field back as
    // its pixel size factor.
    uint32_t scale = 0;
    if (m.lBpp == 15 || m.lBpp == 16)
        scale = 1;
    else if (m.lBpp == 24)
        scale = 2;
    else if (m.lBpp == 32)
        scale = 3;
    // Extension 3 is written whole, so any other bit in it is cleared.
    writeExt(pBoard, 3, Ext3::Hires::mask | Ext3::Scale::prep(scale));
    uint32_t ext5 = 0;
    if (inter) {
        const int32_t zoom = m.lZoom > 0 ? m.lZoom : 1;
        // Only interlaced modes get a value, and HSync is left out of the sum. Width 640 with
        // front porch 16 and back porch 48 gives 704 >> 3 = 88, then (880 + 5) / 20 = 44 at zoom
        // 1.
        ext5 = uint32_t((((w + m.lHFPorch + m.lHBPorch) >> 3) * 10 + 5) / (zoom * 20));
    }
    writeExt(pBoard, 5, ext5);
    return pBoard->ulErrorCode;
}

// x, lDisplayOrg and y times ulFBPitch are summed as pixels, and the shift for the depth turns
// that sum into 8-byte units. At 16 bpp, origin 0, x 8, y 2 and pitch 1024 give 2056 pixels, or
// 4112 bytes, and 2056 >> 2 = 514.
uint32_t HSLCRTCSetDisplayStart(BoardHandle *pBoard, uint32_t x, uint32_t y) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    ModeInfo &m = pBoard->CurrentModeCRTC1;
    uint32_t a = uint32_t(m.lDisplayOrg) + x + y * m.ulFBPitch;
    switch (m.lBpp) {
    case 15:
    case 16:
        a >>= 2;
        break;
    case 24:
        a = (a * 3) >> 3;
        break;
    case 32:
        a >>= 1;
        break;
    default:
        a >>= 3;
        break;
    }
    if (doubledByDac(pBoard, &m))
        a <<= 1;
    // The address is split over the start low and start high registers and extension 0's high and
    // bit-20 fields. Extension 0 keeps its interlace and offset bits and loses any others.
    writeCrtc(pBoard, vga::kCrtcStartLow, DisplayStart::Low::get(a));
    writeCrtc(pBoard, vga::kCrtcStartHigh, DisplayStart::Middle::get(a));
    const uint8_t ext0 = readExt(pBoard, 0);
    writeExt(pBoard, 0,
             (ext0 & (Ext0::Interlace::mask | Ext0::Offset::mask)) |
                 Ext0::StartHigh::prep(DisplayStart::High::get(a)) |
                 Ext0::Start20::prep(DisplayStart::Bit20::get(a)));
    // The position is recorded only when no error was recorded, so the record matches what was
    // written.
    if (!hsl::failed(pBoard)) {
        m.lDisplayStartX = int32_t(x);
        m.lDisplayStartY = int32_t(y);
    }
    return pBoard->ulErrorCode;
}

uint32_t HSLCRTCSetPitch(BoardHandle *pBoard, ModeInfo *pMode) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    // Pitch pixels times bits, divided by 128, gives 16-byte units: 1024 pixels at 16 bpp give
    // 16384 >> 7 = 128. Interlace doubles it because each field skips every other line.
    uint32_t p = (pMode->ulFBPitch * bitsPerPixel(pMode->lBpp)) >> 7;
    if (pMode->lModeType & kDoubledPitch)
        p <<= 1;
    if (interlaced(pMode))
        p <<= 1;
    if (doubledByDac(pBoard, pMode))
        p <<= 1;
    // Bits 7-0 go to the CRT offset register and bits 9-8 to extension 0, so values above 1023
    // keep only their low ten bits.
    writeCrtc(pBoard, vga::kCrtcOffset, OffsetLow::get(p));
    const uint8_t ext0 = readExt(pBoard, 0);
    writeExt(pBoard, 0, Ext0::Offset::set(ext0, OffsetHigh::get(p)));
    pBoard->CurrentModeCRTC1.ulFBPitch = pMode->ulFBPitch;
    return pBoard->ulErrorCode;
}

uint32_t HSLCRTCSelectHiresMode(BoardHandle *pBoard) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    const uint8_t ext3 = readExt(pBoard, 3);
    // With Hires already set nothing is touched, the screen included.
    if (hsl::failed(pBoard) || Ext3::Hires::get(ext3) != 0)
        return pBoard->ulErrorCode;
    uint8_t on = 0;
    HSLDACScreenState(pBoard, &on);
    HSLDACScreenOff(pBoard);
    // The screen is blanked and given a wait of 10 before the Hires bit changes, and it is turned
    // back on only if it was on.
    ClientWait(pBoard, 10);
    writeExt(pBoard, 3, readExt(pBoard, 3) | Ext3::Hires::mask);
    uint8_t misc = 0;
    ClientReadRegisterByte(pBoard, kMiscRead, &misc);
    // Bit 1 (0x02) of the misc output register is cleared and its other bits kept, by reading the
    // read port and writing the write port.
    ClientWriteRegisterByte(pBoard, kMiscWrite, misc & ~0x02u);
    // The sequencer clocking mode is written whole with the screen-off value.
    writeSeq(pBoard, vga::kSeqClockingMode, vga::kSeqScreenOff);
    if (on)
        HSLDACScreenOn(pBoard);
    return pBoard->ulErrorCode;
}

// Nothing is computed once an error is recorded (the clocks it divides by
// may never have been programmed); a memory clock of 0 gives the lowest
// priority, as a negative level would.
uint32_t HSLCRTCSetPriorityRequest(BoardHandle *pBoard) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    uint8_t on = 0;
    HSLDACScreenState(pBoard, &on);
    // Scale runs 0 to 3, as HSLCRTCSet stores it for 8, 15 or 16, 24 and 32 bpp.
    const int64_t s = Ext3::Scale::get(readExt(pBoard, 3));
    uint32_t wide = 0;
    ClientReadRegisterDword(pBoard, kExtData, &wide);
    const uint32_t k = LatencyCode::get(wide);
    // Latency code 1 gives 41, 2 gives 32, and 0 or 3 give 52.
    const int64_t latency = k == 1 ? 41 : k == 2 ? 32 : 52;
    const SysClockInfo &clock = pBoard->CurrentSysClock;
    const uint32_t denominator = clock.ucMemoryClockDiv & 0xF;
    // The memory clock is the system PLL scaled by the divider byte's high nibble over its low
    // nibble; a low nibble of 0 gives 0 instead of a division by zero.
    const int64_t mem = denominator == 0 ? 0
                                         : int64_t(clock.ulSystemPllFreq) *
                                               (clock.ucMemoryClockDiv >> 4) / denominator;
    const int64_t pix = pBoard->CurrentModeCRTC1.lPixClock;
    int64_t hiprilvl = 0, maxhipri = 0;
    if (mem > 0) {
        // Take mem 100, pix 25, scale 1 and latency 52: hiprilvl is (36800 - 2 * 1400) / 6400 = 5
        // and maxhipri 50 / 100 = 0. With pix 150 and scale 3, hiprilvl is (36800 - 31600) / 6400
        // = 0, and maxhipri 6 is capped to 0.
        hiprilvl = (368 * mem - (s + 1) * (mem + latency * pix)) / (64 * mem);
        if (hiprilvl < 0)
            hiprilvl = 0;
        maxhipri = (s + 1) * pix / mem;
        if (maxhipri > hiprilvl)
            maxhipri = hiprilvl;
        if (maxhipri < 0)
            maxhipri = 0;
    }
    // The screen is blanked only for the write to extension 6, then turned back on if it was on.
    HSLDACScreenOff(pBoard);
    writeExt(pBoard, 6,
             Ext6::HiPriLevel::prep(uint32_t(hiprilvl)) | Ext6::MaxHiPri::prep(uint32_t(maxhipri)));
    if (on)
        HSLDACScreenOn(pBoard);
    return pBoard->ulErrorCode;
}

// With line doubling every zoomed line is doubled again: the scan-line
// count becomes 2, 4 or 8 lines a line for zoom 1, 2 or 4.
uint32_t HSLDACSetZoom(BoardHandle *pBoard, uint32_t zoom) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    // Doubling is judged from the current mode, not from a mode passed in.
    const bool doubled = lineDoubling(pBoard, &pBoard->CurrentModeCRTC1);
    // Only the scan-line field of CR9 is replaced; its blank-start bit and other bits are kept.
    uint32_t cr9 = readCrtc(pBoard, vga::kCrtcMaxScanLine) & ~vga::Cr09::ScanLines::mask;
    uint32_t lines = 0;
    switch (zoom) {
    case 1:
        HSLDACWriteRegister(pBoard, XZoom, 0);
        lines = 1;
        break;
    case 2:
        HSLDACWriteRegister(pBoard, XZoom, 1);
        lines = 2;
        break;
    case 4:
        HSLDACWriteRegister(pBoard, XZoom, 3);
        lines = 4;
        break;
    // Any other zoom records HSL_ERR_DAC_ZOOM, leaves XZoom unwritten and leaves lines at 0, so
    // nothing is ORed into the cleared field.
    default:
        SetErr(pBoard, HSL_ERR_DAC_ZOOM);
        break;
    }
    if (doubled)
        lines *= 2;
    // The field holds lines minus one: zoom 2 with doubling gives 4 lines, written as 3.
    if (lines > 0)
        cr9 |= vga::Cr09::ScanLines::prep(lines - 1);
    writeCrtc(pBoard, vga::kCrtcMaxScanLine, cr9);
    return pBoard->ulErrorCode;
}

uint32_t HSLCRTCLock(BoardHandle *pBoard) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    // Setting CR11's protect bit makes CR0 to CR7 read-only again until HSLCRTCUnLock or
    // HSLCRTCSet clears it.
    writeCrtc(pBoard, vga::kCrtcVSyncEnd,
              readCrtc(pBoard, vga::kCrtcVSyncEnd) | vga::Cr11::Protect::mask);
    return pBoard->ulErrorCode;
}

uint32_t HSLCRTCUnLock(BoardHandle *pBoard) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    // The misc output value is read and written back unchanged before the protect bit is cleared.
    uint8_t misc = 0;
    ClientReadRegisterByte(pBoard, kMiscRead, &misc);
    ClientWriteRegisterByte(pBoard, kMiscWrite, misc);
    writeCrtc(pBoard, vga::kCrtcVSyncEnd,
              readCrtc(pBoard, vga::kCrtcVSyncEnd) & ~vga::Cr11::Protect::mask);
    return pBoard->ulErrorCode;
}

uint32_t HSLCRTCDisable(BoardHandle *pBoard) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    // Only the screen-off bit is added; the sequencer's other clocking bits are kept.
    writeSeq(pBoard, vga::kSeqClockingMode,
             readSeq(pBoard, vga::kSeqClockingMode) | vga::kSeqScreenOff);
    return pBoard->ulErrorCode;
}

// A line whose length in 64-bit words falls one short of the unit the
// zoom reads in gets 8 more pixels of back porch, the pixel clock rising
// with it so the line rate stays.
uint32_t HSLCRTCAdjustVideoParameters(BoardHandle *pBoard, ModeInfo *pMode) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    ModeInfo &m = *pMode;
    // t is the whole line in pixels. h converts it to 8-byte units as HSLCRTCSetDisplayStart does,
    // and u is the unit for the zoom.
    const int32_t t = int32_t(m.ulDispWidth) + m.lHFPorch + m.lHBPorch + m.lHSync;
    int32_t u = 0;
    switch (m.lZoom) {
    case 1:
        u = 16;
        break;
    case 2:
        u = 32;
        break;
    case 4:
        u = 64;
        break;
    default:
        // Any zoom other than 1, 2 or 4, or any depth other than 8, 15, 16, 24 or 32, leaves the
        // mode unchanged.
        return pBoard->ulErrorCode;
    }
    int32_t h = 0;
    switch (m.lBpp) {
    case 8:
        h = t >> 3;
        break;
    case 15:
    case 16:
        h = t >> 2;
        break;
    case 24:
        h = (t * 3) >> 3;
        break;
    case 32:
        h = t >> 1;
        break;
    default:
        return pBoard->ulErrorCode;
    }
    // Take zoom 1 and 8 bpp: a line of 1016 pixels is 127 units, and 127 % 16 = 15, one short of
    // 16. So the back porch grows to make 1024 pixels, and a clock of 50000 rises by 50000 * 8 /
    // 1016 = 393 to 50393. t > 0 keeps the division valid.
    if (t > 0 && u - h % u == 1) {
        m.lHBPorch += 8;
        m.lPixClock += int32_t(int64_t(m.lPixClock) * 8 / t);
    }
    return pBoard->ulErrorCode;
}

} // extern "C"
