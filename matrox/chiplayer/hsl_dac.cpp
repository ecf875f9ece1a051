// The integrated DAC: its indexed registers, its set-up for a mode, the PLL
// parameter search every clock uses, the pixel and system PLLs (with the
// guard that keeps the two from beating against each other), and the
// screen and power controls on the DAC side.
#include "hal_error.h"
#include "hsl.h"
#include "hsl_regs.h"

namespace {

using namespace hsl;

// Indexed DAC registers.
constexpr uint8_t XPixelFormat = 0x19, XPixelClock = 0x1A, XGeneral = 0x1D, XMisc = 0x1E,
                  XSysPllM = 0x2C, XSysPllN = 0x2D, XSysPllP = 0x2E, XSysPllStatus = 0x2F,
                  XPixPllM = 0x4C, XPixPllN = 0x4D, XPixPllP = 0x4E, XPixPllStatus = 0x4F;
// Bits of the XPixelClock register as the code below uses them: a two-bit source field where 1
// selects the pixel PLL, a gate bit held set while the PLL is reprogrammed, and the pixel PLL's
// power bit.
constexpr uint8_t kClockSourcePll = 0x1, kClockSourceMask = 0x3, kClockOff = 0x4,
                  kPixPllPower = 0x8;
// Bits of XMisc: HSLDACInit sets the 8-bit table bit first and the DAC-on bit last, HSLDACPowerUp
// sets DAC-on and power-up together, and HSLDACDisableOutput clears only DAC-on.
constexpr uint8_t kMiscDacOn = 0x01, kMiscLut8 = 0x08, kMiscPowerUp = 0x10;
// The bit of either PLL status register that waitLock and the power-cycle retry test.
constexpr uint8_t kPllLocked = 0x40;
// Bits of the option config word: a two-bit system clock source field, a stop bit held while that
// source changes, and the PLL power bit that HSLDACPowerUp sets.
constexpr uint32_t kOptionSource = 0x3, kOptionStop = 0x4, kOptionPllPower = 0x20;
// Miscellaneous output: the clock select (3: the pixel PLL).
constexpr uint8_t kMiscClockSelect = 0x0C;
// Passed to ClientWait twice: once while the pixel PLL is unpowered and once after its power
// returns.
constexpr uint32_t kPowerCycleWait = 10000;
// VCO floor in kHz: a chosen VCO at or below it makes HSLDACComputePLLParam fail.
constexpr uint32_t kVcoFloor = 50000;
// Two VCOs closer than this, in the units of ulPLLFreqRef, make HSLDACAdjustSystemPLL move the
// system PLL away. It is also the least distance that PLL is moved.
constexpr uint32_t kBeatDistance = 600;
// The bit of the kStatus register that HSLDACWaitForVSync polls.
constexpr uint32_t kStatusRetrace = 0x8;
// Placed in the first BIOS register, with the frequency in the second, to ask the BIOS for PLL
// values.
constexpr uint32_t kBiosPllCall = 0xDD01;
// From this chip revision up, HSLDACComputePLLParam asks the BIOS first.
constexpr uint8_t kCondorRevision = 0x80;

// Gives 0 when the board has already failed, since HSLDACReadRegister then leaves v as it was.
uint8_t dacRead(BoardHandle *pBoard, uint8_t index) {
    uint8_t v = 0;
    HSLDACReadRegister(pBoard, index, &v);
    return v;
}

// Read-modify-write where clear is applied before set, so a bit named in both ends up set. With
// clear at 0, bits are only added.
void dacSetBits(BoardHandle *pBoard, uint8_t index, uint8_t set, uint8_t clear = 0) {
    const uint8_t v = dacRead(pBoard, index);
    HSLDACWriteRegister(pBoard, index, uint8_t((v & ~clear) | set));
}

// Reads the selected indexed register until its lock bit shows, at most
// HSL_POLL_READS times; true when it locked.
bool waitLock(BoardHandle *pBoard, uint8_t status) {
    // The index is written once and each later read of the data port returns that register again.
    // False means either a timeout or a failed board, so callers test failed() to tell the two
    // apart.
    ClientWriteRegisterByte(pBoard, kDacIndex, status);
    for (uint32_t reads = 0; reads < HSL_POLL_READS; reads++) {
        uint8_t v = 0;
        ClientReadRegisterByte(pBoard, kDacData, &v);
        if (hsl::failed(pBoard))
            return false;
        if (v & kPllLocked)
            return true;
    }
    return false;
}

// The same bounded poll as waitLock, but on a bit of the dword status register rather than an
// indexed DAC register.
bool waitStatusBit(BoardHandle *pBoard, uint32_t bit) {
    for (uint32_t reads = 0; reads < HSL_POLL_READS; reads++) {
        uint32_t v = 0;
        ClientReadRegisterDword(pBoard, kStatus, &v);
        if (hsl::failed(pBoard))
            return false;
        if (v & bit)
            return true;
    }
    return false;
}

uint32_t option(BoardHandle *pBoard) {
    return readConfig(pBoard, kCfgOption);
}

void writeOption(BoardHandle *pBoard, uint32_t v) {
    ClientWriteConfigSpaceDword(pBoard, kCfgOption, v);
}

// Stops the system clock, moves it to the PCI clock (or back to the PLL)
// and lets it run again, one write at a time.
void selectSystemSource(BoardHandle *pBoard, uint32_t source) {
    // The stop bit goes in alone first, so the source field changes only while the clock is
    // stopped. The third write clears stop and keeps the new source.
    uint32_t v = option(pBoard) | kOptionStop;
    writeOption(pBoard, v);
    v = (v & ~kOptionSource) | source;
    writeOption(pBoard, v);
    writeOption(pBoard, v & ~kOptionStop);
}

// M, N and P sit at three consecutive indices from first. S goes above the 3-bit post divider, so
// p 7 with s 3 gives 0x1F. HSLDACWriteRegister keeps only the low byte.
void programPll(BoardHandle *pBoard, uint8_t first, uint32_t m, uint32_t n, uint32_t p,
                uint32_t s) {
    HSLDACWriteRegister(pBoard, first, m);
    HSLDACWriteRegister(pBoard, uint8_t(first + 1), n);
    HSLDACWriteRegister(pBoard, uint8_t(first + 2), p | s << 3);
}

// The VCO before the post divider is ref x (n+1)/(m+1); for example m 1 and n 7 give 4 x ref.
uint32_t vcoOf(uint32_t ref, uint8_t m, uint8_t n) {
    return (uint32_t(n) + 1) * ref / (uint32_t(m) + 1);
}

} // namespace

