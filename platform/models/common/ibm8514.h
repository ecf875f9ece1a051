// The 8514/A's mix codes, which the drawing engines of several makers took
// over: sixteen ways to combine a source word with the destination.
#pragma once

#include <cstdint>

namespace sim {

// The result of mix `code` (its low four bits) on source and destination words.
inline uint32_t ibm8514Mix(int code, uint32_t s, uint32_t d) {
    switch (code & 0x0F) {
    case 0x0:
        return ~d;
    case 0x1:
        return 0;
    case 0x2:
        return ~0u;
    case 0x3:
        return d;
    case 0x4:
        return ~s;
    case 0x5:
        return s ^ d;
    case 0x6:
        return ~(s ^ d);
    case 0x7:
        return s;
    case 0x8:
        return ~(s & d);
    case 0x9:
        return ~s | d;
    case 0xA:
        return s | ~d;
    case 0xB:
        return s | d;
    case 0xC:
        return s & d;
    case 0xD:
        return s & ~d;
    case 0xE:
        return ~s & d;
    default:
        return ~(s | d);
    }
}

} // namespace sim
