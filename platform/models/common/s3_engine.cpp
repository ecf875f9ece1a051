// The 8514/A-style engine core and its front ends; the model's choices are
// listed in s3_engine.h.
#include "models/common/s3_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

std::string hex(uint32_t v, int digits = 4) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

const char *regName(S3Reg r) {
    switch (r) {
    case S3Reg::CurX:
        return "current x";
    case S3Reg::CurY:
        return "current y";
    case S3Reg::DestX:
        return "destination x";
    case S3Reg::DestY:
        return "destination y";
    case S3Reg::ErrTerm:
        return "error term";
    case S3Reg::MajorAxis:
        return "major axis count";
    case S3Reg::Command:
        return "command";
    case S3Reg::BgColour:
        return "background colour";
    case S3Reg::FgColour:
        return "foreground colour";
    case S3Reg::WriteMask:
        return "write mask";
    case S3Reg::ReadMask:
        return "read mask";
    case S3Reg::BgMix:
        return "background mix";
    case S3Reg::FgMix:
        return "foreground mix";
    case S3Reg::Multi:
        return "multifunction";
    case S3Reg::PixelData:
        return "pixel transfer";
    case S3Reg::SubsystemControl:
        return "subsystem control";
    case S3Reg::AdvancedFunction:
        return "advanced function control";
    case S3Reg::Count:
        break;
    }
    return "?";
}

const char *const kHalfNames[4] = {"background colour", "foreground colour", "write mask",
                                   "read mask"};

int signExtend(uint32_t v, int bits) {
    uint32_t m = 1u << (bits - 1);
    v &= (1u << bits) - 1;
    return int(v ^ m) - int(m);
}

bool isHostOp(S3Op op) {
    return op == S3Op::HostPixels || op == S3Op::HostBits || op == S3Op::ReadBack;
}

std::vector<S3Command> s3Commands() {
    std::vector<S3Command> t;
    t.push_back({0x52B3, S3Op::Fill});
    // Blits: bit 0x20 x increasing, bit 0x80 y increasing.
    for (uint16_t w : {0xC0F3, 0xC0D3, 0xC073, 0xC053})
        t.push_back({w, S3Op::Blit, (w & 0x20) != 0, (w & 0x80) != 0});
    t.push_back({0x201B, S3Op::Point});
    for (uint16_t base : {0x2017, 0x2057})
        for (uint16_t dir : {0x00, 0x20, 0x80, 0xA0}) {
            uint16_t w = uint16_t(base | dir);
            t.push_back({w, S3Op::Line, (w & 0x20) != 0, (w & 0x80) != 0, (w & 0x40) != 0});
        }
    t.push_back({0x53F1, S3Op::HostPixels});
    t.push_back({0x53B1, S3Op::HostPixels});
    t.push_back({0x53F3, S3Op::HostBits, true, true, false, 16});
    t.push_back({0x51F3, S3Op::HostBits, true, true, false, 8});
    t.push_back({0x53F0, S3Op::ReadBack});
    return t;
}

S3ChipParams makeS3Params() {
    S3ChipParams p;
    p.name = "s3 engine";
    p.fifoDepth = 8;
    p.coordBits = 12;
    p.multiIndices = 0x041F; // height, the four scissors, pixel control
    p.commands = s3Commands();
    p.ports = {{0x42E8, S3Reg::SubsystemControl}, {0x4AE8, S3Reg::AdvancedFunction}};
    for (const S3PortRole &r : ibm8514Ports())
        p.ports.push_back(r);
    p.ports.push_back({0xE2EA, S3Reg::PixelData});
    return p;
}

} // namespace

const char *s3OpName(S3Op op) {
    switch (op) {
    case S3Op::Fill:
        return "fill";
    case S3Op::Blit:
        return "blit";
    case S3Op::Point:
        return "point";
    case S3Op::Line:
        return "line";
    case S3Op::HostPixels:
        return "host pixels";
    case S3Op::HostBits:
        return "host 1-bit data";
    case S3Op::ReadBack:
        return "read-back";
    case S3Op::Count:
        break;
    }
    return "?";
}

const S3Command *S3ChipParams::command(uint16_t word) const {
    for (const S3Command &c : commands)
        if (c.word == word)
            return &c;
    return nullptr;
}

bool S3ChipParams::roleAt(uint16_t port, S3Reg *reg) const {
    for (const S3PortRole &p : ports)
        if (p.port == (port & ~1u)) {
            *reg = p.reg;
            return true;
        }
    return false;
}

const std::vector<S3PortRole> &ibm8514Ports() {
    static const std::vector<S3PortRole> ports = {
        {0x82E8, S3Reg::CurY},      {0x86E8, S3Reg::CurX},     {0x8AE8, S3Reg::DestY},
        {0x8EE8, S3Reg::DestX},     {0x92E8, S3Reg::ErrTerm},  {0x96E8, S3Reg::MajorAxis},
        {0x9AE8, S3Reg::Command},   {0xA2E8, S3Reg::BgColour}, {0xA6E8, S3Reg::FgColour},
        {0xAAE8, S3Reg::WriteMask}, {0xAEE8, S3Reg::ReadMask}, {0xB6E8, S3Reg::BgMix},
        {0xBAE8, S3Reg::FgMix},     {0xBEE8, S3Reg::Multi},    {0xE2E8, S3Reg::PixelData}};
    return ports;
}

const S3ChipParams &s3ChipParams() {
    static const S3ChipParams params = makeS3Params();
    return params;
}

// ---- the core ----

S3EngineCore::S3EngineCore(VideoMemory &vram, const S3ChipParams &chip, int busyReads)
    : vram_(vram), chip_(chip), busyReads_(busyReads < 0 ? 0 : busyReads), roles_(0x8000, 0) {
    // As the chip's own lookup: the first entry for a port wins, and an odd
    // port in the table answers to no access.
    for (auto it = chip.ports.rbegin(); it != chip.ports.rend(); ++it)
        if ((it->port & 1) == 0)
            roles_[it->port >> 1] = uint8_t(uint8_t(it->reg) + 1);
}

void S3EngineCore::fail(const std::string &what) const {
    Machine::current().fail(chip_.name + ": " + what);
}

// The reports of the paths every access takes, built out of line: a message
// built in place gives its function a guarded stack frame in a sanitised
// build, set up at every call whether or not anything is reported.

void S3EngineCore::fail(const char *what) const {
    fail(std::string(what));
}

void S3EngineCore::failWriteOnly(S3Reg reg) const {
    fail(std::string("read of the ") + regName(reg) + " register, which is write-only");
}

void S3EngineCore::failWriteOwed(const char *reg, uint16_t value) const {
    fail(std::string("register write (") + reg + " " + hex(value) +
         ") while pixel-transfer words are owed (row " + std::to_string(transfer_.row) + " of " +
         std::to_string(transfer_.h) + ")");
}

void S3EngineCore::failWriteRoom(const char *reg, uint16_t value) const {
    fail(std::string("register write (") + reg + " " + hex(value) +
         ") beyond the FIFO room the last status read showed (" + std::to_string(roomSeen_) +
         " free, " + std::to_string(writesSince_) + " written since)");
}

