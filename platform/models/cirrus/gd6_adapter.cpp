// The banked GD542x-class adapter model; its choices are listed in
// gd6_adapter.h.
#include "models/cirrus/gd6_adapter.h"
#include "models/cirrus/cirrus_crtc.h"
#include "models/cirrus/cirrus_strap.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

// Builds the banked board behind the gd5428 and gd5434 models: video memory, a VGA core, the
// BitBLT core programmed through graphics-controller registers, the cursor with both pattern
// sizes, and the processor's bank window. Gd6Board hooks the sequencer and the graphics
// controller. Cursor-register writes are checked against the engine's busy state, and writes to
// GR5, GR9 and GR0B refresh a cached window decode. GR31 status traffic is counted and can be held
// busy until a set number of resets. Window accesses pass from Gd6Window to the board, which
// checks the engine, then stores directly or expands bytes into pixels. Gd6Adapter forwards
// queries to the machine-owned board.
constexpr uint8_t SR0F = 0x0F;
constexpr uint8_t kSeqIndexMask = 0x1F;
constexpr uint8_t kWriteModeMask = 0x07;
constexpr uint8_t kWriteModeStore = 0, kWriteModeExpand = 4, kWriteModeExpandOpaque = 5;
constexpr uint8_t kGr0bBy8 = 0x02, kGr0bExtendedWrites = 0x04, kGr0bBy16 = 0x10,
                  kGr0bLargeBanks = 0x20;
constexpr uint32_t kSmallGranularity = 0x1000, kLargeGranularity = 0x4000;
constexpr uint8_t kSrCursorFirst = 0x10, kSrCursorLast = 0x13; // position, control, pattern

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

void fail(const std::string &why) {
    Machine::current().fail("gd6 adapter: " + why);
}

uint32_t memSizeOf(const std::string &model, const graf::Config &cfg) {
    auto it = cfg.ints.find("MEMSIZE");
    // gd5434 defaults to 2 MB and every other model to 1 MB. MEMSIZE overrides either, and the
    // size goes through cirrusMemoryStrap like the SR0F preset.
    uint32_t size = model == "gd5434" ? 0x200000 : 0x100000;
    if (it != cfg.ints.end())
        size = static_cast<uint32_t>(it->second);
    cirrusMemoryStrap(size, "gd6");
    return size;
}

} // namespace

class Gd6Board;

// The processor's bank window, decoded by the adapter in every write mode.
class Gd6Window : public MemDevice {
  public:
    explicit Gd6Window(Gd6Board &board) : board_(board) {}
    uint32_t read(uint32_t offset, int width) override;
    void write(uint32_t offset, int width, uint32_t value) override;

  private:
    Gd6Board &board_;
};

class Gd6Board {
  public:
    Gd6Board(const std::string &model, graf::Config &cfg, Machine &m)
        : vram(memSizeOf(model, cfg)), core(vram), gr(core), window(*this),
          cursor(vram, vgaCore.seq, CirrusCursor::Sizes::Both) {
        vgaCore.attach(m);
        uint8_t strap = cirrusMemoryStrap(static_cast<uint32_t>(vram.size()), "gd6");
        // A configured SR0F integer replaces the strapped value; only its low byte is kept.
        auto sr0f = cfg.ints.find("SR0F");
        vgaCore.seq.setReg(SR0F,
                           sr0f == cfg.ints.end() ? strap : static_cast<uint8_t>(sr0f->second));
        vgaCore.seq.setIndexMask(kSeqIndexMask);
        cursor.attach(vgaCore);
        // The hook saved here is the one cursor.attach installed, so attach must run first. The
        // wrapper checks the busy rule, then passes every write on.
        auto cursorWrite = vgaCore.seq.onWrite;
        vgaCore.seq.onWrite = [this, cursorWrite](uint8_t index, uint8_t value) {
            cursorRegisterWrite(index);
            cursorWrite(index, value);
        };
        vgaCore.gc.setReg(Gd6Adapter::GR5, 0x40);
        // Presets reach no hook: the window is decoded after the last of them.
        decodeWindow();
        // From here on, each graphics-controller write and read goes through grWrite and grRead.
        vgaCore.gc.onWrite = [this](uint8_t index, uint8_t value) { grWrite(index, value); };
        vgaCore.gc.onRead = [this](uint8_t index, uint8_t stored) { return grRead(index, stored); };
        mapAreas(cfg, m);
    }

