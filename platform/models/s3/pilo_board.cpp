// The "s3_pilo" board model; its registers, keys and choices are listed in
// pilo_board.h.
#include "models/s3/pilo_board.h"

#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {

constexpr uint8_t CR36 = 0x36, CR40 = 0x40;
constexpr uint8_t CR32 = 0x32, CR42 = 0x42;
constexpr uint8_t SR1 = 0x01, kSr1ScreenOff = 0x20;
constexpr uint32_t kHalfColumns = 1024;

// Gives at least two upper-case hex digits and wider values in full, so 0x80000 becomes "0x80000";
// 16 bytes hold any 32-bit value.
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

// A missing key gives the fallback; a present value is cast to int.
int intOf(const graf::Config &cfg, const char *key, int fallback) {
    auto it = cfg.ints.find(key);
    return it == cfg.ints.end() ? fallback : static_cast<int>(it->second);
}

uint32_t memSizeOf(const graf::Config &cfg) {
    // Only the three exact sizes pass, so 0x180000 throws.
    int size = intOf(cfg, "MEMSIZE", static_cast<int>(PiloAdapter::kDefaultMemSize));
    if (size != 0x80000 && size != 0x100000 && size != 0x200000)
        throw std::invalid_argument("s3_pilo board: no memory size " +
                                    hex(static_cast<uint32_t>(size)) + " (0.5, 1 or 2 MB)");
    return static_cast<uint32_t>(size);
}

// Bits 6-5 of CR36 by size.
uint8_t memoryCode(uint32_t size) {
    switch (size) {
    case 0x80000:
        return 0xE0;
    case 0x100000:
        return 0xC0;
    // Only 2 MB reaches here, because memSizeOf has already rejected every other size.
    default:
        return 0x80;
    }
}

uint32_t lineOf(const graf::Config &cfg) {
    int line = intOf(cfg, "ENGINELINE", 1024);
    if (line != 1024 && line != 1280 && line != 2048)
        throw std::invalid_argument("s3_pilo board: ENGINELINE is 1024, 1280 or 2048, not " +
                                    std::to_string(line));
    return static_cast<uint32_t>(line);
}

int bitsOf(const graf::Config &cfg) {
    int bits = intOf(cfg, "ENGINEBITS", 8);
    if (bits != 4 && bits != 8)
        throw std::invalid_argument("s3_pilo board: ENGINEBITS is 4 or 8, not " +
                                    std::to_string(bits));
    return bits;
}

bool byteHalvesOf(const graf::Config &cfg) {
    // Only 0 and 1 are accepted; 2 throws rather than counting as on.
    int on = intOf(cfg, "BYTEHALVES", 0);
    if (on != 0 && on != 1)
        throw std::invalid_argument("s3_pilo board: BYTEHALVES is 0 or 1");
    return on == 1;
}

uint8_t byteOf(const graf::Config &cfg, const char *key, uint8_t fallback) {
    // The value is range-checked before narrowing, so CR36 = 0x1E0 throws instead of being cut to
    // 0xE0.
    int v = intOf(cfg, key, fallback);
    if (v < 0 || v > 0xFF)
        throw std::invalid_argument(std::string("s3_pilo board: ") + key + " is a byte");
    return static_cast<uint8_t>(v);
}

// The engine's ports on a board that has no engine: the bus floats.
class NoEnginePorts : public PortDevice {
  public:
    // A read of width 1 gives 0xFF and any other width gives 0xFFFF.
    uint32_t in(uint16_t, int width) override { return width == 1 ? 0xFFu : 0xFFFFu; }
    void out(uint16_t, int, uint32_t) override {}
};

} // namespace

class PiloBoard {
  public:
    // The initialisers run in declaration order: vram before core, which takes it, and vga before
    // crtcPorts. The line, bits and byteHalves checks therefore throw before any attach below.
    PiloBoard(graf::Config &cfg, Machine &m)
        : vram(memSizeOf(cfg)), core(vram, s3ChipParams()), ports(core, enginePortsOn, this),
          crtcPorts(vga, "s3_pilo board"), line(lineOf(cfg)), bits(bitsOf(cfg)),
          byteHalves(byteHalvesOf(cfg)) {
        // The high byte of x sits at column x + 1024, so BYTEHALVES = 1 with ENGINELINE = 1280
        // throws.
        if (byteHalves && (bits != 8 || line != 2048))
            throw std::invalid_argument(
                "s3_pilo board: the byte-halves picture needs an 8-bit engine line of 2048");
        vga.attach(m);
        crtcPorts.attach(m);
        // With ENGINE = 0, each engine port in the chip parameters is attached to noEngine, so it
        // reads all ones and drops writes.
        if (intOf(cfg, "ENGINE", 1)) {
            ports.attach(m);
        } else {
            for (const S3PortRole &p : s3ChipParams().ports)
                m.attachPorts(p.port, 2, &noEngine, 2);
        }
        core.setPixelBits(bits);
        core.setLinePixels(line);
        // Power-on: the queue is empty, as a status read would show.
        core.readStatus();
        // Called after the power-on status read, so the statistics start at zero.
        core.clearStats();
        // The default follows the actual memory size, but a configured CR36 is any byte and is not
        // checked against MEMSIZE.
        vga.crtc.setReg(CR36, byteOf(cfg, "CR36", memoryCode(static_cast<uint32_t>(vram.size()))));
        vga.crtc.setReg(CR32, byteOf(cfg, "CR32", 0));
        vga.crtc.setReg(CR42, byteOf(cfg, "CR42", 0));
        mapPlainAreas(cfg, m);
    }

