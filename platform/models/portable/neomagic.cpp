// The "neomagic" board model; its registers, keys and choices are listed in
// neomagic.h.
#include "models/portable/neomagic.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {

// SR1 is the sequencer register whose bit 5 blanked() tests. kMaxMemory is the 4 MB upper bound on
// MEMSIZE.
constexpr uint8_t SR1 = 0x01, kSr1ScreenOff = 0x20;
constexpr uint32_t kMaxMemory = 0x400000;

// Formats a value as upper-case hex with a 0x prefix, e.g. 255 gives "0xFF". The 16-byte buffer
// holds any 32-bit value: "0xFFFFFFFF" is 10 characters plus the terminator.
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Returns the configured integer as it is, unchecked, or fallback when the key is absent.
int intOf(const graf::Config &cfg, const char *key, int fallback) {
    auto it = cfg.ints.find(key);
    return it == cfg.ints.end() ? fallback : it->second;
}

// A board that does not give its memory size has as much as its frame
// buffer maps (2 MB when it maps none).
uint32_t memSizeOf(const graf::Config &cfg) {
    // The default is MEM_BASE1's length, clamped to fit an int, or 2 MB without that area; if
    // several areas carry that name, the last one wins.
    int mapped = 0x200000;
    for (const graf::MemoryArea &area : cfg.areas)
        if (area.name == "MEM_BASE1")
            mapped = static_cast<int>(std::min<uint32_t>(area.length, 0x7FFFFFFF));
    // An explicit MEMSIZE overrides the default. Only 1 MB to 4 MB in whole 64 KB steps pass:
    // 0x180000 is accepted, 0x108000 fails the low-16-bit test, and a negative value fails the
    // lower bound.
    int size = intOf(cfg, "MEMSIZE", mapped);
    if (size < 0x100000 || static_cast<uint32_t>(size) > kMaxMemory || (size & 0xFFFF))
        throw std::invalid_argument("neomagic board: no memory size " +
                                    hex(static_cast<uint32_t>(size)));
    return static_cast<uint32_t>(size);
}

} // namespace

// The memory device laid over MEM_BASE2: each processor read or write there reaches the board's
// register block, with the offset from the area's start and the access width in bytes.
class NeoRegisters : public MemDevice {
  public:
    explicit NeoRegisters(NeoBoard &b) : board_(b) {}
    uint32_t read(uint32_t offset, int width) override;
    void write(uint32_t offset, int width, uint32_t value) override;

  private:
    NeoBoard &board_;
};

namespace {

using Engine = NeoAdapter::Engine;

// Engine registers, byte offsets.
constexpr uint32_t kStatus = 0, kMode = 2, kCommand = 4, kForeground = 12, kBackground = 16,
                   kPitches = 20, kSrcBit = 32, kSource = 36, kDestination = 44, kSize = 48,
                   kEngineEnd = 52, kCursorBytes = 24;
// The status word reads kBusyBit while busy() holds. kAddressXY is command bit 25, which on the
// 2200 selects y << 16 | x addressing.
constexpr uint32_t kBusyBit = 1;
constexpr uint32_t kAddressXY = 0x02000000;

// Only CHIPCODE's low byte chooses the engine, so 0x105 still gives the 2200.
Engine engineOf(int chipCode) {
    switch (chipCode & 0xFF) {
    case 2:
    case 3:
    case 4:
    case 0x53:
        return Engine::Gen209X;
    case 5:
        return Engine::Gen2200;
    default:
        return Engine::None;
    }
}

// Bit (s x 2 + d) of the 4-bit op is the result for source bit s and
// destination bit d.
uint32_t ropOf(uint32_t rop, uint32_t s, uint32_t d) {
    // ORs in one minterm per set bit: bit 0 where s and d are both 0, bit 3 where both are 1. So
    // 0xC yields s, 0xA yields d, 0x6 yields s ^ d and 0 clears. High bits set through ~s & ~d are
    // dropped by putPixel.
    uint32_t r = 0;
    if (rop & 1)
        r |= ~s & ~d;
    if (rop & 2)
        r |= ~s & d;
    if (rop & 4)
        r |= s & ~d;
    if (rop & 8)
        r |= s & d;
    return r;
}

// Bits 10-12 of the mode hold the code. For mode 0x0D00 the code is 3, so lines are 800 pixels
// (and bit 8 gives one byte per pixel). Codes 0, 1, 5 and 7 return 0, which decode() refuses for
// xy addressing.
int lineLengthOf(uint32_t code) {
    switch ((code >> 10) & 7) {
    case 2:
        return 640;
    case 3:
        return 800;
    case 4:
        return 1024;
    case 6:
        return 1280;
    default:
        return 0;
    }
}

} // namespace

