// The "mach64" board model; its registers and choices are listed in
// mach64_board.h.
#include "models/ati/mach64_board.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <stdexcept>

namespace sim {

namespace {

using namespace m64reg;

// The memory sizes the board accepts, in slot order; the slot is the older class's MEM_CNTL size
// code, and kNewCodes gives the newer class's code for the same slot. For example, 0x200000 is
// slot 2: code 2 on an older chip, 3 on a newer one.
constexpr uint32_t kMemorySizes[] = {0x80000, 0x100000, 0x200000, 0x400000, 0x600000, 0x7F0000};
constexpr uint32_t kNewCodes[] = {0, 1, 3, 7, 9, 11};
// The VGA window is 64 KB. A read page is 32 KB, so MEM_VGA_RP_SEL's two consecutive pages fill
// the window exactly.
constexpr uint32_t kWindowBytes = 0x10000, kPage = 0x8000;
// The two aperture lengths the board takes. The register block is placed at the top kBlockBytes of
// whichever of these places the aperture reaches.
constexpr uint32_t kAperture4 = 0x400000, kAperture8 = 0x800000;
// Only the first eight accesses hidden by graphics register 6 are reported; later ones are dropped
// silently.
constexpr int kMaxHiddenReports = 8;
constexpr int kCursorSize = 64;
// When the DAC type field of CONFIG_STAT0 (bits 9-11) holds this value, cursor colours come from
// the DAC's cursor entries instead of CUR_CLR0/1.
constexpr uint32_t kDacCursorType = 5;

// Upper-case hex with a 0x prefix, e.g. 255 gives "0xFF". Sixteen bytes hold the longest result,
// "0xFFFFFFFF", and its terminator.
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Reports of the register paths, built apart from them: those paths run at
// every access and keep no strings of their own.
[[gnu::noinline, gnu::cold]] void failWidth(int width, uint32_t offset) {
    // The width is in bytes, so a 2-byte access is reported as a 16-bit write.
    Machine::current().fail("mach64 board: a " + std::to_string(width * 8) +
                            "-bit register write at " + hex(offset));
}

[[gnu::noinline, gnu::cold]] void failHidden(const char *what, uint32_t offset, uint32_t gr6) {
    Machine::current().fail(std::string("mach64 board: register ") + what + " at " + hex(offset) +
                            " through REGS while graphics register 6 (" + hex(gr6) +
                            ") hides the block");
}

[[gnu::noinline, gnu::cold]] void failEngineWrite(int index, bool full, int entries) {
    if (full)
        Machine::current().fail("mach64 board: engine register " + std::to_string(index) +
                                " written with the FIFO full (" + std::to_string(entries) +
                                " entries queued)");
    else
        Machine::current().fail("mach64 board: engine register " + std::to_string(index) +
                                " written while GEN_TEST_CNTL disables the engine");
}

int intKey(const graf::Config &cfg, const char *key, int fallback) {
    auto it = cfg.ints.find(key);
    // A key missing from the configuration yields the fallback, so every option has a default.
    return it == cfg.ints.end() ? fallback : it->second;
}

std::string stringKey(const graf::Config &cfg, const char *key, const char *fallback) {
    auto it = cfg.strings.find(key);
    return it == cfg.strings.end() ? fallback : it->second;
}

// Only the low 16 bits name the chip type. The first five types are always newer class; the next
// six are newer class only when one of bits 24-26 is set. The default id 0x01004750 has type
// 0x4750, so it is newer class.
bool newClassChip(uint32_t chipId) {
    const uint32_t type = chipId & 0xFFFF;
    switch (type) {
    case 0x4742:
    case 0x4744:
    case 0x4749:
    case 0x4750:
    case 0x4751:
        return true;
    case 0x4754:
    case 0x5654:
    case 0x4755:
    case 0x5655:
    case 0x4756:
    case 0x475A:
        return (chipId & 0x07000000) != 0;
    default:
        return false;
    }
}

// Any size not in kMemorySizes throws, so the board cannot be built with an unlisted memory size.
size_t memorySlot(uint32_t size) {
    for (size_t i = 0; i < std::size(kMemorySizes); i++)
        if (kMemorySizes[i] == size)
            return i;
    throw std::invalid_argument("mach64 board: no memory size " + hex(size) +
                                " (0x80000, 0x100000, 0x200000, 0x400000, 0x600000, 0x7F0000)");
}

} // namespace

// The register block at one place of an area; the registers take the
// access (`gated` and `absent` as Mach64Registers::blockRead has them).
class Mach64Block : public MemDevice {
  public:
    // `gated` places are hidden while graphics register 6 maps more than the 128 KB window;
    // `absent` places act as if no registers were there.
    Mach64Block(Mach64Registers &registers, bool gated, bool absent)
        : place_{&registers, gated, absent} {}

