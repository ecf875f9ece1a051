// The Mach32 engine's parameters and its extended-register front end; the
// model's choices are listed in mach32_engine.h.
#include "models/ati/mach32_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

// Prints at least four hex digits, to suit the 16-bit ports and values in the reports; 0x2EE
// prints as "0x02EE".
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

// These are the core's parameters for this engine: a 16-entry FIFO, 12-bit coordinates and
// multifunction indexes 0 to 4 only. The single command entry is the 8514-style copy 0xC0B1. The
// port list starts with subsystem control and appends the IBM 8514 ports after it.
S3ChipParams makeMach32Params() {
    S3ChipParams p;
    p.name = "mach32 engine";
    p.fifoDepth = 16;
    p.coordBits = 12;
    p.multiIndices = 0x001F; // height and the four scissors
    p.transfersQueue = true;
    // The 8514/A-style copy, rightwards and downwards.
    p.commands = {{0xC0B1, S3Op::Blit, true, true}};
    p.ports = {{0x42E8, S3Reg::SubsystemControl}};
    for (const S3PortRole &r : ibm8514Ports())
        p.ports.push_back(r);
    return p;
}

// The data-path values the engine accepts. They are the same eleven values that pathOf maps, so a
// value accepted here always has a path.
const uint16_t kDataPaths[] = {0x2011, 0x2031, 0x2051, 0x3251, 0x2071, 0x4011,
                               0x5211, 0x4010, 0x5210, 0x6011, 0xA011};

struct ExtPort {
    uint16_t port;
    const char *name;
};

// The ports the front end decodes itself: attach maps them, extName names them in reports, and any
// port not listed goes to the core.
const ExtPort kExtPorts[] = {
    {mach32port::PatternSelect, "pattern data index"},
    {mach32port::PatternData, "pattern data"},
    {mach32port::RunLength, "run length"},
    {mach32port::FifoStatus, "FIFO status"},
    {mach32port::LineOptions, "line options"},
    {mach32port::DestXStart, "destination x start"},
    {mach32port::DestXEnd, "destination x end"},
    {mach32port::DestYEnd, "destination y end"},
    {mach32port::SrcXStart, "source x start"},
    {mach32port::BgMix, "background mix"},
    {mach32port::FgMix, "foreground mix"},
    {mach32port::SrcXEnd, "source x end"},
    {mach32port::SrcYDir, "source y direction"},
    {mach32port::DataPath, "data-path configuration"},
    {mach32port::PatternLength, "pattern length"},
    {mach32port::PatternIndex, "pattern index"},
    {mach32port::ScissorLeft, "left scissor"},
    {mach32port::ScissorTop, "top scissor"},
    {mach32port::ScissorRight, "right scissor"},
    {mach32port::ScissorBottom, "bottom scissor"},
    {mach32port::EngineClear, "register 0xEEEE"},
    {mach32port::LineEndPoints, "line end points"},
};

// Every extended port has 0x2EE in its low ten bits, so the bits above tell
// them apart: a port's name is found without a search at every access.
constexpr uint16_t kExtLowBits = 0x2EE;
// The six bits above the low ten give 64 slots: 0x9AEE & 0x3FF is 0x2EE, and 0x9AEE >> 10 is slot
// 0x26.
constexpr int kExtSlotShift = 10;

// Builds the slot table. A listed port without the shared low bits would land in a wrong slot, so
// it aborts at the first lookup instead.
std::vector<std::string> makeExtNames() {
    std::vector<std::string> names(size_t(1) << (16 - kExtSlotShift));
    for (const ExtPort &p : kExtPorts) {
        if ((p.port & ((1u << kExtSlotShift) - 1)) != kExtLowBits)
            std::abort(); // the table's ports no longer share their low bits
        names[p.port >> kExtSlotShift] = p.name;
    }
    return names;
}

// The name of an extended port, or none.
const std::string *extName(uint16_t port) {
    // The table is built once, on the first call. A port whose low ten bits differ, or whose slot
    // is empty, has no name and is left to the core.
    static const std::vector<std::string> names = makeExtNames();
    if ((port & ((1u << kExtSlotShift) - 1)) != kExtLowBits)
        return nullptr;
    const std::string &name = names[port >> kExtSlotShift];
    return name.empty() ? nullptr : &name;
}

// Names the core's FIFO reports writes by, made once rather than at every
// write.
const std::string kPixelTransferName = "pixel transfer";
const std::string kCommandName = "command";
const std::string kRewindName = "line end-point rewind";

// The multifunction index of each scissor port.
uint16_t scissorIndex(uint16_t port) {
    // Only the four scissor ports call this; any other port would get the bottom scissor's index.
    switch (port) {
    case mach32port::ScissorLeft:
        return s3multi::ScissorLeft;
    case mach32port::ScissorTop:
        return s3multi::ScissorTop;
    case mach32port::ScissorRight:
        return s3multi::ScissorRight;
    default:
        return s3multi::ScissorBottom;
    }
}

// Steps of the eight run directions (bits 5-7 of the line options).
const int kRunDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
const int kRunDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

// Line-options bits: 0x0008 makes a run-length write draw a run rather than an error-term line,
// and 0x0004 leaves the last pixel off runs and lines.
constexpr uint16_t kRunOptionsRun = 0x0008;
constexpr uint16_t kRunOptionsNoLast = 0x0004;
constexpr int kRunDirShift = 5;
// Pattern data indexes 0-15 hold the colour pattern words and 16-17 the two monochrome words. A
// monochrome pattern has at most 32 bits.
constexpr uint16_t kMonoPatternFirst = 16;
constexpr int kPatternBits = 32;
constexpr uint16_t kColourPatternWords = 16;
// A command word 0xC0B1 written while the data path is 0x6011 is the 8514-style copy, which the
// front end draws itself. Ports 0x8EE8 and 0x8AE8 hold the copy's destination x and y.
constexpr uint16_t kCommandPort = 0x9AE8;
constexpr uint16_t kCopyCommand = 0xC0B1;
constexpr uint16_t kCopyDataPath = 0x6011;
constexpr uint16_t kCopyDestXPort = 0x8EE8;
constexpr uint16_t kCopyDestYPort = 0x8AE8;

} // namespace

// Samples the mix with source and destination each set to all zeros or all ones, after the write
// mask has kept the destination's unmasked bits. keeps_ is set when every sample returns the
// destination unchanged, as with a write mask of 0. reads_ is set when the destination changes the
// result for either source, so the pixel must be read before writing.
Mach32Mix::Mach32Mix(int code, uint32_t writeMask, uint32_t pixelBits) : bits_(pixelBits) {
    const auto rule = [&](uint32_t src, uint32_t dst) {
        return ((ibm8514Mix(code, src & pixelBits, dst) & writeMask) | (dst & ~writeMask)) &
               pixelBits;
    };
    s0d0_ = rule(0, 0);
    s0d1_ = rule(0, pixelBits);
    s1d0_ = rule(pixelBits, 0);
    s1d1_ = rule(pixelBits, pixelBits);
    keeps_ = s0d0_ == 0 && s1d0_ == 0 && s0d1_ == pixelBits && s1d1_ == pixelBits;
    reads_ = s0d0_ != s0d1_ || s1d0_ != s1d1_;
}

// Built once, on the first call, and shared by every engine.
const S3ChipParams &mach32ChipParams() {
    static const S3ChipParams params = makeMach32Params();
    return params;
}