void S3EngineCore::failDataRoom(uint32_t value) const {
    fail("pixel-data write " + hex(value) + " beyond the FIFO room the last status read showed (" +
         std::to_string(roomSeen_) + " free, " + std::to_string(writesSince_) + " written since)");
}

void S3EngineCore::failMixBits(S3Reg reg, uint16_t value) const {
    fail(std::string(regName(reg)) + " " + hex(value) + " has bits the engine does not take");
}

void S3EngineCore::failMulti(uint16_t value) const {
    if (!(chip_.multiIndices & (1u << (value >> 12))))
        fail("multifunction index " + std::to_string(value >> 12) + " (" + hex(value) +
             ") is not modelled");
    else
        fail("pixel control " + hex(value) + " is not one the engine knows");
}

void S3EngineCore::failDataUnowed(uint16_t word) const {
    fail("pixel-data write " + hex(word) + " that no command asked for");
}

void S3EngineCore::setPixelBits(int bits) {
    if (bits != 4 && bits != 8 && bits != 16 && bits != 32)
        throw std::invalid_argument(chip_.name + ": no " + std::to_string(bits) + "-bit pixels");
    pixelBits_ = bits;
    halfWritten_ = {};
}

S3Status S3EngineCore::readStatus() {
    stats_.statusReads++;
    S3Status s;
    const int free = chip_.fifoDepth - queued_;
    s.fifo = uint16_t((1u << queued_) - 1);
    s.busy = busy();
    Transfer &t = transfer_;
    if (t.active && t.toHost && t.readyLeft == 0) {
        s.dataReady = true;
        t.readySeen = true;
    }
    roomSeen_ = free;
    writesSince_ = 0;
    // One step of progress per read.
    if (queued_ > 0)
        queued_--;
    if (busyLeft_ > 0)
        busyLeft_--;
    if (t.active && t.toHost && t.readyLeft > 0)
        t.readyLeft--;
    if (running_ && busyLeft_ == 0 && queued_ == 0 && !t.active) {
        running_ = false;
        setGuard(false);
    }
    return s;
}

uint16_t S3EngineCore::read(S3Reg reg) {
    switch (reg) {
    case S3Reg::Command: {
        // The word from the fields: a call on the status itself would give it
        // a guarded place on the stack in a sanitised build.
        const S3Status st = readStatus();
        return uint16_t((st.fifo & s3status::FifoMask) | (st.dataReady ? s3status::DataReady : 0) |
                        (st.busy ? s3status::Busy : 0));
    }
    case S3Reg::ErrTerm:
        return regs_.errTerm;
    case S3Reg::AdvancedFunction:
        return regs_.advancedFunction;
    case S3Reg::PixelData:
        return uint16_t(readData(2));
    default:
        failWriteOnly(reg);
        return 0xFFFF;
    }
}

void S3EngineCore::write(S3Reg reg, uint16_t value) {
    switch (reg) {
    case S3Reg::SubsystemControl:
        subsystemControl(value);
        return;
    case S3Reg::AdvancedFunction:
        regs_.advancedFunction = value;
        return;
    case S3Reg::PixelData:
        writeData(value, 2);
        return;
    default:
        break;
    }
    stats_.registerWrites++;
    if (transfer_.active) {
        failWriteOwed(regName(reg), value);
        return;
    }
    const bool wasBusy = busy();
    if (writesSince_ >= roomSeen_)
        failWriteRoom(regName(reg), value);
    writesSince_++;
    if (queued_ < chip_.fifoDepth)
        queued_++;
    if (reg == S3Reg::Command)
        command(value, wasBusy);
    else
        store(reg, value);
}

void S3EngineCore::store32(uint32_t &reg, int index, uint16_t value) {
    bool &half = halfWritten_[size_t(index)];
    if (pixelBits_ != 32) {
        reg = value;
        return;
    }
    if (!half)
        reg = (reg & 0xFFFF0000u) | value;
    else
        reg = (reg & 0xFFFFu) | uint32_t(value) << 16;
    half = !half;
}

void S3EngineCore::store(S3Reg reg, uint16_t value) {
    switch (reg) {
    case S3Reg::CurX:
        regs_.curX = value;
        break;
    case S3Reg::CurY:
        regs_.curY = value;
        break;
    case S3Reg::DestX:
        regs_.destX = value;
        break;
    case S3Reg::DestY:
        regs_.destY = value;
        break;
    case S3Reg::ErrTerm:
        regs_.errTerm = value;
        break;
    case S3Reg::MajorAxis:
        regs_.majorAxis = value;
        break;
    case S3Reg::BgColour:
        store32(regs_.bgColour, 0, value);
        break;
    case S3Reg::FgColour:
        store32(regs_.fgColour, 1, value);
        break;
    case S3Reg::WriteMask:
        store32(regs_.writeMask, 2, value);
        break;
    case S3Reg::ReadMask:
        store32(regs_.readMask, 3, value);
        break;
    case S3Reg::BgMix:
    case S3Reg::FgMix:
        if (value & ~uint16_t(s3mix::CodeMask | s3mix::SourceMask))
            failMixBits(reg, value);
        (reg == S3Reg::BgMix ? regs_.bgMix : regs_.fgMix) =
            uint8_t(value & (s3mix::CodeMask | s3mix::SourceMask));
        break;
    case S3Reg::Multi:
        multi(value);
        break;
    default:
        break;
    }
}

void S3EngineCore::multi(uint16_t value) {
    const int index = value >> 12;
    const uint16_t v = value & 0x0FFF;
    if (!(chip_.multiIndices & (1u << index))) {
        failMulti(value);
        return;
    }
    switch (value & 0xF000) {
    case s3multi::Height:
        regs_.height = v;
        break;
    case s3multi::ScissorTop:
        regs_.scissorTop = v;
        break;
    case s3multi::ScissorLeft:
        regs_.scissorLeft = v;
        break;
    case s3multi::ScissorBottom:
        regs_.scissorBottom = v;
        break;
    case s3multi::ScissorRight:
        regs_.scissorRight = v;
        break;
    case s3multi::PixelControl:
        if (value != s3pixctl::Foreground && value != s3pixctl::HostBits &&
            value != s3pixctl::MemoryBits) {
            failMulti(value);
            return;
        }
        regs_.pixelControl = value;
        break;
    default:
        break;
    }
}

void S3EngineCore::subsystemControl(uint16_t value) {
    if (!(value & s3ctl::Reset))
        return;
    stats_.resets++;
    transfer_ = Transfer{};
    queued_ = 0;
    busyLeft_ = 0;
    running_ = false;
    halfWritten_ = {};
    setGuard(false);
}

void S3EngineCore::command(uint16_t word, bool wasBusy) {
    const S3Command *c = chip_.command(word);
    if (c == nullptr) {
        fail("unknown command word " + hex(word));
        return;
    }
    for (size_t i = 0; i < halfWritten_.size(); i++)
        if (halfWritten_[i]) {
            fail("command " + hex(word) + " while the 32-bit " + kHalfNames[i] +
                 " has only its low half written");
            halfWritten_ = {};
            if (isHostOp(c->op))
                startTransfer(*c, false);
            return;
        }
    stats_.commands++;
    stats_.ops[size_t(c->op)]++;
    log_.push_back(word);
    const bool host = isHostOp(c->op);
    bool ok = true;
    if (host && wasBusy && !chip_.hostOpsQueue) {
        fail(std::string(s3OpName(c->op)) + " command " + hex(word) +
             " while the engine is busy (the driver waits for idle first)");
        ok = false;
    }
    ok = ok && validate(*c);
    if (ok && !fits(*c)) {
        fail(std::string(s3OpName(c->op)) + " command " + hex(word) +
             " reaches past video memory; it draws nothing");
        ok = false;
    }
    if (host)
        startTransfer(*c, ok);
    else if (ok)
        run(*c);
    beginBusy();
}

