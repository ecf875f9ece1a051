// The eclipse mode layer: pitch and desktop placement, the checks against
// memory and clock limits, the output route a mode type asks for, and the
// mode set on a working copy of the caller's record with its six routes.
// The checks and routes twister shares take the family's record.
#include "hal_error.h"
#include "hal_addon.h"
#include "hal_dispatch.h"
#include "hsl.h"
#include "hsl_ecl.h"
#include "hsl_single.h"
#include "hsl_regs.h"

namespace {

using namespace hsl;

constexpr uint32_t kMaxWidth = 8191;
constexpr uint32_t kStatusMemoryMark = 0x80000000u;
constexpr uint32_t kRouteMask = 0x13700000u;
constexpr uint8_t XMisc = 0x1E;

// Lines a surface needs: the taller of desktop and display, since either may be the larger. For
// example, a 1024x768 desktop on a 800x600 display gives 768.
uint32_t maxHeight(const ModeInfo *m) {
    return uint32_t(m->lDeskHeight > m->lDispHeight ? m->lDeskHeight : m->lDispHeight);
}

} // namespace

namespace hsl {

// Depth 15 counts as 2 bytes like 16. Any other unlisted depth gives 0, which callers treat as an
// unshown depth (ValidateMode fails with modeDepth).
uint32_t singleBytesPerPixel(int32_t bpp) {
    switch (bpp) {
    case 8:
        return 1;
    case 15:
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

// Takes the mode type already masked with kRouteMask and needs an exact match. A type with extra
// bits inside the mask, or a missing one, gives ROUTE_NONE.
uint32_t singleRouteOf(uint32_t masked) {
    switch (masked) {
    case 0x100000:
        return ROUTE_CRTC1_NO_OUTPUT;
    case 0x1200000:
        return ROUTE_CRTC1_DAC;
    case 0x11600000:
        return ROUTE_CRTC1_DAC_FLAT;
    case 0x3600000:
        return ROUTE_CRTC1_DAC_TV;
    case 0x10400000:
        return ROUTE_CRTC1_FLAT;
    case 0x2400000:
        return ROUTE_CRTC1_TV;
    default:
        return ROUTE_NONE;
    }
}

// The order matters: CRTC timing first, then DAC set-up and pixel clock, and the screen is turned
// on only after a vertical sync.
void singleDacSteps(BoardHandle *b, ModeInfo *m) {
    HSLCRTCSet(b, m);
    HSLDACInit(b, m);
    HSLDACPIXPLLSET(b, m);
    HSLDACWaitForVSync(b);
    HSLDACScreenOn(b);
}

// Free memory starts after the surface that ValidateMode counted: maxHeight lines of ulFBPitch,
// plus lDisplayOrg pixels.
void singleFreeMemory(BoardHandle *pBoard, const ModeInfo *pMode) {
    if (failed(pBoard))
        return;
    setFreeMemoryAfter(pBoard, maxHeight(pMode), pMode->ulFBPitch, uint32_t(pMode->lDisplayOrg),
                       singleBytesPerPixel(pMode->lBpp));
}

// Either product overflowing returns UINT64_MAX, so a caller's comparison against memory sees it
// as too large instead of wrapped.
uint64_t surfaceBytes(uint64_t lines, uint64_t pitch, uint64_t bytes) {
    uint64_t v = 0;
    if (__builtin_mul_overflow(lines, pitch, &v) || __builtin_mul_overflow(v, bytes, &v))
        return UINT64_MAX;
    return v;
}

void setFreeMemoryAfter(BoardHandle *pBoard, uint64_t lines, uint64_t pitch, uint64_t org,
                        uint64_t bytes) {
    const uint64_t surface = surfaceBytes(lines, pitch, bytes);
    const uint64_t orgBytes = org * bytes;
    // Adding the origin also saturates rather than wrapping past 64 bits.
    const uint64_t start = surface > UINT64_MAX - orgBytes ? UINT64_MAX : surface + orgBytes;
    const uint64_t memory = uint64_t(pBoard->ulBaseMemory) + pBoard->ulAddonMemory;
    // The start word is 32 bits, so a start beyond that reads as 0xFFFFFFFF.
    pBoard->ulFreeMemStart1 = start > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(start);
    // Memory is base plus add-on. A start at or past it leaves size 0. Only the first free region
    // is used; the second is cleared.
    pBoard->ulFreeMemSize1 = start >= memory ? 0 : uint32_t(memory - start);
    pBoard->ulFreeMemStart2 = pBoard->ulFreeMemSize2 = 0;
}

uint32_t singleValidateOutputMode(const SingleHead &f, BoardHandle *pBoard, ModeInfo *pMode,
                                  uint32_t *pRoute) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    // Edits the caller's mode type in place: DAC_ON is added, and a second output with no kind of
    // its own takes one from the second monitor.
    int32_t &t = pMode->lModeType;
    if (t & MODE_TYPE_DAC)
        t |= MODE_TYPE_DAC_ON;
    if ((t & MODE_TYPE_SECOND_OUTPUT) && !(t & (MODE_TYPE_TV | MODE_TYPE_FLAT_PANEL))) {
        const uint32_t mon = pBoard->SecondMonitor.flMonitor;
        // A monitor flagged both digital and TV becomes a flat panel, because the digital test
        // comes first.
        if (mon & MONITOR_DIGITAL)
            t |= MODE_TYPE_FLAT_PANEL;
        else if (mon & MONITOR_TV)
            t |= MODE_TYPE_TV;
    }
    *pRoute = singleRouteOf(uint32_t(t) & kRouteMask);
    // An unmatched type records the family's route code. *pRoute is still written, as ROUTE_NONE.
    if (*pRoute == ROUTE_NONE)
        SetErr(pBoard, f.codes.route);
    return pBoard->ulErrorCode;
}

uint32_t singleComputePitch(const SingleHead &f, BoardHandle *pBoard, ModeInfo *pMode) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    uint32_t route = 0;
    // Calls the family's own validateOutputMode, for the route only. It may also change lModeType
    // as above.
    f.validateOutputMode(pBoard, pMode, &route);
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    // The start width is the largest of display width, desktop width and any pitch already in the
    // record, so a caller's wider pitch is kept.
    uint32_t w = pMode->ulDispWidth;
    if (uint32_t(pMode->lDeskWidth) > w)
        w = uint32_t(pMode->lDeskWidth);
    if (pMode->ulFBPitch > w)
        w = pMode->ulFBPitch;
    uint32_t unit = 0;
    switch (pMode->lBpp) {
    case 8:
    case 24:
        unit = 64;
        break;
    case 15:
    case 16:
    case 32:
        unit = 32;
        break;
    default:
        return SetErr(pBoard, f.codes.pitchDepth);
    }
    // Rounds up to the unit. For example, 16-bit with width 1000 gives (1000+31)/32*32 = 1024.
    pMode->ulFBPitch = (w + unit - 1) / unit * unit;
    // On the two TV routes, a pitch that equals a display width over 640 is pushed to the next
    // multiple of 64. For example, 16-bit at 800 becomes (800+64)/64*64 = 832, and 8-bit at 1024
    // becomes 1088.
    if (pMode->ulFBPitch == pMode->ulDispWidth &&
        (route == ROUTE_CRTC1_DAC_TV || route == ROUTE_CRTC1_TV) && pMode->ulDispWidth > 640)
        pMode->ulFBPitch = (pMode->ulFBPitch + 64) / 64 * 64;
    // The limit is tested on the unrounded width w, and the pitch is still written.
    if (w > kMaxWidth)
        SetErr(pBoard, f.codes.pitchWidth);
    return pBoard->ulErrorCode;
}

uint32_t singleValidateMode(const SingleHead &f, BoardHandle *pBoard, ModeInfo *pMode) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    const uint32_t memory = pBoard->ulBaseMemory + pBoard->ulAddonMemory;
    if (uint32_t(pMode->lDeskWidth) > kMaxWidth)
        return SetErr(pBoard, f.codes.deskWidth);
    const bool deskCovers = uint32_t(pMode->lDeskWidth) >= pMode->ulDispWidth &&
                            pMode->lDeskHeight >= pMode->lDispHeight;
    // Zoom 1 always passes. Zoom 2 or 4 passes if the family allows any desktop or the desktop
    // covers the display on both axes. Every other zoom fails.
    const bool zoomed = pMode->lZoom == 2 || pMode->lZoom == 4;
    if (pMode->lZoom != 1 && !(zoomed && (f.zoomAnyDesktop || deskCovers)))
        return SetErr(pBoard, f.codes.zoom);
    if (pMode->lModeType & MODE_TYPE_TV) {
        if ((pBoard->flFeatures & 0x180) == 0)
            return SetErr(pBoard, f.codes.noTv);
        HSLMAVValidateMode(pBoard, pMode);
    }
    // Pitch must come before DSTORG, which multiplies by it. Both are the family's routines and
    // both write the record.
    f.computePitch(pBoard, pMode);
    f.computeDSTORG(pBoard, pMode);
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    const uint32_t b = singleBytesPerPixel(pMode->lBpp);
    if (b == 0)
        return SetErr(pBoard, f.codes.modeDepth);
    // For example, 1024x768 at 32-bit with pitch 1024 and origin 0 needs (768*1024+0)*4 =
    // 3,145,728 bytes.
    const uint64_t needed =
        (uint64_t(maxHeight(pMode)) * pMode->ulFBPitch + uint32_t(pMode->lDisplayOrg)) * b;
    if (needed > memory)
        SetErr(pBoard, f.codes.memory);
    return pBoard->ulErrorCode;
}

