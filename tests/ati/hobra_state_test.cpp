// The hobra driver's palette, blanking and console switch on the ibm8514
// board's DAC: the colour hooks at depths 4 and 8, blanking by the DAC's
// pixel mask or the board's procedures, the console's palette saved at
// start and given back at the switch to text, and the blanked return.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "hobra_fixture.h"
#include "server/server.h"

namespace {

using namespace hobratest;
using Entry6 = sim::vga::Dac::Entry;

harness::Options opts() {
    return {.reporter = HARNESS_GTEST_REPORTER};
}

// The DAC writes of the trace since it was last cleared: index and data
// port bytes.
struct DacBytes {
    std::vector<uint8_t> index, data;
};
// Both lists come from the one trace, so index and data stay in write order. In the tests below,
// each DAC write puts one byte on 0x2EC and three on 0x2ED.
DacBytes dacBytes(harness::Screen &s) {
    return {byteWrites(s.machine().trace(), 0x2EC), byteWrites(s.machine().trace(), 0x2ED)};
}

// Entry i sits in the `red` array whatever its component. With `fShared` set to 0, the install
// reads `co.local` and skips the shared pointers.
void setEntry(ColormapPtr map, int i, uint16_t r, uint16_t g, uint16_t b) {
    map->red[i].fShared = 0;
    map->red[i].co.local.red = r;
    map->red[i].co.local.green = g;
    map->red[i].co.local.blue = b;
}

TEST(HobraPalette, SetColorAtDepth8) {
    harness::Screen s("hobra", board(kBoard8), opts());
    ASSERT_TRUE(s.start()) << s.failureText();
    s.machine().clearTrace();
    s.setColor(5, 0xFFFF, 0x8000, 0x0000);
    DacBytes d = dacBytes(s);
    EXPECT_EQ(d.index, std::vector<uint8_t>{5});
    // At this depth the DAC takes the top six bits of each 16-bit component: 0xFFFF >> 10 = 0x3F
    // and 0x8000 >> 10 = 0x20.
    EXPECT_EQ(d.data, (std::vector<uint8_t>{0x3F, 0x20, 0x00}));
    EXPECT_EQ(adapter(s).dac().entry(5), (Entry6{0x3F, 0x20, 0x00}));

    s.machine().clearTrace();
    s.setColor(256, 0xFFFF, 0xFFFF, 0xFFFF); // not below ColormapEntries
    s.setColor(-1, 0xFFFF, 0xFFFF, 0xFFFF);  // compared unsigned
    d = dacBytes(s);
    // Neither out-of-range pixel puts a byte on either DAC port.
    EXPECT_TRUE(d.index.empty() && d.data.empty());
    s.freeScreen();
}

TEST(HobraPalette, SetColorAtDepth4FillsSixteenEntries) {
    graf::Config c = board(kBoard4);
    // With `RGBBITS` at 8, each component keeps its top eight bits: 0xFFFF gives 0xFF, 0x8000
    // gives 0x80 and 0x1234 gives 0x12.
    c.ints["RGBBITS"] = 8;
    harness::Screen s("hobra", c, opts());
    ASSERT_TRUE(s.start()) << s.failureText();
    s.machine().clearTrace();
    s.setColor(3, 0xFFFF, 0x8000, 0x1234);
    DacBytes d = dacBytes(s);
    std::vector<uint8_t> indexes, data;
    // Pixel 3 goes to every index whose low nibble is 3: 3, 19, 35 and so on up to 243, in that
    // order.
    for (int i = 0; i < 16; i++) {
        indexes.push_back(uint8_t(3 + 16 * i));
        data.insert(data.end(), {0xFF, 0x80, 0x12});
    }
    EXPECT_EQ(d.index, indexes);
    EXPECT_EQ(d.data, data);
    // Entry 243 is the last of the sixteen copies. It is read raw, since the values are eight bits
    // wide.
    EXPECT_EQ(adapter(s).dac().rawEntry(243), (Entry6{0xFF, 0x80, 0x12}));

    s.machine().clearTrace();
    // Pixel 16 is not below the sixteen colormap entries at this depth, so nothing is written.
    s.setColor(16, 0, 0, 0);
    EXPECT_TRUE(dacBytes(s).index.empty());
    s.freeScreen();
}

TEST(HobraPalette, LoadColormapTakesLocalAndSharedEntries) {
    for (const char *file : {kBoard8, kBoard4}) {
        SCOPED_TRACE(file);
        harness::Screen s("hobra", board(file), opts());
        ASSERT_TRUE(s.start()) << s.failureText();
        ColormapPtr map = s.defaultColormap();
        const int entries = map->pVisual->ColormapEntries;
        for (int i = 0; i < entries; i++)
            setEntry(map, i, uint16_t((i & 63) << 10), uint16_t((63 - (i & 63)) << 10), 0x4000);
        // The shared entry must reach the DAC as 0xFC00 >> 10 = 0x3F, 0x0400 >> 10 = 0x01 and
        // 0x8000 >> 10 = 0x20.
        SHAREDCOLOR red{0xFC00, 1}, green{0x0400, 1}, blue{0x8000, 1};
        map->red[1].fShared = 1;
        map->red[1].co.shco.red = &red;
        map->red[1].co.shco.green = &green;
        map->red[1].co.shco.blue = &blue;
        s.installColormap(map);
        sim::vga::Dac &dac = adapter(s).dac();
        EXPECT_EQ(dac.entry(1), (Entry6{0x3F, 0x01, 0x20}));
        for (int i = 0; i < 256; i++) {
            // With 16 entries, each colour repeats over the 256 DAC entries. For example, DAC
            // entry 243 shows pixel 243 % 16 = 3.
            const int pixel = i % entries;
            if (pixel == 1)
                continue;
            ASSERT_EQ(dac.entry(i), (Entry6{uint8_t(pixel & 63), uint8_t(63 - (pixel & 63)), 0x10}))
                << "DAC entry " << i;
        }
        // Entry 1 goes back to local, so no entry points at the stack-held `SHAREDCOLOR`s once
        // this iteration ends.
        map->red[1].fShared = 0;
        s.freeScreen();
    }
}

// ---------------------------------------------------------------- blanking --

TEST(HobraBlank, PixelMaskAndTheColormapAsItIsAtUnblank) {
    harness::Screen s("hobra", board(kBoard8), opts());
    ASSERT_TRUE(s.start()) << s.failureText();
    sim::vga::Dac &dac = adapter(s).dac();
    ColormapPtr map = s.defaultColormap();
    setEntry(map, 0, 0xFFFF, 0xFFFF, 0xFFFF);
    s.installColormap(map);
    ASSERT_EQ(dac.entry(0), (Entry6{0x3F, 0x3F, 0x3F}));

    // On this board, blanking clears the pixel mask and DAC entry 0 and sets `blanked`.
    EXPECT_EQ(s.blankScreen(true), 1);
    EXPECT_EQ(dac.entry(0), (Entry6{0, 0, 0}));
    EXPECT_EQ(dac.mask(), 0x00);
    EXPECT_NE(privateOf(s).blanked, 0);

    // While blanked the hooks leave the DAC alone.
    s.machine().clearTrace();
    s.setColor(7, 0xFFFF, 0, 0);
    // This change lands in the colormap while blanked. It has to show up only at the unblank.
    setEntry(map, 9, 0x8000, 0x8000, 0x8000);
    s.installColormap(map);
    EXPECT_TRUE(dacBytes(s).data.empty());

    // Unblanking loads the colormap as it is now.
    EXPECT_EQ(s.blankScreen(false), 1);
    EXPECT_EQ(dac.mask(), 0xFF);
    EXPECT_EQ(privateOf(s).blanked, 0);
    EXPECT_EQ(dac.entry(0), (Entry6{0x3F, 0x3F, 0x3F}));
    // 0x8000 >> 10 = 0x20. The entry changed while blanked now reaches the DAC.
    EXPECT_EQ(dac.entry(9), (Entry6{0x20, 0x20, 0x20}));
    // Neither board procedure ran, so the pixel mask alone did the blanking.
    EXPECT_FALSE(ran("BlankScreen") || ran("UnblankScreen"));
    s.freeScreen();
}

TEST(HobraBlank, BoardProceduresTakeThePixelMasksPlace) {
    harness::Screen s("hobra", board(kBoardAti), opts());
    ASSERT_TRUE(s.start()) << s.failureText();
    s.machine().clearTrace();
    EXPECT_EQ(s.blankScreen(true), 1);
    EXPECT_TRUE(ran("BlankScreen"));
    EXPECT_EQ(adapter(s).dac().entry(0), (Entry6{0, 0, 0}));
    EXPECT_EQ(adapter(s).dac().mask(), 0x00); // the procedure's doing
    // The trace holds exactly one byte written to 0x2EA, and that byte is 0x00.
    EXPECT_EQ(byteWrites(s.machine().trace(), 0x2EA), std::vector<uint8_t>{0x00});
    EXPECT_EQ(s.blankScreen(false), 1);
    EXPECT_TRUE(ran("UnblankScreen"));
    EXPECT_EQ(adapter(s).dac().mask(), 0xFF);
    s.freeScreen();
}

// ---------------------------------------------------------- console switch --

// The console's palette before Init comes back at every switch to text; the
// screen returns blanked until the server unblanks it.
TEST(HobraSwitch, RoundTripGivesTheConsoleItsPaletteAndComesBackBlanked) {
    harness::Screen s("hobra", board(kBoard8), opts());
    sim::vga::Dac &dac = adapter(s).dac();
    // Each entry gets a distinct value before `Init` saves the palette. For example, entry 65
    // holds 1, 16 and 62.
    for (int i = 0; i < 256; i++)
        dac.setEntry(i, {uint8_t(i & 0x3F), uint8_t((i >> 2) & 0x3F), uint8_t(63 - (i & 0x3F))});
    std::vector<Entry6> console;
    for (int i = 0; i < 256; i++)
        console.push_back(dac.entry(i));
    ASSERT_TRUE(s.start()) << s.failureText();
    ColormapPtr map = s.defaultColormap();
    // This should read back later as 0x1000 >> 10 = 4, 8 and 12.
    setEntry(map, 4, 0x1000, 0x2000, 0x3000);
    s.installColormap(map);

    // Leaving for text puts back every one of the 256 saved entries and opens the pixel mask.
    s.switchAway();
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(dac.entry(i), console[size_t(i)]) << "entry " << i;
    EXPECT_EQ(dac.mask(), 0xFF);
    EXPECT_FALSE(adapter(s).displayOn()); // the example "SetText"
    EXPECT_FALSE(adapter(s).engine().busy());

    // Coming back sets up the engine's pixel control and masks again, but leaves the DAC masked
    // and entry 0 black until an unblank.
    s.switchBack();
    EXPECT_TRUE(adapter(s).displayOn());
    EXPECT_NE(privateOf(s).blanked, 0);
    EXPECT_EQ(dac.mask(), 0x00);
    EXPECT_EQ(dac.entry(0), (Entry6{0, 0, 0}));
    const sim::S3Regs &r = adapter(s).engine().regs();
    EXPECT_EQ(r.pixelControl, 0xA000);
    EXPECT_EQ(r.writeMask & 0xFF, 0xFFu);
    EXPECT_EQ(r.readMask & 0xFF, 0xFFu);

    // The unblank loads the colormap, including entry 4 as it was installed before the switch.
    EXPECT_EQ(s.blankScreen(false), 1);
    EXPECT_EQ(dac.mask(), 0xFF);
    EXPECT_EQ(dac.entry(4), (Entry6{0x04, 0x08, 0x0C}));
    s.freeScreen();
}

TEST(HobraSwitch, IgnoreProbeNeitherSavesNorRestoresTheDac) {
    graf::Config c = board(kBoard8);
    c.flags.push_back("IGNOREPROBE");
    harness::Screen s("hobra", c, opts());
    ASSERT_EQ(s.probe(), 1);
    s.machine().clearTrace();
    ASSERT_EQ(s.init(), 1) << s.failureText();
    s.createRoot();
    // With `IGNOREPROBE`, `init` and `createRoot` never read the DAC data port, so no console
    // palette is saved.
    for (const sim::Access &a : s.machine().trace().runs())
        EXPECT_FALSE(a.kind == sim::Access::PortIn && a.address == 0x2ED) << "a DAC read";
    s.setColor(2, 0xFFFF, 0xFFFF, 0xFFFF);
    s.machine().clearTrace();
    s.saveGState();
    EXPECT_EQ(s.setText(), 1);
    // Nothing was saved, so `setText` writes no DAC data, and entry 2 keeps the white set above
    // (0xFFFF >> 10 = 0x3F).
    EXPECT_TRUE(byteWrites(s.machine().trace(), 0x2ED).empty());
    EXPECT_EQ(adapter(s).dac().entry(2), (Entry6{0x3F, 0x3F, 0x3F}));
    s.freeScreen();
}

TEST(HobraSwitch, SetTextPassesOnTheProceduresResult) {
    harness::Screen s("hobra", board(kBoard8), opts());
    ASSERT_TRUE(s.start()) << s.failureText();
    graf::setProcedureFails(s.grafinfo(), "SetText", true);
    // A failing `SetText` procedure makes `setText` return 0.
    EXPECT_EQ(s.setText(), 0);
    graf::setProcedureFails(s.grafinfo(), "SetText", false);
    // The screen returns to graphics first, so the second `setText` starts from the same state as
    // the first.
    s.setGraphics();
    EXPECT_EQ(s.setText(), 1);
    s.freeScreen();
}

} // namespace