extern "C" {

// The index is written before the data port is read. On a failed board *pValue is left as it was.
uint32_t HSLDACReadRegister(BoardHandle *pBoard, uint8_t index, uint8_t *pValue) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    ClientWriteRegisterByte(pBoard, kDacIndex, index);
    ClientReadRegisterByte(pBoard, kDacData, pValue);
    return pBoard->ulErrorCode;
}

// Only the low byte of value reaches the data port.
uint32_t HSLDACWriteRegister(BoardHandle *pBoard, uint8_t index, uint32_t value) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    ClientWriteRegisterByte(pBoard, kDacIndex, index);
    ClientWriteRegisterByte(pBoard, kDacData, value & 0xFF);
    return pBoard->ulErrorCode;
}

uint32_t HSLDACInit(BoardHandle *pBoard, ModeInfo *pMode) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    // A mask of 0xFF lets every pixel bit reach the colour table.
    ClientWriteRegisterByte(pBoard, kDacMask, 0xFF);
    dacSetBits(pBoard, XMisc, kMiscLut8);
    const uint32_t vidCtrl = pBoard->HSLData.ulVidCtrl;
    // Bits 4 and 5 of XGeneral copy bits 0 and 6 of ulVidCtrl. Each is cleared first, so a zero
    // bit in ulVidCtrl clears it.
    dacSetBits(pBoard, XGeneral, uint8_t((vidCtrl & 1) << 4), 0x10);
    dacSetBits(pBoard, XGeneral, uint8_t(((vidCtrl >> 6) & 1) << 5), 0x20);
    uint8_t misc = 0;
    ClientReadRegisterByte(pBoard, kMiscRead, &misc);
    // The negative-polarity bit is set for each sync the mode does not mark positive. A mode with
    // neither flag therefore gets both syncs negative.
    misc &= ~(vga::kMiscHSyncNegative | vga::kMiscVSyncNegative);
    if ((pMode->lSignalMode & SIGNAL_HSYNC_POSITIVE) == 0)
        misc |= vga::kMiscHSyncNegative;
    if ((pMode->lSignalMode & SIGNAL_VSYNC_POSITIVE) == 0)
        misc |= vga::kMiscVSyncNegative;
    ClientWriteRegisterByte(pBoard, kMiscWrite, misc);
    uint8_t format = 0;
    // The format code follows the depth: 8, 15, 16, 24 and 32 give 0, 1, 2, 3 and 7. Any other
    // depth records HSL_ERR_DAC_DEPTH.
    switch (pMode->lBpp) {
    case 8:
        format = 0;
        break;
    case 15:
        format = 1;
        break;
    case 16:
        format = 2;
        break;
    case 24:
        format = 3;
        break;
    case 32:
        format = 7;
        break;
    default:
        SetErr(pBoard, HSL_ERR_DAC_DEPTH);
        break;
    }
    HSLDACWriteRegister(pBoard, XPixelFormat, format);
    if (pMode->lBpp != 8) {
        // Direct colour goes through the table as a ramp per component.
        ClientWriteRegisterByte(pBoard, kDacIndex, 0);
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t r = i, g = i, b = i;
            // For 15 bits every component is i x 8 kept to a byte, so entry 31 gives 248 and entry
            // 32 wraps to 0. 16 bits does the same for red and blue but uses i x 4 for green,
            // reaching 252 at entry 63. 24 and 32 bits keep the identity ramp.
            if (pMode->lBpp == 15) {
                r = g = b = i << 3;
            } else if (pMode->lBpp == 16) {
                r = b = i << 3;
                g = i << 2;
            }
            ClientWriteRegisterByte(pBoard, kDacPalette, r & 0xFF);
            ClientWriteRegisterByte(pBoard, kDacPalette, g & 0xFF);
            ClientWriteRegisterByte(pBoard, kDacPalette, b & 0xFF);
        }
    }
    // The DAC is switched on only after the format and the table are written.
    dacSetBits(pBoard, XMisc, kMiscDacOn);
    return pBoard->ulErrorCode;
}