bool mach32DataPathKnown(uint16_t value) {
    for (uint16_t v : kDataPaths)
        if (v == value)
            return true;
    return false;
}

// Each value names the pixel source and the width of a host transfer in bits; the 8-bit paths use
// the high data port. An unknown value gives null.
const Mach32FrontEnd::Path *Mach32FrontEnd::pathOf(uint16_t value) {
    static const Path paths[] = {
        {0x2011, Source::Fg, 16},
        {0x2031, Source::Pattern, 16},
        {0x2051, Source::HostBits, 8},
        {0x3251, Source::HostBits, 16},
        {0x2071, Source::Plane, 16},
        {0x4011, Source::HostPixels, 8},
        {0x5211, Source::HostPixels, 16},
        {0x4010, Source::ReadBack, 8},
        {0x5210, Source::ReadBack, 16},
        {0x6011, Source::Memory, 16},
        {0xA011, Source::ColourPattern, 16},
    };
    for (const Path &p : paths)
        if (p.value == value)
            return &p;
    return nullptr;
}

// Every report is prefixed with the chip name, "mach32 engine: ".
void Mach32FrontEnd::fail(const std::string &what) const {
    Machine::current().fail(core_.chip().name + ": " + what);
}

// The reports of the per-access paths are made out of line: an access that
// passes then builds and keeps no message in its frame.

void Mach32FrontEnd::failText(const char *what) const {
    fail(what);
}

// Reached only when in() did not answer, so the two readable ports get here only with a wrong
// width or an odd address.
void Mach32FrontEnd::failRead(uint16_t port, int width, const std::string &name) const {
    const uint16_t base = uint16_t(port & ~1u);
    const bool readable = base == mach32port::FifoStatus || base == mach32port::PatternIndex;
    fail(std::to_string(8 * width) + "-bit read at " + hex(port) + " (" + name + ")" +
         (readable ? ", which takes 16-bit reads" : ", which is write-only"));
}

// A write while an operation owes pixels is reported together with its progress. Otherwise the
// write had the wrong width, and out() only calls this with name set to one of the extended ports.
void Mach32FrontEnd::failWrite(uint16_t port, int width, uint32_t value,
                               const std::string *name) const {
    if (op_.active) {
        fail("register write (" + (name ? *name : "port " + hex(port)) + " " +
             hex(uint16_t(value)) + ") while pixel-transfer words are owed (" +
             std::to_string(op_.done) + " of " + std::to_string(op_.rect.pixels()) +
             " pixels taken)");
        return;
    }
    fail(std::to_string(8 * width) + "-bit write at " + hex(port) + " <- " + hex(value) + " (the " +
         *name + " takes 16-bit writes)");
}

// Tells apart two cases: a transfer nobody asked for (no operation, or one owing the other
// direction) and one at the wrong port or width for the data path. An 8-bit path takes bytes at
// the high data port; a 16-bit path takes words at the data port.
void Mach32FrontEnd::failTransfer(bool read, uint16_t port, int width, uint32_t value) const {
    const std::string what =
        std::to_string(8 * width) + "-bit pixel-data " + (read ? "read" : "write");
    const bool asked = op_.active && (op_.path.source == Source::ReadBack) == read;
    if (!asked) {
        fail(what + (read ? "" : " " + hex(value)) + " at " + hex(port) +
             " that no operation asked for");
        return;
    }
    const int bits = op_.path.transferBits;
    fail(what + " at " + hex(port) + " under data path " + hex(op_.path.value) + ", which " +
         (read ? "gives " : "takes ") + std::to_string(bits) + "-bit transfers at " +
         hex(bits == 8 ? mach32port::PixelDataHi : mach32port::PixelData));
}

// The extended ports and the core's own ports all land on this one device, two byte ports each.
void Mach32FrontEnd::attach(Machine &m, PortDevice &device) {
    for (const ExtPort &p : kExtPorts)
        m.attachPorts(p.port, 2, &device, 2);
    for (const S3PortRole &p : core_.chip().ports)
        m.attachPorts(p.port, 2, &device, 2);
}

// ---- pixels ----

const Mach32FrontEnd::Pen &Mach32FrontEnd::pen() {
    // The pen is rebuilt only when memory, line length, pixel size, scissors, mix codes or write
    // mask have changed since the last call. Colours and the read mask are not part of the key;
    // they are passed in at each use.
    const S3Regs &r = core_.regs();
    const PenKey key{core_.vram().data(),
                     core_.vram().size(),
                     core_.linePixels(),
                     core_.pixelBits(),
                     r.scissorLeft,
                     r.scissorTop,
                     r.scissorRight,
                     r.scissorBottom,
                     uint8_t(r.fgMix & s3mix::CodeMask),
                     uint8_t(r.bgMix & s3mix::CodeMask),
                     r.writeMask};
    if (penValid_ && key == penKey_)
        return pen_;
    penKey_ = key;
    penValid_ = true;
    Pen &p = pen_;
    p.mem = key.mem;
    p.size = key.size;
    p.line = key.line;
    p.wide = key.pixelBits == 16;
    p.bytes = p.wide ? 2 : 1;
    p.left = key.left;
    p.top = key.top;
    p.right = key.right;
    p.bottom = key.bottom;
    p.pm = p.wide ? 0xFFFFu : 0xFFu;
    p.fgMix = Mach32Mix(key.fgMix, key.writeMask, p.pm);
    p.bgMix = Mach32Mix(key.bgMix, key.writeMask, p.pm);
    return p;
}

// offset and step are in bytes. An 8-bit ink whose result does not depend on the pixel is stored
// with memset when the run is long enough. For a leftward run, offset is the last byte, so the
// fill starts n - 1 bytes before it.
void Mach32FrontEnd::Pen::paintRun(uint64_t offset, int64_t step, int64_t n,
                                   const Mach32Mix::Ink &ink) const {
    if (n <= 0 || ink.keepsAll)
        return;
    // One value for every pixel of a row of bytes: stored at once, when the
    // row is long enough to pay for the checked call.
    if (ink.fixed && !wide && (step == 1 || step == -1) && n >= kFillAtOnce) {
        std::memset(mem + (step > 0 ? offset : offset - uint64_t(n - 1)), int(ink.set & ink.bits),
                    size_t(n));
        return;
    }
    for (int64_t i = 0; i < n; i++, offset += uint64_t(step))
        paint(offset, ink);
}

// Finds the steps of x + dx * i, for i below n, that fall inside the left and right scissors and
// before the end of memory on this row. With x 10, dx -1, n 20 and scissors 0 to 100, the steps
// are 0 to 10 (pixels 10 down to 0), and the offset is that of pixel 10.
bool Mach32FrontEnd::Pen::rowSteps(int x, int dx, int y, int n, int *first, int *last,
                                   uint64_t *offset) const {
    // The scissors take no negative values, so inside them x and y are
    // never negative and address() is left with the end of video memory.
    if (n <= 0 || y < top || y > bottom || line == 0)
        return false;
    const int64_t rowFirst = int64_t(y) * int64_t(line);
    const int64_t lo = left;
    const int64_t hi = std::min<int64_t>(right, int64_t(size / bytes) - rowFirst - 1);
    // The steps i of x + dx * i that land in [lo, hi].
    int64_t a = dx > 0 ? lo - x : x - hi, b = dx > 0 ? hi - x : x - lo;
    a = std::max<int64_t>(a, 0);
    b = std::min<int64_t>(b, n - 1);
    if (a > b)
        return false;
    *first = int(a);
    *last = int(b);
    *offset = uint64_t(rowFirst + x + dx * a) * bytes;
    return true;
}

