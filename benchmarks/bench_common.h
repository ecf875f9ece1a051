// What every benchmark program shares: a device model's report ends the
// program with a failure (figures of a path that trips a model mean
// nothing), and DRV_BENCH_POLL_LIMIT, when set, cuts the watchdog's patience
// on each screen. The test command runs every benchmark briefly with a low
// limit: polls that pile up from one repetition to the next, which only a
// long run would otherwise take to the watchdog's default, then end a short
// run as well.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness/harness.h"

namespace bench {

inline const bool kReportsEndTheProgram = [] {
    harness::setDefaultReporter([](const std::string &m) {
        std::fprintf(stderr, "device model: %s\n", m.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    });
    return true;
}();

// The watchdog's limit of DRV_BENCH_POLL_LIMIT on the screen's machine.
inline void applyPollLimit(harness::Screen &screen) {
    if (const char *v = std::getenv("DRV_BENCH_POLL_LIMIT"))
        screen.machine().setPollLimit(std::strtoull(v, nullptr, 0));
}

} // namespace bench