// Below 50 MHz of VCO the search has nothing to choose from: that is
// recorded as an error and no value is handed back, so no PLL is
// programmed with whatever the caller's variables held.
uint32_t HSLDACComputePLLParam(BoardHandle *pBoard, uint32_t freqKHz, uint32_t selector,
                               uint32_t *pM, uint32_t *pN, uint32_t *pP, uint32_t *pS) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    const HSLData &d = pBoard->HSLData;
    // The BIOS is asked only from revision kCondorRevision up, and only while bit 2 of PInS byte
    // 95 is clear.
    if (pBoard->ulChipRev >= kCondorRevision && (d.aucPInS[95] & 0x04) == 0) {
        BiosCallRegisters regs{};
        regs.aulReg[0] = kBiosPllCall;
        regs.aulReg[1] = freqKHz;
        ClientCallBiosInt10(pBoard, &regs);
        if (hsl::failed(pBoard))
            return pBoard->ulErrorCode;
        // A BIOS service that did not answer leaves the frequency in the
        // word; its bytes are no PLL values, so search as other boards do.
        const uint32_t v = regs.aulReg[1];
        // The answer packs N in bits 0-7, M in bits 8-15, P in bits 16-18 and S in bits 19-23.
        if (v != freqKHz) {
            *pN = v & 0xFF;
            *pM = (v >> 8) & 0xFF;
            *pP = (v >> 16) & 7;
            *pS = (v >> 19) & 0x1F;
            return pBoard->ulErrorCode;
        }
    }
    // A nonzero selector uses the system PLL's VCO limit and zero uses the pixel PLL's. Raising
    // the limit to the frequency makes post divider 0 always fit.
    uint32_t limit = selector != 0 ? d.ulSystemVCOMax : d.ulVCOMax;
    if (freqKHz > limit)
        limit = freqKHz;
    // The search stops at the first error within 0.5 %, which is 125 kHz for 25175 kHz.
    const uint32_t tolerance = freqKHz * 5 / 1000;
    // Dividers are tried largest first, so the largest one whose VCO stays within the limit wins.
    // With a limit of 220000, 25175 kHz x 8 = 201400 fits and p is 7.
    static const uint32_t kPostDividers[] = {7, 3, 1, 0};
    uint32_t p = 0;
    for (uint32_t candidate : kPostDividers)
        if (uint64_t(freqKHz) * (candidate + 1) <= limit) {
            p = candidate;
            break;
        }
    // S comes from the VCO band: below 100000 it is 0, below 140000 it is 1, below 180000 it is 2,
    // and otherwise 3. The 201400 of the example gives 3.
    const uint32_t vco = freqKHz * (p + 1);
    if (vco <= kVcoFloor)
        return SetErr(pBoard, HSL_ERR_DAC_PLL_RANGE);
    uint32_t best = 0xFFFFFFFFu, bestM = 0, bestN = 0;
    // M runs from 1 to 6 and N from 7 to 127. Each candidate is the VCO divided by the post
    // divider. The first pair within tolerance ends both loops; otherwise the pair with the least
    // error is kept.
    for (uint32_t m = 1; m <= 6 && best > tolerance; m++)
        for (uint32_t n = 7; n <= 127 && best > tolerance; n++) {
            const uint32_t f = (n + 1) * d.ulPLLFreqRef / ((m + 1) * (p + 1));
            const uint32_t e = f > freqKHz ? f - freqKHz : freqKHz - f;
            if (e < best) {
                best = e;
                bestM = m;
                bestN = n;
            }
        }
    *pM = bestM;
    *pN = bestN;
    *pP = p;
    *pS = vco < 100000 ? 0 : vco < 140000 ? 1 : vco < 180000 ? 2 : 3;
    return pBoard->ulErrorCode;
}

