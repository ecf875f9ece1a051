// Add-on devices on the "mga" board's second bus: detection over fixtures
// of devices, each failed candidate's release, the flat-panel link module
// and the AV9110 word it clocks out, the audio processor, and the TV
// encoder's register transfers and packing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hal.h"
#include "hal_addon.h"
#include "hal_error.h"
#include "hal_i2c.h"
#include "hsl.h"
#include "models/matrox/mga_addons.h"
#include "quarn_seam.h"

namespace {

using namespace quarnseam;

// Tests for detecting the add-on devices on the "mga" board's second I2C bus, run against
// simulated devices attached to that bus. The Bus fixture puts the DAC's line routines into the
// HSL jump table, which lets the detectors and register helpers reach the simulated bus. Each test
// builds a fresh board and attaches devices or removes expanders. It then presets HSLData,
// flFeatures and ulErrorCode, calls the HSL functions and checks the stored addresses, the feature
// bits, the bus's start and stop counts and the board's recorded failures.
template <class F> HSLJumpSlot slot(F fn) {
    return reinterpret_cast<HSLJumpSlot>(fn);
}

// Board for device 0x0521 at revision 2, with the four line get/set routines and the clock limit
// loaded into their jump-table slots before any detector runs.
struct Bus : Board {
    Bus() : Board(mgaBoard(0x0521).integer("PCI_REVISION", 2)) {
        HSLJumpSlot *s = h()->HSLJumpTable.apfnSlot;
        s[HSL_SLOT_I2C_SET_SCL] = slot(HSLDACI2CSetSCL);
        s[HSL_SLOT_I2C_SET_SDA] = slot(HSLDACI2CSetSDA);
        s[HSL_SLOT_I2C_GET_SCL] = slot(HSLDACI2CGetSCL);
        s[HSL_SLOT_I2C_GET_SDA] = slot(HSLDACI2CGetSDA);
        s[HSL_SLOT_GET_MAX_I2C_CLOCK] = slot(HSLDACGetMaxI2CClock);
    }
    sim::MgaI2cBus &bus() { return mga->i2c(); }
    // No module behind the expanders: the board without add-ons.
    void unplugModules() {
        // Expanders 0x44 and 0x74 are the panel-link module's candidates and 0x40 is the second
        // HD15 module's. They answer unless removed, which is why the empty fixtures below still
        // find a module.
        for (uint8_t a : {0x44, 0x74, 0x40})
            bus().setExpanderPresent(a, false);
    }
    // Both lines read high only when no transfer was left holding the bus.
    bool busFree() { return bus().scl(1) && bus().sda(1); }
    // Gives an empty string when nothing failed, so the assertion messages below can always stream
    // it.
    std::string firstFailure() { return failures.empty() ? "" : failures[0]; }
};

// ---------------------------------------------------------------- detection

TEST(AddOnDetection, EachDetectorOverItsFixtures) {
    using Detector = uint32_t (*)(BoardHandle *, uint32_t *);
    // One detector run: featuresBefore is preset, features is the expected result within the bits
    // the case owns, and field points at the HSLData byte the detector must write with address.
    struct Case {
        const char *what;
        Detector detect;
        void (*fixture)(Bus &);
        uint8_t factoryOpt;
        uint32_t featuresBefore, found, features;
        uint8_t HSLData::*field;
        uint8_t address;
    } cases[] = {
        {"encoder at 0x34 only", HSLDetectMaven,
         [](Bus &b) { sim::attachEncoder(b.bus(), 0x34, 0x19); }, 0, 0x100, 1, 0x80,
         &HSLData::ucI2CAddMaven, 0x34},
        {"encoder with factory option 0", HSLDetectMaven,
         [](Bus &b) { sim::attachEncoder(b.bus(), 0x36, 0x19); }, 0x01, 0, 1, 0x100,
         &HSLData::ucI2CAddMaven, 0x36},
        {"no encoder", HSLDetectMaven, [](Bus &) {}, 0, 0x180, 0, 0, &HSLData::ucI2CAddMaven, 0},
        {"decoder at 0xDA", HSLDetectVideoDecoder,
         [](Bus &b) { sim::attachDecoder(b.bus(), 0xDA); }, 0, 0, 1, 0,
         &HSLData::ucI2CAddVideoDecoder, 0xDA},
        {"panel-link module at 0x44 first", HSLDetectPanelLinkModule, [](Bus &) {}, 0, 0x4000, 1,
         0x2000, &HSLData::ucI2CAddPanelLinkModule, 0x44},
        {"module at 0x74 with factory option 6", HSLDetectPanelLinkModule,
         [](Bus &b) { b.bus().setExpanderPresent(0x44, false); }, 0x40, 0, 1, 0x4000,
         &HSLData::ucI2CAddPanelLinkModule, 0x74},
        {"no module", HSLDetectPanelLinkModule, [](Bus &b) { b.unplugModules(); }, 0, 0x6000, 0, 0,
         &HSLData::ucI2CAddPanelLinkModule, 0},
        {"tuner at 0xC4", HSLDetectTVTuner, [](Bus &b) { sim::attachTuner(b.bus(), 0xC4); }, 0,
         0x10000, 1, 0x8000, &HSLData::ucI2CAddTVTuner, 0xC4},
        {"tuner with factory option 4", HSLDetectTVTuner,
         [](Bus &b) { sim::attachTuner(b.bus(), 0xC0); }, 0x10, 0, 1, 0x10000,
         &HSLData::ucI2CAddTVTuner, 0xC0},
        {"second HD15 module", HSLDetectSecondHD15, [](Bus &) {}, 0, 0, 1, 0x40000,
         &HSLData::ucI2CAddHD15Module, 0x40},
        {"no second HD15 module", HSLDetectSecondHD15, [](Bus &b) { b.unplugModules(); }, 0,
         0x40000, 0, 0, &HSLData::ucI2CAddHD15Module, 0},
    };
    for (const Case &c : cases) {
        Bus b;
        c.fixture(b);
        b.h()->HSLData.ucFactoryOpt = c.factoryOpt;
        // Bit 31 must come back untouched, which shows each detector changes only its own feature
        // bits.
        b.h()->flFeatures = c.featuresBefore | 0x80000000u; // a bit no detector owns
        // 0x99 is a sentinel: a detector that finds nothing must overwrite it with 0.
        b.h()->HSLData.*c.field = 0x99;
        uint32_t found = 7;
        EXPECT_EQ(c.detect(b.h(), &found), 0u) << c.what;
        EXPECT_EQ(found, c.found) << c.what;
        // Mask check example: "no encoder" presets 0x180 and expects 0, so flFeatures & 0x80000180
        // must equal 0x80000000. "Encoder at 0x34" presets 0x100 and expects 0x80, so the 0x100
        // bit is cleared and 0x80 is set.
        const uint32_t owned = c.featuresBefore | c.features;
        EXPECT_EQ(b.h()->flFeatures & (owned | 0x80000000u), c.features | 0x80000000u) << c.what;
        // The decoder detector keeps its earlier address when nothing answers (see the
        // whole-sequence test), so its address field is checked only when it finds a decoder.
        if (c.detect != HSLDetectVideoDecoder || c.found) {
            EXPECT_EQ(b.h()->HSLData.*c.field, c.address) << c.what;
        }
        EXPECT_TRUE(b.busFree()) << c.what;
        EXPECT_TRUE(b.failures.empty()) << c.what << ": " << b.firstFailure();
    }
    // Separate run checking that a found encoder's version byte is stored alongside its address.
    Bus b;
    sim::attachEncoder(b.bus(), 0x34, 0x19);
    uint32_t found = 0;
    HSLDetectMaven(b.h(), &found);
    EXPECT_EQ(b.h()->HSLData.ucMavenVersion, 0x19) << "the version from register 0xB2";
}

// The decoder's address picks its kind: 0xDA and 0xDC give kind 1 with bits 0x220, while 0xDE and
// 0xD8 give kind 0 with 0x440. Nothing found clears the whole 0x660 group.
TEST(AddOnDetection, DecoderKindAndItsFeatures) {
    struct Case {
        const char *what;
        uint8_t address, factoryOpt, kind;
        uint32_t before, features;
    } cases[] = {
        {"0xDA: kind 1", 0xDA, 0, 1, 0, 0x220},
        {"0xDC: kind 1", 0xDC, 0, 1, 0, 0x220},
        {"0xDA with factory option 2: the motion-JPEG bits stay", 0xDA, 0x04, 1, 0x400, 0x420},
        {"0xDE: kind 0", 0xDE, 0, 0, 0, 0x440},
        {"0xD8: kind 0", 0xD8, 0x04, 0, 0, 0x440},
        {"none: both pairs cleared", 0, 0, 0, 0x660, 0},
    };
    for (const Case &c : cases) {
        Bus b;
        if (c.address)
            sim::attachDecoder(b.bus(), c.address);
        b.h()->HSLData.ucFactoryOpt = c.factoryOpt;
        b.h()->flFeatures = c.before;
        uint32_t found = 0, rr2 = 0, mjpeg = 0;
        HSLDetectVideoDecoder(b.h(), &found);
        // The RR2 and MJPEG detectors run after the decoder detector on the same board, so the
        // checked flFeatures is the result of all three.
        HSLDetectRR2(b.h(), &rr2);
        HSLDetectMJPEG(b.h(), &mjpeg);
        EXPECT_EQ(found, c.address ? 1u : 0u) << c.what;
        EXPECT_EQ(b.h()->HSLData.ucVideoDecoderKind, c.kind) << c.what;
        EXPECT_EQ(b.h()->flFeatures, c.features) << c.what;
        // MJPEG counts as found when bit 0x200 or 0x400 ends up set and 0x400 was not preset. For
        // example, case 0xDA gives 0x220, so 1; with option 2, 0x400 is preset, so 0.
        EXPECT_EQ(mjpeg, (c.features & 0x600) != 0 && !(c.before & 0x400) ? 1u : 0u) << c.what;
        EXPECT_TRUE(b.failures.empty()) << c.what << ": " << b.firstFailure();
    }
}

// With nothing on the bus, each detector tries its candidates in turn and
// releases the bus after each with its own flags.
TEST(AddOnDetection, EachFailedCandidateReleasesTheBus) {
    using Detector = uint32_t (*)(BoardHandle *, uint32_t *);
    // releases is the number of stop conditions a detector issues on port 1 while working through
    // all its candidates with nothing answering.
    struct Case {
        const char *what;
        Detector detect;
        int releases;
    } cases[] = {
        {"encoder", HSLDetectMaven, 2},          {"decoder", HSLDetectVideoDecoder, 4},
        {"module", HSLDetectPanelLinkModule, 4}, {"audio", HSLDetectMSP, 3},
        {"tuner", HSLDetectTVTuner, 4},          {"second HD15", HSLDetectSecondHD15, 1},
    };
    for (const Case &c : cases) {
        Bus b;
        // With the expanders removed too, no candidate answers, so every detector must return 0
        // and report found as 0.
        b.unplugModules();
        uint32_t found = 7;
        EXPECT_EQ(c.detect(b.h(), &found), 0u) << c.what;
        EXPECT_EQ(found, 0u) << c.what;
        EXPECT_EQ(b.bus().stops(1), c.releases) << c.what;
        EXPECT_TRUE(b.busFree()) << c.what;
        EXPECT_TRUE(b.failures.empty()) << c.what << ": " << b.firstFailure();
    }
}

// HALPDetectAddOn runs the detectors in one pass. The second pass, after both module expanders are
// removed, shows the module's address and bits being cleared while the decoder's result is left
// alone.
TEST(AddOnDetection, WholeSequenceTwiceWithTheModuleRemoved) {
    Bus b;
    sim::attachEncoder(b.bus(), 0x36, 0x21);
    sim::attachDecoder(b.bus(), 0xDE);
    // The audio processor at 0x84 reports version 0, so detection moves on to 0x88. Only 0x88 then
    // receives the pass-through writes.
    sim::AudioProcessor *silent = sim::attachAudio(b.bus(), 0x84, 0);
    sim::AudioProcessor *audio = sim::attachAudio(b.bus(), 0x88, 0x12345678);
    sim::attachTuner(b.bus(), 0xC6);
    EXPECT_EQ(HALPDetectAddOn(b.h()), 0u);
    const HSLData &d = b.h()->HSLData;
    EXPECT_EQ(d.ucI2CAddMaven, 0x36);
    EXPECT_EQ(d.ucMavenVersion, 0x21);
    EXPECT_EQ(d.ucI2CAddVideoDecoder, 0xDE);
    EXPECT_EQ(d.ucI2CAddPanelLinkModule, 0x44);
    EXPECT_EQ(d.ucI2CAddMSPChip, 0x88) << "the first non-zero version wins";
    EXPECT_EQ(d.ulMSPVersion, 0x12345678u);
    EXPECT_EQ(d.ucI2CAddTVTuner, 0xC6);
    // Expected bits: 0x80 for the encoder without a factory option, 0x40 and 0x400 for a kind-0
    // decoder at 0xDE, 0x2000 for the module at 0x44, and 0x8000 for the tuner.
    EXPECT_EQ(b.h()->flFeatures & 0x7FFFF, 0x80u | 0x40 | 0x400 | 0x2000 | 0x8000);
    // The pass-through configuration: a reset, then four registers in order.
    EXPECT_EQ(audio->resets, 1);
    // Register/value pairs in the exact order written after the single reset.
    const std::vector<std::pair<uint16_t, uint16_t>> passThrough = {
        {0x000A, 0x0220}, {0x000D, 0x1900}, {0x0007, 0x4000}, {0x0013, 0x0C00}};
    EXPECT_EQ(audio->writes, passThrough);
    EXPECT_TRUE(silent->writes.empty());
    EXPECT_TRUE(b.failures.empty()) << b.firstFailure();

    b.bus().setExpanderPresent(0x44, false);
    b.bus().setExpanderPresent(0x74, false);
    EXPECT_EQ(HALPDetectAddOn(b.h()), 0u);
    EXPECT_EQ(d.ucI2CAddPanelLinkModule, 0);
    EXPECT_EQ(b.h()->flFeatures & 0x6000, 0u);
    EXPECT_EQ(d.ucI2CAddVideoDecoder, 0xDE) << "the decoder's address is kept";
    EXPECT_TRUE(b.failures.empty()) << b.firstFailure();
}

// DVD detection reads a board-graph flag instead of the bus. Factory option 0x02 adds 0x1000 to
// 0x800, and a missing DVD clears both bits.
TEST(AddOnDetection, DvdDecoderOnTheDacPins) {
    struct Case {
        bool dvd;
        uint8_t factoryOpt;
        uint32_t before, found, features;
    } cases[] = {{true, 0, 0, 1, 0x800}, {true, 0x02, 0x800, 1, 0x1800}, {false, 0, 0x1800, 0, 0}};
    for (const Case &c : cases) {
        graf::Builder g = mgaBoard(0x0521).integer("PCI_REVISION", 2);
        if (c.dvd)
            g.flag("DVD");
        Board b(std::move(g));
        b.h()->HSLData.ucFactoryOpt = c.factoryOpt;
        b.h()->flFeatures = c.before;
        uint32_t found = 7;
        EXPECT_EQ(HSLDetectDVD(b.h(), &found), 0u);
        EXPECT_EQ(found, c.found) << c.dvd;
        EXPECT_EQ(b.h()->flFeatures, c.features) << c.dvd;
        // The strobe lines are left as they were found.
        uint8_t enable = 0xEE;
        // Reads the enable byte at 0x3E40 through the client hook; bit 0 must be clear after
        // detection.
        ClientReadRegisterByte(b.h(), 0x3E40, &enable);
        EXPECT_EQ(enable & 0x01, 0) << c.dvd;
        EXPECT_TRUE(b.failures.empty()) << (b.failures.empty() ? "" : b.failures[0]);
    }
}

// ---------------------------------------------------------------- module

TEST(PanelLinkModule, OutputAndTheMafcBits) {
    Bus b;
    b.h()->HSLData.ucI2CAddPanelLinkModule = 0x44;
    struct Case {
        uint32_t enable;
        uint8_t latch;
        uint32_t on;
    } cases[] = {{1, 0xEB, 1}, {0, 0xFF, 0}, {0x100, 0xFF, 0}, {0x1FF, 0xEB, 1}};
    for (const Case &c : cases) {
        // A stored error code makes later HSL calls return without acting (see the silent-bus
        // tests), so it is cleared before each case.
        b.h()->ulErrorCode = 0;
        EXPECT_EQ(HSLEnablePanelLinkModuleOutput(b.h(), c.enable), 0u) << c.enable;
        EXPECT_EQ(b.bus().expanderLatch(0x44), c.latch) << c.enable;
        uint32_t on = 7;
        HSLGetPanelLinkModuleOutputState(b.h(), &on);
        EXPECT_EQ(on, c.on) << c.enable;
    }
    uint8_t mafc = 0;
    // Register 0x1E starts at 0x03. Disabling MAFC sets bit 2 (0x07), and enabling then clears bit
    // 1 while bit 2 stays set (0x05).
    HSLDACWriteRegister(b.h(), 0x1E, 0x03);
    HSLFlatEnableMAFC(b.h(), 0);
    HSLDACReadRegister(b.h(), 0x1E, &mafc);
    EXPECT_EQ(mafc, 0x07);
    HSLFlatEnableMAFC(b.h(), 1);
    HSLDACReadRegister(b.h(), 0x1E, &mafc);
    EXPECT_EQ(mafc, 0x05);
    // An unplugged module: the read gives 0, the write is not sent, no error.
    b.bus().setExpanderPresent(0x44, false);
    b.h()->ulErrorCode = 0;
    uint8_t v = 0x55;
    EXPECT_EQ(HSLReadPanelLinkModuleRegister(b.h(), &v), 0u);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(b.failures.empty()) << b.firstFailure();
}

TEST(PanelLinkModule, Av9110Word) {
    struct Case {
        uint32_t request, v;
    } cases[] = {{65000, 1}, {125000, 1}, {125001, 0}, {25175, 3}, {15626, 3}, {230000, 0}};
    for (const Case &c : cases) {
        Bus b;
        b.h()->HSLData.ucI2CAddPanelLinkModule = 0x44;
        auto av = sim::attachAv9110(b.bus(), 0x44);
        EXPECT_EQ(HSLAV9110SetPixelPLL(b.h(), c.request), 0u) << c.request;
        ASSERT_EQ(av->words, 1) << c.request;
        EXPECT_EQ(av->v(), c.v) << c.request;
        // Bits 15, 19, 20, 21 and 23 are always set in the word, and bits 16 and 22 are always
        // clear.
        const uint32_t fixedOnes = 1u << 15 | 1u << 19 | 1u << 20 | 1u << 21 | 1u << 23;
        EXPECT_EQ(av->word & (fixedOnes | 1u << 16 | 1u << 22), fixedOnes) << c.request;
        EXPECT_GE(av->m(), 3u);
        EXPECT_GE(av->n(), 3u);
        // The doubled request, within one step of the synthesiser at the
        // chosen N and X (X x 14318 / N kHz), from below.
        const uint32_t f = c.request << c.v;
        // The synthesised frequency is 14318 x X x M / N, and it must land at or below the shifted
        // request by less than one M step. frequency() reports it shifted back down by v.
        const uint32_t got = (14318u * av->x() * av->m()) / av->n();
        EXPECT_LE(got, f) << c.request;
        EXPECT_LT(f - got, 14318u * av->x() / av->n()) << c.request << " gave " << got;
        EXPECT_EQ(av->frequency(), got >> c.v) << c.request;
        EXPECT_TRUE(b.failures.empty()) << b.firstFailure();
    }
    // 0 would double for ever, below 15626 kHz the count overflows.
    for (uint32_t bad : {0u, 1000u, 15625u}) {
        Bus b;
        b.h()->HSLData.ucI2CAddPanelLinkModule = 0x44;
        auto av = sim::attachAv9110(b.bus(), 0x44);
        EXPECT_EQ(HSLAV9110SetPixelPLL(b.h(), bad), HSL_ERR_AV9110_RANGE) << bad;
        EXPECT_EQ(av->words, 0) << bad;
        EXPECT_EQ(b.bus().starts(1), 0) << bad;
    }
}

// ---------------------------------------------------------------- audio

TEST(AudioProcessor, VersionResetAndWrites) {
    Bus b;
    sim::AudioProcessor *audio = sim::attachAudio(b.bus(), 0x80, 0x12345678);
    uint32_t version = 0;
    EXPECT_EQ(HSLMSPI2CGetVersion(b.h(), 0x80, &version), 0u);
    EXPECT_EQ(version, 0x12345678u);
    // A silent address costs exactly one extra stop and returns version 0 without an error.
    const int stops = b.bus().stops(1);
    EXPECT_EQ(HSLMSPI2CGetVersion(b.h(), 0x84, &version), 0u) << "a silent address is no error";
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(b.bus().stops(1), stops + 1) << "one bus release";
    b.h()->HSLData.ucI2CAddMSPChip = 0x80;
    EXPECT_EQ(HSLMSPI2CWriteWord(b.h(), 0x1234, 0xABCD), 0u);
    EXPECT_EQ(audio->regs[0x1234], 0xABCD);
    EXPECT_TRUE(b.failures.empty()) << b.firstFailure();

    // A reset to an address nobody answers: the first transfer fails, the
    // second is not sent, the bus is not released; later steps do nothing.
    Bus silent;
    silent.h()->HSLData.ucI2CAddMSPChip = 0x88;
    // The failed reset leaves one start on the bus with no stop and stores its code. After the
    // code is cleared, a word write fails with its own, different code.
    EXPECT_EQ(HSLMSPSetAudioPassThroughMode(silent.h()), 0xB0E03122u);
    EXPECT_EQ(silent.bus().starts(1), 1);
    EXPECT_EQ(silent.bus().stops(1), 0);
    silent.h()->ulErrorCode = 0;
    EXPECT_EQ(HSLMSPI2CWriteWord(silent.h(), 1, 2), 0xB0E04122u);
}

// ---------------------------------------------------------------- encoder

TEST(TvEncoderAccess, PackingAtEachWidth) {
    // Widths 10 to 15 put the top 8 bits in byte 0 and the remaining low bits right-aligned in
    // byte 1. For example, 160 at width 10 gives 160>>2 = 0x28 and 0x00, and at width 11 gives
    // 160>>3 = 0x14. Widths 16 and 32 are big-endian.
    struct Case {
        uint32_t value, width;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0xA5, 8, {0xA5}},          {160, 10, {0x28, 0x00}},
        {0x3FF, 10, {0xFF, 0x03}},  {160, 11, {0x14, 0x00}},
        {0x7FF, 11, {0xFF, 0x07}},  {0x7FFF, 15, {0xFF, 0x7F}},
        {0xBEEF, 16, {0xBE, 0xEF}}, {0x21F07C1F, 32, {0x21, 0xF0, 0x7C, 0x1F}},
    };
    for (const Case &c : cases) {
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(HSLMAVBitConvToEncoder(c.value, c.width, out), c.width);
        EXPECT_EQ(std::vector<uint8_t>(out, out + c.bytes.size()), c.bytes) << c.value;
        // Bytes past the width must keep the 0xEE fill.
        if (c.bytes.size() < 4) {
            EXPECT_EQ(out[c.bytes.size()], 0xEE) << c.value << ": no byte beyond the width";
        }
        uint32_t back = 0;
        EXPECT_EQ(HSLMAVBitConvFromEncoder(out, c.width, &back), c.width);
        EXPECT_EQ(back, c.value) << c.width;
    }
    // Width 12 still returns 12 but leaves both the buffer and the output value unchanged in
    // either direction.
    uint8_t out[4] = {1, 2, 3, 4};
    uint32_t v = 99;
    EXPECT_EQ(HSLMAVBitConvToEncoder(0xFFFF, 12, out), 12u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(HSLMAVBitConvFromEncoder(out, 12, &v), 12u);
    EXPECT_EQ(v, 99u);
}

TEST(TvEncoderAccess, RegisterTransfers) {
    Bus b;
    sim::TvEncoder *enc = sim::attachEncoder(b.bus(), 0x36, 0x19);
    b.h()->HSLData.ucI2CAddMaven = 0x36;
    const uint8_t one = 0x5A, three[3] = {1, 2, 3};
    EXPECT_EQ(HSLMAVI2CWrite(b.h(), 0x80, &one, 1), 0u);
    // Only the count's low 8 bits are used: 0x103 writes 3 bytes to registers 0x10 to 0x12.
    EXPECT_EQ(HSLMAVI2CWrite(b.h(), 0x10, three, 0x103), 0u) << "the count's low 8 bits";
    EXPECT_EQ(enc->regs[0x80], 0x5A);
    EXPECT_EQ(enc->regs[0x10], 1);
    EXPECT_EQ(enc->regs[0x12], 3);
    uint8_t got[2] = {};
    // A two-byte read starting at 0x11 returns registers 0x11 and 0x12, so the encoder steps
    // through consecutive registers.
    EXPECT_EQ(HSLMAVI2CRead(b.h(), 0x11, got, 2), 0u);
    EXPECT_EQ(got[0], 2);
    EXPECT_EQ(got[1], 3);
    EXPECT_TRUE(b.busFree());
    EXPECT_TRUE(b.failures.empty()) << b.firstFailure();

    // A silent encoder: each transfer's code, and the sequence stops.
    Bus silent;
    silent.h()->HSLData.ucI2CAddMaven = 0x34;
    // The first failed transfer stores its code. The write that follows returns that same code and
    // sends nothing until ulErrorCode is cleared, after which the write reports its own code.
    EXPECT_EQ(HSLMAVI2CRead(silent.h(), 0, got, 1), 0xB0403121u);
    const int starts = silent.bus().starts(1);
    EXPECT_EQ(HSLMAVI2CWrite(silent.h(), 0, &one, 1), 0xB0403121u);
    EXPECT_EQ(silent.bus().starts(1), starts) << "nothing sent after the error";
    silent.h()->ulErrorCode = 0;
    EXPECT_EQ(HSLMAVI2CWrite(silent.h(), 0, &one, 1), 0xB0404121u);
    EXPECT_TRUE(silent.busFree());
}

// A write of 0x1F0 latches its low byte, 0xF0. The read is compared only in bits 2 to 7, and a
// removed expander reads as 0 without an error.
TEST(TvEncoderAccess, SecondHD15ModuleByte) {
    Bus b;
    b.h()->HSLData.ucI2CAddHD15Module = 0x40;
    EXPECT_EQ(HSLMAVI2CWriteSecondHD15Module(b.h(), 0x1F0), 0u);
    EXPECT_EQ(b.bus().expanderLatch(0x40), 0xF0);
    uint8_t v = 0;
    EXPECT_EQ(HSLMAVI2CReadSecondHD15Module(b.h(), &v), 0u);
    EXPECT_EQ(v & 0xFC, 0xF0);
    b.bus().setExpanderPresent(0x40, false);
    EXPECT_EQ(HSLMAVI2CReadSecondHD15Module(b.h(), &v), 0u);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(b.failures.empty()) << b.firstFailure();
}

// ------------------------------------------------- the families' port rules

// The whole detection through a family's GetAddOnInfo slot on a board the
// chip layer has read: the flat-panel module's I2C port by the family's
// rule, and on a twister reporting a subclass with bit 7 set, nothing
// probed at all.
TEST(AddOnFamilies, PanelLinkPortRules) {
    // port is the expected ucI2CPortPanelLink, and 0x5A is the sentinel for untouched. On the
    // eclipse, a module at 0x44 gives port 0 when 0x74 also answers and port 3 when it answers
    // alone. Factory option 0x40 moves the feature bit from 0x2000 to 0x4000.
    struct Case {
        const char *what;
        int device;
        bool at44, at74;
        uint8_t factoryOpt;
        uint8_t address, port;
        uint32_t panelFeature;
    } cases[] = {
        {"eclipse, module at 0x74", 0x0521, false, true, 0, 0x74, 2, 0x2000},
        {"eclipse, module at 0x74, option 6", 0x0521, false, true, 0x40, 0x74, 2, 0x4000},
        {"eclipse, module at 0x44", 0x0521, true, true, 0, 0x44, 0, 0x2000},
        {"eclipse, module at 0x44, option 6", 0x0521, true, false, 0x40, 0x44, 3, 0x4000},
        {"eclipse, no module", 0x0521, false, false, 0, 0, 0x5A, 0},
        {"twister, module at 0x74", 0x1001, false, true, 0, 0x74, 2, 0x2000},
        {"twister, module at 0x44", 0x1001, true, false, 0, 0x44, 3, 0x2000},
        {"twister, module at 0x44, option 6", 0x1000, true, true, 0x40, 0x44, 3, 0x4000},
        {"twister, no module", 0x1001, false, false, 0, 0, 0x5A, 0},
    };
    for (const Case &c : cases) {
        Board b(mgaBoard(c.device).integer("PCI_REVISION", 2));
        // HALGetBoardInfo must run first, since the family's GetAddOnInfo routine is taken from
        // its slot afterwards.
        ASSERT_EQ(HALGetBoardInfo(b.h()), 0u) << c.what;
        sim::MgaI2cBus &bus = b.mga->i2c();
        bus.setExpanderPresent(0x44, c.at44);
        bus.setExpanderPresent(0x74, c.at74);
        HSLData &d = b.h()->HSLData;
        d.ucFactoryOpt = c.factoryOpt;
        d.ucI2CPortPanelLink = 0x5A;
        b.h()->ulErrorCode = 0;
        auto detect = reinterpret_cast<uint32_t (*)(BoardHandle *)>(
            b.h()->HSLJumpTable.apfnSlot[HSL_SLOT_GET_ADD_ON_INFO]);
        EXPECT_EQ(detect(b.h()), 0u) << c.what;
        EXPECT_EQ(d.ucI2CAddPanelLinkModule, c.address) << c.what;
        EXPECT_EQ(d.ucI2CPortPanelLink, c.port) << c.what;
        EXPECT_EQ(b.h()->flFeatures & 0x6000, c.panelFeature) << c.what;
        EXPECT_TRUE(b.failures.empty()) << c.what << ": " << b.failures.front();
    }
}

// Subclass 0x80 must skip detection entirely, leaving the bus, the features and the port sentinel
// unchanged. Subclass 0x00 runs the normal probes and finds the encoder at 0x36 and the module at
// 0x44 on port 3.
TEST(AddOnFamilies, TwisterWithSubclassBit7ProbesNothing) {
    for (int subclass : {0x80, 0x00}) {
        Board b(mgaBoard(0x1001).integer("PCI_REVISION", 1));
        ASSERT_EQ(HALGetBoardInfo(b.h()), 0u) << subclass;
        // The driver finds only a VGA-compatible subclass; the device then
        // reports another.
        b.mga->pci().set(0x0A, 1, uint32_t(subclass));
        sim::attachEncoder(b.mga->i2c(), 0x36, 0x19);
        b.h()->flFeatures = 0x100;
        b.h()->HSLData.ucI2CPortPanelLink = 0x5A;
        b.h()->ulErrorCode = 0;
        auto detect = reinterpret_cast<uint32_t (*)(BoardHandle *)>(
            b.h()->HSLJumpTable.apfnSlot[HSL_SLOT_GET_ADD_ON_INFO]);
        EXPECT_EQ(detect(b.h()), 0u) << subclass;
        const HSLData &d = b.h()->HSLData;
        if (subclass == 0x80) {
            EXPECT_EQ(b.mga->i2c().starts(1), 0) << "nothing on the add-on bus";
            EXPECT_EQ(b.h()->flFeatures, 0x100u) << "the features stay as they were";
            EXPECT_EQ(d.ucI2CAddMaven, 0);
            EXPECT_EQ(d.ucI2CAddPanelLinkModule, 0);
            EXPECT_EQ(d.ucI2CPortPanelLink, 0x5A);
        } else {
            EXPECT_GT(b.mga->i2c().starts(1), 0);
            EXPECT_EQ(d.ucI2CAddMaven, 0x36);
            EXPECT_EQ(b.h()->flFeatures & 0x180, 0x80u);
            EXPECT_EQ(d.ucI2CAddPanelLinkModule, 0x44);
            EXPECT_EQ(d.ucI2CPortPanelLink, 3);
        }
        EXPECT_TRUE(b.failures.empty()) << subclass << ": " << b.failures.front();
    }
}

} // namespace