uint32_t singleSetModeCaps(const SingleHead &f, BoardHandle *pBoard, ModeInfo *pMode) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    // Bit 2 is added for block-mode memory, and bit 0 too except at 24-bit.
    uint32_t caps = f.modeCapsAlways;
    if (f.blockModeMemory(pBoard)) {
        caps |= 0x4;
        if (pMode->lBpp != 24)
            caps |= 0x1;
    }
    pMode->flModeCaps = caps;
    // Pan X step is 4 at 15/16-bit, 2 at 32-bit and 8 otherwise.
    pMode->lPanXStep = (pMode->lBpp == 15 || pMode->lBpp == 16) ? 4 : pMode->lBpp == 32 ? 2 : 8;
    pMode->lPanYStep = 1;
    return pBoard->ulErrorCode;
}

uint32_t singleValidateVideoParameters(const SingleHead &f, BoardHandle *pBoard, ModeInfo *pMode) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    const HSLData &d = pBoard->HSLData;
    // A zero clock fails before the depth is looked at.
    if (pMode->lPixClock == 0)
        return SetErr(pBoard, f.codes.noClock);
    uint32_t limit = 0;
    switch (pMode->lBpp) {
    case 8:
        limit = d.ulPclkMax8;
        break;
    case 15:
    case 16:
        limit = d.ulPclkMax16;
        break;
    case 24:
        limit = d.ulPclkMax24;
        break;
    case 32:
        limit = d.ulPclkMax32;
        break;
    default:
        return SetErr(pBoard, f.codes.clockDepth);
    }
    // The clock is compared after a cast to unsigned, against the depth's maximum held in the
    // board's HSLData.
    if (uint32_t(pMode->lPixClock) > limit)
        return SetErr(pBoard, f.codes.clockLimit);
    if (pMode->lVOvscan != 0)
        return SetErr(pBoard, f.codes.vOvscan);
    f.validateLatency(pBoard, pMode);
    if (pMode->lModeType & MODE_TYPE_TV)
        HSLMAVValidateVideoParameters(pBoard, pMode);
    HSLCheckTiming(pBoard, pMode);
    // A successful validation ends by filling the mode caps. setModeCaps returns early, with the
    // word, if any earlier step recorded an error.
    return f.setModeCaps(pBoard, pMode);
}

