// The banked GD542x adapter model on its own: the bank window and its
// granularity, the processor's colour-expansion write modes, the engine
// behind the graphics-controller ports, and the hung-engine fixture. Ports
// and the window are reached as a driver reaches them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "models/common/adapter.h"
#include "grafinfo/grafstore.h"
#include "hwio.h"
#include "machine/machine.h"
#include "models/cirrus/gd6_adapter.h"
#include "nfb.h"

namespace {

using sim::Gd6Adapter;

// A fresh machine and a gd5428 adapter for each test, with a 64 KB window at 0xA0000; the failure
// handler collects messages instead of stopping the test, so each test checks their count or text
// itself.
class Gd6Model : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset comes before `current()` is taken, so no registers or failures from an earlier
        // test carry over.
        sim::Machine::reset();
        m = &sim::Machine::current();
        m->setFailureHandler([this](const std::string &f) { failures.push_back(f); });
        cfg = graf::Builder().adapter("gd5428").memory("", 0xA0000, 0x10000).build();
        // `makeAdapter` hands back the common base type; the cast relies on the "gd5428" config
        // producing a `Gd6Adapter`, which the `ASSERT_NE` then checks for null.
        adapter.reset(static_cast<Gd6Adapter *>(sim::makeAdapter(cfg, *m).release()));
        ASSERT_NE(adapter, nullptr);
        win = adapter->window();
        mem = adapter->vram()->data();
    }
    // The handler captures `this`, so it is cleared before the fixture goes away.
    void TearDown() override { m->setFailureHandler(nullptr); }

    // One 16-bit write to 0x3CE carries the index in the low byte and the data for 0x3CF in the
    // high byte: gr(0x09, 0x05) writes 0x0509.
    void gr(uint8_t index, uint8_t value) { outw(0x3CE, uint16_t(value << 8 | index)); }
    // GR31 is read through the index and data ports; the tests treat bit 0 as the engine's busy
    // flag.
    uint8_t status() {
        outb(0x3CE, 0x31);
        return inb(0x3CF);
    }
    bool failedWith(const std::string &part) const {
        for (const std::string &f : failures)
            if (f.find(part) != std::string::npos)
                return true;
        return false;
    }

    sim::Machine *m = nullptr;
    graf::Config cfg;
    std::unique_ptr<Gd6Adapter> adapter;
    uint8_t *win = nullptr;
    uint8_t *mem = nullptr;
    std::vector<std::string> failures;
};

// GR9 = 5 at 4 KB gives 0x5000; setting GR0B bit 0x20 alone moves the same bank to 5 × 0x4000 =
// 0x14000. Only GR9 data writes are logged, so `bankWrites` holds just 0x05.
TEST_F(Gd6Model, WindowFollowsBankAndGranularity) {
    mem[0x5000] = 0x11;
    mem[0x14000] = 0x22;
    gr(0x09, 0x05); // 4 KB banks: 0x5000
    EXPECT_EQ(mmRead8(win), 0x11);
    gr(0x0B, 0x20); // 16 KB banks: bank 5 is 0x14000
    EXPECT_EQ(adapter->bankBase(), 0x14000u);
    EXPECT_EQ(mmRead8(win), 0x22);
    mmWrite16(win + 2, 0xBEEF);
    EXPECT_EQ(mem[0x14002], 0xEF);
    EXPECT_EQ(mem[0x14003], 0xBE);
    EXPECT_EQ(adapter->bankWrites(), std::vector<uint8_t>{0x05});
    EXPECT_TRUE(failures.empty());
}

// The window as the registers say at each access, worked out here from the
// documented rule alone: every probe's value, its effect on video memory
// and the failures it reports, after each step of a run of register writes
// that changes the bank, the granularity, the write mode, the extended
// write modes and the pixel size, or that only looks as if it might.
struct WindowStep {
    const char *what;
    uint8_t index, value;
    bool split = false;     // index and data as two byte writes
    bool indexOnly = false; // the index port written, no data
};

