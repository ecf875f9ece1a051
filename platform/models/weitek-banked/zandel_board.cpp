// The "zandel" board model; its registers and choices are listed in
// zandel_board.h.
#include "models/weitek-banked/zandel_board.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

constexpr uint16_t kFirstPort = ZandelAdapter::kIndexPort;
constexpr uint16_t kPortCount = 8;
constexpr uint32_t kMB = 0x100000;
// The highest engine block ends at 0x72000 + 0x1000 = 0x73000, so a memory offset of at least
// 0x80000 cannot overlap any register block.
constexpr uint32_t kMinMemOffset = 0x80000;

// Register blocks the window decodes: [first, first + length).
constexpr uint32_t kSysBlock = 0x000, kSysBlockLength = 0x400;
// Each block is mapped separately, so offsets between blocks reach no device.
constexpr struct {
    uint32_t first, length;
} kEngineBlocks[] = {{0x2000, 0x300}, {0x3000, 0x400}, {0x62000, 0x1000}, {0x72000, 0x1000}};

constexpr uint32_t kSysConfig = 0x004, kMemConf = 0x184, kPowerUp = 0x198;
// RAMDAC registers sit at every fourth offset from 0x200 to 0x23C, which gives register numbers
// 0-15.
constexpr uint32_t kDacBase = 0x200, kDacEnd = 0x240;
// Registers kept as written.
constexpr uint32_t kPlainRegs[] = {0x008, 0x00C, 0x108, 0x10C, 0x110, 0x114, 0x118, 0x120, 0x124,
                                   0x128, 0x12C, 0x130, 0x138, 0x140, 0x184, 0x188, 0x190};

// The same register numbers mean different things for each RAMDAC part; dacRead() and dacWrite()
// pick the meaning by the part chosen.
constexpr int kRgb525IndexLow = 4, kRgb525IndexHigh = 5, kRgb525Data = 6;
constexpr int kRgb511Index = 0, kRgb511Data = 10;
constexpr int kPaletteIndex = 0, kPaletteData = 1;
constexpr int kBtCommand0 = 6, kBtCommand3 = 10;

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

int intKey(const graf::Config &cfg, const char *key, int fallback) {
    auto it = cfg.ints.find(key);
    return it == cfg.ints.end() ? fallback : it->second;
}

std::string stringKey(const graf::Config &cfg, const char *key, const std::string &fallback) {
    auto it = cfg.strings.find(key);
    return it == cfg.strings.end() ? fallback : it->second;
}

// Accepts 1, 2 or 4 MB; whether narrow banks can hold the size is checked in the constructor.
size_t memorySize(const graf::Config &cfg) {
    const int size = intKey(cfg, "MEMSIZE", 2 * kMB);
    if (size != 1 * kMB && size != 2 * kMB && size != 4 * kMB)
        throw std::invalid_argument("zandel board: MEMSIZE is 1, 2 or 4 MB, not " +
                                    hex(static_cast<uint32_t>(size)));
    return static_cast<size_t>(size);
}

// The VL-bus pair: an index write, then one data access to the byte it
// selects, with nothing else on the machine in between.
class VlbConfigPorts : public PortDevice {
  public:
    VlbConfigPorts(Machine &m, ZandelConfigSpace &space) : m_(m), space_(space) {}

    // A rejected access reads as all ones of its width: 0xFF for a byte. For 32 bits the shift is
    // 0, giving 0xFFFFFFFF.
    uint32_t in(uint16_t port, int width) override {
        if (!check(port, width, false))
            return 0xFFFFFFFFu >> (32 - 8 * width);
        if (port == ZandelAdapter::kIndexPort)
            return index_;
        // A data read goes to the configuration byte chosen by the last index write.
        return space_.configRead(index_, 1);
    }

    void out(uint16_t port, int width, uint32_t value) override {
        if (!check(port, width, true))
            return;
        if (port == ZandelAdapter::kIndexPort) {
            index_ = static_cast<uint8_t>(value);
            selected_ = true;
            // The machine has recorded this write already.
            indexAt_ = m_.accessesMade();
            return;
        }
        space_.configWrite(index_, 1, value & 0xFF);
    }