    void mapAreas(graf::Config &cfg, Machine &m) {
        for (auto &area : cfg.areas) {
            if (!area.name.empty() && area.name != "MEMORY")
                continue;
            if (area.length == 0 || area.length > Gd6Adapter::kMaxWindow)
                throw std::invalid_argument("gd6 adapter: the default memory area is the bank "
                                            "window, of at most 128 KB; it is " +
                                            hex(area.length) + " bytes");
            windowHost = m.addWindow("MEMORY", area.physBase, area.length, vram);
            windowLength = area.length;
            area.mapped = windowHost;
            m.mapDevice(windowHost, area.length, &window);
        }
        mapPlainAreas(cfg, m);
    }

    // ---- sequencer ----

    // The cursor registers are not written while the engine runs (see the
    // header): such a write is reported, and still takes effect.
    void cursorRegisterWrite(uint8_t index) {
        // The index is masked like the sequencer's own, so an alias such as 0x30 reaches SR10 and
        // is checked too.
        uint8_t reg = index & kSeqIndexMask;
        if (reg >= kSrCursorFirst && reg <= kSrCursorLast && core.busy())
            fail("cursor register SR" + hex(reg).substr(2) + " written while the engine is busy");
    }

    // ---- graphics controller ----

    void grWrite(uint8_t index, uint8_t value) {
        // A write to GR5, GR9 or GR0B refreshes the cached decode in win.
        if (index == Gd6Adapter::GR5 || index == Gd6Adapter::GR9 || index == Gd6Adapter::GR0B)
            decodeWindow();
        // GR31 takes the status path and indexes claimed by the BLT registers go to gr. A GR9
        // value claimed by neither is appended to bankWrites.
        if (index == Gd6Adapter::GR31) {
            statusWrite(value);
        } else if (CirrusBltGr::handles(index)) {
            gr.write(index, value);
        } else if (index == Gd6Adapter::GR9) {
            bankWrites.push_back(value);
        }
    }

    uint8_t grRead(uint8_t index, uint8_t stored) {
        if (index == Gd6Adapter::GR31)
            return statusRead();
        uint8_t v = stored;
        if (CirrusBltGr::handles(index))
            gr.read(index, &v);
        return v;
    }

    uint8_t statusRead() {
        stats.statusReads++;
        stats.readsAfterLastReset++;
        uint8_t v = 0;
        gr.read(Gd6Adapter::GR31, &v);
        // While hangResets is above 0, every status read shows Busy whatever the engine holds.
        // Busy reads seen before the first reset are also counted apart.
        if (hangResets > 0)
            v |= bltstatus::Busy;
        if (v & bltstatus::Busy) {
            stats.busyReads++;
            if (stats.resets == 0)
                stats.busyReadsBeforeFirstReset++;
        }
        return v;
    }

    void statusWrite(uint8_t value) {
        // Each write with the Reset bit counts one reset and lowers hangResets by one. The value
        // is still passed to the engine's GR31.
        if (value & bltstatus::Reset) {
            stats.resets++;
            stats.readsAfterLastReset = 0;
            if (hangResets > 0)
                hangResets--;
        }
        gr.write(Gd6Adapter::GR31, value);
    }

    // ---- the window ----

    // The rule: what GR5, GR9 and GR0B say now.
    uint32_t granularity() const {
        // GR0B bit 5 picks 16 KB banks, otherwise 4 KB. For example, GR9 0x10 gives base 0x10000
        // with 4 KB banks and 0x40000 with 16 KB banks.
        return (vgaCore.gc.reg(Gd6Adapter::GR0B) & kGr0bLargeBanks) ? kLargeGranularity
                                                                    : kSmallGranularity;
    }
    uint32_t bankBase() const { return vgaCore.gc.reg(Gd6Adapter::GR9) * granularity(); }
    uint8_t writeMode() const {
        // Without GR0B bit 2 only modes 0 to 3 exist. GR5 0x44 gives mode 4 with extended writes
        // on, but mode 0, a plain store, with them off.
        uint8_t mode = vgaCore.gc.reg(Gd6Adapter::GR5) & kWriteModeMask;
        if (!(vgaCore.gc.reg(Gd6Adapter::GR0B) & kGr0bExtendedWrites))
            mode &= 3;
        return mode;
    }

    // What the window does with an access follows GR5, GR9 and GR0B alone,
    // and they change only when written, while a driver reading or writing
    // pixels one at a time makes an access per pixel: the window is decoded
    // at each write of one of them rather than at every access.
    struct WindowDecode {
        uint32_t base = 0; // bank base in video memory
        uint8_t mode = kWriteModeStore;
        bool expanding = false;
        uint8_t gr0b = 0;
        uint32_t pixelBytes = 0; // of colour expansion; 0 when GR0B selects none
    };

