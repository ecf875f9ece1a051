// What both fuzz targets share: reading decisions from the input bytes, the
// screens the drivers are known to come up on (the fuzz setups of the driver
// tables) and which one an input names, and turning a target's failures into
// the abort libFuzzer reports.
//
// Each target body is a plain function returning the failures it saw. The
// fuzz build wraps it in LLVMFuzzerTestOneInput (DRV_FUZZ_ENTRY); the host
// build's replay test calls it directly on every corpus file.
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "harness/drivertable.h"
#include "grafinfo/grafstore.h"
#include "harness/harness.h"
#include "server/server.h"

namespace fuzz {

// Decisions from the input, front to back. An exhausted input reads as
// zeros, so every prefix of an input is itself a valid input.
//
// What a target picks from (keys, edits, drawing steps) are tables that only
// ever grow at their end, and an input carries the format it was made in
// (its first line), which says how many entries of each it picks from: a
// table grown later never changes what a stored input means.
class Input {
  public:
    Input(const uint8_t *data, size_t size, int format = 0)
        : data_(data), size_(size), format_(format) {}
    bool empty() const { return pos_ >= size_; }
    size_t left() const { return size_ - std::min(pos_, size_); }
    int format() const { return format_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t u16() { return byte() | static_cast<uint32_t>(byte()) << 8; }
    uint32_t u32() { return u16() | u16() << 16; }
    bool flag() { return byte() & 1; }
    // A value in [lo, hi] (inclusive); lo when the range is empty.
    int range(int lo, int hi) {
        if (hi <= lo)
            return lo;
        uint32_t span = static_cast<uint32_t>(hi - lo) + 1;
        uint32_t raw = span <= 0x100 ? byte() : span <= 0x10000 ? u16() : u32();
        return lo + static_cast<int>(raw % span);
    }
    template <class T> const T &pick(const std::vector<T> &v) {
        return v[static_cast<size_t>(range(0, static_cast<int>(v.size()) - 1))];
    }
    // One of the first `count` entries of a table that grows at its end.
    template <class T> const T &pick(const std::vector<T> &v, int count) {
        count = std::clamp(count, 1, static_cast<int>(v.size()));
        return v[static_cast<size_t>(range(0, count - 1))];
    }
    // Text: a length byte (at most `most`), then that many bytes, of which
    // the text is what comes before the first NUL. A C string reader (a
    // driver's) and a string comparison (a model's) see the same text.
    std::string text(int most) {
        const int n = range(0, most);
        std::string out;
        bool ended = false;
        for (int i = 0; i < n; i++) {
            const char c = static_cast<char>(byte());
            ended = ended || c == '\0';
            if (!ended)
                out += c;
        }
        return out;
    }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    int format_;
};

// Bytes as a message shows them: printable ones as they are, the others
// (and the backslash and quote) escaped.
inline std::string shown(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    return out;
}

// Bulk bytes (image pixels, bitmaps) from a seed the input gives, so large
// images cost the input four bytes, not their size.
class Bulk {
  public:
    explicit Bulk(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Never an empty buffer: the server hands over a real pointer even for
    // an image with nothing in it. Each word gives eight bytes, lowest
    // first; whole words are copied at once, as this code is instrumented
    // for coverage and a comparison per byte cost more than the drawing of
    // a large image.
    std::vector<uint8_t> bytes(size_t n) {
        static_assert(std::endian::native == std::endian::little);
        std::vector<uint8_t> out(std::max<size_t>(n, 1));
        size_t i = 0;
        for (; out.size() - i >= 8; i += 8) {
            const uint64_t v = next();
            std::memcpy(out.data() + i, &v, 8);
        }
        if (i < out.size()) {
            const uint64_t v = next();
            std::memcpy(out.data() + i, &v, out.size() - i);
        }
        return out;
    }

  private:
    uint64_t state_;
};

// A driver on one of the boards the driver table lists as fuzz setups
// (<family>/<source>/drivers.txt): an example configuration, with integer
// keys replaced so that one board description serves several builds and
// screen sizes, and optionally procedures replaced.
struct Setup {
    std::string id;     // "pilo/160x120": what an input names
    std::string driver; // "pilo"
    std::string file;   // from the source tree
    const drivertable::Board *board = nullptr;
    // Server command-line words Init is given ("-opsflag", "0").
    std::vector<std::string> serverArgs = {};
    std::string family; // the directory of its driver table: "s3/pilo"
    // False for a setup kept for its stored inputs alone (role `replay`):
    // generated inputs go to the others.
    bool generated = true;
};

// The directory of the table a row was read from ("s3/pilo" for
// "s3/pilo/drivers.txt:12"); the row's place when it has none.
inline std::string familyOf(const drivertable::Board &b) {
    size_t slash = b.where.rfind('/');
    return slash == std::string::npos ? b.where : b.where.substr(0, slash);
}

// The fuzz setups of a table, in its order (which means nothing: an input
// names its setup).
inline std::vector<Setup> setupsOf(const drivertable::Table &table) {
    std::vector<Setup> out;
    for (const drivertable::Board &b : table.boards)
        if (b.fuzz)
            out.push_back({b.id, b.driver, b.file, &b, b.serverArgs, familyOf(b), !b.replayOnly});
    return out;
}

// The setups of the source tree's driver table. Tests may put others in
// their place (useSetups).
inline std::vector<Setup> &currentSetups() {
    static std::vector<Setup> table = setupsOf(drivertable::sourceTree());
    return table;
}

inline const std::vector<Setup> &setups() {
    return currentSetups();
}

inline void useSetups(std::vector<Setup> s) {
    currentSetups() = std::move(s);
}

// The driver tables the targets read beyond the setups (the config target's
// pilo layouts): the source tree's, or tables a test puts in their place
// with useTable (null puts the source tree's back). Each change counts, so
// what was read from the tables before is read again.
inline const drivertable::Table *&tableInUse() {
    static const drivertable::Table *t = nullptr;
    return t;
}

inline uint64_t &tableChanges() {
    static uint64_t n = 0;
    return n;
}

inline const drivertable::Table &table() {
    return tableInUse() ? *tableInUse() : drivertable::sourceTree();
}

// `t` in use, with its setups; it must outlive its use.
inline void useTable(const drivertable::Table *t) {
    tableInUse() = t;
    tableChanges()++;
    useSetups(setupsOf(table()));
}

inline const Setup *findSetup(const std::string &id) {
    for (const Setup &s : setups())
        if (s.id == id)
            return &s;
    return nullptr;
}

// An input names its setup and its format on its first line
// ("pilo/160x120 8\n"); the bytes after it are the decisions. So adding,
// removing or reordering setups never changes what a stored input means, nor
// does a table of the target that grows at its end.
constexpr size_t kMaxSetupName = 64;
// The name, a space and the format's digits.
constexpr size_t kMaxHeader = kMaxSetupName + 4;

// The setup an input names and the decisions that follow, in the format the
// input names (1 to `newest`). Null with `error` empty for an input that
// names none (empty, or an empty first line: libFuzzer's first input), null
// with `error` set (one line) for a name no setup has, a format the target
// does not know or a first line that is no name.
inline const Setup *openInput(const uint8_t *data, size_t size, Input &body, std::string &error,
                              int newest = INT_MAX) {
    error.clear();
    body = Input(data, 0);
    if (size == 0 || data[0] == '\n')
        return nullptr;
    const uint8_t *end =
        static_cast<const uint8_t *>(std::memchr(data, '\n', std::min(size, kMaxHeader + 1)));
    if (!end) {
        error = "the input names no setup on its first line (an input of an older form is "
                "converted with fuzz/convert-input.py)";
        return nullptr;
    }
    std::string line(reinterpret_cast<const char *>(data), static_cast<size_t>(end - data));
    const size_t space = line.rfind(' ');
    const std::string name = line.substr(0, space);
    int format = 0;
    if (space != std::string::npos && space + 1 < line.size() && line.size() - space <= 4 &&
        std::all_of(line.begin() + static_cast<long>(space) + 1, line.end(),
                    [](char c) { return c >= '0' && c <= '9'; }))
        format = std::stoi(line.substr(space + 1));
    if (format < 1) {
        error = "the input's first line \"" + shown(line) +
                "\" names no format after its setup (an input of an older form is converted "
                "with fuzz/convert-input.py)";
        return nullptr;
    }
    if (format > newest) {
        error = "the input is of format " + std::to_string(format) + ", newer than this target's " +
                std::to_string(newest);
        return nullptr;
    }
    const Setup *s = findSetup(name);
    if (!s) {
        error = "no setup named \"" + shown(name) + "\" (the driver tables list the setups)";
        return nullptr;
    }
    size_t skip = static_cast<size_t>(end - data) + 1;
    body = Input(data + skip, size - skip, format);
    return s;
}

// The first line of an input of `setup` in `format`.
inline std::string headerFor(const Setup &setup, int format) {
    return setup.id + " " + std::to_string(format) + "\n";
}

// Writes `body` behind the name of `setup` and the format: a whole input.
inline std::vector<uint8_t> inputFor(const Setup &setup, int format,
                                     const std::vector<uint8_t> &body) {
    const std::string header = headerFor(setup, format);
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Whether the inputs run now are generated ones: libFuzzer runs every
// stored input before it asks for the first mutation.
inline bool &generating() {
    static bool on = false;
    return on;
}

// What the last input decoded to, in words: the config target's edits, the
// draw target's steps. The replay test holds a stored input to what it must
// reach, so one that decodes to something else fails.
inline std::string &decoded() {
    static std::string text;
    return text;
}

// Screens the draw target has brought up on a fresh server so far: an
// input that raised it paid for a start-up.
inline uint64_t &screenStarts() {
    static uint64_t n = 0;
    return n;
}

// libFuzzer's mutations of an input's decisions, written in the target's
// current format; the setup in front is the one `choose` picks (given the
// input's own, null when it names none, and the mutation's seed). The name
// itself is never mutated, so a mutated input always names a setup.
template <class Choose>
size_t mutateDecisions(uint8_t *data, size_t size, size_t maxSize, unsigned seed, int format,
                       Choose choose, size_t (*mutate)(uint8_t *, size_t, size_t)) {
    generating() = true;
    if (maxSize <= kMaxHeader + 1 || setups().empty())
        return 0;
    Input body(nullptr, 0);
    std::string error;
    const Setup *own = openInput(data, size, body, error);
    size_t skip = own ? static_cast<size_t>(
                            static_cast<const uint8_t *>(std::memchr(data, '\n', size)) - data) +
                            1
                      : 0;
    const size_t room = maxSize - kMaxHeader - 1;
    size_t n = std::min(size - skip, room);
    std::memmove(data, data + skip, n);
    n = mutate(data, n, room);
    const std::string header = headerFor(choose(own, seed), format);
    std::memmove(data + header.size(), data, n);
    std::memcpy(data, header.data(), header.size());
    return n + header.size();
}

// A comma-separated list in the environment, as ",a,b," (empty when the
// variable is not set), read once; and whether such a list names `item`.
inline const std::string &envList(const char *var) {
    static std::map<std::string, std::string> lists;
    auto it = lists.find(var);
    if (it == lists.end()) {
        const char *env = std::getenv(var);
        it = lists.emplace(var, env ? "," + std::string(env) + "," : "").first;
    }
    return it->second;
}

inline bool listed(const std::string &list, const std::string &item) {
    return list.find("," + item + ",") != std::string::npos;
}

// Setups named in FUZZ_SKIP_SETUPS and drivers named in FUZZ_SKIP_DRIVERS
// (both comma-separated) are passed over: an input for one of them does
// nothing. So a run can look past a known fault without changing what any
// input means. FUZZ_ONLY_SETUPS, when set, passes over every setup it does
// not name: a run that looks at one setup's costs or faults alone.
inline bool skipped(const Setup &s) {
    const std::string &only = envList("FUZZ_ONLY_SETUPS");
    return listed(envList("FUZZ_SKIP_DRIVERS"), s.driver) ||
           listed(envList("FUZZ_SKIP_SETUPS"), s.id) || (!only.empty() && !listed(only, s.id));
}

// The setup's configuration. Each is read and parsed once per process: a
// parse costs more than a small screen's whole input.
inline graf::Config configFor(const Setup &s) {
    static std::map<std::string, graf::Config> parsed;
    auto it = parsed.find(s.id);
    if (it == parsed.end()) {
        graf::Config cfg;
        std::string error;
        if (!drivertable::configOf(*s.board, drivertable::sourceTreeReader(), cfg, error))
            throw std::runtime_error(error);
        it = parsed.emplace(s.id, std::move(cfg)).first;
    }
    return it->second;
}

// The server, grafinfo store and machine as at process start, with the
// drivers still loaded: under libFuzzer a driver library cannot be unloaded
// (its coverage counters stay registered), so only the server restarts
// (harness::restartServer(), not beginCase()). A fresh server also keeps the
// screen-private indices, which grow with every generation, from piling up.
inline void freshServer() {
    harness::restartServer();
}

// Fuzzing time shared out evenly over the families of drivers (the
// directories of the driver tables), so that a family whose inputs cost
// more does not take the time of the others. A run stays where the target
// would go until the family there has had a slice of time more than the one
// that has had least, then moves to that one, to the setup of it that has
// had least. Only the time of generated inputs counts: the stored ones are
// run whatever they cost.
class Shares {
  public:
    static constexpr double kSlice = 0.25; // seconds
    explicit Shares(const std::vector<Setup> &setups) : setups_(setups) {
        for (const Setup &s : setups_) {
            if (!byFamily_.count(s.family)) {
                byFamily_[s.family] = {};
                families_.push_back(s.family);
            }
            if (takes(s))
                byFamily_[s.family].runs = true;
        }
    }
    // What an input of `s` cost. `generated` is false for a stored input.
    void spent(const Setup &s, double seconds, bool generated) {
        Share &f = byFamily_[s.family];
        if (!generated) {
            f.stored++;
            return;
        }
        f.inputs++;
        f.seconds += seconds;
        bySetup_[s.id] += seconds;
    }
    // The setup of the next input, where the target would take `wanted`.
    const Setup &next(const Setup &wanted) const {
        const std::string *poorest = nullptr;
        for (const std::string &f : families_)
            if (byFamily_.at(f).runs &&
                (!poorest || byFamily_.at(f).seconds < byFamily_.at(*poorest).seconds))
                poorest = &f;
        if (!poorest || (takes(wanted) && byFamily_.at(wanted.family).seconds <=
                                              byFamily_.at(*poorest).seconds + kSlice))
            return wanted;
        const Setup *pick = nullptr;
        for (const Setup &s : setups_)
            if (s.family == *poorest && takes(s) && (!pick || seconds(s) < seconds(*pick)))
                pick = &s;
        return pick ? *pick : wanted;
    }
    // "s3/pilo 812 + 8, ...": inputs generated and stored per family, in
    // the tables' order.
    std::string summary() const {
        std::string out;
        for (const std::string &f : families_) {
            const Share &sh = byFamily_.at(f);
            out += (out.empty() ? "" : ", ") + f + " " + std::to_string(sh.inputs) + " + " +
                   std::to_string(sh.stored);
        }
        return out;
    }

  private:
    struct Share {
        uint64_t inputs = 0; // generated
        uint64_t stored = 0;
        double seconds = 0; // of the generated ones
        bool runs = false;  // a setup of it takes generated inputs
    };
    // Whether generated inputs may go to `s`.
    static bool takes(const Setup &s) { return s.generated && !skipped(s); }
    double seconds(const Setup &s) const {
        auto it = bySetup_.find(s.id);
        return it == bySetup_.end() ? 0 : it->second;
    }
    const std::vector<Setup> &setups_;
    std::vector<std::string> families_;
    std::map<std::string, Share> byFamily_;
    std::map<std::string, double> bySetup_;
};

// In the fuzz build: any failure ends the run as a crash, which libFuzzer
// records together with the input.
inline void abortOnFailures(const char *target, const std::vector<std::string> &failures) {
    if (failures.empty())
        return;
    std::fprintf(stderr, "%s: %zu failure(s)\n", target, failures.size());
    for (const std::string &f : failures)
        std::fprintf(stderr, "  %s\n", f.c_str());
    std::abort();
}

// The processor time the process has used: what an input costs, whatever
// else the machine runs meanwhile.
inline double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Where fuzzing time goes (scripts/fuzz-costs.py): with FUZZ_COSTS=FILE in
// the environment, the inputs run and the processor seconds they took, per
// setup, are written to FILE, a line "SETUP INPUTS SECONDS STARTS
// START-SECONDS SQUARES" each: STARTS and START-SECONDS count the inputs
// that brought up a screen first (the draw target's start-ups) and what
// they took, SQUARES is the sum of each input's seconds squared (how far a
// setup's mean can be trusted); a last field "replay" marks a setup that
// takes no generated inputs.
class Costs {
  public:
    static Costs *fromEnvironment() {
        static Costs *costs =
            std::getenv("FUZZ_COSTS") ? new Costs(std::getenv("FUZZ_COSTS")) : nullptr;
        return costs;
    }
    // `started`: the input brought up a screen on a fresh server first.
    void add(const Setup *s, double seconds, bool started) {
        Cost &c = bySetup_[s ? s->id : "-"];
        c.replayOnly = s && !s->generated;
        c.inputs++;
        c.seconds += seconds;
        c.squares += seconds * seconds;
        if (started) {
            c.starts++;
            c.startSeconds += seconds;
        }
        // A quarter of a second's figures at most are lost if the process
        // ends without its exit handlers; written after every input, the
        // file cost the run a few percent of its time.
        const double now = cpuSeconds();
        if (now - lastWrite_ >= 0.25) {
            lastWrite_ = now;
            write();
        }
    }

  private:
    struct Cost {
        uint64_t inputs = 0;
        double seconds = 0;
        uint64_t starts = 0;
        double startSeconds = 0; // of the inputs that started a screen
        double squares = 0;
        bool replayOnly = false;
    };
    explicit Costs(std::string path) : path_(std::move(path)) {
        std::atexit([] { fromEnvironment()->write(); });
    }
    void write() const {
        if (FILE *f = std::fopen(path_.c_str(), "w")) {
            for (const auto &[setup, c] : bySetup_)
                std::fprintf(f, "%s %llu %.6f %llu %.6f %.9f%s\n", setup.c_str(),
                             static_cast<unsigned long long>(c.inputs), c.seconds,
                             static_cast<unsigned long long>(c.starts), c.startSeconds, c.squares,
                             c.replayOnly ? " replay" : "");
            std::fclose(f);
        }
    }
    std::string path_;
    std::map<std::string, Cost> bySetup_;
    double lastWrite_ = -1;
};

} // namespace fuzz

#ifdef DRV_FUZZ_ENTRY
namespace fuzz {

// The time shares of the process's setups.
inline Shares &shares() {
    static Shares *s = new Shares(setups()); // never destroyed: read at exit
    return *s;
}

// What an input cost, for the shares and FUZZ_COSTS. At exit the inputs
// each family got are printed on a line of their own, which .ci/run shows.
inline void account(const char *target, const uint8_t *data, size_t size, double seconds,
                    bool started) {
    static const char *name = nullptr;
    if (!name) {
        name = target;
        std::atexit([] {
            std::fprintf(stderr, "fuzz_%s inputs per family (generated + stored): %s\n", name,
                         shares().summary().c_str());
        });
    }
    Input body(nullptr, 0);
    std::string error;
    const Setup *s = openInput(data, size, body, error);
    if (s)
        shares().spent(*s, seconds, generating());
    if (Costs *costs = Costs::fromEnvironment())
        costs->add(s, seconds, started);
}

} // namespace fuzz

#define DRV_FUZZ_TARGET(name, run)                                                                 \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {                      \
        const double start = ::fuzz::cpuSeconds();                                                 \
        const uint64_t starts = ::fuzz::screenStarts();                                            \
        std::vector<std::string> failures = run(data, size);                                       \
        ::fuzz::account(name, data, size, ::fuzz::cpuSeconds() - start,                            \
                        ::fuzz::screenStarts() != starts);                                         \
        ::fuzz::abortOnFailures(name, failures);                                                   \
        return 0;                                                                                  \
    }
#else
#define DRV_FUZZ_TARGET(name, run)
#endif