uint32_t singleDisableCRTC1Output(const SingleHead &f, BoardHandle *pBoard) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    const ModeInfo &current = pBoard->CurrentModeCRTC1;
    // Reads the mode last stored by SetMode. The DAC is turned off only if that mode carried
    // DAC_ON, which validateOutputMode adds.
    if (current.lModeType & MODE_TYPE_DAC_ON)
        HSLDACScreenOff(pBoard);
    // Which test decides the panel is a family rule: the current mode's type, or feature bits.
    const bool panel = f.panelOffByMode ? (current.lModeType & MODE_TYPE_FLAT_PANEL) != 0
                                        : (pBoard->flFeatures & 0x6000) != 0;
    if (panel) {
        HSLEnablePanelLinkModuleOutput(pBoard, 0);
        HSLFlatEnableMAFC(pBoard, 0);
    }
    if (pBoard->flFeatures & 0x180)
        HSLMAVSetTVDisableMode(pBoard);
    return HSLCRTCDisable(pBoard);
}

uint32_t singleSetModeCRTC1ToNoOutput(const SingleHead &, BoardHandle *pBoard, ModeInfo *pMode) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    HSLCRTCDisable(pBoard);
    // The record's type becomes exactly NO_OUTPUT; every other type bit is dropped.
    pMode->lModeType = MODE_TYPE_NO_OUTPUT;
    return pBoard->ulErrorCode;
}

