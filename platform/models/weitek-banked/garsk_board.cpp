// The "garsk" board model; its layout and choices are listed in
// garsk_board.h.
#include "models/weitek-banked/garsk_board.h"

#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {

// Formats v as uppercase hex with a 0x prefix; 16 bytes hold the prefix, up to eight digits and
// the terminator.
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Passes each access in the register block to the engine. It is mapped at host + kBlockOffset, so
// the offsets it receives count from the start of the block.
class RegisterBlock : public MemDevice {
  public:
    explicit RegisterBlock(GarskEngine &e) : e_(e) {}
    uint32_t read(uint32_t offset, int width) override { return e_.regRead(offset, width); }
    void write(uint32_t offset, int width, uint32_t value) override {
        e_.regWrite(offset, width, value);
    }

  private:
    GarskEngine &e_;
};

// Passes each access in the aperture range to the engine. It is mapped at host + kWindowsOffset,
// so offsets count from the first aperture, and windowRead/windowWrite split them into a window
// number and an offset inside it.
class ApertureWindows : public MemDevice {
  public:
    explicit ApertureWindows(GarskEngine &e) : e_(e) {}
    uint32_t read(uint32_t offset, int width) override { return e_.windowRead(offset, width); }
    void write(uint32_t offset, int width, uint32_t value) override {
        e_.windowWrite(offset, width, value);
    }

  private:
    GarskEngine &e_;
};

// Bytes of the banked block where the board decodes nothing.
class Hole : public MemDevice {
  public:
    // start is where this hole begins in the banked block, so messages report the offset from the
    // block start and not from the hole.
    Hole(Machine &m, uint32_t start) : m_(m), start_(start) {}
    uint32_t read(uint32_t offset, int width) override {
        m_.fail("garsk board: " + std::to_string(8 * width) + "-bit read at MEMORY+" +
                hex(start_ + offset) + ", where nothing answers in the banked block");
        // Answers all ones at the access width: width 1 shifts by 24 and gives 0xFF, width 2 gives
        // 0xFFFF, width 4 shifts by 0 and gives 0xFFFFFFFF.
        return 0xFFFFFFFFu >> (32 - 8 * width);
    }
    void write(uint32_t offset, int width, uint32_t value) override {
        m_.fail("garsk board: " + std::to_string(8 * width) + "-bit write of " + hex(value) +
                " at MEMORY+" + hex(start_ + offset) +
                ", where nothing answers in the banked block");
    }

  private:
    Machine &m_;
    uint32_t start_;
};

} // namespace

// The 64 KB window of the banked block: reads from the read segment, writes
// to the write segment, each 64 lines of 1024 bytes.
class GarskBankWindow : public MemDevice {
  public:
    explicit GarskBankWindow(GarskAdapter &board) : board_(board) {}
    uint32_t read(uint32_t offset, int width) override {
        if (running("read at", offset))
            return 0;
        // The segment picks a 64 KB slice of video memory. Read segment 3 with offset 0x20 gives
        // 0x30020. With 1 MB only segments 0-15 fit, so segment 16 and above always fail below.
        const uint64_t addr = uint64_t(board_.readSegment()) * GarskAdapter::kWindow + offset;
        // The width is included so that a multi-byte access running over the end also fails. The
        // sum is 64-bit so it cannot wrap.
        if (addr + uint64_t(width) > board_.vram_.size()) {
            board_.machine_.fail("garsk board: window read at " + hex(offset) +
                                 " beyond video memory (read segment " +
                                 std::to_string(board_.readSegment()) + ")");
            return 0;
        }
        uint32_t v = 0;
        // Bytes are assembled little-endian: the byte at addr is the low byte of the result.
        for (int i = 0; i < width; i++)
            v |= uint32_t{board_.vram_.data()[addr + uint64_t(i)]} << (8 * i);
        return v;
    }
    void write(uint32_t offset, int width, uint32_t value) override {
        if (running("write at", offset))
            return;
        const uint64_t addr = uint64_t(board_.writeSegment()) * GarskAdapter::kWindow + offset;
        if (addr + uint64_t(width) > board_.vram_.size()) {
            board_.machine_.fail("garsk board: window write at " + hex(offset) +
                                 " beyond video memory (write segment " +
                                 std::to_string(board_.writeSegment()) + ")");
            return;
        }
        // Stores the value little-endian, low byte at addr, and mirrors the read path.
        for (int i = 0; i < width; i++)
            board_.vram_.data()[addr + uint64_t(i)] = static_cast<uint8_t>(value >> (8 * i));
    }

