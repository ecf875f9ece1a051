// The "nelto" board model; its registers and choices are listed in
// nelto_board.h.
#include "models/s3/nelto_board.h"

#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {

// Numbers of CRTC registers read by this board: the display pitch, the engine's decode gates and
// window address, and the colour stacks.
constexpr uint8_t CR13 = 0x13, CR45 = 0x45, CR4A = 0x4A, CR4B = 0x4B, CR51 = 0x51, CR53 = 0x53,
                  CR58 = 0x58, CR59 = 0x59, CR5A = 0x5A;
// CR53 bit 3 turns the memory-mapped engine registers on, and CR58 bit 4 turns the linear window
// on. Both must be set for the engine's registers to be decoded.
constexpr uint8_t kCr53Mmio = 0x08, kCr58Linear = 0x10;

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// A missing ENGINE setting means stopped. An unrecognised word throws when the board is built.
NeltoEngine::Start startOf(const graf::Config &cfg) {
    auto it = cfg.strings.find("ENGINE");
    if (it == cfg.strings.end() || it->second == "stopped")
        return NeltoEngine::Start::Stopped;
    if (it->second == "running")
        return NeltoEngine::Start::Running;
    if (it->second == "never")
        return NeltoEngine::Start::Never;
    if (it->second == "hangs")
        return NeltoEngine::Start::Hangs;
    throw std::invalid_argument("nelto board: ENGINE is \"stopped\", \"running\", \"never\" or "
                                "\"hangs\", not \"" +
                                it->second + "\"");
}

// Returns the first unnamed area or the first area named MEMORY. The engine's registers are placed
// at a fixed offset inside that area.
const graf::MemoryArea &memoryArea(const graf::Config &cfg) {
    for (const graf::MemoryArea &a : cfg.areas)
        if (a.name.empty() || a.name == "MEMORY")
            return a;
    throw std::invalid_argument("nelto board: no MEMORY area");
}

} // namespace

// The engine's register window, behind the chip's decoding registers.
class NeltoWindow : public MemDevice {
  public:
    NeltoWindow(VideoMemory &vram, Machine &m, NeltoEngine::Start start, const vga::Crtc &crtc,
                uint32_t physBase)
        : engine(vram, m, start), crtc_(crtc), physBase_(physBase) {}

    uint32_t read(uint32_t offset, int width) override {
        checkDecoding();
        return engine.read(offset, width);
    }
    void write(uint32_t offset, int width, uint32_t value) override {
        checkDecoding();
        engine.write(offset, width, value);
    }
    // The decoding registers stay as they are while the engine takes a run,
    // so one look serves every word. Without decoding, each word is counted
    // and reported on its own, as a single write is.
    uint32_t writeRun(uint32_t offset, int width, const uint32_t *values, uint32_t count) override {
        // The undecoded path returns whatever the base run reports, rather than assuming the whole
        // run was taken.
        if (!decoded())
            return MemDevice::writeRun(offset, width, values, count);
        checkDecoding();
        engine.writeRun(offset, width, values, count);
        return count;
    }

    NeltoEngine engine;
    int undecoded = 0;

  private:
    // Every access asks, a host data word included: the register reads are
    // taken inline rather than called one by one.
    [[gnu::flatten]] bool decoded() const {
        // CR59 and CR5A give address bits 31-24 and 23-16 of the linear window. They must equal
        // the top half of MEMORY's base: for base 0xE0000000, CR59 must be 0xE0 and CR5A must be
        // 0x00.
        return (crtc_.reg(CR53) & kCr53Mmio) && (crtc_.reg(CR58) & kCr58Linear) &&
               (uint32_t(crtc_.reg(CR59)) << 24 | uint32_t(crtc_.reg(CR5A)) << 16) ==
                   (physBase_ & 0xFFFF0000u);
    }
    // fault_ holds the last reason reported. Each undecoded access is counted, but a reason is
    // reported again only when it changes, or after a decoded access has cleared it.
    void checkDecoding() {
        // Decoded, as for nearly every access: nothing to say.
        if (decoded()) {
            if (!fault_.empty())
                fault_.clear();
            return;
        }
        const uint8_t cr53 = crtc_.reg(CR53), cr58 = crtc_.reg(CR58);
        const uint32_t window = uint32_t(crtc_.reg(CR59)) << 24 | uint32_t(crtc_.reg(CR5A)) << 16;
        std::string why;
        // The reasons are checked in order, so only the first gate that is off is named.
        if (!(cr53 & kCr53Mmio))
            why = "the memory-mapped registers are off (CR53 " + hex(cr53) + ")";
        else if (!(cr58 & kCr58Linear))
            why = "the linear window is off (CR58 " + hex(cr58) + ")";
        else if (window != (physBase_ & 0xFFFF0000u))
            why = "the linear window is at " + hex(window) + " (CR59, CR5A), MEMORY at " +
                  hex(physBase_);
        if (!why.empty()) {
            undecoded++;
            if (why != fault_)
                Machine::current().fail("nelto board: engine register access while " + why);
        }
        fault_ = why;
    }

