// The "savage" board model; its registers, sequences and choices are listed
// in savage_board.h.
#include "models/s3/savage_board.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

// CR13 and CR51 give the drawing pitch, and CR67's high nibble gives the pixel size.
constexpr uint8_t CR13 = 0x13, CR51 = 0x51, CR67 = 0x67;
// Each closed sequence adds this many busy status reads before the idle bits show again.
constexpr int kBusyReads = 2;

// These are the top bytes of a command word, which set the walk direction; startCommand rejects
// any other top byte.
constexpr uint32_t kBackward = 0x48000000, kForward = 0x4B000000;
// These are the low halves that pick the command kind; headerWords gives how many words each takes
// before its rectangles or data.
constexpr uint32_t kLowFillColour = 0x8000, kLowFill = 0x0000, kLowCopy = 0x0020,
                   kLowClipOnly = 0x4000, kLowImage = 0x4040, kLowMonoTransparent = 0xC260,
                   kLowMonoOpaque = 0xC060;

// The 16-byte buffer holds the longest result, "0xFFFFFFFF" (10 characters and the terminator).
std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

// Reports through the current machine and returns, so every caller must stop or close the sequence
// itself.
void fail(const std::string &why) {
    Machine::current().fail("savage engine: " + why);
}

// Returns the first area with that name, or nullptr when there is none.
const graf::MemoryArea *areaNamed(const graf::Config &cfg, const std::string &name) {
    for (const graf::MemoryArea &a : cfg.areas)
        if (a.name == name)
            return &a;
    return nullptr;
}

// A missing key counts as "running"; any value other than the two names throws, which stops the
// board's construction.
bool hangsOf(const graf::Config &cfg) {
    auto it = cfg.strings.find("ENGINE");
    if (it == cfg.strings.end() || it->second == "running")
        return false;
    if (it->second == "hangs")
        return true;
    throw std::invalid_argument("savage board: ENGINE is \"running\" or \"hangs\", not \"" +
                                it->second + "\"");
}

// ROP3 over source and destination (the pattern taken as 0).
uint32_t rop3(uint8_t code, uint32_t s, uint32_t d) {
    // Bit idx of the code is the result where S is (idx & 2) and D is (idx & 1), with the pattern
    // 0; the minterms of the set bits are ORed bit by bit. For example, 0xCC sets bits 2 and 3,
    // giving s&~d | s&d = s, and 0x66 sets bits 1 and 2, giving s^d.
    uint32_t r = 0;
    for (int idx = 0; idx < 4; idx++)
        if (code & (1u << idx))
            r |= ((idx & 2) ? s : ~s) & ((idx & 1) ? d : ~d);
    return r;
}

// Returns a mask of n low bytes, for example n=2 gives 0xFFFF; n of 4 or more is handled apart
// because shifting by 32 is undefined.
uint32_t pixelMask(int n) {
    return n >= 4 ? ~0u : (1u << (8 * n)) - 1;
}

// Both halves come out as 0 to 0xFFFF, so coordinates and sizes taken from words are never
// negative.
int lo16(uint32_t v) {
    return int(v & 0xFFFF);
}
int hi16(uint32_t v) {
    return int(v >> 16);
}

} // namespace

// The command port, status and control words in the register area.
class SavageEngine : public MemDevice {
  public:
    // The engine keeps references to video memory, the machine and the CRTC, so all three must
    // outlive it.
    SavageEngine(VideoMemory &vram, Machine &m, const vga::Crtc &crtc, bool hangs)
        : vram_(vram), machine_(m), crtc_(crtc), hangs_(hangs) {}

    // Only 32-bit reads of status or control are accepted; any other read is reported and gives 0.
    uint32_t read(uint32_t offset, int width) override {
        if (width == 4 && offset == savagereg::Status)
            return status();
        if (width == 4 && offset == savagereg::Control)
            return control_;
        fail(std::to_string(8 * width) + "-bit read at REGS + " + hex(offset) + " is no register");
        return 0;
    }

