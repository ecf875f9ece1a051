/*
 * The console switch, blanking and the window hook.
 */
#include "ct.h"

void NAME(SetGraphics)(ScreenPtr pScreen) {
    grafExec(drv::grafinfoOf(pScreen), "SetGraphics", 0);
    if (CT_IS_65550) {
        ctWriteXR(XR_BITBLT, (uint8_t)((ctReadXR(XR_BITBLT) & XR20_CLEAR_5) | XR20_ENABLE));
        ctWriteXR(XR_BITBLT, (uint8_t)((ctReadXR(XR_BITBLT) | XR20_ENABLE) & XR20_CLEAR_1));
    } else {
        ctWriteXR(XR_MISC_40, XR40_ENGINE);
        ctWriteXR(XR_DEVICE_HIGH, (uint8_t)(ctReadXR(XR_DEVICE_HIGH) | XR03_ENGINE));
    }
}

/* Resets the engine's state and hands the chip to the console's mode
 * procedure; the engine must be idle by then. */
static Bool ctLeaveGraphics(ScreenPtr pScreen) {
    if (CT_IS_65550)
        ctWriteXR(XR_BITBLT, (uint8_t)(ctReadXR(XR_BITBLT) | XR20_RESET));
    else
        ctWriteXR(XR_DEVICE_HIGH, (uint8_t)(ctReadXR(XR_DEVICE_HIGH) & XR03_CLEAR_1));
    return grafExec(drv::grafinfoOf(pScreen), "SetText", 0);
}

Bool NAME(SetText)(ScreenPtr pScreen) {
    ctWaitIdle();
    return ctLeaveGraphics(pScreen);
}

/* The 65550 reports busy in XR20, which always answers. The others report it
 * in DR04, an I/O port the chip decodes only while XR07 places the engine's
 * ports there: until then the port reads as nothing of the chip's, and no
 * operation can have been started through it. */
static Bool ctEngineReachable(void) {
    return CT_IS_65550 || ctReadXR(XR_IO_BASE) == XR07_ENGINE_PORTS;
}

/* The server option comes before InitHW maps the engine's ports, so the wait
 * is kept for an engine that is already reachable (a board left so by an
 * earlier server generation). */
void ctDoText(ScreenPtr pScreen) {
    if (ctEngineReachable())
        NAME(SetText)(pScreen);
    else
        ctLeaveGraphics(pScreen);
}

void NAME(SaveGState)(ScreenPtr pScreen) {
    ctCursorOff(pScreen, 1);
}

void NAME(RestoreGState)(ScreenPtr pScreen) {
    NAME(BitBltScreenSwitch)(pScreen);
    nfbScreenPrivPtr nfb = NFB_SCREEN_PRIV(pScreen);
    nfb->LoadColormap(nfb->installedCmap);
    ctCursorOn(pScreen);
}

int NAME(BlankScreen)(int on, ScreenPtr pScreen) {
    inb(hw::vga::kInputStatus1);
    if (on) {
        ctCursorOff(pScreen, 0);
        outb(hw::vga::kAttrIndex, 0);
    } else {
        ctCursorOn(pScreen);
        outb(hw::vga::kAttrIndex, hw::vga::kAttrPaletteOn);
    }
    return 1;
}

void NAME(ValidateWindowPriv)(WindowPtr pWin) {
    NFB_WINDOW_PRIV(pWin)->ops = &NAME(WinOps);
}
