// The Weitek drawing engine core and the second generation's front end; the
// semantics and the choices made are listed in weitek_engine.h.
#include "models/weitek-banked/weitek_engine.h"

#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// Formats a value for failure messages: a 16-byte buffer holds "0x", up to eight hex digits and
// the terminator.
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Clip and device words pack x in the high half and y in the low half, each a signed 16-bit value;
// 0xFFFF0005 gives x -1 from high16 and y 5 from low16.
int16_t low16(uint32_t v) {
    return static_cast<int16_t>(v & 0xFFFF);
}

int16_t high16(uint32_t v) {
    return static_cast<int16_t>(v >> 16);
}

// Picks the byte of a 32-bit word that sits at the byte address's place in its aligned word;
// address 0x1002 takes bits 16 to 23.
uint8_t lane(uint32_t word, uint32_t addr) {
    return static_cast<uint8_t>(word >> (8 * (addr & 3)));
}

// Each result bit selects one bit of the code at index P<<2 | S<<1 | D, taken from the same bit of
// the three operands. Code 0xCC has bits 2, 3, 6 and 7 set, exactly the indexes where S is 1, so
// it copies the source; 0xF0 likewise copies the pattern.
uint8_t rop3(uint8_t code, uint8_t p, uint8_t s, uint8_t d) {
    uint8_t out = 0;
    for (int bit = 0; bit < 8; bit++) {
        const int index = ((p >> bit) & 1) << 2 | ((s >> bit) & 1) << 1 | ((d >> bit) & 1);
        out = static_cast<uint8_t>(out | ((code >> index) & 1) << bit);
    }
    return out;
}

// A first-generation minterm: bit (F << 3 | B << 2 | S << 1 | D).
uint8_t minterm(uint16_t code, uint8_t f, uint8_t b, uint8_t s, uint8_t d) {
    uint8_t out = 0;
    for (int bit = 0; bit < 8; bit++) {
        // Same scheme with four inputs and a 16-bit code, so the index runs 0 to 15; mergeByte
        // passes the Colour1 lane as F and the Colour0 lane as B.
        const int index = ((f >> bit) & 1) << 3 | ((b >> bit) & 1) << 2 | ((s >> bit) & 1) << 1 |
                          ((d >> bit) & 1);
        out = static_cast<uint8_t>(out | ((code >> index) & 1) << bit);
    }
    return out;
}

// Indexed by the enum's numeric value, so this table's order has to follow Param's order.
const char *paramName(WeitekEngine::Param p) {
    static const char *const names[] = {"colour 0",          "colour 1",          "raster",
                                        "plane mask",        "clip minimum",      "clip maximum",
                                        "byte clip minimum", "byte clip maximum", "pattern word 0",
                                        "pattern word 1",    "pattern word 2",    "pattern word 3"};
    return names[static_cast<size_t>(p)];
}

} // namespace

// A negative busy count is taken as 0, and with 0 started() never marks the engine busy or guards
// memory.
WeitekEngine::WeitekEngine(VideoMemory &vram, std::string who, int busyReads)
    : vram_(vram), who_(std::move(who)), busyReads_(busyReads < 0 ? 0 : busyReads) {}

void WeitekEngine::fail(const std::string &why) {
    Machine::current().fail(who_ + " engine: " + why);
}

void WeitekEngine::setGeometry(uint32_t pitch, int pixelBytes) {
    pitch_ = pitch;
    pixelBytes_ = pixelBytes;
}

void WeitekEngine::setBusyReads(int reads) {
    busyReads_ = reads < 0 ? 0 : reads;
}

// The guard is set to whatever busy() reports once stuck_ has changed, so clearing stuck can drop
// the guard at once.
void WeitekEngine::setStuck(bool stuck) {
    stuck_ = stuck;
    setGuard(busy());
}

// Only changes reach the machine, so repeated calls with the same state do nothing.
void WeitekEngine::setGuard(bool on) {
    if (on == guarded_)
        return;
    guarded_ = on;
    Machine::current().guardVideoMemory(vram_, on);
}

// Each drawing adds its busy reads to those still owed, so back-to-back operations stay busy for
// the sum.
void WeitekEngine::started() {
    if (busyReads_ == 0)
        return;
    busyLeft_ += busyReads_;
    setGuard(true);
}

// Ends any transfer, which fails if an image row or 1-bit row is half fed, then clears every busy
// state so the next call starts idle.
void WeitekEngine::drain() {
    endTransfer("the end of the call");
    loadingSetup_ = false;
    busyLeft_ = 0;
    stuck_ = false;
    setGuard(false);
}

// ---- status and commands ----