    // A word written to the command port goes through the sequence state machine in word().
    void write(uint32_t offset, int width, uint32_t value) override {
        if (width == 4 && offset == savagereg::CommandPort) {
            word(value);
            return;
        }
        if (width == 4 && offset == savagereg::Control) {
            // Turning the engine off with a sequence open reports it and drops the sequence before
            // the new control value is stored.
            if (!(value & savagereg::kControlOn) && open()) {
                fail("engine turned off with a sequence open (command " + hex(cmd_) + ")");
                closeSequence();
            }
            control_ = value;
            return;
        }
        fail(std::to_string(8 * width) + "-bit write of " + hex(value) + " at REGS + " +
             hex(offset) + " is no register");
    }

    // An open sequence is reported and dropped; the busy reads that closeSequence adds are then
    // cancelled. With ENGINE = "hangs" video memory stays guarded.
    void drain() {
        if (open()) {
            fail("drained with a sequence open (command " + hex(cmd_) + ")");
            closeSequence();
        }
        busyLeft_ = 0;
        if (!hangs_)
            setGuard(false);
    }

    int pixelBytes() const {
        // Unlisted codes give 0, and startCommand refuses any command while that holds.
        switch (crtc_.reg(CR67) >> 4) {
        case 0x0:
            return 1;
        case 0x3:
        case 0x5:
            return 2;
        case 0xD:
            return 4;
        default:
            return 0;
        }
    }
    uint32_t pitch() const {
        // The pitch is CR13 as bits 7-0 and CR51 bits 5-4 as bits 9-8, in 8-byte units. For
        // example, CR13=0x80 and CR51=0x10 give (0x80 | 0x100) * 8 = 3072 bytes.
        return (uint32_t(crtc_.reg(CR13)) | uint32_t((crtc_.reg(CR51) >> 4) & 3) << 8) * 8;
    }
    bool on() const { return control_ & savagereg::kControlOn; }

    // This is set by the word after kPlaneMaskWord and kept for every later command until changed.
    uint32_t planemask = ~0u;
    std::vector<SavageOp> log;
    std::vector<uint32_t> words;

  private:
    // Idle expects a command or plane-mask word, MaskValue takes the next word as the mask, and
    // Open collects a command's words.
    enum class State : uint8_t { Idle, MaskValue, Open };

    bool open() const { return state_ == State::Open; }

    // The machine is told only when the guard state changes, so repeated calls cost nothing.
    void setGuard(bool busy) {
        if (busy == guarded_)
            return;
        guarded_ = busy;
        machine_.guardVideoMemory(vram_, busy);
    }

    uint32_t status() {
        // In hang mode every read after the first accepted command shows busy and guards memory
        // again, even after drain.
        if (hangs_ && started_) {
            setGuard(true);
            return 0;
        }
        if (open())
            return 0;
        // A closed command counts down: with busyLeft_ 2 the first two reads give 0, the second
        // releases the guard, and the third gives the idle bits.
        if (busyLeft_ > 0) {
            if (--busyLeft_ == 0)
                setGuard(false);
            return 0;
        }
        return savagereg::kIdleBits;
    }

    void closeSequence() {
        // Busy reads are added rather than set, so back-to-back closes stack them; cmd_ is left as
        // it was.
        state_ = State::Idle;
        args_.clear();
        busyLeft_ += kBusyReads;
    }

    // Header words before the rectangles or data, by the low half.
    static int headerWords(uint32_t low) {
        // For the fill kinds this counts only the words before the position and size pairs; -1
        // marks a low half no command has.
        switch (low) {
        case kLowFillColour:
            return 1;
        case kLowFill:
            return 0;
        case kLowCopy:
            return 3;
        case kLowClipOnly:
        case kLowImage:
            return 3;
        case kLowMonoTransparent:
            return 4;
        case kLowMonoOpaque:
            return 5;
        default:
            return -1;
        }
    }
    // Fill commands take any number of position and size pairs until the end word.
    static bool repeats(uint32_t low) { return low == kLowFillColour || low == kLowFill; }

