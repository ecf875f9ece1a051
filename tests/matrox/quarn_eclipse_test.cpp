// The eclipse family on the "mga" board: the chip layer's operations and
// mode layer through its public entry points, and libquarn coming up on
// them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hal.h"
#include "hal_error.h"
#include "hal_i2c.h"
#include "hal_dispatch.h"
#include "harness/harness.h"
#include "hsl.h"
#include "hsl_ecl.h"
#include "quarn_seam.h"

namespace {

using namespace quarnseam;

// Builds a mode record whose desktop matches the display unless deskW or deskH is non-zero. The
// fixed timings are the base that the tests edit, so a desktop of size zero cannot be asked for
// through this helper.
ModeInfo mode(uint32_t w, int32_t h, int bpp, int32_t deskW = 0, int32_t deskH = 0) {
    ModeInfo m{};
    m.ulDispWidth = w;
    m.lDispHeight = h;
    // A zero deskW falls back to the display width. For example, mode(800, 600, 8) gives an 800 x
    // 600 desktop, and mode(1024, 768, 8, 1000, 768) gives a desktop 24 pixels narrower than the
    // display.
    m.lDeskWidth = deskW ? deskW : int32_t(w);
    m.lDeskHeight = deskH ? deskH : h;
    m.lBpp = bpp;
    // The route table test maps this type to route 2 and leaves it unchanged, so every mode built
    // here goes to the DAC unless a test overrides the type.
    m.lModeType = 0x1200000;
    m.lZoom = 1;
    m.lRefreshRate = 60;
    m.lHorizontalRate = 48;
    // With the porches below, a line totals 1024 + 32 + 128 + 160 = 1344 dots and a frame totals
    // 768 + 3 + 6 + 29 = 806 lines. 65000 × 1000 / (1344 × 806) comes to about 60, in line with
    // lRefreshRate, and 65000 / 1344 is about 48, in line with lHorizontalRate.
    m.lPixClock = 65000;
    m.lHFPorch = 32;
    m.lHSync = 128;
    m.lHBPorch = 160;
    m.lVFPorch = 3;
    m.lVSync = 6;
    m.lVBPorch = 29;
    return m;
}

// A board the chip layer has read: board data from its option ROM.
struct Eclipse : Board {
    // Every Eclipse starts from a 4 MB board unless a builder is passed. EXPECT rather than ASSERT
    // is used, so a board whose data cannot be read still constructs and lets the test go on to
    // report later failures.
    explicit Eclipse(graf::Builder b = mgaBoard().integer("MEMSIZE", int(4 * kMB)))
        : Board(std::move(b)) {
        EXPECT_EQ(HALGetBoardInfo(h()), 0u);
    }
};

// ------------------------------------------------------ pitch and placement

TEST(EclipseModeCheck, PitchPlacementZoomAndMemory) {
    // code is the expected return value. pitch is checked only when it is non-zero, and the two
    // origins are checked only when the mode is accepted. This is why refused cases can leave
    // those fields at zero.
    struct Case {
        const char *what;
        ModeInfo m;
        uint32_t memory;
        uint32_t code, pitch;
        int32_t dstOrg, displayOrg;
    } cases[] = {
        {"800 at 8 bits", mode(800, 600, 8), 4 * kMB, 0, 832, 0, 0},
        {"800 at 16 bits", mode(800, 600, 16), 4 * kMB, 0, 800, 0, 0},
        {"desktop 1000 x 768", mode(1024, 768, 8, 1000, 768), 4 * kMB, 0, 1024, 64, 52},
        {"desktop 1000 x 768 at 16 bits", mode(1024, 768, 16, 1000, 768), 4 * kMB, 0, 1024, 32, 20},
        {"desktop 1000 x 768 at 32 bits", mode(1024, 768, 32, 1000, 768), 4 * kMB, 0, 1024, 16, 4},
        // Narrower but taller: only the width is centred.
        {"desktop wider, lower", mode(640, 480, 8, 800, 400), 4 * kMB, 0, 832, 40 * 832, 0},
        {"desktop narrower, taller", mode(640, 480, 8, 576, 600), 4 * kMB, 0, 640, 64, 32},
        {"zoom 2 on a larger desktop",
         [] {
             // Zoom 2 is accepted when the desktop is larger than the display. In the next case
             // the same zoom is refused with HSL_ERR_ECL_ZOOM when the desktop is smaller, and
             // zoom 3 is refused whatever the sizes.
             ModeInfo m = mode(640, 480, 8, 800, 600);
             m.lZoom = 2;
             return m;
         }(),
         4 * kMB, 0, 832, 0, 0},
        {"zoom 2 on a smaller desktop",
         [] {
             ModeInfo m = mode(1024, 768, 8, 640, 480);
             m.lZoom = 2;
             return m;
         }(),
         4 * kMB, HSL_ERR_ECL_ZOOM, 0, 0, 0},
        {"zoom 3",
         [] {
             ModeInfo m = mode(640, 480, 8);
             m.lZoom = 3;
             return m;
         }(),
         4 * kMB, HSL_ERR_ECL_ZOOM, 0, 0, 0},
        {"more than memory", mode(1024, 768, 32), 2 * kMB, HSL_ERR_ECL_MEMORY, 1024, 0, 0},
        {"just memory", mode(1024, 512, 32), 2 * kMB, 0, 1024, 0, 0},
        {"desktop wider than 8191", mode(640, 480, 8, 8192, 480), 4 * kMB, HSL_ERR_ECL_DESK_WIDTH,
         0, 0, 0},
        {"depth 12", mode(640, 480, 12), 4 * kMB, HSL_ERR_ECL_PITCH_DEPTH, 0, 0, 0},
        {"TV without an encoder",
         [] {
             ModeInfo m = mode(640, 480, 8);
             // Without a TV encoder on the zeroed handle, this TV route is refused with
             // HSL_ERR_ECL_NO_TV before any pitch is set.
             m.lModeType = 0x2600000;
             return m;
         }(),
         4 * kMB, HSL_ERR_ECL_NO_TV, 0, 0, 0},
    };
    // Each case gets a fresh zeroed handle with only ulBaseMemory set, so HSLECLValidateMode runs
    // without a board behind it. The expected pitches show the rounding: width 800 at 8 bits
    // becomes 832 (13 × 64), at 16 bits it stays 800, and a desktop of 1000 on a 1024 display uses
    // 1024.
    for (const Case &c : cases) {
        BoardHandle h{};
        // The memory limit works on whole bytes. 1024 × 512 × 4 is exactly 2 MB and is accepted;
        // 1024 × 768 × 4 is 3 MB and is refused.
        h.ulBaseMemory = c.memory;
        ModeInfo m = c.m;
        EXPECT_EQ(HSLECLValidateMode(&h, &m), c.code) << c.what;
        // The "more than memory" case still expects pitch 1024, so the pitch is written before the
        // memory check refuses the mode.
        if (c.pitch) {
            EXPECT_EQ(m.ulFBPitch, c.pitch) << c.what;
        }
        // dstOrg is 64 bytes expressed in pixels (64, 32 or 16 at 8, 16 or 32 bits). displayOrg is
        // dstOrg less half the width gap: (1024 − 1000) / 2 = 12, so 64 − 12 = 52. A desktop 80
        // lines shorter instead moves dstOrg down 40 rows of the 832-byte pitch.
        if (c.code == 0) {
            EXPECT_EQ(m.lDstOrg, c.dstOrg) << c.what;
            EXPECT_EQ(m.lDisplayOrg, c.displayOrg) << c.what;
        }
    }
}

// A TV route at a width above 640 widens the pitch by 64 (1024 becomes 1088). At width 640, or on
// the DAC-only route, the pitch stays equal to the width.
TEST(EclipseModeCheck, TvRoutesWidenAPitchEqualToTheWidth) {
    struct Case {
        int32_t type;
        uint32_t width, pitch;
    } cases[] = {
        {0x3600000, 1024, 1088}, // DAC and TV
        {0x2400000, 1024, 1088}, // TV alone
        {0x3600000, 640, 640},   // not above 640
        {0x1200000, 1024, 1024}, // the DAC alone
    };
    for (const Case &c : cases) {
        BoardHandle h{};
        ModeInfo m = mode(c.width, 480, 8);
        m.lModeType = c.type;
        // HSLECLComputePitch is called alone on a zeroed handle, so no TV encoder or memory size
        // is needed for the pitch rule.
        EXPECT_EQ(HSLECLComputePitch(&h, &m), 0u);
        EXPECT_EQ(m.ulFBPitch, c.pitch) << std::hex << c.type << " " << std::dec << c.width;
    }
}

// Besides choosing a route, validation rewrites the mode type. 0x200000 becomes 0x1200000, and
// 0x600000 becomes 0x11600000 or 0x3600000 depending on the second monitor's flags, or 0x1600000
// with HSL_ERR_ROUTE when neither flag is set.
TEST(EclipseModeCheck, TheRouteTable) {
    struct Case {
        int32_t type;
        uint32_t secondMonitor;
        uint32_t route, code;
        int32_t typeAfter;
    } cases[] = {
        {0x1200000, 0, 2, 0, 0x1200000},    // what the driver asks
        {0x200000, 0, 2, 0, 0x1200000},     // the DAC turns the output on
        {0x100000, 0, 1, 0, 0x100000},      // no output
        {0x11600000, 0, 3, 0, 0x11600000},  // DAC and flat panel
        {0x3600000, 0, 4, 0, 0x3600000},    // DAC and TV
        {0x10400000, 0, 5, 0, 0x10400000},  // flat panel
        {0x2400000, 0, 6, 0, 0x2400000},    // TV
        {0x600000, 0x08, 3, 0, 0x11600000}, // a second output on a digital monitor
        {0x600000, 0x10, 4, 0, 0x3600000},  // on a TV
        {0x600000, 0, 0, HSL_ERR_ROUTE, 0x1600000},
        {0, 0, 0, HSL_ERR_ROUTE, 0},
        {0x1300000, 0, 0, HSL_ERR_ROUTE, 0x1300000},
    };
    for (const Case &c : cases) {
        BoardHandle h{};
        // Flag 0x08 sends the bare 0x600000 request to the flat-panel pairing (route 3), and flag
        // 0x10 sends it to the TV pairing (route 4).
        h.SecondMonitor.flMonitor = c.secondMonitor;
        ModeInfo m = mode(640, 480, 8);
        m.lModeType = c.type;
        // The value 99 is a sentinel. Refused cases expect route 0, which shows the function
        // writes the route even when it returns an error.
        uint32_t route = 99;
        EXPECT_EQ(HSLECLValidateOutputMode(&h, &m, &route), c.code) << std::hex << c.type;
        EXPECT_EQ(route, c.route) << std::hex << c.type;
        EXPECT_EQ(m.lModeType, c.typeAfter) << std::hex << c.type;
    }
}

// The limits are exclusive of one more than the maximum: 220001 is refused at 8 bits and 150001 at
// 32 bits. A zero clock, depth 12 and a non-zero lVOvscan each have their own code.
TEST(EclipseModeCheck, ClockLimitsAndCapabilities) {
    struct Case {
        int bpp;
        int32_t clock, vOvscan;
        uint32_t memoryType, code, caps;
        int32_t panX;
    } cases[] = {
        {8, 25175, 0, 1, 0, 0x35, 8},
        {16, 25175, 0, 1, 0, 0x35, 4},
        {24, 25175, 0, 1, 0, 0x34, 8},
        {32, 25175, 0, 5, 0, 0x30, 2},
        {8, 0, 0, 1, HSL_ERR_ECL_NO_CLOCK, 0, 0},
        {8, 220001, 0, 1, HSL_ERR_ECL_CLOCK_LIMIT, 0, 0},
        {32, 150001, 0, 1, HSL_ERR_ECL_CLOCK_LIMIT, 0, 0},
        {12, 25175, 0, 1, HSL_ERR_ECL_CLOCK_DEPTH, 0, 0},
        {8, 25175, 1, 1, HSL_ERR_ECL_VOVSCAN, 0, 0},
    };
    for (const Case &c : cases) {
        BoardHandle h{};
        // Depths 16 and 24 share the 180000 limit. The cases only probe just above the 8-bit and
        // 32-bit limits.
        h.HSLData.ulPclkMax8 = 220000;
        h.HSLData.ulPclkMax16 = h.HSLData.ulPclkMax24 = 180000;
        h.HSLData.ulPclkMax32 = 150000;
        // The expected capabilities and pan steps belong to these pairings of depth and memory
        // type: memory type 1 at 8, 16 and 24 bits gives 0x35, 0x35 and 0x34 with X steps 8, 4 and
        // 8; memory type 5 at 32 bits gives 0x30 with step 2. The Y step is 1 in every accepted
        // case.
        h.ulMemoryType = c.memoryType;
        ModeInfo m = mode(640, 480, c.bpp);
        m.lPixClock = c.clock;
        m.lVOvscan = c.vOvscan;
        EXPECT_EQ(HSLECLValidateVideoParameters(&h, &m), c.code) << c.bpp << " " << c.clock;
        if (c.code == 0) {
            EXPECT_EQ(m.flModeCaps, c.caps) << c.bpp;
            EXPECT_EQ(m.lPanXStep, c.panX) << c.bpp;
            EXPECT_EQ(m.lPanYStep, 1) << c.bpp;
        }
    }
}

// The table's mode sent to the DAC and the TV encoder at the 50 Hz
// standard: the first CRTC still runs from the record's porches.
void dacAndTv(ModeInfo &m) {
    // Type 0x3600000 is route 4 in the route table. Validation keeps the pitch rule for TV routes,
    // widening a 1024 pitch to 1088.
    m.lModeType = 0x3600000;
    m.lRefreshRate = 50;
}

// Timings the CRTC cannot be programmed with are refused before any chip
// code runs: every register value computed from them would overflow or
// wrap (a total smaller than the visible size, a porch past a signed word).
TEST(EclipseModeCheck, TimingsTheCrtcCannotHold) {
    // edit is a plain function pointer. The lambdas in the table capture nothing and so convert to
    // it, and dacAndTv fits it directly.
    struct Case {
        const char *what;
        void (*edit)(ModeInfo &);
        uint32_t code;
    } cases[] = {
        {"the table's 1024 x 768", [](ModeInfo &) {}, 0},
        {"a porch past a signed word", [](ModeInfo &m) { m.lHFPorch = 0x7FFFFF00; },
         HAL_ERR_TIMING_UNFIT},
        {"a vertical porch past a signed word", [](ModeInfo &m) { m.lVBPorch = 0x7FFFFF00; },
         HAL_ERR_TIMING_UNFIT},
        {"negative porches",
         [](ModeInfo &m) {
             // Together these make the horizontal blank negative: −200 − 100 − 10 = −310 against a
             // visible 1024.
             m.lHSync = -200;
             m.lHBPorch = -100;
             m.lHFPorch = -10;
         },
         HAL_ERR_TIMING_UNFIT},
        {"a negative vertical sync", [](ModeInfo &m) { m.lVSync = -1; }, HAL_ERR_TIMING_UNFIT},
        {"no horizontal blank", [](ModeInfo &m) { m.lHFPorch = m.lHSync = m.lHBPorch = 0; },
         HAL_ERR_TIMING_UNFIT},
        {"no vertical blank", [](ModeInfo &m) { m.lVFPorch = m.lVSync = m.lVBPorch = 0; },
         HAL_ERR_TIMING_UNFIT},
        {"a line of 4096 dots", [](ModeInfo &m) { m.lHBPorch = 4096 - 1024 - 32 - 128; }, 0},
        {"a line past the CRTC's field", [](ModeInfo &m) { m.lHBPorch = 4097 - 1024 - 32 - 128; },
         HAL_ERR_TIMING_UNFIT},
        {"a frame past the CRTC's field", [](ModeInfo &m) { m.lVBPorch = 4097 - 768 - 3 - 6; },
         HAL_ERR_TIMING_UNFIT},
        {"the DAC and TV route", dacAndTv, 0},
        {"a porch past a signed word on the DAC and TV route",
         [](ModeInfo &m) {
             // The same bounds apply on the DAC and TV route, which goes through the 50 Hz setup;
             // each refusal here must still come before any register access.
             dacAndTv(m);
             m.lHFPorch = 0x7FFFFFF0;
         },
         HAL_ERR_TIMING_UNFIT},
        {"negative porches on the DAC and TV route",
         [](ModeInfo &m) {
             dacAndTv(m);
             m.lHFPorch = -16;
             m.lHBPorch = -8;
         },
         HAL_ERR_TIMING_UNFIT},
        {"no vertical blank on the DAC and TV route",
         [](ModeInfo &m) {
             dacAndTv(m);
             m.lVFPorch = m.lVSync = m.lVBPorch = 0;
         },
         HAL_ERR_TIMING_UNFIT},
    };
    // Each case runs on a fresh board, and the trace is cleared after the edit, so it holds only
    // what validation and mode set do. A 1024 + 32 + 128 + 2912 = 4096-dot line is accepted and
    // 4097 is refused; a 768 + 3 + 6 + 3320 = 4097-line frame is refused.
    for (const Case &c : cases) {
        Eclipse b;
        ModeInfo m = mode(1024, 768, 8);
        c.edit(m);
        machine().clearTrace();
        EXPECT_EQ(HALValidateVideoParameters(b.h(), &m), c.code) << c.what;
        if (c.code != 0) {
            EXPECT_TRUE(machine().trace().empty()) << c.what;
            // HALSetMode is called on the refused record without prior validation, so it must make
            // the same timing check itself and return the same code with the trace still empty.
            EXPECT_EQ(HALSetMode(b.h(), &m), c.code) << c.what << ": set without validation";
            EXPECT_TRUE(machine().trace().empty()) << c.what;
        }
    }
}

// ---------------------------------------------------------------- mode set

TEST(EclipseSetMode, TheCallersRecordStaysAndTheCurrentModeIsAdjusted) {
    // The mode set works on its own copy of the record. The caller's bytes stay as validated,
    // while CurrentModeCRTC1 takes the computed pitch, origins and route type, plus the
    // capabilities found during validation.
    Eclipse b;
    ModeInfo m = mode(1024, 768, 8, 1000, 768);
    ASSERT_EQ(HALValidateMode(b.h(), &m), 0u);
    ASSERT_EQ(HALValidateVideoParameters(b.h(), &m), 0u);
    const ModeInfo before = m;
    // On failure the message prints ulErrorCode in hex, because the return value alone may not
    // show which step failed.
    ASSERT_EQ(HALSetMode(b.h(), &m), 0u) << std::hex << b.h()->ulErrorCode;
    EXPECT_EQ(std::memcmp(&before, &m, sizeof m), 0) << "the caller's record is unchanged";
    const ModeInfo &cur = b.h()->CurrentModeCRTC1;
    EXPECT_EQ(cur.ulFBPitch, 1024u);
    EXPECT_EQ(cur.lDstOrg, 64);
    EXPECT_EQ(cur.lDisplayOrg, 52);
    EXPECT_EQ(cur.lModeType, 0x1200000);
    EXPECT_EQ(cur.flModeCaps, before.flModeCaps);
    // Free memory begins after the visible area counted from the display origin: 768 × 1024 + 52 =
    // 786484. It runs to the end of the 4 MB, leaving 4194304 − 786484 = 3407820 bytes.
    EXPECT_EQ(b.h()->ulFreeMemStart1, 768u * 1024 + 52);
    EXPECT_EQ(b.h()->ulFreeMemSize1, 4 * kMB - (768u * 1024 + 52));
    EXPECT_EQ(b.h()->ulFreeMemStart2, 0u);
    EXPECT_TRUE(b.h()->flStraps & 2) << "the one-time initialisation ran";
    const sim::MgaBoard::Picture p = b.mga->picture();
    EXPECT_EQ(p.width, 1024);
    EXPECT_EQ(p.height, 768);
    EXPECT_EQ(p.bitsPerPixel, 8);
    EXPECT_EQ(p.refreshHz, 60);
    EXPECT_EQ(p.pitchBytes, 1024u);
    // The start register counts 8-pixel units at 8 bits: 52 shows from 48.
    EXPECT_EQ(p.startBytes, 48u);
    EXPECT_FALSE(p.blanked);
    EXPECT_TRUE(b.failures.empty()) << b.failures.front();
}

// A desktop past the end of memory, set without validation, leaves no
// memory free (not the difference wrapped to nearly 4 GB).
TEST(EclipseSetMode, ASurfaceBeyondMemoryLeavesNoFreeMemory) {
    // The desktop needs 1024 × 4000 × 4 = 16384000 bytes, about four times the 4 MB board. Free
    // memory starts past the end, and its size is clamped to zero instead of the unsigned
    // difference.
    Eclipse b;
    ModeInfo m = mode(1024, 768, 32, 1024, 4000);
    ASSERT_EQ(HALSetMode(b.h(), &m), 0u) << std::hex << b.h()->ulErrorCode;
    EXPECT_EQ(b.h()->ulFreeMemStart1, 4000u * 1024 * 4);
    EXPECT_EQ(b.h()->ulFreeMemSize1, 0u);
}

// The panel alone turns the DAC off (DAC register 0x1E bit 0) after the
// route it shares with the DAC and panel one, which leaves it on.
TEST(EclipseSetMode, ThePanelAloneTurnsTheDacOff) {
    // Both routes are validated and set on a fresh board. dacOn is the expected value of bit 0 of
    // DAC register 0x1E after the set.
    struct Case {
        const char *what;
        int32_t type;
        uint8_t dacOn;
    } cases[] = {
        {"DAC and panel", 0x11600000, 1},
        {"panel alone", 0x10400000, 0},
    };
    for (const Case &c : cases) {
        Eclipse b;
        // A panel-link address is set before validation so that both panel routes have a module to
        // program.
        b.h()->HSLData.ucI2CAddPanelLinkModule = 0x44;
        ModeInfo m = mode(640, 480, 8);
        m.lModeType = c.type;
        ASSERT_EQ(HALValidateMode(b.h(), &m), 0u) << c.what;
        ASSERT_EQ(HALSetMode(b.h(), &m), 0u) << c.what << std::hex << " " << b.h()->ulErrorCode;
        EXPECT_EQ(b.mga->dacReg(0x1E) & 1, c.dacOn) << c.what;
    }
}

TEST(EclipseSetMode, EachDepthShowsItsPicture) {
    // The pitch equals 640 times the bytes per pixel (640, 1280 or 2560), since 640 needs no
    // rounding at any of these depths.
    for (int bpp : {8, 16, 32}) {
        Eclipse b;
        ModeInfo m = vgaMode(640, 480, bpp);
        // The record from vgaMode gets line rate 48 here before validation.
        m.lHorizontalRate = 48;
        ASSERT_EQ(HALValidateMode(b.h(), &m), 0u);
        ASSERT_EQ(HALSetMode(b.h(), &m), 0u) << bpp;
        const sim::MgaBoard::Picture p = b.mga->picture();
        EXPECT_EQ(p.width, 640) << bpp;
        EXPECT_EQ(p.bitsPerPixel, bpp) << bpp;
        EXPECT_EQ(p.pitchBytes, 640u * uint32_t(bpp / 8)) << bpp;
        EXPECT_EQ(p.refreshHz, 60) << bpp;
        EXPECT_TRUE(b.failures.empty()) << b.failures.front();
    }
}

// Mode type 0 is refused by the route table, and the mode set must return HSL_ERR_ROUTE before
// writing timing. CRTC registers 0 through 0x18 and the DAC pixel format at 0x19 are compared
// before and after, and no current mode is recorded.
TEST(EclipseSetMode, ARefusedRouteProgramsNoTiming) {
    Eclipse b;
    ModeInfo m = mode(640, 480, 8);
    m.lModeType = 0;
    std::vector<uint8_t> before;
    // The 25 standard CRTC registers are captured from the simulated board, not through the chip
    // layer, so capturing them adds nothing to the board's state.
    for (int i = 0; i < 0x19; i++)
        before.push_back(b.mga->crtc(i));
    const uint8_t pixelFormat = b.mga->dacReg(0x19);
    EXPECT_EQ(HALSetMode(b.h(), &m), HSL_ERR_ROUTE);
    for (int i = 0; i < 0x19; i++)
        EXPECT_EQ(b.mga->crtc(i), before[size_t(i)]) << "CR" << i;
    EXPECT_EQ(b.mga->dacReg(0x19), pixelFormat);
    EXPECT_EQ(b.h()->CurrentModeCRTC1.ulDispWidth, 0u);
}

// ---------------------------------------------------- hardware initialisation

TEST(EclipseInitHardware, InVgaModeTheTextImageComesBack) {
    // The VGA text state is captured before init and compared byte for byte afterwards. Init on a
    // board in VGA mode must leave the text image, the VGA-mode bit and the empty current mode as
    // they were.
    Eclipse b;
    VgaInfo before{};
    HSLVGAReadVgaInfo(b.h(), &before);
    const uint8_t ext3 = b.mga->crtcExt(3);
    ASSERT_EQ(ext3 & 0x80, 0) << "the board starts in VGA mode";
    // This clears the bit that the mode-set test reads as "the one-time initialisation ran", so
    // HALInitHardware on this board does not skip it.
    b.h()->flStraps &= ~2u;
    ASSERT_EQ(HALInitHardware(b.h()), 0u) << std::hex << b.h()->ulErrorCode;
    VgaInfo after{};
    HSLVGAReadVgaInfo(b.h(), &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(b.mga->crtcExt(3) & 0x80, 0);
    EXPECT_EQ(b.h()->CurrentModeCRTC1.ulDispWidth, 0u) << "text mode has no current mode";
    // Bit 31 of register 0x1E14 is checked because init must mark memory initialised even though
    // the text image is restored.
    EXPECT_TRUE(b.mga->reg(0x1E14) & 0x80000000u) << "memory marked initialised";
    EXPECT_TRUE(b.failures.empty()) << b.failures.front();
}

TEST(EclipseInitHardware, OutOfVgaModeTheDefaultModeStays) {
    Eclipse b;
    // The value 3 is written at 0x1FDE, then 0x80 at 0x1FDF, before init. The test then expects
    // the default 640 x 480 mode to stay set up but blanked, with the current mode recorded at
    // clock 25175.
    ClientWriteRegisterByte(b.h(), 0x1FDE, 3);
    ClientWriteRegisterByte(b.h(), 0x1FDF, 0x80);
    ASSERT_EQ(HALInitHardware(b.h()), 0u) << std::hex << b.h()->ulErrorCode;
    const sim::MgaBoard::Picture p = b.mga->picture();
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    EXPECT_EQ(p.bitsPerPixel, 8);
    EXPECT_TRUE(p.blanked) << "the screen is left off";
    EXPECT_EQ(b.h()->CurrentModeCRTC1.ulDispWidth, 640u);
    EXPECT_EQ(b.h()->CurrentModeCRTC1.lPixClock, 25175);
    EXPECT_TRUE(b.failures.empty()) << b.failures.front();
}

// The text state is read before any graphics mode is set, then written back after HALSwitchToVGA.
// This shows that the switch leaves the board in a state where that image fits and reads back
// unchanged.
TEST(EclipseSwitch, ToTextAndBackRestoresTheImageAndTheMode) {
    Eclipse b;
    VgaInfo text{};
    HSLVGAReadVgaInfo(b.h(), &text);
    ModeInfo m = mode(1024, 768, 8);
    ASSERT_EQ(HALValidateMode(b.h(), &m), 0u);
    ASSERT_EQ(HALSetMode(b.h(), &m), 0u);
    ASSERT_EQ(HALSwitchToVGA(b.h()), 0u);
    HSLVGAWriteVgaInfo(b.h(), &text);
    VgaInfo now{};
    HSLVGAReadVgaInfo(b.h(), &now);
    EXPECT_EQ(std::memcmp(&text, &now, sizeof now), 0);
    EXPECT_EQ(b.mga->crtcExt(3) & 0x80, 0);
    EXPECT_EQ(b.h()->CurrentModeCRTC1.ulDispWidth, 0u);
    // Only the red and blue of the first 64 palette entries are compared against the default VGA
    // table.
    for (int i = 0; i < 64; i++) {
        const auto rgb = b.mga->palette(i);
        EXPECT_EQ(rgb[0], HSLVGADacDefault[3 * i]) << i;
        EXPECT_EQ(rgb[2], HSLVGADacDefault[3 * i + 2]) << i;
    }
    // Setting the same mode again after the switch must bring back the 1024-wide, 60 Hz, unblanked
    // picture, so nothing left by the switch stops a later mode set.
    ASSERT_EQ(HALSetMode(b.h(), &m), 0u);
    const sim::MgaBoard::Picture p = b.mga->picture();
    EXPECT_EQ(p.width, 1024);
    EXPECT_EQ(p.refreshHz, 60);
    EXPECT_FALSE(p.blanked);
    EXPECT_TRUE(b.failures.empty()) << b.failures.front();
}

// ------------------------------------------------------------- power states

TEST(EclipsePower, StatesZeroAndOneDoNothing) {
    Eclipse b;
    // One board serves both states, and the trace is cleared before each, so state 1 is checked on
    // a board that state 0 has just been through.
    for (uint32_t state : {0u, 1u}) {
        machine().clearTrace();
        EXPECT_EQ(HALSetPowerState(b.h(), state), 0u);
        EXPECT_TRUE(machine().trace().empty()) << state;
    }
}

TEST(EclipsePower, SaveThenRestore) {
    Eclipse b;
    ModeInfo m = mode(1024, 768, 8);
    ASSERT_EQ(HALValidateMode(b.h(), &m), 0u);
    ASSERT_EQ(HALSetMode(b.h(), &m), 0u);
    // Known values are placed in two chip registers and two DAC registers so the save can be
    // checked word by word.
    ClientWriteRegisterDword(b.h(), 0x1E70, 0x1230);
    ClientWriteRegisterDword(b.h(), 0x1E58, 0x5858);
    HSLDACWriteRegister(b.h(), 0x44, 0x12);
    HSLDACWriteRegister(b.h(), 0x4A, 0x34);
    ASSERT_EQ(HALSetPowerState(b.h(), HSL_POWER_SAVE), 0u);
    // The save clears the recorded system clock. aulPowerSave keeps 0x1E70 in word 0, DAC 0x44 in
    // bits 16 to 23 of word 2, and DAC 0x4A in the low byte of word 3.
    EXPECT_EQ(b.h()->CurrentSysClock.ulSystemPllFreq, 0u) << "the clock is forgotten";
    EXPECT_EQ(b.h()->HSLData.aulPowerSave[0], 0x1230u);
    EXPECT_EQ(b.h()->HSLData.aulPowerSave[2] >> 16, 0x12u);
    EXPECT_EQ(b.h()->HSLData.aulPowerSave[3] & 0xFF, 0x34u);
    // The saved registers are overwritten so that the restore must write them back from the saved
    // words, not just leave them alone.
    ClientWriteRegisterDword(b.h(), 0x1E58, 0);
    HSLDACWriteRegister(b.h(), 0x44, 0);
    ASSERT_EQ(HALSetPowerState(b.h(), HSL_POWER_RESTORE), 0u) << std::hex << b.h()->ulErrorCode;
    // 0x1E70 comes back as 0x1238, not 0x1230, so the restore sets bit 3 on top of the saved
    // value.
    EXPECT_EQ(b.mga->reg(0x1E70), 0x1238u);
    EXPECT_EQ(b.mga->reg(0x1E58), 0x5858u);
    EXPECT_EQ(b.mga->dacReg(0x44), 0x12);
    EXPECT_EQ(b.mga->dacReg(0x1A) & 0x04, 0) << "the pixel clock runs again";
    // After the restore, the system clock equals the VGA clock and is non-zero, so the restore
    // programs SysClockVGA again instead of reusing the cleared value.
    EXPECT_EQ(b.h()->CurrentSysClock.ulSystemPllFreq, b.h()->SysClockVGA.ulSystemPllFreq);
    EXPECT_NE(b.h()->CurrentSysClock.ulSystemPllFreq, 0u) << "SysClockVGA programmed afresh";
    EXPECT_TRUE(b.failures.empty()) << b.failures.front();
}

// ------------------------------------------------------ refusals and errors

TEST(EclipseRefusals, CodesAndNothingTouched) {
    // Each refused argument must return its own code without any register access or change to DAC
    // register 0x1E, whose value before the call is the reference.
    struct Case {
        const char *what;
        std::function<uint32_t(BoardHandle *)> call;
        uint32_t code;
    } cases[] = {
        {"EDID selector 3", [](BoardHandle *h) { return HSLECLGetMonitorEDID(h, 3); },
         HSL_ERR_ECL_EDID_WHICH},
        {"MAFC mode 3", [](BoardHandle *h) { return HSLECLControlMAFCPort(h, 3); },
         HSL_ERR_ECL_MAFC_MODE},
        {"custom call 1", [](BoardHandle *h) { return HALCustomCall(h, 1, 0, 0); },
         HSL_ERR_ECL_CUSTOM_CALL},
    };
    for (const Case &c : cases) {
        Eclipse b;
        const uint8_t misc = b.mga->dacReg(0x1E);
        machine().clearTrace();
        EXPECT_EQ(c.call(b.h()), c.code) << c.what;
        EXPECT_TRUE(machine().trace().empty()) << c.what;
        EXPECT_EQ(b.mga->dacReg(0x1E), misc) << c.what;
    }
}

// Code 2 on a board whose features name the encoder's port: a word goes to
// the port (this board's encoder does not answer), no word (a null pointer
// through the public entry point) does nothing.
TEST(EclipseRefusals, CustomCallWithoutAWordTouchesNothing) {
    // With these feature bits and a zero MSP address, code 2 with a word reaches the hardware, so
    // only the trace is checked for that case. A null word, whether passed directly or through
    // HALCustomCall with zero arguments, must return 0 and leave the trace empty.
    struct Case {
        const char *what;
        std::function<uint32_t(BoardHandle *)> call;
        bool touches;
    } cases[] = {
        {"a word",
         [](BoardHandle *h) {
             uint32_t word = 1;
             return HSLECLCustomCall(h, 2, &word);
         },
         true},
        {"no word", [](BoardHandle *h) { return HSLECLCustomCall(h, 2, nullptr); }, false},
        {"no word through HALCustomCall", [](BoardHandle *h) { return HALCustomCall(h, 2, 0, 0); },
         false},
    };
    for (const Case &c : cases) {
        Eclipse b;
        b.h()->flFeatures |= 0x180 | 0x18000;
        b.h()->HSLData.ucI2CAddMSPChip = 0;
        machine().clearTrace();
        const uint32_t code = c.call(b.h());
        EXPECT_EQ(!machine().trace().empty(), c.touches) << c.what;
        if (!c.touches) {
            EXPECT_EQ(code, 0u) << c.what;
        }
    }
}

// A panel answering only at the last address of the three (the monitor's
// memory at 0xA0 on port 0) is read.
TEST(EclipseEdid, APanelAtTheLastAddressIsRead) {
    // Panel-link port 0 is the port where this board's monitor memory answers. Selector 2 fills
    // SecondMonitor with both low flag bits set, an EDID version whose high nibble is 1, and the
    // first 128 bytes of the board's DDC data.
    Eclipse b;
    b.h()->HSLData.ucI2CPortPanelLink = 0;
    EXPECT_EQ(HSLECLGetMonitorEDID(b.h(), 2), 0u);
    const MonitorInfo &m = b.h()->SecondMonitor;
    EXPECT_EQ(m.flMonitor & 3, 3u);
    EXPECT_EQ(m.ulEDIDVersion >> 4, 1u);
    EXPECT_EQ(std::memcmp(m.aucEDID, b.mga->ddc().data(), 128), 0);
}

TEST(EclipseRefusals, MafcModesAndPixelClockRoutes) {
    Eclipse b;
    struct Mafc {
        uint32_t mode;
        uint8_t set;
    } modes[] = {{0, 0x06}, {1, 0x42}, {2, 0x02}};
    // Register 0x1E is set to 0xFF before each mode, so the expected value shows every bit the
    // call clears. Mode 0 leaves 0x1F, mode 1 leaves 0x5B and mode 2 leaves 0x1B; bits 0x19 are
    // kept in all three.
    for (const Mafc &c : modes) {
        HSLDACWriteRegister(b.h(), 0x1E, 0xFF);
        EXPECT_EQ(HSLECLControlMAFCPort(b.h(), c.mode), 0u);
        EXPECT_EQ(b.mga->dacReg(0x1E), 0x19 | c.set) << c.mode;
    }
    // Route 2 sets the low DAC bits to 2 and both bits 0x88 of CRTC extension 1. Route 1 sets the
    // low bits to 1 and clears those two bits, so the pair is undone in order on the same board.
    EXPECT_EQ(HSLECLRoutePixelClock(b.h(), 2), 0u);
    EXPECT_EQ(b.mga->dacReg(0x1A) & 3, 2);
    EXPECT_EQ(b.mga->crtcExt(1) & 0x88, 0x88);
    EXPECT_EQ(HSLECLRoutePixelClock(b.h(), 1), 0u);
    EXPECT_EQ(b.mga->dacReg(0x1A) & 3, 1);
    EXPECT_EQ(b.mga->crtcExt(1) & 0x88, 0);
}

TEST(EclipseRefusals, PhysicalAddressesAreStoredNotMerged) {
    Eclipse b;
    EXPECT_EQ(HALValidatePhysAddr(b.h()), 0u);
    // Flipping bit 24 of the stored frame buffer address makes the check fail. The stored address
    // is compared whole against the board's, not combined with it.
    b.h()->HSLData.ulFrameBuffer ^= 0x01000000u;
    EXPECT_EQ(HALValidatePhysAddr(b.h()), HSL_ERR_PHYS_ADDR);
}

// With ulErrorCode already non-zero, each entry must return that code unchanged and touch no
// register. Plain entries are stored straight into the std::function; the others wrap their extra
// arguments.
TEST(EclipseRefusals, AnErrorPendingTouchesNothing) {
    struct Case {
        const char *what;
        std::function<uint32_t(BoardHandle *)> call;
    } cases[] = {
        {"SetPowerState", [](BoardHandle *h) { return HSLECLSetPowerState(h, HSL_POWER_SAVE); }},
        {"SwitchToVGA", HSLECLSwitchToVGA},
        {"SGRAMInit", HSLECLSGRAMInit},
        {"PowerUp", HSLECLPowerUp},
        {"InitHardware", HSLECLInitHardware},
        {"ValidatePhysAddr", HSLECLValidatePhysAddr},
        {"SetMode",
         [](BoardHandle *h) {
             ModeInfo m = mode(640, 480, 8);
             return HSLECLSetMode(h, &m);
         }},
        {"RoutePixelClock", [](BoardHandle *h) { return HSLECLRoutePixelClock(h, 2); }},
        {"DisableCRTC1Output", HSLECLDisableCRTC1Output},
    };
    for (const Case &c : cases) {
        Eclipse b;
        // 0xB0000001 is a non-zero code that is not expected to come from any of these calls, so
        // getting it back shows it is the pending code.
        b.h()->ulErrorCode = 0xB0000001u;
        machine().clearTrace();
        EXPECT_EQ(c.call(b.h()), 0xB0000001u) << c.what;
        EXPECT_TRUE(machine().trace().empty()) << c.what;
    }
}

TEST(EclipseBoard, BoardWordsAndTheOperationTable) {
    Eclipse b;
    const BoardHandle &h = *b.h();
    // The CRTC info words take the 8-bit and 32-bit pixel clock limits from the board data read in
    // the constructor.
    EXPECT_EQ(h.flCRTCInfo[2], h.HSLData.ulPclkMax8);
    EXPECT_EQ(h.flCRTCInfo[6], h.HSLData.ulPclkMax32);
    EXPECT_EQ(h.flCRTCInfo[7], 0x8001u);
    // Bit 0x800 is masked out, so the comparison holds whether that engine capability is set or
    // not.
    EXPECT_EQ(h.flEngineCaps1 & ~0x800u, 0x16F771FBu);
    EXPECT_EQ(h.HSLData.ulBaseRegister, kRegsBase);
    EXPECT_EQ(h.HSLData.ulFrameBuffer, kFbBase);
    // No slot of the operation table may still hold the not-initialised stub after the board data
    // is read.
    for (int slot = 0; slot < HSL_SLOT_COUNT; slot++)
        EXPECT_NE(h.HSLJumpTable.apfnSlot[slot],
                  reinterpret_cast<HSLJumpSlot>(HSLTBLNotInitFunction))
            << slot;
    EXPECT_EQ(h.HSLJumpTable.apfnSlot[HSL_SLOT_I2C_GET_SCL],
              reinterpret_cast<HSLJumpSlot>(HSLDACI2CAltGetSCL))
        << "revision 3 reads port 0 on the other pins";
}

// ------------------------------------------------------- libquarn on the chip

TEST(EclipseDriver, InitSetsTheDriversMode) {
    // libquarn is brought up from the eclipse board file; start() fails with the harness's failure
    // text. The test expects the driver's 1024 x 768, 8-bit, 60 Hz mode on screen, unblanked, with
    // a 1024-byte pitch.
    harness::Screen s("quarn", harness::loadConfig("matrox/quarn/eclipse.graf"));
    ASSERT_TRUE(s.start()) << s.failureText();
    auto &mga = dynamic_cast<sim::MgaBoard &>(*s.adapter());
    const sim::MgaBoard::Picture p = mga.picture();
    EXPECT_EQ(p.width, 1024);
    EXPECT_EQ(p.height, 768);
    EXPECT_EQ(p.bitsPerPixel, 8);
    EXPECT_EQ(p.refreshHz, 60);
    EXPECT_EQ(p.pitchBytes, 1024u);
    EXPECT_FALSE(p.blanked);
    s.freeScreen();
}

TEST(EclipseDriver, TheNextGenerationFindsTheEngineIdle) {
    // The whole-screen fill gives the engine work before freeScreen, so the next generation starts
    // on an engine that has just drawn.
    graf::Config cfg = harness::loadConfig("matrox/quarn/eclipse.graf");
    cfg.ints["PIXWIDTH"] = 640;
    cfg.ints["PIXHEIGHT"] = 480;
    harness::Screen s("quarn", cfg);
    ASSERT_TRUE(s.start()) << s.failureText();
    GCPtr gc = s.createGC();
    s.fillRects(gc, {{0, 0, 640, 480}});
    s.freeScreen();
    EXPECT_TRUE(s.nextGeneration()) << s.failureText();
    // failures() is checked after the next generation. A complaint raised by that restart fails
    // the test even when nextGeneration returns true.
    EXPECT_TRUE(s.failures().empty()) << s.failureText();
    s.freeScreen();
}

// Two screens of the library on chips of different FIFO depths: a console
// switch of the first restores its own mode and text state, and its drawing
// waits by its own FIFO, not by those of the screen that came up last.
TEST(EclipseDriver, TwoScreensEachSwitchBackToTheirOwnMode) {
    // The first screen keeps the eclipse file's own 1024 x 768 mode, while the second runs the
    // other board at 640 x 480. Screen a is switched only after b has started, so its restore
    // follows b's bring-up.
    graf::Config first = harness::loadConfig("matrox/quarn/eclipse.graf");
    graf::Config second = harness::loadConfig("matrox/quarn/toucan.graf");
    second.ints["PIXWIDTH"] = 640;
    second.ints["PIXHEIGHT"] = 480;
    harness::Screen a("quarn", first, {.screenNumber = 0, .reporter = HARNESS_GTEST_REPORTER});
    harness::Screen b("quarn", second, {.screenNumber = 1, .reporter = HARNESS_GTEST_REPORTER});
    ASSERT_TRUE(a.start()) << a.failureText();
    ASSERT_TRUE(b.start()) << b.failureText();
    auto &mga = dynamic_cast<sim::MgaBoard &>(*a.adapter());
    a.switchAway();
    a.switchBack();
    const sim::MgaBoard::Picture p = mga.picture();
    EXPECT_EQ(p.width, 1024);
    EXPECT_EQ(p.height, 768);
    EXPECT_EQ(p.bitsPerPixel, 8);
    EXPECT_EQ(p.pitchBytes, 1024u);
    // Both screens draw after the switch, and EXPECT_SCREEN_SAME compares each screen's drawing.
    // The screens are freed in reverse order of start.
    a.drawSolidRects({{0, 0, 1024, 768}}, 0x5A);
    b.drawSolidRects({{0, 0, 640, 480}}, 0x123456);
    EXPECT_SCREEN_SAME(a);
    EXPECT_SCREEN_SAME(b);
    EXPECT_TRUE(a.failures().empty()) << a.failureText();
    b.freeScreen();
    a.freeScreen();
}

// Two screens of the library at depth 8 on boards whose text states differ
// (the text cursor's lines), each with its own colour in entry 1: switched
// away one after the other, each board takes its own text state back, and
// given back, each screen its own colour.
TEST(EclipseDriver, TwoScreensEachKeepTheirOwnTextStateAndPalette) {
    // Both boards run at 640 x 480 and depth 8, so only the cursor lines and the colour of entry 1
    // tell the sides apart.
    graf::Config first = harness::loadConfig("matrox/quarn/eclipse.graf");
    graf::Config second = harness::loadConfig("matrox/quarn/toucan.graf");
    for (graf::Config *c : {&first, &second}) {
        c->ints["PIXWIDTH"] = 640;
        c->ints["PIXHEIGHT"] = 480;
        c->ints["DEPTH"] = 8;
    }
    second.ints.erase("BITSPERPIXEL");
    harness::Screen a("quarn", first, {.screenNumber = 0, .reporter = HARNESS_GTEST_REPORTER});
    harness::Screen b("quarn", second, {.screenNumber = 1, .reporter = HARNESS_GTEST_REPORTER});
    struct Side {
        harness::Screen &screen;
        uint8_t cursorStart, cursorEnd;
        std::array<uint8_t, 3> colour;
        sim::MgaBoard &mga() { return dynamic_cast<sim::MgaBoard &>(*screen.adapter()); }
    } sides[] = {{a, 0x0D, 0x0E, {255, 0, 0}}, {b, 0x06, 0x07, {0, 0, 255}}};
    for (Side &s : sides) {
        // The cursor lines are written through the board's own register area before start(), so
        // they are the text state that switchAway must hand back.
        sim::Machine::makeCurrent(&s.screen.machine());
        uint8_t *regs = s.screen.machine().findArea("MEMORY")->host;
        mmWrite8(regs + QUARN_CRTC_INDEX, hw::vga::kCrtcCursorStart);
        mmWrite8(regs + QUARN_CRTC_DATA, s.cursorStart);
        mmWrite8(regs + QUARN_CRTC_INDEX, hw::vga::kCrtcCursorEnd);
        mmWrite8(regs + QUARN_CRTC_DATA, s.cursorEnd);
        ASSERT_TRUE(s.screen.start()) << s.screen.failureText();
        // setColor takes 16-bit components: 255 × 257 = 65535. The palette check expects the 8-bit
        // value 255 back.
        s.screen.setColor(1, uint16_t(s.colour[0] * 257), uint16_t(s.colour[1] * 257),
                          uint16_t(s.colour[2] * 257));
        ASSERT_EQ(s.mga().palette(1), s.colour);
    }
    // Both screens are switched away before either is checked, so restoring the second board
    // cannot hide a wrong restore on the first. The same holds for switching back.
    for (Side &s : sides)
        s.screen.switchAway();
    for (Side &s : sides) {
        EXPECT_EQ(s.mga().crtc(hw::vga::kCrtcCursorStart), s.cursorStart)
            << "screen " << s.screen.screen()->myNum;
        EXPECT_EQ(s.mga().crtc(hw::vga::kCrtcCursorEnd), s.cursorEnd)
            << "screen " << s.screen.screen()->myNum;
    }
    for (Side &s : sides)
        s.screen.switchBack();
    for (Side &s : sides) {
        EXPECT_EQ(s.mga().palette(1), s.colour) << "screen " << s.screen.screen()->myNum;
        EXPECT_TRUE(s.screen.failures().empty()) << s.screen.failureText();
    }
    b.freeScreen();
    a.freeScreen();
}

// Each case is one edit to the eclipse file that must make start() fail before any fill, copy or
// point reaches the board.
TEST(EclipseDriver, NoBoardDataOrARefusedModeFailsInit) {
    struct Case {
        const char *what;
        std::function<void(graf::Config &)> edit;
    } cases[] = {
        {"no board data anywhere",
         [](graf::Config &c) {
             c.ints["PINS_VERSION"] = -1;
             // The loop stops at the first area named BIOS because erase invalidates it;
             // incrementing it afterwards would be undefined.
             for (auto it = c.areas.begin(); it != c.areas.end(); ++it)
                 if (it->name == "BIOS") {
                     c.areas.erase(it);
                     break;
                 }
         }},
        {"a mode larger than memory",
         [](graf::Config &c) {
             // At 2 MB with depth 32, the file's 1024 x 768 mode needs 1024 × 768 × 4 = 3 MB,
             // which is more than the board has.
             c.ints["MEMSIZE"] = 0x200000;
             c.ints["DEPTH"] = 32;
         }},
        {"a pixel clock the PLL cannot make", [](graf::Config &c) { c.ints["PixelClk"] = 6000; }},
        {"negative porches",
         [](graf::Config &c) {
             c.ints["HSync"] = -200;
             c.ints["HBackPorch"] = -100;
             c.ints["HFrontPorch"] = -10;
         }},
    };
    for (const Case &c : cases) {
        graf::Config cfg = harness::loadConfig("matrox/quarn/eclipse.graf");
        c.edit(cfg);
        harness::Screen s("quarn", cfg);
        EXPECT_FALSE(s.start()) << c.what;
        auto &mga = dynamic_cast<sim::MgaBoard &>(*s.adapter());
        EXPECT_EQ(mga.fills() + mga.copies() + mga.points(), 0) << c.what;
    }
}

} // namespace