    void decodeWindow() {
        win.base = bankBase();
        win.mode = writeMode();
        win.expanding = win.mode == kWriteModeExpand || win.mode == kWriteModeExpandOpaque;
        win.gr0b = vgaCore.gc.reg(Gd6Adapter::GR0B);
        // With both size bits set, 16-bit pixels win.
        win.pixelBytes = (win.gr0b & kGr0bBy16) ? 2 : (win.gr0b & kGr0bBy8) ? 1 : 0;
    }

    // The reports are made out of line: an access that goes well then builds
    // no message and sets up no room for one.
    [[gnu::noinline, gnu::cold]] void busyAccess(const char *what, uint32_t offset) {
        fail(std::string("processor ") + what + " of the window at " + hex(offset) +
             " while the engine is busy");
    }
    [[gnu::noinline, gnu::cold]] void readWhileExpanding(uint32_t offset) {
        fail("processor read of the window at " + hex(offset) +
             " in a colour-expansion write mode");
    }
    [[gnu::noinline, gnu::cold]] void beyondMemory(const char *what, uint32_t offset) {
        fail(std::string("window ") + what + " at " + hex(offset) +
             " beyond video memory (bank base " + hex(win.base) + ")");
    }

    // Inline in the window's accessors: one call an access, not two.
    [[gnu::always_inline]] uint32_t readWindow(uint32_t offset, int width) {
        // If the report returns, the access still goes ahead.
        if (core.busy())
            busyAccess("read", offset);
        if (win.expanding) {
            readWhileExpanding(offset);
            return 0;
        }
        // The sum is taken in 64 bits so a large bank base plus offset cannot wrap below the
        // memory size.
        const uint64_t addr = uint64_t(win.base) + offset;
        if (addr + uint64_t(width) > vram.size()) {
            beyondMemory("read", offset);
            return 0;
        }
        return loadAccessBytes(vram.data() + addr, width);
    }

    [[gnu::always_inline]] void writeWindow(uint32_t offset, int width, uint32_t value) {
        if (core.busy())
            busyAccess("write", offset);
        const uint64_t addr = uint64_t(win.base) + offset;
        // The whole access is stored at once only in store mode and fully in range. Otherwise it
        // is split into bytes, lowest first, so a store crossing the end writes the bytes inside
        // and reports each byte beyond.
        if (win.mode == kWriteModeStore && addr + uint64_t(width) <= vram.size()) {
            storeAccessBytes(vram.data() + addr, width, value);
            return;
        }
        for (int i = 0; i < width; i++)
            writeByte(offset + uint32_t(i), uint8_t(value >> (8 * i)));
    }

    void writeByte(uint32_t offset, uint8_t byte) {
        if (win.expanding) {
            expand(offset, byte, win.mode == kWriteModeExpandOpaque);
            return;
        }
        // Modes other than 0, 4 and 5 are reported and the byte is dropped.
        if (win.mode != kWriteModeStore) {
            fail("processor write in unsupported write mode " + hex(win.mode));
            return;
        }
        uint64_t addr = uint64_t(win.base) + offset;
        if (addr >= vram.size()) {
            beyondMemory("write", offset);
            return;
        }
        vram.data()[addr] = byte;
    }

    void expand(uint32_t offset, uint8_t byte, bool opaque) {
        const uint32_t pixelBytes = win.pixelBytes;
        if (pixelBytes == 0) {
            fail("colour-expansion write with GR0B " + hex(win.gr0b) +
                 " selecting neither 8-bit nor 16-bit pixels");
            return;
        }
        // Each window byte stands for 8 pixels, so bank base and offset both scale by 8 x pixel
        // bytes. Offset 0x10 at base 0 with 16-bit pixels writes bytes 0x100 to 0x10F.
        uint64_t addr = (uint64_t(win.base) + offset) * 8 * pixelBytes;
        if (addr + 8 * pixelBytes > vram.size()) {
            fail("colour-expansion write at " + hex(offset) + " beyond video memory");
            return;
        }
        // Counts window bytes expanded, not pixels.
        expandedBytes++;
        const BltRegs &r = core.regs();
        for (uint32_t k = 0; k < 8; k++) {
            // Bit 7 is the leftmost pixel. A 0 bit is skipped in mode 4 and takes the background
            // colour in mode 5.
            bool on = (byte >> (7 - k)) & 1;
            if (!on && !opaque)
                continue;
            uint32_t colour = on ? r.fg : r.bg;
            for (uint32_t b = 0; b < pixelBytes; b++)
                vram.data()[addr + k * pixelBytes + b] = uint8_t(colour >> (8 * b));
        }
    }

