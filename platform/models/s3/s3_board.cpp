// The "s3" board model; its registers and choices are listed in s3_board.h.
#include "models/s3/s3_board.h"

#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {

// Builds the "s3" board: video memory, the VGA core, the locked CRTC ports, and the engine with
// its ports, its memory-mapped window and the hardware cursor. Engine geometry is not configured;
// it follows CR50 through the CRTC write hook, and the constructor replays the current CR50 so the
// engine starts consistent with it. MEMORYMAP chooses how the default memory area is mapped: as a
// linear aperture over video memory or as the engine window device. S3Adapter forwards its queries
// to the board it owns.
constexpr uint8_t CR36 = 0x36, CR40 = 0x40, CR50 = 0x50;
constexpr uint8_t SR1 = 0x01, kSr1ScreenOff = 0x20;

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

// The CR36 memory code of a supported size.
uint8_t memoryCode(uint32_t size) {
    // Also validates the size: any value not listed throws, which is why memSizeOf calls this.
    switch (size) {
    case 0x400000:
        return 0x00;
    case 0x300000:
        return 0x40;
    case 0x200000:
        return 0x80;
    case 0x100000:
        return 0xC0;
    case 0x80000:
        return 0xE0;
    default:
        throw std::invalid_argument("s3 board: no memory size " + hex(size) +
                                    " (0.5, 1, 2, 3 or 4 MB)");
    }
}

uint32_t memSizeOf(const graf::Config &cfg) {
    auto it = cfg.ints.find("MEMSIZE");
    uint32_t size =
        it == cfg.ints.end() ? S3Adapter::kDefaultMemSize : static_cast<uint32_t>(it->second);
    // The result is discarded; the call is made only for its throw.
    memoryCode(size);
    return size;
}

bool engineWindowOf(const graf::Config &cfg) {
    auto it = cfg.strings.find("MEMORYMAP");
    // The comparison is exact, so "Linear" throws.
    if (it == cfg.strings.end() || it->second == "linear")
        return false;
    if (it->second == "engine")
        return true;
    throw std::invalid_argument("s3 board: MEMORYMAP is \"linear\" or \"engine\", not \"" +
                                it->second + "\"");
}

// The engine's line length in pixels from CR50, 0 for a code with none.
uint32_t lineWidthOf(uint8_t cr50) {
    // The mask keeps bits 7, 6 and 0, so 0x91 gives 0x81, which is 1600 pixels; bits 5-4 go to the
    // pixel size instead.
    switch (cr50 & 0xC1) {
    case 0x00:
        return 1024;
    case 0x01:
        return 1152;
    case 0x40:
        return 640;
    case 0x80:
        return 800;
    case 0x81:
        return 1600;
    case 0xC0:
        return 1280;
    // This covers 0x41 and 0xC1.
    default:
        return 0;
    }
}

} // namespace

class S3Board {
  public:
    // The initialisers run in declaration order: cursor takes vga.crtc, and vga is declared before
    // it.
    S3Board(graf::Config &cfg, Machine &m)
        : vram(memSizeOf(cfg)), core(vram, s3ChipParams()), ports(core, enginePortsOn, this),
          window(core), cursor(vram, vga.crtc), crtcPorts(vga, "s3 board") {
        vga.attach(m);
        crtcPorts.attach(m);
        ports.attach(m);
        // Unlike s3_pilo, CR36 here always follows the memory size and is not configurable.
        vga.crtc.setReg(CR36, memoryCode(static_cast<uint32_t>(vram.size())));
        // Only CR50 writes are acted on; every other index passes through unchanged.
        vga.crtc.onWrite = [this](uint8_t index, uint8_t value) {
            if (index == CR50)
                cr50Written(value);
        };
        // The hook sees only later writes, so the current CR50 is applied once here.
        cr50Written(vga.crtc.reg(CR50));
        mapAreas(cfg, m);
    }

    void cr50Written(uint8_t value) {
        // The line length is updated even when the pixel size below is rejected.
        core.setLinePixels(lineWidthOf(value));
        // Bits 5-4 choose the size, so 0x91 gives 1, which is 16 bits.
        switch ((value >> 4) & 0x03) {
        case 0:
            core.setPixelBits(8);
            break;
        case 1:
            core.setPixelBits(16);
            break;
        case 3:
            core.setPixelBits(32);
            break;
        default:
            // The pixel size keeps its previous setting.
            Machine::current().fail("s3 board: CR50 " + hex(value) +
                                    " selects pixel length 2, which the engine has not");
            break;
        }
    }