uint32_t WeitekEngine::status() {
    // Both bits are taken before this read counts down, so the read that brings busyLeft_ to zero
    // still reports the state it found.
    uint32_t v = 0;
    if (busy())
        v |= kStatusBusy;
    if (commandBlocked())
        v |= kStatusNoCommand;
    // A stuck engine never counts down; otherwise memory is unguarded on the read that reaches
    // zero.
    if (!stuck_ && busyLeft_ > 0 && --busyLeft_ == 0)
        setGuard(false);
    if (!busy())
        loadingSetup_ = false;
    return v;
}

// A blocked command read draws nothing and counts as one busy read unless stuck, returning both
// bits so the caller can read the command again.
uint32_t WeitekEngine::blitCommand() {
    if (commandBlocked()) {
        if (!stuck_)
            --busyLeft_;
        return kStatusNoCommand | kStatusBusy;
    }
    // A pending transfer is closed first, so a half-fed row fails here rather than mixing with the
    // blit.
    endTransfer("a blit command");
    if (rasterOk())
        drawBlit();
    // Reports busy straight after drawing when busyReads_ is above zero, since started() has just
    // added to the count.
    return busy() ? kStatusBusy : 0;
}

uint32_t WeitekEngine::quadCommand() {
    if (commandBlocked()) {
        // Unlike a blit, a quad read while blocked is a failure and not a retry.
        fail("quad command read while status bit 31 is set (the engine cannot take a command)");
        return kStatusNoCommand;
    }
    endTransfer("a quad command");
    // A point needs one vertex; a line or rectangle needs two.
    const bool complete =
        (figure_ == Figure::Point && vertexCount_ >= 1) ||
        ((figure_ == Figure::Line || figure_ == Figure::Rect) && vertexCount_ >= 2);
    if (!complete) {
        fail("quad command read without a complete figure loaded");
    } else if (rasterOk()) {
        drawQuad();
    }
    // The figure is cleared whether or not it drew, so the next quad must load all its vertices
    // again.
    figure_ = Figure::None;
    vertexCount_ = 0;
    pendingX_ = false;
    return 0;
}

bool WeitekEngine::rasterOk() {
    const uint32_t r = param(Param::Raster);
    // Second-generation rasters may hold only the ROP3 byte and the transparent and ignored flags;
    // a first-generation raster is a 16-bit minterm and is not checked.
    if (!firstGen_ && (r & ~(0xFFu | kRasterTransparent | kRasterIgnored)) != 0) {
        fail("raster " + hex(r) + " has bits this engine does not decode");
        return false;
    }
    if (pixelBytes_ != 1 && pixelBytes_ != 2 && pixelBytes_ != 4) {
        fail("start with a pixel size of " + std::to_string(pixelBytes_) + " bytes");
        return false;
    }
    if (pitch_ == 0) {
        fail("start before the system configuration gave a pitch");
        return false;
    }
    return true;
}

// ---- registers ----

void WeitekEngine::writeParam(Param p, uint32_t value) {
    // A write while busy fails and the value is not stored.
    if (busy()) {
        fail(std::string("write of ") + hex(value) + " to the " + paramName(p) +
             " while the engine is busy");
        return;
    }
    endTransfer("a parameter write");
    params_[static_cast<size_t>(p)] = value;
}

void WeitekEngine::writeVertex(Figure figure, bool isY, uint32_t value) {
    // Switching figure kind discards any vertices loaded for the old one.
    if (figure != figure_) {
        figure_ = figure;
        vertexCount_ = 0;
        pendingX_ = false;
    }
    // Slots alternate with the count, so for a line or rectangle a third vertex replaces the
    // first.
    const size_t slot = static_cast<size_t>(vertexCount_ % 2);
    if (!isY) {
        vx_[slot] = low16(value);
        pendingX_ = true;
        return;
    }
    // A y with no x before it fails and changes nothing.
    if (!pendingX_) {
        fail("vertex y written before its x");
        return;
    }
    vy_[slot] = low16(value);
    pendingX_ = false;
    vertexCount_++;
    if (figure_ == Figure::Point)
        vertexCount_ = 1;
}

void WeitekEngine::writeDevice(Device d, uint32_t value) {
    // Coordinate writes are taken even while busy, but they end any transfer in progress.
    endTransfer("a coordinate write");
    device_[static_cast<size_t>(d)] = value;
}

// ---- clips and pixels ----

uint8_t WeitekEngine::wordLane(uint32_t word, uint32_t addr) const {
    // First generation uses the word's low byte for every byte of the pixel; second generation
    // uses the lane matching the address.
    return firstGen_ ? static_cast<uint8_t>(word) : lane(word, addr);
}