uint32_t HSLDACPIXPLLSET(BoardHandle *pBoard, ModeInfo *pMode) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    uint32_t m = 0, n = 0, p = 0, s = 0;
    // Selector 0 takes the pixel PLL's VCO limit.
    HSLDACComputePLLParam(pBoard, uint32_t(pMode->lPixClock), 0, &m, &n, &p, &s);
    // The pixel clock is gated off before the misc output selects the pixel PLL and the new values
    // go in. It is ungated only after the lock wait and the sequencer change.
    dacSetBits(pBoard, XPixelClock, kClockOff);
    uint8_t misc = 0;
    ClientReadRegisterByte(pBoard, kMiscRead, &misc);
    ClientWriteRegisterByte(pBoard, kMiscWrite, misc | kMiscClockSelect);
    programPll(pBoard, XPixPllM, m, n, p, s);
    dacSetBits(pBoard, XPixelClock, kClockSourcePll, kClockSourceMask);
    // The failed() test keeps a board error from being taken for a lost lock.
    if (!waitLock(pBoard, XPixPllStatus) && !hsl::failed(pBoard)) {
        // Cycling the PLL's power lets a stuck loop start again.
        dacSetBits(pBoard, XPixelClock, 0, kPixPllPower);
        ClientWait(pBoard, kPowerCycleWait);
        dacSetBits(pBoard, XPixelClock, kPixPllPower);
        ClientWait(pBoard, kPowerCycleWait);
        // After the power cycle the status is read once, not polled.
        if ((dacRead(pBoard, XPixPllStatus) & kPllLocked) == 0)
            SetErr(pBoard, HSL_ERR_DAC_PIXEL_PLL);
    }
    const uint8_t seq1 = readSeq(pBoard, vga::kSeqClockingMode);
    writeSeq(pBoard, vga::kSeqClockingMode, seq1 & ~vga::kSeqDotClock);
    dacSetBits(pBoard, XPixelClock, 0, kClockOff);
    // This runs after every pixel PLL change, so the system PLL can be moved away from the new
    // pixel VCO.
    HSLDACAdjustSystemPLL(pBoard);
    return pBoard->ulErrorCode;
}