  private:
    // Bytes only, and only the index and data ports of the eight attached. A data access must come
    // straight after an index write.
    bool check(uint16_t port, int width, bool write) {
        if (width != 1) {
            m_.fail("zandel board: " + std::to_string(8 * width) + "-bit " +
                    (write ? "write to" : "read of") + " configuration port " + hex(port) +
                    "; the ports take bytes only");
            return false;
        }
        if (port != ZandelAdapter::kIndexPort && port != ZandelAdapter::kDataPort) {
            m_.fail("zandel board: no configuration port at " + hex(port));
            return false;
        }
        if (port == ZandelAdapter::kDataPort) {
            // A read is recorded after the device answers, a write before.
            const size_t allowed = indexAt_ + (write ? 1 : 0);
            if (!selected_ || m_.accessesMade() > allowed) {
                m_.fail(std::string("zandel board: configuration data ") +
                        (write ? "write" : "read") + " not directly after its index write to " +
                        hex(ZandelAdapter::kIndexPort));
                selected_ = false;
                return false;
            }
            // One data access uses up the index, so a second data access without a new index write
            // fails.
            selected_ = false;
        }
        return true;
    }

    Machine &m_;
    ZandelConfigSpace &space_;
    uint8_t index_ = 0;
    bool selected_ = false;
    size_t indexAt_ = 0;
};

// What the two ports show on a machine whose board is on PCI: nothing.
class EmptyBusPorts : public PortDevice {
  public:
    // All ones of the access width, as on an empty bus.
    uint32_t in(uint16_t, int width) override { return 0xFFFFFFFFu >> (32 - 8 * width); }
    void out(uint16_t, int, uint32_t) override {}
};

// A block of the register window, at `base` in it.
class RegisterBlock : public MemDevice {
  public:
    RegisterBlock(ZandelAdapter &board, uint32_t base) : board_(board), base_(base) {}
    uint32_t read(uint32_t offset, int width) override {
        return board_.regRead(base_ + offset, width);
    }
    void write(uint32_t offset, int width, uint32_t value) override {
        board_.regWrite(base_ + offset, width, value);
    }

  private:
    ZandelAdapter &board_;
    uint32_t base_;
};

// The frame buffer as the accessors reach it.
class FrameProbe : public MemDevice {
  public:
    // The frame buffer as the accessors reach it; offsets are relative to the start of video
    // memory, and each access goes through the bank checks in probeRead() and probeWrite().
    explicit FrameProbe(ZandelAdapter &board) : board_(board) {}
    uint32_t read(uint32_t offset, int width) override { return board_.probeRead(offset, width); }
    void write(uint32_t offset, int width, uint32_t value) override {
        board_.probeWrite(offset, width, value);
    }

  private:
    ZandelAdapter &board_;
};

} // namespace

// Base address register 0x10 holds `base` in its upper 16 bits, so the default base taken from the
// window gives back its physical address with the low 16 bits cleared.
ZandelConfigSpace::ZandelConfigSpace(ZandelAdapter &board, uint16_t vendor, uint16_t device,
                                     uint16_t base)
    : PciFunction(vendor, device, 3, 0), board_(board) {
    set(0x10, 4, uint32_t{base} << 16);
    set(ZandelAdapter::kModeReg, 1, ZandelAdapter::kNotNative);
    set(ZandelAdapter::kClockReg, 1, 0x0D);
    // Only the low three bits of the command register and all of the mode and clock registers can
    // be written.
    setWritable(0x04, 1, 0x07);
    setWritable(ZandelAdapter::kModeReg, 1, 0xFF);
    setWritable(ZandelAdapter::kClockReg, 1, 0xFF);
}

