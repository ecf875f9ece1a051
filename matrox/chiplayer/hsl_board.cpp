// The board steps the chip families share (hsl_board.h).
#include "hsl_board.h"

#include "hal.h"
#include "hal_addon.h"
#include "hal_error.h"
#include "hal_i2c.h"
#include "hal_monitor.h"
#include "hal_dispatch.h"
#include "hsl_ecl.h"
#include "hsl_mav_tables.h"

namespace {

using namespace hsl;

// Config-space offsets. The subsystem ID is saved from 0x2C but restored by a write to 0x4C, so
// both offsets are needed. boardCrtcInfo copies the interrupt dword into ulIntCtrlReg.
constexpr uint32_t kCfgRegisters = 0x14, kCfgSubsystem = 0x2C, kCfgInterrupt = 0x3C,
                   kCfgSubsystemWrite = 0x4C, kCfgAgpCommand = 0xF8;
// The register mask clears the low 14 bits, which matches the 16 KiB window of kRegisterBytes: a
// config value of 0xE8004008 gives the base 0xE8004000. The frame buffer mask keeps only the top
// byte, so that base lies on a 16 MiB boundary.
constexpr uint32_t kRegisterMask = 0xFFFFC000u, kFrameBufferMask = 0xFF000000u;
constexpr uint32_t kRegisterBytes = 0x4000;
// Status bits polled by boardWaitEngineNotBusy: bit 16 must read clear, then bit 17 must read set.
constexpr uint32_t kStatusBusy = 0x10000, kStatusIdle = 0x20000;
// Registers copied on power save. They go to slots 0, 1, 4 and 5 of aulPowerSave, in this order;
// slots 2 and 3 hold the two DAC words.
constexpr uint32_t kPowerRegs[] = {0x1E70, 0x1E1C, 0x1E58, 0x1E5C};
// DAC index registers. Bit 0x04 of XPixelClock is set only while the saved DAC words are written
// back. On the switch to VGA, XMisc has bit 0x01 set and bit 0x08 cleared.
constexpr uint8_t XPixelClock = 0x1A, XMisc = 0x1E;

// Packs three consecutive DAC registers into a 24-bit value, with the first register as the high
// byte: first 0x44 reading 0x12, 0x34, 0x56 gives 0x123456. Bits 24 to 31 are always zero.
uint32_t dacWord(BoardHandle *b, uint8_t first) {
    return uint32_t(dacRead(b, first)) << 16 | uint32_t(dacRead(b, uint8_t(first + 1))) << 8 |
           dacRead(b, uint8_t(first + 2));
}

// Inverse of dacWord, written high byte first. Bits 24 to 31 of w are dropped, so a value from
// dacWord round-trips unchanged.
void dacWriteWord(BoardHandle *b, uint8_t first, uint32_t w) {
    HSLDACWriteRegister(b, first, (w >> 16) & 0xFF);
    HSLDACWriteRegister(b, uint8_t(first + 1), (w >> 8) & 0xFF);
    HSLDACWriteRegister(b, uint8_t(first + 2), w & 0xFF);
}

// Adds the bytes modulo 256, the EDID checksum rule under which a good block sums to zero. For n
// of 0 it returns true.
bool sumsToZero(const uint8_t *p, uint32_t n) {
    uint8_t s = 0;
    for (uint32_t i = 0; i < n; i++)
        s = uint8_t(s + p[i]);
    return s == 0;
}

// Only a recorded error is reset, which lets a retry loop start each attempt with the board usable
// again.
void clearPending(BoardHandle *b) {
    if (failed(b))
        b->ulErrorCode = HAL_OK;
}

// The result of an EDID read; the read never fails, whatever it met.
uint32_t setMonitorResult(BoardHandle *b, MonitorInfo &m, bool ok, uint32_t version) {
    // The version is kept only with a good read; a failure stores 0 however many attempts reported
    // a version.
    m.ulEDIDVersion = ok ? version : 0;
    if (ok)
        m.flMonitor |= MONITOR_CONNECTED | MONITOR_EDID_VALID;
    else
        m.flMonitor &= ~uint32_t(MONITOR_CONNECTED | MONITOR_EDID_VALID);
    // Whatever error the last attempt left is dropped here, so callers learn the outcome from
    // flMonitor and ulEDIDVersion.
    clearPending(b);
    return b->ulErrorCode;
}

} // namespace