// Both VCOs are computed from the M and N registers as programmed, not from a stored mode.
uint32_t HSLDACAdjustSystemPLL(BoardHandle *pBoard) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    const uint8_t pixM = dacRead(pBoard, XPixPllM), pixN = dacRead(pBoard, XPixPllN);
    dacRead(pBoard, XPixPllP);
    const uint8_t sysM = dacRead(pBoard, XSysPllM), sysN = dacRead(pBoard, XSysPllN),
                  sysP = dacRead(pBoard, XSysPllP);
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    const uint32_t ref = pBoard->HSLData.ulPLLFreqRef;
    const uint32_t a = vcoOf(ref, sysM, sysN), b = vcoOf(ref, pixM, pixN);
    const uint32_t distance = a > b ? a - b : b - a;
    if (distance >= kBeatDistance)
        return pBoard->ulErrorCode;
    // The system VCO is set below the pixel VCO by 0.7 % of it or by kBeatDistance, whichever is
    // larger. A pixel VCO of 200000 gives a step of 1400 and a VCO of 198600. Dividing by the post
    // divider from the low 3 bits of the system P register gives the frequency, 99300 for P 1.
    // That frequency goes to the system clock slot in a copy of the current settings.
    const uint32_t step = b * 7 / 1000;
    const uint32_t vco = b - (step >= kBeatDistance ? step : kBeatDistance);
    SysClockInfo lowered = pBoard->CurrentSysClock;
    lowered.ulSystemPllFreq = vco / ((sysP & 7u) + 1);
    callSlot(pBoard, HSL_SLOT_PROGRAM_SYSTEM_CLOCK, &lowered);
    return pBoard->ulErrorCode;
}

// Selector 1 takes the system PLL's VCO limit. The system clock runs from source 0 while the PLL
// is programmed and goes back to source 1 even when no lock was seen.
uint32_t HSLDACSYSPLLSET(BoardHandle *pBoard, uint32_t freqKHz) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    uint32_t m = 0, n = 0, p = 0, s = 0;
    HSLDACComputePLLParam(pBoard, freqKHz, 1, &m, &n, &p, &s);
    selectSystemSource(pBoard, 0);
    programPll(pBoard, XSysPllM, m, n, p, s);
    if (!waitLock(pBoard, XSysPllStatus))
        SetErr(pBoard, HSL_ERR_DAC_SYSTEM_PLL);
    selectSystemSource(pBoard, 1);
    return pBoard->ulErrorCode;
}

// Returns without an error when the retrace bit is not seen within HSL_POLL_READS reads.
uint32_t HSLDACWaitForVSync(BoardHandle *pBoard) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    waitStatusBit(pBoard, kStatusRetrace);
    return pBoard->ulErrorCode;
}

// *pOn is 1 when the screen-off bit of the sequencer clocking mode is clear. It is left untouched
// if the read failed.
uint32_t HSLDACScreenState(BoardHandle *pBoard, uint8_t *pOn) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    const uint8_t seq1 = readSeq(pBoard, vga::kSeqClockingMode);
    if (!hsl::failed(pBoard))
        *pOn = (seq1 & vga::kSeqScreenOff) == 0 ? 1 : 0;
    return pBoard->ulErrorCode;
}

uint32_t HSLDACScreenOff(BoardHandle *pBoard) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    // Read-modify-write of the sequencer clocking mode that changes only the screen-off bit;
    // HSLDACScreenOn clears the same bit.
    writeSeq(pBoard, vga::kSeqClockingMode,
             readSeq(pBoard, vga::kSeqClockingMode) | vga::kSeqScreenOff);
    return pBoard->ulErrorCode;
}

uint32_t HSLDACScreenOn(BoardHandle *pBoard) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    writeSeq(pBoard, vga::kSeqClockingMode,
             readSeq(pBoard, vga::kSeqClockingMode) & ~vga::kSeqScreenOff);
    return pBoard->ulErrorCode;
}

uint32_t HSLDACPowerUp(BoardHandle *pBoard) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    // System PLL power comes first and then the pixel PLL's, each followed by a lock wait whose
    // result is not checked. The DAC output and power-up bits go on last.
    writeOption(pBoard, option(pBoard) | kOptionPllPower);
    waitLock(pBoard, XSysPllStatus);
    dacSetBits(pBoard, XPixelClock, kPixPllPower);
    waitLock(pBoard, XPixPllStatus);
    dacSetBits(pBoard, XMisc, kMiscDacOn | kMiscPowerUp);
    return pBoard->ulErrorCode;
}

uint32_t HSLDACDisableOutput(BoardHandle *pBoard) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    // Only the DAC-on bit is cleared; the power-up bit and the other XMisc bits stay as they are.
    dacSetBits(pBoard, XMisc, 0, kMiscDacOn);
    return pBoard->ulErrorCode;
}

uint32_t HSLDACSenceMonitorLoad(BoardHandle *pBoard, uint8_t *pLoaded) {
    if (hsl::failed(pBoard))
        return pBoard->ulErrorCode;
    *pLoaded = 1;
    return pBoard->ulErrorCode;
}

} // extern "C"