// Holds the whole board. NeoRegisters forwards block accesses to readRegister() and
// writeRegister(). A write of the size word runs an operation at once in video memory, or, for an
// expansion, arms it for stream words. Status reads then count the busy state down while video
// memory stays guarded.
class NeoBoard {
  public:
    // Members are built in declaration order, so vram is sized and regs bound before the areas are
    // mapped onto them. CR1A gets CHIPCODE's whole low byte. A MEM_BASE2 of zero length gets no
    // register device. The remaining areas go to mapPlainAreas.
    NeoBoard(graf::Config &cfg, Machine &m)
        : vram(memSizeOf(cfg)), regs(*this), engine(engineOf(intOf(cfg, "CHIPCODE", 3))) {
        vgaCore.attach(m);
        vgaCore.crtc.setReg(NeoAdapter::CR1A, static_cast<uint8_t>(intOf(cfg, "CHIPCODE", 3)));
        vgaCore.gc.setReg(NeoAdapter::GR20, static_cast<uint8_t>(intOf(cfg, "GR20", 0x02)));
        for (auto &area : cfg.areas) {
            if (area.name == "MEM_BASE1") {
                area.mapped = m.addLinearAperture(area.name, area.physBase, area.length, vram);
            } else if (area.name == "MEM_BASE2" && area.length > 0) {
                uint8_t *host = m.addArea(area.name, area.physBase, area.length);
                m.mapDevice(host, area.length, &regs);
                area.mapped = host;
            }
        }
        mapPlainAreas(cfg, m);
    }

    // Every report is prefixed "neomagic: ". The callers return right after it, except a stray
    // cursor-area write, which is stored before being reported.
    void fail(const std::string &what) { Machine::current().fail("neomagic: " + what); }

    // ---- busy state ----

    bool busy() const { return busyLeft > 0 || owed > 0; }

    // Calls the machine only on a change, so a start while already guarded, or status reads after
    // the guard has dropped, issue no further call.
    void setGuard(bool on) {
        if (on == guarded)
            return;
        guarded = on;
        Machine::current().guardVideoMemory(vram, on);
    }

    // Each read counts and returns the state from before the read, then counts down. With
    // kBusyReads 3, a copy reads busy three times, then idle, and the third read lifts the guard.
    // While stream words are owed, the count is left alone and every read is busy.
    uint32_t status() {
        stats.statusReads++;
        const bool wasBusy = busy();
        if (owed == 0 && busyLeft > 0 && --busyLeft == 0)
            setGuard(false);
        return wasBusy ? kBusyBit : 0;
    }

    // Drops any pending operation at once: countdown and owed words go to zero and video memory is
    // unguarded, so the next register write is accepted.
    void drain() {
        busyLeft = 0;
        owed = 0;
        setGuard(false);
    }

    // ---- register block ----

    uint32_t readRegister(uint32_t offset, int width) {
        // Any read within the first word returns the status and counts as a status read, but only
        // one at offset 0 goes unreported. A 16-bit read at offset 2 is reported yet still returns
        // the status.
        if (engine != Engine::None && offset < 4) {
            if (offset != kStatus)
                fail("read of " + std::to_string(8 * width) + " bits at " + hex(offset) +
                     ", inside the status word");
            return status();
        }
        // The host-data window reads 0 and is reported. Elsewhere the last value stored at exactly
        // this offset is returned. Without an engine the status offsets are never stored, so the
        // status reads 0, idle.
        if (engine != Engine::None && offset >= NeoAdapter::kHostData &&
            offset < NeoAdapter::kHostData + NeoAdapter::kHostDataBytes) {
            fail("read of the host-data window at " + hex(offset));
            return 0;
        }
        auto it = words.find(offset);
        return it == words.end() ? 0 : it->second;
    }