    // CR40 bit 0 switches the engine's ports on: the gate they ask at every
    // access.
    static bool enginePortsOn(const void *board) {
        // board is the this pointer handed to ports in the constructor.
        return (static_cast<const PiloBoard *>(board)->vga.crtc.reg(CR40) & 0x01) != 0;
    }

    // The byte of an 8-bit engine pixel, or null outside video memory.
    uint8_t *byteAt(uint64_t offset) {
        // Callers read null as 0 and skip writes to it, so an offset past the end never touches
        // memory.
        return offset < vram.size() ? vram.data() + offset : nullptr;
    }

    VideoMemory vram;
    vga::VgaCore vga;
    S3EngineCore core;
    S3EnginePorts ports;
    NoEnginePorts noEngine;
    S3LockedCrtc crtcPorts;
    // Engine pixels per line: 1024, 1280 or 2048.
    uint32_t line;
    // 4 or 8.
    int bits;
    // Set only together with 8 bits and a 2048 line, as the constructor requires.
    bool byteHalves;
};

// The board is created through m.own, and the adapter keeps only a pointer to it.
PiloAdapter::PiloAdapter(const std::string &model, graf::Config &cfg, Machine &m)
    : model_(model), board_(m.own<PiloBoard>(cfg, m)) {}

VideoMemory *PiloAdapter::vram() {
    return &board_->vram;
}
void PiloAdapter::drain() {
    board_->core.drain();
}
vga::VgaCore &PiloAdapter::vga() {
    return board_->vga;
}
S3EngineCore &PiloAdapter::engine() {
    return board_->core;
}
uint32_t PiloAdapter::memSize() const {
    return static_cast<uint32_t>(board_->vram.size());
}
uint8_t PiloAdapter::cr(uint8_t index) const {
    return board_->vga.crtc.reg(index);
}
uint8_t PiloAdapter::sr(uint8_t index) const {
    return board_->vga.seq.reg(index);
}
bool PiloAdapter::blanked() const {
    return (sr(SR1) & kSr1ScreenOff) != 0;
}
bool PiloAdapter::enginePortsOn() const {
    return (cr(CR40) & 0x01) != 0;
}
bool PiloAdapter::byteHalves() const {
    return board_->byteHalves;
}
const std::vector<vga::IndexedRegisters::Write> &PiloAdapter::lockedWrites() const {
    return board_->crtcPorts.lockedWrites;
}

uint32_t PiloAdapter::displayPitch() const {
    // The pitch in bytes is pixels × bits / 8: a 1280 line of 4-bit pixels gives 640, and a
    // byte-halves picture gives 2048.
    return board_->line * uint32_t(board_->bits) / 8;
}

bool PiloAdapter::nonLinearPicture() const {
    // Only the plain 8-bit layout has one stored byte per picture pixel.
    return board_->bits == 4 || board_->byteHalves;
}

uint32_t PiloAdapter::pictureAt(int x, int y) const {
    PiloBoard &b = *board_;
    if (x < 0 || y < 0)
        return 0;
    // This is the index in engine pixels, so (5, 2) on a 1024 line is 2053.
    const uint64_t pixel = uint64_t(y) * b.line + uint64_t(x);
    if (b.byteHalves) {
        // Each half is bounded on its own. Pixel 3 of row 0 reads its low byte at 3 and its high
        // byte at 1027, and a half past the end reads as 0.
        const uint8_t *lo = b.byteAt(pixel), *hi = b.byteAt(pixel + kHalfColumns);
        return (lo ? *lo : 0u) | (hi ? uint32_t(*hi) << 8 : 0u);
    }
    if (b.bits == 4) {
        const uint8_t *p = b.byteAt(pixel / 2);
        if (!p)
            return 0;
        // Even pixels take the high nibble, so pixel 5 is the low nibble of byte 2.
        return (pixel % 2) == 0 ? uint32_t(*p >> 4) : uint32_t(*p & 0x0F);
    }
    const uint8_t *p = b.byteAt(pixel);
    return p ? *p : 0u;
}

