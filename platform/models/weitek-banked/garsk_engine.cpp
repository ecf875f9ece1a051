// The garsk accelerator model; its registers and choices are listed in
// garsk_engine.h.
#include "models/weitek-banked/garsk_engine.h"

#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// One register of the block: its offset from the block start, its size in bytes, and a name used
// in messages.
struct Field {
    uint32_t offset;
    int width; // bytes
    const char *name;
};

// Only these offsets are decoded. An access must match both an offset and that field's width, so,
// for example, a 1-byte read inside a 4-byte field fails.
constexpr Field kFields[] = {
    {GarskEngine::MmuBase0, 4, "MMU base 0"},
    {GarskEngine::MmuBase1, 4, "MMU base 1"},
    {GarskEngine::MmuBase2, 4, "MMU base 2"},
    {GarskEngine::MmuControl, 1, "MMU control"},
    {GarskEngine::OpState, 1, "operation state"},
    {GarskEngine::SyncEnable, 1, "sync enable"},
    {GarskEngine::IntMask, 1, "interrupt mask"},
    {GarskEngine::Status, 1, "status"},
    {GarskEngine::PatternAddr, 4, "pattern address"},
    {GarskEngine::SourceAddr, 4, "source address"},
    {GarskEngine::PatternYOffset, 2, "pattern line offset"},
    {GarskEngine::SourceYOffset, 2, "source line offset"},
    {GarskEngine::DestYOffset, 2, "destination line offset"},
    {GarskEngine::BusSize, 1, "bus size"},
    {GarskEngine::Direction, 1, "direction"},
    {GarskEngine::PatternWrap, 1, "pattern wrap"},
    {GarskEngine::SourceWrap, 1, "source wrap"},
    {GarskEngine::XPos, 2, "x position"},
    {GarskEngine::YPos, 2, "y position"},
    {GarskEngine::XCount, 2, "x count"},
    {GarskEngine::YCount, 2, "y count"},
    {GarskEngine::Routing, 1, "routing"},
    {GarskEngine::Reload, 1, "reload"},
    {GarskEngine::BgRop, 1, "background ROP"},
    {GarskEngine::FgRop, 1, "foreground ROP"},
    {GarskEngine::DestAddr, 4, "destination address"},
};

// Linear search over the table; returns nullptr for any offset not listed.
const Field *fieldAt(uint32_t offset) {
    for (const Field &f : kFields)
        if (f.offset == offset)
            return &f;
    return nullptr;
}

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Status reads a started operation keeps bit 0 set for, by its size.
int busyReadsFor(uint32_t pixels) {
    // One extra read per 256 pixels, capped at 30, so the count runs from 2 to 32. A 100 × 50 fill
    // is 5000 pixels, giving 19 extra and 21 reads.
    const uint32_t extra = pixels / 256;
    return 2 + static_cast<int>(extra > 30 ? 30 : extra);
}

// The number of status reads for which bit 1 stays set after any window write.
constexpr int kDataReads = 2;

// Treats rop as a truth table indexed by pattern (bit 2), source (bit 1) and destination (bit 0),
// and ORs the minterms it selects. 0xF0 yields p, 0xCC yields s and 0xAA yields d.
uint8_t rop3(uint8_t rop, uint8_t p, uint8_t s, uint8_t d) {
    uint8_t r = 0;
    for (int idx = 0; idx < 8; idx++) {
        if (((rop >> idx) & 1) == 0)
            continue;
        const uint8_t pp = (idx & 4) ? p : static_cast<uint8_t>(~p);
        const uint8_t ss = (idx & 2) ? s : static_cast<uint8_t>(~s);
        const uint8_t dd = (idx & 1) ? d : static_cast<uint8_t>(~d);
        r |= static_cast<uint8_t>(pp & ss & dd);
    }
    return r;
}

} // namespace

void GarskEngine::fail(const std::string &why) {
    machine_.fail("garsk accelerator: " + why);
}

uint32_t GarskEngine::reg(uint32_t offset) const {
    const Field *f = fieldAt(offset);
    if (f == nullptr)
        return 0;
    uint32_t v = 0;
    // Copies only the field's width into v, so a 1- or 2-byte field reads with its upper bytes
    // zero. Unlisted offsets read 0.
    std::memcpy(&v, regs_ + offset, static_cast<size_t>(f->width));
    return v;
}

