// The board-information sequence, the chip dispatch and the public entry
// points that hand a call to the board's chip family through its operation
// table; the VGA text-mode save and restore.
#include <stdarg.h>

#include "client.h"
#include "hal.h"
#include "hal_error.h"
#include "hal_monitor.h"
#include "hal_dispatch.h"
#include "hal_vidparam.h"
#include "hsl_con.h"
#include "hsl_ecl.h"
#include "hsl_regs.h"
#include "hsl_tou.h"
#include "hsl_tou_mode.h"

namespace {

// The revision HALGetBoardInfo writes into the data block, the jump table and the board handle.
constexpr uint32_t kHalStructRev = 1;
// For device 0x0525, chip revisions below this value take the toucan (TOU) routines and revisions
// at or above it take the condor (CON) routines.
constexpr uint8_t kCondorRevision = 0x80;

// The marker HSLInit stores in every slot; callSlot compares each slot against it before calling.
HSLJumpSlot notInitialised() {
    return reinterpret_cast<HSLJumpSlot>(HSLTBLNotInitFunction);
}

// Calls slot `slot` with its own argument types; an empty slot answers
// through HSLTBLNotInitFunction itself, which takes any arguments.
template <class... Args> uint32_t callSlot(BoardHandle *pBoard, int slot, Args... args) {
    // The cast below treats the slot as taking exactly the argument types of the call, so each
    // dispatcher must pass the types the chip routine declares; this is why the TV dispatchers
    // narrow some words to uint8_t.
    const HSLJumpSlot fn = pBoard->HSLJumpTable.apfnSlot[slot];
    if (fn == notInitialised())
        return HSLTBLNotInitFunction(pBoard);
    return reinterpret_cast<uint32_t (*)(BoardHandle *, Args...)>(fn)(pBoard, args...);
}

// The error code is cleared first so the caller gets the slot's own outcome rather than an earlier
// call's. The slot's return value is dropped, and ulErrorCode is the result.
template <class... Args> uint32_t dispatch(BoardHandle *pBoard, int slot, Args... args) {
    pBoard->ulErrorCode = HAL_OK;
    callSlot(pBoard, slot, args...);
    return pBoard->ulErrorCode;
}

template <class F> HSLJumpSlot slotOf(F fn) {
    return reinterpret_cast<HSLJumpSlot>(fn);
}

// The largest total either CRTC's fields hold: the first CRTC counts the
// line in characters (9 bits, less five) and the frame in 12 bits.
constexpr int64_t kMaxTotal = 4096;

// The one mode whose CRTC runs from the TV encoder's own tables instead of
// the record's timing: toucan's YUV route on the second CRTC (the tables'
// record on the first revision, the ITU-656 stream's parameters on later
// ones). Every other television route programs a CRTC from the record's
// porches; condor's YUV route does too, and on the single-head families the
// same bits can choose a panel route.
bool timingFromEncoderTables(const BoardHandle &b, const ModeInfo &m) {
    // This only holds once the extra jump table has put HSLTOUSetMode in the set-mode slot. Before
    // that the comparison fails and the record's own timing is checked.
    return b.HSLJumpTable.apfnSlot[HSL_SLOT_SET_MODE] == slotOf(HSLTOUSetMode) &&
           (uint32_t(m.lModeType) & MODE_TYPE_ROUTE_MASK) == MODE_TYPE_ROUTE_CRTC2_TV_YUV;
}

// A timing the CRTCs can be programmed with: no negative porch, sync or
// border, a blank on both axes (totals larger than the visible size) and
// totals within the CRTC's fields, so every register value computed from it
// fits a signed word.
bool timingFits(const BoardHandle &b, const ModeInfo &m) {
    if (timingFromEncoderTables(b, m))
        return true;
    // All eight parts count toward a total, so any negative part is refused before any sum is
    // formed.
    const int32_t parts[] = {m.lHFPorch, m.lHSync, m.lHBPorch, m.lHOvscan,
                             m.lVFPorch, m.lVSync, m.lVBPorch, m.lVOvscan};
    for (int32_t p : parts)
        if (p < 0)
            return false;
    // The width is unsigned and cannot go negative; only the height needs this test.
    if (m.lDispHeight < 0)
        return false;
    // Widening to 64 bits keeps the sums of 32-bit fields from overflowing. Example: 640 + 0 + 16
    // + 96 + 48 gives an htotal of 800, and 480 + 10 + 2 + 33 gives a vtotal of 525; both pass.
    const int64_t width = m.ulDispWidth, height = m.lDispHeight;
    const int64_t htotal = width + 2 * int64_t(m.lHOvscan) + m.lHFPorch + m.lHSync + m.lHBPorch;
    const int64_t vtotal = height + 2 * int64_t(m.lVOvscan) + m.lVFPorch + m.lVSync + m.lVBPorch;
    // With every horizontal part zero, htotal equals width and the timing is refused. A total of
    // exactly 4096 is still accepted.
    return htotal > width && vtotal > height && htotal <= kMaxTotal && vtotal <= kMaxTotal;
}

// The three routines HSLInit calls, in this order, to bring up one chip family.
struct Family {
    HSLJumpSlot initAccess, getBoardInfo, initExtra;
};

} // namespace