uint32_t singleSetModeCRTC1ToDacFlat(const SingleHead &f, BoardHandle *pBoard, ModeInfo *pMode) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    f.computePitch(pBoard, pMode);
    singleDacSteps(pBoard, pMode);
    HSLFlatEnableMAFC(pBoard, 1);
    HSLEnablePanelLinkModuleOutput(pBoard, 1);
    return pBoard->ulErrorCode;
}

uint32_t singleSetModeCRTC1ToDacTV(const SingleHead &f, BoardHandle *pBoard, ModeInfo *pMode) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    f.computePitch(pBoard, pMode);
    // At widths of 800 and over, the CRTC is programmed with the display 8 wider and the back
    // porch 8 shorter, so their sum is unchanged. Both are restored at once, so the DAC, pixel
    // clock and TV steps and the caller see the original record.
    if (pMode->ulDispWidth >= 800) {
        pMode->ulDispWidth += 8;
        pMode->lHBPorch -= 8;
        HSLCRTCSet(pBoard, pMode);
        pMode->ulDispWidth -= 8;
        pMode->lHBPorch += 8;
    } else {
        HSLCRTCSet(pBoard, pMode);
    }
    HSLDACInit(pBoard, pMode);
    HSLDACPIXPLLSET(pBoard, pMode);
    HSLDACWaitForVSync(pBoard);
    HSLDACScreenOn(pBoard);
    HSLMAVSetTVOutMode(pBoard, pMode);
    return pBoard->ulErrorCode;
}

uint32_t singleSetModeCRTC1ToTV(const SingleHead &f, BoardHandle *pBoard, ModeInfo *) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    // This route records the family's tvAlone code whenever no earlier error stands.
    return SetErr(pBoard, f.codes.tvAlone);
}

} // namespace hsl

extern "C" {

uint32_t HSLECLValidateOutputMode(BoardHandle *pBoard, ModeInfo *pMode, uint32_t *pRoute) {
    return singleValidateOutputMode(kEclipseFamily, pBoard, pMode, pRoute);
}
uint32_t HSLECLComputePitch(BoardHandle *pBoard, ModeInfo *pMode) {
    return singleComputePitch(kEclipseFamily, pBoard, pMode);
}

// Where the desktop is smaller than the display on one axis and larger on
// the other, only the smaller axis is centred: the larger one's difference
// would be negative and place the desktop far outside video memory.
uint32_t HSLECLComputeDSTORG(BoardHandle *pBoard, ModeInfo *pMode) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    uint32_t dx = 0, dy = 0;
    const bool narrower = uint32_t(pMode->lDeskWidth) < pMode->ulDispWidth;
    const bool lower = pMode->lDeskHeight < pMode->lDispHeight;
    if (narrower || lower) {
        if (narrower)
            dx = (pMode->ulDispWidth - uint32_t(pMode->lDeskWidth)) >> 1;
        if (lower)
            dy = uint32_t(pMode->lDispHeight - pMode->lDeskHeight) >> 1;
    }
    pMode->lDisplayOrg = 0;
    uint32_t org = dx + dy * pMode->ulFBPitch;
    if (org % 64 != 0) {
        const uint32_t unit = (pMode->lBpp == 15 || pMode->lBpp == 16) ? 32
                              : pMode->lBpp == 32                      ? 16
                                                                       : 64;
        const uint32_t grow = unit - org % unit;
        pMode->lDisplayOrg = int32_t(grow);
        org += grow;
    }
    pMode->lDstOrg = int32_t(org);
    if (pMode->lBpp == 24)
        pMode->lDisplayOrg &= ~15;
    return pBoard->ulErrorCode;
}