namespace hsl {

// Reads each base from config space, masks it to its alignment, maps it (16 KiB of registers,
// frameBufferBytes of memory) and keeps it in HSLData, where boardValidatePhysAddr later compares
// against it. It must therefore run before that check. With an error already recorded, nothing is
// read or mapped.
uint32_t boardInitAccess(BoardHandle *pBoard, uint32_t frameBufferBytes) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    HSLData &d = pBoard->HSLData;
    d.ulBaseRegister = readConfig(pBoard, kCfgRegisters) & kRegisterMask;
    ClientOpenRegisterBase(pBoard, d.ulBaseRegister, kRegisterBytes);
    d.ulFrameBuffer = readConfig(pBoard, kCfgFrameBuffer) & kFrameBufferMask;
    ClientOpenMemoryBase(pBoard, d.ulFrameBuffer, frameBufferBytes);
    return pBoard->ulErrorCode;
}

uint32_t boardValidatePhysAddr(BoardHandle *pBoard) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    const uint32_t regs = readConfig(pBoard, kCfgRegisters) & kRegisterMask;
    const uint32_t fb = readConfig(pBoard, kCfgFrameBuffer) & kFrameBufferMask;
    // The failed() test keeps any code a config read recorded rather than overwriting it. Either
    // base moving since boardInitAccess is reported, e.g. a register base read as 0xE8008000
    // against a stored 0xE8004000.
    if (!failed(pBoard) &&
        (regs != pBoard->HSLData.ulBaseRegister || fb != pBoard->HSLData.ulFrameBuffer))
        pBoard->ulErrorCode = HSL_ERR_PHYS_ADDR;
    return pBoard->ulErrorCode;
}

// Waits in two stages: first until the busy bit reads clear, then until the idle bit reads set, so
// both must agree before it returns.
uint32_t boardWaitEngineNotBusy(BoardHandle *pBoard) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    // A failed read ends the waits: the sequence touches the board no more.
    while ((readReg(pBoard, kStatus) & kStatusBusy) != 0 && !failed(pBoard)) {
    }
    while ((readReg(pBoard, kStatus) & kStatusIdle) == 0 && !failed(pBoard)) {
    }
    return pBoard->ulErrorCode;
}

// Copies the pixel clock limits into the CRTC info slots, slots 2 and 3 both taking the 8 bpp
// limit. Slot 7 gets 0x8001, not the 0x3026 that doubledByDac in hsl_crtc.cpp tests, so while it
// holds this value pitch and display start are not doubled. Unlike the other steps, this runs even
// with an error recorded.
void boardCrtcInfo(BoardHandle *pBoard) {
    const HSLData &d = pBoard->HSLData;
    uint32_t *info = pBoard->flCRTCInfo;
    info[2] = info[3] = d.ulPclkMax8;
    info[4] = d.ulPclkMax16;
    info[5] = d.ulPclkMax24;
    info[6] = d.ulPclkMax32;
    info[7] = 0x8001;
    info[8] = 0;
    ClientReadConfigSpaceDword(pBoard, kCfgInterrupt, &pBoard->ulIntCtrlReg);
}