extern "C" {

// An earlier error is kept, so the first failure reported on a handle survives later calls to
// empty slots. The function is variadic, so it can stand in for a slot of any signature.
uint32_t HSLTBLNotInitFunction(BoardHandle *pBoard, ...) {
    if (IsNotAnError(pBoard->ulErrorCode))
        SetErr(pBoard, HSL_ERR_SLOT_NOT_INITIALISED);
    return pBoard->ulErrorCode;
}

uint32_t HSLInitDeviceJumpTable(BoardHandle *pBoard) {
    if (!IsNotAnError(pBoard->ulErrorCode))
        return pBoard->ulErrorCode;
    // The device id is the upper half of configuration dword 0. Starting from all ones, an
    // unwritten id reads 0xFFFF and matches no family.
    uint32_t id = ~0u;
    ClientReadConfigSpaceDword(pBoard, 0, &id);
    Family f{};
    switch (id >> 16) {
    case 0x0520:
    case 0x0521:
        f = {slotOf(HSLECLInitAccess), slotOf(HSLECLGetBoardInfo), slotOf(HSLECLInitExtraJmpTbl)};
        break;
    case 0x1000:
    case 0x1001:
        f = {slotOf(HSLTWIInitAccess), slotOf(HSLTWIGetBoardInfo), slotOf(HSLTWIInitExtraJmpTbl)};
        break;
    case 0x0525:
        // ulChipRev must already be set; HALGetBoardInfo sets it before HSLInit runs. Example:
        // revision 0x7F takes TOU and 0x80 takes CON.
        if (pBoard->ulChipRev < kCondorRevision)
            f = {slotOf(HSLTOUInitAccess), slotOf(HSLTOUGetBoardInfo),
                 slotOf(HSLTOUInitExtraJmpTbl)};
        else
            f = {slotOf(HSLCONInitAccess), slotOf(HSLCONGetBoardInfo),
                 slotOf(HSLCONInitExtraJmpTbl)};
        break;
    default:
        // On an unknown device every slot keeps the not-initialised marker.
        return SetErr(pBoard, HSL_ERR_NO_CHIP_FAMILY);
    }
    // Only the three bring-up slots are filled here. The others stay empty until the family's
    // extra-table routine fills them.
    HSLJumpSlot *slots = pBoard->HSLJumpTable.apfnSlot;
    slots[HSL_SLOT_INIT_ACCESS] = f.initAccess;
    slots[HSL_SLOT_GET_BOARD_INFO] = f.getBoardInfo;
    slots[HSL_SLOT_INIT_EXTRA_JMP_TBL] = f.initExtra;
    return pBoard->ulErrorCode;
}

uint32_t HSLCheckTiming(BoardHandle *pBoard, const ModeInfo *pMode) {
    if (!IsNotAnError(pBoard->ulErrorCode))
        return pBoard->ulErrorCode;
    // The existing error code is returned unchanged when the timing fits.
    if (!timingFits(*pBoard, *pMode))
        SetErr(pBoard, HAL_ERR_TIMING_UNFIT);
    return pBoard->ulErrorCode;
}

uint32_t HSLInit(BoardHandle *pBoard) {
    if (!IsNotAnError(pBoard->ulErrorCode))
        return pBoard->ulErrorCode;
    // Every slot is reset first, so no routine from an earlier bring-up survives. A family that
    // leaves a slot unset gets the not-initialised error when that slot is used.
    for (HSLJumpSlot &s : pBoard->HSLJumpTable.apfnSlot)
        s = notInitialised();
    HSLInitDeviceJumpTable(pBoard);
    // callSlot does not clear the error code. If the family lookup failed, each of these three
    // calls lands in HSLTBLNotInitFunction, which keeps the lookup's error.
    callSlot(pBoard, HSL_SLOT_INIT_ACCESS);
    callSlot(pBoard, HSL_SLOT_GET_BOARD_INFO);
    callSlot(pBoard, HSL_SLOT_INIT_EXTRA_JMP_TBL);
    return pBoard->ulErrorCode;
}

uint32_t HALGetBoardInfo(BoardHandle *pBoard) {
    pBoard->ulErrorCode = HAL_OK;
    pBoard->HSLData.ulHSLStructSize = HSL_DATA_SIZE;
    pBoard->HSLJumpTable.ulJmpTblStructSize = HSL_JUMP_TABLE_SIZE;
    pBoard->ulHALStructSize = HAL_STRUCT_SIZE;
    pBoard->HSLData.ulHSLStructRev = kHalStructRev;
    pBoard->HSLJumpTable.ulJmpTblStructRev = kHalStructRev;
    pBoard->ulHALStructRev = kHalStructRev;
    // Configuration offset 0x00 holds the vendor and device ids, and offset 0x2C holds the
    // subsystem ids. The low byte of dword 0x08 is the revision, read before HSLInit because the
    // family choice depends on it.
    ClientReadConfigSpaceDword(pBoard, 0x00, &pBoard->ulChipID);
    ClientReadConfigSpaceDword(pBoard, 0x2C, &pBoard->ulSubSystemID);
    uint32_t classRev = ~0u;
    ClientReadConfigSpaceDword(pBoard, 0x08, &classRev);
    pBoard->ulChipRev = classRev & 0xFF;
    HSLInit(pBoard);
    // Bits 23-16 of dword 0x08 are the PCI subclass byte; a zero subclass sets bit 0 of flStraps.
    if (((classRev >> 16) & 0xFF) == 0)
        pBoard->flStraps |= 1;
    // Both current-mode records are zeroed, as is the system PLL frequency, so no mode or clock
    // reads as programmed after bring-up.
    ModeInfo *current[] = {&pBoard->CurrentModeCRTC1, &pBoard->CurrentModeCRTC2};
    for (ModeInfo *m : current) {
        m->ulDispWidth = 0;
        m->lDispHeight = m->lDeskWidth = m->lDeskHeight = 0;
    }
    pBoard->CurrentSysClock.ulSystemPllFreq = 0;
    return pBoard->ulErrorCode;
}

// ---- slot dispatchers ----

uint32_t HALSetPowerState(BoardHandle *pBoard, uint32_t state) {
    // Each dispatcher below clears the error code, calls its slot and returns the slot's error
    // code.
    return dispatch(pBoard, HSL_SLOT_SET_POWER_STATE, state);
}
uint32_t HALValidateMode(BoardHandle *pBoard, ModeInfo *pMode) {
    return dispatch(pBoard, HSL_SLOT_VALIDATE_MODE, pMode);
}
uint32_t HALValidateVideoParameters(BoardHandle *pBoard, ModeInfo *pMode) {
    return dispatch(pBoard, HSL_SLOT_VALIDATE_VIDEO_PARAMETERS, pMode);
}
uint32_t HALSwitchToVGA(BoardHandle *pBoard) {
    return dispatch(pBoard, HSL_SLOT_SWITCH_TO_VGA);
}
uint32_t HALSetMode(BoardHandle *pBoard, ModeInfo *pMode) {
    // A caller that did not validate still gets no overflowing register.
    if (!timingFits(*pBoard, *pMode)) {
        // The error code is cleared so that an earlier error cannot mask this refusal; the slot is
        // then never called.
        pBoard->ulErrorCode = HAL_OK;
        return SetErr(pBoard, HAL_ERR_TIMING_UNFIT);
    }
    return dispatch(pBoard, HSL_SLOT_SET_MODE, pMode);
}
uint32_t HALSetSystemClock(BoardHandle *pBoard, uint32_t word) {
    return dispatch(pBoard, HSL_SLOT_PROGRAM_SYSTEM_CLOCK, word);
}
uint32_t HALSetDisplayStart(BoardHandle *pBoard, uint32_t a, uint32_t b, uint32_t c) {
    return dispatch(pBoard, HSL_SLOT_SET_DISPLAY_START, a, b, c);
}
uint32_t HALInitHardware(BoardHandle *pBoard) {
    return dispatch(pBoard, HSL_SLOT_INIT_HARDWARE);
}
uint32_t HALValidatePhysAddr(BoardHandle *pBoard) {
    return dispatch(pBoard, HSL_SLOT_VALIDATE_PHYS_ADDR);
}
uint32_t HALCustomCall(BoardHandle *pBoard, uint32_t a, uint32_t b, uint32_t c) {
    return dispatch(pBoard, HSL_SLOT_CUSTOM_CALL, a, b, c);
}

// ---- standard timings and step changes ----

uint32_t HALGetVESAParameters(BoardHandle *pBoard, ModeInfo *pMode, uint32_t variant) {
    pBoard->ulErrorCode = HAL_OK;
    size_t at = 0;
    bool steppedPast = false;
    for (;;) {
        // The table ends at the entry whose width is 0xFFFFFFFF. An entry matches on width and
        // height, and on zoom unless the entry's zoom is 0, which matches any zoom.
        while (VesaParam[at].ulDispWidth != 0xFFFFFFFFu &&
               !(VesaParam[at].ulDispWidth == pMode->ulDispWidth &&
                 VesaParam[at].lDispHeight == pMode->lDispHeight &&
                 (VesaParam[at].lZoom == 0 || VesaParam[at].lZoom == pMode->lZoom)))
            at++;
        // Each variant steps one entry past the current match before searching again. Example:
        // variant 1 finds the first match at i, resumes at i + 1 and returns the next match; if
        // none exists, the sentinel is reached and HAL_ERR_VESA_NO_VARIANT is returned.
        if (variant != 0 && VesaParam[at].ulDispWidth != 0xFFFFFFFFu) {
            at++;
            steppedPast = true;
        }
        if (VesaParam[at].ulDispWidth == 0xFFFFFFFFu || variant == 0)
            break;
        variant--;
    }
    if (VesaParam[at].ulDispWidth == 0xFFFFFFFFu)
        return SetErr(pBoard, steppedPast ? HAL_ERR_VESA_NO_VARIANT : HAL_ERR_VESA_NO_ENTRY);
    // Twelve consecutive int32 fields are copied from lRefreshRate onward, so both records must
    // keep these fields in the same order.
    const int32_t *from = &VesaParam[at].lRefreshRate;
    int32_t *to = &pMode->lRefreshRate;
    for (int i = 0; i < 12; i++)
        to[i] = from[i];
    return pBoard->ulErrorCode;
}

uint32_t HALModifyVideoParameters(BoardHandle *pBoard, ModeInfo *pMode, uint32_t type,
                                  uint32_t value) {
    pBoard->ulErrorCode = HAL_OK;
    // On a television route the type goes to the family's slot whatever its value.
    if (pMode->lModeType & (MODE_TYPE_TV | MODE_TYPE_TV2)) {
        callSlot(pBoard, HSL_SLOT_MODIFY_TV_PARAMETERS, pMode, type, value);
    } else if (type == 7) {
        HALPChangeHorizontalSyncPolarity(pBoard, pMode, value);
    } else if (type == 11) {
        HALPChangeVerticalSyncPolarity(pBoard, pMode, value);
    } else if (type == 12) {
        // Interlace is refused on the second CRTC and at widths of 640 or less. The change is made
        // only if no error is present.
        if (pMode->lModeType & MODE_TYPE_CRTC2)
            SetErr(pBoard, HAL_ERR_CHANGE_NOT_ALLOWED);
        if (pMode->ulDispWidth <= 640)
            SetErr(pBoard, HAL_ERR_CHANGE_NOT_ALLOWED);
        if (IsNotAnError(pBoard->ulErrorCode))
            HALPChangeInterlaceMode(pBoard, pMode, value);
    } else if (HALPVideoStepRoutine step = HALPVideoStepFor(type)) {
        step(pBoard, pMode);
    } else if (type >= 1 && type <= 10) {
        // Types 1 to 10 that have no step routine are known types that cannot change; any other
        // type is unknown.
        SetErr(pBoard, HAL_ERR_CHANGE_NOT_ALLOWED);
    } else {
        SetErr(pBoard, HAL_ERR_CHANGE_TYPE);
    }
    const uint32_t refresh = static_cast<uint32_t>(pMode->lRefreshRate);
    const bool interlaced = (pMode->lSignalMode & SIGNAL_INTERLACED) != 0;
    // This check runs whatever branch ran above. Example: 30 Hz fails when progressive and passes
    // when interlaced.
    if (refresh < (interlaced ? 20u : 40u))
        SetErr(pBoard, HAL_ERR_REFRESH_TOO_LOW);
    return pBoard->ulErrorCode;
}

uint32_t HALConvertEDID2toEDID1(BoardHandle *pBoard, uint8_t *edid1, const uint8_t *edid2) {
    pBoard->ulErrorCode = HAL_OK;
    // The 256 source bytes are converted in a local copy, so edid2 is left unchanged. Only the
    // first 128 bytes reach edid1.
    uint8_t buffer[256];
    for (int i = 0; i < 256; i++)
        buffer[i] = edid2[i];
    HALPConvertEDID2toEDID1(pBoard, buffer);
    for (int i = 0; i < 128; i++)
        edid1[i] = buffer[i];
    return pBoard->ulErrorCode;
}

// ---- TV dispatchers ----

uint32_t HALGetTVOutputParameters(BoardHandle *pBoard, void *p, uint32_t b) {
    // Narrowing passes only the low byte; for example 0x1234 arrives as 0x34.
    return dispatch(pBoard, HSL_SLOT_GET_TV_PARAMETERS, p, static_cast<uint8_t>(b));
}
uint32_t HALGetTVProcAmp(BoardHandle *pBoard, void *p, uint32_t a, uint32_t b) {
    return dispatch(pBoard, HSL_SLOT_GET_TV_PROC_AMP, p, static_cast<uint8_t>(a),
                    static_cast<uint8_t>(b));
}
// The settings record goes by address: on a 64-bit host no 32-bit word
// can carry it.
uint32_t HALSetTVProcAmp(BoardHandle *pBoard, TVProcAmpSettings *pSettings, uint32_t groups) {
    return dispatch(pBoard, HSL_SLOT_SET_TV_PROC_AMP, pSettings, groups);
}
uint32_t HALSetTVStandard(BoardHandle *pBoard, uint32_t b) {
    return dispatch(pBoard, HSL_SLOT_SET_TV_STANDARD, static_cast<uint8_t>(b));
}
uint32_t HALSetTVCableType(BoardHandle *pBoard, uint32_t b) {
    return dispatch(pBoard, HSL_SLOT_SET_TV_CABLE_TYPE, static_cast<uint8_t>(b));
}
uint32_t HALDetectTV(BoardHandle *pBoard, void *p) {
    return dispatch(pBoard, HSL_SLOT_DETECT_TV, p);
}
uint32_t HALSetTVOutMode(BoardHandle *pBoard) {
    // The TV output always takes the first CRTC's current mode.
    return dispatch(pBoard, HSL_SLOT_SET_TV_OUT_MODE, &pBoard->CurrentModeCRTC1);
}
uint32_t HALSetTVColorBarMode(BoardHandle *pBoard) {
    return dispatch(pBoard, HSL_SLOT_SET_TV_COLOR_BAR_MODE);
}
uint32_t HALSetTVPassThroughMode(BoardHandle *pBoard) {
    // Both pass-through entry points share one slot and differ only in this flag, 0 here and 1 for
    // master mode.
    return dispatch(pBoard, HSL_SLOT_SET_TV_PASS_THROUGH_MODE, 0u);
}
uint32_t HALSetTVPassThroughMasterMode(BoardHandle *pBoard) {
    return dispatch(pBoard, HSL_SLOT_SET_TV_PASS_THROUGH_MODE, 1u);
}
uint32_t HALSetTVDisableMode(BoardHandle *pBoard) {
    return dispatch(pBoard, HSL_SLOT_SET_TV_DISABLE_MODE);
}

// ---- VGA text mode ----

uint32_t HSLVGAReadVgaInfo(BoardHandle *pBoard, VgaInfo *v) {
    using namespace hsl; // the VGA ports in the register window
    ClientReadRegisterByte(pBoard, kMiscRead, &v->ucMisc);
    // Sequencer indices 1 to 4 are saved; index 0, the reset register, is not.
    for (uint8_t i = 0; i < 4; i++)
        v->aucSeq[i] = readSeq(pBoard, uint8_t(i + 1));
    for (uint8_t i = 0; i < 25; i++)
        v->aucCrtc[i] = readCrtc(pBoard, i);
    uint8_t status = 0;
    for (uint8_t i = 0; i < 20; i++) {
        // Reading input status 1 resets the attribute flip-flop, so the next byte at kAttrIndex is
        // taken as an index.
        ClientReadRegisterByte(pBoard, kInputStatus1, &status);
        ClientWriteRegisterByte(pBoard, kAttrIndex, i);
        ClientReadRegisterByte(pBoard, kAttrDataRead, &v->aucAttr[i]);
    }
    ClientReadRegisterByte(pBoard, kInputStatus1, &status);
    // Indices 0 to 19 all have bit 5 clear, so this final index write hands the screen back to the
    // palette.
    ClientWriteRegisterByte(pBoard, kAttrIndex, vga::kAttrPaletteOn);
    for (uint8_t i = 0; i < 9; i++)
        v->aucGc[i] = readIndexed(pBoard, kGcIndex, kGcData, i);
    return pBoard->ulErrorCode;
}

uint32_t HSLVGAWriteVgaInfo(BoardHandle *pBoard, VgaInfo *v) {
    using namespace hsl; // the VGA ports in the register window
    ClientWriteRegisterByte(pBoard, kMiscWrite, v->ucMisc);
    for (uint8_t i = 0; i < 4; i++)
        writeSeq(pBoard, uint8_t(i + 1), v->aucSeq[i]);
    // CR11 bit 7 keeps CR0-CR7 from changing: clear it first.
    writeCrtc(pBoard, vga::kCrtcVSyncEnd, 0);
    for (uint8_t i = 0; i < 25; i++)
        writeCrtc(pBoard, i, v->aucCrtc[i]);
    uint8_t status = 0;
    for (uint8_t i = 0; i < 20; i++) {
        ClientReadRegisterByte(pBoard, kInputStatus1, &status);
        ClientWriteRegisterByte(pBoard, kAttrIndex, i);
        // After the index, the value goes to the same port, because the flip-flop has turned to
        // data.
        ClientWriteRegisterByte(pBoard, kAttrIndex, v->aucAttr[i]);
    }
    ClientReadRegisterByte(pBoard, kInputStatus1, &status);
    ClientWriteRegisterByte(pBoard, kAttrIndex, vga::kAttrPaletteOn);
    for (uint8_t i = 0; i < 9; i++)
        writeIndexed(pBoard, kGcIndex, kGcData, i, v->aucGc[i]);
    // After the standard registers, zero is written to extension indices 0 and 6.
    writeExt(pBoard, 0, 0);
    writeExt(pBoard, 6, 0);
    return pBoard->ulErrorCode;
}

} // extern "C"