uint32_t HSLECLValidateMode(BoardHandle *pBoard, ModeInfo *pMode) {
    return singleValidateMode(kEclipseFamily, pBoard, pMode);
}
// No latency rule here. It only passes the error word on.
uint32_t HSLECLValidateLatency(BoardHandle *pBoard, ModeInfo *) {
    return pBoard->ulErrorCode;
}
uint32_t HSLECLSetModeCaps(BoardHandle *pBoard, ModeInfo *pMode) {
    return singleSetModeCaps(kEclipseFamily, pBoard, pMode);
}
uint32_t HSLECLValidateVideoParameters(BoardHandle *pBoard, ModeInfo *pMode) {
    return singleValidateVideoParameters(kEclipseFamily, pBoard, pMode);
}
uint32_t HSLECLDisableCRTC1Output(BoardHandle *pBoard) {
    return singleDisableCRTC1Output(kEclipseFamily, pBoard);
}
uint32_t HSLECLSetModeCRTC1ToNoOutput(BoardHandle *pBoard, ModeInfo *pMode) {
    return singleSetModeCRTC1ToNoOutput(kEclipseFamily, pBoard, pMode);
}

uint32_t HSLECLSetModeCRTC1ToDac(BoardHandle *pBoard, ModeInfo *pMode) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    HSLECLComputePitch(pBoard, pMode);
    singleDacSteps(pBoard, pMode);
    // Panel output is also enabled on a plain DAC route when the second monitor has flag 0x40. It
    // is skipped if the DAC steps failed.
    if (!failed(pBoard) && (pBoard->SecondMonitor.flMonitor & 0x40)) {
        HSLFlatEnableMAFC(pBoard, 1);
        HSLEnablePanelLinkModuleOutput(pBoard, 1);
    }
    return pBoard->ulErrorCode;
}

uint32_t HSLECLSetModeCRTC1ToDacFlat(BoardHandle *pBoard, ModeInfo *pMode) {
    return singleSetModeCRTC1ToDacFlat(kEclipseFamily, pBoard, pMode);
}

uint32_t HSLECLSetModeCRTC1ToFlat(BoardHandle *pBoard, ModeInfo *pMode) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    // Runs the whole DAC-and-flat route, then clears only bit 0 of XMisc. The read-modify-write
    // keeps the register's other bits.
    HSLECLSetModeCRTC1ToDacFlat(pBoard, pMode);
    uint8_t v = 0;
    HSLDACReadRegister(pBoard, XMisc, &v);
    HSLDACWriteRegister(pBoard, XMisc, v & ~1u);
    return pBoard->ulErrorCode;
}

uint32_t HSLECLSetModeCRTC1ToDacTV(BoardHandle *pBoard, ModeInfo *pMode) {
    return singleSetModeCRTC1ToDacTV(kEclipseFamily, pBoard, pMode);
}
uint32_t HSLECLSetModeCRTC1ToTV(BoardHandle *pBoard, ModeInfo *pMode) {
    return singleSetModeCRTC1ToTV(kEclipseFamily, pBoard, pMode);
}