bool WeitekEngine::inByteClip(int xb, int y) const {
    // First generation has no byte clip, so the byte column is turned into a pixel column (byte 7
    // at two bytes a pixel is pixel 3) and tested against the pixel clip.
    if (firstGen_)
        return inPixelClip(xb / pixelBytes_, y);
    const uint32_t lo = param(Param::ByteClipMin), hi = param(Param::ByteClipMax);
    // Inclusive on both ends, with x from the high halves and y from the low halves.
    return xb >= high16(lo) && xb <= high16(hi) && y >= low16(lo) && y <= low16(hi);
}

bool WeitekEngine::inPixelClip(int x, int y) const {
    const uint32_t lo = param(Param::ClipMin), hi = param(Param::ClipMax);
    return x >= high16(lo) && x <= high16(hi) && y >= low16(lo) && y <= low16(hi);
}

bool WeitekEngine::pixelFits(int x, int y) const {
    if (x < 0 || y < 0)
        return false;
    // Done in 64 bits so large coordinates cannot wrap. At a pitch of 1024 and 4 bytes a pixel, x
    // 255 ends at byte 1024 and fits, while x 256 does not.
    const uint64_t xb = uint64_t(x) * uint64_t(pixelBytes_);
    return xb + uint64_t(pixelBytes_) <= pitch_ &&
           uint64_t(y) * pitch_ + xb + uint64_t(pixelBytes_) <= vram_.size();
}

void WeitekEngine::mergeByte(uint32_t addr, uint8_t s, uint8_t p) {
    uint8_t *m = vram_.data() + addr;
    // Bits set in the plane-mask lane take the raster result; the rest keep the destination. The
    // address is not checked here, so callers must check it first.
    const uint8_t mask = wordLane(param(Param::PlaneMask), addr);
    const uint8_t r = firstGen_ ? minterm(static_cast<uint16_t>(param(Param::Raster)),
                                          wordLane(param(Param::Colour1), addr), p, s, *m)
                                : rop3(static_cast<uint8_t>(param(Param::Raster)), p, s, *m);
    *m = static_cast<uint8_t>((*m & ~mask) | (r & mask));
}

void WeitekEngine::drawPixel(int x, int y, uint32_t source) {
    if (!inPixelClip(x, y))
        return;
    const uint32_t base = uint32_t(y) * pitch_ + uint32_t(x) * uint32_t(pixelBytes_);
    for (int i = 0; i < pixelBytes_; i++) {
        const uint32_t addr = base + uint32_t(i);
        if (inByteClip(x * pixelBytes_ + i, y))
            mergeByte(addr, wordLane(source, addr), wordLane(param(Param::Colour0), addr));
    }
}

// ---- quads ----

// A line from its first vertex to its second, both drawn: one pixel for
// each step along the major axis (x when |dx| >= |dy|), the minor
// coordinate stepping when the error term passes zero. The term starts at
// 2|d minor| - |d major| and grows by 2|d minor| a step, less 2|d major|
// at each minor step; a term of exactly zero (the line halfway between two
// pixels) steps only when the minor axis runs towards smaller coordinates,
// so that halfway pixels always take the smaller minor coordinate.
void WeitekEngine::walkLine(int x1, int y1, int x2, int y2,
                            std::vector<std::pair<int, int>> &pixels) {
    const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    const int majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
    // Example (0,0) to (4,2): the error runs 0, 4, 0, 4, 0 and the pixels come out as (0,0),
    // (1,0), (2,1), (3,1), (4,2).
    int64_t error = 2 * minor - major;
    int mj = xMajor ? x1 : y1, mn = xMajor ? y1 : x1;
    // Runs major + 1 times so both ends are drawn; a zero-length line yields one pixel.
    for (int64_t i = 0; i <= major; i++) {
        pixels.emplace_back(xMajor ? mj : mn, xMajor ? mn : mj);
        if (error > 0 || (error == 0 && minorStep < 0 && minor != 0)) {
            mn += minorStep;
            error -= 2 * major;
        }
        error += 2 * minor;
        mj += majorStep;
    }
}