// The operation keeps the pen it started with. The board's line-length and pixel-size ports bypass
// the front end and can change during a transfer; when they do, the pen is rebuilt and the current
// row's steps are found again.
const Mach32FrontEnd::Pen &Mach32FrontEnd::opPen() {
    Pen &p = op_.pen;
    if (p.line != core_.linePixels() || p.wide != (core_.pixelBits() == 16)) {
        p = pen();
        op_.stepsRow = -1;
    }
    return p;
}

// ---- busy time ----

void Mach32FrontEnd::begin() {
    // Starts the busy time, counted in status reads, and asks the machine to guard video memory
    // while the engine is busy.
    busyLeft_ = S3EngineCore::kDefaultBusyReads;
    guarded_ = true;
    Machine::current().guardVideoMemory(core_.vram(), true);
}

// Each status or FIFO-status read counts one off. The guard is lifted at the first read that finds
// the engine no longer busy.
void Mach32FrontEnd::tick() {
    if (busyLeft_ > 0)
        busyLeft_--;
    if (guarded_ && !busy()) {
        guarded_ = false;
        Machine::current().guardVideoMemory(core_.vram(), false);
    }
}

// Drops any owed operation and the remaining busy time at once, then lifts the guard; a reset
// through subsystem control ends here.
void Mach32FrontEnd::drain() {
    op_ = Operation{};
    busyLeft_ = 0;
    if (guarded_) {
        guarded_ = false;
        Machine::current().guardVideoMemory(core_.vram(), false);
    }
}

// Data ready is decided before this read's status and tick: a read-back must be owed and the core
// must have no queued entry. Seeing it marks the read-back, so hostRead does not report. busy() is
// added on top of the core's status word.
uint16_t Mach32FrontEnd::statusWord() {
    const bool ready = op_.active && op_.path.source == Source::ReadBack && core_.queued() == 0;
    uint16_t word = core_.readStatus().word();
    tick();
    if (ready) {
        op_.readySeen = true;
        word |= s3status::DataReady;
    }
    if (busy())
        word |= s3status::Busy;
    return word;
}

// ---- the ports ----

uint32_t Mach32FrontEnd::in(uint16_t port, int width) {
    // Pixel data and status are handled first. A byte read of the status gives the low or high
    // byte according to the odd address.
    const uint32_t none = width == 1 ? 0xFFu : 0xFFFFu;
    const uint16_t base = uint16_t(port & ~1u);
    if (base == mach32port::PixelData)
        return hostRead(port, width);
    if (base == mach32port::Status) {
        const uint16_t w = statusWord();
        return width == 1 ? (port & 1 ? uint32_t(w >> 8) : uint32_t(w & 0xFF)) : w;
    }
    if (port == mach32port::PatternIndex && width == 2)
        return regs_.patternIndex;
    // While the engine is stalled, the FIFO status shows stallShown_ more entries filled: 16 after
    // a write, giving 0xFFFF, then 0x7FFF at the next read, and so on down. The count falls by one
    // at every read, stalled or not.
    if (port == mach32port::FifoStatus && width == 2) {
        uint16_t fifo = core_.readStatus().fifo;
        tick();
        if (stalled_ && stallShown_ > 0)
            fifo = uint16_t(fifo | ((1u << stallShown_) - 1));
        if (stallShown_ > 0)
            stallShown_--;
        return fifo;
    }
    const std::string *name = extName(base);
    if (!name)
        return corePorts_.in(port, width);
    failRead(port, width, *name);
    return none;
}

// Every write resets the stall count to 16. Pixel data is taken before the owed-operation test,
// since owed words arrive that way. Subsystem control is handled before it too, so a reset always
// reaches the engine.
void Mach32FrontEnd::out(uint16_t port, int width, uint32_t value) {
    const uint16_t v = uint16_t(value);
    const uint16_t base = uint16_t(port & ~1u);
    stallShown_ = 16;
    if (base == mach32port::PixelData) {
        hostTransfer(port, width, value);
        return;
    }
    const std::string *name = extName(base);
    // The subsystem control sits before the FIFO; its reset ends whatever
    // runs.
    if (base == 0x42E8) {
        corePorts_.out(port, width, value);
        if (width == 2 && (v & s3ctl::Reset))
            drain();
        return;
    }
    // Any other register write while pixels are owed is refused and reported.
    if (op_.active) {
        failWrite(port, width, value, name);
        return;
    }
    if (!name) {
        // The copy command is queued first, and it draws only when the core takes it into its
        // FIFO.
        if (width == 2 && port == kCommandPort && v == kCopyCommand &&
            regs_.dataPath == kCopyDataPath) {
            if (core_.queueFrontEndWrite(kCommandName, v))
                copyBlock();
            return;
        }
        // A word register of the core: what the core's ports do with it
        // (they have no gate on this board), without their call.
        S3Reg reg;
        if (width == 2 && !(port & 1) && core_.roleAt(port, &reg) && reg != S3Reg::PixelData)
            core_.write(reg, v);
        else
            corePorts_.out(port, width, value);
        // The front end keeps its own copies of current x and y and the copy destination. Runs,
        // lines, rectangles and copies start from these copies and move them on.
        if (width == 2 && port == mach32port::CurX)
            regs_.curX = v;
        if (width == 2 && port == mach32port::CurY)
            regs_.curY = v;
        if (width == 2 && port == kCopyDestXPort)
            regs_.copyDestX = v;
        if (width == 2 && port == kCopyDestYPort)
            regs_.copyDestY = v;
        return;
    }
    // Extended registers take only 16-bit writes at the even port.
    if (width != 2 || (port & 1)) {
        failWrite(port, width, value, name);
        return;
    }
    writeExt(port, v, *name);
}