uint8_t GarskEngine::status() const {
    uint8_t s = 0;
    // Bit 0 stays set while fill status reads remain or a data-fed operation still waits for
    // bytes. Bit 1 stays set while fill reads or data reads remain.
    if (busyReads_ > 0 || waiting_)
        s |= kBusy;
    if (busyReads_ > 0 || dataReads_ > 0)
        s |= kDataBusy;
    return s;
}

// Each status read counts both timers down. When the last fill read is used up, the video memory
// guard set by beginOperation is dropped.
void GarskEngine::tick() {
    if (dataReads_ > 0)
        dataReads_--;
    if (busyReads_ > 0 && --busyReads_ == 0)
        machine_.guardVideoMemory(vram_, false);
}

uint32_t GarskEngine::regRead(uint32_t offset, int width) {
    const Field *f = fieldAt(offset);
    if (f == nullptr || f->width != width) {
        fail(std::to_string(8 * width) + "-bit read at register offset " + hex(offset) +
             ", where no field of that width is");
        return 0;
    }
    if (offset == Status) {
        // Status is computed before tick, so the read that uses up the last count still sees the
        // bit. With busyReads_ = 1, this read returns busy and the next one returns idle.
        const uint8_t s = status();
        tick();
        return s;
    }
    return reg(offset);
}

void GarskEngine::regWrite(uint32_t offset, int width, uint32_t value) {
    const Field *f = fieldAt(offset);
    if (f == nullptr || f->width != width) {
        fail(std::to_string(8 * width) + "-bit write of " + hex(value) + " at register offset " +
             hex(offset) + ", where no field of that width is");
        return;
    }
    if (offset == Status) {
        fail("write of " + hex(value) + " to the status register, which is read only");
        return;
    }
    // Every field at or above PatternAddr in offset counts as an operation register.
    const bool operation = offset >= PatternAddr;
    // Writing an operation register or MmuBase0 while data is still awaited cuts that operation
    // off short. BusSize is exempt, so it can change mid-transfer.
    if (waiting_ && offset != BusSize && (operation || offset == MmuBase0)) {
        fail(std::string(f->name) + " written while the operation still waits for data (row " +
             std::to_string(row_) + " of " + std::to_string(rows_) + "): it was left short");
        endOperation();
    } else if (operation && busyReads_ > 0) {
        fail(std::string(f->name) + " written " + hex(value) +
             " while an operation runs (status bit 0 set)");
    }
    // The value is stored even after the failures above; only an unknown field or a write to
    // Status is dropped.
    std::memcpy(regs_ + offset, &value, static_cast<size_t>(width));
    // armed_ marks a fresh setup. Window 0 refuses to start a fill, or to begin a data-fed
    // operation, until this is set again.
    if (operation || offset == MmuBase0)
        armed_ = true;
}

bool GarskEngine::decodeWrap(uint32_t code, const char *which, Wrap &out) {
    // Low nibble codes the width, high nibble the height. Code 0x34 gives x = 4, a 16-byte width,
    // and y = 3, 8 lines.
    const uint32_t x = code & 0xF, y = (code >> 4) & 0xF;
    out = {};
    // Width codes 2-6 give 4, 8, 16, 32 and 64 bytes, and code 7 means no wrap (0). The other
    // codes are marked ~0u and rejected below.
    if (x == 7)
        out.width = 0;
    else if (x >= 2 && x <= 6)
        out.width = 4u << (x - 2);
    else
        out.width = ~0u;
    // Height codes 0-3 give 1, 2, 4 and 8 lines, and code 7 means no wrap. Codes 4-6 and 8-15 are
    // rejected.
    if (y == 7)
        out.height = 0;
    else if (y <= 3)
        out.height = 1u << y;
    else
        out.height = ~0u;
    if (out.width == ~0u || out.height == ~0u || (code & ~0xFFu) != 0) {
        fail(std::string(which) + " wrap code " + hex(code) + " is not one the model supports");
        return false;
    }
    return true;
}