TEST_F(Gd6Model, WindowFollowsEveryRegisterChange) {
    const WindowStep steps[] = {
        {"bank 5, 4 KB", 0x09, 0x05},
        {"16 KB banks, same GR9", 0x0B, 0x20},
        {"last 16 KB bank", 0x09, 0x3F, true},
        {"index of GR9 alone", 0x09, 0x7F, false, true},
        {"GR89 is not GR9", 0x89, 0x00},
        {"4 KB banks again", 0x0B, 0x00},
        {"last 4 KB bank", 0x09, 0xFF},
        {"bank 1", 0x09, 0x01, true},
        {"mode 4 without extended writes", 0x05, 0x44},
        {"background low", 0x00, 0x12},
        {"background high", 0x10, 0x34},
        {"foreground low", 0x01, 0xAB},
        {"foreground high", 0x11, 0xCD},
        {"extended writes, 8-bit pixels", 0x0B, 0x06},
        {"16-bit pixels", 0x0B, 0x14},
        {"mode 5", 0x05, 0x45, true},
        {"16 KB banks while expanding", 0x0B, 0x34},
        {"no pixel size", 0x0B, 0x24},
        {"mode 6, extended", 0x05, 0x46},
        {"extended writes off: mode 2", 0x0B, 0x20},
        {"mode 0", 0x05, 0x40},
    };
    // Offsets at the last byte of a 4 KB bank and of a 16 KB bank, and 0xFFFC, where a 4-byte
    // access still ends inside the 64 KB window.
    const uint32_t offsets[] = {0x0000, 0x0FFF, 0x3FFF, 0xFFFC};
    const int widths[] = {1, 2, 4};
    const size_t size = adapter->memSize();

    // A shadow of every graphics register written, from which the expected bank, mode, pixel size
    // and colours are worked out at each step.
    uint8_t regs[256] = {};
    regs[0x05] = 0x40; // as the adapter comes up
    // A position-dependent fill, so that reads from different addresses return different bytes.
    for (size_t i = 0; i < size; i++)
        mem[i] = uint8_t(i * 7 + (i >> 8));
    uint32_t serial = 0;
    uint64_t expanded = 0;

    for (const WindowStep &st : steps) {
        SCOPED_TRACE(st.what);
        // An index-only write leaves the shadow unchanged: the 0x7F meant for GR9 must never reach
        // it.
        if (st.indexOnly) {
            outb(0x3CE, st.index);
        } else if (st.split) {
            outb(0x3CE, st.index);
            outb(0x3CF, st.value);
        } else {
            gr(st.index, st.value);
        }
        if (!st.indexOnly)
            regs[st.index] = st.value;
        // For example, the last 16 KB bank is 0x3F × 0x4000 = 0xFC000, and the last 4 KB bank is
        // 0xFF × 0x1000 = 0xFF000.
        const uint32_t base = regs[0x09] * ((regs[0x0B] & 0x20) ? 0x4000u : 0x1000u);
        // Without extended writes (GR0B bit 0x04), only two bits of GR5 count, so 0x44 is mode 0
        // and 0x46 is mode 2. With extended writes they are modes 4 and 6.
        const int mode = (regs[0x0B] & 0x04) ? regs[0x05] & 7 : regs[0x05] & 3;
        const bool expanding = mode == 4 || mode == 5;
        // Bit 0x10 takes precedence over 0x02: GR0B 0x14 gives 2 bytes, 0x06 gives 1, and 0x24
        // gives 0 (no pixel size).
        const uint32_t pixelBytes = (regs[0x0B] & 0x10) ? 2 : (regs[0x0B] & 0x02) ? 1 : 0;
        // GR1 and GR11 make the 16-bit foreground, GR0 and GR10 the background: 0xCDAB and 0x3412
        // after the colour steps.
        const uint32_t fg = regs[0x01] | regs[0x11] << 8, bg = regs[0x00] | regs[0x10] << 8;
        EXPECT_EQ(adapter->bankBase(), base);

        // The expected memory for this step, starting from the real memory; every probe's effect
        // is applied to it, and it is compared once the step is done.
        std::vector<uint8_t> want(mem, mem + size);
        for (uint32_t off : offsets) {
            for (int w : widths) {
                SCOPED_TRACE("offset " + std::to_string(off) + ", " + std::to_string(w) + " bytes");
                // A read: the bytes at base + offset, or one failure.
                failures.clear();
                uint32_t got = w == 1   ? mmRead8(win + off)
                               : w == 2 ? mmRead16(win + off)
                                        : mmRead32(win + off);
                // A read fails as a whole, with one failure and a value of 0: in either expansion
                // mode, or when any byte passes the end of memory. For example, 0xFF000 + 0xFFFC +
                // 4 exceeds the 1 MB size.
                const bool readFails = expanding || base + off + uint32_t(w) > size;
                uint32_t value = 0;
                for (int i = 0; !readFails && i < w; i++)
                    value |= uint32_t(want[base + off + uint32_t(i)]) << (8 * i);
                EXPECT_EQ(got, value);
                EXPECT_EQ(failures.size(), readFails ? 1u : 0u);

                // A write: each byte stored or expanded on its own, or one
                // failure for each byte that cannot be.
                failures.clear();
                // Each write gets a distinct value, so a byte stored at the wrong address or left
                // over from an earlier probe shows up.
                const uint32_t v = 0x9E3779B9u * ++serial;
                if (w == 1)
                    mmWrite8(win + off, uint8_t(v));
                else if (w == 2)
                    mmWrite16(win + off, uint16_t(v));
                else
                    mmWrite32(win + off, v);
                size_t wantFailures = 0;
                for (int i = 0; i < w; i++) {
                    const uint8_t byte = uint8_t(v >> (8 * i));
                    const uint64_t at = uint64_t(base) + off + uint32_t(i);
                    // Plain writes store each byte that is in range and report one failure for
                    // each byte beyond the end, so a straddling write is split.
                    if (mode == 0) {
                        if (at < size)
                            want[at] = byte;
                        else
                            wantFailures++;
                    } else if (!expanding || pixelBytes == 0 ||
                               at * 8 * pixelBytes + 8 * pixelBytes > size) {
                        wantFailures++;
                    } else {
                        expanded++;
                        for (uint32_t k = 0; k < 8; k++) {
                            // Bit 7 is pixel 0, the leftmost, which lands at the lowest address.
                            const bool on = (byte >> (7 - k)) & 1;
                            // Mode 4 leaves clear bits untouched; mode 5 writes the background
                            // colour for them.
                            if (!on && mode == 4)
                                continue;
                            for (uint32_t b = 0; b < pixelBytes; b++)
                                want[at * 8 * pixelBytes + k * pixelBytes + b] =
                                    uint8_t((on ? fg : bg) >> (8 * b));
                        }
                    }
                }
                EXPECT_EQ(failures.size(), wantFailures);
                EXPECT_EQ(adapter->expandedBytes(), expanded);
            }
        }
        // The index of the first differing byte, reported so that a mismatch in 1 MB is easy to
        // find.
        size_t differ = 0;
        while (differ < size && want[differ] == mem[differ])
            differ++;
        EXPECT_EQ(differ, size) << "video memory differs first at " << differ;
    }
}