uint32_t HSLECLSetMode(BoardHandle *pBoard, ModeInfo *pMode) {
    if (failed(pBoard))
        return pBoard->ulErrorCode;
    // The caller's record is restored at the end, so every adjustment below (pitch, origin, caps,
    // mode type) reaches only CurrentModeCRTC1.
    const ModeInfo copy = *pMode;
    uint32_t status = 0;
    ClientReadRegisterDword(pBoard, kStatus, &status);
    // Power-up runs when the status read succeeds with the top bit clear. The stored display width
    // is then zeroed.
    if (!failed(pBoard) && (status & kStatusMemoryMark) == 0) {
        HSLECLPowerUp(pBoard);
        pBoard->CurrentModeCRTC1.ulDispWidth = 0;
    }
    // Straps bit 2 is set before InitHardware, so it runs at most once per handle even if it
    // fails.
    if ((pBoard->flStraps & 2) == 0) {
        pBoard->flStraps |= 2;
        HSLECLInitHardware(pBoard);
    }
    uint32_t route = 0;
    // The route is needed before anything is programmed. A failure here makes the switch below be
    // skipped, but the register writes and later steps still run, each returning early on the
    // error word.
    HSLECLValidateOutputMode(pBoard, pMode, &route);
    // The depth and width pick one of the two stored system clock settings: 8-bit, 24-bit, or
    // 32-bit wider than 1024 take SysClockMode1.
    const bool mode1 =
        pMode->lBpp == 8 || pMode->lBpp == 24 || (pMode->lBpp == 32 && pMode->ulDispWidth > 1024);
    HSLECLProgramSystemClock(pBoard, mode1 ? &pBoard->SysClockMode1 : &pBoard->SysClockMode2);
    // The old output goes off before the new route is set, while CurrentModeCRTC1 still holds the
    // previous mode.
    HSLECLDisableCRTC1Output(pBoard);
    HSLCRTCSelectHiresMode(pBoard);
    if (!failed(pBoard)) {
        switch (route) {
        case ROUTE_CRTC1_NO_OUTPUT:
            HSLECLSetModeCRTC1ToNoOutput(pBoard, pMode);
            break;
        case ROUTE_CRTC1_DAC:
            HSLCRTCAdjustVideoParameters(pBoard, pMode);
            HSLECLSetModeCRTC1ToDac(pBoard, pMode);
            break;
        case ROUTE_CRTC1_DAC_FLAT:
            HSLCRTCAdjustVideoParameters(pBoard, pMode);
            HSLECLSetModeCRTC1ToDacFlat(pBoard, pMode);
            break;
        case ROUTE_CRTC1_DAC_TV:
            HSLECLSetModeCRTC1ToDacTV(pBoard, pMode);
            break;
        case ROUTE_CRTC1_FLAT:
            HSLCRTCAdjustVideoParameters(pBoard, pMode);
            HSLECLSetModeCRTC1ToFlat(pBoard, pMode);
            break;
        case ROUTE_CRTC1_TV:
            HSLECLSetModeCRTC1ToTV(pBoard, pMode);
            break;
        default:
            SetErr(pBoard, HSL_ERR_SET_ROUTE);
            break;
        }
    }
    ClientWriteRegisterDword(pBoard, 0x1C94, 0);
    ClientWriteRegisterDword(pBoard, 0x1E4C, 1);
    ClientWriteRegisterDword(pBoard, 0x1C1C, 0xFFFFFFFFu);
    // The origin comes after the route, because the route has computed the pitch it uses.
    // singleFreeMemory then reads the lDisplayOrg set here.
    HSLECLComputeDSTORG(pBoard, pMode);
    singleFreeMemory(pBoard, pMode);
    HSLECLSetModeCaps(pBoard, pMode);
    HSLCRTCSetPitch(pBoard, pMode);
    // Stored only on success, so a failed set leaves the previous mode recorded.
    if (!failed(pBoard))
        pBoard->CurrentModeCRTC1 = *pMode;
    HSLCRTCSetPriorityRequest(pBoard);
    HSLDACSetZoom(pBoard, uint32_t(pMode->lZoom));
    HSLCRTCSetDisplayStart(pBoard, 0, 0);
    *pMode = copy;
    return pBoard->ulErrorCode;
}

} // extern "C"