    uint32_t read(uint32_t offset, int width) override {
        const Place &p = place_;
        // Every access goes through the shared Mach64Registers, so all mapped places of the block
        // see one register state.
        return p.registers->blockRead(offset, width, p.gated, p.absent);
    }
    void write(uint32_t offset, int width, uint32_t value) override {
        const Place &p = place_;
        p.registers->blockWrite(offset, width, value, p.gated, p.absent);
    }

  private:
    // Held in a plain record: each access reads the device's own fields once.
    struct Place {
        Mach64Registers *registers;
        bool gated;
        bool absent;
    };
    Place place_;
};

bool Mach64Registers::visible(const char *what, uint32_t offset, bool gated, bool absent) {
    // An absent place is never visible: reads give all ones and writes are dropped, without a
    // report.
    if (absent)
        return false;
    // Memory map select (bits 3-2) 0: 0xA0000-0xBFFFF, 128 KB.
    if (!gated || (vga_.gc.reg(6) & 0x0C) == 0)
        return true;
    // hidden_ counts every hidden access, but only the first kMaxHiddenReports reach failHidden.
    if (hidden_++ < kMaxHiddenReports)
        failHidden(what, offset, vga_.gc.reg(6));
    return false;
}

uint32_t Mach64Registers::blockRead(uint32_t offset, int width, bool gated, bool absent) {
    if (!visible("read", offset, gated, absent))
        return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    if (width == 1)
        return readByte(offset);
    // A 16-bit read takes the whole dword and shifts by the byte offset. For example, offset 0x42
    // reads dword 0x10 and returns bits 16-31.
    const uint32_t word = read(int(offset / 4));
    return width == 4 ? word : (word >> (8 * (offset & 3))) & 0xFFFF;
}

void Mach64Registers::blockWrite(uint32_t offset, int width, uint32_t value, bool gated,
                                 bool absent) {
    if (!visible("write", offset, gated, absent))
        return;
    if (width == 1) {
        writeByte(offset, uint8_t(value));
        return;
    }
    // Only byte and dword writes reach the registers; a 16-bit write is reported and dropped.
    if (width != 4) {
        failWidth(width, offset);
        return;
    }
    write(int(offset / 4), value);
}

Mach64Adapter::Mach64Adapter(graf::Config &cfg, Machine &m)
    : vram_(uint32_t(intKey(cfg, "MEMSIZE", 0x100000))), vga_(&vga::VgaCore::create(m)),
      chip_(vram_, m, *vga_, onEngineWrite) {
    Mach64Registers &c = chip_;
    const uint32_t chipId = uint32_t(intKey(cfg, "CHIP_ID", 0x01004750));
    // The memory size must be one of the listed sizes; memorySlot throws otherwise.
    const size_t slot = memorySlot(uint32_t(vram_.size()));
    c.newClass_ = newClassChip(chipId);
    // kNewCodes' slot 0 is never used: a 512 KB newer-class board is refused here.
    if (c.newClass_ && slot == 0)
        throw std::invalid_argument("mach64 board: a newer-class chip has no 512 KB code");
    const uint32_t code = c.newClass_ ? kNewCodes[slot] : uint32_t(slot);
    // A MEM_CNTL key overrides the size code derived above.
    c.regs_[MemCntl] = uint32_t(intKey(cfg, "MEM_CNTL", int(code)));
    c.regs_[ConfigChipId] = chipId;
    // Only the low three bits of DAC_TYPE are kept, stored in CONFIG_STAT0 bits 9-11, where
    // cursorColour() reads them.
    c.regs_[ConfigStat0] = uint32_t(intKey(cfg, "DAC_TYPE", 0) & 7) << 9;

    // "busy" makes GUI_STAT always read busy. "fifo" keeps queued engine writes from ever
    // retiring.
    const std::string engine = stringKey(cfg, "ENGINE", "normal");
    if (engine == "busy")
        c.fault_ = Fault::Busy;
    else if (engine == "fifo")
        c.fault_ = Fault::Fifo;
    else if (engine != "normal")
        throw std::invalid_argument("mach64 board: ENGINE is \"normal\", \"busy\" or \"fifo\", "
                                    "not \"" +
                                    engine + "\"");
    const std::string regsMode = stringKey(cfg, "REGS", "window");
    if (regsMode != "window" && regsMode != "always")
        throw std::invalid_argument("mach64 board: REGS is \"window\" or \"always\", not \"" +
                                    regsMode + "\"");
    // FIFO_OVERRUN starts the board with the FIFO error bit already set in FIFO_STAT.
    c.overrun_ = std::find(cfg.flags.begin(), cfg.flags.end(), "FIFO_OVERRUN") != cfg.flags.end();
    // Only bits 16-23 of BUS_ERROR are kept. reg() merges them into BUS_CNTL, and a write of ones
    // to those bits clears them.
    c.busStatus_ = uint32_t(intKey(cfg, "BUS_ERROR", 0)) & 0xFF0000u;
    const bool apertureRegs =
        std::find(cfg.flags.begin(), cfg.flags.end(), "NO_APERTURE_REGS") == cfg.flags.end();

    for (graf::MemoryArea &area : cfg.areas) {
        // An area with no name is taken as the VGA window.
        const std::string name = area.name.empty() ? "MEMORY" : area.name;
        if (name == "MEMORY") {
            if (area.length != kWindowBytes)
                throw std::invalid_argument("mach64 board: MEMORY is the 64 KB VGA window, not " +
                                            hex(area.length) + " bytes");
            c.window_ = m.addWindow("MEMORY", area.physBase, area.length, vram_);
            area.mapped = c.window_;
        } else if (name == "REGS") {
            if (area.length < kWindowBytes)
                throw std::invalid_argument("mach64 board: REGS holds the block at 0xFC00, it "
                                            "is only " +
                                            hex(area.length) + " bytes");
            uint8_t *host = m.addArea("REGS", area.physBase, area.length);
            // Only the block at kRegsOffset inside REGS is a device. In "window" mode it is gated
            // by graphics register 6; in "always" mode it always answers.
            m.mapDevice(host + kRegsOffset, kBlockBytes,
                        m.own<Mach64Block>(c, regsMode == "window", false));
            area.mapped = host;
        } else if (name == "APERTURE") {
            if (area.length != kAperture4 && area.length != kAperture8)
                throw std::invalid_argument("mach64 board: the aperture is 4 or 8 MB, not " +
                                            hex(area.length) + " bytes");
            // Video memory must end below the register block at the aperture's top.
            if (vram_.size() > area.length - kBlockBytes)
                throw std::invalid_argument("mach64 board: " + hex(uint32_t(vram_.size())) +
                                            " bytes of memory do not fit a " + hex(area.length) +
                                            "-byte aperture");
            uint8_t *host = m.addLinearAperture("APERTURE", area.physBase, area.length, vram_);
            // The place equal to the aperture length carries the live block unless
            // NO_APERTURE_REGS is given. Any other place gets an absent block, but only where
            // video memory does not reach. For example, an 8 MB aperture with 2 MB of memory gets
            // an absent block just below 4 MB and the live block just below 8 MB.
            for (uint32_t place : {kAperture4, kAperture8}) {
                if (place > area.length)
                    continue;
                const bool block = apertureRegs && place == area.length;
                if (!block && place - kBlockBytes < vram_.size())
                    continue; // video memory answers there
                m.mapDevice(host + place - kBlockBytes, kBlockBytes,
                            m.own<Mach64Block>(c, false, !block));
            }
            area.mapped = host;
        }
    }
    mapPlainAreas(cfg, m);
}

uint32_t Mach64Registers::reg(int index) const {
    switch (index) {
    case BusCntl:
        // BUS_CNTL bits 16-23 are never read from regs_; they come from busStatus_.
        return (regs_[BusCntl] & ~0xFF0000u) | busStatus_;
    default:
        return regs_[size_t(index & 0xFF)];
    }
}

void Mach64Registers::retireOne() {
    // Under the "fifo" fault nothing ever retires, so the queue stays as written.
    if (fault_ == Mach64Fault::Fifo || fifoCount_ == 0)
        return;
    const auto [index, value] = fifo_[fifoHead_];
    fifoHead_ = (fifoHead_ + 1) % kFifoEntries;
    fifoCount_--;
    // An entry retires oldest first. engine_ receives its value, the drawing model sees it, and
    // then the callback runs.
    engine_[size_t(index)] = value;
    draw_.take(index, value);
    if (onEngineWrite_)
        onEngineWrite_(index, value);
}

uint32_t Mach64Registers::read(int index) {
    switch (index) {
    case FifoStat: {
        // Each status read retires one queued entry, so a driver polling FIFO_STAT drains the
        // queue. k queued entries set the k low bits; for example, 3 entries read 0x7.
        retireOne();
        draw_.poll(fifoCount_ == 0, false);
        uint32_t v = (1u << fifoCount_) - 1;
        // The "fifo" fault or a pending fifoHold_ keeps bit 0 set. The hold counts down by one on
        // each read.
        if (fault_ == Mach64Fault::Fifo || fifoHold_ > 0)
            v |= 1;
        if (fifoHold_ > 0)
            fifoHold_--;
        return v | (overrun_ ? kFifoErr : 0);
    }
    case GuiStat: {
        retireOne();
        const bool working = draw_.poll(fifoCount_ == 0, true);
        // Bit 0 reads busy while entries remain queued, the drawing model reports work, the "busy"
        // fault is set, or busyHold_ still counts down.
        bool busy = fifoCount_ != 0 || working || fault_ == Mach64Fault::Busy || busyHold_ > 0;
        if (busyHold_ > 0)
            busyHold_--;
        return busy ? 1 : 0;
    }
    default:
        return reg(index);
    }
}

void Mach64Registers::engineReset() {
    // Queued entries are dropped without reaching the drawing model. The overrun flag and both
    // hold counts are cleared as well.
    resets_++;
    fifoHead_ = fifoCount_ = 0;
    draw_.reset();
    overrun_ = false;
    fifoHold_ = busyHold_ = 0;
}

void Mach64Registers::setReadPages(uint32_t value) {
    // Two page numbers, in bits 0-7 and 16-23, must be consecutive 32 KB pages. A mismatch is
    // reported but page0 still sets the window. For example, 0x00050004 gives offset 0x20000.
    const uint32_t page0 = value & 0xFF, page1 = (value >> 16) & 0xFF;
    if (page1 != page0 + 1)
        Machine::current().fail("mach64 board: MEM_VGA_RP_SEL " + hex(value) +
                                " shows pages that are not one after the other");
    const uint64_t offset = uint64_t(page0) * kPage;
    // Pages that reach past video memory are reported and leave the window where it was.
    if (offset + kWindowBytes > vram_.size()) {
        Machine::current().fail("mach64 board: MEM_VGA_RP_SEL " + hex(value) +
                                " shows pages beyond video memory");
        return;
    }
    windowOffset_ = uint32_t(offset);
    if (window_)
        Machine::current().setWindowOffset(window_, windowOffset_);
}

void Mach64Registers::write(int index, uint32_t value) {
    if (index >= EngineFirst && index <= EngineLast) {
        if (index == FifoStat) {
            // Writes to the FIFO_STAT slot do not enter the FIFO; their bit 0 switches DAC bytes
            // 0xC0 and 0xC1 to the cursor colours.
            cursorColourSelect_ = value & 1;
            return;
        }
        if (index == GuiStat)
            return;
        // A disabled engine or a full FIFO drops the write; a full FIFO also sets the overrun bit
        // that FIFO_STAT reports.
        if (!(regs_[GenTestCntl] & kEngineEnable)) {
            failEngineWrite(index, false, kFifoEntries);
            return;
        }
        if (fifoCount_ >= kFifoEntries) {
            overrun_ = true;
            failEngineWrite(index, true, kFifoEntries);
            return;
        }
        fifo_[(fifoHead_ + fifoCount_) % kFifoEntries] = {index, value};
        fifoCount_++;
        // regs_ takes the value at once, so a read returns the last value written even while it is
        // still queued.
        regs_[size_t(index)] = value;
        draw_.queued(index);
        return;
    }
    switch (index) {
    case ConfigChipId:
    case ConfigStat0:
        return;
    case BusCntl:
        // Writing ones to bits 16-23 clears those status bits; those bits of the value are not
        // stored.
        busStatus_ &= ~(value & 0xFF0000u);
        regs_[BusCntl] = value & ~0xFF0000u;
        return;
    case GenTestCntl:
        // Only a change of the enable bit from set to clear resets the engine.
        if ((regs_[GenTestCntl] & kEngineEnable) && !(value & kEngineEnable))
            engineReset();
        regs_[GenTestCntl] = value;
        return;
    case MemVgaRpSel:
        regs_[MemVgaRpSel] = value;
        setReadPages(value);
        return;
    default:
        regs_[size_t(index & 0xFF)] = value;
        return;
    }
}

uint8_t Mach64Registers::readByte(uint32_t offset) {
    switch (offset) {
    case 0xC0:
        return uint8_t(vga_.dac.in(vga::port::DacWriteIndex, 1));
    case 0xC1:
        return uint8_t(vga_.dac.in(vga::port::DacData, 1));
    case 0xC2:
        return uint8_t(vga_.dac.in(vga::port::DacMask, 1));
    case 0xC3:
        return uint8_t(vga_.dac.in(vga::port::DacReadIndex, 1));
    default:
        // Offsets other than the DAC's 0xC0-0xC3 read one byte lane of the register. Going through
        // read() means a byte read of FIFO_STAT or GUI_STAT also retires an entry.
        return uint8_t(read(int(offset / 4)) >> (8 * (offset & 3)));
    }
}

void Mach64Registers::writeByte(uint32_t offset, uint8_t value) {
    switch (offset) {
    case 0xC0:
        if (cursorColourSelect_) {
            // With cursor colours selected, bit 0 of the index picks entry 0 or 1, i.e. position 0
            // or 3 of the six colour bytes.
            dacCursorAt_ = (value & 1) * 3;
            return;
        }
        vga_.dac.out(vga::port::DacWriteIndex, 1, value);
        return;
    case 0xC1:
        if (cursorColourSelect_) {
            Mach64Rgb &c = dacCursor_[dacCursorAt_ / 3];
            (dacCursorAt_ % 3 == 0 ? c.red : dacCursorAt_ % 3 == 1 ? c.green : c.blue) = value;
            dacCursorAt_ = (dacCursorAt_ + 1) % 6;
            return;
        }
        vga_.dac.out(vga::port::DacData, 1, value);
        return;
    case 0xC2:
        vga_.dac.out(vga::port::DacMask, 1, value);
        return;
    case 0xC3:
        vga_.dac.out(vga::port::DacReadIndex, 1, value);
        return;
    default: {
        const int index = int(offset / 4);
        const int shift = int(8 * (offset & 3));
        // A byte write merges into the present dword through reg(), which retires nothing. Any
        // byte written to an engine register therefore queues the full dword.
        write(index, (reg(index) & ~(0xFFu << shift)) | uint32_t(value) << shift);
        return;
    }
    }
}

void Mach64Adapter::drain() {
    // Queued writes are retired before the drawing model is drained; under the "fifo" fault none
    // retire.
    chip_.settle();
    chip_.draw_.drain();
}

void Mach64Registers::settle() {
    while (fifoCount_ != 0 && fault_ != Mach64Fault::Fifo)
        retireOne();
}

int Mach64Adapter::displayWidth() const {
    // Bits 16-23 hold the character count minus one, 8 pixels a character: 0x4F gives 640.
    return int(((reg(CrtcHTotalDisp) >> 16) & 0xFF) + 1) * 8;
}

int Mach64Adapter::displayHeight() const {
    // Bits 16-26 hold the line count minus one: 0x1DF gives 480.
    return int(((reg(CrtcVTotalDisp) >> 16) & 0x7FF) + 1);
}

uint32_t Mach64Adapter::displayPitch() const {
    // Bytes per pixel by pixel width code; codes 0, 1 and 7 give a pitch of 0. The pitch field,
    // bits 22-31, counts units of 8 pixels, so a field of 80 at code 2 gives 640 bytes.
    static const uint32_t bytes[8] = {0, 0, 1, 2, 2, 3, 4, 0};
    if (!acceleratorDisplay())
        return 0;
    return (reg(CrtcOffPitch) >> 22) * 8 * bytes[pixelWidthCode()];
}

Mach64Adapter::CursorPixel Mach64Adapter::cursorImagePixel(int column, int row) const {
    constexpr int kRowBytes = 16;
    // The image has 2 bits a pixel and 16 bytes a 64-pixel row; column c lies in byte c / 4 at
    // bits 2 * (c % 4). For example, column 5 of row 1 is byte 17, bits 2-3.
    const uint64_t at = uint64_t(cursorImageOffset()) + uint64_t(row * kRowBytes + column / 4);
    // Out-of-range pixels, or an image that would run past video memory, read as transparent; the
    // offset above is only used after this check.
    if (column < 0 || column >= kCursorSize || row < 0 || row >= kCursorSize ||
        uint64_t(cursorImageOffset()) + kCursorSize * kRowBytes > vram_.size())
        return CursorPixel::Transparent;
    switch ((vram_.data()[at] >> (2 * (column % 4))) & 3) {
    case 0:
        return CursorPixel::Background;
    case 1:
        return CursorPixel::Foreground;
    case 2:
        return CursorPixel::Transparent;
    default:
        return CursorPixel::Invert;
    }
}

Mach64Adapter::CursorPixel Mach64Adapter::cursorAt(int x, int y) const {
    if (!cursorShown())
        return CursorPixel::Transparent;
    const int c = x - cursorX(), r = y - cursorY();
    // The x offset skips that many image columns at the cursor's left, so the visible width
    // shrinks by the same amount.
    if (c < 0 || r < 0 || c >= kCursorSize - cursorXOffset() || r >= kCursorSize - cursorYOffset())
        return CursorPixel::Transparent;
    return cursorImagePixel(cursorXOffset() + c, r);
}

Mach64Adapter::Rgb Mach64Adapter::cursorColour(bool foreground) const {
    if (((reg(ConfigStat0) >> 9) & 7) == kDacCursorType)
        return chip_.dacCursor_[foreground ? 1 : 0];
    const uint32_t v = reg(foreground ? CurClr1 : CurClr0);
    // CUR_CLR0/1 hold red, green and blue in bytes 3, 2 and 1.
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8)};
}