void WeitekEngine::drawQuad() {
    // The quad's source operand is Colour1; drawPixel supplies Colour0 as the pattern.
    const uint32_t source = param(Param::Colour1);
    std::vector<std::pair<int, int>> pixels;
    Op op{};
    op.raster = param(Param::Raster);
    switch (figure_) {
    case Figure::Point:
        op.kind = Op::Point;
        op.x1 = op.x2 = vx_[0];
        op.y1 = op.y2 = vy_[0];
        pixels.emplace_back(vx_[0], vy_[0]);
        break;
    case Figure::Line:
        op.kind = Op::Line;
        op.x1 = vx_[0], op.y1 = vy_[0], op.x2 = vx_[1], op.y2 = vy_[1];
        walkLine(op.x1, op.y1, op.x2, op.y2, pixels);
        break;
    case Figure::Rect:
        op.kind = Op::Rect;
        op.x1 = vx_[0], op.y1 = vy_[0], op.x2 = vx_[1], op.y2 = vy_[1];
        // Rectangles are half open: (0,0) to (4,3) fills 4 by 3 pixels, and x2 <= x1 or y2 <= y1
        // fills none.
        for (int y = op.y1; y < op.y2; y++)
            for (int x = op.x1; x < op.x2; x++)
                pixels.emplace_back(x, y);
        break;
    case Figure::None:
        return;
    }
    // Every pixel is checked before any is drawn, so a failing quad leaves memory untouched.
    // Clipped pixels are never written, so they are not checked.
    for (auto [x, y] : pixels) {
        if (inPixelClip(x, y) && !pixelFits(x, y)) {
            fail("quad pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                 ") lies past a line of " + std::to_string(pitch_) + " bytes or video memory");
            return;
        }
    }
    for (auto [x, y] : pixels)
        drawPixel(x, y, source);
    // Only a drawn quad is logged and started; an incomplete or failed one is not.
    log_.push_back(op);
    started();
}

// ---- blits ----

void WeitekEngine::drawBlit() {
    const uint32_t s0 = device(Device::X0Y0), s1 = device(Device::X1Y1);
    const uint32_t d0 = device(Device::X2Y2), d1 = device(Device::X3Y3);
    const int sx = high16(s0), sy = low16(s0), sx2 = high16(s1), sy2 = low16(s1);
    const int dx = high16(d0), dy = low16(d0), dx2 = high16(d1), dy2 = low16(d1);
    // Corners are inclusive byte columns: destination (10,5) to (19,8) is 10 bytes by 4 rows, and
    // the source must match that size.
    const int w = dx2 - dx + 1, h = dy2 - dy + 1;
    if (sx2 - sx + 1 != w || sy2 - sy + 1 != h) {
        fail("blit source " + std::to_string(sx2 - sx + 1) + " x " + std::to_string(sy2 - sy + 1) +
             " bytes differs from its destination " + std::to_string(w) + " x " +
             std::to_string(h));
        return;
    }
    Op op{Op::Blit, dx, dy, dx2, dy2, param(Param::Raster)};
    // An empty or inverted rectangle draws nothing but is still logged and started.
    if (w > 0 && h > 0) {
        for (auto [x, y] : {std::pair{sx, sy}, std::pair{dx, dy}}) {
            // Both rectangles are checked whole; y + h - 1 is the last row, and each row must end
            // within the line.
            if (x < 0 || y < 0 || uint64_t(x) + uint64_t(w) > pitch_ ||
                uint64_t(y + h - 1) * pitch_ + uint64_t(x) + uint64_t(w) > vram_.size()) {
                fail("blit rows from (" + std::to_string(x) + ", " + std::to_string(y) + ") of " +
                     std::to_string(w) + " bytes reach past a line or video memory");
                return;
            }
        }
        // The source is copied out first, so an overlapping destination always reads the source as
        // it was before the blit.
        snapshot_.resize(size_t(w) * size_t(h));
        for (int r = 0; r < h; r++)
            std::memcpy(snapshot_.data() + size_t(r) * size_t(w),
                        vram_.data() + uint32_t(sy + r) * pitch_ + uint32_t(sx), size_t(w));
        for (int r = 0; r < h; r++)
            for (int i = 0; i < w; i++) {
                if (!inByteClip(dx + i, dy + r))
                    continue;
                const uint32_t addr = uint32_t(dy + r) * pitch_ + uint32_t(dx + i);
                mergeByte(addr, snapshot_[size_t(r) * size_t(w) + size_t(i)],
                          wordLane(param(Param::Colour0), addr));
            }
    }
    log_.push_back(op);
    started();
}

// ---- transfers ----

bool WeitekEngine::beginTransfer(Transfer::Kind kind) {
    // Further words at the same port continue the open transfer; a word at the other port ends it
    // first.
    if (transfer_.kind == kind)
        return true;
    if (transfer_.kind != Transfer::None)
        endTransfer("a data word at another port");
    const int x0 = static_cast<int>(device(Device::X0));
    const uint32_t x1y1 = device(Device::X1Y1);
    const int x2 = static_cast<int>(device(Device::X2));
    // A transfer needs X1Y1's x equal to X0, Y3 equal to 1, and X2 past X0. It spans x0 up to but
    // not including x2, starting at X1Y1's y.
    if (high16(x1y1) != x0 || device(Device::Y3) != 1 || x2 <= x0) {
        fail("data word without a transfer set up (x0 " + std::to_string(x0) + ", x1y1 " +
             hex(x1y1) + ", x2 " + std::to_string(x2) + ", y3 " +
             std::to_string(device(Device::Y3)) + ")");
        return false;
    }
    if (!rasterOk())
        return false;
    transfer_.kind = kind;
    transfer_.x0 = x0;
    transfer_.x = x0;
    transfer_.x2 = x2;
    transfer_.y = low16(x1y1);
    // Image rows take whole words, rounded up: x0 0 and x2 10 take 3 words, and the last two of
    // the 12 buffered bytes are not drawn. 1-bit transfers draw each word at once.
    transfer_.wordsPerRow = kind == Transfer::Image ? (x2 - x0 + 3) / 4 : 1;
    transfer_.wordsInRow = 0;
    transfer_.row.assign(size_t(transfer_.wordsPerRow) * 4, 0);
    return true;
}