// Mixes, scissors and the rewind go to the core or are queued by their own cases. Every other
// register first asks for a FIFO entry, and keeps its value when queueFrontEndWrite returns false.
void Mach32FrontEnd::writeExt(uint16_t port, uint16_t v, const std::string &name) {
    switch (port) {
    case mach32port::FifoStatus:
        // Only 0 is accepted. The index is reset only when the write is queued, so the next four
        // 0xFEEE writes make a new line.
        if (v != 0) {
            fail("write at 0x9AEE <- " + hex(v) +
                 ": only 0, the rewind of the line end points, is taken");
            return;
        }
        if (core_.queueFrontEndWrite(kRewindName, v))
            regs_.endPointIndex = 0;
        return;
    case mach32port::BgMix:
        core_.write(S3Reg::BgMix, v);
        return;
    case mach32port::FgMix:
        core_.write(S3Reg::FgMix, v);
        return;
    case mach32port::ScissorLeft:
    case mach32port::ScissorTop:
    case mach32port::ScissorRight:
    case mach32port::ScissorBottom:
        // A scissor wider than 12 bits is reported and still queued as a front-end write, but the
        // scissors keep their values. A valid one is written as the scissor's multifunction index
        // combined with the value.
        if (v & 0xF000) {
            fail(name + " " + hex(v) + " needs more than 12 bits");
            core_.queueFrontEndWrite(name, v);
            return;
        }
        core_.write(S3Reg::Multi, uint16_t(scissorIndex(port) | v));
        return;
    default:
        break;
    }
    if (!core_.queueFrontEndWrite(name, v))
        return;
    switch (port) {
    case mach32port::DataPath:
        // An unknown value is reported and the previous data path stays in force. Each accepted
        // value is logged.
        if (!mach32DataPathKnown(v)) {
            fail("data-path configuration " + hex(v) + " is not one the engine knows");
            return;
        }
        regs_.dataPath = v;
        path_ = pathOf(v);
        dataPathLog_.push_back(v);
        break;
    case mach32port::SrcXStart:
        regs_.srcXStart = v;
        break;
    case mach32port::SrcXEnd:
        regs_.srcXEnd = v;
        break;
    case mach32port::SrcYDir:
        regs_.srcYDir = v;
        break;
    case mach32port::DestXStart:
        regs_.destXStart = v;
        break;
    case mach32port::DestXEnd:
        regs_.destXEnd = v;
        break;
    // Writing destination y end starts the rectangle, so x start, x end, current y and the source
    // registers must all be written before it.
    case mach32port::DestYEnd:
        regs_.destYEnd = v;
        startRectangle();
        break;
    case mach32port::LineOptions:
        regs_.lineOptions = v;
        break;
    // A run-length write starts a run or an error-term line at once.
    case mach32port::RunLength:
        runLine(v);
        break;
    case mach32port::PatternSelect:
        regs_.patternSelect = v;
        break;
    case mach32port::PatternData:
        patternData(v);
        break;
    case mach32port::PatternLength:
        regs_.patternLength = v;
        break;
    case mach32port::PatternIndex:
        regs_.patternIndex = v;
        break;
    case mach32port::LineEndPoints:
        endPoint(v);
        break;
    // Only the register at 0xEEEE reaches this case, and its value is stored.
    default:
        regs_.engineClear = v;
        break;
    }
}

// ---- the monochrome pattern ----

void Mach32FrontEnd::patternData(uint16_t v) {
    // The select index steps on after each word. Starting at 16, two writes fill both monochrome
    // words and leave the index at 18, where a third write is reported and the index stays put.
    const uint16_t sel = regs_.patternSelect;
    if (sel < kColourPatternWords) {
        regs_.colourPattern[sel] = v;
        regs_.patternSelect = uint16_t(sel + 1);
        return;
    }
    if (sel != kMonoPatternFirst && sel != kMonoPatternFirst + 1) {
        fail("pattern data " + hex(v) + " at index " + std::to_string(sel) +
             ", which holds no pattern word");
        return;
    }
    regs_.monoPattern[sel - kMonoPatternFirst] = v;
    regs_.patternSelect = uint16_t(sel + 1);
}

// Bit i is in word i / 16, byte (i % 16) / 8 of that word, most significant bit first. So bit 0 is
// bit 7 of word 0, bit 9 is bit 14 of word 0, and bit 20 is bit 3 of word 1.
bool Mach32FrontEnd::monoBit(int i) const {
    const int j = i % 16;
    return (regs_.monoPattern[i / 16] >> ((j / 8) * 8 + 7 - j % 8)) & 1;
}

// The length is the low five bits plus one, so 1 to 32, and the index wraps within it. With a
// length register of 7 and index 7, bit 7 is returned and the index goes back to 0.
bool Mach32FrontEnd::patternBit() {
    const int length = (regs_.patternLength % kPatternBits) + 1;
    const int i = regs_.patternIndex % length;
    regs_.patternIndex = uint16_t((i + 1) % length);
    return monoBit(i);
}

// At 16 bits there is one pixel per word; at 8 bits there are two per word, low byte first, so
// pixel 5 is the high byte of word 2. The index wraps after the sixteen words.
uint32_t Mach32FrontEnd::colourAt(int i) const {
    if (core_.pixelBits() == 16)
        return regs_.colourPattern[i % kColourPatternWords];
    const uint16_t word = regs_.colourPattern[(i / 2) % kColourPatternWords];
    return i % 2 ? uint32_t(word >> 8) : uint32_t(word & 0xFF);
}

// ---- the video-memory source ----

int Mach32FrontEnd::SourceWalk::run(int64_t most, int *sx, int *sy, int *step) {
    // Walks the source row between lo and hi (hi excluded) and moves to the row dy away at either
    // end. Going left, x is one past the next pixel; going right, x is the next pixel, and an x at
    // or past hi gives one pixel before the wrap. With lo 0, hi 10 and x 7, a rightward call gives
    // 3 pixels (7 to 9) and moves to x 0 on the next row.
    if (rightToLeft) {
        int first = x - 1;
        if (first < lo) {
            first = hi - 1;
            y += dy;
        }
        const int n = int(std::min<int64_t>(most, int64_t(first) - lo + 1));
        *sx = first;
        *sy = y;
        *step = -1;
        x = first - n + 1;
        return n;
    }
    const int n = int(std::min<int64_t>(most, x < hi ? int64_t(hi) - x : 1));
    *sx = x;
    *sy = y;
    *step = 1;
    x += n;
    if (x >= hi) {
        x = lo;
        y += dy;
    }
    return n;
}

// Takes the walk by value, so the later drawing starts it afresh. The pixels count is the
// rectangle's w * h.
bool Mach32FrontEnd::sourceInMemory(const Pen &pen, SourceWalk walk, int64_t pixels) {
    // Within a row the offsets grow with x, so a run lies in memory when its
    // ends do.
    while (pixels > 0) {
        int sx, sy, step;
        const int n = walk.run(pixels, &sx, &sy, &step);
        const int last = sx + step * (n - 1);
        uint64_t offset;
        if (!pen.address(std::min(sx, last), sy, &offset) ||
            !pen.address(std::max(sx, last), sy, &offset))
            return false;
        pixels -= n;
    }
    return true;
}

namespace {

// Narrows [*first, *end) to the steps k at which c + d * k (d is -1, 0 or 1)
// lies in [lo, hi].
void clipSteps(int c, int d, int lo, int hi, int64_t *first, int64_t *end) {
    // With c 5, d -1, lo 0, hi 3 and steps [0, 10), the result is steps 2 to 5, coordinates 3 down
    // to 0. With d 0 the range is kept whole or emptied.
    if (d == 0) {
        if (c < lo || c > hi)
            *end = *first;
        return;
    }
    *first = std::max(*first, d > 0 ? int64_t(lo) - c : int64_t(c) - hi);
    *end = std::max(*first, std::min(*end, (d > 0 ? int64_t(hi) - c : int64_t(c) - lo) + 1));
}

} // namespace

// Clips the steps to the scissors on each axis in turn. first and end are set even when there is
// no line width and false is returned. An empty range counts as lying in memory.
bool Mach32FrontEnd::runSteps(const Pen &pen, int x0, int y0, int dx, int dy, int pixels,
                              int *first, int *end) {
    int64_t a = 0, b = pixels;
    clipSteps(x0, dx, pen.left, pen.right, &a, &b);
    clipSteps(y0, dy, pen.top, pen.bottom, &a, &b);
    *first = int(a);
    *end = int(b);
    if (pen.line == 0)
        return false;
    // Inside the scissors x and y are not negative, and a pixel's offset
    // moves by the same amount at every step: the pixels lie in memory when
    // both ends do.
    uint64_t offset;
    return a == b || (pen.address(int(x0 + dx * a), int(y0 + dy * a), &offset) &&
                      pen.address(int(x0 + dx * (b - 1)), int(y0 + dy * (b - 1)), &offset));
}

// ---- operations ----