    // Data words owed after the header, or -1 when the size is not allowed.
    int64_t dataWords(uint32_t low, uint32_t size, int n) const {
        // Width and height come from the size word. For example, an image with w=8, n=2 and h=3
        // owes 8*2/4*3 = 12 words, and a monochrome w=64, h=2 owes 4.
        const int64_t w = lo16(size), h = hi16(size);
        if (low == kLowImage) {
            if (w % 4) {
                fail("image width " + std::to_string(w) + " is no multiple of 4 pixels");
                return -1;
            }
            return w * n / 4 * h;
        }
        if (low == kLowMonoTransparent || low == kLowMonoOpaque) {
            if (w % 32) {
                fail("monochrome width " + std::to_string(w) + " is no multiple of 32 pixels");
                return -1;
            }
            return w / 32 * h;
        }
        return 0;
    }

    // The checks run in order; on any failure the state stays Idle, so each following word is
    // tried as a new command word.
    bool startCommand(uint32_t value) {
        const uint32_t low = value & 0xFFFF;
        if ((value & 0xFF000000) != kForward && (value & 0xFF000000) != kBackward) {
            fail("word " + hex(value) + " is no command word");
            return false;
        }
        if (headerWords(low) < 0) {
            fail("command " + hex(value) + " has an unknown low half");
            return false;
        }
        if ((value & 0xFF000000) == kBackward && low != kLowCopy && low != kLowFill) {
            fail("command " + hex(value) + " runs backward but is no copy or plain fill");
            return false;
        }
        if (!on()) {
            fail("command " + hex(value) + " while engine control bit 0x8 is clear");
            return false;
        }
        if (pixelBytes() == 0) {
            fail("command " + hex(value) + " with no pixel size in CR67 (" + hex(crtc_.reg(CR67)) +
                 ")");
            return false;
        }
        cmd_ = value;
        // owed_ stays -1 until the size word, the last header word, arrives.
        owed_ = -1;
        args_.clear();
        state_ = State::Open;
        started_ = true;
        // Video memory is guarded from the command word on, not only once the command runs.
        setGuard(true);
        return true;
    }

    void word(uint32_t value) {
        // Every word is recorded before it is dispatched, including mask values and rejected
        // words.
        words.push_back(value);
        switch (state_) {
        case State::Idle:
            if (value == savagereg::kPlaneMaskWord)
                state_ = State::MaskValue;
            else
                startCommand(value);
            return;
        case State::MaskValue:
            planemask = value;
            state_ = State::Idle;
            return;
        case State::Open:
            argument(value);
            return;
        }
    }

    void argument(uint32_t value) {
        const uint32_t low = cmd_ & 0xFFFF;
        const size_t header = size_t(headerWords(low));
        if (repeats(low)) {
            // For fills the end word is taken only at a rectangle boundary; elsewhere it is kept
            // as an ordinary position or size word.
            const bool whole = args_.size() >= header && (args_.size() - header) % 2 == 0;
            if (value == savagereg::kEndWord && whole) {
                finish();
                return;
            }
            if (whole && value == savagereg::kPlaneMaskWord) {
                fail("plane-mask word inside command " + hex(cmd_));
                closeSequence();
                return;
            }
            args_.push_back(value);
            return;
        }
        if (args_.size() < header) {
            if (value == savagereg::kEndWord) {
                fail("end word after " + std::to_string(args_.size()) + " of the " +
                     std::to_string(header) + " words command " + hex(cmd_) + " takes");
                closeSequence();
                return;
            }
            args_.push_back(value);
            // Every non-fill header ends with its size word, so the word just stored is the size
            // that dataWords reads.
            if (args_.size() == header) {
                owed_ = dataWords(low, value, pixelBytes());
                if (owed_ < 0)
                    closeSequence();
            }
            return;
        }
        // Copies and clip-only commands owe 0 data words, so the word after their header must be
        // the end word.
        if (owed_ > 0) {
            args_.push_back(value);
            owed_--;
            return;
        }
        if (value == savagereg::kEndWord) {
            finish();
            return;
        }
        fail("word " + hex(value) + " after the data of command " + hex(cmd_) +
             " where the end word belongs");
        closeSequence();
    }