    // Without an engine the block is plain storage, except that the first word refuses writes.
    void writeRegister(uint32_t offset, int width, uint32_t value) {
        if (engine == Engine::None) {
            if (offset < 4) {
                fail("write of " + hex(value) +
                     " to the engine's status word, which is read-only (" +
                     std::to_string(8 * width) + " bits at " + hex(offset) + ")");
                return;
            }
            words[offset] = value;
            return;
        }
        // Host-data stores are logged before hostWord() checks them, so refused words appear in
        // the log too.
        if (offset >= NeoAdapter::kHostData &&
            offset < NeoAdapter::kHostData + NeoAdapter::kHostDataBytes) {
            log.push_back({offset, width, value});
            hostWord(offset, width, value);
            return;
        }
        // The value is stored in words before the range test, so a reported write is still
        // recorded. Only writes inside this engine's 24-byte cursor block reach cursorLog, with
        // offsets relative to its start.
        if (offset >= kEngineEnd) {
            const uint32_t c = cursorRegisters();
            words[offset] = value;
            if (offset < c || offset >= c + kCursorBytes) {
                fail("write of " + hex(value) + " (" + std::to_string(8 * width) + " bits) at " +
                     hex(offset) + ", past the " + engineName() +
                     " engine's registers and outside its cursor's and the host-data window");
                return;
            }
            cursorLog.push_back({offset - c, width, value});
            // The chip fetches the image while the cursor is on: an image
            // beyond video memory is a driver's mistake the screen cannot show.
            const NeoAdapter::CursorState cs = cursor();
            // Checked only on writes to the enable word (+0) or the address word (+20). cursor()
            // already sees the new value. On a 2 MB board an image at 0x1FFC00 ends exactly at the
            // limit and passes; one at 0x200000 is reported.
            if ((offset == c || offset == c + 20) && cs.enabled &&
                uint64_t(cs.imageOffset) + 1024 > vram.size())
                fail("cursor on with its image at " + hex(cs.imageOffset) +
                     ", past video memory (" + hex(uint32_t(vram.size())) + " bytes)");
            return;
        }
        // Logged before engineWrite() checks it, so rejected engine writes appear in log as well.
        log.push_back({offset, width, value});
        engineWrite(offset, width, value);
    }

    void engineWrite(uint32_t offset, int width, uint32_t value) {
        // Owed words are tested before busy(), which is also true while words are owed, so this
        // report names the missing words. Either way the write is dropped.
        if (owed > 0) {
            fail("register write of " + hex(value) + " at " + hex(offset) + " while " +
                 std::to_string(owed) + " host-data words are missing");
            return;
        }
        if (busy()) {
            fail("register write of " + hex(value) + " at " + hex(offset) +
                 " while the engine is busy");
            return;
        }
        // On the 2200, a 16- or 32-bit store at offset 2 sets the mode from its low half. A 32-bit
        // store of 0x00130D00 there sets mode 0x0D00 and the command's low half to 0x0013. Neither
        // reaches words nor starts anything.
        if (engine == Engine::Gen2200 && offset == kMode && (width == 4 || width == 2)) {
            mode = value & 0xFFFF;
            // The store's upper half reaches the command word's lower half.
            if (width == 4)
                reg[kCommand / 4] = (reg[kCommand / 4] & 0xFFFF0000u) | value >> 16;
            return;
        }
        // All other registers take only aligned 32-bit stores at offsets that hasRegister() lists.
        // On the 209X, offset 2 lands here and is reported.
        if (width != 4 || (offset & 3) != 0 || !hasRegister(offset)) {
            fail("write of " + hex(value) + " (" + std::to_string(8 * width) + " bits) at " +
                 hex(offset) + ", which the " + engineName() + " engine does not have");
            return;
        }
        // reg is what operations read; words is the record registerWords() shows. Only the size
        // word starts an operation, so it must be written last.
        reg[offset / 4] = value;
        words[offset] = value;
        if (offset == kSize)
            start();
    }