    // CR40 bit 0 switches the engine's ports on: the gate they ask at every
    // access.
    static bool enginePortsOn(const void *board) {
        return (static_cast<const S3Board *>(board)->vga.crtc.reg(CR40) & 0x01) != 0;
    }

    void mapAreas(graf::Config &cfg, Machine &m) {
        const bool engine = engineWindowOf(cfg);
        for (auto &area : cfg.areas) {
            // Only unnamed areas and MEMORY are mapped here; if several qualify, memory and
            // engineWindow keep the last one.
            if (!area.name.empty() && area.name != "MEMORY")
                continue;
            if (engine) {
                // The area must hold the whole 64 KB window.
                if (area.length < S3EngineWindow::kSize)
                    throw std::invalid_argument(
                        "s3 board: the engine window is 64 KB, MEMORY is only " + hex(area.length) +
                        " bytes");
                memory = m.addArea("MEMORY", area.physBase, area.length);
                m.mapDevice(memory, S3EngineWindow::kSize, &window);
            } else {
                // The linear aperture is backed by vram itself.
                memory = m.addLinearAperture("MEMORY", area.physBase, area.length, vram);
            }
            area.mapped = memory;
            engineWindow = engine;
        }
        mapPlainAreas(cfg, m);
    }

    VideoMemory vram;
    vga::VgaCore vga;
    S3EngineCore core;
    S3EnginePorts ports;
    S3EngineWindow window;
    S3Cursor cursor;
    S3LockedCrtc crtcPorts;
    // Null until an area is mapped in mapAreas.
    uint8_t *memory = nullptr;
    bool engineWindow = false;
};

S3Adapter::S3Adapter(const std::string &model, graf::Config &cfg, Machine &m)
    : model_(model), board_(m.own<S3Board>(cfg, m)) {}

VideoMemory *S3Adapter::vram() {
    return &board_->vram;
}
void S3Adapter::drain() {
    board_->core.drain();
}
vga::VgaCore &S3Adapter::vga() {
    return board_->vga;
}
S3EngineCore &S3Adapter::engine() {
    return board_->core;
}
const S3Cursor &S3Adapter::cursor() const {
    return board_->cursor;
}
uint32_t S3Adapter::memSize() const {
    return static_cast<uint32_t>(board_->vram.size());
}
uint8_t *S3Adapter::memory() const {
    return board_->memory;
}
bool S3Adapter::engineWindow() const {
    return board_->engineWindow;
}
uint8_t S3Adapter::cr(uint8_t index) const {
    return board_->vga.crtc.reg(index);
}
uint8_t S3Adapter::sr(uint8_t index) const {
    return board_->vga.seq.reg(index);
}
bool S3Adapter::monoCrtc() const {
    // Bit 0 clear selects the 0x3B4/0x3BA port pair.
    return (board_->vga.misc.value() & 0x01) == 0;
}
bool S3Adapter::blanked() const {
    return (sr(SR1) & kSr1ScreenOff) != 0;
}
bool S3Adapter::enginePortsOn() const {
    return (cr(CR40) & 0x01) != 0;
}
const std::vector<vga::IndexedRegisters::Write> &S3Adapter::lockedWrites() const {
    return board_->crtcPorts.lockedWrites;
}
// Lets a caller check the locked writes one step at a time.
void S3Adapter::clearLockedWrites() {
    board_->crtcPorts.lockedWrites.clear();
}

uint32_t S3Adapter::displayPitch() const {
    const S3EngineCore &e = board_->core;
    // 1024 pixels of 16 bits give 2048; a CR50 code with no line length gives 0.
    return e.linePixels() * uint32_t(e.pixelBits()) / 8;
}

std::string S3Adapter::describe() const {
    const S3EngineCore &e = board_->core;
    std::string s = model_ + ": " + std::to_string(memSize() / 1024) + " KB";
    s += engineWindow() ? ", engine window" : ", linear frame buffer";
    s += ", lines of " + std::to_string(e.linePixels()) + " pixels of " +
         std::to_string(e.pixelBits()) + " bits";
    s += enginePortsOn() ? ", engine ports on" : ", engine ports off";
    s += blanked() ? ", blanked" : ", picture on";
    s += ", cursor ";
    const S3Cursor &c = cursor();
    // A disabled cursor prints only "off", not its position or image offset.
    if (c.enabled())
        s += "at (" + std::to_string(c.x()) + ", " + std::to_string(c.y()) + ") image " +
             hex(c.imageOffset());
    else
        s += "off";
    return s;
}

namespace {

AdapterRegistration s3("s3", adapterFactory<S3Adapter>("s3"));

} // namespace

} // namespace sim