void Mach32FrontEnd::startRectangle() {
    // Pattern sources are not drawn as rectangles: they are reported, and the engine still goes
    // busy.
    const Path *path = path_;
    if (!path || path->source == Source::Pattern || path->source == Source::ColourPattern) {
        fail("rectangle under data path " + hex(regs_.dataPath) +
             ", which this model does not draw");
        begin();
        return;
    }
    Rect r;
    // x runs from start towards end, end excluded, and a leftward rectangle starts one pixel left
    // of its start: 10 to 4 gives six pixels, 9 down to 4. Rows run from current y towards y end,
    // end excluded, with no such shift: 10 to 4 gives rows 10 down to 5.
    const int a = int16_t(regs_.destXStart), b = int16_t(regs_.destXEnd);
    const int y0 = int16_t(regs_.curY), ye = int16_t(regs_.destYEnd);
    r.w = std::abs(b - a);
    r.dx = a <= b ? 1 : -1;
    r.x0 = a <= b ? a : a - 1;
    r.y0 = y0;
    r.h = std::abs(ye - y0);
    r.dy = ye >= y0 ? 1 : -1;

    SourceWalk src;
    const S3Regs &cr = core_.regs();
    const bool memorySource = path->source == Source::Memory || path->source == Source::Plane;
    if (memorySource) {
        // The source starts at the core's destination x and y. The source x range may be given in
        // either order, and its order sets the direction. A nonzero y direction walks down.
        const int s0 = int16_t(regs_.srcXStart), s1 = int16_t(regs_.srcXEnd);
        src.x = int16_t(cr.destX);
        src.y = int16_t(cr.destY);
        src.lo = s0 < s1 ? s0 : s1;
        src.hi = s0 < s1 ? s1 : s0;
        src.rightToLeft = s0 > s1;
        src.dy = regs_.srcYDir ? 1 : -1;
        // An empty x range would leave the walk nowhere to go, so it is reported.
        if (src.hi == src.lo) {
            fail("video-memory source with an empty source x range (" + hex(regs_.srcXStart) +
                 " to " + hex(regs_.srcXEnd) + ")");
            begin();
            return;
        }
    }

    // Refused as a whole when any pixel it would touch lies past video memory.
    const Pen &pn = pen();
    bool draws = core_.linePixels() != 0;
    if (!draws)
        fail("rectangle while the board sets no valid line width");
    const bool readBack = path->source == Source::ReadBack;
    // Checks only the box's two corners. For a read-back every pixel counts, so the scissors are
    // not applied.
    if (draws && r.pixels() > 0) {
        // The destination pixels that count (all for a read-back, else those
        // inside the scissors) lie in memory when the corners of their box do:
        // the first has the smallest coordinates, the last the largest offset.
        int xLo = std::min(r.x0, r.x0 + r.dx * (r.w - 1)),
            xHi = std::max(r.x0, r.x0 + r.dx * (r.w - 1));
        int yLo = std::min(r.y0, r.y0 + r.dy * (r.h - 1)),
            yHi = std::max(r.y0, r.y0 + r.dy * (r.h - 1));
        if (!readBack) {
            xLo = std::max(xLo, int(cr.scissorLeft));
            xHi = std::min(xHi, int(cr.scissorRight));
            yLo = std::max(yLo, int(cr.scissorTop));
            yHi = std::min(yHi, int(cr.scissorBottom));
        }
        uint64_t offset;
        if (xLo <= xHi && yLo <= yHi &&
            (!pn.address(xLo, yLo, &offset) || !pn.address(xHi, yHi, &offset)))
            draws = false;
    }
    if (memorySource && draws)
        draws = sourceInMemory(pn, src, r.pixels());
    // A missing line length was reported above, so only the past-memory case is reported here.
    if (!draws && core_.linePixels() != 0)
        fail("rectangle " + std::to_string(r.w) + "x" + std::to_string(r.h) + " at " +
             std::to_string(r.x0) + ", " + std::to_string(r.y0) + " under data path " +
             hex(path->value) + " reaches past video memory; it draws nothing");
    // Counted whether or not the rectangle draws.
    stats_.rectangles++;

    switch (path->source) {
    case Source::Fg: {
        // Each pixel's result depends on that pixel alone, so a row is drawn
        // as its span inside the scissors, which the check above found in
        // memory.
        const int xLo = std::max(std::min(r.x0, r.x0 + r.dx * (r.w - 1)), pn.left);
        const int xHi = std::min(std::max(r.x0, r.x0 + r.dx * (r.w - 1)), pn.right);
        const Mach32Mix::Ink ink = pn.fgMix.ink(cr.fgColour);
        for (int j = 0; draws && r.w > 0 && xLo <= xHi && j < r.h; j++) {
            const int y = r.y0 + r.dy * j;
            uint64_t offset;
            if (y < pn.top || y > pn.bottom || !pn.address(xLo, y, &offset))
                continue;
            // Drawn left to right, one pixel per step, whatever the rectangle's x direction.
            pn.paintRun(offset, int64_t(pn.bytes), xHi - xLo + 1, ink);
        }
        break;
    }
    case Source::Memory:
    case Source::Plane: {
        // Each source pixel is read as the walk reaches it, after the pixels
        // drawn before it: a copy over itself behaves as on the chip. Only
        // the pixels that land inside the scissors are read and drawn, found
        // once for each stretch of the walk along a source row; the check
        // above found them in memory.
        const bool plane = path->source == Source::Plane;
        // A colour copy draws the masked source as foreground. A plane copy writes the foreground
        // colour where any masked bit is set and the background colour elsewhere.
        const uint32_t readMask = cr.readMask, fgColour = cr.fgColour, bgColour = cr.bgColour;
        for (int j = 0; draws && j < r.h; j++) {
            const int y = r.y0 + r.dy * j;
            const bool rowInside = y >= pn.top && y <= pn.bottom;
            for (int i = 0; i < r.w;) {
                int sx, sy, step;
                // n pixels of one stretch of a source row. The destination steps among them that
                // fall outside the scissors are clipped off.
                const int n = src.run(r.w - i, &sx, &sy, &step);
                const int x = r.x0 + r.dx * i;
                i += n;
                int64_t first = 0, end = n;
                clipSteps(x, r.dx, pn.left, pn.right, &first, &end);
                uint64_t soff, doff;
                if (!rowInside || first >= end || !pn.address(sx + step * int(first), sy, &soff) ||
                    !pn.address(x + r.dx * int(first), y, &doff))
                    continue;
                const uint64_t sstep = uint64_t(int64_t(step) * int64_t(pn.bytes));
                const uint64_t dstep = uint64_t(int64_t(r.dx) * int64_t(pn.bytes));
                for (int64_t k = first; k < end; k++, soff += sstep, doff += dstep) {
                    const uint32_t s = pn.at(soff) & readMask;
                    if (!plane)
                        pn.put(doff, true, s);
                    else
                        pn.put(doff, s != 0, s != 0 ? fgColour : bgColour);
                }
            }
        }
        break;
    }
    default:
        // Host data and read-back: the operation owes its pixels through the data port. An empty
        // rectangle owes none and leaves no operation active.
        op_ = Operation{};
        op_.active = r.pixels() > 0;
        op_.draws = draws;
        op_.path = *path;
        op_.rect = r;
        op_.pen = pn;
        if (readBack) {
            // The pixels are read from memory as the host takes them (the
            // check above found the whole box of one that draws in memory;
            // a refused one delivers zeros). That is what the operation's
            // start held: while it owes words no register write is taken,
            // the processor has no view of this board's memory and a reset
            // ends it.
            stats_.readBacks++;
        } else {
            stats_.hostOps++;
        }
        break;
    }
    // Every rectangle, drawn or not, makes the engine busy.
    begin();
}