// A row of the picture that lies wholly within video memory (the caller
// bounded it), in pixel values. The harness compares the picture a row at a
// time after every drawing step, and the sanitizers' checks on every byte
// kept these loops from vectorising, so they go without them.
__attribute__((no_sanitize("address", "undefined"))) static void
unpackRow(const uint8_t *mem, uint64_t first, int count, bool byteHalves, int bits, uint32_t *out) {
    // Each output value joins the low byte at column i with the high byte kHalfColumns further on.
    if (byteHalves) {
        const uint8_t *lo = mem + first, *hi = lo + kHalfColumns;
        for (int i = 0; i < count; i++)
            out[i] = uint32_t(lo[i]) | uint32_t(hi[i]) << 8;
    } else if (bits == 4) {
        // A right-hand nibble first, then whole bytes, then a left-hand one.
        const uint8_t *p = mem + first / 2;
        int i = 0;
        // For first = 5 and count = 4: out[0] is the low nibble of byte 2, out[1] and out[2] come
        // from byte 3, and out[3] is the high nibble of byte 4.
        if (first % 2)
            out[i++] = *p++ & 0x0Fu;
        for (; i + 1 < count; i += 2, p++) {
            out[i] = uint32_t(*p >> 4);
            out[i + 1] = *p & 0x0Fu;
        }
        if (i < count)
            out[i] = uint32_t(*p >> 4);
    } else {
        const uint8_t *p = mem + first;
        for (int i = 0; i < count; i++)
            out[i] = p[i];
    }
}

void PiloAdapter::pictureRow(int x, int y, int count, uint32_t *out) const {
    const PiloBoard &b = *board_;
    // When count is not positive, out is left untouched.
    if (count <= 0)
        return;
    // For a negative x or y these sums mean nothing; the sign test below sends such rows to the
    // fallback before they are used.
    const uint64_t first = uint64_t(y) * b.line + uint64_t(x);
    const uint64_t last = first + uint64_t(count) - 1; // the last pixel's
    // The last byte the row takes; a row that reaches past video memory (or
    // starts off the picture) goes pixel by pixel, as pictureAt() bounds it.
    const uint64_t end = b.byteHalves ? last + kHalfColumns : b.bits == 4 ? last / 2 : last;
    if (x < 0 || y < 0 || end >= b.vram.size()) {
        Adapter::pictureRow(x, y, count, out);
        return;
    }
    // On this path every byte the row reads is below vram.size().
    unpackRow(b.vram.data(), first, count, b.byteHalves, b.bits, out);
}

void PiloAdapter::setPictureAt(int x, int y, uint32_t value) {
    PiloBoard &b = *board_;
    // Writes at negative coordinates are dropped.
    if (x < 0 || y < 0)
        return;
    const uint64_t pixel = uint64_t(y) * b.line + uint64_t(x);
    if (b.byteHalves) {
        // Each half is written only if its own byte lies in memory, so a row near the end may get
        // its low byte alone.
        if (uint8_t *lo = b.byteAt(pixel))
            *lo = uint8_t(value);
        if (uint8_t *hi = b.byteAt(pixel + kHalfColumns))
            *hi = uint8_t(value >> 8);
        return;
    }
    if (b.bits == 4) {
        // The other nibble is kept and value is cut to 4 bits: 0x1A on an even pixel puts 0xA in
        // the high nibble.
        if (uint8_t *p = b.byteAt(pixel / 2))
            *p = (pixel % 2) == 0 ? uint8_t((*p & 0x0F) | (value & 0x0F) << 4)
                                  : uint8_t((*p & 0xF0) | (value & 0x0F));
        return;
    }
    if (uint8_t *p = b.byteAt(pixel))
        *p = uint8_t(value);
}

std::string PiloAdapter::describe() const {
    const PiloBoard &b = *board_;
    // Sizes are given in KB, so 2 MB reads "2048 KB".
    std::string s = model_ + ": " + std::to_string(memSize() / 1024) + " KB";
    s += ", engine lines of " + std::to_string(b.line) + " pixels of " + std::to_string(b.bits) +
         " bits";
    if (b.byteHalves)
        s += ", 16-bit picture in byte halves";
    s += enginePortsOn() ? ", engine ports on" : ", engine ports off";
    s += blanked() ? ", blanked" : ", picture on";
    return s;
}

namespace {

// The static object registers the factory under the model name "s3_pilo".
AdapterRegistration piloBoard("s3_pilo", adapterFactory<PiloAdapter>("s3_pilo"));

} // namespace

} // namespace sim
