// Shared set-up of the dulmo tests: the example boards, made small where a
// test needs no more, the driver's screen private and the board model.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "weitek-banked/dulmo/dulmo.h"
#include "harness/harness.h"
#include "models/weitek-banked/dulmo_board.h"
#include "server/server.h"

namespace dulmotest {

// Example board files, each read through harness::loadConfig; sized() below loads them and changes
// the screen size.
inline const char *kFlatFile = "weitek-banked/dulmo/dulmo-1024.graf";
inline const char *kCacheFile = "weitek-banked/dulmo/dulmo-1024-cache.graf";
inline const char *kWideFile = "weitek-banked/dulmo/dulmo-1280-cache.graf";
inline const char *kBankFile = "weitek-banked/dulmo/dulmo-bank.graf";
inline const char *kUsedfbFile = "weitek-banked/dulmo/dulmo-usedfb.graf";

// Builds the path of one of the numbered set files, e.g. setFile(2) gives
// "weitek-banked/dulmo/dulmo-set-2.graf"; the several-boards tests load 0, 1 and 2.
inline std::string setFile(int i) {
    return "weitek-banked/dulmo/dulmo-set-" + std::to_string(i) + ".graf";
}

// An example board at another screen size (the pitch stays the board's).
inline graf::Config sized(const std::string &file, int width, int height) {
    graf::Config cfg = harness::loadConfig(file);
    cfg.ints["PIXWIDTH"] = width;
    cfg.ints["PIXHEIGHT"] = height;
    return cfg;
}

// Reports through the gtest reporter, so anything the harness reports fails the test; join goes to
// joinMachineOf, and the multi-board tests pass their first screen here for the second and third.
inline harness::Options strict(int screen = 0, harness::Screen *join = nullptr) {
    return {.screenNumber = screen, .reporter = HARNESS_GTEST_REPORTER, .joinMachineOf = join};
}

// Drops every report, for cases that are meant to fail and are checked through the logged messages
// instead; the other options keep their defaults.
inline harness::Options quiet() {
    return {.reporter = [](const std::string &) {}};
}

// Probes and initialises in one step and throws with the harness's failure text, so a set-up
// failure ends the test with its reason; the caller owns the screen.
inline std::unique_ptr<harness::Screen> startScreen(const graf::Config &cfg,
                                                    harness::Options options = strict()) {
    auto s = std::make_unique<harness::Screen>("dulmo", cfg, options);
    if (!s->start())
        throw std::runtime_error("dulmo did not start: " + s->failureText());
    return s;
}

inline dulmoScreenPrivate &privateOf(harness::Screen &s) {
    // Takes the last allocated screen-private index, so this holds only while dulmo's index is the
    // newest one; a null slot, e.g. before a successful Init, throws.
    void *raw = s.screen()->devPrivates[server::screenPrivateCount() - 1].ptr;
    if (!raw)
        throw std::runtime_error("no dulmo private");
    return *static_cast<dulmoScreenPrivate *>(raw);
}

inline sim::DulmoAdapter &board(harness::Screen &s) {
    // Throws when the adapter is not the dulmo board model, e.g. for a config whose adapter was
    // cleared.
    auto *a = dynamic_cast<sim::DulmoAdapter *>(s.adapter());
    if (!a)
        throw std::runtime_error("not a dulmo board");
    return *a;
}

inline bool errorLogged(const std::string &m) {
    const auto &e = server::errorMessages();
    // Needs an exact match of the whole message, trailing newline included.
    return std::find(e.begin(), e.end(), m) != e.end();
}

// Port accesses of the trace, in order (reads and writes).
struct PortAccess {
    bool write;
    uint16_t port;
    uint32_t value;
    // Access width as the trace records it; the cursor test compares it with 1.
    int width;
    // Compares all four fields, so a test can match a whole expected access.
    bool operator==(const PortAccess &) const = default;
};

inline std::vector<PortAccess> portAccesses(const sim::Machine &m) {
    std::vector<PortAccess> out;
    // Port accesses are the trace entries with a negative region; only PortOut counts as a write,
    // so every other kind found here is taken as a read.
    for (const sim::Access &a : m.trace())
        if (a.region < 0)
            out.push_back({a.kind == sim::Access::PortOut, static_cast<uint16_t>(a.address),
                           a.value, a.width});
    return out;
}

// The value last written to graphics register `index` in the trace.
inline std::vector<int> grWrites(const sim::Machine &m, int index) {
    std::vector<int> out;
    // Starts at -1, so data writes made before any index write match no register. Every data write
    // while index is current is kept in order, low byte only. Example: index 0x45, data 0, index
    // 0x46, data 8 gives {0} for 0x45 and {8} for 0x46.
    int current = -1;
    for (const sim::Access &a : m.trace()) {
        if (a.kind != sim::Access::PortOut)
            continue;
        if (a.address == hw::vga::kGcIndex)
            current = int(a.value & 0xFF);
        else if (a.address == hw::vga::kGcData && current == index)
            out.push_back(int(a.value & 0xFF));
    }
    return out;
}

} // namespace dulmotest