struct ExpandCase {
    const char *what;
    uint8_t gr0b, gr5;
    int pixelBytes;
    bool opaque;
};

class Gd6Expand : public Gd6Model, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(Gd6Expand, EachByteBecomesEightPixels) {
    const ExpandCase &c = GetParam();
    // 256 KB of 0x77 covers the expanded target for both pixel sizes, so any byte left untouched
    // is recognisable.
    std::memset(mem, 0x77, 0x40000);
    gr(0x00, 0x12); // background
    gr(0x10, 0x34);
    gr(0x01, 0xAB); // foreground
    gr(0x11, 0xCD);
    gr(0x0B, c.gr0b);
    gr(0x05, c.gr5);
    // No case sets GR0B bit 0x20, so the granularity is 4 KB: bank 2 starts at 0x2000, and window
    // offset 3 is byte 0x2003.
    gr(0x09, 0x02);          // expanded address 0x2000
    mmWrite8(win + 3, 0xA1); // 1010 0001, leftmost pixel in bit 7
    // 0x2003 × 8 = 0x10018 for 8-bit pixels and 0x20030 for 16-bit pixels.
    const uint32_t at = (0x2000 + 3) * 8 * uint32_t(c.pixelBytes);
    for (int k = 0; k < 8; k++) {
        bool on = (0xA1 >> (7 - k)) & 1;
        for (int b = 0; b < c.pixelBytes; b++) {
            uint8_t want = on ? (b ? 0xCD : 0xAB) : c.opaque ? (b ? 0x34 : 0x12) : 0x77;
            EXPECT_EQ(mem[at + k * c.pixelBytes + b], want) << "pixel " << k << " byte " << b;
        }
    }
    // The bytes just before and after the eight pixels show that the expansion wrote exactly 8 ×
    // pixelBytes bytes.
    EXPECT_EQ(mem[at - 1], 0x77);
    EXPECT_EQ(mem[at + 8 * c.pixelBytes], 0x77);
    EXPECT_EQ(adapter->expandedBytes(), 1u);
    EXPECT_TRUE(failures.empty());
    // The processor cannot read in these modes.
    mmRead8(win);
    EXPECT_TRUE(failedWith("colour-expansion write mode"));
}