// The base class stores the write first. Each byte is then matched separately, so a wide write
// covering both the mode and clock registers logs each and feeds the clock byte to the lines.
void ZandelConfigSpace::configWrite(int reg, int size, uint32_t value) {
    PciFunction::configWrite(reg, size, value);
    for (int i = 0; i < size; i++) {
        const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        if (reg + i == ZandelAdapter::kModeReg) {
            board_.modeWrites_.push_back(b);
        } else if (reg + i == ZandelAdapter::kClockReg) {
            board_.clockWrites_.push_back(b);
            board_.clockLines(b);
        }
    }
}

ZandelAdapter::ZandelAdapter(graf::Config &cfg, Machine &m)
    : machine_(m), vram_(memorySize(cfg)), engine_(vram_, "zandel board"), front_(engine_),
      icd_([&m](const std::string &why) { m.fail("zandel board: " + why); }) {
    // "pci" is the default bus; any other name than "pci" or "vlb" throws.
    const std::string bus = stringKey(cfg, "BUS", "pci");
    if (bus != "pci" && bus != "vlb")
        throw std::invalid_argument("zandel board: BUS is \"pci\" or \"vlb\", not \"" + bus + "\"");
    onPci_ = bus == "pci";
    powerUp_ = static_cast<uint32_t>(intKey(cfg, "POWERUP", 0x8000));
    // Only the low three bits of the revision are kept; regRead() puts them into the system
    // configuration word.
    revision_ = static_cast<uint32_t>(intKey(cfg, "REVISION", 2)) & 7;
    // Power-up bit 4 clear means wide banks; with it set the board cannot hold more than 2 MB.
    wideBanks_ = (powerUp_ & 0x10) == 0;
    if (!wideBanks_ && vram_.size() > 2 * kMB)
        throw std::invalid_argument("zandel board: narrow banks hold at most 2 MB, not " +
                                    hex(static_cast<uint32_t>(vram_.size())));
    // Power-up bits 12-15 pick the default RAMDAC: 8 gives rgb525, 4 gives rgb511, anything else
    // bt485. The default 0x8000 gives rgb525.
    const uint32_t dacBits = (powerUp_ >> 12) & 0xF;
    const std::string dac = stringKey(cfg, "DAC",
                                      dacBits == 8   ? "rgb525"
                                      : dacBits == 4 ? "rgb511"
                                                     : "bt485");
    if (dac == "rgb525")
        dac_ = Dac::Rgb525;
    else if (dac == "rgb511")
        dac_ = Dac::Rgb511;
    else if (dac == "bt485")
        dac_ = Dac::Bt485;
    else
        throw std::invalid_argument("zandel board: DAC is \"rgb525\", \"rgb511\" or \"bt485\", "
                                    "not \"" +
                                    dac + "\"");
    // Must be page-aligned and past the register blocks: 0x81000 passes, 0x80800 throws.
    const int memOffset = intKey(cfg, "MEM_OFFSET", 0x800000);
    if (memOffset < static_cast<int>(kMinMemOffset) || memOffset % 0x1000 != 0)
        throw std::invalid_argument(
            "zandel board: MEM_OFFSET " + hex(static_cast<uint32_t>(memOffset)) +
            " is not a page boundary past the registers (at least " + hex(kMinMemOffset) + ")");
    memOffset_ = static_cast<uint32_t>(memOffset);
    // Truncated to a byte without a range check.
    dacId_ = static_cast<uint8_t>(intKey(cfg, "DAC_ID", 0x80));
    // A nonzero seed fills every RGB525 register with seed + 37r modulo 256; seed 1 gives register
    // 0 = 1, register 1 = 38 and register 7 = 4.
    if (const int seed = intKey(cfg, "RGB525_TEXT", 0); seed != 0)
        for (int r = 0; r < 256; r++)
            rgb525_[static_cast<size_t>(r)] = static_cast<uint8_t>(seed + 37 * r);

    // Stays 0 when there is no window, and then becomes the base address register's default.
    uint32_t defaultBase = 0;
    graf::MemoryArea *window = nullptr;
    for (graf::MemoryArea &area : cfg.areas)
        if (area.name.empty() || area.name == "MEMORY")
            window = &area;
    if (window != nullptr) {
        // A window at 0xE0000000 gives 0xE000.
        defaultBase = window->physBase >> 16;
        if (window->length < memOffset_ + vram_.size())
            throw std::invalid_argument(
                "zandel board: the register window of " + hex(window->length) +
                " bytes does not reach past MEM_OFFSET " + hex(memOffset_) + " and " +
                hex(static_cast<uint32_t>(vram_.size())) + " bytes of memory");
        uint8_t *host =
            m.addLinearApertureAfter("MEMORY", window->physBase, window->length, vram_, memOffset_);
        m.mapDevice(host + kSysBlock, kSysBlockLength, m.own<RegisterBlock>(*this, kSysBlock));
        for (const auto &block : kEngineBlocks)
            m.mapDevice(host + block.first, block.length, m.own<RegisterBlock>(*this, block.first));
        // The frame buffer is reached through FrameProbe, so the bank code is checked on every
        // access.
        m.mapAccessorDevice(host + memOffset_, static_cast<uint32_t>(vram_.size()),
                            m.own<FrameProbe>(*this));
        window->mapped = host;
    }

    const int vendor = intKey(cfg, "CHIP_VENDOR", 0x100E);
    const int device = intKey(cfg, "CHIP_DEVICE", 0x9100);
    const int base = intKey(cfg, "CFG_BASE", static_cast<int>(defaultBase));
    // All three must fit in 16 bits, because the configuration space takes them as uint16_t.
    for (auto [key, v] :
         {std::pair{"CHIP_VENDOR", vendor}, {"CHIP_DEVICE", device}, {"CFG_BASE", base}})
        if (v < 0 || v > 0xFFFF)
            throw std::invalid_argument(std::string("zandel board: ") + key +
                                        " is a 16-bit value, not " + std::to_string(v));
    config_ = m.own<ZandelConfigSpace>(*this, static_cast<uint16_t>(vendor),
                                       static_cast<uint16_t>(device), static_cast<uint16_t>(base));
    // On PCI the configuration space joins the PCI bus and the ports read as an empty bus; on the
    // VL bus the index and data ports are its only way in.
    if (onPci_) {
        m.pci().add(*config_);
        m.attachPorts(kFirstPort, kPortCount, m.own<EmptyBusPorts>(), 4);
    } else {
        m.attachPorts(kFirstPort, kPortCount, m.own<VlbConfigPorts>(m, *config_), 4);
    }
    mapPlainAreas(cfg, m);
}