    // kStatus and kMode are absent: the status is read-only and the 2200 mode is handled earlier.
    // kPitches exists only on the 2200.
    bool hasRegister(uint32_t offset) const {
        switch (offset) {
        case kCommand:
        case kForeground:
        case kBackground:
        case kSrcBit:
        case kSource:
        case kDestination:
        case kSize:
            return true;
        case kPitches:
            return engine == Engine::Gen2200;
        default:
            return false;
        }
    }

    std::string engineName() const { return engine == Engine::Gen2200 ? "2200" : "209X"; }

    // ---- operations ----

    struct Op {
        // rop is the 4-bit table, pixelBytes 1 or 2, lineLength the pixels per row for y << 16 | x
        // addresses, xy whether addresses take that form, and w and h the size in pixels.
        uint32_t rop = 0;
        int pixelBytes = 1;
        int lineLength = 0;
        bool xy = true;
        int w = 0, h = 0;
    };

    // The 209X takes its mode from the command's low half. Pixel-size codes 0 and 0x300 fail, as
    // does an xy operation with no line length. The 209X treats code 6 (1280) as none, so it
    // refuses 1280-pixel lines. Size 0x00200010 is 16 wide and 32 high.
    bool decode(Op &op) {
        const uint32_t cmd = reg[kCommand / 4];
        const uint32_t modeBits = engine == Engine::Gen2200 ? mode : cmd & 0xFFFF;
        op.rop = (cmd >> 16) & 0xF;
        switch (modeBits & 0x300) {
        case 0x100:
            op.pixelBytes = 1;
            break;
        case 0x200:
            op.pixelBytes = 2;
            break;
        default:
            fail("no pixel size in the mode " + hex(modeBits));
            return false;
        }
        op.lineLength = lineLengthOf(modeBits);
        if (engine == Engine::Gen209X && op.lineLength == 1280)
            op.lineLength = 0;
        op.xy = engine == Engine::Gen209X || (cmd & kAddressXY) != 0;
        if (op.xy && op.lineLength == 0) {
            fail("no line length in the mode " + hex(modeBits));
            return false;
        }
        op.w = int(reg[kSize / 4] & 0xFFFF);
        op.h = int(reg[kSize / 4] >> 16);
        return true;
    }

    // Byte address of pixel (x, y) counted from a register's address.
    int64_t addressOf(const Op &op, uint32_t base, int64_t dx, int64_t dy, int64_t pitch) const {
        // With xy addressing the base holds y in its high half and x in its low half, and the
        // pitch is unused. For base 0x00050010, 800-pixel lines and two bytes per pixel, pixel (1,
        // 2) is at ((5 + 2) x 800 + 16 + 1) x 2 = 11234.
        if (op.xy)
            return ((int64_t(base >> 16) + dy) * op.lineLength + int64_t(base & 0xFFFF) + dx) *
                   op.pixelBytes;
        return int64_t(base) + dy * pitch + dx * op.pixelBytes;
    }

    // Addresses only grow with either coordinate, so the two corners bound every pixel. The span
    // runs from the lower corner to one pixel past the higher one.
    bool inside(const Op &op, int64_t first, int64_t last, const char *what) {
        const int64_t lo = std::min(first, last), hi = std::max(first, last) + op.pixelBytes;
        if (lo < 0 || hi > int64_t(vram.size())) {
            fail(std::string(what) + " reaches past video memory (" + hex(uint32_t(lo)) + " to " +
                 hex(uint32_t(hi)) + ")");
            return false;
        }
        return true;
    }

    // Two-byte pixels are little-endian. The caller must already have bounds-checked the address.
    uint32_t pixelAt(const Op &op, int64_t a) const {
        const uint8_t *p = vram.data() + a;
        return op.pixelBytes == 1 ? p[0] : uint32_t(p[0]) | uint32_t(p[1]) << 8;
    }

    // Writes only the pixel's bytes, so the rop result's upper bits are dropped.
    void putPixel(const Op &op, int64_t a, uint32_t s) {
        uint8_t *p = vram.data() + a;
        const uint32_t d = pixelAt(op, a);
        const uint32_t v = ropOf(op.rop, s, d);
        p[0] = uint8_t(v);
        if (op.pixelBytes == 2)
            p[1] = uint8_t(v >> 8);
    }