int64_t GarskEngine::operandAddress(uint32_t base, const Wrap &wrap, uint32_t pitch, uint32_t i,
                                    uint32_t j) const {
    // A wrap of 0 leaves the coordinate unwrapped. With width 8, height 2, pitch 1024, i = 10 and
    // j = 3, the offset is 1 × 1024 + 2.
    const uint32_t ii = wrap.width ? i % wrap.width : i;
    const uint32_t jj = wrap.height ? j % wrap.height : j;
    const int64_t off = int64_t{jj} * pitch + ii;
    // Backward operations step down from the base, so the offset is subtracted.
    return backward_ ? int64_t{base} - off : int64_t{base} + off;
}

bool GarskEngine::inMemory(int64_t address, const char *what) {
    // Once one operand falls outside, only the first failure of the operation is reported;
    // outside_ is cleared by beginOperation and pixelWrites.
    if (address >= 0 && address < static_cast<int64_t>(vram_.size()))
        return true;
    // Once an operation: the rest of it is not drawn.
    if (!outside_)
        fail(std::string(what) + " address " + std::to_string(address) +
             " lies outside video memory (" + std::to_string(vram_.size()) + " bytes)");
    outside_ = true;
    return false;
}

void GarskEngine::pixel(uint32_t i, uint32_t j, int sourceByte, int mixBit) {
    if (outside_)
        return;
    uint8_t *mem = vram_.data();
    // Line offset registers hold pitch minus one.
    const uint32_t pitch = reg(DestYOffset) + 1;
    const int64_t off = int64_t{j} * pitch + i;
    const int64_t d = backward_ ? int64_t{dest_} - off : int64_t{dest_} + off;
    // Operands the raster codes do not read are not fetched.
    const int64_t pa =
        patUsed_ ? operandAddress(reg(PatternAddr), patWrap_, reg(PatternYOffset) + 1, i, j) : 0;
    const int64_t sa = sourceByte < 0 && srcUsed_
                           ? operandAddress(reg(SourceAddr), srcWrap_, reg(SourceYOffset) + 1, i, j)
                           : 0;
    // An unused operand keeps address 0, which always passes this check.
    if (!inMemory(d, "destination") || !inMemory(pa, "pattern") || !inMemory(sa, "source"))
        return;
    const uint8_t p = mem[pa];
    const uint8_t s = sourceByte >= 0 ? static_cast<uint8_t>(sourceByte) : mem[sa];
    // mixBit 0 selects the background ROP; 1 and -1 both select the foreground ROP.
    const uint8_t rop = static_cast<uint8_t>(mixBit == 0 ? reg(BgRop) : reg(FgRop));
    mem[d] = rop3(rop, p, s, mem[d]);
}

// Whether a ROP3 code reads the pattern, or the source.
static bool usesPattern(uint32_t rop) {
    // A ROP reads the pattern exactly when its high nibble (P = 1) differs from its low nibble (P
    // = 0). 0xCC does not read it; 0xF0 does.
    return (((rop >> 4) ^ rop) & 0x0F) != 0;
}
static bool usesSource(uint32_t rop) {
    // Compares the minterms with S = 1 against those with S = 0 by shifting by 2. 0xCC gives 0x33,
    // so it reads the source; 0xF0 gives 0, so it does not.
    return (((rop >> 2) ^ rop) & 0x33) != 0;
}

bool GarskEngine::beginOperation(uint32_t windowOffset) {
    // An operand the raster codes do not read may have any wrap code.
    uint32_t rops = reg(FgRop);
    // Only routing 2 picks between the two ROPs per pixel. Its background ROP goes into bits 8-15,
    // so the checks below cover both.
    if (reg(Routing) == 2)
        rops |= reg(BgRop) << 8;
    const bool pattern = usesPattern(rops) || usesPattern(rops >> 8);
    // Under routing 1 the source bytes come from window writes, so no source address or wrap is
    // needed.
    const bool source = reg(Routing) != 1 && (usesSource(rops) || usesSource(rops >> 8));
    patWrap_ = {};
    srcWrap_ = {};
    patUsed_ = pattern;
    srcUsed_ = source;
    if ((pattern && !decodeWrap(reg(PatternWrap), "pattern", patWrap_)) ||
        (source && !decodeWrap(reg(SourceWrap), "source", srcWrap_)))
        return false;
    const uint32_t direction = reg(Direction);
    if (direction != 0 && direction != 3) {
        fail("direction " + hex(direction) + " is not one the model supports (0 or 3)");
        return false;
    }
    backward_ = direction == 3;
    dest_ = reg(MmuBase0) + windowOffset;
    // Counts hold size minus one: an XCount of 99 gives 100 pixels a row.
    width_ = reg(XCount) + 1;
    rows_ = reg(YCount) + 1;
    row_ = 0;
    filled_ = 0;
    armed_ = false;
    outside_ = false;
    operations_++;
    // The guard stays until the fill's status reads run out, or until a data-fed operation ends.
    machine_.guardVideoMemory(vram_, true);
    return true;
}

