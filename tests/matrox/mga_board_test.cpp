// The "mga" board model, register side: configuration space, the option ROM
// behind its two enable bits, the bus past installed memory, the picture the
// display registers describe, the PLL lock, the VGA images, the read-back
// delay, its strictness, and the ROM builder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/common/adapter.h"
#include "grafinfo/grafstore.h"
#include "hwio.h"
#include "machine/machine.h"
#include "models/matrox/mga_board.h"
#include "models/matrox/mga_i2c.h"
#include "nfb.h"
#include "machine/pcibus.h"
#include "pcicfg.h"

#include <fcntl.h>

namespace {

using namespace sim::mga;

// Exercises the simulated "mga" board through its configuration space, its memory-mapped register
// aperture, its frame buffer aperture and the DAC index/data pair, and also covers the I2C lines
// on the DAC pins, the drawing engine and the ROM builder. Each test builds a description with
// board() and hands it to a Bench, which turns it into an MgaBoard and collects every failure the
// machine reports into a list. The test then writes registers by offset and checks what reads
// back, what is drawn and how many failures were reported. Engine tests wait on the busy bit at
// 0x1E14 after every write. RuleBench runs each operation once pixel by pixel and once a row at a
// time, and requires both runs to agree.
constexpr uint32_t kMB = 0x100000;

// Offers a 0x4000-byte register aperture at 0xD0000000 under the empty name, and a frame buffer
// aperture at 0xC0000000 that is 32 MB for device 0x0525 and 16 MB for any other device. MEMSIZE
// is the installed memory, 4 MB unless the caller passes another size. The builder is returned so
// that tests can chain more fields before building.
graf::Builder board(int device = 0x0521, uint32_t memory = 4 * kMB) {
    graf::Builder b;
    b.adapter("mga")
        .integer("PCI_DEVICE", device)
        .integer("MEMSIZE", int(memory))
        .memory("", 0xD0000000u, 0x4000)
        .memory("FBM", 0xC0000000u, device == 0x0525 ? 32 * kMB : 16 * kMB);
    return b;
}

struct Bench {
    // The failure handler is installed before makeAdapter runs, so failures reported while the
    // board is being constructed are also collected; `failures` is already constructed by then
    // because members are initialised before the body runs.
    explicit Bench(graf::Builder b) : cfg(b.build()) {
        machine().setFailureHandler([this](const std::string &m) { failures.push_back(m); });
        auto made = sim::makeAdapter(cfg, machine());
        mga.reset(dynamic_cast<sim::MgaBoard *>(made.release()));
    }
    // The handler captures `this`, so it is cleared before the Bench and its failure list go away.
    ~Bench() { machine().setFailureHandler(nullptr); }
    static sim::Machine &machine() { return sim::Machine::current(); }
    // Looks up a mapped aperture by name; the unnamed register area also answers to "MEMORY".
    // Returns null when nothing matches, for example "BIOS" on a board built without it.
    uint8_t *area(const char *name) {
        for (auto &a : cfg.areas)
            if (a.name == name || (a.name.empty() && std::string(name) == "MEMORY"))
                return static_cast<uint8_t *>(a.mapped);
        return nullptr;
    }
    uint8_t *regs() { return area("MEMORY"); }
    uint8_t *fb() { return area("FBM"); }
    // All offsets in these helpers are relative to the register aperture, not the frame buffer.
    uint8_t in8(uint32_t off) { return mmRead8(regs() + off); }
    void out8(uint32_t off, uint8_t v) { mmWrite8(regs() + off, v); }
    uint32_t in32(uint32_t off) { return mmRead32(regs() + off); }
    void out32(uint32_t off, uint32_t v) { mmWrite32(regs() + off, v); }
    // Index first, then data: CRTC index at 0x1FD4, data at 0x1FD5. Reversing the two writes would
    // store the value under the previous index.
    void crtc(int i, uint8_t v) {
        out8(0x1FD4, uint8_t(i));
        out8(0x1FD5, v);
    }
    // Same index-then-data pattern for CRTCEXT, through 0x1FDE and 0x1FDF.
    void ext(int i, uint8_t v) {
        out8(0x1FDE, uint8_t(i));
        out8(0x1FDF, v);
    }
    // DAC indirect registers: the index goes to 0x3C00 and the data to 0x3C0A. dacIn selects the
    // index the same way before it reads.
    void dac(uint8_t i, uint8_t v) {
        out8(0x3C00, i);
        out8(0x3C0A, v);
    }
    uint8_t dacIn(uint8_t i) {
        out8(0x3C00, i);
        return in8(0x3C0A);
    }

