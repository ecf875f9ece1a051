// The ICD2061A serial decoder; see icd2061a.h.
#include "models/common/icd2061a.h"

namespace sim {

namespace {
// A rising edge with data high counts toward the unlock; a rising edge with data low ends it, and
// is reported as malformed when fewer than five unlock edges came before it.
constexpr int kUnlockEdges = 5;
constexpr int kWordBits = 24;
} // namespace

// A malformed sequence throws away the partial word and waits for a new unlock, but words_ and
// regs_ keep every word loaded before it.
void Icd2061a::malformed(const std::string &why) {
    fail_("clock synthesiser: " + why + " (after " + std::to_string(bits_) + " bits)");
    state_ = State::Unlock;
    unlock_ = 0;
    bits_ = 0;
    shift_ = 0;
    haveComplement_ = false;
}

void Icd2061a::feed(bool data, bool clock) {
    const bool wasClock = clock_;
    data_ = data;
    clock_ = clock;
    // Only a change of the clock line matters: a feed with the same clock level only updates
    // data_, and since clock_ starts high, a first feed with the clock high is no edge.
    if (clock && !wasClock)
        rising(data);
    else if (!clock && wasClock)
        falling(data);
}

void Icd2061a::falling(bool data) {
    switch (state_) {
    case State::Unlock:
        break;
    case State::Start:
        if (data)
            malformed("data high in the start pulses");
        break;
    case State::Bits:
        complement_ = data;
        haveComplement_ = true;
        break;
    }
}

void Icd2061a::rising(bool data) {
    switch (state_) {
    case State::Unlock:
        if (data) {
            unlock_++;
        } else if (unlock_ < kUnlockEdges) {
            malformed("start after " + std::to_string(unlock_) + " unlock pulses, not " +
                      std::to_string(kUnlockEdges) + " or more");
        } else {
            // The low-data edge that ends the unlock is the first start pulse; the next rising
            // edge, also low, is the second and begins the bits.
            state_ = State::Start;
            startPulses_ = 1;
        }
        return;
    case State::Start:
        if (data) {
            malformed("data high in the start pulses");
            return;
        }
        state_ = State::Bits;
        bits_ = 0;
        shift_ = 0;
        haveComplement_ = false;
        return;
    case State::Bits:
        if (!haveComplement_) {
            malformed("a bit without its complement before it");
            return;
        }
        haveComplement_ = false;
        // Differing halves make a data bit, stored at position bits_ so the first bit sent lands
        // in bit 0: complement 1 and then data 0 adds a 0 bit.
        if (complement_ != data) {
            if (bits_ == kWordBits) {
                malformed("a 25th bit");
                return;
            }
            shift_ |= uint32_t{data} << bits_;
            bits_++;
            return;
        }
        // Equal halves both high are the stop, taken only once all 24 bits are in; equal halves
        // both low are always malformed.
        if (!data || bits_ != kWordBits) {
            malformed(data ? "stop before the 24th bit" : "a bit sent twice as 0");
            return;
        }
        words_.push_back(shift_);
        // The word is below 1 << 24, so the shift leaves 0 to 7: 0x400000 selects register 2.
        regs_[static_cast<int>(shift_ >> 21)] = shift_;
        state_ = State::Unlock;
        unlock_ = 0;
        bits_ = 0;
        return;
    }
}

uint32_t Icd2061a::word(int reg) const {
    auto it = regs_.find(reg);
    return it == regs_.end() ? 0 : it->second;
}

uint32_t Icd2061a::frequency(uint32_t word) {
    const uint32_t p = (word >> 10) & 0x7F, m = (word >> 7) & 7, q = word & 0x7F;
    // For P = 50, Q = 10 and M = 1: 53 x 5727 / 24 = 12647, halved once to 6323, about 63.2 MHz.
    return (p + 3) * 5727 / (2 * (q + 2)) >> m;
}

} // namespace sim