  private:
    // The engine holds video memory while an operation runs: a processor
    // access through the window then is reported (and not made).
    bool running(const char *what, uint32_t offset) {
        // kBusy is set while fill status reads remain or an operation waits for data. While it is
        // set the access is reported and skipped, and a read then returns 0.
        if ((board_.engine_.status() & GarskEngine::kBusy) == 0)
            return false;
        board_.machine_.fail(std::string("garsk board: window ") + what + " " + hex(offset) +
                             " while an engine operation runs (status bit 0 set)");
        return true;
    }

    GarskAdapter &board_;
};

// Input status 1 with bit 7 set through the vertical retrace, as the
// standard bit 3 is.
class GarskInputStatus : public PortDevice {
  public:
    // Wraps the standard input status device; only reads are changed.
    explicit GarskInputStatus(vga::InputStatus &status) : status_(status) {}
    uint32_t in(uint16_t port, int width) override {
        uint32_t v = status_.in(port, width);
        // Copies the vertical-retrace bit into bit 7, so both bits rise and fall together.
        if (v & vga::InputStatus::kVerticalRetrace)
            v |= 0x80;
        return v;
    }
    void out(uint16_t port, int width, uint32_t value) override { status_.out(port, width, value); }

  private:
    vga::InputStatus &status_;
};

// One instance is attached to each segment port. Each dispatches on the port number, so either
// instance serves both registers. The width is ignored, and writes keep only the low byte.
class GarskSegmentPorts : public PortDevice {
  public:
    explicit GarskSegmentPorts(GarskAdapter &board) : board_(board) {}
    uint32_t in(uint16_t port, int) override {
        if (port == GarskAdapter::kSegmentLow)
            return board_.segmentLow_;
        if (port == GarskAdapter::kSegment)
            return board_.segment_;
        // Any other port reads as 0xFF.
        return 0xFF;
    }
    void out(uint16_t port, int, uint32_t value) override {
        if (port == GarskAdapter::kSegmentLow)
            board_.segmentLow_ = static_cast<uint8_t>(value);
        else if (port == GarskAdapter::kSegment)
            board_.segment_ = static_cast<uint8_t>(value);
    }

  private:
    GarskAdapter &board_;
};

// engine_ takes a reference to vram_. Both live in the initializer list and are built in
// declaration order, which puts vram_ before engine_, so that order must be kept.
GarskAdapter::GarskAdapter(graf::Config &cfg, Machine &m)
    : machine_(m), vram_(kVideoMemory), engine_(m, vram_) {
    auto fb = cfg.strings.find("FBTYPE");
    // The banked layout is used only when FBTYPE is exactly "BANK"; a missing key or any other
    // string gives the flat layout.
    banked_ = fb != cfg.strings.end() && fb->second == "BANK";
    graf::MemoryArea *area = nullptr;
    // The last area that is unnamed or named MEMORY wins. With none, no memory is mapped, but the
    // ports below are still attached.
    for (graf::MemoryArea &a : cfg.areas)
        if (a.name.empty() || a.name == "MEMORY")
            area = &a;
    if (area != nullptr) {
        // Banked needs 0x20000 bytes, the whole block; flat needs 0x100000, the whole video
        // memory.
        const uint32_t need = banked_ ? kBankedBlock : kVideoMemory;
        if (area->length < need)
            throw std::invalid_argument(std::string("garsk board: the default memory area of ") +
                                        hex(area->length) + " bytes is shorter than " +
                                        (banked_
                                             ? "the 128 KB block of window, apertures and registers"
                                             : "the 1 MB linear frame buffer"));
        uint8_t *host = banked_
                            ? m.addWindow("MEMORY", area->physBase, area->length, vram_)
                            : m.addLinearAperture("MEMORY", area->physBase, area->length, vram_);
        if (banked_)
            m.mapDevice(host, kWindow, m.own<GarskBankWindow>(*this));
        // Apertures and registers are mapped in both modes. In flat mode they overlay the video
        // memory at these offsets, so the processor reaches those bytes only through an aperture.
        m.mapDevice(host + GarskEngine::kWindowsOffset, GarskEngine::kWindowsLength,
                    m.own<ApertureWindows>(engine_));
        m.mapDevice(host + GarskEngine::kBlockOffset, GarskEngine::kBlockLength,
                    m.own<RegisterBlock>(engine_));
        if (banked_) {
            // Each pair is {start, length} inside the block. The first hole covers
            // 0x10000-0x17FFF, the second lies between the last aperture and the register block,
            // and the third runs from the end of the register block to 0x20000.
            constexpr uint32_t kHoles[][2] = {
                {0x10000, 0x8000},
                {GarskEngine::kWindowsOffset + GarskEngine::kWindowsLength,
                 GarskEngine::kBlockOffset -
                     (GarskEngine::kWindowsOffset + GarskEngine::kWindowsLength)},
                {GarskEngine::kBlockOffset + GarskEngine::kBlockLength,
                 kBankedBlock - (GarskEngine::kBlockOffset + GarskEngine::kBlockLength)}};
            for (const auto &h : kHoles)
                m.mapDevice(host + h[0], h[1], m.own<Hole>(m, h[0]));
        }
        // Records where the area landed on the host side.
        area->mapped = host;
    }
    vga_ = &vga::VgaCore::create(m);
    m.attachPorts(vga::port::InputStatus1, 1, m.own<GarskInputStatus>(vga_->status));
    sprite_.attach(m);
    // Both instances refer to this board, so a write through either is seen by readSegment and
    // writeSegment.
    m.attachPorts(kSegmentLow, 1, m.own<GarskSegmentPorts>(*this));
    m.attachPorts(kSegment, 1, m.own<GarskSegmentPorts>(*this));
    mapPlainAreas(cfg, m);
}

