// The seam between the Matrox chip layer and its driver: the status word's
// merge rule, the PCI routines on the configuration device, and the client
// services on the "mga" board (single accessor loads and stores, nothing at
// all after an error, the clock wait and the legacy BIOS search).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "models/common/adapter.h"
#include "client.h"
#include "server/clock_perror.h"
#include "grafinfo/grafstore.h"
#include "hal.h"
#include "hal_error.h"
#include "hal_dispatch.h"
#include "hal_vidparam.h"
#include "hsl_con.h"
#include "hsl_ecl.h"
#include "hsl_tou.h"
#include "machine/machine.h"
#include "models/matrox/mga_board.h"
#include "nfb.h"
#include "machine/pcibus.h"
#include "quarn.h"
#include "quarn_seam.h"
#include "server/server.h"

namespace {

using namespace quarnseam;

// ---------------------------------------------------------------- status word

TEST(HalErrorWord, MergeKeepsTheFirstErrorAndLetsWarningsGiveWay) {
    // Each row holds the word already in the handle, the word being reported, and the word the
    // merge must leave. Per the rows, a zero on either side yields the other word. A 0x4… word
    // gives way to a 0xA… word. A 0xA… or 0xC… word keeps its place against anything later. Two
    // words with clear top bits end with the later one, so 0x123 then 0x456 gives 0x456.
    struct Case {
        uint32_t old, incoming, merged;
    } cases[] = {
        {0, 0x40302080u, 0x40302080u},           {0x40302080u, 0, 0x40302080u},
        {0x40302080u, 0x40000001u, 0x40302080u}, {0x40302080u, 0xA0203060u, 0xA0203060u},
        {0xA0203060u, 0xB0302060u, 0xA0203060u}, {0xA0203060u, 0, 0xA0203060u},
        {0xC0000000u, 0x40302080u, 0xC0000000u}, {0, 0xC0000000u, 0xC0000000u},
        {0x00000123u, 0x00000456u, 0x00000456u},
    };
    // Every row goes through both entry points: the pure ReturnCorrectError merge, and SetErr,
    // which must store the merged word in the handle as well as return it.
    for (const Case &c : cases) {
        EXPECT_EQ(ReturnCorrectError(c.old, c.incoming), c.merged)
            << std::hex << c.old << " + " << c.incoming;
        BoardHandle h{};
        h.ulErrorCode = c.old;
        EXPECT_EQ(SetErr(&h, c.incoming), c.merged);
        EXPECT_EQ(h.ulErrorCode, c.merged);
    }
    // IsNotAnError accepts zero and the 0x4… word and rejects the 0x9… and 0xC… words. The last
    // check pins HSL_ERR_SLOT_NOT_INITIALISED to the HAL_CODE built from its severity, layer, two
    // 0x03 fields and reason.
    EXPECT_EQ(IsNotAnError(0), 1u);
    EXPECT_EQ(IsNotAnError(0x40302080u), 1u);
    EXPECT_EQ(IsNotAnError(0x901000E0u), 0u);
    EXPECT_EQ(IsNotAnError(0xC0000000u), 0u) << "severity 11 counts as an error";
    EXPECT_EQ(HAL_CODE(HAL_SEVERITY_ERROR, HAL_LAYER_CHIP, 0x03, 0x03, HAL_REASON_NOT_AVAILABLE),
              HSL_ERR_SLOT_NOT_INITIALISED);
}

// Layout checks: HSLData begins exactly HAL_STRUCT_SIZE bytes into the handle, and the jump
// table's slot array follows an 8-byte header.
TEST(HalRecords, SizesTheChipLayerReportsAndStores) {
    EXPECT_EQ(offsetof(BoardHandle, HSLData), size_t(HAL_STRUCT_SIZE));
    EXPECT_EQ(sizeof(HSLData), size_t(HSL_DATA_SIZE));
    EXPECT_EQ(offsetof(HSLJumpTable, apfnSlot), 8u);
    EXPECT_EQ(sizeof(HSLJumpTable), 8 + HSL_SLOT_COUNT * sizeof(HSLJumpSlot));
    // The host handle outgrows HAL_HANDLE_SIZE by 37 × (pointer size − 4) bytes; with 8-byte
    // pointers that is 148 bytes.
    EXPECT_EQ(HSL_SLOT_COUNT, 34);
    // The host's handle holds 8-byte slots and pointers: 34 + 3 words more.
    EXPECT_EQ(sizeof(BoardHandle), size_t(HAL_HANDLE_SIZE) + (34 + 3) * (sizeof(void *) - 4));
}

// ---------------------------------------------------------------- PCI routines

TEST(QuarnPci, FindsOnlyItsVgaClassBoardFromTheFirstIndexEachTime) {
    Seam s;
    // Device 0x0520 is not on the default board's bus, so the search returns -1.
    EXPECT_EQ(QUARN_PCI_Find_Board(QUARN_PCI_VENDOR, 0x0520, &s.priv), -1);
    EXPECT_TRUE(sim::perrorLines().empty()) << "a board not on the bus is no failure";
    // A second search for the same device also answers 0, so a search does not resume after an
    // earlier hit.
    EXPECT_EQ(QUARN_PCI_Find_Board(QUARN_PCI_VENDOR, 0x0521, &s.priv), 0);
    EXPECT_EQ(QUARN_PCI_Find_Board(QUARN_PCI_VENDOR, 0x0521, &s.priv), 0)
        << "every search starts at index 0 again";
    // Three searches opened the configuration device only once, so the open descriptor kept in
    // priv is reused.
    EXPECT_EQ(machine().pci().opens(), 1) << "the device stays open";
    uint32_t id = 0;
    // A successful configuration read returns 1. Offset 0, size 4 yields device 0x0521 in the high
    // half and 0x102B in the low half.
    EXPECT_EQ(QUARN_PCI_Read_Config(0, 4, &id, &s.priv), 1);
    // The 3 × 16 config reads cover the functions the three searches examined; the + 1 is the
    // direct read above.
    EXPECT_EQ(id, 0x0521102Bu);
    // Sixteen header reads per function looked at.
    EXPECT_EQ(machine().pci().requests(PCI_READ_CONFIG), 3 * 16 + 1);
}

TEST(QuarnPci, AnotherClassIsNotFound) {
    // With PCI subclass 0x80 the class walk finds no VGA-class function, so the search misses
    // without reading a single header.
    Seam s(mgaBoard().integer("PCI_SUBCLASS", 0x80));
    EXPECT_EQ(QUARN_PCI_Find_Board(QUARN_PCI_VENDOR, 0x0521, &s.priv), -1);
    EXPECT_EQ(machine().pci().requests(PCI_READ_CONFIG), 0);
}

TEST(QuarnPci, ConfigurationChecksAndFailuresPrintTheRequestsName) {
    Seam s;
    s.open();
    // open() already issued config reads, so the count is taken as a baseline here.
    const int before = machine().pci().requests(PCI_READ_CONFIG);
    uint32_t value = 0xDEAD;
    // Offset 256 and size 5 are out of range and rejected by the routine itself. No request is
    // sent and nothing is printed.
    EXPECT_EQ(QUARN_PCI_Read_Config(256, 4, &value, &s.priv), -1);
    EXPECT_EQ(QUARN_PCI_Read_Config(0, 5, &value, &s.priv), -1);
    EXPECT_EQ(QUARN_PCI_Write_Config(256, 1, &value, &s.priv), -1);
    EXPECT_EQ(machine().pci().requests(PCI_READ_CONFIG), before) << "refused before any request";
    EXPECT_TRUE(sim::perrorLines().empty());

    // Offset 255 with size 4 passes the routine's own check; only the device sees that it runs off
    // the header.
    EXPECT_EQ(QUARN_PCI_Read_Config(255, 4, &value, &s.priv), 1) << "the device decides there";
    EXPECT_EQ(value, 0xFFFFFF00u);
    // Size 0 passes the routine's check; the device refuses it.
    value = 0xDEAD;
    EXPECT_EQ(QUARN_PCI_Read_Config(0, 0, &value, &s.priv), -1);
    EXPECT_EQ(value, 0xDEADu) << "a failed read leaves the result alone";
    // failRequest makes the next PCI_WRITE_CONFIG fail with EIO. The write returns -1 and prints
    // the request's name with the errno text, after the earlier size-0 line.
    machine().pci().failRequest(PCI_WRITE_CONFIG, EIO);
    const uint32_t one = 1;
    EXPECT_EQ(QUARN_PCI_Write_Config(4, 1, &one, &s.priv), -1);
    EXPECT_EQ(sim::perrorLines(),
              (std::vector<std::string>{"PCI_READ_CONFIG: Invalid argument",
                                        "PCI_WRITE_CONFIG: Input/output error"}));
}

TEST(QuarnPci, SearchFailuresPrintTheirLines) {
    // Each row pairs a label with an arrangement applied to the simulated bus before the search,
    // and the single perror line that search must print.
    struct Case {
        const char *what;
        void (*arrange)(sim::PciBus &);
        const char *line;
    } cases[] = {
        {"no node", [](sim::PciBus &b) { b.setNode(sim::PciBus::Node::Missing); },
         "/dev/X/pci: No such file or directory"},
        {"no bus", [](sim::PciBus &b) { b.setBusPresent(false); },
         "PCI_BUS_PRESENT: No such device"},
        {"class walk", [](sim::PciBus &b) { b.failRequest(PCI_FIND_CLASS, EIO); },
         "PCI_FIND_CLASS: Input/output error"},
        {"header read", [](sim::PciBus &b) { b.failRequest(PCI_READ_CONFIG, EIO); },
         "PCI_READ_CONFIG: Input/output error"},
    };
    // Every failure makes the search return -1 and print exactly one line. A descriptor the search
    // opened before failing is closed and marked -1 here.
    for (const Case &c : cases) {
        Seam s;
        c.arrange(machine().pci());
        EXPECT_EQ(QUARN_PCI_Find_Board(QUARN_PCI_VENDOR, 0x0521, &s.priv), -1) << c.what;
        EXPECT_EQ(sim::perrorLines(), std::vector<std::string>{c.line}) << c.what;
        if (s.priv.pciFd >= 0)
            close(s.priv.pciFd);
        s.priv.pciFd = -1;
    }
}

// ---------------------------------------------------------------- services

TEST(ClientServices, EachRegisterAndMemoryServiceIsOneAccessAtTheMappedBase) {
    Seam s;
    s.open();
    machine().clearTrace();
    uint8_t byte = 0;
    uint32_t word = 0;
    // Register services land at MEMORY+offset and memory services at FBM+offset, one access each,
    // as the trace below shows.
    EXPECT_EQ(ClientWriteRegisterDword(s.h(), 0x1E1C, 0x12345678), 0u);
    EXPECT_EQ(ClientReadRegisterDword(s.h(), 0x1E1C, &word), 0u);
    // Byte services take a wider value but store only its low byte: 0x101 writes 0x01 and 0x1FF
    // writes 0xFF.
    EXPECT_EQ(ClientWriteRegisterByte(s.h(), 0x1FC4, 0x101), 0u);
    EXPECT_EQ(ClientReadRegisterByte(s.h(), 0x1FC4, &byte), 0u);
    EXPECT_EQ(ClientWriteMemoryDword(s.h(), 0x100, 0xA5A5A5A5u), 0u);
    // The byte at 0x101 is the second-lowest byte of the little-endian dword at 0x100, so
    // 0xA5A5A5A5 reads back as 0xA5A5FFA5.
    EXPECT_EQ(ClientWriteMemoryByte(s.h(), 0x101, 0x1FF), 0u);
    EXPECT_EQ(ClientReadMemoryDword(s.h(), 0x100, &word), 0u);
    EXPECT_EQ(word, 0xA5A5FFA5u);
    // A read past installed memory still reports success; only the value comes from the bus.
    EXPECT_EQ(ClientReadMemoryByte(s.h(), 0x300000, &byte), 0u) << "past installed memory";
    EXPECT_EQ(byte, 0xA5) << "the bus's last value";
    // Rendering each traced access as text checks its width, target, offset and value, and that no
    // service made more than one access.
    std::vector<std::string> trace;
    for (const sim::Access &a : machine().trace())
        trace.push_back(machine().describe(a));
    EXPECT_EQ(trace,
              (std::vector<std::string>{
                  "write32 MEMORY+0x1E1C <- 0x12345678", "read32 MEMORY+0x1E1C -> 0x12345678",
                  "write8 MEMORY+0x1FC4 <- 0x01", "read8 MEMORY+0x1FC4 -> 0x01",
                  "write32 FBM+0x100 <- 0xA5A5A5A5", "write8 FBM+0x101 <- 0xFF",
                  "read32 FBM+0x100 -> 0xA5A5FFA5", "read8 FBM+0x300000 -> 0xA5"}));

    // Configuration reads and writes reach the board, the ROM comes and goes.
    uint32_t option = 0;
    // Config dword 0x40 is read and written back with bit 30 set. Offset 0x30, the PCI standard's
    // expansion ROM base, then gets kFbBase with its enable bit. After that, offset 0 of memory
    // shows the option ROM signature 0xAA55.
    EXPECT_EQ(ClientReadConfigSpaceDword(s.h(), 0x40, &option), 0u);
    ClientWriteConfigSpaceDword(s.h(), 0x40, option | 0x40000000u);
    ClientWriteConfigSpaceDword(s.h(), 0x30, kFbBase | 1);
    ClientReadMemoryDword(s.h(), 0, &word);
    EXPECT_EQ(word & 0xFFFF, 0xAA55u);
    // Clearing the ROM base and rewriting only the top byte of dword 0x40 drops the bit-30 change;
    // 0x100 | byte shows the byte service keeping the low eight bits.
    ClientWriteConfigSpaceDword(s.h(), 0x30, 0);
    ClientWriteConfigSpaceByte(s.h(), 0x43, 0x100 | (option >> 24));
    EXPECT_FALSE(s.mga->romShown());
    // Config offset 0x08 is the standard PCI revision ID, 3 on this board.
    EXPECT_EQ(ClientReadConfigSpaceByte(s.h(), 0x08, &byte), 0u);
    EXPECT_EQ(byte, 3) << "the revision";
    EXPECT_TRUE(s.failures.empty());
}

TEST(ClientServices, AfterAnErrorNothingIsTouched) {
    Seam s;
    s.open();
    // A word that the merge rule keeps against later reports; every service must return it
    // unchanged.
    const uint32_t error = 0xB0101160u;
    s.h()->ulErrorCode = error;
    machine().clearTrace();
    const int requests =
        machine().pci().requests(PCI_READ_CONFIG) + machine().pci().requests(PCI_WRITE_CONFIG);
    const uint64_t now = machine().nowMicros();
    // The mapped bases are cleared so the final check can show no close service touched them.
    s.h()->ulMappedRegisters = nullptr;
    s.h()->ulMappedMemory = nullptr;
    // Sentinel values in every output detect any store a refused service might make.
    uint8_t byte = 0x5A;
    uint32_t word = 0x5A5A5A5A;
    uint8_t pins[128];
    std::memset(pins, 0x77, sizeof pins);
    uint32_t version = 0x99;
    // Every client service is here, including open and close, the wait, the BIOS search and
    // InitTimer; each must answer with the recorded word.
    const uint32_t results[] = {
        ClientReadConfigSpaceByte(s.h(), 0, &byte),
        ClientReadConfigSpaceDword(s.h(), 0, &word),
        ClientWriteConfigSpaceByte(s.h(), 0x40, 0),
        ClientWriteConfigSpaceDword(s.h(), 0x40, 0),
        ClientOpenRegisterBase(s.h(), 0, 0),
        ClientOpenMemoryBase(s.h(), 0, 0),
        ClientReadRegisterByte(s.h(), 0x1FCC, &byte),
        ClientReadRegisterDword(s.h(), 0x1E14, &word),
        ClientWriteRegisterByte(s.h(), 0x1FC2, 0),
        ClientWriteRegisterDword(s.h(), 0x1E1C, 0),
        ClientReadMemoryByte(s.h(), 0, &byte),
        ClientReadMemoryDword(s.h(), 0, &word),
        ClientWriteMemoryByte(s.h(), 0, 0),
        ClientWriteMemoryDword(s.h(), 0, 0),
        ClientOpenSystemDevice(s.h()),
        ClientWriteSystemDeviceDword(s.h()),
        ClientWait(s.h(), 1000),
        ClientGetBiosInfo(s.h(), pins, &version),
        ClientCloseRegisterBase(s.h()),
        ClientCloseMemoryBase(s.h()),
        InitTimer(s.h()),
    };
    for (uint32_t r : results)
        EXPECT_EQ(r, error);
    EXPECT_EQ(s.h()->ulErrorCode, error);
    // After the refusals the access trace is empty, the config request counts are unchanged, and
    // the simulated clock has not moved.
    EXPECT_TRUE(machine().trace().empty());
    EXPECT_EQ(machine().pci().requests(PCI_READ_CONFIG) +
                  machine().pci().requests(PCI_WRITE_CONFIG),
              requests);
    EXPECT_EQ(machine().nowMicros(), now) << "no clock was read";
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(word, 0x5A5A5A5Au);
    EXPECT_EQ(pins[0], 0x77);
    EXPECT_EQ(version, 0x99u);
    EXPECT_EQ(s.h()->ulMappedRegisters, nullptr);
}

// Each system-device service records its own code. Because each is an error it displaces the 0x4…
// warning word preset in the handle.
TEST(ClientServices, SystemDeviceServicesRecordTheirCodes) {
    struct Case {
        uint32_t (*service)(BoardHandle *);
        uint32_t code;
    } cases[] = {
        {ClientOpenSystemDevice, 0x901000E0u},      {ClientCloseSystemDevice, 0x901100E0u},
        {ClientReadSystemDeviceByte, 0x901200E0u},  {ClientReadSystemDeviceDword, 0x901300E0u},
        {ClientWriteSystemDeviceByte, 0x901400E0u}, {ClientWriteSystemDeviceDword, 0x901500E0u},
    };
    for (const Case &c : cases) {
        BoardHandle h{};
        h.ulErrorCode = 0x40302080u;
        EXPECT_EQ(c.service(&h), c.code) << "an error replaces a warning";
    }
    // The int 10h service reports success and hands the register image back exactly as it went in.
    BoardHandle h{};
    BiosCallRegisters regs{};
    regs.aulReg[0] = 0xDD01;
    regs.aulReg[1] = 65000;
    EXPECT_EQ(ClientCallBiosInt10(&h, &regs), 0u);
    EXPECT_EQ(regs.aulReg[0], 0xDD01u);
    EXPECT_EQ(regs.aulReg[1], 65000u) << "no BIOS call: the image comes back as it went";
}

// The simulated clock advances one microsecond per read, so a wait of count n costs n + 1 µs: 1
// for count 0, 1001 for count 1000.
TEST(ClientServices, WaitCountsClockTicksAcrossTheWrap) {
    BoardHandle h{};
    const uint64_t start = machine().nowMicros();
    ClientWait(&h, 0);
    EXPECT_EQ(machine().nowMicros() - start, 1u) << "count 0: one look at the clock";
    ClientWait(&h, 1000);
    EXPECT_EQ(machine().nowMicros() - start, 1u + 1001u);
    // Moves the clock's low 32 bits to 0xFFFFFFF5, ten ticks before the wrap. The 100-tick wait
    // ends past zero yet still takes 101 µs, so the elapsed count survives the wrap.
    machine().advance(0xFFFFFFFFull - (machine().nowMicros() & 0xFFFFFFFFull) - 10);
    const uint64_t nearWrap = machine().nowMicros();
    ClientWait(&h, 100);
    EXPECT_EQ(machine().nowMicros() - nearWrap, 101u) << "the 32-bit clock wraps mid-wait";
}

// ---------------------------------------------------------------- BIOS search

struct BiosCase {
    // The case's label and an edit applied to the legacy image after open and before the search.
    const char *what;
    void (*arrange)(Seam &, uint8_t *bios);
    // The error the search must return, with 0 meaning found.
    uint32_t error;
    uint32_t version; // the version going in is 0
    int pinsAt;       // offset of the block expected in the buffer; -1 untouched
};

// Builds a block with a good or bad checksum and copies as much of it as fits below 64 KiB. At
// 0xFFF0, for instance, only 16 bytes are written.
void putPins(uint8_t *bios, uint32_t at, bool goodSum) {
    sim::MgaRom r;
    r.goodSum = goodSum;
    const std::vector<uint8_t> pins = sim::buildMgaPins(r);
    // What of it the image holds.
    std::memcpy(bios + at, pins.data(), std::min<size_t>(pins.size(), 0x10000 - at));
}

void clearPins(uint8_t *bios) {
    // Reads the 16-bit little-endian offset stored at 0x7FFC and zeroes 64 bytes there.
    const uint32_t at = bios[0x7FFC] | bios[0x7FFD] << 8;
    std::memset(bios + at, 0, 64);
}

const BiosCase kBiosCases[] = {
    {"a good block", [](Seam &, uint8_t *) {}, 0, 0x2001, 0x7E00},
    {"I/O decoding off",
     [](Seam &s, uint8_t *) { s.mga->configWrite(sim::mga::CfgCommand, 1, 0x02); },
     CLIENT_ERR_NO_BIOS, 0, -1},
    {"no PCIR: version from byte 5",
     [](Seam &, uint8_t *b) {
         // Spoiling the byte at 0x100 leaves no PCIR structure. The version then comes from byte 5
         // shifted left by 12: 0x21 gives 0x21000.
         b[0x100] = 'X';
         b[5] = 0x21;
     },
     CLIENT_ERR_NO_BIOS, 0x21000, 0x7E00},
    {"no signature",
     [](Seam &, uint8_t *b) {
         // Byte 0 is the first byte of the 0x55 0xAA ROM signature. Without it the search reports
         // no BIOS and version 0, yet still copies the block at 0x7E00.
         b[0] = 0;
         b[5] = 0;
     },
     CLIENT_ERR_NO_BIOS, 0, 0x7E00},
    {"PCIR pointer past the image",
     [](Seam &, uint8_t *b) {
         // Offset 0x18 holds the little-endian pointer to the PCI data structure, here 0xFFF0. A
         // "PCIR" there would run past 64 KiB, so it is not accepted.
         b[0x18] = 0xF0;
         b[0x19] = 0xFF;
         std::memcpy(b + 0xFFF0, "PCIR", 4);
     },
     CLIENT_ERR_NO_BIOS, 0, 0x7E00},
    {"bad sum, then a good block",
     [](Seam &, uint8_t *b) {
         // The bad-sum block at 0x2000 is skipped and the good one at 0x3000 is copied.
         clearPins(b);
         putPins(b, 0x2000, false);
         putPins(b, 0x3000, true);
     },
     0, 0x2001, 0x3000},
    {"only a bad sum",
     [](Seam &, uint8_t *b) {
         // With only a bad-sum block, the search reports CLIENT_ERR_NO_PINS but has still copied
         // that block from 0x2000.
         clearPins(b);
         putPins(b, 0x2000, false);
     },
     CLIENT_ERR_NO_PINS, 0x2001, 0x2000},
    {"a block running past the image",
     [](Seam &, uint8_t *b) {
         // A good block that starts 16 bytes before the image's end is rejected and the buffer is
         // left untouched.
         clearPins(b);
         putPins(b, 0xFFF0, true); // the image holds its first 16 bytes
     },
     CLIENT_ERR_NO_PINS, 0x2001, -1},
    {"length 0 counts as found",
     [](Seam &, uint8_t *b) {
         // Two marker bytes followed by a length byte of 0 count as a found block with error 0,
         // though nothing is copied.
         clearPins(b);
         b[0x1000] = 0x2E;
         b[0x1001] = 0x41;
         b[0x1002] = 0;
     },
     0, 0x2001, -1},
};

TEST(ClientGetBiosInfo, SearchesTheLegacyImage) {
    // Each case gets a freshly opened board. The expected buffer copies as many bytes as the
    // block's own length byte at offset 2 says and keeps 0x77 everywhere else.
    for (const BiosCase &c : kBiosCases) {
        Seam s;
        s.open();
        c.arrange(s, s.priv.legacyBios);
        uint8_t expected[128];
        std::memset(expected, 0x77, sizeof expected);
        if (c.pinsAt >= 0) {
            const uint8_t length = s.priv.legacyBios[c.pinsAt + 2];
            std::memcpy(expected, s.priv.legacyBios + c.pinsAt, length);
        }
        uint8_t pins[128];
        std::memset(pins, 0x77, sizeof pins);
        uint32_t version = 0;
        EXPECT_EQ(ClientGetBiosInfo(s.h(), pins, &version), c.error) << c.what;
        EXPECT_EQ(version, c.version) << c.what;
        EXPECT_EQ(std::memcmp(pins, expected, sizeof pins), 0) << c.what;
    }
}

// A configuration without "BIOS" leaves legacyBios null; the search reports no BIOS and leaves the
// version as it came in.
TEST(ClientGetBiosInfo, AConfigurationWithoutTheImageHasNone) {
    Seam s(mgaBoard().without("BIOS"));
    s.open();
    ASSERT_EQ(s.priv.legacyBios, nullptr);
    uint8_t pins[128] = {};
    uint32_t version = 7;
    EXPECT_EQ(ClientGetBiosInfo(s.h(), pins, &version), CLIENT_ERR_NO_BIOS);
    EXPECT_EQ(version, 7u);
}

// ---------------------------------------------------------------- mode conversion

struct ConvertCase {
    const char *what;
    VidsetMode record;
    // Expected refresh in Hz, line rate in kHz, signal-mode bits and lBpp.
    int refresh, hRate, signal, bpp;
};

// Packs the arguments into a VidsetMode with 16-bit timing fields; interlace and both polarities
// default to 0.
VidsetMode record(int depth, uint32_t clock, int w, int hf, int hs, int hb, int h, int vf, int vs,
                  int vb, int interlace = 0, int hpol = 0, int vpol = 0) {
    VidsetMode m{};
    m.depth = int16_t(depth);
    m.pixelClock = clock;
    m.HVisible = int16_t(w);
    m.HFrontPorch = int16_t(hf);
    m.HSync = int16_t(hs);
    m.HBackPorch = int16_t(hb);
    m.VVisible = int16_t(h);
    m.VFrontPorch = int16_t(vf);
    m.VSync = int16_t(vs);
    m.VBackPorch = int16_t(vb);
    m.InterlaceEnable = int16_t(interlace);
    m.HSyncPol = int16_t(hpol);
    m.VSyncPol = int16_t(vpol);
    return m;
}

TEST(QuarnConvertToModeInfo, RatesPolaritiesInterlaceAndDepth) {
    const ConvertCase cases[] = {
        {"640 x 480", record(8, 27500, 640, 32, 96, 96, 480, 8, 6, 36), 60, 31, 0, 8},
        {"1024 x 768 at 16", record(16, 65000, 1024, 32, 128, 160, 768, 3, 6, 29), 60, 48, 0, 15},
        {"polarities", record(32, 65000, 1024, 32, 128, 160, 768, 3, 6, 29, 0, 1, 1), 60, 48, 0xC,
         32},
        // 1344 x (3 + 29 + 6 + 383) dots a field.
        {"interlaced", record(8, 65000, 1024, 32, 128, 160, 768, 3, 6, 29, 1), 114, 48, 1, 8},
    };
    for (const ConvertCase &c : cases) {
        ModeInfo m;
        // Filling the result with 0x5A shows which words the conversion writes and which it
        // leaves.
        std::memset(&m, 0x5A, sizeof m);
        ASSERT_EQ(quarnConvertToModeInfo(&c.record, &c.record.pixelClock, &m), 1) << c.what;
        EXPECT_EQ(m.lRefreshRate, c.refresh) << c.what;
        EXPECT_EQ(m.lHorizontalRate, c.hRate) << c.what;
        EXPECT_EQ(m.lSignalMode, c.signal) << c.what;
        EXPECT_EQ(m.lBpp, c.bpp) << c.what;
        EXPECT_EQ(m.ulDispWidth, uint32_t(c.record.HVisible));
        EXPECT_EQ(m.lDeskHeight, c.record.VVisible);
        EXPECT_EQ(m.lZoom, 1);
        EXPECT_EQ(m.lDstOrg, 0);
        EXPECT_EQ(m.ulFBPitch, 0x5A5A5A5Au) << "words the conversion does not own stay";
    }
    ModeInfo m{};
    // No visible width or porches makes the line total 0, and the conversion returns 0 instead of
    // dividing.
    const VidsetMode flat = record(8, 27500, 0, 0, 0, 0, 480, 8, 6, 36);
    EXPECT_EQ(quarnConvertToModeInfo(&flat, &flat.pixelClock, &m), 0) << "a zero total";
    const VidsetMode noField = record(8, 27500, 640, 32, 96, 96, 1, 0, 0, 0, 1);
    EXPECT_EQ(quarnConvertToModeInfo(&noField, &noField.pixelClock, &m), 0)
        << "an interlaced field of no lines";
    // 65536 dots a line and 65536 lines a frame (or a field): 0 in 32 bits.
    const VidsetMode wrapped = record(8, 27500, 640, 32767, 32033, 96, 480, 32767, 32253, 36);
    // Horizontally 640 + 32767 + 32033 + 96 = 65536, and the vertical sum is 65536 too. Their
    // product is 2³², which wraps to 0 in 32 bits.
    EXPECT_EQ(quarnConvertToModeInfo(&wrapped, &wrapped.pixelClock, &m), 0)
        << "totals multiplying to 0";
    const VidsetMode wrappedField =
        record(8, 27500, 640, 32767, 32033, 96, 480, 32767, 32493, 36, 1);
    EXPECT_EQ(quarnConvertToModeInfo(&wrappedField, &wrappedField.pixelClock, &m), 0)
        << "an interlaced field multiplying to 0";
}

// ---------------------------------------------------------------- dispatch

TEST(HalBoardSupport, TheFiveDevicesAndNoOther) {
    // The handle carries an error before each query, yet supported devices answer 0. The answer
    // therefore does not merge the preset word, and 0x0519 gets 0xA0203060.
    for (int device : {0x0520, 0x0521, 0x0525, 0x1000, 0x1001, 0x0519}) {
        Seam s(mgaBoard(device));
        s.open();
        s.h()->ulErrorCode = 0xB0101160u;
        EXPECT_EQ(HALQueryBoardSupport(s.h()), device == 0x0519 ? 0xA0203060u : 0u) << device;
    }
}

// Each row names a device and revision and the family routines expected in three slots. Device
// 0x0525 splits by revision: 0x7F picks the TOU routines and 0x80 the CON ones.
TEST(HalGetBoardInfo, DispatchByDeviceAndRevision) {
    using Slot = HSLJumpSlot;
    struct Case {
        int device, revision;
        Slot access, info, extra;
    } cases[] = {
        {0x0521, 3, reinterpret_cast<Slot>(HSLECLInitAccess),
         reinterpret_cast<Slot>(HSLECLGetBoardInfo), reinterpret_cast<Slot>(HSLECLInitExtraJmpTbl)},
        {0x1001, 1, reinterpret_cast<Slot>(HSLTWIInitAccess),
         reinterpret_cast<Slot>(HSLTWIGetBoardInfo), reinterpret_cast<Slot>(HSLTWIInitExtraJmpTbl)},
        {0x0525, 0x7F, reinterpret_cast<Slot>(HSLTOUInitAccess),
         reinterpret_cast<Slot>(HSLTOUGetBoardInfo), reinterpret_cast<Slot>(HSLTOUInitExtraJmpTbl)},
        {0x0525, 0x80, reinterpret_cast<Slot>(HSLCONInitAccess),
         reinterpret_cast<Slot>(HSLCONGetBoardInfo), reinterpret_cast<Slot>(HSLCONInitExtraJmpTbl)},
    };
    for (const Case &c : cases) {
        Seam s(mgaBoard(c.device).integer("PCI_REVISION", c.revision));
        s.open();
        // Every family runs through.
        const bool built = true;
        EXPECT_EQ(HALGetBoardInfo(s.h()), built ? 0u : HSL_ERR_SLOT_NOT_INITIALISED) << c.device;
        // The slots come from the family chosen for this device and revision.
        const HSLJumpSlot *slots = s.h()->HSLJumpTable.apfnSlot;
        EXPECT_EQ(slots[HSL_SLOT_INIT_ACCESS], c.access);
        EXPECT_EQ(slots[HSL_SLOT_GET_BOARD_INFO], c.info);
        EXPECT_EQ(slots[HSL_SLOT_INIT_EXTRA_JMP_TBL], c.extra);
        // Chip ID is the device in the high half over 0x102B. The jump-table size 144 is the
        // 8-byte header plus 34 four-byte slots.
        EXPECT_EQ(s.h()->ulChipID, uint32_t(c.device) << 16 | 0x102B);
        EXPECT_EQ(s.h()->ulChipRev, uint32_t(c.revision));
        EXPECT_EQ(s.h()->ulHALStructSize, 1144u);
        EXPECT_EQ(s.h()->HSLData.ulHSLStructSize, 256u);
        EXPECT_EQ(s.h()->HSLJumpTable.ulJmpTblStructSize, 144u);
        EXPECT_EQ(s.h()->flStraps & 1, 1u) << "a VGA-compatible function";
    }
}

// Device 0x0519 matches no family. Its slots keep HSLTBLNotInitFunction, and later dispatchers are
// not blocked by the recorded NO_CHIP_FAMILY.
TEST(HalGetBoardInfo, NoFamilyForTheOlderDevice) {
    Seam s(mgaBoard(0x0519));
    s.open();
    EXPECT_EQ(HALGetBoardInfo(s.h()), HSL_ERR_NO_CHIP_FAMILY);
    for (HSLJumpSlot slot : s.h()->HSLJumpTable.apfnSlot)
        EXPECT_EQ(slot, reinterpret_cast<HSLJumpSlot>(HSLTBLNotInitFunction));
    // Each dispatcher starts afresh and meets the empty slot.
    ModeInfo mode{};
    EXPECT_EQ(HALValidateMode(s.h(), &mode), HSL_ERR_SLOT_NOT_INITIALISED);
    EXPECT_EQ(HALSetDisplayStart(s.h(), 0, 0, 0), HSL_ERR_SLOT_NOT_INITIALISED);
}

// A preset error sits in every handle, but the returned codes replace it, so this routine starts
// from its own checks. Types 0 and 39 are rejected as types. Types 1, 6, 8 and 10 at width 1024,
// and 12 at width 640, are not allowed.
TEST(HalModifyVideoParameters, ChangeTypesAndTheRefreshRule) {
    struct Case {
        uint32_t type;
        uint32_t width;
        int refresh, signal;
        uint32_t code;
    } cases[] = {
        {0, 1024, 60, 0, HAL_ERR_CHANGE_TYPE},
        {39, 1024, 60, 0, HAL_ERR_CHANGE_TYPE},
        {1, 1024, 60, 0, HAL_ERR_CHANGE_NOT_ALLOWED},
        {6, 1024, 60, 0, HAL_ERR_CHANGE_NOT_ALLOWED},
        {8, 1024, 60, 0, HAL_ERR_CHANGE_NOT_ALLOWED},
        {10, 1024, 60, 0, HAL_ERR_CHANGE_NOT_ALLOWED},
        {12, 640, 60, 0, HAL_ERR_CHANGE_NOT_ALLOWED},
        {0, 1024, 39, 0, HAL_ERR_CHANGE_TYPE}, // the first error stays
        {1, 1024, 39, 1, HAL_ERR_CHANGE_NOT_ALLOWED},
    };
    for (const Case &c : cases) {
        BoardHandle h{};
        ModeInfo m{};
        m.ulDispWidth = c.width;
        m.lRefreshRate = c.refresh;
        m.lSignalMode = c.signal;
        h.ulErrorCode = 0xB0101160u;
        EXPECT_EQ(HALModifyVideoParameters(&h, &m, c.type, 0), c.code) << c.type;
    }
    // A step reaches the family's validation, here an empty slot.
    BoardHandle h{};
    for (HSLJumpSlot &slot : h.HSLJumpTable.apfnSlot)
        slot = reinterpret_cast<HSLJumpSlot>(HSLTBLNotInitFunction);
    ModeInfo m{};
    m.ulDispWidth = 1024;
    m.lRefreshRate = 19;
    m.lSignalMode = 1;
    EXPECT_EQ(HALModifyVideoParameters(&h, &m, 7, 1), HSL_ERR_SLOT_NOT_INITIALISED);
    EXPECT_EQ(m.lSignalMode, 5);
    // The standard timings: the record of the zoom asked for, no second
    // one, and none for a size the table lacks.
    ModeInfo vesa{};
    vesa.ulDispWidth = 1152;
    vesa.lDispHeight = 864;
    vesa.lZoom = 2;
    EXPECT_EQ(HALGetVESAParameters(&h, &vesa, 0), 0u);
    EXPECT_EQ(vesa.lPixClock, 108000);
    EXPECT_EQ(vesa.lHFPorch, 64);
    EXPECT_EQ(HALGetVESAParameters(&h, &vesa, 1), HAL_ERR_VESA_NO_VARIANT);
    vesa.ulDispWidth = 1000;
    EXPECT_EQ(HALGetVESAParameters(&h, &vesa, 0), HAL_ERR_VESA_NO_ENTRY);
}

// Placed in the TV slot, this step reports whatever word the handle holds, so with none recorded
// it succeeds.
uint32_t tvStepDone(BoardHandle *pBoard, ModeInfo *, uint32_t, uint32_t) {
    return pBoard->ulErrorCode;
}

// After a successful step, signal mode 0 needs at least 40 Hz and mode 1 at least 20 Hz. A refresh
// of -1 compares as a huge unsigned value and passes.
TEST(HalModifyVideoParameters, TheRefreshRuleAfterAStepThatSucceeds) {
    struct Case {
        int refresh, signal;
        uint32_t code;
    } cases[] = {{39, 0, HAL_ERR_REFRESH_TOO_LOW},
                 {40, 0, 0},
                 {19, 1, HAL_ERR_REFRESH_TOO_LOW},
                 {20, 1, 0},
                 {-1, 0, 0}}; // compared unsigned
    for (const Case &c : cases) {
        BoardHandle h{};
        h.HSLJumpTable.apfnSlot[HSL_SLOT_MODIFY_TV_PARAMETERS] =
            reinterpret_cast<HSLJumpSlot>(tvStepDone);
        ModeInfo m{};
        m.ulDispWidth = 1024;
        m.lModeType = 0x2000000; // a TV mode: the family's step
        m.lRefreshRate = c.refresh;
        m.lSignalMode = c.signal;
        EXPECT_EQ(HALModifyVideoParameters(&h, &m, 21, 0), c.code) << c.refresh;
    }
}

// The routines must cope with CR0–CR7 protected, extension registers holding junk, and the
// attribute flip-flop in its data phase.
TEST(HalVga, SaveAndRestoreThroughTheRegisterImages) {
    Seam s;
    s.open();
    sim::MgaBoard &m = *s.mga;
    VgaInfo v{};
    for (int i = 0; i < 25; i++)
        v.aucCrtc[i] = uint8_t(0x40 + i);
    v.aucCrtc[0x11] = 0x8E; // protects CR0-CR7 again at the end
    v.ucMisc = 0x67;
    v.aucSeq[0] = 0x20;
    v.aucAttr[5] = 0x3C;
    v.aucGc[6] = 0x0E;
    // 0x1FDE/0x1FDF are the CRTC extension index and data ports and 0x1FD4/0x1FD5 the CRTC ports.
    // This fills extension 0 with 0x5A and sets CR11 bit 7, which protects CR0–CR7.
    ClientWriteRegisterByte(s.h(), 0x1FDE, 0);
    ClientWriteRegisterByte(s.h(), 0x1FDF, 0x5A);
    ClientWriteRegisterByte(s.h(), 0x1FD4, 0x11);
    ClientWriteRegisterByte(s.h(), 0x1FD5, 0x80);
    // The attribute flip-flop left expecting data: each routine resets it.
    ClientWriteRegisterByte(s.h(), 0x1FC0, 0x05);
    // Zero protected writes shows CR11 was cleared before CR0–CR7 were written, so all 25 CRTC
    // values land.
    EXPECT_EQ(HSLVGAWriteVgaInfo(s.h(), &v), 0u);
    EXPECT_EQ(m.protectedWrites(), 0) << "CR11 cleared before CR0-CR7";
    for (int i = 0; i < 25; i++)
        EXPECT_EQ(m.crtc(i), v.aucCrtc[i]) << i;
    EXPECT_EQ(m.misc(), 0x67);
    // aucSeq[0] lands in sequencer register 1, so the image skips register 0.
    EXPECT_EQ(m.seq(1), 0x20);
    EXPECT_EQ(m.attr(5), 0x3C);
    EXPECT_EQ(m.gc(6), 0x0E);
    // Extensions 0 and 6 read 0 afterwards, so the write resets them over the 0x5A left there.
    EXPECT_EQ(m.crtcExt(0), 0);
    EXPECT_EQ(m.crtcExt(6), 0);
    VgaInfo back{}; // the flip-flop is left expecting data again
    EXPECT_EQ(HSLVGAReadVgaInfo(s.h(), &back), 0u);
    // Only the first 59 bytes of the images are compared.
    EXPECT_EQ(std::memcmp(&back, &v, 59), 0) << "what was written reads back";
    EXPECT_TRUE(s.failures.empty());
}

// ---------------------------------------------------------------- dumps

TEST(QuarnDumps, OneLinePerFieldInTheirColumns) {
    // Each dumped field is one "name: value" line with names padded to a shared column per record.
    // Hex values are lower-case without leading zeros, so 0x30D40 prints as 0x30d40.
    server::clearErrorMessages();
    SysClockInfo clock{};
    clock.ulSystemPllFreq = 0x30D40;
    clock.ucGraphicClockDesc = 0x12;
    quarnErrorFSysClockInfo(&clock);
    ModeInfo mode{};
    mode.ulDispWidth = 1024;
    mode.lModeType = 0x1200000;
    quarnErrorFModeInfo(&mode);
    const auto &m = server::errorMessages();
    // The clock record prints 8 lines and the mode record 23, so the mode dump begins at index 8.
    ASSERT_EQ(m.size(), 8u + 23u);
    EXPECT_EQ(m[0], "ulSystemPllFreq   : 0x30d40\n");
    EXPECT_EQ(m[3], "ucGraphicClockDesc: 0x12\n");
    EXPECT_EQ(m[8], "ulDispWidth: 1024\n");
    EXPECT_EQ(m[14], "lModeType: 0x1200000\n");
    EXPECT_EQ(m.back(), "lDisplayStartY: 0\n");

    server::clearErrorMessages();
    BoardHandle board{};
    board.ulChipID = 0x0521102B;
    board.HSLData.ulHSLStructSize = 256;
    // The board dump prints a banner before the HSL data and another before the current system
    // clock. The chip ID loses its leading zero: 0x521102b.
    quarnErrorFBoardHandle(&board);
    const auto &b = server::errorMessages();
    EXPECT_EQ(b[0], "ulHALStructSize : 0x0\n");
    EXPECT_EQ(b[6], "ulChipID        : 0x521102b\n");
    const auto hsl = std::find(b.begin(), b.end(), "------- HSL Data\n");
    ASSERT_NE(hsl, b.end());
    EXPECT_EQ(hsl[1], "ulHSLStructSize        : 256\n");
    EXPECT_NE(std::find(b.begin(), b.end(), "------- Current System Clock\n"), b.end());
    // trace appends to the same server message list as the dumps.
    trace("a line\n");
    EXPECT_EQ(server::errorMessages().back(), "a line\n");
}

} // namespace