// Fills the TV and I2C entries of a jump table. altReaders swaps only the SCL and SDA getters for
// the alternate ones. The setters and every TV entry except the modify slot are written the same
// either way.
void boardTvAndI2CSlots(HSLJumpSlot *s, bool modifyTv, bool altReaders) {
    s[HSL_SLOT_GET_TV_PARAMETERS] = slotOf(HSLMAVGetTVParameters);
    // Left out, the slot keeps the routine that answers "not initialised".
    if (modifyTv)
        s[HSL_SLOT_MODIFY_TV_PARAMETERS] = slotOf(HSLMAVModifyTVParameters);
    s[HSL_SLOT_GET_TV_PROC_AMP] = slotOf(HSLMAVGetTVProcAmp);
    s[HSL_SLOT_SET_TV_PROC_AMP] = slotOf(HSLMAVSetTVProcAmp);
    s[HSL_SLOT_SET_TV_STANDARD] = slotOf(HSLMAVSetTVStandard);
    s[HSL_SLOT_SET_TV_CABLE_TYPE] = slotOf(HSLMAVSetTVCableType);
    s[HSL_SLOT_DETECT_TV] = slotOf(HSLMAVDetectTV);
    s[HSL_SLOT_SET_TV_OUT_MODE] = slotOf(HSLMAVSetTVOutMode);
    s[HSL_SLOT_SET_TV_COLOR_BAR_MODE] = slotOf(HSLMAVSetTVColorBarMode);
    s[HSL_SLOT_SET_TV_PASS_THROUGH_MODE] = slotOf(HSLMAVSetTVPassThroughMode);
    s[HSL_SLOT_SET_TV_DISABLE_MODE] = slotOf(HSLMAVSetTVDisableMode);
    s[HSL_SLOT_I2C_SET_SCL] = slotOf(HSLDACI2CSetSCL);
    s[HSL_SLOT_I2C_GET_SCL] = altReaders ? slotOf(HSLDACI2CAltGetSCL) : slotOf(HSLDACI2CGetSCL);
    s[HSL_SLOT_I2C_SET_SDA] = slotOf(HSLDACI2CSetSDA);
    s[HSL_SLOT_I2C_GET_SDA] = altReaders ? slotOf(HSLDACI2CAltGetSDA) : slotOf(HSLDACI2CGetSDA);
    s[HSL_SLOT_GET_MAX_I2C_CLOCK] = slotOf(HSLDACGetMaxI2CClock);
}