void GarskEngine::endOperation() {
    waiting_ = false;
    // If status reads still remain, the guard is left in place for tick to drop.
    if (busyReads_ == 0)
        machine_.guardVideoMemory(vram_, false);
}

void GarskEngine::startFill(uint32_t windowOffset) {
    if (!beginOperation(windowOffset))
        return;
    // The whole rectangle is drawn at once, and the busy count below then stands for its running
    // time.
    for (uint32_t j = 0; j < rows_; j++)
        for (uint32_t i = 0; i < width_; i++)
            pixel(i, j, -1, -1);
    busyReads_ = busyReadsFor(width_ * rows_);
}

void GarskEngine::feed(uint32_t value, int width) {
    const uint32_t routing = reg(Routing);
    // Routing 1 feeds one source byte per pixel; any other routing feeds one mix bit per pixel,
    // lowest bit first.
    if (routing == 1) {
        for (int b = 0; b < width; b++)
            if (filled_ + static_cast<uint32_t>(b) < width_)
                pixel(filled_ + static_cast<uint32_t>(b), row_,
                      static_cast<int>((value >> (8 * b)) & 0xFF), -1);
        // filled_ advances by the full write even past the row's end, so the excess is dropped.
        // Take width 10 with 32-bit mix writes: bits 10-31 are dropped and the next write starts
        // row 1.
        filled_ += static_cast<uint32_t>(width);
    } else {
        for (int b = 0; b < 8 * width; b++)
            if (filled_ + static_cast<uint32_t>(b) < width_)
                pixel(filled_ + static_cast<uint32_t>(b), row_, -1,
                      static_cast<int>((value >> b) & 1));
        filled_ += static_cast<uint32_t>(8 * width);
    }
    if (filled_ >= width_) {
        filled_ = 0;
        // The final row ends the operation and clears waiting_.
        if (++row_ == rows_)
            endOperation();
    }
}

void GarskEngine::pixelWrites(uint32_t windowOffset, uint32_t value, int width) {
    uint8_t *mem = vram_.data();
    // Clears leftovers from an earlier backward or out-of-range operation, since these single
    // writes always run forward.
    backward_ = false;
    outside_ = false;
    patWrap_ = {};
    if (usesPattern(reg(FgRop)) && !decodeWrap(reg(PatternWrap), "pattern", patWrap_))
        return;
    const int64_t pa =
        usesPattern(reg(FgRop)) ? operandAddress(reg(PatternAddr), patWrap_, 0, 0, 0) : 0;
    const int64_t d0 = int64_t{reg(MmuBase0)} + windowOffset;
    // Only the last destination byte needs checking: d0 cannot be negative, since both terms are
    // unsigned.
    if (!inMemory(pa, "pattern") || !inMemory(d0 + width - 1, "destination"))
        return;
    const uint8_t p = mem[pa];
    const uint8_t rop = static_cast<uint8_t>(reg(FgRop));
    for (int b = 0; b < width; b++) {
        const int64_t d = d0 + b;
        mem[d] = rop3(rop, p, static_cast<uint8_t>(value >> (8 * b)), mem[d]);
    }
    operations_++;
    // One status read with bit 0 set follows each such write.
    busyReads_ = 1;
}