// With the run bit clear, a length write is an error-term line of that many steps. With it set, it
// is a run of that many steps, plus one pixel unless the no-last bit is set.
void Mach32FrontEnd::runLine(uint16_t length) {
    const uint16_t options = regs_.lineOptions;
    const Path *path = path_;
    if (!(options & kRunOptionsRun)) {
        errorTermLine(length);
        return;
    }
    const bool hostPixels = path && path->source == Source::HostPixels;
    if (!path || (path->source != Source::Fg && path->source != Source::Pattern &&
                  path->source != Source::ColourPattern && !hostPixels)) {
        fail("run under data path " + hex(regs_.dataPath) +
             ", which has no colour, pattern or host-pixel source for runs");
        begin();
        return;
    }
    const int dir = (options >> kRunDirShift) & 7;
    const int dx = kRunDx[dir], dy = kRunDy[dir];
    const int x0 = int16_t(regs_.curX), y0 = int16_t(regs_.curY);
    const int steps = length;
    const int pixels = steps + ((options & kRunOptionsNoLast) ? 0 : 1);
    // Host-pixel runs only go horizontally. Current x moves past the run at once, before its
    // pixels arrive.
    if (hostPixels) {
        if (dy != 0) {
            fail("host-pixel run in direction " + std::to_string(dir) +
                 ": only horizontal ones are modelled");
            begin();
            return;
        }
        hostRun(*path, x0, dx, pixels);
        regs_.curX = uint16_t(x0 + steps * dx);
        stats_.runs++;
        return;
    }
    const int patternLength = regs_.patternLength + 1;
    // The colour pattern holds 16 pixels at 16 bits and 32 at 8 bits; a longer length is reported.
    if (path->source == Source::ColourPattern &&
        patternLength > (core_.pixelBits() == 16 ? kColourPatternWords : 2 * kColourPatternWords)) {
        fail("colour pattern of " + std::to_string(patternLength) +
             " pixels: the pattern words hold no more than " +
             std::to_string(core_.pixelBits() == 16 ? 16 : 32));
        begin();
        return;
    }
    const Pen &pn = pen();
    int first, end;
    const bool draws = runSteps(pn, x0, y0, dx, dy, pixels, &first, &end);
    if (!draws)
        fail("run of " + std::to_string(steps) + " from " + std::to_string(x0) + ", " +
             std::to_string(y0) +
             " reaches past video memory or has no line width; it draws "
             "nothing");
    if (draws && pixels > 0) {
        // Only the steps inside the scissors draw, each at the offset one
        // step on from the last; the pattern index moves on at every step.
        const S3Regs &cr = core_.regs();
        // One step in bytes is dy lines plus dx pixels. At 1024 pixels of 8 bits, direction 1
        // gives -1023, held as its wrapped unsigned value so that adding it moves backwards.
        const uint64_t step = uint64_t((int64_t(dy) * int64_t(pn.line) + dx) * int64_t(pn.bytes));
        uint64_t offset = 0;
        if (first < end)
            pn.address(x0 + dx * first, y0 + dy * first, &offset);
        if (path->source == Source::Fg) {
            pn.paintRun(offset, int64_t(step), end - first, pn.fgMix.ink(cr.fgColour));
        } else {
            // Each pattern position's ink, found once for the run: a
            // monochrome bit takes the foreground or background colour and
            // mix, a colour pixel the foreground mix.
            const bool mono = path->source == Source::Pattern;
            const int length = mono ? regs_.patternLength % kPatternBits + 1 : patternLength;
            const int i0 = regs_.patternIndex % length;
            // The index of the first drawn step: clipped steps before it still advance the
            // pattern.
            int i = int((int64_t(i0) + first) % length);
            if (mono) {
                // The pattern's bits, bit i of the word for position i.
                uint32_t bits = 0;
                for (int j = 0; j < length; j++)
                    bits |= uint32_t(monoBit(j)) << j;
                // The two inks as masks of positions: which write, and
                // which write without reading the pixel.
                const Mach32Mix::Ink fgInk = pn.fgMix.ink(cr.fgColour),
                                     bgInk = pn.bgMix.ink(cr.bgColour);
                const uint32_t all = length == kPatternBits ? ~0u : (1u << length) - 1;
                // writes marks the positions whose ink can change a pixel. blind marks those whose
                // result ignores the pixel, so the pixel is not read there.
                const uint32_t writes =
                    ((fgInk.keepsAll ? 0 : bits) | (bgInk.keepsAll ? 0 : ~bits)) & all;
                const uint32_t blind = ((fgInk.fixed ? bits : 0) | (bgInk.fixed ? ~bits : 0)) & all;
                const uint32_t fgKeep = fgInk.keep, fgSet = fgInk.set, bgKeep = bgInk.keep,
                               bgSet = bgInk.set, pm = pn.pm;
                for (int k = first; k < end; k++, offset += step) {
                    if ((writes >> i) & 1) {
                        const bool on = (bits >> i) & 1;
                        const uint32_t keep = on ? fgKeep : bgKeep, set = on ? fgSet : bgSet;
                        const uint32_t d = (blind >> i) & 1 ? 0 : pn.at(offset);
                        pn.store(offset, ((d & keep) | (~d & set)) & pm);
                    }
                    if (++i == length)
                        i = 0;
                }
            } else {
                // Only the positions the drawn steps reach.
                Mach32Mix::Ink inks[kPatternBits];
                // Only the distinct positions the drawn steps reach, at most the pattern length,
                // get an ink, and the loop below reads only those.
                for (int k = 0, j = i; k < std::min(end - first, length); k++, j = (j + 1) % length)
                    inks[j] = pn.fgMix.ink(colourAt(j));
                for (int k = first; k < end; k++, offset += step) {
                    if (!inks[i].keepsAll)
                        pn.paint(offset, inks[i]);
                    if (++i == length)
                        i = 0;
                }
            }
            // The index moves on by every pixel of the run, clipped ones included.
            regs_.patternIndex = uint16_t((int64_t(i0) + pixels) % length);
        }
    }
    // The position moves by the full step count even when nothing was drawn.
    regs_.curX = uint16_t(x0 + steps * dx);
    regs_.curY = uint16_t(y0 + steps * dy);
    stats_.runs++;
    begin();
}

// A run of host pixels: an operation one line high that owes its pixels.
void Mach32FrontEnd::hostRun(const Path &path, int x0, int dx, int pixels) {
    // One row at current y with dy 0. The clip found here only decides whether the whole run is
    // refused.
    Rect r;
    r.x0 = x0;
    r.dx = dx;
    r.w = pixels;
    r.y0 = int16_t(regs_.curY);
    r.h = 1;
    const Pen &pn = pen();
    int first, end;
    const bool draws = runSteps(pn, r.x0, r.y0, r.dx, 0, r.w, &first, &end);
    if (!draws)
        fail("host-pixel run of " + std::to_string(pixels) + " from " + std::to_string(x0) + ", " +
             std::to_string(r.y0) +
             " reaches past video memory or has no line width; it draws nothing");
    op_ = Operation{};
    op_.active = r.pixels() > 0;
    op_.draws = draws;
    op_.path = path;
    op_.rect = r;
    op_.pen = pn;
    stats_.hostOps++;
    begin();
}