bool S3EngineCore::validate(const S3Command &c) {
    // Named only when something is reported: every command passes here.
    auto what = [&c] { return std::string(s3OpName(c.op)) + " command " + hex(c.word); };
    if (linePixels_ == 0) {
        fail(what() + " while the board sets no valid line width");
        return false;
    }
    if (c.op == S3Op::ReadBack)
        return true;
    const uint16_t pc = regs_.pixelControl;
    if (c.op == S3Op::HostBits && pc != s3pixctl::HostBits) {
        fail(what() + " with pixel control " + hex(pc) + " (host bits need 0xA080)");
        return false;
    }
    if (pc == s3pixctl::HostBits && c.op != S3Op::HostBits) {
        fail(what() + " with pixel control 0xA080, but the command carries no 1-bit data");
        return false;
    }
    if (pc == s3pixctl::MemoryBits && c.op != S3Op::Blit) {
        fail(what() + " with pixel control 0xA0C0, but the command has no video-memory source");
        return false;
    }
    const bool bgUsed = pc != s3pixctl::Foreground;
    for (int k = 0; k < 2; k++) {
        if (k == 1 && !bgUsed)
            break;
        const uint8_t m = k == 0 ? regs_.fgMix : regs_.bgMix;
        const char *name = k == 0 ? "foreground mix" : "background mix";
        const uint8_t src = m & s3mix::SourceMask;
        if (src == s3mix::Host && c.op != S3Op::HostPixels) {
            fail(what() + ": the " + name + " takes host pixel data, which the command has not");
            return false;
        }
        if (src == s3mix::Memory && c.op != S3Op::Blit) {
            fail(what() + ": the " + name + " takes video memory, which the command does not read");
            return false;
        }
    }
    return true;
}

// Visits the pixels of an operation in the order the engine takes them:
// fn(destination x, y, source x, y); the source is the blit's.
struct S3EngineCore::Walk {
    template <class Fn> static void rect(const S3EngineCore &e, const S3Command &c, Fn fn) {
        const S3Regs &r = e.regs_;
        const int w = e.coord(r.majorAxis) + 1;
        const int h = c.op == S3Op::Point ? 1 : e.coord(r.height) + 1;
        const bool blit = c.op == S3Op::Blit;
        const int dx0 = blit ? r.destX : r.curX, dy0 = blit ? r.destY : r.curY;
        const int sx = c.incX ? 1 : -1, sy = c.incY ? 1 : -1;
        for (int row = 0; row < h; row++)
            for (int col = 0; col < w; col++)
                if (!fn(e.coord(uint32_t(dx0 + sx * col)), e.coord(uint32_t(dy0 + sy * row)),
                        e.coord(uint32_t(r.curX + sx * col)), e.coord(uint32_t(r.curY + sy * row))))
                    return;
    }
    template <class Fn> static void line(const S3EngineCore &e, const S3Command &c, Fn fn) {
        const S3Regs &r = e.regs_;
        const S3ChipParams &p = e.chip_;
        int x = e.coord(r.curX), y = e.coord(r.curY);
        int err = signExtend(r.errTerm, p.errBits);
        const int e1 = signExtend(r.destY, p.axialBits);
        const int e2 = signExtend(r.destX, p.diagBits);
        const int len = e.coord(r.majorAxis);
        const int sx = c.incX ? 1 : -1, sy = c.incY ? 1 : -1;
        for (int i = 0; i < len; i++) {
            if (!fn(x, y, 0, 0))
                return;
            if (err > 0) {
                x += sx;
                y += sy;
                err += e2;
            } else {
                if (c.yMajor)
                    y += sy;
                else
                    x += sx;
                err += e1;
            }
            x = e.coord(uint32_t(x));
            y = e.coord(uint32_t(y));
        }
    }
};

bool S3EngineCore::inScissors(int x, int y) const {
    return x >= regs_.scissorLeft && x <= regs_.scissorRight && y >= regs_.scissorTop &&
           y <= regs_.scissorBottom;
}

bool S3EngineCore::address(int x, int y, uint64_t *bit) const {
    *bit = (uint64_t(y) * linePixels_ + uint64_t(x)) * uint64_t(pixelBits_);
    return *bit + uint64_t(pixelBits_) <= uint64_t(vram_.size()) * 8;
}