// ---- configuration register 0x42: the synthesiser's lines ----

void ZandelAdapter::clockLines(uint8_t value) {
    // Bit 0 must be set and only bits 0x0D may be set: 0x0D and 0x09 pass, while 0x0C (bit 0
    // clear) and 0x1D (bit 4) fail. A failed write does not reach the decoder.
    if ((value & 0x01) == 0 || (value & ~0x0Du) != 0) {
        machine_.fail("zandel board: clock lines written " + hex(value) +
                      ": only data 0x08 and clock 0x04 change, 0x01 stays set");
        return;
    }
    icd_.feed((value & 0x08) != 0, (value & 0x04) != 0);
}

// ---- register window ----

uint32_t ZandelAdapter::reg(uint32_t offset) const {
    // The power-up word comes from the configuration, not from the map, because writes to it are
    // refused.
    if (offset == kPowerUp)
        return powerUp_;
    if (WeitekSecondGenFront::owns(offset))
        return front_.reg(offset);
    auto it = regs_.find(offset);
    return it == regs_.end() ? 0 : it->second;
}

// Outside native mode the chip answers as a VGA: its own registers and the
// engine are not there.
void ZandelAdapter::notNative(const std::string &what, uint32_t offset) {
    machine_.fail("zandel board: " + what + " register " + hex(offset) +
                  " while the chip is not in native mode (configuration register 0x41 bit 1 "
                  "set)");
}