INSTANTIATE_TEST_SUITE_P(Modes, Gd6Expand,
                         ::testing::Values(ExpandCase{"8-bit transparent", 0x0E, 0x44, 1, false},
                                           ExpandCase{"8-bit opaque", 0x0E, 0x45, 1, true},
                                           ExpandCase{"16-bit transparent", 0x14, 0x44, 2, false},
                                           ExpandCase{"16-bit opaque", 0x14, 0x45, 2, true}),
                         [](const ::testing::TestParamInfo<ExpandCase> &i) {
                             // Test parameter names may not contain spaces or hyphens, so "8-bit
                             // transparent" becomes "8_bit_transparent".
                             std::string n = i.param.what;
                             for (char &ch : n)
                                 if (ch == ' ' || ch == '-')
                                     ch = '_';
                             return n;
                         });

TEST_F(Gd6Model, ExpansionNeedsExtendedWritesAndAPixelSize) {
    gr(0x05, 0x44);
    // With GR0B 0, only the low two bits of GR5 0x44 count, which gives mode 0, so the byte is
    // stored as it is.
    gr(0x0B, 0x00); // extended writes off: mode 4 is plain mode 0
    mmWrite8(win, 0x5A);
    EXPECT_EQ(mem[0], 0x5A);
    gr(0x0B, 0x04); // extended writes, but no 8-bit or 16-bit addressing
    mmWrite8(win, 0xFF);
    EXPECT_TRUE(failedWith("neither 8-bit nor 16-bit pixels"));
}

// Each address is written low byte first across three registers, and width and height are written
// as the count minus one. The window read in between must fail while the busy bit is set, and the
// copy is checked only after polling shows the bit clear.
TEST_F(Gd6Model, EngineThroughGraphicsController) {
    for (int i = 0; i < 16; i++)
        mem[0x100 + i] = uint8_t(i + 1);
    gr(0x32, 0x0D); // GXcopy
    gr(0x2C, 0x00); // source 0x100
    gr(0x2D, 0x01);
    gr(0x2E, 0x00);
    gr(0x26, 16);   // source pitch
    gr(0x28, 0x00); // destination 0x800
    gr(0x29, 0x08);
    gr(0x2A, 0x00);
    gr(0x24, 16); // destination pitch
    gr(0x20, 15); // 16 bytes
    gr(0x21, 0);
    gr(0x22, 0); // 1 line
    gr(0x23, 0);
    gr(0x30, 0x00);
    gr(0x31, 0x02); // start
    EXPECT_TRUE(status() & 0x01) << "busy after the start";
    mmRead8(win);
    EXPECT_TRUE(failedWith("while the engine is busy"));
    failures.clear();
    while (status() & 0x01) {
    }
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(mem[0x800 + i], i + 1);
    EXPECT_TRUE(failures.empty());
}

TEST_F(Gd6Model, HungEngineRecoversAfterItsResets) {
    // The engine stays busy until two resets have been written to GR31 bit 0x04, however many
    // times its status is read.
    adapter->hangEngine(2);
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(status() & 0x01);
    gr(0x31, 0x04);
    EXPECT_TRUE(status() & 0x01);
    gr(0x31, 0x04);
    EXPECT_FALSE(status() & 0x01);
    const auto &w = adapter->waitStats();
    // Five busy reads, then one more after the first reset, makes six busy reads; the final read
    // is not busy, so there are seven status reads in all.
    EXPECT_EQ(w.resets, 2u);
    EXPECT_EQ(w.busyReadsBeforeFirstReset, 5u);
    EXPECT_EQ(w.busyReads, 6u);
    EXPECT_EQ(w.statusReads, 7u);
}

TEST_F(Gd6Model, MemorySizeInSr0f) {
    // SR0F bits 3–4 hold the memory size; the value 2 goes with the 1 MB that `memSize` reports.
    EXPECT_EQ((adapter->sr(0x0F) >> 3) & 3, 2) << "1 MB";
    EXPECT_EQ(adapter->memSize(), 0x100000u);
}

} // namespace