// Only two states act. HSL_POWER_SAVE copies DAC, config and register state into aulPowerSave and
// HSLData, and HSL_POWER_RESTORE writes it back. Any other state changes nothing and returns the
// current code. A restore writes whatever the save slots hold, so it relies on an earlier save.
uint32_t boardSetPowerState(BoardHandle *pBoard, uint32_t state, const BoardSteps &f) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    HSLData &d = pBoard->HSLData;
    uint32_t *save = d.aulPowerSave;
    if (state == HSL_POWER_SAVE) {
        // The engine is drained before anything is read, so the saved registers are not caught
        // mid-operation.
        f.waitEngineNotBusy(pBoard);
        save[2] = dacWord(pBoard, 0x44);
        save[3] = dacWord(pBoard, 0x48);
        ClientReadConfigSpaceDword(pBoard, kCfgAgpCommand, &d.ulCS_PCI_AGP_CMD);
        ClientReadConfigSpaceDword(pBoard, kCfgSubsystem, &d.ulCS_PCI_SubSysID);
        // With powerSaves1E70 false, slot 0 is neither read here nor written back on restore.
        if (f.powerSaves1E70)
            ClientReadRegisterDword(pBoard, kPowerRegs[0], &save[0]);
        ClientReadRegisterDword(pBoard, kPowerRegs[1], &save[1]);
        ClientReadRegisterDword(pBoard, kPowerRegs[2], &save[4]);
        ClientReadRegisterDword(pBoard, kPowerRegs[3], &save[5]);
        // The zero marks the system clock as unprogrammed; HSLCRTCSetPriorityRequest in
        // hsl_crtc.cpp turns a zero clock into zero priority levels.
        if (!failed(pBoard))
            pBoard->CurrentSysClock.ulSystemPllFreq = 0;
    } else if (state == HSL_POWER_RESTORE) {
        // The screen goes dark first and nothing in the restore turns it back on.
        HSLDACScreenOff(pBoard);
        // restoreClearsStrap1 drops bit 1 (value 2) of flStraps before powerUp runs.
        if (f.restoreClearsStrap1)
            pBoard->flStraps &= ~2u;
        // The chip is powered and given the VGA system clock before any saved value goes back.
        f.powerUp(pBoard);
        f.programSystemClock(pBoard, &pBoard->SysClockVGA);
        // Bit 0x04 of XPixelClock is set around the two DAC word writes and cleared after them;
        // the register's other bits are kept.
        HSLDACWriteRegister(pBoard, XPixelClock, dacRead(pBoard, XPixelClock) | 0x04);
        dacWriteWord(pBoard, 0x44, save[2]);
        dacWriteWord(pBoard, 0x48, save[3]);
        HSLDACWriteRegister(pBoard, XPixelClock, dacRead(pBoard, XPixelClock) & ~0x04u);
        ClientWriteConfigSpaceDword(pBoard, kCfgAgpCommand, d.ulCS_PCI_AGP_CMD);
        // The subsystem ID read from 0x2C at save goes back through 0x4C.
        ClientWriteConfigSpaceDword(pBoard, kCfgSubsystemWrite, d.ulCS_PCI_SubSysID);
        if (f.powerSaves1E70)
            ClientWriteRegisterDword(pBoard, kPowerRegs[0], save[0] | 8);
        ClientWriteRegisterDword(pBoard, kPowerRegs[1], save[1]);
        ClientWriteRegisterDword(pBoard, kPowerRegs[2], save[4]);
        ClientWriteRegisterDword(pBoard, kPowerRegs[3], save[5]);
    }
    return pBoard->ulErrorCode;
}

// Leaves the chip's own mode for VGA. The engine is drained and the CRTC outputs cut first, and
// the DAC and extension registers are reset. Then the default VGA registers, palette and VGA clock
// are loaded. disableCrtc2Output may be null and is then skipped.
uint32_t boardSwitchToVGA(BoardHandle *pBoard, const BoardSteps &f) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    f.waitEngineNotBusy(pBoard);
    f.disableCrtc1Output(pBoard);
    if (f.disableCrtc2Output != nullptr)
        f.disableCrtc2Output(pBoard);
    HSLDACWriteRegister(pBoard, XMisc, dacRead(pBoard, XMisc) | 0x01);
    uint8_t on = 0;
    // The screen state is taken before blanking so that it can be restored at the end.
    HSLDACScreenState(pBoard, &on);
    HSLDACScreenOff(pBoard);
    HSLDACWriteRegister(pBoard, XMisc, dacRead(pBoard, XMisc) & ~0x08u);
    HSLDACWriteRegister(pBoard, 0x06, 0);
    // Register 0x38 is XZoom in hsl_crtc.cpp; 0 is the value HSLDACSetZoom writes for zoom 1.
    HSLDACWriteRegister(pBoard, 0x38, 0);
    // Ext1 holds only the syncs-off bit until the VGA registers are written, then 0. Ext3 of 0
    // clears the Hires bit that HSLCRTCSelectHiresMode checks.
    writeExt(pBoard, 1, Ext1::SyncsOff::mask);
    writeExt(pBoard, 3, 0);
    // An error here stops the switch before the VGA tables are loaded, leaving the screen blanked.
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    VgaInfo text = HSLVGAInfoDefault;
    HSLVGAWriteVgaInfo(pBoard, &text);
    writeExt(pBoard, 1, 0);
    // The palette index is set to 0 once, then the default table is streamed byte by byte through
    // the data port, with the DAC stepping through the entries itself.
    ClientWriteRegisterByte(pBoard, kDacIndex, 0);
    for (uint8_t v : HSLVGADacDefault)
        ClientWriteRegisterByte(pBoard, kDacPalette, v);
    f.programSystemClock(pBoard, &pBoard->SysClockVGA);
    if (on)
        HSLDACScreenOn(pBoard);
    // The mode record's sizes are zeroed only on success, so after a failure it still describes
    // the mode that was set.
    if (!failed(pBoard)) {
        ModeInfo &m = pBoard->CurrentModeCRTC1;
        m.ulDispWidth = 0;
        m.lDispHeight = m.lDeskWidth = m.lDeskHeight = 0;
    }
    return pBoard->ulErrorCode;
}