    // Draws the closed command.
    void finish() {
        // The pixel size is read again here, so a CR67 change made while the sequence was open
        // applies.
        const uint32_t low = cmd_ & 0xFFFF;
        const int n = pixelBytes();
        SavageOp op{cmd_, planemask, n, 0, 0};
        const size_t header = size_t(headerWords(low));
        if (repeats(low)) {
            // The fill without a source uses 0 as S, so only the ROP code decides its result.
            const uint32_t colour = low == kLowFillColour ? args_[0] : 0;
            for (size_t i = header; i + 1 < args_.size(); i += 2) {
                // The row-copy path is tried first; the pixel walk runs only for a rectangle it
                // declines.
                if (!fillWhole(args_[i], args_[i + 1], colour))
                    rect(
                        args_[i], args_[i + 1], [&](int, int) { return colour; }, 0, 0xFFFF);
                op.rectangles++;
            }
        } else if (low == kLowCopy) {
            // Each destination pixel reads the source at the same offset from its corner. Because
            // load reads memory as it is being written, overlapping copies depend on the walk
            // direction.
            const int sx = lo16(args_[0]), sy = hi16(args_[0]);
            const int dx = lo16(args_[1]), dy = hi16(args_[1]);
            rect(
                args_[1], args_[2],
                [&](int x, int y) { return load(sx + (x - dx), sy + (y - dy)); }, 0, 0xFFFF);
            op.rectangles = 1;
        } else {
            const uint32_t clip = args_[0];
            // The position and size are the last two header words, wherever the fg and bg words
            // fall.
            const uint32_t pos = args_[header - 2], size = args_[header - 1];
            const int w = lo16(size);
            const int x0 = lo16(pos), y0 = hi16(pos);
            const uint32_t *data = args_.data() + header;
            op.dataWords = uint32_t(args_.size() - header);
            op.rectangles = 1;
            if (low == kLowClipOnly) {
                rect(
                    pos, size, [](int, int) { return 0u; }, lo16(clip), hi16(clip));
            } else if (low == kLowImage) {
                const int rowWords = w * n / 4;
                rect(
                    pos, size,
                    [&](int x, int y) {
                        uint32_t v = 0;
                        for (int b = 0; b < n; b++) {
                            const int k = (x - x0) * n + b;
                            // Pixel bytes are packed first byte high in each word. For example,
                            // with n=2 and x-x0=3 the bytes k=6 and 7 come from word 1 at shifts 8
                            // and 0, and the first byte becomes the pixel's low byte.
                            const uint32_t wd = data[size_t((y - y0) * rowWords + k / 4)];
                            v |= ((wd >> (24 - 8 * (k % 4))) & 0xFF) << (8 * b);
                        }
                        return v;
                    },
                    lo16(clip), hi16(clip));
            } else {
                const int rowWords = w / 32;
                const uint32_t fg = args_[1];
                const uint32_t bg = low == kLowMonoOpaque ? args_[2] : 0;
                const bool transparent = low == kLowMonoTransparent;
                rect(
                    pos, size,
                    [&](int x, int y) -> int64_t {
                        const int i = x - x0;
                        const uint32_t wd = data[size_t((y - y0) * rowWords + i / 32)];
                        const bool set = (wd >> (31 - i % 32)) & 1;
                        // -1 tells rect to leave the destination pixel untouched.
                        if (!set && transparent)
                            return -1;
                        return set ? fg : bg;
                    },
                    lo16(clip), hi16(clip));
            }
        }
        // The operation is logged even when rect reported a pixel beyond memory and stopped.
        log.push_back(op);
        closeSequence();
    }

    // Returns 0 for any position outside video memory; otherwise it assembles the pixel's bytes
    // little-endian.
    uint32_t load(int x, int y) const {
        const int n = pixelBytes();
        const uint64_t at = uint64_t(y) * pitch() + uint64_t(x) * uint64_t(n);
        if (x < 0 || y < 0 || at + uint64_t(n) > vram_.size())
            return 0;
        uint32_t v = 0;
        for (int i = 0; i < n; i++)
            v |= uint32_t(vram_.data()[at + uint64_t(i)]) << (8 * i);
        return v;
    }