    VideoMemory vram;
    vga::VgaCore vgaCore;
    CirrusBltCore core;
    CirrusBltGr gr;
    Gd6Window window;
    CirrusCursor cursor;
    uint8_t *windowHost = nullptr;
    uint32_t windowLength = 0;
    // GR9 values as written, kept until clearBankWrites.
    std::vector<uint8_t> bankWrites;
    uint64_t expandedBytes = 0;
    // Resets still needed before status reads stop forcing Busy.
    int hangResets = 0;
    WindowDecode win;
    Gd6Adapter::WaitStats stats;
};

// Both accessors forward to the board's inline paths, so the decode state stays in one place.
uint32_t Gd6Window::read(uint32_t offset, int width) {
    return board_.readWindow(offset, width);
}

void Gd6Window::write(uint32_t offset, int width, uint32_t value) {
    board_.writeWindow(offset, width, value);
}

Gd6Adapter::Gd6Adapter(const std::string &model, graf::Config &cfg, Machine &m)
    : model_(model), board_(m.own<Gd6Board>(model, cfg, m)) {}

VideoMemory *Gd6Adapter::vram() {
    return &board_->vram;
}
void Gd6Adapter::drain() {
    board_->core.drain();
}
uint32_t Gd6Adapter::displayPitch() const {
    return cirrusDisplayPitch(board_->vgaCore.crtc);
}

vga::VgaCore &Gd6Adapter::vga() {
    return board_->vgaCore;
}
CirrusBltCore &Gd6Adapter::blt() {
    return board_->core;
}
uint8_t *Gd6Adapter::window() const {
    return board_->windowHost;
}
uint32_t Gd6Adapter::windowLength() const {
    return board_->windowLength;
}
uint32_t Gd6Adapter::memSize() const {
    return static_cast<uint32_t>(board_->vram.size());
}
uint8_t Gd6Adapter::gr(uint8_t index) const {
    return board_->vgaCore.gc.reg(index);
}
uint8_t Gd6Adapter::sr(uint8_t index) const {
    return board_->vgaCore.seq.reg(index);
}
uint32_t Gd6Adapter::bankBase() const {
    return board_->bankBase();
}
uint32_t Gd6Adapter::granularity() const {
    return board_->granularity();
}
const std::vector<uint8_t> &Gd6Adapter::bankWrites() const {
    return board_->bankWrites;
}
void Gd6Adapter::clearBankWrites() {
    board_->bankWrites.clear();
}
uint64_t Gd6Adapter::expandedBytes() const {
    return board_->expandedBytes;
}
const CirrusCursor &Gd6Adapter::cursor() const {
    return board_->cursor;
}

void Gd6Adapter::hangEngine(int resetsToRecover) {
    // A negative count is treated as 0, which leaves the engine unhung.
    board_->hangResets = resetsToRecover < 0 ? 0 : resetsToRecover;
}
bool Gd6Adapter::hung() const {
    return board_->hangResets > 0;
}
const Gd6Adapter::WaitStats &Gd6Adapter::waitStats() const {
    return board_->stats;
}
void Gd6Adapter::clearWaitStats() {
    board_->stats = WaitStats{};
}

std::string Gd6Adapter::describe() const {
    std::string s = model_ + ": " + std::to_string(memSize() / 1024) + " KB";
    s += ", window at " + hex(bankBase()) + " (GR9 " + hex(gr(GR9)) + ", " +
         std::to_string(granularity() / 1024) + " KB banks)";
    s += ", GR5 " + hex(gr(GR5)) + ", GR0B " + hex(gr(GR0B));
    // The busy state comes from the engine alone; a forced hang shows only as the trailing
    // "(hung)".
    s += board_->core.busy() ? ", engine busy" : ", engine idle";
    s += ", cursor ";
    const CirrusCursor &c = cursor();
    if (c.enabled())
        s += std::to_string(c.size()) + " x " + std::to_string(c.size()) + " at (" +
             std::to_string(c.x()) + ", " + std::to_string(c.y()) + ")";
    else
        s += "off";
    if (hung())
        s += " (hung)";
    return s;
}

namespace {

// gd5434 differs from gd5428 here only in its 2 MB default memory size.
AdapterRegistration gd5428("gd5428", adapterFactory<Gd6Adapter>("gd5428"));
AdapterRegistration gd5434("gd5434", adapterFactory<Gd6Adapter>("gd5434"));

} // namespace

} // namespace sim