    graf::Config cfg;
    std::vector<std::string> failures;
    // Owns the board. The pointer stays null if makeAdapter made something other than an MgaBoard.
    std::unique_ptr<sim::MgaBoard> mga;
};

TEST(MgaBoard, ConfigurationSpaceKeepsItsReadOnlyFields) {
    Bench b(board(0x0525).integer("PCI_REVISION", 0x85).integer("PCI_SUBSYSTEM", 0x12345678));
    sim::MgaBoard &m = *b.mga;
    // The device id sits in the high half and 0x102B in the low half.
    EXPECT_EQ(m.configRead(CfgId, 4), 0x0525102Bu);
    // The class code 0x030000 takes the top three bytes, and the revision from PCI_REVISION (0x85)
    // fills the low byte.
    EXPECT_EQ(m.configRead(CfgClass, 4), 0x03000085u) << "display controller, VGA compatible";
    EXPECT_EQ(m.configRead(CfgFrameBuffer, 4), 0xC0000000u);
    EXPECT_EQ(m.configRead(CfgRegisters, 4), 0xD0000000u);
    EXPECT_EQ(m.configRead(CfgCommand, 1) & 1, 1u) << "I/O decoding on";

    m.configWrite(CfgOption, 4, 0xFFFFFFFFu);
    EXPECT_EQ(m.configRead(CfgOption, 4), 0x505FDCBFu) << "only the named OPTION bits change";
    // Writing all ones reads back 0xFFFFC000: the low 14 bits stay zero, which matches the
    // 0x4000-byte (16 KB) register aperture that board() declares.
    m.configWrite(CfgRegisters, 4, 0xFFFFFFFFu);
    EXPECT_EQ(m.configRead(CfgRegisters, 4), 0xFFFFC000u);
    m.configWrite(CfgSubsystemWrite, 4, 0xCAFE102Bu);
    EXPECT_EQ(m.configRead(CfgSubsystem, 4), 0xCAFE102Bu) << "0x4C writes the subsystem id";
    // A one-byte write of 0xFF reaches only bits 0-7, none of which is writable, so the dword
    // still reads 0.
    m.configWrite(CfgOption2, 1, 0xFF);
    EXPECT_EQ(m.configRead(CfgOption2, 4), 0u) << "OPTION2 bits 12-17 only";
    EXPECT_TRUE(b.failures.empty());

    // One write to the id is reported exactly once, and the id keeps its value.
    m.configWrite(CfgId, 4, 0);
    ASSERT_EQ(b.failures.size(), 1u);
    EXPECT_NE(b.failures[0].find("read-only"), std::string::npos) << b.failures[0];
    EXPECT_EQ(m.configRead(CfgId, 4), 0x0525102Bu);
}

TEST(MgaBoard, RomShowsOnlyWhileBothEnableBitsAreSet) {
    Bench b(board().integer("PCIR_REVISION", 0x0102));
    sim::MgaBoard &m = *b.mga;
    // The two bytes are stored little-endian, so a 16-bit read gives 0x3412 while the ROM is
    // hidden.
    b.fb()[0] = 0x12; // a pixel, written as the processor does
    b.fb()[1] = 0x34;
    const uint32_t option = m.configRead(CfgOption, 4);

    m.configWrite(CfgOption, 4, option | kOptionRomEnable);
    EXPECT_FALSE(m.romShown()) << "OPTION bit 30 alone";
    EXPECT_EQ(mmRead16(b.fb()), 0x3412);
    m.configWrite(CfgOption, 4, option);
    // The ROM base points at the frame buffer address with enable bit 0 set; on its own it is not
    // enough.
    m.configWrite(CfgRomBase, 4, 0xC0000000u | 1);
    EXPECT_FALSE(m.romShown()) << "ROM base bit 0 alone";
    EXPECT_EQ(mmRead16(b.fb()), 0x3412);

    // With both bits set, the ROM covers the start of the frame buffer aperture, and offset 0
    // reads the ROM signature instead of the pixels.
    m.configWrite(CfgOption, 4, option | kOptionRomEnable);
    ASSERT_TRUE(m.romShown());
    EXPECT_EQ(mmRead16(b.fb()), 0xAA55);
    // The word at ROM offset 0x18 gives the offset of the PCIR structure. The test expects the
    // PCIR_REVISION value 0x0102 at 0x12 bytes into that structure.
    const uint32_t pcir = mmRead16(b.fb() + 0x18);
    EXPECT_EQ(mmRead32(b.fb() + pcir), 0x52494350u) << "PCIR";
    EXPECT_EQ(mmRead16(b.fb() + pcir + 0x12), 0x0102);
    // A write while the ROM is shown is reported once; the list is cleared so the later empty
    // check covers only the restore steps.
    mmWrite8(b.fb() + 4, 0);
    ASSERT_EQ(b.failures.size(), 1u) << "the ROM takes no write";
    b.failures.clear();

    // Put back as the chip layer does: ROM base first, then OPTION.
    m.configWrite(CfgRomBase, 4, 0);
    EXPECT_FALSE(m.romShown());
    m.configWrite(CfgOption, 4, option);
    // The pixels written before the ROM was shown are still there: the overlay never replaced
    // them.
    EXPECT_EQ(b.fb()[0], 0x12) << "plain pixels again at offset 0";
    EXPECT_EQ(mmRead16(b.fb()), 0x3412);
    EXPECT_TRUE(b.failures.empty());
}

TEST(MgaBoard, PastInstalledMemoryTheBusKeepsTheLastValue) {
    // With 2 MB installed, any offset from 0x200000 upward has no storage behind it.
    Bench b(board(0x0521, 2 * kMB));
    // Two writes past installed memory: a read of the first address returns 0xCC, the value of the
    // second write, because it was the last value on the bus.
    mmWrite32(b.fb() + 0x300000, 0x55);
    mmWrite32(b.fb() + 0x300100, 0xCC);
    EXPECT_EQ(mmRead32(b.fb() + 0x300000), 0xCCu) << "nothing holds the first value";
    // A byte read at the last offset of the 8 MB range returns the low byte, 0xCC, of that same
    // bus value.
    EXPECT_EQ(mmRead8(b.fb() + 0x7FFFFF), 0xCC);
    b.out32(0x1E1C, 0x12345678);
    EXPECT_EQ(mmRead32(b.fb() + 0xF00000), 0x12345678u) << "a register access drives the bus too";

    // The same pattern at 1 MB lies inside the 2 MB, so the first address keeps its own 0x55.
    mmWrite32(b.fb() + 0x100000, 0x55);
    mmWrite32(b.fb() + 0x100100, 0xCC);
    EXPECT_EQ(mmRead32(b.fb() + 0x100000), 0x55u) << "installed memory holds it";
    EXPECT_TRUE(b.failures.empty());
}

// The 1024 x 768 8-bit mode at 65 MHz (M 4, N 23, P 1 gives 64800 kHz):
// 1344 x 806 dots.
TEST(MgaBoard, PictureOfA1024x768EightBitMode) {
    Bench b(board());
    // CR11 bit 7 is cleared first so that CR0-CR7 accept the writes that follow (see the
    // protection test below).
    b.crtc(0x11, 0x00);
    const std::pair<int, uint8_t> crtc[] = {{0, 0xA3},    {1, 0x7F},    {2, 0x7F},    {3, 0x07},
                                            {4, 0x82},    {5, 0x93},    {6, 0x24},    {7, 0xE5},
                                            {9, 0x20},    {0x10, 0x02}, {0x12, 0xFF}, {0x13, 0x40},
                                            {0x15, 0xFF}, {0x16, 0x25}, {0x0C, 0},    {0x0D, 0}};
    // Written in list order, one index/data pair per entry, with the start address registers 0x0C
    // and 0x0D last.
    for (auto [i, v] : crtc)
        b.crtc(i, v);
    b.ext(0, 0);
    b.ext(1, 0);
    b.ext(2, 0);
    b.ext(3, 0x80);
    b.dac(XPixelFormat, 0);
    b.dac(XPixPllM, 4);
    b.dac(XPixPllN, 23);
    b.dac(XPixPllP, 1 | 1 << 3);
    b.out8(0x1FC2, 0x2F); // clock select 3: the pixel PLL
    // Spins until the pixel PLL reports lock, which takes a few status reads after valid
    // programming (next test).
    while ((b.dacIn(XPixPllStatus) & kPllLocked) == 0)
        ;
    const sim::MgaBoard::Picture p = b.mga->picture();
    EXPECT_TRUE(p.hires);
    EXPECT_EQ(p.width, 1024);
    EXPECT_EQ(p.height, 768);
    EXPECT_EQ(p.bitsPerPixel, 8);
    EXPECT_EQ(p.pitchBytes, 1024u);
    EXPECT_EQ(b.mga->displayPitch(), 1024u);
    EXPECT_EQ(p.startBytes, 0u);
    EXPECT_EQ(p.clockKHz, 64800u);
    // 64800 kHz over 1344 x 806 = 1083264 dots per frame gives 59.8 Hz, which the test expects
    // reported as 60.
    EXPECT_EQ(p.refreshHz, 60);
    EXPECT_FALSE(p.interlaced);
    EXPECT_FALSE(p.blanked);
    // Sequencer index 1 goes through 0x1FC4/0x1FC5; the value 0x20 is expected to set `blanked`.
    b.out8(0x1FC4, 1);
    b.out8(0x1FC5, 0x20);
    EXPECT_TRUE(b.mga->picture().blanked);
    EXPECT_TRUE(b.failures.empty());
}

TEST(MgaBoard, PllLocksAFewReadsAfterAValidProgrammingOnly) {
    struct Case {
        uint8_t m, n, p;
        bool locks;
    } cases[] = {
        {4, 23, 1, true},
        {6, 51, 7, true},
        {1, 15, 1, true},
        {0, 23, 1, false},
        {7, 23, 1, false},
        {4, 6, 1, false},
        {4, 128, 1, false},
        {4, 23, 2, false},
        {6, 10, 0, false} /* VCO 42428 kHz */,
        {1, 40, 0, false} /* VCO 553500 kHz */,
    };
    for (const Case &c : cases) {
        // Each case gets a fresh board, so each failure count starts at zero and one status write
        // gives exactly one report.
        Bench b(board());
        b.dac(XPixPllM, c.m);
        b.dac(XPixPllN, c.n);
        b.dac(XPixPllP, c.p);
        // The first status read after programming never shows lock, valid or not.
        EXPECT_EQ(b.dacIn(XPixPllStatus) & kPllLocked, 0) << "locks only after a few reads";
        bool locked = false;
        // Up to ten more reads: valid cases must lock within them, and invalid ones must stay
        // unlocked through all ten.
        for (int i = 0; i < 10 && !locked; i++)
            locked = (b.dacIn(XPixPllStatus) & kPllLocked) != 0;
        EXPECT_EQ(locked, c.locks) << int(c.m) << " " << int(c.n) << " " << int(c.p);
        b.dac(XPixPllStatus, 0);
        EXPECT_EQ(b.failures.size(), 1u) << "the status register is read only";
    }
}

TEST(MgaBoard, RetryFixtureLocksOnlyAfterThePowerCycle) {
    // With the "retry" fixture, valid values alone never lock; the pixel PLL has to be powered
    // down and up again first.
    Bench b(board().string("PLL", "retry"));
    b.dac(XPixPllM, 4);
    b.dac(XPixPllN, 23);
    b.dac(XPixPllP, 1);
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(b.dacIn(XPixPllStatus) & kPllLocked, 0);
    const uint8_t clock = b.dacIn(XPixelClock);
    // Clears kPixelPllPower in XPixelClock, then writes the original value back. Together these
    // are the power cycle.
    b.dac(XPixelClock, clock & ~kPixelPllPower);
    b.dac(XPixelClock, clock);
    // `reads` counts the status reads after the power cycle, including the one that sees lock, so
    // 3 means the third read locks.
    int reads = 1;
    while ((b.dacIn(XPixPllStatus) & kPllLocked) == 0 && reads < 10)
        reads++;
    EXPECT_EQ(reads, 3);
}

TEST(MgaBoard, TheSystemClockChangesOnlyWhileStopped) {
    struct Step {
        int reg;
        // Config writes are whole dwords at `reg`; the failure count is checked once all steps of
        // a case have run.
        uint32_t value; // written as a dword; reg -1 writes system PLL M
    };
    struct Case {
        const char *what;
        int device;
        std::vector<Step> steps;
        size_t failures;
    } cases[] = {
        {"the PLL written while it drives the running clock", 0x0521, {{-1, 4}}, 1},
        {"the PLL written on the PCI clock",
         0x0521,
         {{0x40, 0x25}, {0x40, 0x24}, {0x40, 0x20}, {-1, 4}},
         0},
        {"the PLL written with the clock stopped", 0x0521, {{0x40, 0x25}, {-1, 4}}, 0},
        {"the source changed while running", 0x0521, {{0x40, 0x20}}, 1},
        {"a divider changed while running", 0x1001, {{0x40, 0xA1}}, 1},
        {"an eclipse OPTION2 divider changed while running", 0x0521, {{0x50, 0x4000}}, 1},
        {"dividers changed while stopped",
         0x0521,
         {{0x40, 0x25}, {0x40, 0x3D}, {0x50, 0x3C000}, {0x40, 0x39}},
         0},
        {"eclipse's bit 7 is not a divider", 0x0521, {{0x40, 0xA1}}, 0},
        {"another device selects its clocks elsewhere", 0x0525, {{0x40, 0x20}, {-1, 4}}, 0},
    };
    for (const Case &c : cases) {
        Bench b(board(c.device));
        for (const Step &st : c.steps) {
            // A negative reg selects the DAC path; the value is truncated to the 8-bit M register.
            if (st.reg < 0)
                b.dac(XSysPllM, uint8_t(st.value));
            else
                b.mga->configWrite(st.reg, 4, st.value);
        }
        EXPECT_EQ(b.failures.size(), c.failures) << c.what;
    }
}

TEST(MgaBoard, RetryFixtureCyclesTheSystemPllThroughOption) {
    Bench b(board().string("PLL", "retry"));
    // Config 0x40 = 0x25 first, so the later PLL write is not reported, then M is programmed; with
    // the "retry" fixture ten status reads still show no lock.
    b.mga->configWrite(0x40, 4, 0x25);
    b.dac(XSysPllM, 4);
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(b.dacIn(XSysPllStatus) & kPllLocked, 0);
    // Going from 0x25 to 0x05 and back toggles bit 5, which is what this fixture takes as the
    // power cycle of the system PLL.
    b.mga->configWrite(0x40, 4, 0x05);
    b.mga->configWrite(0x40, 4, 0x25);
    // Powered up again, it locks within a millisecond.
    Bench::machine().advance(1000);
    EXPECT_EQ(b.dacIn(XSysPllStatus) & kPllLocked, kPllLocked);
    EXPECT_TRUE(b.failures.empty());
}

// Port 0's lines worked by hand through the DAC pins (clock pin 3, data
// pin 1): a released pin lets its line go high, a driven one pulls it low.
struct Wire {
    // Clearing the DAC output register at 0x2B means every pin set in the direction register at
    // 0x2A is driven low.
    explicit Wire(Bench &b) : b(b) { b.dac(0x2B, 0); }
    void line(uint8_t pin, bool high) {
        // Releasing a line clears its bit in `dir`; pulling it low sets the bit. The whole
        // direction byte is rewritten each time, so every other pin keeps its state.
        dir = high ? uint8_t(dir & ~(1u << pin)) : uint8_t(dir | 1u << pin);
        b.dac(0x2A, dir);
    }
    void scl(bool high) { line(3, high); }
    void sda(bool high) { line(1, high); }
    // Reads the data line back as bit 1 of 0x2B.
    bool sdaIn() { return (b.dacIn(0x2B) & 0x02) != 0; }
    // Start condition: data falls while clock is high, then clock falls ready for the first bit.
    void start() {
        sda(true);
        scl(true);
        sda(false);
        scl(false);
    }
    // Stop condition: data rises while clock is high, so data must be low first.
    void stop() {
        sda(false);
        scl(true);
        sda(true);
    }
    // Data changes only while clock is low, then one clock pulse. Changing data with clock high
    // would read as a start or a stop.
    void bit(bool v) {
        sda(v);
        scl(true);
        scl(false);
    }
    // Sends a byte and gives the acknowledge clock with the data released;
    // true when the slave acknowledged.
    bool byte(uint8_t v) {
        // Most significant bit first.
        for (int i = 7; i >= 0; i--)
            bit(((v >> i) & 1) != 0);
        sda(true);
        // The acknowledge is sampled once data is released, before the ninth clock rises; a slave
        // pulling data low means acknowledged.
        const bool ack = !sdaIn();
        scl(true);
        scl(false);
        return ack;
    }
    Bench &b;
    uint8_t dir = 0;
};

TEST(MgaI2c, SlavesAnswerAndProtocolViolationsAreReported) {
    struct Case {
        const char *what;
        std::function<void(Wire &)> run;
        const char *failure; // a part of the expected report, or null
    } cases[] = {
        {"an addressed memory acknowledges",
         [](Wire &w) {
             w.start();
             EXPECT_TRUE(w.byte(0xA0));
             EXPECT_TRUE(w.byte(0x05));
             w.stop();
         },
         nullptr},
        {"another address is not acknowledged",
         [](Wire &w) {
             w.start();
             EXPECT_FALSE(w.byte(0xA4));
             w.stop();
         },
         nullptr},
        {"clock and data at once", [](Wire &w) { w.b.dac(0x2A, 0x0A); }, "in one step"},
        {"a stop inside a byte",
         [](Wire &w) {
             w.start();
             // Only three data bits, then a stop, so the stop falls inside the byte.
             w.bit(true);
             w.bit(false);
             w.bit(true);
             w.stop();
         },
         "mid-bit"},
        {"the master holding the data line through the acknowledge",
         [](Wire &w) {
             w.start();
             for (int i = 7; i >= 0; i--)
                 w.bit(((0xA0 >> i) & 1) != 0); // ends driving a 0
             // The ninth clock rises while bit 1 is still set in `dir`, meaning the master never
             // let go of data for the acknowledge.
             w.scl(true);
         },
         "never released"},
    };
    for (const Case &c : cases) {
        // Every case uses a fresh revision-2 board. A null `failure` means no report is allowed.
        Bench b(board(0x0521).integer("PCI_REVISION", 2));
        Wire w(b);
        c.run(w);
        if (c.failure == nullptr) {
            EXPECT_TRUE(b.failures.empty()) << c.what << ": " << b.failures[0];
        } else {
            ASSERT_EQ(b.failures.size(), 1u) << c.what;
            EXPECT_NE(b.failures[0].find(c.failure), std::string::npos) << b.failures[0];
        }
    }
}

TEST(MgaI2c, WiringExpandersAndFixtures) {
    // The second wiring: port 0 read on pins 2 and 0, pins 3 and 1 read only
    // themselves.
    for (int revision : {2, 3}) {
        Bench b(board(0x0521).integer("PCI_REVISION", revision).string("I2C_FIXTURE", "clock-low"));
        const uint8_t pins = b.dacIn(0x2B) & 0x0F;
        // In 0x07 pin 3 reads low, and in 0x0B pin 2 reads low. So the held-low clock shows on a
        // different pin for each revision.
        EXPECT_EQ(pins, revision == 2 ? 0x07 : 0x0B) << revision;
    }
    // A data line held low on port 5 of a revision-2 board: pin 0 reads it.
    Bench busy(board(0x0521)
                   .integer("PCI_REVISION", 2)
                   .string("I2C_FIXTURE", "bus-busy")
                   .integer("I2C_FIXTURE_PORT", 5));
    // 0x0E has only pin 0 low.
    EXPECT_EQ(busy.dacIn(0x2B) & 0x0F, 0x0E);
    // An expander's latch pulls its port's lines.
    Bench b(board(0x0521).integer("PCI_REVISION", 2));
    // Clears the output register directly, as Wire's constructor does, so set direction bits pull
    // their lines low.
    b.out8(0x3C00, 0x2B);
    b.out8(0x3C0A, 0);
    // Unlike Wire, the lambda reads the current direction byte from the model each time instead of
    // keeping its own copy.
    auto line = [&b](uint8_t pin, bool high) {
        const uint8_t dir = b.mga->dacReg(0x2A);
        b.dac(0x2A, high ? uint8_t(dir & ~(1u << pin)) : uint8_t(dir | 1u << pin));
    };
    // Pin 4 is data and pin 5 is clock for port 1, driven with the same clock-low data changes as
    // Wire::bit.
    auto bit = [&](bool v) {
        line(4, v);
        line(5, true);
        line(5, false);
    };
    // Data falls while both lines are released high, which is the start condition.
    line(4, false); // start on port 1
    line(5, false);
    // First the address byte 0x40, then the data byte 0xFE. After each byte data is released and
    // pin 4 (bit 0x10) must read low, which is the acknowledge.
    for (uint8_t byte : {uint8_t(0x40), uint8_t(0xFE)}) {
        for (int i = 7; i >= 0; i--)
            bit(((byte >> i) & 1) != 0);
        line(4, true);
        EXPECT_EQ(b.dacIn(0x2B) & 0x10, 0) << "acknowledged";
        line(5, true);
        line(5, false);
    }
    // Stop: data low, clock released, then data released.
    line(4, false);
    line(5, true);
    line(4, true);
    // 0xFE has bit 1 set and bit 0 clear, so port 4's clock reads high and its data reads low.
    EXPECT_EQ(b.mga->i2c().expanderLatch(0x40), 0xFE);
    EXPECT_TRUE(b.mga->i2c().scl(4)) << "port 4's clock is the expander's bit 1";
    EXPECT_FALSE(b.mga->i2c().sda(4)) << "and its data bit 0";
    EXPECT_TRUE(b.failures.empty());
}

TEST(MgaBoard, VgaImagesFlipFlopProtectionAndExtensions) {
    Bench b(board());
    // CR11 bit 7 keeps CR0-CR7.
    b.crtc(0x11, 0x80);
    b.crtc(0, 0x55);
    b.crtc(0x12, 0x66);
    // The write to protected CR0 is dropped while CR12 takes its value, and the one dropped write
    // is counted.
    EXPECT_EQ(b.mga->crtc(0), 0);
    EXPECT_EQ(b.mga->crtc(0x12), 0x66);
    EXPECT_EQ(b.mga->protectedWrites(), 1);
    b.crtc(0x11, 0);
    b.crtc(0, 0x55);
    EXPECT_EQ(b.mga->crtc(0), 0x55);

    // Attribute index and data through one port; a status read resets.
    b.in8(0x1FDA);
    b.out8(0x1FC0, 0x05);
    b.out8(0x1FC0, 0x3C);
    // This write lands in the index phase and selects 6. The status read that follows resets the
    // flip-flop again, so 0x07 is taken as the next index instead of as data for 6, and attr 6
    // stays 0.
    b.out8(0x1FC0, 0x06); // index again
    b.in8(0x1FDA);
    b.out8(0x1FC0, 0x07);
    b.out8(0x1FC0, 0x11);
    EXPECT_EQ(b.mga->attr(5), 0x3C);
    EXPECT_EQ(b.mga->attr(7), 0x11);
    EXPECT_EQ(b.mga->attr(6), 0);

    // A 16-bit write selects and writes; CRTCEXT by its own pair.
    mmWrite16(b.regs() + 0x1FDE, 0x8003);
    EXPECT_EQ(b.mga->crtcExt(3), 0x80);
    // The misc value written at 0x1FC2 reads back through 0x1FCC.
    b.out8(0x1FC2, 0x2F);
    EXPECT_EQ(b.in8(0x1FCC), 0x2F);
    // The memory factor read: 32 bits at the CRTCEXT data port.
    EXPECT_EQ(b.in32(0x1FDF), 0x80u);
    EXPECT_TRUE(b.failures.empty());
}

TEST(MgaBoard, StatusRetraceMarkAndPlainRegisters) {
    Bench b(board(0x0525));
    int retraces = 0;
    // Eight status reads in a row on a fresh board; exactly two show the retrace bit.
    for (int i = 0; i < 8; i++)
        retraces += (b.in32(Status) & kStatusRetrace) != 0;
    EXPECT_EQ(retraces, 2);
    b.out32(Status, 0xFFFFFFFFu);
    // Writing all ones changes only the mark. Idle stays set because no engine work has run.
    EXPECT_EQ(b.in32(Status) & ~kStatusRetrace, kStatusMark | kStatusIdle)
        << "only the mark is writable";
    EXPECT_EQ(b.in32(FifoStatus), 16u);
    // Each of these plain registers returns exactly the dword written, tagged with its own offset
    // so that no two values match.
    for (uint32_t r : {0x1C04u, 0x1C08u, 0x1C0Cu, 0x1C1Cu, 0x1E1Cu, 0x1E44u, 0x2CB8u}) {
        b.out32(r, 0xA5000000u | r);
        EXPECT_EQ(b.in32(r), 0xA5000000u | r) << std::hex << r;
    }
    b.out32(0x1E4C, 0x3344);
    // The dword 0x3344 is stored little-endian, so the byte at offset 0x1E4D is 0x33.
    EXPECT_EQ(b.in8(0x1E4D), 0x33);
    EXPECT_TRUE(b.failures.empty());
}

TEST(MgaBoard, AccessesOutsideTheRegisterMapAreReported) {
    struct Case {
        const char *what;
        void (*access)(Bench &);
    } cases[] = {
        {"unmapped read", [](Bench &b) { (void)b.in32(0x1000); }},
        {"unmapped write", [](Bench &b) { b.out32(0x2000, 1); }},
        {"FIFO status write", [](Bench &b) { b.out32(FifoStatus, 1); }},
        {"VGA DAC image", [](Bench &b) { b.out8(0x1FC8, 1); }},
        {"misc read port write", [](Bench &b) { b.out8(0x1FCC, 1); }},
    };
    // A fresh board for each access, so each must be reported exactly once.
    for (const Case &c : cases) {
        Bench b(board());
        c.access(b);
        EXPECT_EQ(b.failures.size(), 1u) << c.what;
    }
}

TEST(MgaBoard, ReadBackDelaysOutsideTheRangeCorruptReads) {
    Bench b(board().integer("READBACK_GOOD_MIN", 4).integer("READBACK_GOOD_MAX", 9));
    mmWrite32(b.fb() + 0x340000, 0x2CB0453Fu);
    for (uint32_t d : {0u, 3u, 4u, 9u, 10u, 15u}) {
        // The same delay goes into both 5-bit fields.
        b.out32(MemReadBack, d | d << 5);
        const bool good = d >= 4 && d <= 9;
        // Outside 4..9, the expected word differs from the stored 0x2CB0453F by 0x01010101: the
        // low bit of every byte is flipped.
        EXPECT_EQ(mmRead32(b.fb() + 0x340000), good ? 0x2CB0453Fu : 0x2DB1443Eu) << d;
    }
    EXPECT_EQ(*reinterpret_cast<uint32_t *>(b.fb() + 0x340000), 0x2CB0453Fu)
        << "the processor's own reads are not affected";
}

TEST(MgaBoard, LegacyBiosImageAndPaletteAndPixelClock) {
    // The BIOS area is 64 KB; a 32 KB one is refused in RefusesBoardsItCannotBe.
    Bench b(board().memory("BIOS", 0xC0000, 0x10000));
    const uint8_t *bios = b.area("BIOS");
    ASSERT_NE(bios, nullptr);
    EXPECT_EQ(bios[0], 0x55);
    EXPECT_EQ(bios[1], 0xAA);
    // The legacy window holds the same bytes as the first 64 KB of rom().
    EXPECT_EQ(std::memcmp(bios, b.mga->rom().data(), 0x10000), 0);

    // The write index starts at 0xFE. Six component writes fill entry 0xFE with 1,2,3 and carry on
    // into entry 0xFF with 4,5,6.
    b.out8(0x3C00, 0xFE);
    for (uint8_t v : {1, 2, 3, 4, 5, 6})
        b.out8(0x3C01, v);
    // Sets the read index to 0xFF, so the next data read returns that entry's first component, 4.
    b.out8(0x3C03, 0xFF);
    EXPECT_EQ(b.in8(0x3C01), 4);
    EXPECT_EQ(b.mga->palette(0xFE), (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_TRUE(b.failures.empty());
}

// A board may keep its data block elsewhere in the ROM: the block is there,
// whole, and the older pointer at 0x7FFC names it.
TEST(MgaBoard, BoardDataWhereTheBoardSays) {
    Bench b(board().integer("PINS_OFFSET", 0x200));
    sim::MgaBoard &m = *b.mga;
    // Both enable bits are set, ROM base first, so the ROM overlays the frame buffer aperture.
    m.configWrite(CfgRomBase, 4, 0xC0000000u | 1);
    m.configWrite(CfgOption, 4, m.configRead(CfgOption, 4) | kOptionRomEnable);
    ASSERT_TRUE(m.romShown());
    EXPECT_EQ(mmRead16(b.fb() + 0x200), 0x412E);
    EXPECT_EQ(mmRead16(b.fb() + 0x7FFC), 0x200);
    // The byte at 0x202 gives the block length. All bytes of the block must add to zero modulo
    // 256.
    uint8_t sum = 0;
    for (uint32_t i = 0; i < mmRead8(b.fb() + 0x202); i++)
        sum = uint8_t(sum + mmRead8(b.fb() + 0x200 + i));
    EXPECT_EQ(sum, 0);
    EXPECT_TRUE(b.failures.empty());
}

TEST(MgaBoard, RefusesBoardsItCannotBe) {
    // Each description must make makeAdapter throw invalid_argument: device 0x0522, 3 MB or 64 MB
    // of memory, PINS_VERSION 5, PINS_OFFSET 0x1FF or 0x7E01, a PINS_BYTES entry, an unknown PLL
    // fixture, or a 32 KB BIOS area.
    const graf::Builder bad[] = {
        board(0x0522),
        board(0x0521, 3 * kMB),
        board(0x0521, 64 * kMB),
        board().integer("PINS_VERSION", 5),
        board().integer("PINS_OFFSET", 0x1FF),
        board().integer("PINS_OFFSET", 0x7E01),
        board().string("PINS_BYTES", "200=1"),
        board().string("PLL", "sometimes"),
        board().memory("BIOS", 0xC0000, 0x8000),
    };
    for (const graf::Builder &g : bad) {
        graf::Config cfg = g.build();
        EXPECT_THROW(sim::makeAdapter(cfg, sim::Machine::current()), std::invalid_argument);
    }
}

// Through the operating system's device, as the driver finds its board: the
// class walk meets display controllers of subclass 0 only, and configuration
// writes reach the model's enable bits.
TEST(MgaBoard, OnTheBusFoundByClassOnlyWhenVgaCompatible) {
    // Both boards live at once: a 0x0521 with subclass 0x80 and a plain 0x1000.
    Bench other(board(0x0521).integer("PCI_SUBCLASS", 0x80));
    Bench vga(board(0x1000));
    const int fd = open(PCI_DEVICE_PATH, O_RDWR);
    ASSERT_GE(fd, 0);
    // The request carries vendor 3 and device 0, which this test's walk treats as display class,
    // subclass 0.
    PciFindRequest find{};
    find.vendor = 3;
    find.device = 0;
    ASSERT_EQ(ioctl(fd, PCI_FIND_CLASS, &find), 0);
    ASSERT_NE(find.found, 0u);
    PciConfigRequest rq{};
    rq.location = find.location;
    rq.size = 4;
    rq.reg = 0;
    // Reading dword 0 of the location found identifies the board that was found.
    ASSERT_EQ(ioctl(fd, PCI_READ_CONFIG, &rq), 0);
    EXPECT_EQ(rq.data, 0x1000102Bu) << "the display controller of another subclass is passed over";
    // `found` is preset to 1, so reading 0 back shows the call itself reported that no second
    // match exists.
    find.index = 1;
    find.found = 1;
    ASSERT_EQ(ioctl(fd, PCI_FIND_CLASS, &find), 0);
    EXPECT_EQ(find.found, 0u);

    // Read-modify-write of OPTION through the device, so only the ROM enable bit changes.
    // `location` still names the board found first.
    rq.reg = CfgOption;
    ASSERT_EQ(ioctl(fd, PCI_READ_CONFIG, &rq), 0);
    rq.data |= kOptionRomEnable;
    ASSERT_EQ(ioctl(fd, PCI_WRITE_CONFIG, &rq), 0);
    rq.reg = CfgRomBase;
    rq.data = 0xC0000000u | 1;
    ASSERT_EQ(ioctl(fd, PCI_WRITE_CONFIG, &rq), 0);
    // Only the board the walk found gets both enable bits.
    EXPECT_TRUE(vga.mga->romShown());
    EXPECT_FALSE(other.mga->romShown());
    close(fd);
}

// The engine's other operations at register level on a 64-pixel-wide 8-bit
// surface: pattern fills, expansion from bits, lines and colour blits.
struct EngineBench : Bench {
    EngineBench() : Bench(board()) {
        eng(0x1C04, 0);
        eng(0x1C8C, 64);
        eng(0x1C94, 0);
        eng(0x1CA0, 0);
        eng(0x1CA4, 63);
        eng(0x1C98, 0);
        eng(0x1C9C, 63 * 64);
        eng(0x1C1C, 0xFFFFFFFFu);
        eng(0x1C24, 0xEEEEEEEEu);
        eng(0x1C20, 0x11111111u);
    }
    // Waits for bit 16 of 0x1E14 to clear after each write, so an operation started by a write has
    // finished before the next register changes.
    void eng(uint32_t off, uint32_t v) {
        mmWrite32(regs() + off, v);
        while (in32(0x1E14) & 0x10000)
            ;
    }
    // One byte per pixel and 64 bytes per row.
    uint8_t px(int x, int y) { return mga->vram()->data()[y * 64 + x]; }
};

// The packed 24-bit pixel width is reported and draws nothing, whatever
// the command.
TEST(MgaEngine, PackedPixelWidthIsReported) {
    EngineBench b;
    std::memset(b.mga->vram()->data(), 0x55, 64 * 64);
    // Width 3 is the packed 24-bit form. The memset above fills video memory with 0x55 so that any
    // stray draw would show.
    b.eng(0x1C04, 3);
    b.eng(0x1C00, 0xC0000 | 0x40007804); // a solid fill
    b.eng(0x1CA8, 1);
    b.eng(0x1CAC, 20);
    b.eng(0x1C90, 2);
    b.eng(0x1D5C, 3);
    ASSERT_EQ(b.failures.size(), 1u);
    EXPECT_NE(b.failures[0].find("pixel width 3"), std::string::npos) << b.failures[0];
    for (int i = 0; i < 64 * 64; i++)
        ASSERT_EQ(b.mga->vram()->data()[i], 0x55) << i;
}

TEST(MgaEngine, PatternExpansionLineAndColourBlit) {
    EngineBench b;
    // Pattern: row r has bit c set when (c + r) is odd; shift x 3, y 5.
    for (int w = 0; w < 4; w++) {
        uint32_t word = 0;
        for (int half = 0; half < 2; half++)
            for (int c = 0; c < 16; c++)
                if ((c + 2 * w + half) & 1)
                    word |= 1u << (16 * half + c);
        b.eng(0x1C30 + 4 * uint32_t(w), word);
    }
    // Shift x = 3 and y = 5 packed as 0x53.
    b.eng(0x1C50, 3 | 5 << 4);
    std::memset(b.mga->vram()->data(), 0x55, 64 * 64);
    for (bool transparent : {false, true}) {
        b.eng(0x1C00, (transparent ? 0x40000000u : 0) | 0xC0000 | 0x3004);
        b.eng(0x1CA8, 1);
        b.eng(0x1CAC, 20);
        b.eng(0x1C90, transparent ? 10 : 2);
        b.eng(0x1D5C, 3);
        const int top = transparent ? 10 : 2;
        for (int y = top; y < top + 3; y++)
            for (int x = 1; x < 20; x++) {
                // For example (1, 2) gives 1+3+2+5 = 11, which is odd, so the pixel is 0xEE.
                const bool on = ((x + 3 + y + 5) & 1) != 0;
                // A clear bit leaves 0x55 when transparent and writes 0x11 when opaque.
                EXPECT_EQ(b.px(x, y), on ? 0xEE : transparent ? 0x55 : 0x11) << x << "," << y;
            }
        // Right edge excluded: 0x1CAC = 20 is the first pixel not filled.
        EXPECT_EQ(b.px(20, top), 0x55) << "right edge excluded";
    }
    // Expansion: source bits at byte 4000 (bit address 32000), two rows of
    // 2 bytes, least significant bit first.
    b.mga->vram()->data()[4000] = 0x81;
    b.mga->vram()->data()[4001] = 0x02;
    b.mga->vram()->data()[4002] = 0xFF;
    b.mga->vram()->data()[4003] = 0x00;
    b.eng(0x1C00, 0x40000000u | 0xC0000 | 0x6008);
    b.eng(0x1C74, 16);
    b.eng(0x1CA8, 30);
    b.eng(0x1CAC, 39);
    b.eng(0x1C5C, 2);
    b.eng(0x1C90, 20);
    b.eng(0x1C58, 0);
    // The end address is start + 9, for the 10 destination pixels 30..39. The write at 0x1D6C
    // supplies the start address and starts the operation.
    b.eng(0x1C60, 32000 + 9);
    b.eng(0x1D6C, 32000);
    // 0x81 sets bits 0 and 7 and 0x02 sets bit 1 of the next byte, so row 0 lights x = 0, 7 and 9.
    // Row 1 gets 0xFF then 0x00: the first 8 pixels lit and the rest left at 0x55 because bit 30
    // makes it transparent.
    const uint8_t want0[10] = {0xEE, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0xEE, 0x55, 0xEE};
    for (int x = 0; x < 10; x++) {
        EXPECT_EQ(b.px(30 + x, 20), want0[x]) << x;
        EXPECT_EQ(b.px(30 + x, 21), x < 8 ? 0xEE : 0x55) << x;
    }
    // A line: x major, right and down, 5 pixels with one diagonal step.
    b.eng(0x1C00, 0xC0000 | 0x04004800);
    b.eng(0x1C58, 1);
    // From the trace below: 0x1C64 holds the starting error -3, 0x1C60 the +2 added on an axial
    // step and 0x1C68 the -6 added on a diagonal step.
    b.eng(0x1C64, uint32_t(-3));
    b.eng(0x1C60, 2);
    b.eng(0x1C68, uint32_t(-6));
    b.eng(0x1CB0, 40);
    b.eng(0x1C90, 40);
    b.eng(0x1D5C, 5);
    // err -3 -> -1 -> 1 (diagonal after the third pixel) -> -5.
    EXPECT_EQ(b.px(40, 40), 0xEE);
    EXPECT_EQ(b.px(41, 40), 0xEE);
    EXPECT_EQ(b.px(42, 40), 0xEE);
    EXPECT_EQ(b.px(43, 41), 0xEE);
    EXPECT_EQ(b.px(44, 41), 0xEE);
    EXPECT_EQ(b.px(43, 40), 0x55);
    // A colour blit from a staged row, started by the destination line.
    for (int i = 0; i < 4; i++)
        b.mga->vram()->data()[5000 + i] = uint8_t(0xA0 + i);
    b.eng(0x1C00, 0xC0000 | 0x04006008);
    b.eng(0x1C5C, 1);
    b.eng(0x1C74, 64);
    b.eng(0x1C6C, 5000);
    b.eng(0x1C60, 5003);
    b.eng(0x1CA8, 2);
    b.eng(0x1CAC, 5);
    b.eng(0x1D90, 50);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(b.px(2 + i, 50), 0xA0 + i);
    // Over the whole test only one expansion and one line ran; the fills and the blit do not count
    // here.
    EXPECT_EQ(b.mga->expansions(), 1);
    EXPECT_EQ(b.mga->lines(), 1);
    EXPECT_TRUE(b.failures.empty()) << b.failures[0];
}

// The engine draws a row at once where the rule could report nothing for it;
// this compares those rows with the same operations drawn pixel by pixel by
// the rule (setPixelRule): video memory, reports and counts must agree over
// pixel sizes, alus, plane masks, clips, blit directions and overlap, and
// rows that run past video memory (each pixel there reported; a blit's
// source there ends the operation).
struct RuleBench : Bench {
    // A 2 MB board, so the "past the end" places land right after the 2 MB of memory.
    RuleBench() : Bench(board(0x0521, 2 * kMB)) {
        initial.resize(mga->vram()->size());
        ruleMemory.resize(initial.size());
        // A fixed linear congruential sequence gives every run the same varied starting bytes.
        uint32_t seed = 12345;
        for (uint8_t &v : initial) {
            seed = seed * 1103515245u + 12345u;
            v = uint8_t(seed >> 16);
        }
        std::memcpy(mga->vram()->data(), initial.data(), initial.size());
    }
    void eng(uint32_t off, uint32_t v) {
        mmWrite32(regs() + off, v);
        while (in32(0x1E14) & 0x10000)
            ;
    }
    struct Outcome {
        std::vector<std::string> reports;
        int fills = 0, copies = 0, expansions = 0;
        bool operator==(const Outcome &) const = default;
    };
    // Runs `program` (which starts one operation) from the same memory,
    // first by the rule (its memory kept in `ruleMemory`), then a row at a
    // time; true when the second left the same memory. The table draws in
    // the first and the last 64 KB only: those are set anew for each run.
    static constexpr size_t kWindow = 0x10000;
    // Only the two 64 KB windows are restored before each run; memory outside them is not reset.
    bool both(const std::function<void()> &program, Outcome &rule, Outcome &rows) {
        uint8_t *memory = mga->vram()->data();
        const size_t end = initial.size() - kWindow;
        for (bool byRule : {true, false}) {
            std::memcpy(memory, initial.data(), kWindow);
            std::memcpy(memory + end, initial.data() + end, kWindow);
            failures.clear();
            // Counters are snapshotted before each run, so the Outcome holds only what this run
            // added.
            const int fills = mga->fills(), copies = mga->copies(), exp = mga->expansions();
            mga->setPixelRule(byRule);
            program();
            Outcome &o = byRule ? rule : rows;
            o.reports = failures;
            o.fills = mga->fills() - fills;
            o.copies = mga->copies() - copies;
            o.expansions = mga->expansions() - exp;
            if (byRule)
                std::memcpy(ruleMemory.data(), memory, initial.size());
        }
        // Row-at-a-time mode is restored, so the other tests and later cases never inherit the
        // rule.
        mga->setPixelRule(false);
        return std::memcmp(memory, ruleMemory.data(), initial.size()) == 0;
    }
    // Whether the rule changed memory where the table draws.
    bool ruleDrew() const {
        // Compares only the two windows: a case counts as drawn if the rule changed either one.
        const size_t end = initial.size() - kWindow;
        return std::memcmp(ruleMemory.data(), initial.data(), kWindow) != 0 ||
               std::memcmp(ruleMemory.data() + end, initial.data() + end, kWindow) != 0;
    }
    std::vector<uint8_t> initial, ruleMemory;
};

TEST(MgaEngine, RowsAtOnceDrawWhatThePixelRuleDraws) {
    RuleBench b;
    constexpr int32_t kPitch = 64;
    enum Op { Fill, Pattern, Copy, Blit, Expand };
    struct OpCase {
        const char *name;
        Op op;
        uint32_t form;
        uint32_t sign = 0;  // screen copy: bit 0 right to left, bit 2 up
        // Used only by Copy. A positive dx takes the source to the right, dy in lines.
        int dx = 0, dy = 0; // screen copy: source offset from the destination
        // A negative value counts back from the end of memory in pixels, or in bits for expansion.
        // The single value -(1 << 30) is used as given and lies before the start.
        int32_t source = 0; // staged blits: pixel or bit address (< 0: from the end)
        int32_t sourcePitch = 0;
    };
    const OpCase ops[] = {
        {"fill", Fill, 0x40007804},
        {"fill (window form)", Fill, 0x44007804},
        {"pattern", Pattern, 0x3004},
        {"pattern transparent", Pattern, 0x40003004},
        {"copy down right, source right", Copy, 0x04004008, 0, 3, 1},
        {"copy down right, source left (overlap)", Copy, 0x04004008, 0, -3, 0},
        {"copy down left, source left", Copy, 0x04004008, 1, -5, 0},
        {"copy down left, source right (overlap)", Copy, 0x04004008, 1, 5, 0},
        {"copy up right, source above", Copy, 0x04004008, 4, 2, -1},
        {"copy up left, source below (overlap)", Copy, 0x04004008, 5, -2, 1},
        {"colour blit", Blit, 0x04006008, 0, 0, 0, 70000, 70},
        {"colour blit, a source row one past the end", Blit, 0x04006008, 0, 0, 0, -(48 + 64), 64},
        {"colour blit, source before the start", Blit, 0x04006008, 0, 0, 0, -(1 << 30), 64},
        {"expansion", Expand, 0x6008, 0, 0, 0, 800003, 53},
        {"expansion transparent", Expand, 0x40006008, 0, 0, 0, 800003, 53},
        {"expansion, a source row one past the end", Expand, 0x6008, 0, 0, 0, -(48 + 2 * 131), 131},
    };
    struct Place {
        const char *name;
        int32_t origin;  // pixels; < 0 counts back from the end of memory
        int32_t clip[4]; // left, right, top and bottom line (before the origin)
        bool reports;
    };
    // Origins are pixel offsets. A negative origin other than -(1 << 30) counts back from the last
    // pixel of memory at the current pixel size.
    const Place places[] = {
        {"inside", 1000, {0, 63, 0, 63}, false},
        {"clipped on every side", 1000, {7, 40, 4, 20}, false},
        {"clip outside the rows", 1000, {55, 63, 30, 40}, false},
        // Line 6 ends one pixel past the end of memory, the lines below it
        // lie wholly past it.
        {"rows past the end", -(kPitch * 6 + 50), {0, 63, 0, 63}, true},
        {"rows past the end, clipped away", -(kPitch * 6 + 50), {0, 63, 0, 5}, false},
        {"rows before the start", -(1 << 30), {0, 63, 0, 63}, true},
    };
    // The second mask lets only some bit groups through to check plane masking.
    const uint32_t masks[] = {0xFFFFFFFFu, 0x0FF00FF0u};
    int drawn = 0, reported = 0, cases = 0;
    for (int width : {0, 1, 2})
        for (const OpCase &op : ops)
            for (const Place &place : places)
                for (uint32_t mask : masks)
                    for (int alu = 0; alu < 16; alu++) {
                        // Fills take a short way for the alus that need
                        // not read the destination: every alu there; the
                        // blits share one merge, so a few alus do.
                        if ((op.op != Fill && op.op != Pattern) && alu != 0 && alu != 1 &&
                            alu != 3 && alu != 6 && alu != 10 && alu != 12 && alu != 15)
                            continue;
                        const int bytes = 1 << width;
                        const int32_t pixels = int32_t(b.initial.size()) / bytes;
                        // For example, 1-byte pixels give 2097152 pixels, so "rows past the end"
                        // puts the origin at 2097152 - 434.
                        const int32_t origin = place.origin < 0 && place.origin > -(1 << 30)
                                                   ? pixels + place.origin
                                                   : place.origin;
                        // Alus 0, 3, 12 and 15 do not read the destination. Every other alu adds
                        // bit 0x10 to the command.
                        const bool readsDst = alu != 0 && alu != 3 && alu != 12 && alu != 15;
                        uint32_t aluBits = 0;
                        // The alu's bits are stored reversed: alu bit 3 goes to bit 16 and bit 0
                        // to bit 19. For example alu 12 (8 + 4) gives 0x30000.
                        for (int k = 0; k < 4; k++)
                            if (alu & (8 >> k))
                                aluBits |= 0x10000u << k;
                        const uint32_t command = op.form | aluBits | (readsDst ? 0x10 : 0);
                        const int32_t left = 2, right = 50, top = 1, lines = 24;
                        auto program = [&] {
                            b.eng(0x1C04, uint32_t(width));
                            b.eng(0x1C8C, kPitch);
                            b.eng(0x1C94, uint32_t(origin));
                            b.eng(0x1C1C, mask);
                            b.eng(0x1CA0, uint32_t(place.clip[0]));
                            b.eng(0x1CA4, uint32_t(place.clip[1]));
                            // The clip lines are pixel offsets from the origin, counting whole
                            // rows of kPitch.
                            b.eng(0x1C98, uint32_t(origin + place.clip[2] * kPitch));
                            b.eng(0x1C9C, uint32_t(origin + place.clip[3] * kPitch));
                            b.eng(0x1C24, 0xC3A5E718u);
                            b.eng(0x1C20, 0x3C5A18E7u);
                            b.eng(0x1C00, command);
                            b.eng(0x1CA8, uint32_t(left));
                            b.eng(0x1C90, uint32_t(top));
                            if (op.op == Fill || op.op == Pattern) {
                                b.eng(0x1C30, 0x8001F00Fu);
                                b.eng(0x1C34, 0x00FF5A5Au);
                                b.eng(0x1C38, 0x12344321u);
                                b.eng(0x1C3C, 0xFFFF0000u);
                                b.eng(0x1C50, 0x5B);
                                // For fills the right edge is exclusive, hence right + 1. Writing
                                // the line count to 0x1D5C starts the operation.
                                b.eng(0x1CAC, uint32_t(right + 1));
                                b.eng(0x1D5C, uint32_t(lines));
                                return;
                            }
                            const int32_t w = right - left + 1;
                            int32_t start, pitch;
                            if (op.op == Copy) {
                                const bool rtl = op.sign & 1, up = op.sign & 4;
                                // Going up, the first destination line is the bottom one. For
                                // "copy down right, source right" the source line is 1 + 1 = 2 and
                                // the start is origin + 2 + 3 + 128.
                                const int32_t sy = (up ? top + lines - 1 : top) + op.dy;
                                const int32_t a = origin + left + op.dx + sy * kPitch;
                                // Right to left starts at the last pixel of the row; the end
                                // written to 0x1C60 is then the first pixel, so the two addresses
                                // swap roles.
                                start = rtl ? a + w - 1 : a;
                                // Going up, the source pitch is negative, so each line steps back
                                // a row; 0x1C90 is rewritten to the bottom line so the destination
                                // matches.
                                pitch = up ? -kPitch : kPitch;
                                b.eng(0x1C90, uint32_t(up ? top + lines - 1 : top));
                                b.eng(0x1C60, uint32_t(rtl ? start - (w - 1) : start + (w - 1)));
                            } else {
                                // `room` is the size of memory in the units of the source address:
                                // bits for expansion, pixels otherwise.
                                const int32_t room = op.op == Expand ? pixels * bytes * 8 : pixels;
                                start = op.source < 0 && op.source > -(1 << 30) ? room + op.source
                                                                                : op.source;
                                pitch = op.sourcePitch;
                                b.eng(0x1C60, uint32_t(start + w - 1));
                            }
                            b.eng(0x1C58, op.sign);
                            b.eng(0x1C74, uint32_t(pitch));
                            b.eng(0x1CAC, uint32_t(right));
                            b.eng(0x1C5C, uint32_t(lines));
                            // Writing the start address at 0x1D6C starts the operation, so it has
                            // to come last.
                            b.eng(0x1D6C, uint32_t(start));
                        };
                        RuleBench::Outcome rule, rows;
                        const bool same = b.both(program, rule, rows);
                        const std::string what = std::string(op.name) + ", " + place.name + ", " +
                                                 std::to_string(bytes) + " bytes, alu " +
                                                 std::to_string(alu) + ", mask " +
                                                 std::to_string(mask);
                        cases++;
                        EXPECT_TRUE(same) << what;
                        EXPECT_EQ(rule.reports, rows.reports) << what;
                        // Outcome compares reports and all three counters together.
                        EXPECT_TRUE(rule == rows) << what << ": counts differ";
                        drawn += b.ruleDrew();
                        reported += !rule.reports.empty();
                        if (place.reports) {
                            EXPECT_FALSE(rule.reports.empty()) << what;
                        }
                    }
    // The table is not empty of effects: most cases draw, some report.
    EXPECT_GT(drawn, cases / 2);
    EXPECT_GT(reported, cases / 10);
}

// Adds bytes modulo 256; a block that checks out gives 0.
uint8_t byteSum(const std::vector<uint8_t> &v, size_t from, size_t n) {
    uint8_t s = 0;
    for (size_t i = 0; i < n; i++)
        s = uint8_t(s + v[from + i]);
    return s;
}

TEST(MgaRomBuilder, BlocksSumToZeroAndSitWhereTheRomSays) {
    for (int version : {3, 4, 0}) {
        sim::MgaRom r;
        r.pinsVersion = version;
        // Byte 52 is forced to 0x10, and the builder still has to make the block sum to zero.
        r.pinsBytes = {{52, 0x10}};
        const std::vector<uint8_t> pins = sim::buildMgaPins(r);
        // Version 4 builds 128 bytes; versions 3 and 0 build 64.
        ASSERT_EQ(pins.size(), version == 4 ? 128u : 64u);
        EXPECT_EQ(byteSum(pins, 0, pins.size()), 0) << version;
        EXPECT_EQ(pins[52], 0x10);
        if (version == 0) {
            EXPECT_EQ(pins[0], 64) << "the older block starts with its length";
        } else {
            // Newer versions start with the little-endian word 0x412E and carry the length in byte
            // 2.
            EXPECT_EQ(pins[0] | pins[1] << 8, 0x412E);
            EXPECT_EQ(pins[2], pins.size());
        }
        const std::vector<uint8_t> rom = sim::buildMgaRom(r);
        // The little-endian word at 0x7FFC gives the block's offset; the block found there must
        // equal the one buildMgaPins made.
        const uint32_t at = rom[0x7FFC] | rom[0x7FFD] << 8;
        EXPECT_EQ(std::memcmp(&rom[at], pins.data(), pins.size()), 0);
    }
    sim::MgaRom r;
    // Asks for a 64-byte copy at 0x4000 whose sum is not zero, which the check below confirms.
    r.badSumCopyAt = 0x4000;
    r.outputMode = 0x21;
    r.text = " IBM (V1.0) TVO";
    const std::vector<uint8_t> rom = sim::buildMgaRom(r);
    EXPECT_NE(byteSum(rom, 0x4000, 64), 0);
    // outputMode is stored at ROM offset 0x7FF1, and the text starts at offset 0x1D.
    EXPECT_EQ(rom[0x7FF1], 0x21);
    EXPECT_EQ(std::memcmp(&rom[0x1D], " IBM", 4), 0);
}

} // namespace