    const vga::Crtc &crtc_;
    uint32_t physBase_;
    std::string fault_;
};

NeltoAdapter::NeltoAdapter(graf::Config &cfg, Machine &m) : S3Adapter("nelto", cfg, m) {
    const graf::MemoryArea &area = memoryArea(cfg);
    // MEMORY must be large enough to hold the whole engine register window at kEngineOffset. A
    // shorter area throws before anything is mapped.
    if (area.length < kEngineOffset + neltoreg::kWindowSize)
        throw std::invalid_argument("nelto board: MEMORY must reach the engine's registers at " +
                                    hex(kEngineOffset) + ", it is " + hex(area.length) + " bytes");
    vga::Crtc &crtc = vga().crtc;
    window_ = m.own<NeltoWindow>(*vram(), m, startOf(cfg), crtc, area.physBase);
    m.mapDevice(memory() + kEngineOffset, neltoreg::kWindowSize, window_);

    // Any hook already installed is kept and called first, so the stack tracking below adds to it
    // and does not replace it.
    auto written = crtc.onWrite;
    crtc.onWrite = [this, written](uint8_t index, uint8_t value) {
        if (written)
            written(index, value);
        // CR4A and CR4B each take up to three writes into their own stack. The position advances
        // on each write.
        if (index == CR4A)
            stackWrite(fg_, fgCount_, index, value);
        else if (index == CR4B)
            stackWrite(bg_, bgCount_, index, value);
    };
    auto read = crtc.onRead;
    crtc.onRead = [this, read](uint8_t index, uint8_t stored) {
        // Reading CR45 resets both stack positions, so the next CR4A and CR4B writes start from
        // the first entry again.
        if (index == CR45)
            fgCount_ = bgCount_ = 0;
        return read ? read(index, stored) : stored;
    };
}

void NeltoAdapter::stackWrite(std::array<uint8_t, 3> &stack, int &count, uint8_t reg,
                              uint8_t value) {
    // A fourth write without a CR45 read in between is reported and dropped. The three values
    // already stacked are kept.
    if (count >= 3) {
        Machine::current().fail("nelto board: CR" + hex(reg).substr(2) +
                                " written a fourth time without a read of CR45");
        return;
    }
    stack[size_t(count++)] = value;
}

NeltoEngine &NeltoAdapter::neltoEngine() {
    return window_->engine;
}

int NeltoAdapter::undecodedAccesses() const {
    return window_->undecoded;
}

void NeltoAdapter::drain() {
    S3Adapter::drain();
    // The S3 core is drained first, and then the engine behind the window.
    window_->engine.drain();
}

uint32_t NeltoAdapter::displayPitch() const {
    // CR13 gives the low 8 bits and CR51 bits 5-4 give bits 9-8 of the pitch, counted in 8-byte
    // units. For example, CR13 = 0x50 with CR51 = 0 gives 640 bytes, and with CR51 = 0x10 gives
    // 2688.
    return (uint32_t(cr(CR13)) | uint32_t((cr(CR51) >> 4) & 3) << 8) * 8;
}

std::string NeltoAdapter::describe() const {
    const NeltoEngine &e = window_->engine;
    std::string s = "nelto: " + std::to_string(memSize() / 1024) + " KB";
    s += ", display line " + std::to_string(displayPitch()) + " bytes";
    s += e.running() ? ", engine running" : ", engine stopped";
    s += blanked() ? ", blanked" : ", picture on";
    s += ", cursor ";
    const S3Cursor &c = cursor();
    if (c.enabled())
        s += "at (" + std::to_string(c.x()) + ", " + std::to_string(c.y()) + ") image " +
             hex(c.imageOffset());
    else
        s += "off";
    return s;
}

namespace {

// Registers "nelto" through a static object. Each configuration that names it gets a fresh
// adapter.
AdapterRegistration
    neltoRegistration("nelto", [](graf::Config &cfg, Machine &m) -> std::unique_ptr<Adapter> {
        return std::make_unique<NeltoAdapter>(cfg, m);
    });

} // namespace

} // namespace sim