    // A rectangle of one colour under a code that leaves the destination
    // unread and a plane mask that takes every bit: every pixel gets the same
    // bytes, so each row is stored whole, the rows in the command's order (a
    // pitch shorter than a row leaves what the pixel walk leaves). False,
    // having drawn nothing, for any other rectangle and for one that would
    // reach beyond video memory (the walk reports where).
    bool fillWhole(uint32_t pos, uint32_t size, uint32_t colour) {
        // The path applies only when every pixel gets the same bytes, whatever the destination
        // holds.
        const int n = pixelBytes();
        const uint8_t code = uint8_t(cmd_ >> 16);
        const uint32_t mask = pixelMask(n), pm = planemask & mask;
        if (n < 1 || pm != mask)
            return false;
        // A ROP3 works bit by bit, so equal results against an all-0 and an all-1 destination mean
        // the destination is never read. 0xCC passes; 0x66 (S xor D) does not.
        const uint32_t v = rop3(code, colour, 0) & pm;
        if (v != (rop3(code, colour, ~0u) & pm))
            return false;
        const bool fwd = (cmd_ & 0xFF000000) == kForward;
        const int w = lo16(size), h = hi16(size);
        const int cx = lo16(pos), cy = hi16(pos);
        // The columns the clip (0 to 0xFFFF) leaves, and the rows.
        const int x0 = std::max(fwd ? cx : cx - w + 1, 0);
        const int x1 = std::min(fwd ? cx + w - 1 : cx, 0xFFFF);
        // w and h are never negative, so this only catches zero sizes or a rectangle clipped away
        // entirely, and it counts as drawn.
        if (w <= 0 || h <= 0 || x0 > x1)
            return true;
        const int yTop = fwd ? cy : cy - h + 1, yBottom = fwd ? cy + h - 1 : cy;
        const uint64_t stride = pitch();
        // Only the top row and the last byte of the bottom row are checked; every row in between
        // lies within these bounds.
        if (yTop < 0 || uint64_t(yBottom) * stride + uint64_t(x1 + 1) * uint64_t(n) > vram_.size())
            return false;
        const size_t rowBytes = size_t(x1 - x0 + 1) * size_t(n);
        row_.resize(rowBytes);
        for (size_t at = 0; at < rowBytes; at += size_t(n))
            for (int b = 0; b < n; b++)
                row_[at + size_t(b)] = uint8_t(v >> (8 * b));
        for (int r = 0; r < h; r++) {
            const int y = fwd ? cy + r : cy - r;
            std::memcpy(vram_.data() + uint64_t(y) * stride + uint64_t(x0) * uint64_t(n),
                        row_.data(), rowBytes);
        }
        return true;
    }

    // Every pixel of a rectangle in the command's order, from the corner
    // `pos`; `source(x, y)` gives the source pixel, or a negative value to
    // leave the destination.
    template <class Source>
    void rect(uint32_t pos, uint32_t size, Source source, int clipLeft, int clipRight) {
        // The pixel order matches the hardware's walk, so overlapping copies and the point where a
        // failure stops both follow the command's direction.
        const int n = pixelBytes();
        const bool fwd = (cmd_ & 0xFF000000) == kForward;
        const int w = lo16(size), h = hi16(size);
        const int cx = lo16(pos), cy = hi16(pos);
        const uint8_t code = uint8_t(cmd_ >> 16);
        const uint32_t mask = pixelMask(n), pm = planemask & mask;
        const uint64_t stride = pitch();
        for (int r = 0; r < h; r++) {
            const int y = fwd ? cy + r : cy - r;
            for (int i = 0; i < w; i++) {
                const int x = fwd ? cx + i : cx - i;
                // Clipping is tested before source is called, so a clipped pixel never reads data
                // or memory.
                if (x < clipLeft || x > clipRight)
                    continue;
                const int64_t s = int64_t(source(x, y));
                // Only the monochrome transparent source can return a negative value; the other
                // sources return uint32_t values, which are never negative here.
                if (s < 0)
                    continue;
                const uint64_t at = uint64_t(y) * stride + uint64_t(x) * uint64_t(n);
                // The first pixel beyond memory is reported and ends the whole rectangle; pixels
                // already drawn stay drawn.
                if (x < 0 || y < 0 || at + uint64_t(n) > vram_.size()) {
                    fail("command " + hex(cmd_) + " reaches pixel (" + std::to_string(x) + ", " +
                         std::to_string(y) + ") beyond video memory");
                    return;
                }
                uint8_t *p = vram_.data() + at;
                uint32_t d = 0;
                for (int b = 0; b < n; b++)
                    d |= uint32_t(p[b]) << (8 * b);
                // Bits outside the plane mask keep the destination value; only the masked bits
                // take the ROP result.
                const uint32_t v = (d & ~pm) | (rop3(code, uint32_t(s), d) & pm);
                for (int b = 0; b < n; b++)
                    p[b] = uint8_t(v >> (8 * b));
            }
        }
    }