    // Masks to the pixel: foreground 0x1234 at one byte per pixel gives 0x34.
    uint32_t colour(const Op &op, uint32_t offset) const {
        return reg[offset / 4] & (op.pixelBytes == 1 ? 0xFFu : 0xFFFFu);
    }

    // The countdown and guard are set before decoding, so a refused or unknown command still
    // leaves the engine busy for kBusyReads reads. Copies and fills finish here. An expansion only
    // arms itself for stream words.
    void start() {
        stats.starts++;
        busyLeft = NeoAdapter::kBusyReads;
        setGuard(true);
        Op op;
        if (!decode(op))
            return;
        const uint32_t kind = reg[kCommand / 4] & 0xFF;
        switch (kind) {
        case 0x00:
        case 0x13:
            copy(op, kind == 0x13);
            return;
        case 0x08:
            fill(op);
            return;
        case 0xC0:
        case 0xC4:
            beginExpansion(op, kind == 0xC4);
            return;
        default:
            fail("command " + hex(reg[kCommand / 4]) + ": no operation " + hex(kind));
        }
    }

    // Backwards (0x13) steps both coordinates down, so the registers name the bottom-right pixels.
    // A 209X copy is always xy, so the pitches register it lacks is never used. A zero size
    // returns before any bounds check.
    void copy(const Op &op, bool backwards) {
        if (op.w == 0 || op.h == 0)
            return;
        const int64_t step = backwards ? -1 : 1;
        const uint32_t pitches = reg[kPitches / 4];
        const int64_t dPitch = pitches & 0xFFFF, sPitch = pitches >> 16;
        const uint32_t src = reg[kSource / 4], dst = reg[kDestination / 4];
        // A backwards copy 4 wide and 2 high gives lastX -3 and lastY -1.
        const int64_t lastX = step * (op.w - 1), lastY = step * (op.h - 1);
        if (!inside(op, addressOf(op, src, 0, 0, sPitch), addressOf(op, src, lastX, lastY, sPitch),
                    "copy source") ||
            !inside(op, addressOf(op, dst, 0, 0, dPitch), addressOf(op, dst, lastX, lastY, dPitch),
                    "copy destination"))
            return;
        // Pixel by pixel in the engine's order, so a copy run the wrong way
        // over its own source shows.
        for (int64_t j = 0; j < op.h; j++)
            for (int64_t i = 0; i < op.w; i++) {
                const uint32_t s = pixelAt(op, addressOf(op, src, step * i, step * j, sPitch));
                putPixel(op, addressOf(op, dst, step * i, step * j, dPitch), s);
            }
    }

    // The masked foreground acts as the source through the rop: 0xC paints it, 0x6 XORs it into
    // the screen.
    void fill(const Op &op) {
        if (op.w == 0 || op.h == 0)
            return;
        const uint32_t dst = reg[kDestination / 4];
        if (!op.xy) {
            fail("a fill with byte-offset addresses");
            return;
        }
        if (!inside(op, addressOf(op, dst, 0, 0, 0), addressOf(op, dst, op.w - 1, op.h - 1, 0),
                    "fill"))
            return;
        const uint32_t fg = colour(op, kForeground);
        for (int64_t j = 0; j < op.h; j++)
            for (int64_t i = 0; i < op.w; i++)
                putPixel(op, addressOf(op, dst, i, j, 0), fg);
    }

    // ---- monochrome expansion from host data ----

    void beginExpansion(const Op &op, bool transparentBits) {
        // These refusals come before owed is set, so later stream words count as surplus. A
        // zero-size expansion passes with owed 0 and takes no words.
        if (!op.xy) {
            fail("an expansion with byte-offset addresses");
            return;
        }
        if (reg[kSrcBit / 4] != 0) {
            fail("source bit offset " + hex(reg[kSrcBit / 4]));
            return;
        }
        const uint32_t dst = reg[kDestination / 4];
        if (op.w > 0 && op.h > 0 &&
            !inside(op, addressOf(op, dst, 0, 0, 0), addressOf(op, dst, op.w - 1, op.h - 1, 0),
                    "expansion"))
            return;
        // owed rounds the stream up to whole words. For width 20 and height 3: rowBytes is 3, the
        // stream 9 bytes, owed 3 words, and the last word uses only its low byte.
        expansion = op;
        transparent = transparentBits;
        rowBytes = (op.w + 7) / 8;
        streamByte = 0;
        owed = (uint64_t(rowBytes) * uint64_t(op.h) + 3) / 4;
    }