void WeitekEngine::endTransfer(const char *why) {
    if (transfer_.kind == Transfer::None)
        return;
    // Any transfer left with a partly fed row is a failure, yet it is still reset below.
    if (transfer_.wordsInRow != 0)
        fail("image transfer ended by " + std::string(why) + " " +
             std::to_string(transfer_.wordsInRow) + " words into a row of " +
             std::to_string(transfer_.wordsPerRow) + " (a missing or surplus word)");
    if (transfer_.kind == Transfer::Mono && transfer_.x != transfer_.x0)
        fail("new transfer or operation (" + std::string(why) + ") while a 1-bit transfer owes " +
             std::to_string(transfer_.x2 - transfer_.x) + " pixels of row " +
             std::to_string(transfer_.y));
    transfer_ = Transfer{};
}

void WeitekEngine::imageWord(uint32_t value) {
    if (!beginTransfer(Transfer::Image))
        return;
    // The word is copied in host byte order, so its lowest-addressed byte becomes the row's next
    // byte.
    std::memcpy(transfer_.row.data() + size_t(transfer_.wordsInRow) * 4, &value, 4);
    // A row is drawn only once all its words have arrived. The transfer then moves down a line and
    // has no last row until something ends it.
    if (++transfer_.wordsInRow < transfer_.wordsPerRow)
        return;
    transfer_.wordsInRow = 0;
    drawImageRow();
    transfer_.y++;
}

void WeitekEngine::drawImageRow() {
    const int x0 = transfer_.x0, x2 = transfer_.x2, y = transfer_.y;
    // Checks the byte span x0 to x2 - 1 of this row; image rows are counted in bytes, whatever the
    // pixel size.
    if (x0 < 0 || y < 0 || uint64_t(x2) > pitch_ ||
        uint64_t(y) * pitch_ + uint64_t(x2) > vram_.size()) {
        fail("image row " + std::to_string(y) + " bytes " + std::to_string(x0) + " to " +
             std::to_string(x2 - 1) + " reaches past a line or video memory");
        return;
    }
    for (int x = x0; x < x2; x++) {
        if (!inByteClip(x, y))
            continue;
        const uint32_t addr = uint32_t(y) * pitch_ + uint32_t(x);
        mergeByte(addr, transfer_.row[size_t(x - x0)], wordLane(param(Param::Colour0), addr));
    }
    log_.push_back({Op::ImageRow, x0, y, x2, y, param(Param::Raster)});
    started();
}

void WeitekEngine::loadSetup() {
    // The set-up counts as a started operation; while it keeps the engine busy, 1-bit words fail,
    // and with no busy reads the flag clears at once.
    loadingSetup_ = true;
    started();
    if (!busy())
        loadingSetup_ = false;
}

void WeitekEngine::monoWord(int bits, uint32_t value) {
    if (loadingSetup_) {
        fail("1-bit data word of " + std::to_string(bits) +
             " bits while the engine still loads the transfer's set-up (busy)");
        return;
    }
    if (!beginTransfer(Transfer::Mono))
        return;
    // A word may not run past the row. With x0 0 and x2 40, a 32-bit word and then an 8-bit word
    // finish the row.
    if (bits > transfer_.x2 - transfer_.x) {
        fail("1-bit word of " + std::to_string(bits) + " bits at x " + std::to_string(transfer_.x) +
             " passes the row's end at " + std::to_string(transfer_.x2) +
             " (a word beyond the transfer's rows)");
        return;
    }
    drawMonoRow(bits, value);
    transfer_.x += bits;
    // The row advances only when a word ends exactly at x2.
    if (transfer_.x == transfer_.x2) {
        transfer_.x = transfer_.x0;
        transfer_.y++;
    }
}