uint32_t ZandelAdapter::regRead(uint32_t offset, int width) {
    if (width != 4) {
        machine_.fail("zandel board: " + std::to_string(8 * width) + "-bit read of register " +
                      hex(offset) + "; registers take 32-bit accesses");
        return 0;
    }
    if (!nativeMode()) {
        notNative("read of", offset);
        return 0;
    }
    // RAMDAC register k returns in bits 16-23: offset 0x208 is register 2.
    if (offset >= kDacBase && offset < kDacEnd && offset % 4 == 0)
        return uint32_t{dacRead(static_cast<int>((offset - kDacBase) / 4))} << 16;
    // The low three bits always show the revision, whatever was written: 0x00301005 stored reads
    // as 0x00301002 at revision 2.
    if (offset == kSysConfig)
        return (reg(kSysConfig) & ~7u) | revision_;
    if (offset == kPowerUp)
        return powerUp_;
    if (WeitekSecondGenFront::owns(offset))
        return front_.read(offset);
    for (uint32_t r : kPlainRegs)
        if (r == offset)
            return reg(offset);
    machine_.fail("zandel board: read of " + hex(offset) + ", where no register is");
    return 0;
}

void ZandelAdapter::regWrite(uint32_t offset, int width, uint32_t value) {
    if (width != 4) {
        machine_.fail("zandel board: " + std::to_string(8 * width) + "-bit write to register " +
                      hex(offset) + "; registers take 32-bit accesses");
        return;
    }
    if (!nativeMode()) {
        notNative("write of " + hex(value) + " to", offset);
        return;
    }
    if (offset >= kDacBase && offset < kDacEnd && offset % 4 == 0) {
        const uint8_t b = static_cast<uint8_t>(value);
        // A byte must be replicated across the word: 0x5A5A5A5A passes and 0x0000005A fails.
        if (value != b * 0x01010101u)
            machine_.fail("zandel board: RAMDAC register " +
                          std::to_string((offset - kDacBase) / 4) + " written " + hex(value) +
                          "; a byte goes in all four lanes");
        else
            dacWrite(static_cast<int>((offset - kDacBase) / 4), b);
        return;
    }
    if (offset == kPowerUp) {
        machine_.fail("zandel board: write of " + hex(value) +
                      " to the power-up configuration, which is read only");
        return;
    }
    if (offset == kSysConfig) {
        // Stored whole, revision bits included; only reads replace them.
        regs_[offset] = value;
        front_.systemConfig(value);
        return;
    }
    if (WeitekSecondGenFront::owns(offset)) {
        front_.write(offset, value);
        return;
    }
    for (uint32_t r : kPlainRegs) {
        if (r == offset) {
            regs_[offset] = value;
            return;
        }
    }
    machine_.fail("zandel board: write of " + hex(value) + " to " + hex(offset) +
                  ", where no register is");
}

// ---- RAMDAC ----

void ZandelAdapter::dacWrite(int k, uint8_t value) {
    dacRegs_[static_cast<size_t>(k)] = value;
    // An index write restarts the component count, so the next data write is component 0 of that
    // entry.
    if (k == kPaletteIndex) {
        paletteIndex_ = value;
        paletteComponent_ = 0;
    } else if (k == kPaletteData) {
        palette_[paletteIndex_][static_cast<size_t>(paletteComponent_)] = value;
        // After the third component the index moves on and wraps from 255 to 0 through the uint8_t
        // cast.
        if (++paletteComponent_ == 3) {
            paletteComponent_ = 0;
            paletteIndex_ = static_cast<uint8_t>(paletteIndex_ + 1);
        }
    }
    // RGB525 registers are addressed by the low index; a nonzero high index is a failure and the
    // write goes nowhere.
    if (dac_ == Dac::Rgb525 && k == kRgb525Data) {
        if (dacRegs_[kRgb525IndexHigh] != 0)
            machine_.fail("zandel board: RGB525 index high is " + hex(dacRegs_[kRgb525IndexHigh]) +
                          "; the registers end at 0xFF");
        else
            rgb525_[dacRegs_[kRgb525IndexLow]] = value;
    } else if (dac_ == Dac::Rgb511 && k == kRgb511Data) {
        // Its index is register 0, the palette index, so setting it also resets the palette's
        // component count.
        rgb511_[dacRegs_[kRgb511Index]] = value;
    }
}