uint32_t S3EngineCore::get(uint64_t bit) const {
    const uint8_t *p = vram_.data() + bit / 8;
    switch (pixelBits_) {
    case 4:
        return (bit % 8) == 0 ? uint32_t(*p >> 4) : uint32_t(*p & 0x0F);
    case 8:
        return *p;
    case 16:
        return uint32_t(p[0] | p[1] << 8);
    default:
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

void S3EngineCore::put(uint64_t bit, uint32_t v) {
    uint8_t *p = vram_.data() + bit / 8;
    v &= planes_;
    switch (pixelBits_) {
    case 4:
        if ((bit % 8) == 0)
            *p = uint8_t((*p & 0x0F) | (v & 0x0F) << 4);
        else
            *p = uint8_t((*p & 0xF0) | (v & 0x0F));
        break;
    case 8:
        *p = uint8_t(v);
        break;
    case 16:
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        break;
    default:
        for (int i = 0; i < 4; i++)
            p[i] = uint8_t(v >> (8 * i));
        break;
    }
}

uint32_t S3EngineCore::compose(bool fg, uint32_t host, uint32_t source, uint32_t dst) const {
    const uint8_t m = fg ? regs_.fgMix : regs_.bgMix;
    uint32_t s = 0;
    switch (m & s3mix::SourceMask) {
    case s3mix::BgColour:
        s = regs_.bgColour;
        break;
    case s3mix::FgColour:
        s = regs_.fgColour;
        break;
    case s3mix::Host:
        s = host;
        break;
    default:
        s = source;
        break;
    }
    const uint32_t pm = pixelMask();
    const uint32_t r = ibm8514Mix(m & s3mix::CodeMask, s & pm, dst);
    return ((r & regs_.writeMask) | (dst & ~regs_.writeMask)) & pm;
}

// The per-pixel helpers are small calls of their own in an unoptimised
// build; the loops that run them for every pixel take them inline.
[[gnu::flatten]] void S3EngineCore::drawPixel(int x, int y, bool fg, uint32_t host,
                                              uint32_t source) {
    if (!inScissors(x, y))
        return;
    uint64_t bit;
    if (!address(x, y, &bit))
        return; // refused before the operation ran
    put(bit, compose(fg, host, source, get(bit)));
}

bool S3EngineCore::straight(uint16_t start, int n, bool inc, int &lo, int &hi) const {
    const int top = int(mask(chip_.coordBits));
    const int s = coord(start);
    if (inc ? s + n - 1 > top : s - (n - 1) < 0)
        return false;
    lo = inc ? s : s - (n - 1);
    hi = inc ? s + n - 1 : s;
    return true;
}

bool S3EngineCore::rectSpan(const S3Command &c, int &x0, int &x1, int &y0, int &y1) const {
    if (c.op == S3Op::Blit || c.op == S3Op::Line)
        return false;
    const int w = coord(regs_.majorAxis) + 1;
    const int h = c.op == S3Op::Point ? 1 : coord(regs_.height) + 1;
    if (!straight(regs_.curX, w, c.incX, x0, x1) || !straight(regs_.curY, h, c.incY, y0, y1))
        return false;
    if (c.op == S3Op::ReadBack)
        return true;
    x0 = std::max(x0, int(regs_.scissorLeft));
    x1 = std::min(x1, int(regs_.scissorRight));
    y0 = std::max(y0, int(regs_.scissorTop));
    y1 = std::min(y1, int(regs_.scissorBottom));
    return true;
}

bool S3EngineCore::plainRect(const S3Command &c, int &x0, int &x1, int &y0, int &y1) const {
    return (c.op == S3Op::Fill || c.op == S3Op::Point) && rectSpan(c, x0, x1, y0, y1);
}

bool S3EngineCore::blitSpan(const S3Command &c, BlitSpan &b) const {
    if (c.op != S3Op::Blit)
        return false;
    const int w = coord(regs_.majorAxis) + 1, h = coord(regs_.height) + 1;
    int lo, hi;
    if (!straight(regs_.destX, w, c.incX, lo, hi) || !straight(regs_.destY, h, c.incY, lo, hi) ||
        !straight(regs_.curX, w, c.incX, lo, hi) || !straight(regs_.curY, h, c.incY, lo, hi))
        return false;
    b.dx = coord(regs_.destX);
    b.dy = coord(regs_.destY);
    b.sx = coord(regs_.curX);
    b.sy = coord(regs_.curY);
    b.stepX = c.incX ? 1 : -1;
    b.stepY = c.incY ? 1 : -1;
    // The counts k whose destination start + step x k lies in [first, last].
    auto inside = [](int start, int step, int first, int last, int n, int &kLo, int &kHi) {
        kLo = std::max(step > 0 ? first - start : start - last, 0);
        kHi = std::min(step > 0 ? last - start : start - first, n - 1);
    };
    inside(b.dx, b.stepX, regs_.scissorLeft, regs_.scissorRight, w, b.colLo, b.colHi);
    inside(b.dy, b.stepY, regs_.scissorTop, regs_.scissorBottom, h, b.rowLo, b.rowHi);
    return true;
}

[[gnu::flatten]] void S3EngineCore::fillRect(int x0, int x1, int y0, int y1) {
    if (x0 > x1 || y0 > y1)
        return;
    const uint32_t pm = pixelMask();
    const int code = regs_.fgMix & s3mix::CodeMask;
    // Clear, set, not-source and source leave the destination unread; with
    // every bit writable each pixel takes one value.
    const bool constant =
        (code == 0x1 || code == 0x2 || code == 0x4 || code == 0x7) && (regs_.writeMask & pm) == pm;
    const uint32_t v = compose(true, 0, 0, 0) & planes_;
    const size_t n = size_t(x1 - x0 + 1);
    for (int y = y0; y <= y1; y++) {
        uint64_t bit;
        if (!address(x1, y, &bit)) {
            for (int x = x0; x <= x1; x++)
                drawPixel(x, y, true, 0, 0);
            continue;
        }
        address(x0, y, &bit);
        uint8_t *p = vram_.data() + bit / 8;
        if (constant && pixelBits_ == 8) {
            std::memset(p, int(v & 0xFF), n);
        } else if (constant && pixelBits_ == 4) {
            // Two pixels a byte, the left one in the high nibble: the ends
            // may be half bytes.
            size_t i = 0;
            if (bit % 8 != 0) {
                put(bit, v);
                i = 1;
                p++;
            }
            const size_t pairs = (n - i) / 2;
            std::memset(p, int((v & 0x0F) * 0x11), pairs);
            i += 2 * pairs;
            if (i < n)
                put(bit + uint64_t(i) * 4, v);
        } else if (constant && pixelBits_ >= 16) {
            const size_t bytes = size_t(pixelBits_ / 8);
            for (size_t i = 0; i < n; i++, p += bytes)
                for (size_t k = 0; k < bytes; k++)
                    p[k] = uint8_t(v >> (8 * k));
        } else {
            for (size_t i = 0; i < n; i++, bit += uint64_t(pixelBits_))
                put(bit, compose(true, 0, 0, get(bit)));
        }
    }
}

bool S3EngineCore::fits(const S3Command &c) {
    // A fill, point run or host-data rectangle that wraps around no
    // coordinate reaches furthest at the last pixel of its last row inside
    // the scissors (of its last row for a read-back): a pixel's address grows
    // with its column and with its row.
    int x0, x1, y0, y1;
    if (rectSpan(c, x0, x1, y0, y1)) {
        uint64_t last;
        return x0 > x1 || y0 > y1 || address(x1, y1, &last);
    }
    // A blit that wraps around nothing: its destination inside the
    // scissors and the source of that part are rectangles, which reach
    // furthest at the corner of the last column and row.
    BlitSpan b;
    if (blitSpan(c, b)) {
        if (b.empty())
            return true;
        const int col = b.stepX > 0 ? b.colHi : b.colLo, row = b.stepY > 0 ? b.rowHi : b.rowLo;
        uint64_t last;
        return address(b.dx + b.stepX * col, b.dy + b.stepY * row, &last) &&
               address(b.sx + b.stepX * col, b.sy + b.stepY * row, &last);
    }
    bool ok = true;
    uint64_t bit;
    auto check = [&](int dx, int dy, int sx, int sy) {
        if (c.op != S3Op::ReadBack && !inScissors(dx, dy))
            return true;
        ok = address(dx, dy, &bit) && (c.op != S3Op::Blit || address(sx, sy, &bit));
        return ok;
    };
    if (c.op == S3Op::Line)
        Walk::line(*this, c, check);
    else
        Walk::rect(*this, c, check);
    return ok;
}

void S3EngineCore::run(const S3Command &c) {
    uint32_t planes = regs_.readMask >> chip_.readMaskPlaneShift;
    if (chip_.readMaskRotates && chip_.readMaskPlaneShift > 0 && pixelBits_ < 32)
        planes =
            (planes | regs_.readMask << (pixelBits_ - chip_.readMaskPlaneShift)) & mask(pixelBits_);
    const bool expand = regs_.pixelControl == s3pixctl::MemoryBits;
    // Fills take each pixel on its own, so a rectangle is drawn row by row.
    int x0, x1, y0, y1;
    if (plainRect(c, x0, x1, y0, y1)) {
        fillRect(x0, x1, y0, y1);
        return;
    }
    if (blitRows(c, planes, expand))
        return;
    auto draw = [&](int dx, int dy, int sx, int sy) {
        if (c.op != S3Op::Blit) {
            drawPixel(dx, dy, true, 0, 0);
            return true;
        }
        if (!inScissors(dx, dy))
            return true;
        uint64_t bit;
        address(sx, sy, &bit);
        const uint32_t raw = get(bit);
        drawPixel(dx, dy, !expand || (raw & planes) != 0, 0, raw & regs_.readMask);
        return true;
    };
    if (c.op == S3Op::Line)
        Walk::line(*this, c, draw);
    else
        Walk::rect(*this, c, draw);
}

namespace {

// Byte k of a row's stream of 4-bit pixels that starts `shift` (0 or 4) bits
// into memory at p: whole, or only its left-hand pixel.
uint8_t streamByte(const uint8_t *p, size_t k, unsigned shift) {
    return uint8_t(p[k] << shift | (shift ? p[k + 1] >> 4 : 0));
}
uint8_t leftHalf(const uint8_t *p, size_t k, unsigned shift) {
    return uint8_t((p[k] << shift) & 0xF0);
}

// A pixel of `Bits` bits at bit address `bit` of video memory.
template <int Bits> uint32_t loadAt(const uint8_t *mem, uint64_t bit) {
    const uint8_t *p = mem + bit / 8;
    if constexpr (Bits == 4)
        return (bit % 8) == 0 ? uint32_t(*p >> 4) : uint32_t(*p & 0x0F);
    else if constexpr (Bits == 8)
        return *p;
    else if constexpr (Bits == 16)
        return uint32_t(p[0] | p[1] << 8);
    else
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

template <int Bits> void storeAt(uint8_t *mem, uint64_t bit, uint32_t v) {
    uint8_t *p = mem + bit / 8;
    if constexpr (Bits == 4) {
        if ((bit % 8) == 0)
            *p = uint8_t((*p & 0x0F) | (v & 0x0F) << 4);
        else
            *p = uint8_t((*p & 0xF0) | (v & 0x0F));
    } else {
        for (int i = 0; i < Bits / 8; i++)
            p[i] = uint8_t(v >> (8 * i));
    }
}

} // namespace

// A blit's mixes and masks, taken once for the whole operation; index 0 is
// the background mix, 1 the foreground one.
struct S3EngineCore::BlitMix {
    uint8_t code[2];
    bool memory[2]; // the mix takes the source pixel, else colour[k]
    uint32_t colour[2];
    uint32_t pm, writeMask, readMask, planes, stored;
    bool expand;
    // Every pixel takes its source pixel's value unchanged.
    bool copy;
};

// What a blit leaves in a destination pixel `dst` from its source pixel
// `raw`: the pixel-by-pixel rule.
inline uint32_t S3EngineCore::blitPixel(const BlitMix &mix, uint32_t raw, uint32_t dst) {
    const bool fg = !mix.expand || (raw & mix.planes) != 0;
    const bool memory = fg ? mix.memory[1] : mix.memory[0];
    const uint32_t s = (memory ? raw & mix.readMask : fg ? mix.colour[1] : mix.colour[0]) & mix.pm;
    const uint32_t r = ibm8514Mix(fg ? mix.code[1] : mix.code[0], s, dst);
    return ((r & mix.writeMask) | (dst & ~mix.writeMask)) & mix.pm & mix.stored;
}

template <int Bits>
[[gnu::flatten]] void S3EngineCore::blitRow(const BlitMix &m, uint64_t dstBit, uint64_t srcBit,
                                            int64_t step, int n) {
    uint8_t *mem = vram_.data();
    const uint64_t lowDst = step > 0 ? dstBit : dstBit - uint64_t(Bits) * uint64_t(n - 1);
    const uint64_t lowSrc = step > 0 ? srcBit : srcBit - uint64_t(Bits) * uint64_t(n - 1);
    // The bytes the destination and the source pixels lie in share none:
    // the walk never reads what it wrote before, so its order does not
    // matter.
    const uint64_t d0 = lowDst / 8, d1 = (lowDst + uint64_t(Bits) * uint64_t(n) - 1) / 8;
    const uint64_t s0 = lowSrc / 8, s1 = (lowSrc + uint64_t(Bits) * uint64_t(n) - 1) / 8;
    const bool apart = d1 < s0 || s1 < d0;
    if (m.copy) {
        // Copied pixel by pixel in the walk's order, each source pixel read
        // just before its destination is written: where the walk never
        // reads what it wrote before, that is a block copy.
        if constexpr (Bits >= 8) {
            const uint64_t bytes = (uint64_t(n) * Bits + 7) / 8;
            const bool forwardSafe = d0 <= s0 || d0 >= s0 + bytes;
            const bool backwardSafe = d0 >= s0 || d0 + bytes <= s0;
            if (step > 0 ? forwardSafe : backwardSafe) {
                std::memmove(mem + d0, mem + s0, size_t(bytes));
                return;
            }
        } else if ((lowDst % 8) == (lowSrc % 8) && apart) {
            // A right-hand nibble, whole bytes, a left-hand nibble.
            uint64_t dl = lowDst, sl = lowSrc;
            int left = n;
            if (dl % 8 != 0) {
                storeAt<Bits>(mem, dl, loadAt<Bits>(mem, sl));
                dl += Bits;
                sl += Bits;
                left--;
            }
            std::memcpy(mem + dl / 8, mem + sl / 8, size_t(left / 2));
            if (left % 2)
                storeAt<Bits>(mem, dl + uint64_t(left - 1) * Bits,
                              loadAt<Bits>(mem, sl + uint64_t(left - 1) * Bits));
            return;
        }
        if (Bits != 4 || !apart) {
            for (int i = 0; i < n; i++, dstBit += uint64_t(step), srcBit += uint64_t(step))
                storeAt<Bits>(mem, dstBit, loadAt<Bits>(mem, srcBit));
            return;
        }
    }
    // The mixes and masks as locals: read through `m` they would be checked
    // memory accesses for every pixel in a sanitised build.
    const BlitMix mix = m;
    if constexpr (Bits == 4) {
        if (apart) {
            blitNibbles(mix, lowDst, lowSrc, n);
            return;
        }
    }
    for (int i = 0; i < n; i++, dstBit += uint64_t(step), srcBit += uint64_t(step))
        storeAt<Bits>(mem, dstBit,
                      blitPixel(mix, loadAt<Bits>(mem, srcBit), loadAt<Bits>(mem, dstBit)));
}

// A row of 4-bit pixels whose source and destination bytes lie apart, in
// any order: a right-hand pixel on its own, then the pixels two a byte (each
// mix and mask acts on every bit by itself, so on both halves of a byte at
// once, the halves of the source stream taken from two bytes of memory when
// they lie half a byte off the destination's), then a left-hand pixel on
// its own.
[[gnu::flatten]] void S3EngineCore::blitNibbles(const BlitMix &mix, uint64_t dl, uint64_t sl,
                                                int n) {
    uint8_t *mem = vram_.data();
    if (dl % 8 != 0) {
        storeAt<4>(mem, dl, blitPixel(mix, loadAt<4>(mem, sl), loadAt<4>(mem, dl)));
        dl += 4;
        sl += 4;
        n--;
    }
    const unsigned shift = sl % 8 != 0 ? 4 : 0;
    const uint8_t *src = mem + sl / 8;
    uint8_t *dst = mem + dl / 8;
    const bool expand = mix.expand;
    const uint32_t planes = mix.planes;
    const uint8_t codeFg = mix.code[1], codeBg = mix.code[0];
    const bool memoryFg = mix.memory[1], memoryBg = mix.memory[0];
    const uint32_t readMask = (mix.readMask & 0x0F) * 0x11;
    const uint32_t colourFg = (mix.colour[1] & 0x0F) * 0x11;
    const uint32_t colourBg = (mix.colour[0] & 0x0F) * 0x11;
    const uint32_t writeMask = (mix.writeMask & 0x0F) * 0x11;
    const uint32_t stored = (mix.stored & 0x0F) * 0x11;
    for (int k = 0; k < n / 2; k++) {
        const uint32_t raw = streamByte(src, size_t(k), shift);
        const uint32_t d = dst[k];
        // The halves whose pixels take the foreground mix.
        const uint32_t fg =
            !expand ? 0xFFu
                    : ((raw >> 4) & planes ? 0xF0u : 0u) | (raw & 0x0F & planes ? 0x0Fu : 0u);
        const uint32_t rf = ibm8514Mix(codeFg, memoryFg ? raw & readMask : colourFg, d);
        const uint32_t rb =
            fg == 0xFF ? 0 : ibm8514Mix(codeBg, memoryBg ? raw & readMask : colourBg, d);
        const uint32_t r = (rf & fg) | (rb & ~fg);
        dst[k] = uint8_t(((r & writeMask) | (d & ~writeMask)) & stored);
    }
    if (n % 2) {
        const uint64_t last = uint64_t(n - 1) * 4;
        storeAt<4>(mem, dl + last,
                   blitPixel(mix, loadAt<4>(mem, sl + last), loadAt<4>(mem, dl + last)));
    }
}

bool S3EngineCore::blitRows(const S3Command &c, uint32_t planes, bool expand) {
    BlitSpan b;
    if (!blitSpan(c, b))
        return false;
    if (b.empty())
        return true;
    BlitMix m;
    const uint8_t mixes[2] = {regs_.bgMix, regs_.fgMix};
    for (int k = 0; k < 2; k++) {
        m.code[k] = mixes[k] & s3mix::CodeMask;
        const uint8_t src = mixes[k] & s3mix::SourceMask;
        m.memory[k] = src == s3mix::Memory;
        // A blit carries no host data: a host source would read 0 (the
        // command's check refuses it before it gets here).
        m.colour[k] = src == s3mix::BgColour   ? regs_.bgColour
                      : src == s3mix::FgColour ? regs_.fgColour
                                               : 0;
    }
    m.pm = pixelMask();
    m.writeMask = regs_.writeMask;
    m.readMask = regs_.readMask;
    m.planes = planes;
    m.stored = planes_;
    m.expand = expand;
    m.copy = !expand && m.memory[1] && m.code[1] == 0x7 && (m.writeMask & m.pm) == m.pm &&
             (m.readMask & m.pm) == m.pm && (m.stored & m.pm) == m.pm;
    const int n = b.colHi - b.colLo + 1;
    const int64_t step = int64_t(b.stepX) * pixelBits_;
    for (int row = b.rowLo; row <= b.rowHi; row++) {
        uint64_t dst, src;
        address(b.dx + b.stepX * b.colLo, b.dy + b.stepY * row, &dst);
        address(b.sx + b.stepX * b.colLo, b.sy + b.stepY * row, &src);
        switch (pixelBits_) {
        case 4:
            blitRow<4>(m, dst, src, step, n);
            break;
        case 8:
            blitRow<8>(m, dst, src, step, n);
            break;
        case 16:
            blitRow<16>(m, dst, src, step, n);
            break;
        default:
            blitRow<32>(m, dst, src, step, n);
            break;
        }
    }
    return true;
}

// ---- pixel transfers ----

namespace {

// Bit position of pixel k (0 = leftmost) of a 16-bit transfer of packed pixels.
int packedShift(int bits, int k) {
    switch (bits) {
    case 4:
        return (k / 2) * 8 + ((k % 2) == 0 ? 4 : 0);
    case 8:
        return 8 * k;
    default:
        return 0;
    }
}

} // namespace

void S3EngineCore::startTransfer(const S3Command &c, bool draws) {
    Transfer &t = transfer_;
    // The last read-back's words make room for this one's.
    std::vector<uint16_t> out = std::move(t.out);
    t = Transfer{};
    t.out = std::move(out);
    t.out.clear();
    t.active = true;
    t.toHost = c.op == S3Op::ReadBack;
    t.draws = draws;
    t.cmd = &c;
    t.x0 = coord(regs_.curX);
    t.y0 = coord(regs_.curY);
    t.w = coord(regs_.majorAxis) + 1;
    t.h = coord(regs_.height) + 1;
    if (c.op == S3Op::HostBits && !chip_.hostBitOrder.empty())
        t.perRow = (t.w + int(chip_.hostBitOrder.size()) - 1) / int(chip_.hostBitOrder.size());
    else if (c.op == S3Op::HostBits)
        t.perRow = (t.w + c.transferBits - 1) / c.transferBits;
    else if (pixelBits_ == 32)
        t.perRow = 2 * t.w;
    else
        t.perRow = (t.w * pixelBits_ + 15) / 16;
    if (!t.toHost)
        return;
    t.readyLeft = chip_.hostOpsQueue ? 0 : busyReads_;
    t.out.assign(size_t(t.perRow) * size_t(t.h), 0);
    if (!draws)
        return;
    const int per = pixelBits_ == 32 ? 1 : 16 / pixelBits_;
    const bool wraps = t.x0 + t.w - 1 > int(mask(chip_.coordBits));
    for (int row = 0; row < t.h; row++) {
        uint16_t *words = t.out.data() + size_t(row) * size_t(t.perRow);
        if (!wraps) {
            uint64_t first;
            address(t.x0, coord(uint32_t(t.y0 + row)), &first);
            packRow(words, first, t.w);
            continue;
        }
        for (int col = 0; col < t.w; col++) {
            uint64_t bit;
            address(coord(uint32_t(t.x0 + col)), coord(uint32_t(t.y0 + row)), &bit);
            const uint32_t v = get(bit);
            if (pixelBits_ == 32) {
                words[2 * col] = uint16_t(v);
                words[2 * col + 1] = uint16_t(v >> 16);
            } else {
                words[col / per] |= uint16_t(v << packedShift(pixelBits_, col % per));
            }
        }
    }
}

// A row of `n` pixels from bit `first` on that wraps around no column, packed
// as host pixel data: taken as a stream of bytes from the row's first pixel
// on, the transfer words are those bytes in order, low byte first; a 4-bit
// row's last byte may hold only its left-hand pixel and the last word only
// its low byte (the rest 0). A 4-bit row that starts in the middle of a
// byte takes each byte of the stream from two of memory.
void S3EngineCore::packRow(uint16_t *words, uint64_t first, int n) const {
    const uint8_t *p = vram_.data() + first / 8;
    const unsigned shift = first % 8 != 0 ? 4 : 0;
    const uint64_t bits = uint64_t(n) * uint64_t(pixelBits_);
    const size_t bytes = size_t(bits / 8);
    size_t i = 0;
    for (; i + 1 < bytes; i += 2)
        words[i / 2] = uint16_t(streamByte(p, i, shift) | streamByte(p, i + 1, shift) << 8);
    if (i < bytes)
        words[i / 2] = uint16_t(streamByte(p, i, shift) |
                                (bits % 8 != 0 ? leftHalf(p, i + 1, shift) << 8 : 0));
    else if (bits % 8 != 0)
        words[i / 2] = leftHalf(p, i, shift);
}

void S3EngineCore::endTransfer() {
    transfer_.active = false;
    transfer_.out.clear();
}

void S3EngineCore::feed(uint16_t word) {
    Transfer &t = transfer_;
    if (!t.active || t.toHost) {
        failDataUnowed(word);
        return;
    }
    stats_.transfersIn++;
    if (chip_.hostPixelStream && t.cmd->op == S3Op::HostPixels && pixelBits_ < 32) {
        feedStream(word);
        return;
    }
    const int y = coord(uint32_t(t.y0 + t.row));
    if (t.draws && t.cmd->op == S3Op::HostBits && !chip_.hostBitOrder.empty()) {
        const int n = int(chip_.hostBitOrder.size());
        for (int j = 0; j < n; j++) {
            const int col = t.wordInRow * n + j;
            if (col >= t.w)
                break;
            const bool on = (word >> chip_.hostBitOrder[size_t(j)]) & 1;
            drawPixel(coord(uint32_t(t.x0 + col)), y, on, 0, 0);
        }
    } else if (t.draws && t.cmd->op == S3Op::HostBits) {
        const int n = t.cmd->transferBits;
        if (!feedRun(word, n, y, true))
            for (int j = 0; j < n; j++) {
                const int col = t.wordInRow * n + j;
                if (col >= t.w)
                    break;
                const bool on = (word >> ((j / 8) * 8 + 7 - j % 8)) & 1;
                drawPixel(coord(uint32_t(t.x0 + col)), y, on, 0, 0);
            }
    } else if (t.draws && pixelBits_ == 32) {
        if (t.wordInRow % 2 == 0)
            t.pending = word;
        else
            drawPixel(coord(uint32_t(t.x0 + t.wordInRow / 2)), y, true,
                      t.pending | uint32_t(word) << 16, 0);
    } else if (t.draws) {
        const int per = 16 / pixelBits_;
        if (!feedRun(word, per, y, false))
            for (int k = 0; k < per; k++) {
                const int col = t.wordInRow * per + k;
                if (col >= t.w)
                    break;
                drawPixel(coord(uint32_t(t.x0 + col)), y, true,
                          (word >> packedShift(pixelBits_, k)) & pixelMask(), 0);
            }
    }
    if (++t.wordInRow == t.perRow) {
        t.wordInRow = 0;
        if (++t.row == t.h)
            endTransfer();
    }
}

// The pixels of a transfer word of host data on row y (`per` of them from
// the word's first column, 1-bit data when `bits1`), each as drawPixel()
// draws it but with what the word's pixels share taken once: the scissors
// as a range of them, their address by a step, the mixes chosen ahead.
// False (nothing drawn) when the word's pixels wrap around column 4095 or
// the last of them inside the scissors lies past video memory: those go
// pixel by pixel.
bool S3EngineCore::feedRun(uint16_t word, int per, int y, bool bits1) {
    const Transfer &t = transfer_;
    const int col = t.wordInRow * per;
    const int n = std::min(per, t.w - col);
    const int xs = t.x0 + col;
    if (n <= 0 || xs + n - 1 > int(mask(chip_.coordBits)))
        return false;
    if (y < regs_.scissorTop || y > regs_.scissorBottom)
        return true;
    const int kLo = std::max(0, int(regs_.scissorLeft) - xs);
    const int kHi = std::min(n - 1, int(regs_.scissorRight) - xs);
    if (kLo > kHi)
        return true;
    uint64_t first = 0, last = 0;
    if (!address(xs + kHi, y, &last))
        return false;
    address(xs + kLo, y, &first);
    switch (pixelBits_) {
    case 4:
        feedPixels<4>(word, first, kLo, kHi, bits1);
        break;
    case 8:
        feedPixels<8>(word, first, kLo, kHi, bits1);
        break;
    case 16:
        feedPixels<16>(word, first, kLo, kHi, bits1);
        break;
    default:
        return false;
    }
    return true;
}

template <int Bits>
[[gnu::flatten]] void S3EngineCore::feedPixels(uint16_t word, uint64_t bit, int kLo, int kHi,
                                               bool bits1) {
    uint8_t *mem = vram_.data();
    constexpr uint32_t pm = (1u << Bits) - 1;
    // compose()'s choices: the code and the source of each mix (host data,
    // or a colour; a host-data command takes no video-memory source).
    const uint8_t fgMix = regs_.fgMix, bgMix = regs_.bgMix;
    const uint8_t fgCode = fgMix & s3mix::CodeMask, bgCode = bgMix & s3mix::CodeMask;
    const bool fgHost = (fgMix & s3mix::SourceMask) == s3mix::Host;
    const bool bgHost = (bgMix & s3mix::SourceMask) == s3mix::Host;
    auto colourOf = [this](uint8_t mix) {
        switch (mix & s3mix::SourceMask) {
        case s3mix::BgColour:
            return regs_.bgColour;
        case s3mix::FgColour:
            return regs_.fgColour;
        default:
            return 0u;
        }
    };
    const uint32_t fgColour = colourOf(fgMix), bgColour = colourOf(bgMix);
    const uint32_t writeMask = regs_.writeMask, planes = planes_;
    for (int k = kLo; k <= kHi; k++, bit += Bits) {
        const bool fg = !bits1 || ((word >> ((k / 8) * 8 + 7 - k % 8)) & 1);
        const uint32_t host = bits1 ? 0 : (word >> packedShift(Bits, k)) & pm;
        const uint32_t s = fg ? (fgHost ? host : fgColour) : (bgHost ? host : bgColour);
        const uint32_t dst = loadAt<Bits>(mem, bit);
        const uint32_t r = ibm8514Mix(fg ? fgCode : bgCode, s & pm, dst);
        storeAt<Bits>(mem, bit, ((r & writeMask) | (dst & ~writeMask)) & pm & planes);
    }
}

// Whole pixels as one stream over the rectangle: the pixel after a row's
// last one is the next row's first, even inside one transfer.
void S3EngineCore::feedStream(uint16_t word) {
    Transfer &t = transfer_;
    const int per = 16 / pixelBits_;
    const int64_t total = int64_t(t.w) * t.h;
    for (int k = 0; k < per && t.streamed < total; k++, t.streamed++) {
        if (!t.draws)
            continue;
        const int col = int(t.streamed % t.w), row = int(t.streamed / t.w);
        drawPixel(coord(uint32_t(t.x0 + col)), coord(uint32_t(t.y0 + row)), true,
                  (word >> packedShift(pixelBits_, k)) & pixelMask(), 0);
    }
    if (t.streamed == total)
        endTransfer();
}

uint16_t S3EngineCore::drawWord() {
    Transfer &t = transfer_;
    if (!t.active || !t.toHost) {
        fail("pixel-data read that no command asked for");
        return 0xFFFF;
    }
    if (!t.readySeen && !chip_.hostOpsQueue) {
        fail("pixel-data read before a status read showed data ready");
        t.readySeen = true; // one report per transfer
    }
    stats_.transfersOut++;
    const uint16_t w = t.out[t.next++];
    // Each word read moves the transfer on, unlike a status poll: a row
    // delivered tells the machine's watchdog so, or a read-back longer than
    // its poll limit would look like a loop that never ends.
    if (guarded_ && t.next % size_t(t.perRow) == 0)
        Machine::current().guardVideoMemory(vram_, true);
    if (t.next == t.out.size())
        endTransfer();
    return w;
}

void S3EngineCore::writeData(uint32_t value, int bytes) {
    if (chip_.transfersQueue && transfer_.active && !transfer_.toHost) {
        const int words = transfer_.cmd->transferBits == 8 ? bytes : bytes == 4 ? 2 : 1;
        for (int i = 0; i < words; i++) {
            if (writesSince_ >= roomSeen_)
                failDataRoom(value);
            writesSince_++;
            if (queued_ < chip_.fifoDepth)
                queued_++;
        }
    }
    if (transfer_.active && transfer_.cmd->transferBits == 8) {
        for (int i = 0; i < bytes; i++)
            feed(uint16_t((value >> (8 * i)) & 0xFF));
        return;
    }
    switch (bytes) {
    case 1:
        feed(uint16_t(value & 0xFF));
        break;
    case 4:
        feed(uint16_t(value));
        feed(uint16_t(value >> 16));
        break;
    default:
        feed(uint16_t(value));
        break;
    }
}

uint32_t S3EngineCore::readData(int bytes) {
    switch (bytes) {
    case 1:
        return drawWord() & 0xFFu;
    case 4: {
        const uint32_t lo = drawWord();
        return lo | uint32_t(drawWord()) << 16;
    }
    default:
        return drawWord();
    }
}

bool S3EngineCore::queueFrontEndWrite(const std::string &name, uint16_t value) {
    stats_.registerWrites++;
    if (transfer_.active) {
        failWriteOwed(name.c_str(), value);
        return false;
    }
    if (writesSince_ >= roomSeen_)
        failWriteRoom(name.c_str(), value);
    writesSince_++;
    if (queued_ < chip_.fifoDepth)
        queued_++;
    return true;
}

// ---- busy state ----

void S3EngineCore::beginBusy() {
    running_ = true;
    busyLeft_ = busyReads_;
    setGuard(true);
}

// Every start is told to the machine, the guard already armed or not: a
// command queued behind a running one is progress for the watchdog, or a
// driver that never waits for idle (operation after operation, each polling
// for FIFO room only) would run into it however much it draws.
void S3EngineCore::setGuard(bool on) {
    if (!on && !guarded_)
        return;
    guarded_ = on;
    Machine::current().guardVideoMemory(vram_, on);
}

void S3EngineCore::drain() {
    transfer_ = Transfer{};
    queued_ = 0;
    busyLeft_ = 0;
    running_ = false;
    setGuard(false);
}

// ---- the port front end ----

void S3EnginePorts::attach(Machine &m) {
    for (const S3PortRole &p : ports_.core.chip().ports)
        m.attachPorts(p.port, 2, this, 2);
}

bool S3EnginePorts::Ports::open(const char *what, uint16_t port) {
    if (gate ? gate(gateBoard) : !enabled || enabled())
        return true;
    failClosed(what, port);
    return false;
}

void S3EnginePorts::Ports::failClosed(const char *what, uint16_t port) const {
    fail(std::string("port ") + what + " at " + hex(port) +
         " while the board has the engine's ports switched off");
}

void S3EnginePorts::Ports::fail(const std::string &what) const {
    Machine::current().fail(core.chip().name + ": " + what);
}

void S3EnginePorts::Ports::failOddRead(uint16_t port) const {
    fail("16-bit read at odd port " + hex(port));
}

void S3EnginePorts::Ports::failWidth(uint16_t port, int width, uint32_t value) const {
    fail(std::to_string(8 * width) + "-bit write at " + hex(port) + " <- " + hex(value) +
         " (the register takes 16-bit writes)");
}

uint32_t S3EnginePorts::Ports::in(uint16_t port, int width) {
    const uint32_t none = width == 1 ? 0xFFu : 0xFFFFu;
    const S3Reg reg = core.roleAt(port);
    if (reg == S3Reg::Count || !open("read", port))
        return none;
    const bool high = (port & 1) != 0;
    if (reg == S3Reg::PixelData)
        return core.readData(width);
    if (width != 1 && high) {
        failOddRead(port);
        return none;
    }
    const uint16_t v = core.read(reg);
    if (width == 1)
        return high ? uint32_t(v >> 8) : uint32_t(v & 0xFF);
    return v;
}

void S3EnginePorts::Ports::out(uint16_t port, int width, uint32_t value) {
    const S3Reg reg = core.roleAt(port);
    if (reg == S3Reg::Count || !open("write", port))
        return;
    const bool high = (port & 1) != 0;
    if (reg == S3Reg::PixelData) {
        core.writeData(value, width);
        return;
    }
    if (width == 2 && !high) {
        core.write(reg, uint16_t(value));
        return;
    }
    if (width == 1 && (reg == S3Reg::SubsystemControl || reg == S3Reg::AdvancedFunction)) {
        uint16_t &latch = byteLatch[reg == S3Reg::AdvancedFunction ? 1 : 0];
        if (reg == S3Reg::AdvancedFunction)
            latch = core.regs().advancedFunction;
        latch = high ? uint16_t((latch & 0x00FF) | (value & 0xFF) << 8)
                     : uint16_t((latch & 0xFF00) | (value & 0xFF));
        core.write(reg, latch);
        return;
    }
    failWidth(port, width, value);
}

// ---- the memory-mapped window ----

bool S3EngineWindow::open(const char *what, uint32_t offset, int width) {
    if (core_.regs().advancedFunction & s3ctl::EnableWindow)
        return true;
    Machine::current().fail(core_.chip().name + ": window " + what + std::to_string(8 * width) +
                            " at " + hex(offset) + " before 0x4AE8 bit 0x20 turned the window on");
    return false;
}

uint32_t S3EngineWindow::read(uint32_t offset, int width) {
    const uint32_t none = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    if (!open("read", offset, width))
        return none;
    if (offset < kTransferArea)
        return core_.readData(width);
    const S3Reg reg = core_.roleAt(uint16_t(offset));
    if (width != 2 || (offset & 1) || reg == S3Reg::Count) {
        Machine::current().fail(core_.chip().name + ": window read" + std::to_string(8 * width) +
                                " at " + hex(offset) + " is no register load");
        return none;
    }
    return core_.read(reg);
}

void S3EngineWindow::write(uint32_t offset, int width, uint32_t value) {
    if (!open("write", offset, width))
        return;
    if (offset < kTransferArea) {
        core_.writeData(value, width);
        return;
    }
    const S3Reg reg = core_.roleAt(uint16_t(offset));
    if (width != 2 || (offset & 1) || reg == S3Reg::Count || reg == S3Reg::PixelData) {
        Machine::current().fail(core_.chip().name + ": window write" + std::to_string(8 * width) +
                                " at " + hex(offset) + " <- " + hex(value) +
                                " is no 16-bit register store");
        return;
    }
    core_.write(reg, uint16_t(value));
}

} // namespace sim