void WeitekEngine::drawMonoRow(int bits, uint32_t value) {
    const int x0 = transfer_.x, y = transfer_.y;
    const bool transparent = !firstGen_ && (param(Param::Raster) & kRasterTransparent) != 0;
    for (int i = 0; i < bits; i++) {
        // The whole word's pixels are checked before any is drawn, skipping pixels outside the
        // pixel clip, which are never written.
        if (inPixelClip(x0 + i, y) && !pixelFits(x0 + i, y)) {
            fail("1-bit row " + std::to_string(y) + " pixel " + std::to_string(x0 + i) +
                 " lies past a line or video memory");
            return;
        }
    }
    for (int i = 0; i < bits; i++) {
        // Bit i is pixel x0 + i, least significant bit leftmost.
        const bool set = ((value >> i) & 1) != 0;
        if (!set && transparent)
            continue;
        if (firstGen_)
            drawPixel(x0 + i, y, set ? 0xFFFFFFFFu : 0);
        else
            drawPixel(x0 + i, y, param(set ? Param::Colour1 : Param::Colour0));
    }
    log_.push_back({Op::MonoRow, x0, y, x0 + bits, y, param(Param::Raster)});
    started();
}

// ======================= second-generation front end =======================

namespace {

namespace gen2 {
constexpr uint32_t Status = 0x2000, Blit = 0x2004, Quad = 0x2008;
constexpr uint32_t PatternOrigin = 0x2190, DrawMode = 0x220C, PatOriginX = 0x2210,
                   PatOriginY = 0x2214;
constexpr uint32_t PlaneMask = 0x2208, Raster = 0x2218, ClipMin = 0x2220, ClipMax = 0x2224,
                   Pattern = 0x2280, ByteClipMin = 0x22A0, ByteClipMax = 0x22A4;
constexpr uint32_t X0 = 0x3008, X0Y0 = 0x3018, X1Y1 = 0x3058, X2 = 0x3088, X2Y2 = 0x3098,
                   Y3 = 0x30D0, X3Y3 = 0x30D8;
constexpr uint32_t PointX = 0x3208, PointY = 0x3210, LineX = 0x3248, LineY = 0x3250, RectX = 0x3308,
                   RectY = 0x3310;
constexpr uint32_t Colour0 = 0x62200, Colour1 = 0x62204, ImageData = 0x6200C;
// 32 word ports; the word index plus one is the number of bits the word carries.
constexpr uint32_t MonoFirst = 0x72080, MonoLast = 0x72080 + 4 * 31;
// Registers that are only stored and read back, with no effect on drawing.
constexpr uint32_t kPlain[] = {PatternOrigin, DrawMode, PatOriginX, PatOriginY};
} // namespace gen2

struct ParamReg {
    uint32_t offset;
    WeitekEngine::Param param;
};
constexpr ParamReg kParams[] = {
    {gen2::Colour0, WeitekEngine::Param::Colour0},
    {gen2::Colour1, WeitekEngine::Param::Colour1},
    {gen2::Raster, WeitekEngine::Param::Raster},
    {gen2::PlaneMask, WeitekEngine::Param::PlaneMask},
    {gen2::ClipMin, WeitekEngine::Param::ClipMin},
    {gen2::ClipMax, WeitekEngine::Param::ClipMax},
    {gen2::ByteClipMin, WeitekEngine::Param::ByteClipMin},
    {gen2::ByteClipMax, WeitekEngine::Param::ByteClipMax},
    {gen2::Pattern, WeitekEngine::Param::Pattern0},
    {gen2::Pattern + 4, WeitekEngine::Param::Pattern1},
    {gen2::Pattern + 8, WeitekEngine::Param::Pattern2},
    {gen2::Pattern + 12, WeitekEngine::Param::Pattern3},
};

struct DeviceReg {
    uint32_t offset;
    WeitekEngine::Device device;
};
constexpr DeviceReg kDevices[] = {
    {gen2::X0, WeitekEngine::Device::X0},     {gen2::X0Y0, WeitekEngine::Device::X0Y0},
    {gen2::X1Y1, WeitekEngine::Device::X1Y1}, {gen2::X2, WeitekEngine::Device::X2},
    {gen2::X2Y2, WeitekEngine::Device::X2Y2}, {gen2::Y3, WeitekEngine::Device::Y3},
    {gen2::X3Y3, WeitekEngine::Device::X3Y3},
};

struct VertexReg {
    uint32_t offset;
    WeitekEngine::Figure figure;
    bool isY;
};
constexpr VertexReg kVertices[] = {
    {gen2::PointX, WeitekEngine::Figure::Point, false},
    {gen2::PointY, WeitekEngine::Figure::Point, true},
    {gen2::LineX, WeitekEngine::Figure::Line, false},
    {gen2::LineY, WeitekEngine::Figure::Line, true},
    {gen2::RectX, WeitekEngine::Figure::Rect, false},
    {gen2::RectY, WeitekEngine::Figure::Rect, true},
};

// Linear search of the plain registers, -1 when absent.
int plainIndex(uint32_t offset) {
    for (size_t i = 0; i < std::size(gen2::kPlain); i++)
        if (gen2::kPlain[i] == offset)
            return static_cast<int>(i);
    return -1;
}

} // namespace