void GarskEngine::windowWrite(uint32_t offset, int width, uint32_t value) {
    // k is the window number. Window 0 drives operations; any other window writes straight into
    // video memory at its base.
    const uint32_t k = offset / kWindowLength, o = offset % kWindowLength;
    if (k != 0) {
        // The failure is reported, but the write is still made.
        if (status() & kDataBusy)
            fail("write of " + hex(value) + " through aperture window " + std::to_string(k) +
                 " while status bit 1 is set (the memory interface is busy)");
        // Window 1 uses MmuBase1; any other nonzero window uses MmuBase2.
        const int64_t base = int64_t{reg(k == 1 ? MmuBase1 : MmuBase2)} + o;
        if (base + width > static_cast<int64_t>(vram_.size())) {
            fail("write through aperture window " + std::to_string(k) + " at video address " +
                 std::to_string(base) + ", past video memory");
            return;
        }
        for (int b = 0; b < width; b++)
            vram_.data()[base + b] = static_cast<uint8_t>(value >> (8 * b));
        dataReads_ = kDataReads;
        return;
    }
    dataReads_ = kDataReads;
    const uint32_t routing = reg(Routing);
    const uint32_t busSize = reg(BusSize);
    // Bus sizes 0, 1 and 2 give 1, 2 and 4 bytes per write. Any larger size gives 0, which no
    // write width matches.
    const int unit = busSize <= 2 ? 1 << busSize : 0;
    switch (routing) {
    // Under routing 0 the single byte's value is ignored; its offset in the window becomes the
    // destination offset.
    case 0x00:
        if (width != 1) {
            fail(std::to_string(8 * width) + "-bit write to window 0 under routing 0, where one "
                                             "byte starts the operation");
        } else if (busyReads_ > 0) {
            fail("operation started while the one before still runs (status bit 0 set)");
        } else if (!armed_) {
            fail("write to window 0 with no operation set up since the last one");
        } else {
            startFill(o);
        }
        return;
    case 0x11:
        if (width != unit) {
            fail(std::to_string(8 * width) + "-bit pixel write to window 0 with bus size " +
                 std::to_string(busSize));
            return;
        }
        pixelWrites(o, value, width);
        return;
    case 0x01:
    case 0x02:
        if (width != unit) {
            fail(std::to_string(8 * width) + "-bit data write to window 0 with bus size " +
                 std::to_string(busSize));
            return;
        }
        // The first data write begins the operation and fixes its destination from its own offset;
        // offsets of later data writes are ignored.
        if (!waiting_) {
            // beginOperation clears armed_, so extra data after the counts are used up fails
            // unless a register has been written since.
            if (!armed_) {
                fail("data " + hex(value) +
                     " written to window 0 beyond what the operation's counts need");
                return;
            }
            if (!beginOperation(o))
                return;
            waiting_ = true;
        }
        feed(value, width);
        return;
    default:
        fail("write to window 0 under routing " + hex(routing) + ", which the model lacks");
    }
}

uint32_t GarskEngine::windowRead(uint32_t offset, int width) {
    const uint32_t k = offset / kWindowLength, o = offset % kWindowLength;
    // Window 0 reads through MmuBase0, window 1 through MmuBase1, any higher window through
    // MmuBase2.
    const int64_t base = int64_t{reg(k == 0 ? MmuBase0 : k == 1 ? MmuBase1 : MmuBase2)} + o;
    // The busy check comes before the bounds check. Reads neither set data reads nor count status
    // down.
    if (status() & kBusy) {
        fail("read through aperture window " + std::to_string(k) +
             " while an operation runs (status bit 0 set)");
        return 0;
    }
    if (base + width > static_cast<int64_t>(vram_.size())) {
        fail("read through aperture window " + std::to_string(k) + " at video address " +
             std::to_string(base) + ", past video memory");
        return 0;
    }
    uint32_t v = 0;
    for (int b = 0; b < width; b++)
        v |= uint32_t{vram_.data()[base + b]} << (8 * b);
    return v;
}

void GarskEngine::drain() {
    // An operation still waiting for data is reported and then dropped; whatever was drawn so far
    // stays.
    if (waiting_) {
        fail("operation left short: it waits for data of row " + std::to_string(row_) + " of " +
             std::to_string(rows_));
        waiting_ = false;
    }
    // Both timers are cleared and the guard removed, so the engine is idle afterwards whatever
    // state it was in.
    busyReads_ = 0;
    dataReads_ = 0;
    machine_.guardVideoMemory(vram_, false);
}

} // namespace sim