uint32_t boardReadHD15Edid(BoardHandle *pBoard, MonitorInfo &m, uint32_t port, bool secondBus) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    bool ok = false;
    uint32_t version = 0;
    for (int attempt = 0; attempt < 16 && !ok; attempt++) {
        clearPending(pBoard);
        if (secondBus)
            pBoard->HSLData.ulI2CChannel2Cache = 0x7F;
        uint8_t edid[128] = {};
        HALPReadDDCByte(pBoard, port, DDC_ADDRESS, 0, edid, 128);
        version = 0;
        HALPGetEDIDVersion(pBoard, edid, &version);
        if (failed(pBoard) || (version >> 4) != 1)
            continue;
        for (int i = 0; i < 128; i++)
            m.aucEDID[i] = edid[i];
        ok = sumsToZero(edid, 128);
    }
    return setMonitorResult(pBoard, m, ok, version);
}

// Reads the panel's EDID into SecondMonitor, trying 0xA6, 0xA2 and 0xA0 in that order on the panel
// link port, for up to two rounds. Each round first caches the panel link module register. A
// version whose bits above the low four are 2 gets a second 128-byte block read from offset 128,
// so m.aucEDID must hold 256 bytes; a value of 1 gives one block.
uint32_t boardReadFlatPanelEdid(BoardHandle *pBoard) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    static const uint32_t kAddresses[] = {0xA6, 0xA2, 0xA0};
    MonitorInfo &m = pBoard->SecondMonitor;
    HSLData &d = pBoard->HSLData;
    bool ok = false;
    uint32_t version = 0;
    for (int attempt = 0; attempt < 2 && !ok; attempt++) {
        clearPending(pBoard);
        uint8_t reg = 0;
        HSLReadPanelLinkModuleRegister(pBoard, &reg);
        if (!failed(pBoard))
            d.ulI2CChannel2Cache = reg;
        for (uint32_t address : kAddresses) {
            uint8_t edid[256] = {};
            HALPReadDDCByte(pBoard, d.ucI2CPortPanelLink, address, 0, edid, 128);
            version = 0;
            HALPGetEDIDVersion(pBoard, edid, &version);
            // An address nobody answers at is no panel: the panel may sit at
            // one of the next.
            if (failed(pBoard)) {
                clearPending(pBoard);
                continue;
            }
            uint32_t bytes = 0;
            if ((version >> 4) == 2) {
                HALPReadDDCByte(pBoard, d.ucI2CPortPanelLink, address, 128, edid + 128, 128);
                bytes = 256;
            } else if ((version >> 4) == 1) {
                bytes = 128;
            } else {
                // Any other version is not an error: the next address is tried with nothing to
                // clear.
                continue;
            }
            if (failed(pBoard)) {
                clearPending(pBoard);
                continue;
            }
            for (uint32_t i = 0; i < bytes; i++)
                m.aucEDID[i] = edid[i];
            ok = sumsToZero(edid, bytes);
            // The first address that yields a block ends the round, even when the checksum fails;
            // a failed checksum then sends the next round back to 0xA6.
            break;
        }
    }
    return setMonitorResult(pBoard, m, ok, version);
}

} // namespace hsl