bool WeitekSecondGenFront::owns(uint32_t offset) {
    if (offset == gen2::Status || offset == gen2::Blit || offset == gen2::Quad ||
        offset == gen2::ImageData || plainIndex(offset) >= 0)
        return true;
    if (offset >= gen2::MonoFirst && offset <= gen2::MonoLast && offset % 4 == 0)
        return true;
    for (const ParamReg &p : kParams)
        if (p.offset == offset)
            return true;
    for (const DeviceReg &d : kDevices)
        if (d.offset == offset)
            return true;
    for (const VertexReg &v : kVertices)
        if (v.offset == offset)
            return true;
    return false;
}

// Reading the blit or quad port runs the command; other offsets give back stored values.
uint32_t WeitekSecondGenFront::read(uint32_t offset) {
    switch (offset) {
    case gen2::Status:
        return engine_.status();
    case gen2::Blit:
        return engine_.blitCommand();
    case gen2::Quad:
        return engine_.quadCommand();
    default:
        return reg(offset);
    }
}

// Plain, data and 1-bit ports are matched first. An owned offset that matches nothing here (the
// status, blit or quad port) is a failure.
void WeitekSecondGenFront::write(uint32_t offset, uint32_t value) {
    if (const int i = plainIndex(offset); i >= 0) {
        plain_[static_cast<size_t>(i)] = value;
        return;
    }
    if (offset == gen2::ImageData) {
        engine_.imageWord(value);
        return;
    }
    if (offset >= gen2::MonoFirst && offset <= gen2::MonoLast) {
        engine_.monoWord(static_cast<int>((offset - gen2::MonoFirst) / 4) + 1, value);
        return;
    }
    for (const ParamReg &p : kParams)
        if (p.offset == offset)
            return engine_.writeParam(p.param, value);
    for (const DeviceReg &d : kDevices)
        if (d.offset == offset)
            return engine_.writeDevice(d.device, value);
    for (const VertexReg &v : kVertices)
        if (v.offset == offset)
            return engine_.writeVertex(v.figure, v.isY, value);
    Machine::current().fail("weitek engine: write of " + hex(value) + " to " + hex(offset) +
                            ", which is read only");
}

// Offsets holding no stored value, such as the data ports, read as 0.
uint32_t WeitekSecondGenFront::reg(uint32_t offset) const {
    if (const int i = plainIndex(offset); i >= 0)
        return plain_[static_cast<size_t>(i)];
    for (const ParamReg &p : kParams)
        if (p.offset == offset)
            return engine_.param(p.param);
    for (const DeviceReg &d : kDevices)
        if (d.offset == offset)
            return engine_.device(d.device);
    return 0;
}

void WeitekSecondGenFront::systemConfig(uint32_t w) {
    static const uint32_t f0[] = {0, 1024, 2048, 4096};
    static const uint32_t f1[] = {0, 0, 0, 128, 256, 512, 1024, 2048};
    static const uint32_t f2[] = {0, 0, 64, 128, 256, 512, 1024, 0};
    static const uint32_t f3[] = {0, 32, 64, 128, 256, 512, 0, 0};
    // The pitch sums four fields: bits 29-30, 20-22, 17-19 and 14-16. Indexes 0, 5, 4 and 0 give 0
    // + 512 + 256 + 0 = 768.
    const uint32_t pitch =
        f0[(w >> 29) & 3] + f1[(w >> 20) & 7] + f2[(w >> 17) & 7] + f3[(w >> 14) & 7];
    // Bits 26-28: 2 one byte, 3 two bytes, 5 four bytes a pixel (7 three,
    // which no engine operation takes).
    static const int sizes[] = {0, 0, 1, 2, 0, 4, 0, 3};
    // Codes with a 0 in the table, and code 7 with its 3, leave a pixel size that rasterOk rejects
    // when an operation starts.
    engine_.setGeometry(pitch, sizes[(w >> 26) & 7]);
}

// ======================= first-generation front end =======================

