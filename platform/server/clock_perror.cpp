// The stand-in's clock and perror; see clock_perror.h.
#include "server/clock_perror.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "machine/machine.h"
#include "nfb.h"

namespace sim {

namespace {

// The function-local static is built on first use, so lines are kept even when perror runs during
// another static initializer; they stay until clearPerrorLines.
std::vector<std::string> &lines() {
    static std::vector<std::string> kept;
    return kept;
}

} // namespace

const std::vector<std::string> &perrorLines() {
    return lines();
}

void clearPerrorLines() {
    lines().clear();
}

} // namespace sim

extern "C" {

clock_t clock(void) DRV_SYSCALL_NOTHROW {
    sim::Machine &m = sim::Machine::current();
    m.advance(1);
    // Only the low 32 bits are kept, so a time of 2^32 + 5 microseconds returns 5.
    return static_cast<clock_t>(static_cast<uint32_t>(m.nowMicros()));
}

void perror(const char *s) {
    // errno is read before anything else, because building the string or writing to stderr may
    // change it; it is restored afterwards so the caller sees the value it had.
    const int saved = errno;
    std::string line = s != nullptr && *s != '\0' ? std::string(s) + ": " : std::string();
    line += std::strerror(saved);
    sim::lines().push_back(line);
    std::fprintf(stderr, "%s\n", line.c_str());
    errno = saved;
}

} // extern "C"