// ---- the 8514-style copy ----

void Mach32FrontEnd::copyBlock() {
    // Width and height are the 12-bit major axis and height plus one, so 99 gives 100. The source
    // is at current x and y; the destination is at the copies of 0x8EE8 and 0x8AE8.
    const S3Regs &cr = core_.regs();
    const int w = (cr.majorAxis & 0xFFF) + 1, h = (cr.height & 0xFFF) + 1;
    const int sx = int16_t(regs_.curX), sy = int16_t(regs_.curY);
    const int dx = int16_t(regs_.copyDestX), dy = int16_t(regs_.copyDestY);
    bool draws = core_.linePixels() != 0;
    if (!draws)
        fail("8514-style copy while the board sets no valid line width");
    const Pen &pn = pen();
    // Offsets grow with x and y, so a box lies in memory when its corners do.
    if (draws) {
        uint64_t offset;
        // The source box is checked unclipped; the destination box is checked only where it meets
        // the scissors.
        draws = pn.address(sx, sy, &offset) && pn.address(sx + w - 1, sy + h - 1, &offset);
        const int xLo = std::max(dx, pn.left), xHi = std::min(dx + w - 1, pn.right);
        const int yLo = std::max(dy, pn.top), yHi = std::min(dy + h - 1, pn.bottom);
        if (draws && xLo <= xHi && yLo <= yHi)
            draws = pn.address(xLo, yLo, &offset) && pn.address(xHi, yHi, &offset);
    }
    if (!draws && core_.linePixels() != 0)
        fail("8514-style copy of " + std::to_string(w) + "x" + std::to_string(h) + " from " +
             std::to_string(sx) + ", " + std::to_string(sy) + " to " + std::to_string(dx) + ", " +
             std::to_string(dy) + " reaches past video memory; it draws nothing");
    // Row by row, each pixel read as the walk reaches it: an overlap in the
    // copy's direction smears, as on the chip. Only the columns and rows
    // inside the scissors are read and drawn; the check above found them in
    // memory.
    const int colFirst = std::max(0, pn.left - dx), colLast = std::min(w - 1, pn.right - dx);
    const uint32_t readMask = cr.readMask;
    // Rows outside the top and bottom scissors are skipped, and in each row only columns colFirst
    // to colLast (inside the left and right scissors) are copied, left to right.
    for (int row = 0; draws && colFirst <= colLast && row < h; row++) {
        uint64_t soff, doff;
        if (dy + row < pn.top || dy + row > pn.bottom ||
            !pn.address(sx + colFirst, sy + row, &soff) ||
            !pn.address(dx + colFirst, dy + row, &doff))
            continue;
        for (int col = colFirst; col <= colLast; col++, soff += pn.bytes, doff += pn.bytes)
            pn.put(doff, true, pn.at(soff) & readMask);
    }
    stats_.copies++;
    copyLog_.push_back({sx, sy, dx, dy, w, h});
    // The destination y moves below the copy, so the next copy with the same registers lands under
    // it.
    regs_.copyDestY = uint16_t(dy + h);
    begin();
}

// ---- lines ----

namespace {

// Keeps the low bits and sign-extends them: with 12 bits, 0x0FFF gives -1 and 0x07FF gives 2047.
int signExtend(uint16_t v, int bits) {
    const int m = 1 << (bits - 1);
    return (int(v & ((1u << bits) - 1)) ^ m) - m;
}

constexpr uint16_t kLineYMajor = 0x0040;
constexpr uint16_t kLineXUp = 0x0020;
constexpr uint16_t kLineYUp = 0x0080;

} // namespace

// Bresenham stepping using the core's error term and its axial and diagonal increments, at the
// chip's widths. A positive error steps both axes and adds the diagonal increment; otherwise only
// the major axis steps and the axial increment is added. The end point is added unless the no-last
// bit is set, and current x and y end there.
void Mach32FrontEnd::errorTermLine(uint16_t length) {
    const uint16_t options = regs_.lineOptions;
    const S3Regs &cr = core_.regs();
    const S3ChipParams &p = core_.chip();
    int err = signExtend(cr.errTerm, p.errBits);
    const int e1 = signExtend(cr.destY, p.axialBits);
    const int e2 = signExtend(cr.destX, p.diagBits);
    const int sx = (options & kLineXUp) ? 1 : -1, sy = (options & kLineYUp) ? 1 : -1;
    const bool yMajor = (options & kLineYMajor) != 0;
    int x = int16_t(regs_.curX), y = int16_t(regs_.curY);
    std::vector<std::pair<int, int>> pixels;
    for (int i = 0; i < length; i++) {
        pixels.push_back({x, y});
        if (err > 0) {
            x += sx;
            y += sy;
            err += e2;
        } else {
            if (yMajor)
                y += sy;
            else
                x += sx;
            err += e1;
        }
    }
    if (!(options & kRunOptionsNoLast))
        pixels.push_back({x, y});
    drawLine(pixels, "line of " + std::to_string(length) + " steps from " +
                         std::to_string(int16_t(regs_.curX)) + ", " +
                         std::to_string(int16_t(regs_.curY)));
    regs_.curX = uint16_t(x);
    regs_.curY = uint16_t(y);
}

void Mach32FrontEnd::endPoint(uint16_t v) {
    // A fifth end point needs a rewind first; the index stays at 4 after a line is drawn.
    if (regs_.endPointIndex >= 4) {
        fail("line end point " + hex(v) + " at 0xFEEE after the fourth without a rewind (0x9AEE)");
        return;
    }
    regs_.endPoints[regs_.endPointIndex++] = v;
    if (regs_.endPointIndex < 4)
        return;
    const int x1 = int16_t(regs_.endPoints[0]), y1 = int16_t(regs_.endPoints[1]);
    const int x2 = int16_t(regs_.endPoints[2]), y2 = int16_t(regs_.endPoints[3]);
    // Along the major axis, the minor coordinate nearest the true line, a
    // tie taking the smaller one.
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const int64_t n = xMajor ? std::llabs(dx) : std::llabs(dy);
    const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    std::vector<std::pair<int, int>> pixels;
    // From 0, 0 to 4, 1: n is 4 and the pixels are 0,0; 1,0; 2,0 (step 2 is a tie, so the smaller
    // is taken); 3,1; then 4,1 unless the no-last bit is set. Equal end points run no loop, so
    // there is no division by zero.
    for (int64_t i = 0; i < n; i++) {
        // The offset m minimising |m * n - minor * i|, the smaller on a tie.
        int64_t m = 0;
        const int64_t t = minor * i;
        // Gives the floor for a negative product too: t -3 with n 4 gives -1.
        m = t >= 0 ? t / n : -((-t + n - 1) / n); // floor
        if (2 * (t - m * n) > n)
            m++;
        const int64_t along = major < 0 ? -i : i;
        pixels.push_back(xMajor ? std::pair<int, int>{int(x1 + along), int(y1 + m)}
                                : std::pair<int, int>{int(x1 + m), int(y1 + along)});
    }
    if (!(regs_.lineOptions & kRunOptionsNoLast))
        pixels.push_back({x2, y2});
    drawLine(pixels, "line from " + std::to_string(x1) + ", " + std::to_string(y1) + " to " +
                         std::to_string(x2) + ", " + std::to_string(y2));
    regs_.curX = uint16_t(x2);
    regs_.curY = uint16_t(y2);
}