namespace {

namespace gen1 {
constexpr uint32_t Status = WeitekFirstGenFront::kStatus, Blit = 0x180004, Quad = 0x180008;
constexpr uint32_t Rect = 0x181318;
constexpr uint32_t MonoFirst = 0x1F0080, MonoLast = 0x1F0080 + 4 * 31;
} // namespace gen1

constexpr ParamReg kParams1[] = {
    {0x180200, WeitekEngine::Param::Colour1},   {0x180204, WeitekEngine::Param::Colour0},
    {0x180208, WeitekEngine::Param::PlaneMask}, {0x180218, WeitekEngine::Param::Raster},
    {0x180220, WeitekEngine::Param::ClipMin},   {0x180224, WeitekEngine::Param::ClipMax},
};

constexpr DeviceReg kDevices1[] = {
    {0x181008, WeitekEngine::Device::X0},   {0x181018, WeitekEngine::Device::X0Y0},
    {0x181058, WeitekEngine::Device::X1Y1}, {0x181088, WeitekEngine::Device::X2},
    {0x181098, WeitekEngine::Device::X2Y2}, {0x1810D0, WeitekEngine::Device::Y3},
    {0x1810D8, WeitekEngine::Device::X3Y3},
};

} // namespace

WeitekFirstGenFront::WeitekFirstGenFront(WeitekEngine &engine) : engine_(engine) {
    // The shared engine is switched to minterm rasters, low-byte colours and pixel clipping only.
    engine_.setFirstGeneration(true);
}

bool WeitekFirstGenFront::owns(uint32_t offset) {
    // There is no image data port here, and no byte-clip or pattern registers.
    if (offset == gen1::Status || offset == gen1::Blit || offset == gen1::Quad ||
        offset == gen1::Rect)
        return true;
    if (offset >= gen1::MonoFirst && offset <= gen1::MonoLast && offset % 4 == 0)
        return true;
    for (const ParamReg &p : kParams1)
        if (p.offset == offset)
            return true;
    for (const DeviceReg &d : kDevices1)
        if (d.offset == offset)
            return true;
    return false;
}

uint32_t WeitekFirstGenFront::read(uint32_t offset) {
    switch (offset) {
    case gen1::Status:
        // Only the busy bit is reported; the no-command bit is masked off.
        return engine_.status() & WeitekEngine::kStatusBusy;
    case gen1::Blit:
    case gen1::Quad:
        // A command read while busy fails instead of retrying; the read itself always returns 0.
        if (engine_.busy()) {
            Machine::current().fail(std::string("weitek engine: ") +
                                    (offset == gen1::Blit ? "blit" : "quad") +
                                    " command read while the engine is busy (not started)");
            return 0;
        }
        (void)(offset == gen1::Blit ? engine_.blitCommand() : engine_.quadCommand());
        return 0;
    default:
        return reg(offset);
    }
}

void WeitekFirstGenFront::write(uint32_t offset, uint32_t value) {
    if (offset == gen1::Rect) {
        // One word loads a whole vertex, x in the high half and y in the low, so two writes
        // complete a rectangle.
        engine_.writeVertex(WeitekEngine::Figure::Rect, false, value >> 16);
        engine_.writeVertex(WeitekEngine::Figure::Rect, true, value & 0xFFFF);
        return;
    }
    if (offset >= gen1::MonoFirst && offset <= gen1::MonoLast) {
        engine_.monoWord(static_cast<int>((offset - gen1::MonoFirst) / 4) + 1, value);
        return;
    }
    for (const ParamReg &p : kParams1)
        if (p.offset == offset)
            return engine_.writeParam(p.param, value);
    for (const DeviceReg &d : kDevices1) {
        if (d.offset == offset) {
            engine_.writeDevice(d.device, value);
            // Writing X2 loads the transfer set-up, which keeps 1-bit words out while the engine
            // stays busy.
            if (d.device == WeitekEngine::Device::X2)
                engine_.loadSetup();
            return;
        }
    }
    Machine::current().fail("weitek engine: write of " + hex(value) + " to " + hex(offset) +
                            ", which is read only");
}

uint32_t WeitekFirstGenFront::reg(uint32_t offset) const {
    for (const ParamReg &p : kParams1)
        if (p.offset == offset)
            return engine_.param(p.param);
    for (const DeviceReg &d : kDevices1)
        if (d.offset == offset)
            return engine_.device(d.device);
    return 0;
}

uint32_t WeitekFirstGenFront::pitchOf(uint32_t w) {
    static const uint32_t f1[] = {0, 0, 0, 128, 256, 512, 1024, 2048};
    static const uint32_t f2[] = {0, 0, 64, 128, 256, 512, 1024, 0};
    static const uint32_t f3[] = {0, 32, 64, 128, 256, 512, 0, 0};
    // The same three fields as the second generation's pitch, without bits 29-30.
    return f1[(w >> 20) & 7] + f2[(w >> 17) & 7] + f3[(w >> 14) & 7];
}

void WeitekFirstGenFront::systemConfig(uint32_t word) {
    // One byte a pixel: the chip draws nothing else.
    engine_.setGeometry(pitchOf(word), 1);
}

} // namespace sim