uint8_t GarskAdapter::segmentRegister(uint16_t port) const {
    // Any port other than kSegmentLow reads segment_.
    return port == kSegmentLow ? segmentLow_ : segment_;
}

uint32_t GarskAdapter::readSegment() const {
    // Bits 4-7 of 0x3CD become bits 0-3, and bits 4-5 of 0x3CB stay bits 4-5. With 0x3CD = 0x52
    // and 0x3CB = 0, the read segment is 5.
    return uint32_t(segment_ >> 4) | (segmentLow_ & 0x30);
}

uint32_t GarskAdapter::writeSegment() const {
    // Bits 0-3 of 0x3CD become bits 0-3, and bits 0-1 of 0x3CB move to bits 4-5. With 0x3CD = 0x52
    // and 0x3CB = 0, the write segment is 2, so a read and a write at one offset land 3 × 64 KB
    // apart.
    return uint32_t(segment_ & 0x0F) | (uint32_t(segmentLow_ & 0x03) << 4);
}

int GarskAdapter::spriteAt(int x, int y) const {
    // The sprite is shown only when register 0xF7 equals 0x80 exactly.
    if (sprite_.reg(0xF7) != 0x80)
        return -1;
    const int sx = sprite_.reg(0xE0) | (sprite_.reg(0xE1) << 8);
    const int sy = sprite_.reg(0xE4) | (sprite_.reg(0xE5) << 8);
    // The skip registers move the sprite's content left and up. Take sx = 100, 0xE2 = 10 and x =
    // 105: then column = 15, and columns 64 and above are cut off, leaving 54 visible columns.
    const int column = x - sx + sprite_.reg(0xE2), row = y - sy + sprite_.reg(0xE6);
    if (x < sx || y < sy || column >= kSprite || row >= kSprite)
        return -1;
    // The start is held in 32-bit words, so it is multiplied by 4 to get a byte address. With 20
    // bits of word address it can lie past 1 MB, which the check below catches.
    const uint32_t start = 4 * (uint32_t(sprite_.reg(0xE8)) | uint32_t(sprite_.reg(0xE9)) << 8 |
                                uint32_t(sprite_.reg(0xEA) & 0x0F) << 16);
    // Each line is 64 pixels / 4 = 16 bytes. For row 2 and column 15 the byte is start + 32 + 3,
    // and the code sits in bits 6-7.
    const uint32_t addr = start + uint32_t(row) * kSprite / 4 + uint32_t(column) / 4;
    if (addr >= vram_.size())
        return -1;
    return (vram_.data()[addr] >> (2 * (column % 4))) & 3;
}

std::string GarskAdapter::describe() const {
    return std::string("garsk, ") + (banked_ ? "banked" : "flat") + ", 1 MB, sprite " +
           (sprite_.reg(0xF7) & 0x80 ? "on" : "off") + ", display pitch 1024 bytes";
}

namespace {
// The factory runs when a configuration names the adapter "garsk". The registration object is
// built during static initialization of this file.
AdapterRegistration garskRegistration("garsk", [](graf::Config &cfg, Machine &m) {
    return std::unique_ptr<Adapter>(new GarskAdapter(cfg, m));
});
} // namespace

} // namespace sim