std::string Mach64Adapter::describe() const {
    std::string s = "mach64: " + std::to_string(vram_.size() / 1024) + " KB, chip " +
                    hex(reg(ConfigChipId)) +
                    (chip_.newClass_ ? " (newer class)" : " (older class)");
    if (acceleratorDisplay())
        s += ", " + std::to_string(displayWidth()) + " x " + std::to_string(displayHeight()) +
             " pixel width code " + std::to_string(pixelWidthCode()) + ", line " +
             std::to_string(displayPitch()) + " bytes";
    else
        s += ", VGA display";
    s += blanked() ? ", blanked" : ", picture on";
    if (cursorShown())
        s += ", cursor at (" + std::to_string(cursorX()) + ", " + std::to_string(cursorY()) +
             ") offsets (" + std::to_string(cursorXOffset()) + ", " +
             std::to_string(cursorYOffset()) + ") image at " + hex(cursorImageOffset());
    // The queued count is shown as it stands; describe() retires nothing.
    s += ", " + std::to_string(chip_.fifoCount_) + " FIFO entries";
    return s;
}

namespace {

AdapterRegistration
    mach64Registration("mach64", [](graf::Config &cfg, Machine &m) -> std::unique_ptr<Adapter> {
        return std::make_unique<Mach64Adapter>(cfg, m);
    });

} // namespace

} // namespace sim