    // Bytes go out low byte first and stop at total, so padding in the last word is ignored.
    // Stream byte n lies in row n / rowBytes, from column (n % rowBytes) x 8. With rowBytes 3,
    // byte 4 is row 1, columns 8-15. A refused store still counts in hostWords.
    void hostWord(uint32_t offset, int width, uint32_t value) {
        stats.hostWords++;
        if (owed == 0) {
            fail("host-data word " + hex(value) + " at " + hex(offset) +
                 " with no expansion waiting for one");
            return;
        }
        if (width != 4) {
            fail("a " + std::to_string(8 * width) + "-bit host-data store at " + hex(offset));
            return;
        }
        const Op &op = expansion;
        const uint64_t total = uint64_t(rowBytes) * uint64_t(op.h);
        const uint32_t dst = reg[kDestination / 4];
        const uint32_t fg = colour(op, kForeground), bg = colour(op, kBackground);
        for (int k = 0; k < 4 && streamByte < total; k++, streamByte++) {
            const uint8_t byte = uint8_t(value >> (8 * k));
            const int64_t row = int64_t(streamByte / uint64_t(rowBytes));
            const int64_t col0 = int64_t(streamByte % uint64_t(rowBytes)) * 8;
            for (int b = 0; b < 8 && col0 + b < op.w; b++) {
                const bool on = (byte >> (7 - b)) & 1;
                if (on || !transparent)
                    putPixel(op, addressOf(op, dst, col0 + b, row, 0), on ? fg : bg);
            }
        }
        // The countdown restarts only at the last word, so the engine reads busy throughout the
        // stream and for kBusyReads reads after it.
        if (--owed == 0)
            busyLeft = NeoAdapter::kBusyReads;
    }

    VideoMemory vram;
    vga::VgaCore vgaCore;
    NeoRegisters regs;
    Engine engine;
    // The last value stored at each block offset, including reported cursor-area writes.
    std::map<uint32_t, uint32_t> words;

    // reg is indexed by offset / 4 up to the size word. mode is used by the 2200 only. busyLeft
    // counts busy status reads left, guarded mirrors the machine's guard, and owed counts missing
    // stream words.
    uint32_t reg[kEngineEnd / 4] = {};
    uint32_t mode = 0;
    int busyLeft = 0;
    bool guarded = false;
    uint64_t owed = 0;
    Op expansion;
    bool transparent = false;
    int rowBytes = 0;
    uint64_t streamByte = 0;

    // ---- cursor ----

    uint32_t cursorRegisters() const {
        // Offset of the cursor registers, or 0 without an engine.
        return engine == Engine::Gen2200 ? 0x1000 : engine == Engine::Gen209X ? 0x100 : 0;
    }

    // The same lookup as readRegister(), with no status or host-data side effects.
    uint32_t word(uint32_t offset) const {
        auto it = words.find(offset);
        return it == words.end() ? 0 : it->second;
    }

    // Built from the last stored words, with 0 for any never written. The address word 0x0312
    // gives code (3 | 0x12 << 4) = 0x123, so the image sits at 0x123 x 1024 = 0x48C00.
    NeoAdapter::CursorState cursor() const {
        NeoAdapter::CursorState c;
        const uint32_t base = cursorRegisters();
        if (base == 0)
            return c;
        c.enabled = word(base) & 1;
        c.x = int32_t(word(base + 4));
        c.y = int32_t(word(base + 8));
        c.background = word(base + 12);
        c.foreground = word(base + 16);
        const uint32_t a = word(base + 20);
        c.imageOffset = ((a >> 8 & 0xF) | (a & 0xFF) << 4) * 1024;
        return c;
    }