uint8_t ZandelAdapter::dacRead(int k) {
    if (dac_ == Dac::Rgb525 && k == kRgb525Data)
        return rgb525_[dacRegs_[kRgb525IndexLow]];
    if (dac_ == Dac::Rgb511 && k == kRgb511Data)
        return rgb511_[dacRegs_[kRgb511Index]];
    // The part's identification shows while command register 0 bit 7 is clear.
    if (dac_ == Dac::Bt485 && k == kBtCommand3 && (dacRegs_[kBtCommand0] & 0x80) == 0)
        return dacId_;
    // Any other register reads back as last written.
    return dacRegs_[static_cast<size_t>(k)];
}

// ---- the frame buffer through the accessors ----

bool ZandelAdapter::bankCodeFits() const {
    // Bits 0-2 of the memory configuration: bit 2 selects wide 1 MB banks and bits 0-1 the bank
    // count minus one. Code 5 is two wide banks of 2 MB; code 3 is four narrow banks, also 2 MB.
    // Three banks never fit, and the width must match power-up bit 4.
    const uint32_t code = reg(kMemConf) & 7;
    const bool wide = (code & 4) != 0;
    const uint32_t banks = (code & 3) + 1;
    if (banks == 3 || wide != wideBanks_)
        return false;
    return banks * (wide ? kMB : kMB / 2) <= vram_.size();
}

uint32_t ZandelAdapter::probeRead(uint32_t offset, int width) {
    if (!bankCodeFits())
        return busValue_ & (width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1);
    uint32_t v = 0;
    std::memcpy(&v, vram_.data() + offset, static_cast<size_t>(width));
    return v;
}

void ZandelAdapter::probeWrite(uint32_t offset, int width, uint32_t value) {
    // Recorded even when the write is then dropped, so a later read under a bad bank code returns
    // it.
    busValue_ = value;
    if (bankCodeFits())
        std::memcpy(vram_.data() + offset, &value, static_cast<size_t>(width));
}

// ---- pictures ----

uint32_t ZandelAdapter::displayPitch() const {
    // The sum of four table-coded fields: bits 29-30 set to 1 (1024) plus bits 20-22 set to 5
    // (512) gives 1536. Codes with a 0 entry add nothing.
    const uint32_t w = reg(kSysConfig);
    static const uint32_t f0[] = {0, 1024, 2048, 4096};
    static const uint32_t f1[] = {0, 0, 0, 128, 256, 512, 1024, 2048};
    static const uint32_t f2[] = {0, 0, 64, 128, 256, 512, 1024, 0};
    static const uint32_t f3[] = {0, 32, 64, 128, 256, 512, 0, 0};
    return f0[(w >> 29) & 3] + f1[(w >> 20) & 7] + f2[(w >> 17) & 7] + f3[(w >> 14) & 7];
}

std::string ZandelAdapter::describe() const {
    // The mode shown follows the configuration's mode register, which the processor can change.
    return std::string("zandel board on ") + (onPci_ ? "PCI" : "the VL bus") +
           (nativeMode() ? ", native mode" : ", VGA mode") + ", pitch " +
           std::to_string(displayPitch()) + ", memory configuration " + hex(reg(kMemConf));
}

namespace {

// Registers the model under the name "zandel" with a factory that builds the board from the
// configuration and machine.
AdapterRegistration
    zandelRegistration("zandel", [](graf::Config &cfg, Machine &m) -> std::unique_ptr<Adapter> {
        return std::make_unique<ZandelAdapter>(cfg, m);
    });

} // namespace

} // namespace sim