void Mach32FrontEnd::drawLine(const std::vector<std::pair<int, int>> &pixels,
                              const std::string &what) {
    const Path *path = path_;
    // Lines take only the foreground colour or the monochrome pattern.
    if (!path || (path->source != Source::Fg && path->source != Source::Pattern)) {
        fail(what + " under data path " + hex(regs_.dataPath) +
             ", which has no colour or pattern source for lines");
        begin();
        return;
    }
    const Pen &pn = pen();
    bool draws = core_.linePixels() != 0;
    // Only pixels inside the scissors must lie in memory, but one of them outside memory refuses
    // the whole line.
    for (const auto &[x, y] : pixels) {
        uint64_t offset;
        if (draws && pn.inScissors(x, y) && !pn.address(x, y, &offset))
            draws = false;
    }
    if (!draws)
        fail(what + " reaches past video memory or has no line width; it draws nothing");
    const S3Regs &cr = core_.regs();
    for (const auto &[x, y] : pixels) {
        if (!draws)
            break;
        // The pattern moves on only for a pattern source, one bit per pixel drawn.
        const bool fg = path->source == Source::Fg || patternBit();
        pn.plot(x, y, fg, fg ? cr.fgColour : cr.bgColour);
    }
    stats_.runs++;
    begin();
}

// ---- host data ----

void Mach32FrontEnd::findRowSteps() {
    // A row with no drawn columns is stored as first 0, last -1, which no column matches.
    Operation &o = op_;
    const Rect &r = o.rect;
    o.stepsRow = o.row;
    if (!o.pen.rowSteps(r.x0, r.dx, r.y0 + r.dy * o.row, r.w, &o.drawFirst, &o.drawLast,
                        &o.drawOffset)) {
        o.drawFirst = 0;
        o.drawLast = -1;
    }
}

// The callback runs only for drawn columns. The operation goes inactive when its last pixel is
// fed, though its other fields stay until the next start.
template <class Pixel> void Mach32FrontEnd::feed(int n, const Pixel &pixel) {
    const Pen &pn = opPen();
    Operation &o = op_;
    // Pixel by pixel in drawing order: a transfer's pixels may end one row
    // and start the next. A row's drawn columns are found at its first
    // pixel; the pixel of column c is drawOffset + (c - drawFirst) steps on.
    const int w = o.rect.w;
    const uint64_t step = uint64_t(int64_t(o.rect.dx) * int64_t(pn.bytes));
    int col = o.col;
    for (int j = 0; j < n; j++) {
        if (o.draws) {
            if (o.stepsRow != o.row)
                findRowSteps();
            if (col >= o.drawFirst && col <= o.drawLast) {
                bool fg;
                uint32_t src;
                pixel(j, &fg, &src);
                pn.put(o.drawOffset + uint64_t(col - o.drawFirst) * step, fg, src);
            }
        }
        if (++col == w) {
            col = 0;
            o.row++;
        }
    }
    o.col = col;
    o.done += n;
    if (o.done == o.rect.pixels())
        o.active = false;
}

// An 8-bit path takes bytes at the high data port and a 16-bit path takes words at the data port,
// each only in the direction the operation owes.
bool Mach32FrontEnd::transferFits(bool read, uint16_t port, int width) const {
    if (!op_.active || (op_.path.source == Source::ReadBack) != read)
        return false;
    const int bits = op_.path.transferBits;
    return (bits == 8 && port == mach32port::PixelDataHi && width == 1) ||
           (bits == 16 && port == mach32port::PixelData && width == 2);
}

void Mach32FrontEnd::hostTransfer(uint16_t port, int width, uint32_t value) {
    if (!transferFits(false, port, width)) {
        failTransfer(false, port, width, value);
        return;
    }
    const int bits = op_.path.transferBits;
    // Each word takes a FIFO entry, as a register write does, whether or not its pixels are drawn.
    core_.queueFrontEndWrite(kPixelTransferName, uint16_t(value));
    const S3Regs &cr = core_.regs();
    const int64_t owed = op_.rect.pixels() - op_.done;
    // Feeds at most the owed pixels, so bits past the rectangle's end are dropped. Bit 7 of the
    // low byte is the first pixel and bit 15 the ninth.
    if (op_.path.source == Source::HostBits) {
        // Most significant bit of each byte first, the low byte first.
        feed(int(std::min<int64_t>(bits, owed)), [&](int j, bool *fg, uint32_t *src) {
            *fg = (value >> ((j / 8) * 8 + 7 - j % 8)) & 1;
            *src = *fg ? cr.fgColour : cr.bgColour;
        });
    } else if (core_.pixelBits() == 16) {
        if (bits == 8) {
            failText("8-bit transfers of 16-bit host pixels are not modelled");
            return;
        }
        // At 16 bits per pixel, a word is one pixel.
        feed(1, [&](int, bool *fg, uint32_t *src) {
            *fg = true;
            *src = value & 0xFFFF;
        });
    } else {
        // At 8 bits per pixel, a word is two pixels, low byte first, and a byte transfer is one
        // pixel.
        feed(int(std::min<int64_t>(bits / 8, owed)), [&](int j, bool *fg, uint32_t *src) {
            *fg = true;
            *src = (value >> (8 * j)) & 0xFF;
        });
    }
}

// A read is reported but still served when no status read has shown data ready; this is reported
// once per read-back.
uint32_t Mach32FrontEnd::hostRead(uint16_t port, int width) {
    const uint32_t none = width == 1 ? 0xFFu : 0xFFFFu;
    if (!transferFits(true, port, width)) {
        failTransfer(true, port, width, 0);
        return none;
    }
    const int bits = op_.path.transferBits;
    if (!op_.readySeen) {
        failText("pixel-data read before a status read showed data ready");
        op_.readySeen = true; // one report per read-back
    }
    Operation &o = op_;
    const Rect &r = o.rect;
    const Pen &pn = o.pen; // the start's: a change of line length comes later
    const int64_t total = r.pixels();
    // At 8 bits, a 16-bit read packs two pixels with the first in the low byte; at 16 bits, each
    // read is one pixel.
    const int per = core_.pixelBits() == 16 ? 1 : bits / 8;
    const int shift = core_.pixelBits() == 16 ? 16 : 8;
    const uint64_t step = uint64_t(int64_t(r.dx) * int64_t(pn.bytes));
    uint32_t v = 0;
    for (int k = 0; k < per && o.done < total; k++) {
        // A refused read-back still counts its pixels and returns zeros.
        if (o.draws) {
            if (o.stepsRow != o.row) {
                o.stepsRow = o.row;
                // The row's start ignores the scissors, since a read-back returns every pixel.
                pn.address(r.x0, r.y0 + r.dy * o.row, &o.drawOffset);
            }
            v |= pn.at(o.drawOffset + uint64_t(o.col) * step) << (shift * k);
        }
        o.done++;
        // Each row delivered is progress for the machine's watchdog: the
        // transfer port is a stream, not a status that is polled.
        if (++o.col == r.w) {
            o.col = 0;
            o.row++;
            Machine::current().guardVideoMemory(core_.vram(), true);
        }
    }
    // The operation ends after its last pixel, so any further read is one nobody asked for.
    if (op_.done == total)
        endOperation();
    return v;
}

void Mach32FrontEnd::endOperation() {
    op_ = Operation{};
}

} // namespace sim