    // 64 x 64 pixels, 16 bytes per row: plane 0 in bytes 0-7, plane 1 in bytes 8-15. At column 10
    // the bit is byte 1, bit 5. A clear plane-1 bit is transparent; a set one gives background
    // where plane 0 is 1.
    NeoAdapter::CursorPixel cursorAt(int x, int y) const {
        using P = NeoAdapter::CursorPixel;
        const NeoAdapter::CursorState c = cursor();
        const int64_t col = int64_t(x) - c.x, row = int64_t(y) - c.y;
        if (!c.enabled || col < 0 || col >= 64 || row < 0 || row >= 64 ||
            uint64_t(c.imageOffset) + 1024 > vram.size())
            return P::Transparent;
        const uint8_t *line = vram.data() + c.imageOffset + row * 16;
        const int bit = 7 - int(col % 8);
        if (!((line[8 + col / 8] >> bit) & 1))
            return P::Transparent;
        return (line[col / 8] >> bit) & 1 ? P::Background : P::Foreground;
    }

    std::vector<NeoAdapter::RegWrite> log;
    std::vector<NeoAdapter::RegWrite> cursorLog;
    NeoAdapter::Stats stats;
};

// Both accessors forward unchanged to the board.
uint32_t NeoRegisters::read(uint32_t offset, int width) {
    return board_.readRegister(offset, width);
}

void NeoRegisters::write(uint32_t offset, int width, uint32_t value) {
    board_.writeRegister(offset, width, value);
}

// The machine creates and owns the board; the adapter keeps a pointer, and each accessor below
// forwards to it.
NeoAdapter::NeoAdapter(const std::string &model, graf::Config &cfg, Machine &m)
    : model_(model), board_(m.own<NeoBoard>(cfg, m)) {}

VideoMemory *NeoAdapter::vram() {
    return &board_->vram;
}
vga::VgaCore &NeoAdapter::vga() {
    return board_->vgaCore;
}
const std::map<uint32_t, uint32_t> &NeoAdapter::registerWords() const {
    return board_->words;
}
void NeoAdapter::drain() {
    board_->drain();
}
NeoAdapter::Engine NeoAdapter::engine() const {
    return board_->engine;
}
bool NeoAdapter::busy() const {
    return board_->busy();
}
const std::vector<NeoAdapter::RegWrite> &NeoAdapter::log() const {
    return board_->log;
}
// Clears both write logs; stats are kept.
void NeoAdapter::clearLog() {
    board_->log.clear();
    board_->cursorLog.clear();
}
uint32_t NeoAdapter::cursorRegisters() const {
    return board_->cursorRegisters();
}
NeoAdapter::CursorState NeoAdapter::cursor() const {
    return board_->cursor();
}
NeoAdapter::CursorPixel NeoAdapter::cursorAt(int x, int y) const {
    return board_->cursorAt(x, y);
}
const std::vector<NeoAdapter::RegWrite> &NeoAdapter::cursorLog() const {
    return board_->cursorLog;
}
const NeoAdapter::Stats &NeoAdapter::stats() const {
    return board_->stats;
}
bool NeoAdapter::blanked() const {
    return (board_->vgaCore.seq.reg(SR1) & kSr1ScreenOff) != 0;
}

// Shows CR1A's low five bits, the memory in KB and GR20. It adds the engine state, the cursor
// position and blanking only where they apply.
std::string NeoAdapter::describe() const {
    std::string s = model_ + ": chip code " + hex(board_->vgaCore.crtc.reg(CR1A) & 0x1F) + ", " +
                    std::to_string(board_->vram.size() / 1024) + " KB, GR20 " +
                    hex(board_->vgaCore.gc.reg(GR20));
    if (board_->engine != Engine::None)
        s += std::string(", ") + board_->engineName() + " engine " +
             (board_->busy() ? "busy" : "idle");
    const NeoAdapter::CursorState c = board_->cursor();
    if (c.enabled)
        s += ", cursor at " + std::to_string(c.x) + ", " + std::to_string(c.y);
    if (blanked())
        s += ", blanked";
    return s;
}

namespace {
// A namespace-scope object, so the factory is registered under "neomagic" during static
// initialization.
AdapterRegistration neomagic("neomagic", adapterFactory<NeoAdapter>("neomagic"));
} // namespace

} // namespace sim