    VideoMemory &vram_;
    Machine &machine_;
    const vga::Crtc &crtc_;
    bool hangs_;
    // Set at the first accepted command and never cleared; hang mode keys on it.
    bool started_ = false;
    bool guarded_ = false;
    int busyLeft_ = 0;
    uint32_t control_ = 0;
    State state_ = State::Idle;
    uint32_t cmd_ = 0;
    // The data words still owed, or -1 while the header is incomplete.
    int64_t owed_ = -1;
    std::vector<uint32_t> args_;
    // Kept between calls, so repeated fills reuse its storage.
    std::vector<uint8_t> row_; // one row of a rectangle of one colour
};

SavageAdapter::SavageAdapter(graf::Config &cfg, Machine &m) : S3Adapter("savage", cfg, m) {
    const graf::MemoryArea *regs = areaNamed(cfg, "REGS");
    // The engine's registers live only in REGS, so a board without that area mapped cannot be
    // built.
    if (!regs || !regs->mapped)
        throw std::invalid_argument("savage board: no REGS area");
    if (regs->length < savagereg::kMinRegsLength)
        throw std::invalid_argument("savage board: REGS must be at least " +
                                    hex(savagereg::kMinRegsLength) + " bytes, it is " +
                                    hex(regs->length));
    // The machine owns the engine, so it outlives the adapter's pointer to it; accesses to REGS
    // then reach its read and write.
    engine_ = m.own<SavageEngine>(*vram(), m, vga().crtc, hangsOf(cfg));
    m.mapDevice(static_cast<uint8_t *>(regs->mapped), regs->length, engine_);
}

SavageEngine &SavageAdapter::savageEngine() {
    return *engine_;
}
const std::vector<SavageOp> &SavageAdapter::log() const {
    return engine_->log;
}
void SavageAdapter::clearLog() {
    engine_->log.clear();
}
const std::vector<uint32_t> &SavageAdapter::words() const {
    return engine_->words;
}
void SavageAdapter::clearWords() {
    engine_->words.clear();
}
uint32_t SavageAdapter::planemask() const {
    return engine_->planemask;
}
bool SavageAdapter::engineOn() const {
    return engine_->on();
}
int SavageAdapter::pixelBytes() const {
    return engine_->pixelBytes();
}

void SavageAdapter::drain() {
    // The base board drains first, then the engine closes any open sequence and drops its busy
    // count.
    S3Adapter::drain();
    engine_->drain();
}

uint32_t SavageAdapter::displayPitch() const {
    return engine_->pitch();
}

std::string SavageAdapter::describe() const {
    // Produces one line of the board's state, with the cursor's position and image address only
    // while it is shown.
    std::string s = "savage: " + std::to_string(memSize() / 1024) + " KB";
    s += ", display line " + std::to_string(displayPitch()) + " bytes";
    s += ", " + std::to_string(engine_->pixelBytes()) + " bytes a pixel";
    s += engine_->on() ? ", engine on" : ", engine off";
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

// Registers the factory under "savage" so an "adapter savage" configuration builds this board.
AdapterRegistration
    savageRegistration("savage", [](graf::Config &cfg, Machine &m) -> std::unique_ptr<Adapter> {
        return std::make_unique<SavageAdapter>(cfg, m);
    });

} // namespace

} // namespace sim
