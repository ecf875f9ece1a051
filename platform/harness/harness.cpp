// The test harness: see harness.h.
#include "harness/harness.h"

#include "machine/pcibus.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>

namespace harness {

namespace {

// The reporter of every screen whose options give none, a function-local static so that
// setDefaultReporter can replace it; it prints each message on a line of its own to stderr.
Reporter &defaultReporter() {
    static Reporter r = [](const std::string &m) { std::fprintf(stderr, "%s\n", m.c_str()); };
    return r;
}

// Goes through KeyMap::find, so the name is recorded as looked up when the configuration records
// lookups; a missing key gives `fallback`.
int intKey(const graf::Config &cfg, const std::string &name, int fallback) {
    auto it = cfg.ints.find(name);
    return it == cfg.ints.end() ? fallback : it->second;
}

// The largest screen the harness keeps a reference picture of.
constexpr int64_t kMaxMirrorBytes = int64_t{1} << 28;

// The server's bits per pixel for a screen: what the configuration says
// (BITSPERPIXEL, for boards that hold depth 24 in 32-bit pixels), else the
// nearest size that holds the depth.
int bitsPerPixelFor(const graf::Config &cfg, int depth) {
    // A BITSPERPIXEL other than 8, 16, 24 or 32 (absent reads as 0) is ignored: depth 15 gives 16,
    // depth 24 gives 24 unless BITSPERPIXEL=32, and depth 30 gives 32.
    int named = intKey(cfg, "BITSPERPIXEL", 0);
    if (named == 8 || named == 16 || named == 24 || named == 32)
        return named;
    if (depth <= 8)
        return 8;
    if (depth <= 16)
        return 16;
    return depth <= 24 ? 24 : 32;
}

// The first area with an empty name, or null when the configuration has none.
const graf::MemoryArea *defaultArea(const graf::Config &cfg) {
    for (const graf::MemoryArea &a : cfg.areas)
        if (a.name.empty())
            return &a;
    return nullptr;
}

// Little-endian: byte i goes to bits 8i and up, so bytes 0x34 0x12 with n = 2 give 0x1234; n is a
// pixel size of 1 to 4.
uint32_t loadPixel(const uint8_t *p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// The inverse of loadPixel: the low n bytes of v, least significant first; higher bytes are
// dropped.
void storePixel(uint8_t *p, int n, uint32_t v) {
    for (int i = 0; i < n; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Clamped to 0, so an inverted box (x2 < x1) sizes no negative buffer in readImage and
// expectedImage.
int boxWidth(const BoxRec &b) {
    return std::max(0, b.x2 - b.x1);
}
int boxHeight(const BoxRec &b) {
    return std::max(0, b.y2 - b.y1);
}

} // namespace

void setDefaultReporter(Reporter r) {
    defaultReporter() = std::move(r);
}

// ======================= drivers and configurations =======================

std::string driverPath(const std::string &nameOrPath) {
    // A name with a slash is a path and used as it stands; "pilo" becomes DRV_LIB_DIR/libpilo.so.
    if (nameOrPath.find('/') != std::string::npos)
        return nameOrPath;
    return std::string(DRV_LIB_DIR) + "/lib" + nameOrPath + ".so";
}

namespace {

// A driver library loaded in this test case.
struct LoadedDriver {
    // handle comes from dlopen and is closed by beginCase; info is the library's <base>ScreenInfo
    // symbol.
    void *handle = nullptr;
    ScreenInfo *info = nullptr;
};

// Keyed by the full library path, so a name and its path share one entry; only beginCase empties
// it.
std::map<std::string, LoadedDriver> &loadedDrivers() {
    static std::map<std::string, LoadedDriver> loaded;
    return loaded;
}

// screensMade counts screens constructed since the last restart, screensOpen those not yet
// destroyed; together they tell the constructor when a new server generation begins.
int screensMade = 0; // in this case
int screensOpen = 0; // Screen objects alive now

// A file of the process's own holding the bytes of `path`. The dynamic
// loader knows a library by its file, so a copy loads anew, with fresh
// static data, even while the original is still mapped. The caller removes
// it (removeCopy) once loaded: the mapping stays, and nothing is left behind
// by a process that ends abruptly.
std::string privateCopy(const std::string &path, std::string *error) {
    // The serial, with the process id, gives each copy a directory name of its own.
    static int serial = 0;
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/drvcopy." +
                      std::to_string(getpid()) + "." + std::to_string(serial++);
    // The copy keeps the library's file name inside its own directory; the path always holds a
    // '/', as driverPath gives it one.
    std::string copy = dir + path.substr(path.rfind('/'));
    std::ifstream in(path, std::ios::binary);
    // mkdir fails when the directory exists, so no name is reused; mode 0700 leaves it to this
    // user alone.
    if (mkdir(dir.c_str(), 0700) != 0 || !in) {
        if (error)
            *error = "cannot copy " + path + " to " + dir;
        return {};
    }
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
    out.close();
    // Closing flushes the stream first, so a failed write (a full disk) shows in its state; the
    // partial copy and its directory are then removed.
    if (!out) {
        if (error)
            *error = "cannot write " + copy;
        std::remove(copy.c_str());
        rmdir(dir.c_str());
        return {};
    }
    return copy;
}

// Removes the file, then its directory, which is empty once the file is gone; an empty name (no
// copy made) does nothing.
void removeCopy(const std::string &copy) {
    if (copy.empty())
        return;
    std::remove(copy.c_str());
    rmdir(copy.substr(0, copy.rfind('/')).c_str());
}

} // namespace

ScreenInfo *loadDriver(const std::string &nameOrPath, std::string *error) {
    auto &loaded = loadedDrivers();
    const std::string path = driverPath(nameOrPath);
    // A library already loaded in this case comes back as it is, so every screen of a case shares
    // the driver's static state.
    if (auto it = loaded.find(path); it != loaded.end())
        return it->second.info;
    // The symbol's prefix comes from the file name: "/lib/libpilo.so" gives "pilo", and the
    // library must export piloScreenInfo.
    std::string base = path.substr(path.rfind('/') + 1);
    if (base.rfind("lib", 0) == 0)
        base = base.substr(3);
    if (size_t dot = base.find('.'); dot != std::string::npos)
        base = base.substr(0, dot);
    // A library an earlier case loaded and that stayed mapped would bring
    // that case's static state along: load a copy of it instead.
    std::string copy;
    // RTLD_NOLOAD only finds a library already mapped, adding a reference to it, which the dlclose
    // at once takes back.
    if (void *stale = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(stale);
        copy = privateCopy(path, error);
        if (copy.empty())
            return nullptr;
    }
    // The library stays loaded to the end of the case: drivers keep static
    // state across generations.
    LoadedDriver d;
    // RTLD_LOCAL keeps the library's symbols from binding libraries loaded later, so a copy and
    // the original do not resolve to each other.
    d.handle = dlopen(copy.empty() ? path.c_str() : copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Removed right after dlopen, whether or not it succeeded: an open mapping stays valid without
    // its file.
    removeCopy(copy);
    if (!d.handle) {
        if (error)
            *error = dlerror();
        return nullptr;
    }
    // A library without the symbol is closed and not remembered, so a later call tries to load it
    // again.
    d.info = static_cast<ScreenInfo *>(dlsym(d.handle, (base + "ScreenInfo").c_str()));
    if (!d.info) {
        if (error)
            *error = path + " exports no " + base + "ScreenInfo";
        dlclose(d.handle);
        return nullptr;
    }
    loaded[path] = d;
    return d.info;
}

namespace {

// Drops what the store and server hold: configurations, the run log, the server, the simulated
// machines; the counters restart too, so the next screen made counts as a case's first.
void restartEverything() {
    graf::releaseAll();
    graf::clearRunLog();
    server::restart();
    sim::Machine::reset();
    screensOpen = 0;
    screensMade = 0;
}

} // namespace

// `seen` is read before the restart, and resetGeneration is then repeated until serverGeneration
// passes it: a driver last started in generation 3 sees the new server stepped past 3.
void restartServer() {
    // The drivers stay loaded and remember the generation they last started
    // in: the new server's generation goes past every one they have seen, so
    // none takes a private index of an earlier server for its own.
    uint32_t seen = serverGeneration;
    restartEverything();
    while (serverGeneration <= seen)
        server::resetGeneration();
}

void beginCase() {
    // The server first: what it holds may point into the drivers. The
    // drivers are unloaded, so the server starts at generation 1.
    restartEverything();
    // Every library of the case is closed; the next loadDriver maps each afresh, or a private copy
    // when it is still mapped elsewhere.
    for (auto &[path, d] : loadedDrivers())
        dlclose(d.handle);
    loadedDrivers().clear();
    // Descriptors the unloaded drivers kept for the whole process.
    sim::closePciDescriptors();
}

// A relative path is taken from DRV_SOURCE_DIR, an absolute one as given; a read or parse error
// throws std::runtime_error with graf::load's one-line message.
graf::Config loadConfig(const std::string &path) {
    std::string full = path;
    if (!path.empty() && path[0] != '/')
        full = std::string(DRV_SOURCE_DIR) + "/" + path;
    graf::Config cfg;
    std::string error;
    if (!graf::load(full, cfg, error))
        throw std::runtime_error(error);
    return cfg;
}

// ======================= fonts and cursors =======================

namespace {

// The low bits of std::mt19937's draws from `seed`, one a byte: what a
// random font's pixels are. The generator written out, so that its steps
// go without the sanitizers' checks on every word of its state: a fuzz
// input's fonts take up to hundreds of thousands of draws, and std::mt19937
// under the checks cost more than the drawing that used them. The draws
// are the standard's, so a seed's font never changes.
__attribute__((no_sanitize("address", "undefined"))) void
twisterLowBits(uint32_t seed, uint8_t *out, size_t count) {
    // kN words of state and kM the distance of the word each new word mixes in; mt[0] is the seed
    // and each later word comes from the one before and its index, as std::mt19937 is seeded.
    constexpr int kN = 624, kM = 397;
    uint32_t mt[kN];
    mt[0] = seed;
    for (int i = 1; i < kN; i++)
        mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + static_cast<uint32_t>(i);
    // Each pass regenerates all 624 words, then hands out up to 624 draws: 1000 bits take two
    // passes, using 376 words of the second.
    for (size_t done = 0; done < count;) {
        // Word i from its own top bit, the next word's other bits and the
        // word kM on, all taken round the ring.
        for (int i = 0; i < kN; i++) {
            // far wraps round the ring: for i = 300, i + kM = 697 gives word 73. Words are
            // rewritten in place in index order, so from i = 227 on `far`, and for i = 623 `next`,
            // are words already renewed in this pass, as the standard generator has it.
            const int next = i + 1 < kN ? i + 1 : 0, far = i + kM < kN ? i + kM : i + kM - kN;
            const uint32_t y = (mt[i] & 0x80000000u) | (mt[next] & 0x7FFFFFFFu);
            mt[i] = mt[far] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
        }
        for (int i = 0; i < kN && done < count; i++, done++) {
            // The tempering turns each state word into one draw, of which only bit 0 is kept.
            uint32_t y = mt[i];
            y ^= y >> 11;
            y ^= (y << 7) & 0x9D2C5680u;
            y ^= (y << 15) & 0xEFC60000u;
            y ^= y >> 18;
            out[done] = static_cast<uint8_t>(y & 1);
        }
    }
}

// A bitmap row of `width` pixels from one byte a pixel, least significant
// bit leftmost; `row` holds (width + 7) / 8 zero bytes.
__attribute__((no_sanitize("address", "undefined"))) void packRow(const uint8_t *pixels, int width,
                                                                  uint8_t *row) {
    // Pixel x goes to byte x / 8 at bit x % 8, so pixels 1, 0, 1 give row[0] = 5; pixels are 0 or
    // 1 as twisterLowBits gives them, and bits are only ever set, so the row must start zeroed.
    for (int x = 0; x < width; x++)
        row[x / 8] |= static_cast<uint8_t>(pixels[x] << (x % 8));
}

} // namespace

// `count` bytes, each 0 or 1, the same for the same seed.
std::vector<uint8_t> twisterBits(uint32_t seed, size_t count) {
    std::vector<uint8_t> bits(count);
    twisterLowBits(seed, bits.data(), count);
    return bits;
}

// Glyphs take width * height draws each, in order, so glyph g is the same for the same seed and
// size whatever `count` is, as long as it covers g.
std::unique_ptr<Font> Font::random(int width, int height, int count, uint32_t seed) {
    auto f = std::make_unique<Font>();
    f->width = width;
    f->height = height;
    f->count = count;
    // Rows are padded to whole bytes: width 10 gives stride 2, the six bits past the width left 0.
    f->stride = (width + 7) / 8;
    const size_t perGlyph = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
    // Negative sizes count as 0, so the number of draws cannot wrap.
    const std::vector<uint8_t> bits = twisterBits(seed, perGlyph * std::max(count, 0));
    const uint8_t *bit = bits.data();
    // bitmaps is sized before any glyph is filled, and the glyph pointers point into these
    // buffers, which are not resized afterwards.
    f->bitmaps.resize(static_cast<size_t>(count));
    for (auto &bm : f->bitmaps) {
        bm.assign(static_cast<size_t>(f->stride) * static_cast<size_t>(height), 0);
        for (int y = 0; y < height; y++, bit += width)
            packRow(bit, width, bm.data() + static_cast<size_t>(y) * f->stride);
        f->glyphs.push_back(bm.data());
    }
    // info points at glyphs, and createFont gets info's address, so both must stay put; the Font
    // lives on the heap behind the unique_ptr, which keeps them in place.
    f->info = {1, f->glyphs.data(), count, width, height, f->stride};
    f->font = server::createFont(&f->info);
    return f;
}

// Unlike random, every byte of a row is a random byte from std::mt19937, the padding past the
// width included, so a driver reading past a glyph's width sees set bits; stride is the caller's
// and may exceed (width + 7) / 8.
std::unique_ptr<Font> Font::padded(int width, int height, int stride, int count, uint32_t seed) {
    auto f = std::make_unique<Font>();
    f->width = width;
    f->height = height;
    f->stride = stride;
    f->count = count;
    std::mt19937 rng(seed);
    f->bitmaps.resize(static_cast<size_t>(count));
    for (auto &bm : f->bitmaps) {
        bm.resize(static_cast<size_t>(stride) * static_cast<size_t>(height));
        for (uint8_t &v : bm)
            v = static_cast<uint8_t>(rng());
        f->glyphs.push_back(bm.data());
    }
    f->info = {1, f->glyphs.data(), count, width, height, stride};
    f->font = server::createFont(&f->info);
    return f;
}

std::string textRun(int count, int first) {
    std::string t;
    // Code i is (first + 37 i) modulo 256; 37 is odd, so 256 consecutive codes take every byte
    // value once: first 0 gives 0, 37, 74, 111, ...
    for (int i = 0; i < count; i++)
        t.push_back(static_cast<char>(static_cast<uint8_t>(first + i * 37)));
    return t;
}

// Only a font the server created is destroyed.
Font::~Font() {
    if (font)
        server::destroyFont(font);
}

std::unique_ptr<Cursor> makeCursor(const std::vector<std::string> &rows, int xhot, int yhot,
                                   uint16_t fgRed, uint16_t fgGreen, uint16_t fgBlue,
                                   uint16_t bgRed, uint16_t bgGreen, uint16_t bgBlue) {
    // Each string is a cursor row: 'F' or 'X' is a shown foreground pixel (source and mask bits),
    // 'B' a shown background pixel (mask only), any other character transparent; the width is the
    // longest row, shorter rows transparent past their end.
    auto c = std::make_unique<Cursor>();
    int w = 0;
    for (const std::string &r : rows)
        w = std::max(w, static_cast<int>(r.size()));
    int h = static_cast<int>(rows.size());
    c->stride = PixmapBytePad(w, 1);
    // One byte more than the rows need, so even a cursor with no rows has non-empty buffers.
    c->source.assign(static_cast<size_t>(c->stride) * static_cast<size_t>(h) + 1, 0);
    c->mask.assign(c->source.size(), 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < static_cast<int>(rows[static_cast<size_t>(y)].size()); x++) {
            char ch = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
            size_t at = static_cast<size_t>(y * c->stride + x / 8);
            // Bit x % 8 of byte x / 8, the least significant bit leftmost, as stipple lays out its
            // bits too.
            uint8_t bit = static_cast<uint8_t>(1 << (x % 8));
            if (ch == 'B' || ch == 'F' || ch == 'X')
                c->mask[at] |= bit;
            if (ch == 'F' || ch == 'X')
                c->source[at] |= bit;
        }
    // bits and rec point into the Cursor's own vectors and members, which stay put while the
    // unique_ptr holds it.
    c->bits.source = c->source.data();
    c->bits.mask = c->mask.data();
    c->bits.width = static_cast<uint16_t>(w);
    c->bits.height = static_cast<uint16_t>(h);
    c->bits.xhot = static_cast<uint16_t>(xhot);
    c->bits.yhot = static_cast<uint16_t>(yhot);
    c->bits.refcnt = 1;
    c->rec.bits = &c->bits;
    c->rec.foreRed = fgRed;
    c->rec.foreGreen = fgGreen;
    c->rec.foreBlue = fgBlue;
    c->rec.backRed = bgRed;
    c->rec.backGreen = bgGreen;
    c->rec.backBlue = bgBlue;
    c->rec.refcnt = 1;
    return c;
}

// ======================= the screen: life cycle =======================

Screen::Screen(const std::string &driver, const graf::Config &config, Options options)
    : driver_(driver), options_(std::move(options)) {
    // Drivers stay loaded with their static state, as in a server that goes
    // on running: so a screen made when the case's earlier ones are gone
    // starts a new server generation. Screens alive together are the
    // screens of one generation.
    num_ = options_.screenNumber;
    // The number indexes the server's per-screen tables of MAXSCREENS entries, so it is checked
    // before anything is made.
    if (num_ < 0 || num_ >= MAXSCREENS)
        throw std::invalid_argument("screen number " + std::to_string(num_) + " out of range");
    // A new generation starts when an earlier screen of this case was made and none is open now:
    // make, destroy, make puts the second screen in a new generation, while two screens made
    // together share one.
    if (screensMade++ > 0 && screensOpen == 0)
        server::resetGeneration();
    screensOpen++;
    // A screen joining another's machine shares it; only the screen that made the machine installs
    // its failure handler, which reports through that screen.
    if (options_.joinMachineOf)
        machine_ = options_.joinMachineOf->machine_;
    else
        machine_ = sim::Machine::make();
    // Made current before the driver is loaded and the adapter built, so all of it runs against
    // this screen's machine.
    activate();
    sim::Machine &m = *machine_;
    if (!options_.joinMachineOf)
        m.setFailureHandler([this](const std::string &msg) { report(msg); });

    std::string error;
    info_ = loadDriver(driver, &error);
    // A driver that fails to load is reported, not thrown: the screen is still built, and every
    // call needing the driver stops at driverReady.
    if (!info_)
        report("cannot load driver " + driver + ": " + error);

    // The store keeps its own configuration and cfg refers to it, so the addresses the adapter and
    // mapPlainAreas record (MemoryArea::mapped) are seen later through config_.grafinfo.
    GrafinfoHandle handle = graf::makeHandle(config);
    graf::Config &cfg = graf::configOf(handle);
    try {
        // An empty adapter leaves every area to mapPlainAreas as plain memory; an unknown model is
        // reported and handled the same way.
        if (!cfg.adapter.empty()) {
            adapter_ = sim::makeAdapter(cfg, m);
            if (!adapter_)
                report("no adapter model named \"" + cfg.adapter +
                       "\"; its areas are plain memory");
        }
        sim::mapPlainAreas(cfg, m);
    } catch (const std::exception &e) {
        // A board that cannot exist as described (memory sizes or areas the
        // model refuses, or more than this machine can map): no screen.
        adapter_.reset();
        // The handle and the open-screen count are given back before the throw, since no
        // destructor runs for a constructor that throws.
        graf::release(handle);
        screensOpen--;
        throw std::invalid_argument(std::string("the simulated machine cannot be built: ") +
                                    e.what());
    }

    // DEPTH defaults to 8; the byte cast turns e.g. DEPTH=264 into 8 for the server and the mirror
    // alike.
    int depth = options_.depth ? options_.depth : intKey(cfg, "DEPTH", 8);
    // The server's record holds the depth in a byte; the mirror takes the
    // same value, whatever the DEPTH key said.
    depth = static_cast<uint8_t>(depth);
    int bpp = options_.bitsPerPixel ? options_.bitsPerPixel : bitsPerPixelFor(cfg, depth);
    config_.depth = static_cast<uint8_t>(depth);
    config_.bitsPerPixel = static_cast<uint8_t>(bpp);
    config_.scanlinePad = static_cast<uint8_t>(options_.scanlinePad);
    config_.grafinfo = handle;

    width_ = intKey(cfg, "PIXWIDTH", 0);
    height_ = intKey(cfg, "PIXHEIGHT", 0);
    // 8 bits per pixel give 1 byte, 24 give 3 and 32 give 4; anything under 8 still takes one
    // byte.
    bytesPerPixel_ = std::max(1, bpp / 8);
    // Any width a configuration names, without overflow: a pitch out of
    // range only makes screenMemory() find no screen.
    int64_t rowBytes = int64_t{width_} * bytesPerPixel_;
    // PIXWIDTH 800 at 2 bytes gives a default pitch of 1600; a PITCH key replaces it, and
    // Options::pitch replaces both.
    pitch_ = options_.pitch
                 ? options_.pitch
                 : intKey(cfg, "PITCH",
                          static_cast<int>(std::clamp<int64_t>(rowBytes, INT32_MIN, INT32_MAX)));

    // The configuration is registered with the server under num_ before the screen record is
    // created.
    server::setActiveScreen(num_, &config_);
    newScreenRec();
}

// Teardown in order: the server's GCs, windows and screen record, the harness's pixmaps, the
// screen's server registration, the adapter, the store's configuration, and the machine last.
Screen::~Screen() {
    dropScreenRecords();
    for (PixmapPtr p : pixmaps_)
        server::destroyPixmap(p);
    server::setActiveScreen(num_, nullptr);
    adapter_.reset();
    graf::release(config_.grafinfo);
    machine_.reset();
    screensOpen--;
}

void Screen::activate() const {
    // Every method that enters the driver or the adapter calls this first: screens may have
    // machines of their own, and simulated accesses reach the current one.
    sim::Machine::makeCurrent(machine_.get());
}

void Screen::report(const std::string &message) {
    // Every failure is counted but only the first kKeptFailures messages are kept, so failureText
    // can say how many more there were.
    if (failureCount_++ < sim::Machine::kKeptFailures)
        failures_.push_back(message);
    // An empty reporter in the options falls back to the default; an empty default silences the
    // reports, which are still kept in failures_.
    const Reporter &r = options_.reporter ? options_.reporter : defaultReporter();
    if (r)
        r(message);
}

// True only when f ran to its end; a FatalError or a machine abort is caught and reported with the
// slot's name, and any other exception passes through.
bool Screen::call(const std::string &what, const std::function<void()> &f) {
    activate();
    bool done = false;
    try {
        f();
        done = true;
    } catch (const server::FatalErrorCalled &e) {
        fatalMessage_ = e.message;
        report(driver_ + " " + what + ": FatalError: " + e.message);
    } catch (const sim::Abort &e) {
        abortMessage_ = e.what();
        report(driver_ + " " + what + ": aborted: " + e.what());
    }
    // The machine reports what its fault handler caught at its next entry;
    // the call's last plain accesses are the call's, so they are reported now.
    machine_->failures();
    return done;
}

bool Screen::driverReady(const char *what) const {
    activate();
    // Both the driver and the server's screen record are needed; otherwise the call is reported
    // under its name and skipped.
    if (info_ && screen_)
        return true;
    const_cast<Screen *>(this)->report(std::string(what) + ": no driver or no screen");
    return false;
}

void Screen::newScreenRec() {
    screen_ = server::createScreen(num_);
}

void Screen::dropWindowsAndGCs() {
    // GCs before windows, the root last; WindowTable loses its entry only when it still points at
    // this root.
    for (GCPtr gc : gcs_)
        server::destroyGC(gc);
    gcs_.clear();
    for (WindowPtr w : windows_)
        server::destroyWindow(w);
    windows_.clear();
    if (root_) {
        if (WindowTable[num_] == root_)
            WindowTable[num_] = nullptr;
        server::destroyWindow(root_);
    }
    root_ = nullptr;
}

void Screen::dropScreenRecords() {
    dropWindowsAndGCs();
    if (screen_)
        server::destroyScreen(screen_);
    screen_ = nullptr;
}

Bool Screen::probe() {
    if (!driverReady("Probe"))
        return 0;
    Bool r = 0;
    // Probe gets the screen number and the configuration the server holds for it.
    call("Probe", [&] { r = info_->Probe(num_, &config_); });
    return r;
}

Bool Screen::init() {
    if (!driverReady("Init"))
        return 0;
    // The words live in copies of their own: a driver may keep pointers to
    // them, and the server's argv is writable.
    std::vector<std::string> words = {"X"};
    words.insert(words.end(), options_.serverArgs.begin(), options_.serverArgs.end());
    std::vector<std::vector<char>> storage;
    std::vector<char *> argv;
    for (const std::string &w : words) {
        storage.emplace_back(w.begin(), w.end());
        storage.back().push_back('\0');
    }
    // argv is built only after every string is stored; each points into a vector of its own, whose
    // buffer a growing outer vector moves along intact.
    for (std::vector<char> &w : storage)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    Bool r = 0;
    // Cleared, so fatalMessage() and abortMessage() speak of this Init alone.
    fatalMessage_.clear();
    abortMessage_.clear();
    try {
        // Called directly, not through call(): a FatalError ends Init without a report and is left
        // for the test to read, while an abort is still reported.
        r = info_->Init(num_, screen_, static_cast<int>(words.size()), argv.data());
    } catch (const server::FatalErrorCalled &e) {
        // An expected way for Init to end: the test reads fatalMessage().
        fatalMessage_ = e.message;
        r = 0;
    } catch (const sim::Abort &e) {
        abortMessage_ = e.what();
        report(driver_ + " Init: aborted: " + e.what());
        r = 0;
    }
    // A driver that returns 1 must also have set up the nfb layer, which every later step reads.
    if (r && !nfb()) {
        report(driver_ + " Init returned 1 without nfbScreenInit");
        r = 0;
    }
    if (r) {
        open_ = true;
        // The size is now what Init gave the screen record, replacing PIXWIDTH and PIXHEIGHT.
        width_ = screen_->width;
        height_ = screen_->height;
        // A screen of negative size has nothing to mirror; say so rather
        // than fail building the mirror.
        if (width_ < 0 || height_ < 0) {
            report(driver_ + " Init returned 1 for a " + std::to_string(width_) + "x" +
                   std::to_string(height_) + " screen");
            width_ = height_ = 0;
        }
        // The mirror takes width * height * bytesPerPixel bytes: 16384 x 16384 at one byte is
        // exactly the 1 << 28 limit and passes, at two bytes Init is failed.
        if (int64_t{width_} * height_ * bytesPerPixel_ > kMaxMirrorBytes) {
            report(driver_ + " Init returned 1 for a " + std::to_string(width_) + "x" +
                   std::to_string(height_) + " screen, larger than the harness mirrors");
            width_ = height_ = 0;
            r = 0;
        }
        adoptDisplayPitch();
        resizeMirror();
    }
    return r;
}

bool Screen::start() {
    // The full bring-up in order: Probe, Init, root window, a mirror matching the screen; true
    // only when the root window got WinOps.
    if (!probe())
        return false;
    if (!init())
        return false;
    createRoot();
    syncMirror();
    return winOps() != nullptr;
}

void Screen::createRoot() {
    if (!driverReady("createRoot"))
        return;
    if (root_)
        server::destroyWindow(root_);
    // A root already there is replaced; the new one covers the whole screen at the screen's depth
    // and bits per pixel.
    root_ =
        server::createWindow(screen_, 0, 0, width_, height_, config_.depth, config_.bitsPerPixel);
    // The WindowTable entry for the screen record's number now points at this root.
    WindowTable[screen_->myNum] = root_;
    // The driver's hook fills the window's private, from which winOps() then reads the ops.
    if (nfb() && nfb()->ValidateWindowPriv)
        call("ValidateWindowPriv", [&] { nfb()->ValidateWindowPriv(root_); });
    // Without the hook the server's own frame-buffer code draws the screen.
    if (!winOps() && nfb() && nfb()->ValidateWindowPriv)
        report(driver_ + ": ValidateWindowPriv gave the root window no WinOps");
}

void Screen::tellRootClip() {
    // The root window's clip is the visible screen: a driver that keeps its
    // hardware clip from it must open it again to draw off the screen.
    if (winOps() && winOps()->SetClipRegions)
        setClipRegions({{0, 0, static_cast<int16_t>(width_), static_cast<int16_t>(height_)}});
}

void Screen::freeScreen() {
    // As at a server reset: GCs and windows go first (a driver that wraps
    // DestroyGC still has its private then), the screen last.
    dropWindowsAndGCs();
    // FreeScreen only after a successful Init; a screen that never opened just drops its records.
    if (open_ && sysInfo() && sysInfo()->FreeScreen)
        call("FreeScreen", [&] { sysInfo()->FreeScreen(num_, screen_); });
    else if (open_)
        report(driver_ + ": no SysInfo FreeScreen to call");
    open_ = false;
    dropScreenRecords();
}

// Probe is not run again: the driver gets Init in a new generation, as at a server reset.
bool Screen::nextGeneration() {
    if (open_)
        freeScreen();
    else
        dropScreenRecords();
    // The generation moves on between the old screen record and the new one, so the new record
    // belongs to the new generation.
    server::resetGeneration();
    newScreenRec();
    if (!init())
        return false;
    createRoot();
    syncMirror();
    return winOps() != nullptr;
}

// ======================= the screen: state =======================

WinOps *Screen::winOps() const {
    if (!root_)
        return nullptr;
    // The ops come from the root window's nfb private, which ValidateWindowPriv fills; no root or
    // no private gives null.
    nfbWindowPrivate *wp = NFB_WINDOW_PRIV(root_);
    return wp ? wp->ops : nullptr;
}

server::ScreenState &Screen::registered() const {
    // The state of the screen record's own number, or of screen 0 when no record exists.
    return server::screenState(screen_ ? screen_->myNum : 0);
}

bool Screen::zeroSegsForm() const {
    return (registered().optionFlags & NFB_OPT_ZEROSEGS) != 0;
}

std::string Screen::failureText() const {
    std::string out;
    for (const std::string &f : failures_)
        out += "failure: " + f + "\n";
    // With 25 failures and, say, 20 kept, the text ends "... and 5 more failures".
    if (failureCount_ > failures_.size())
        out += "... and " + std::to_string(failureCount_ - failures_.size()) + " more failures\n";
    // ErrorF messages are appended as the server keeps them, no newline added, and the FatalError
    // message comes last.
    for (const std::string &e : server::errorMessages())
        out += "ErrorF: " + e;
    if (!fatalMessage_.empty())
        out += "FatalError: " + fatalMessage_;
    return out;
}

uint32_t Screen::allPlanes() const {
    // Depth 8 gives 0xFF and 24 gives 0xFFFFFF; from 32 up every bit is set, since a shift by 32
    // is undefined.
    return config_.depth >= 32 ? ~0u : (1u << config_.depth) - 1;
}

// ======================= GCs =======================

namespace {
void applySpec(GCPtr gc, const GCSpec &s) {
    // Only the low two bits of fillStyle are kept, so any value names one of the four styles; the
    // alu keeps its low byte.
    gc->fillStyle = static_cast<uint32_t>(s.fillStyle) & 3;
    gc->alu = static_cast<uint8_t>(s.alu);
    gc->planemask = s.planemask;
    gc->fgPixel = s.fg;
    gc->bgPixel = s.bg;
    gc->tile = s.tile;
    gc->stipple = s.stipple;
    gc->patOrg = s.patOrg;
}
} // namespace

void applyGCSpec(GCPtr gc, const GCSpec &values) {
    applySpec(gc, values);
}

GCPtr Screen::createGC(const GCSpec &values) {
    if (!driverReady("createGC"))
        return nullptr;
    // Kept in gcs_, so dropWindowsAndGCs destroys it with the screen; validating with every change
    // has the driver set up its ops from the start.
    GCPtr gc = server::createGC(screen_, config_.depth);
    gcs_.push_back(gc);
    applySpec(gc, values);
    validate(gc, kAllGCChanges);
    return gc;
}

int Screen::changeGC(GCPtr gc, const GCSpec &values, uint32_t changes) {
    applySpec(gc, values);
    return validate(gc, changes);
}

int Screen::validate(GCPtr gc, uint32_t changes) {
    // Every GC is validated against the harness's drawable(), where the drawing calls draw.
    return validateOn(gc, drawable(), changes);
}

PixmapPtr Screen::tile(int width, int height, const std::vector<uint32_t> &pixels) {
    // Pixels take the mirror's client size: cb bytes each, rows of width * cb bytes with no
    // padding.
    int cb = ref::clientPixelBytes(mirror_);
    int bpp = cb * 8;
    PixmapPtr p = server::createPixmap(screen_, width, height, config_.depth, bpp, width * cb);
    pixmaps_.push_back(p);
    auto *data = static_cast<uint8_t *>(p->devPrivate);
    // Pixels are row-major; values past width * height are ignored, and a short list leaves the
    // rest as createPixmap made it.
    for (size_t i = 0; i < pixels.size() && i < static_cast<size_t>(width * height); i++)
        storePixel(data + i * static_cast<size_t>(cb), cb, pixels[i]);
    return p;
}

PixmapPtr Screen::stipple(const std::vector<std::string> &rows) {
    int w = 0;
    for (const std::string &r : rows)
        w = std::max(w, static_cast<int>(r.size()));
    int h = static_cast<int>(rows.size());
    int stride = PixmapBytePad(w, 1);
    // A depth-1 pixmap, rows padded by PixmapBytePad; 'X', '#' and '1' set a bit, any other
    // character leaves it 0.
    PixmapPtr p = server::createPixmap(screen_, w, h, 1, 1, stride);
    pixmaps_.push_back(p);
    auto *data = static_cast<uint8_t *>(p->devPrivate);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < static_cast<int>(rows[static_cast<size_t>(y)].size()); x++) {
            char c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
            if (c == 'X' || c == '#' || c == '1')
                data[y * stride + x / 8] |= static_cast<uint8_t>(1 << (x % 8));
        }
    return p;
}

// alu, planemask, pixels and origin come from the GC's nfb private, as validation left them, so
// the mirror draws with what the driver was told; fill style, tile and stipple come from the GC
// itself.
ref::GCValues Screen::gcValues(GCPtr gc) const {
    ref::GCValues v;
    const nfbGCPrivate *p = NFB_GC_PRIV(gc);
    v.fillStyle = static_cast<int>(gc->fillStyle);
    v.alu = p->alu;
    v.planemask = p->planemask;
    v.fg = p->fgPixel;
    v.bg = p->bgPixel;
    v.patOrg = p->patOrg;
    if (const PixmapRec *t = gc->tile) {
        v.tile = static_cast<const uint8_t *>(t->devPrivate);
        v.tileStride = t->devKind;
        v.tileWidth = t->drawable.width;
        v.tileHeight = t->drawable.height;
    }
    if (const PixmapRec *s = gc->stipple) {
        v.stipple = static_cast<const uint8_t *>(s->devPrivate);
        v.stippleStride = s->devKind;
        v.stippleWidth = s->drawable.width;
        v.stippleHeight = s->drawable.height;
    }
    return v;
}

// ======================= the draw clip =======================

void Screen::setDrawClip(const BoxRec *box) {
    // A null box turns the clip off; the box is copied, so the caller's may go.
    clipped_ = box != nullptr;
    if (box)
        drawClip_ = *box;
}

std::vector<BoxRec> Screen::clipBoxes(const std::vector<BoxRec> &boxes) const {
    if (!clipped_)
        return boxes;
    std::vector<BoxRec> out;
    for (const BoxRec &b : boxes) {
        // Box (0, 0, 100, 50) under clip (10, 10, 40, 40) becomes (10, 10, 40, 40); a box touching
        // the clip only at an edge is dropped, as nothing of it remains.
        BoxRec c = {std::max(b.x1, drawClip_.x1), std::max(b.y1, drawClip_.y1),
                    std::min(b.x2, drawClip_.x2), std::min(b.y2, drawClip_.y2)};
        if (c.x1 < c.x2 && c.y1 < c.y2)
            out.push_back(c);
    }
    return out;
}

// Whether the pixels from (x1, y1) to (x2, y2), both included, lie in the clip.
bool Screen::insideClip(int x1, int y1, int x2, int y2) const {
    if (!clipped_)
        return true;
    // The corners may come in either order; the clip's x2 and y2 lie outside it, so (x2 - 1, y2 -
    // 1) is its last pixel.
    return std::min(x1, x2) >= drawClip_.x1 && std::max(x1, x2) < drawClip_.x2 &&
           std::min(y1, y2) >= drawClip_.y1 && std::max(y1, y2) < drawClip_.y2;
}

namespace {

// The last pixel of a segment, as the reference walks it.
DDXPointRec zeroSegEnd(const ZeroSegRec &z) {
    // 64-bit, so a long segment's error terms cannot overflow as they add up.
    int64_t err = z.e, x = z.x, y = z.y;
    for (int i = 1; i < z.len; ++i) {
        // A positive error steps both axes, otherwise only the major one (axis 0 is x): axis 0,
        // len 3, e -1, e1 2, e2 -2 first moves x alone (err 1), then both (err -1), ending at (x +
        // 2 signdx, y + signdy).
        if (err > 0) {
            x += z.signdx;
            y += z.signdy;
            err += z.e2;
        } else {
            (z.axis == 0 ? x : y) += z.axis == 0 ? z.signdx : z.signdy;
            err += z.e1;
        }
    }
    return {static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

} // namespace

// ======================= PrivOps slots =======================

std::string Screen::slotLabel(const char *slot, GCPtr gc) {
    if (!gc)
        return std::string("win.") + slot;
    // A window op reads "win.CopyRect", a GC op is named by its GC's fill style, as "tiled.FS".
    static const char *const styles[] = {"solid", "tiled", "stippled", "opaque-stippled"};
    return std::string(styles[gc->fillStyle & 3]) + "." + slot;
}

// Each drawing call keeps one order: cut to the draw clip, draw the same into the mirror with the
// reference code, note the slot, call the driver. With the clip on and nothing left neither draws;
// unclipped, even an empty list reaches the driver.
void Screen::fillRects(GCPtr gc, const std::vector<BoxRec> &boxes) {
    PrivOps *o = gc ? ops(gc) : nullptr;
    if (!o || !o->FillRects) {
        report(driver_ + ": the GC has no FillRects slot");
        return;
    }
    std::vector<BoxRec> b = clipBoxes(boxes);
    if (b.empty() && clipped_)
        return;
    // The mirror is drawn first, so it holds what the screen should show once the driver is done.
    ref::fillRects(mirror_, gcValues(gc), b.data(), static_cast<int>(b.size()));
    noteSlot("FillRects", gc, o->FillRects);
    call("FillRects", [&] { o->FillRects(gc, drawable(), b.data(), static_cast<int>(b.size())); });
}

void Screen::fillSpans(GCPtr gc, const std::vector<DDXPointRec> &starts,
                       const std::vector<int> &widths) {
    PrivOps *o = gc ? ops(gc) : nullptr;
    if (!o || !o->FS) {
        report(driver_ + ": the GC has no FS slot");
        return;
    }
    std::vector<DDXPointRec> s;
    std::vector<int> w;
    // Pairs run to the shorter of the two lists.
    for (size_t i = 0; i < starts.size() && i < widths.size(); i++) {
        DDXPointRec p = starts[i];
        int x1 = p.x, x2 = p.x + widths[i];
        // A span off the clip's rows is dropped and the rest cut at its sides: x 5, width 20 under
        // a clip from x 10 to 18 becomes x 10, width 8.
        if (clipped_) {
            if (p.y < drawClip_.y1 || p.y >= drawClip_.y2)
                continue;
            x1 = std::max<int>(x1, drawClip_.x1);
            x2 = std::min<int>(x2, drawClip_.x2);
            if (x1 >= x2)
                continue;
        }
        s.push_back({static_cast<int16_t>(x1), p.y});
        w.push_back(x2 - x1);
    }
    if (s.empty() && clipped_)
        return;
    int n = static_cast<int>(s.size());
    ref::fillSpans(mirror_, gcValues(gc), s.data(), w.data(), n);
    noteSlot("FS", gc, o->FS);
    call("FS", [&] { o->FS(gc, drawable(), s.data(), w.data(), n); });
}

void Screen::zeroSegs(GCPtr gc, const std::vector<ZeroSegRec> &segs) {
    PrivOps *o = gc ? ops(gc) : nullptr;
    // Slot three serves zero-width segments only in a solid GC; other fill styles use it as an
    // unnamed op, as callUnnamedGCOp does.
    if (!o || !o->slot3.GCOp3 || gc->fillStyle != FillSolid) {
        report(driver_ + ": zero-width segments need a solid GC with a slot three");
        return;
    }
    std::vector<ZeroSegRec> s;
    for (const ZeroSegRec &z : segs) {
        // A segment is kept whole or dropped: both ends inside the rectangular clip put every
        // pixel inside.
        const DDXPointRec end = zeroSegEnd(z);
        if (insideClip(z.x, z.y, end.x, end.y))
            s.push_back(z);
    }
    if (s.empty() && clipped_)
        return;
    ref::zeroSegs(mirror_, gcValues(gc), s.data(), static_cast<int>(s.size()));
    noteSlot("ZeroSeg", gc, o->slot3.GCOp3);
    // The server's option flag picks the form: one ZeroSegs call for all segments, or a ZeroSeg
    // call per segment with its Bresenham terms.
    if (zeroSegsForm()) {
        call("ZeroSegs",
             [&] { o->slot3.ZeroSegs(gc, drawable(), s.data(), static_cast<int>(s.size())); });
        return;
    }
    for (const ZeroSegRec &z : s)
        call("ZeroSeg", [&] {
            o->slot3.ZeroSeg(gc, drawable(), z.signdx, z.signdy, z.axis, z.x, z.y, z.e, z.e1, z.e2,
                             z.len);
        });
}

void Screen::polyZeroSeg(GCPtr gc, const std::vector<xSegment> &given) {
    std::vector<xSegment> segs;
    // Segments are clipped whole by their end points, as in zeroSegs.
    for (const xSegment &sg : given)
        if (insideClip(sg.x1, sg.y1, sg.x2, sg.y2))
            segs.push_back(sg);
    if (segs.empty() && clipped_)
        return;
    PrivOps *o = gc ? ops(gc) : nullptr;
    if (!o || !o->FS) {
        report(driver_ + ": the GC has no FS slot");
        return;
    }
    // Each segment's pixels as spans, those next to each other along a row
    // (the steps of a line nearer the horizontal) as one span. Every pixel
    // of a segment lies in exactly one of its spans, so the spans draw what
    // the pixels one by one would under any alu.
    std::vector<DDXPointRec> starts;
    std::vector<int> widths;
    const ref::GCValues values = gcValues(gc);
    for (const xSegment &sg : segs) {
        const size_t first = starts.size();
        // A pixel on the same row as the segment's last span and just after its end or just before
        // its start widens that span, so a line walking right or left grows one span; spans of
        // earlier segments are never merged into.
        auto add = [&](int x, int y) {
            if (starts.size() > first && starts.back().y == y) {
                DDXPointRec &last = starts.back();
                int &width = widths.back();
                if (x == last.x + width) {
                    width++;
                    return;
                }
                if (x == last.x - 1) {
                    last.x = static_cast<int16_t>(x);
                    width++;
                    return;
                }
            }
            starts.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
            widths.push_back(1);
        };
        ref::thinLine(sg.x1, sg.y1, sg.x2, sg.y2, add);
        // After thinLine's pixels the end point (x2, y2) is added too, widening the last span when
        // it lies next to it.
        add(sg.x2, sg.y2);
        ref::fillSpans(mirror_, values, starts.data() + first, widths.data() + first,
                       static_cast<int>(starts.size() - first));
    }
    // An opaque stipple with equal foreground and background paints every pixel one colour, so it
    // counts as solid.
    const bool solid = gc->fillStyle == FillSolid ||
                       (gc->fillStyle == FillOpaqueStippled && gc->fgPixel == gc->bgPixel);
    // The driver's extra PolyZeroSeg takes the segments as given, for solid GCs only; otherwise
    // the spans built above go through FS.
    ExtraGCOps *extra = gcPriv(gc)->extraOps;
    if (solid && extra && extra->PolyZeroSeg) {
        std::vector<xSegment> s = segs;
        noteSlot("PolyZeroSeg", gc, extra->PolyZeroSeg);
        call("PolyZeroSeg",
             [&] { extra->PolyZeroSeg(gc, drawable(), s.data(), static_cast<int>(s.size())); });
        return;
    }
    if (starts.empty())
        return;
    noteSlot("FS", gc, o->FS);
    call("FS", [&] {
        o->FS(gc, drawable(), starts.data(), widths.data(), static_cast<int>(starts.size()));
    });
}

void Screen::callUnnamedGCOp(GCPtr gc, int slot) {
    PrivOps *o = gc ? ops(gc) : nullptr;
    GCOpProc f = nullptr;
    // Slots 3 to 6 are called with no arguments; slot 3 only for a non-solid GC, where it is not
    // the zero-segment slot.
    if (o && slot == 3 && gc->fillStyle != FillSolid)
        f = o->slot3.GCOp3;
    else if (o && slot == 4)
        f = o->GCOp4;
    else if (o && slot == 5)
        f = o->GCOp5;
    else if (o && slot == 6)
        f = o->GCOp6;
    if (!f) {
        report(driver_ + ": no unnamed GC slot " + std::to_string(slot));
        return;
    }
    call("GCOp" + std::to_string(slot), [&] { f(); });
}

// ======================= WinOps slots =======================

#define HARNESS_SLOT(name)                                                                         \
    WinOps *w = winOps();                                                                          \
    if (!w || !w->name) {                                                                          \
        report(driver_ + ": no " #name " slot");                                                   \
        return;                                                                                    \
    }

void Screen::copyRect(const BoxRec &dst, DDXPointRec src, int alu, uint32_t planemask) {
    // HARNESS_SLOT declares w and returns after a report when the root window lacks the slot.
    HARNESS_SLOT(CopyRect)
    noteSlot("CopyRect", nullptr, w->CopyRect);
    // Cut at the destination, and so that the source stays on the screen.
    std::vector<BoxRec> cut = clipBoxes({dst});
    // Beyond the destination clip the box is cut so its source stays on the screen: with dx the
    // shift from source to destination, x1 >= dx keeps the source x at 0 or more, x2 <= width + dx
    // within the width. Copying from x -5 to x 10 (dx 15) starts the box at x 15, source x 0.
    if (clipped_ && !cut.empty()) {
        const int dx = dst.x1 - src.x, dy = dst.y1 - src.y;
        BoxRec &c = cut[0];
        c.x1 = static_cast<int16_t>(std::max(c.x1, static_cast<int16_t>(std::max(0, dx))));
        c.y1 = static_cast<int16_t>(std::max(c.y1, static_cast<int16_t>(std::max(0, dy))));
        c.x2 = static_cast<int16_t>(std::min<int>(c.x2, width_ + dx));
        c.y2 = static_cast<int16_t>(std::min<int>(c.y2, height_ + dy));
        if (c.x1 >= c.x2 || c.y1 >= c.y2)
            cut.clear();
    }
    if (cut.empty() && clipped_)
        return;
    // Unclipped, clipBoxes returns the box as given, so cut holds one box here either way.
    BoxRec d = cut[0];
    // The source corner moves as far as the destination corner did.
    DDXPointRec s = {static_cast<int16_t>(src.x + d.x1 - dst.x1),
                     static_cast<int16_t>(src.y + d.y1 - dst.y1)};
    ref::copyRect(mirror_, d, s, alu, planemask);
    call("CopyRect", [&] { w->CopyRect(&d, &s, alu, planemask, drawable()); });
}

void Screen::drawSolidRects(const std::vector<BoxRec> &boxes, Pixel fg, int alu,
                            uint32_t planemask) {
    HARNESS_SLOT(DrawSolidRects)
    noteSlot("DrawSolidRects", nullptr, w->DrawSolidRects);
    std::vector<BoxRec> b = clipBoxes(boxes);
    if (b.empty() && clipped_)
        return;
    int n = static_cast<int>(b.size());
    ref::drawSolidRects(mirror_, b.data(), n, fg, alu, planemask);
    call("DrawSolidRects", [&] { w->DrawSolidRects(b.data(), n, fg, alu, planemask, drawable()); });
}

void Screen::drawImage(const BoxRec &box, const std::vector<uint8_t> &pixels, int stride, int alu,
                       uint32_t planemask) {
    HARNESS_SLOT(DrawImage)
    noteSlot("DrawImage", nullptr, w->DrawImage);
    std::vector<BoxRec> cut = clipBoxes({box});
    if (cut.empty() && clipped_)
        return;
    BoxRec b = cut[0];
    // The cut box's first pixel in the caller's pixels: rows cut off times the stride, plus
    // columns cut off times the pixel size; 2 rows and 3 columns at stride 64 and 2 bytes start at
    // byte 134. The offset is held within the vector.
    const size_t from =
        static_cast<size_t>(b.y1 - box.y1) * static_cast<size_t>(stride) +
        static_cast<size_t>(b.x1 - box.x1) * static_cast<size_t>(ref::clientPixelBytes(mirror_));
    std::vector<uint8_t> p(pixels.begin() + static_cast<long>(std::min(from, pixels.size())),
                           pixels.end());
    ref::drawImage(mirror_, b, p.data(), stride, alu, planemask);
    call("DrawImage", [&] { w->DrawImage(&b, p.data(), stride, alu, planemask, drawable()); });
}

std::vector<uint8_t> Screen::readImage(const BoxRec &box, int stride, uint8_t fill) {
    int cb = ref::clientPixelBytes(mirror_);
    // A stride of 0 means rows packed tight at the mirror's client pixel size.
    if (stride == 0)
        stride = boxWidth(box) * cb;
    // Starts filled with `fill`, so bytes the driver leaves unwritten show that value.
    std::vector<uint8_t> out(static_cast<size_t>(stride) * static_cast<size_t>(boxHeight(box)),
                             fill);
    WinOps *w = winOps();
    if (!w || !w->ReadImage) {
        report(driver_ + ": no ReadImage slot");
        return out;
    }
    BoxRec b = box;
    noteSlot("ReadImage", nullptr, w->ReadImage);
    // Only the driver reads; the caller compares, e.g. with expectedImage of the same box, stride
    // and fill.
    call("ReadImage", [&] { w->ReadImage(&b, out.data(), stride, drawable()); });
    return out;
}

std::vector<uint8_t> Screen::expectedImage(const BoxRec &box, int stride, uint8_t fill) {
    int cb = ref::clientPixelBytes(mirror_);
    if (stride == 0)
        stride = boxWidth(box) * cb;
    std::vector<uint8_t> out(static_cast<size_t>(stride) * static_cast<size_t>(boxHeight(box)),
                             fill);
    // The same layout as readImage, filled from the mirror.
    ref::readImage(mirror_, box, out.data(), stride);
    return out;
}

// A one-bit image cut to the draw clip: the box inside it, and the bits from
// its first row inside and the whole bytes left of the clip's edge, the
// start bit following. False when the clip leaves nothing.
bool Screen::cutMonoImage(const BoxRec &box, const std::vector<uint8_t> &bits, int &startBit,
                          int stride, BoxRec &cut, std::vector<uint8_t> &cutBits) const {
    if (!clipped_) {
        cut = box;
        cutBits = bits;
        return true;
    }
    std::vector<BoxRec> inside = clipBoxes({box});
    if (inside.empty())
        return false;
    cut = inside[0];
    // Start bit 3 and a clip cutting 10 pixels off the left give bit 13: one whole byte skipped,
    // start bit 5.
    const int bit = startBit + (cut.x1 - box.x1);
    const size_t from = static_cast<size_t>(cut.y1 - box.y1) * static_cast<size_t>(stride) +
                        static_cast<size_t>(bit / 8);
    cutBits.assign(bits.begin() + static_cast<long>(std::min(from, bits.size())), bits.end());
    startBit = bit % 8;
    return true;
}

void Screen::drawMonoImage(const BoxRec &box, const std::vector<uint8_t> &bits, int startBit,
                           int stride, Pixel fg, int alu, uint32_t planemask) {
    HARNESS_SLOT(DrawMonoImage)
    noteSlot("DrawMonoImage", nullptr, w->DrawMonoImage);
    BoxRec b;
    std::vector<uint8_t> m;
    // False means the clip leaves nothing, and nothing is drawn.
    if (!cutMonoImage(box, bits, startBit, stride, b, m))
        return;
    ref::drawMonoImage(mirror_, b, m.data(), startBit, stride, fg, alu, planemask);
    call("DrawMonoImage",
         [&] { w->DrawMonoImage(&b, m.data(), startBit, stride, fg, alu, planemask, drawable()); });
}

void Screen::drawOpaqueMonoImage(const BoxRec &box, const std::vector<uint8_t> &bits, int startBit,
                                 int stride, Pixel fg, Pixel bg, int alu, uint32_t planemask) {
    HARNESS_SLOT(DrawOpaqueMonoImage)
    noteSlot("DrawOpaqueMonoImage", nullptr, w->DrawOpaqueMonoImage);
    BoxRec b;
    std::vector<uint8_t> m;
    if (!cutMonoImage(box, bits, startBit, stride, b, m))
        return;
    ref::drawOpaqueMonoImage(mirror_, b, m.data(), startBit, stride, fg, bg, alu, planemask);
    call("DrawOpaqueMonoImage", [&] {
        w->DrawOpaqueMonoImage(&b, m.data(), startBit, stride, fg, bg, alu, planemask, drawable());
    });
}

void Screen::drawPoints(const std::vector<DDXPointRec> &points, Pixel fg, int alu,
                        uint32_t planemask) {
    HARNESS_SLOT(DrawPoints)
    noteSlot("DrawPoints", nullptr, w->DrawPoints);
    std::vector<DDXPointRec> p;
    // Each point outside the clip is dropped on its own.
    for (const DDXPointRec &q : points)
        if (insideClip(q.x, q.y, q.x, q.y))
            p.push_back(q);
    if (p.empty() && clipped_)
        return;
    int n = static_cast<int>(p.size());
    ref::drawPoints(mirror_, p.data(), n, fg, alu, planemask);
    call("DrawPoints", [&] { w->DrawPoints(p.data(), n, fg, alu, planemask, drawable()); });
}

void Screen::tileRects(const std::vector<BoxRec> &boxes, const std::vector<uint8_t> &tile,
                       int tileStride, int tileWidth, int tileHeight, DDXPointRec patOrg, int alu,
                       uint32_t planemask) {
    HARNESS_SLOT(TileRects)
    noteSlot("TileRects", nullptr, w->TileRects);
    std::vector<BoxRec> b = clipBoxes(boxes);
    if (b.empty() && clipped_)
        return;
    int n = static_cast<int>(b.size());
    ref::tileRects(mirror_, b.data(), n, tile.data(), tileStride, tileWidth, tileHeight, patOrg,
                   alu, planemask);
    // The driver gets copies of the tile and the origin, so what it writes there reaches neither
    // the caller's data nor the reference drawing.
    std::vector<uint8_t> t = tile;
    DDXPointRec org = patOrg;
    call("TileRects", [&] {
        w->TileRects(b.data(), n, t.data(), tileStride, tileWidth, tileHeight, &org, alu, planemask,
                     drawable());
    });
}

void Screen::drawMonoGlyphs(const std::vector<MonoGlyphRec> &glyphs, Pixel fg, int alu,
                            uint32_t planemask, nfbFontPrivPtr font) {
    HARNESS_SLOT(DrawMonoGlyphs)
    noteSlot("DrawMonoGlyphs", nullptr, w->DrawMonoGlyphs);
    std::vector<MonoGlyphRec> g;
    // Unclipped, every glyph goes to the driver as given (empty ones
    // included: a driver must cope with them); under a window clip only
    // those wholly inside it.
    for (const MonoGlyphRec &r : glyphs)
        if (!clipped_ || (r.box.x1 < r.box.x2 && r.box.y1 < r.box.y2 &&
                          insideClip(r.box.x1, r.box.y1, r.box.x2 - 1, r.box.y2 - 1)))
            g.push_back(r);
    if (g.empty() && clipped_)
        return;
    int n = static_cast<int>(g.size());
    ref::drawMonoGlyphs(mirror_, g.data(), n, fg, alu, planemask);
    call("DrawMonoGlyphs",
         [&] { w->DrawMonoGlyphs(g.data(), n, fg, alu, planemask, font, drawable()); });
}

int Screen::drawText(const BoxRec &box, const std::string &chars, const Font &font, Pixel fg,
                     Pixel bg, int alu, uint32_t planemask, bool transparent) {
    // A box not wholly inside the clip is split into runs of whole character cells inside it;
    // cells the clip cuts are not drawn at all.
    if (clipped_ && !insideClip(box.x1, box.y1, box.x2 - 1, box.y2 - 1)) {
        // The runs of whole cells inside the clip, each drawn as a text of
        // its own (unclipped: it lies inside).
        const int n = static_cast<int>(chars.size());
        auto cellInside = [&](int k) {
            // A cell counts only when the box is one font height tall and the cell lies wholly in
            // the clip: width 8, box x1 0 and a clip from x 10 to 40 keep cells 2 to 4 (x 16 to
            // 39) as one run.
            return box.y2 - box.y1 == font.height &&
                   insideClip(box.x1 + k * font.width, box.y1, box.x1 + (k + 1) * font.width - 1,
                              box.y2 - 1);
        };
        std::vector<std::pair<int, int>> runs;
        for (int i = 0; i < n;) {
            if (!cellInside(i)) {
                i++;
                continue;
            }
            int j = i;
            while (j < n && cellInside(j))
                j++;
            runs.push_back({i, j});
            i = j;
        }
        // The clip is off for the recursive calls, so they take the unclipped path, and on again
        // after; the result is the last run's, -1 when there is none.
        clipped_ = false;
        int used = -1;
        for (auto [i, j] : runs) {
            BoxRec run = {static_cast<int16_t>(box.x1 + i * font.width), box.y1,
                          static_cast<int16_t>(box.x1 + j * font.width), box.y2};
            used = drawText(run, chars.substr(static_cast<size_t>(i), static_cast<size_t>(j - i)),
                            font, fg, bg, alu, planemask, transparent);
        }
        clipped_ = true;
        return used;
    }
    WinOps *w = winOps();
    if (!w) {
        report(driver_ + ": no WinOps to draw text with");
        return -1;
    }
    int n = static_cast<int>(chars.size());
    // The mirror gets the text first, whichever path below draws it.
    ref::drawFontText(mirror_, box, reinterpret_cast<const uint8_t *>(chars.data()), n, font.info,
                      fg, bg, alu, planemask, transparent);
    // The driver is handed a nul-terminated copy.
    std::vector<uint8_t> text(chars.begin(), chars.end());
    text.push_back(0);
    BoxRec b = box;
    DrawablePtr d = drawable();
    // Three paths: without the text8 registration the font's private goes to DrawFontText; with
    // it, the server finds the font a slot and DrawFontText8 gets the slot; a font given no slot
    // is drawn cell by cell through the image slots.
    if (!registered().text8) {
        if (!w->text.DrawFontText) {
            report(driver_ + ": no DrawFontText slot");
            return -1;
        }
        noteSlot("DrawFontText", nullptr, w->text.DrawFontText);
        call("DrawFontText", [&] {
            w->text.DrawFontText(&b, text.data(), n, font.priv(), fg, bg, alu, planemask,
                                 transparent, d);
        });
        return -1;
    }
    int slot = -1;
    // Run through call() under the label DownloadFont8, so a FatalError or an abort there is
    // reported as a driver call's.
    call("DownloadFont8", [&] { slot = server::text8SlotFor(screen_, &font.info); });
    if (slot >= 0) {
        if (!w->text.DrawFontText8) {
            report(driver_ + ": no DrawFontText slot");
            return -1;
        }
        noteSlot("DrawFontText", nullptr, w->text.DrawFontText8);
        call("DrawFontText8", [&] {
            w->text.DrawFontText8(&b, text.data(), n, font.width, slot, fg, bg, alu, planemask,
                                  transparent, d);
        });
        return slot;
    }
    // A font no slot can hold: the layer draws it glyph by glyph.
    std::vector<uint8_t> blank(static_cast<size_t>(font.stride * font.height) + 1, 0);
    for (int i = 0; i < n; i++) {
        uint8_t code = text[static_cast<size_t>(i)];
        // A code past the font's last glyph draws a zeroed glyph.
        uint8_t *bits = code < font.count ? font.glyphs[code] : blank.data();
        BoxRec cell = {static_cast<int16_t>(box.x1 + i * font.width), box.y1,
                       static_cast<int16_t>(box.x1 + (i + 1) * font.width), box.y2};
        // Each cell is one image call at bit 0 with the font's stride; a cell whose image slot is
        // missing is skipped.
        if (transparent && w->DrawMonoImage) {
            noteSlot("DrawMonoImage", nullptr, w->DrawMonoImage);
            call("DrawMonoImage",
                 [&] { w->DrawMonoImage(&cell, bits, 0, font.stride, fg, alu, planemask, d); });
        } else if (!transparent && w->DrawOpaqueMonoImage) {
            noteSlot("DrawOpaqueMonoImage", nullptr, w->DrawOpaqueMonoImage);
            call("DrawOpaqueMonoImage", [&] {
                w->DrawOpaqueMonoImage(&cell, bits, 0, font.stride, fg, bg, alu, planemask, d);
            });
        }
    }
    return -1;
}

void Screen::closeFont(const Font &font) {
    // The driver forgets the font first, then the server frees its text8 slot.
    if (nfb() && nfb()->ClearFont)
        call("ClearFont", [&] { nfb()->ClearFont(font.priv(), screen_); });
    if (screen_)
        server::forgetText8Font(screen_, &font.info);
}

void Screen::setClipRegions(const std::vector<BoxRec> &boxes) {
    HARNESS_SLOT(SetClipRegions)
    noteSlot("SetClipRegions", nullptr, w->SetClipRegions);
    // A copy, as the slot takes a non-const pointer.
    std::vector<BoxRec> b = boxes;
    call("SetClipRegions",
         [&] { w->SetClipRegions(b.data(), static_cast<int>(b.size()), drawable()); });
}

void Screen::callUnnamedWinOp(int slot) {
    WinOps *w = winOps();
    WinOpProc f = nullptr;
    // Window slots 11 to 13 are unnamed and called with no arguments.
    if (w && slot == 11)
        f = w->WinOp11;
    else if (w && slot == 12)
        f = w->WinOp12;
    else if (w && slot == 13)
        f = w->WinOp13;
    if (!f) {
        report(driver_ + ": no unnamed window slot " + std::to_string(slot));
        return;
    }
    call("WinOp" + std::to_string(slot), [&] { f(); });
}

#undef HARNESS_SLOT

// ======================= pixels =======================

void Screen::drain() {
    // Only an adapter has queued work to finish; plain memory has none.
    if (adapter_)
        call("drain", [&] { adapter_->drain(); });
}

uint8_t *Screen::screenMemory() const {
    size_t size = 0;
    uint8_t *base = nullptr;
    // The adapter's video memory comes first; without it, the default memory area at the address
    // the server mapped it.
    if (adapter_ && adapter_->vram()) {
        base = adapter_->vram()->data();
        size = adapter_->vram()->size();
    } else if (config_.grafinfo) {
        if (const graf::MemoryArea *a = defaultArea(graf::configOf(config_.grafinfo))) {
            base = static_cast<uint8_t *>(a->mapped);
            size = a->length;
        }
    }
    // A non-linear picture has no byte layout to address, so it gives null too and callers read it
    // through the adapter.
    if (!base || width_ <= 0 || height_ <= 0 || nonLinear())
        return nullptr;
    // The whole visible screen must lie in the memory (sizes from a
    // configuration may be anything, so in 64 bits).
    int64_t row = int64_t{width_} * bytesPerPixel_;
    if (pitch_ < row)
        return nullptr;
    // Width 640 at one byte, pitch 1024, height 480, offset 0: the last byte needed is 1024 * 479
    // + 640 = 491136, which must not exceed the memory's size.
    int64_t last = int64_t{options_.screenOffset} + int64_t{pitch_} * (height_ - 1) + row;
    if (last > static_cast<int64_t>(size))
        return nullptr;
    return base + options_.screenOffset;
}

bool Screen::nonLinear() const {
    return adapter_ && adapter_->nonLinearPicture();
}

// A row of pixel values stored as one-byte pixels; the rows lie within the
// canvas by construction, and without the sanitizers' check on every byte
// the loop vectorises (a whole picture is read at each new screen).
__attribute__((no_sanitize("address", "undefined"))) static void
narrowBytes(const uint32_t *from, uint8_t *to, size_t n) {
    for (size_t i = 0; i < n; i++)
        to[i] = static_cast<uint8_t>(from[i]);
}

// Only for a non-linear picture, which has an adapter: each row comes from pictureRow as 32-bit
// values and is stored at the canvas's pixel size.
void Screen::readPicture(ref::Canvas &c) const {
    activate();
    std::vector<uint32_t> row(static_cast<size_t>(std::max(c.width, 0)));
    const size_t bpp = static_cast<size_t>(c.bytesPerPixel);
    for (int y = 0; y < c.height; y++) {
        adapter_->pictureRow(0, y, c.width, row.data());
        uint8_t *to = c.bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(c.pitch);
        if (bpp == 1)
            narrowBytes(row.data(), to, row.size());
        else
            for (size_t x = 0; x < row.size(); x++)
                storePixel(to + x * bpp, c.bytesPerPixel, row[x]);
    }
}

ref::Canvas Screen::readScreen() {
    // Drained first, so drawing the adapter still holds is in memory before it is copied.
    drain();
    ref::Canvas c(std::max(width_, 0), std::max(height_, 0), bytesPerPixel_, config_.depth);
    if (nonLinear()) {
        readPicture(c);
        return c;
    }
    const uint8_t *mem = screenMemory();
    if (!mem) {
        report(driver_ + ": the visible screen (pitch " + std::to_string(pitch_) +
               ") does not fit the video memory");
        // With no memory the canvas comes back as constructed, after the report.
        return c;
    }
    // Each row copies width * bytesPerPixel bytes; the rest of the pitch is not copied.
    size_t row = static_cast<size_t>(width_) * bytesPerPixel_;
    for (int y = 0; y < height_; y++)
        std::memcpy(c.bytes.data() + static_cast<size_t>(y) * c.pitch,
                    mem + static_cast<size_t>(y) * pitch_, row);
    return c;
}

void Screen::settle() {
    if (adapter_)
        call("settle", [&] { adapter_->settle(); });
}

// Whether a row of the picture matches a row of one-byte pixels under the
// mask: most rows do, and a loop with no exit vectorises, so the pixel by
// pixel walk is left for a row that differs. Both rows lie within what the
// caller clipped them to, and the sanitizers' checks on every element kept
// the loop from vectorising, so it goes without them.
__attribute__((no_sanitize("address", "undefined"))) static bool
sameBytes(const uint32_t *picture, const uint8_t *want, size_t n, uint32_t mask) {
    uint32_t differ = 0;
    for (size_t i = 0; i < n; i++)
        differ |= (picture[i] ^ want[i]) & mask;
    return differ == 0;
}

// The picture a model shows against the mirror within `box`, pixel by pixel
// in the order a comparison of whole canvases takes, so the count and the
// first difference come out as that one's would; no copy of the picture is
// made.
static ref::Diff comparePicture(const ref::Canvas &mirror, const sim::Adapter &adapter,
                                const BoxRec &box) {
    ref::Diff d;
    // Two hexadecimal digits per byte, for printing pixel values.
    d.digits = 2 * mirror.bytesPerPixel;
    const uint32_t mask = mirror.pixelMask();
    // The box is clamped to the mirror, so pictureRow is only asked for pixels on the screen.
    const int x1 = std::max<int>(box.x1, 0), x2 = std::min<int>(box.x2, mirror.width);
    const int y1 = std::max<int>(box.y1, 0), y2 = std::min<int>(box.y2, mirror.height);
    if (x1 >= x2 || y1 >= y2)
        return d;
    std::vector<uint32_t> row(static_cast<size_t>(x2 - x1));
    const size_t bpp = static_cast<size_t>(mirror.bytesPerPixel);
    for (int y = y1; y < y2; y++) {
        adapter.pictureRow(x1, y, x2 - x1, row.data());
        const uint8_t *from = mirror.bytes.data() +
                              static_cast<size_t>(y) * static_cast<size_t>(mirror.pitch) +
                              static_cast<size_t>(x1) * bpp;
        // Only one-byte rows have the fast path; other sizes go pixel by pixel.
        if (bpp == 1 && sameBytes(row.data(), from, row.size(), mask))
            continue;
        for (size_t i = 0; i < row.size(); i++) {
            // Mirror pixels are little-endian at 1 to 4 bytes, masked like the picture's value.
            const uint32_t want =
                (bpp == 1   ? from[i]
                 : bpp == 2 ? static_cast<uint32_t>(from[2 * i] | from[2 * i + 1] << 8)
                            : loadPixel(from + i * bpp, mirror.bytesPerPixel)) &
                mask;
            const uint32_t got = row[i] & mask;
            // Every difference is counted; only the first in row order is recorded, with its place
            // and both values.
            if (want != got && d.count++ == 0) {
                d.firstX = x1 + static_cast<int>(i);
                d.firstY = y;
                d.want = want;
                d.got = got;
            }
        }
    }
    return d;
}

ref::Diff Screen::compareSettled() {
    // settle() has the adapter finish everything pending before the picture is compared.
    settle();
    if (nonLinear()) {
        activate();
        // The whole mirror as one box; BoxRec holds 16-bit coordinates, so a side is capped at
        // 0x7FFF.
        return comparePicture(mirror_, *adapter_,
                              {0, 0, static_cast<int16_t>(std::min(mirror_.width, 0x7FFF)),
                               static_cast<int16_t>(std::min(mirror_.height, 0x7FFF))});
    }
    if (const uint8_t *mem = screenMemory())
        return ref::compare(mirror_, mem, pitch_);
    // With no memory, expectSame reports it and compares against the canvas readScreen gives.
    return expectSame();
}

ref::Diff Screen::compareSettledIn(const BoxRec &box) {
    // Linear memory is compared whole, whatever the box.
    if (!nonLinear())
        return compareSettled();
    settle();
    activate();
    // Outside the box the picture counts as the mirror, so only the box is
    // looked at.
    return comparePicture(mirror_, *adapter_, box);
}

ref::Diff Screen::expectSame() {
    drain();
    if (nonLinear())
        return ref::compare(mirror_, readScreen());
    const uint8_t *mem = screenMemory();
    if (!mem) {
        // Reported, and every pixel of the mirror counts as different.
        return ref::compare(mirror_, readScreen());
    }
    return ref::compare(mirror_, mem, pitch_);
}

// Options::pitch wins and plain memory has no display pitch; otherwise the adapter's is taken when
// a row fits it: width 800 at 2 bytes needs 1600, so 2048 is taken and 1024 is not.
void Screen::adoptDisplayPitch() {
    if (options_.pitch || !adapter_)
        return;
    int64_t row = int64_t{width_} * bytesPerPixel_;
    int64_t shown = adapter_->displayPitch();
    if (shown >= row && shown <= INT32_MAX)
        pitch_ = static_cast<int>(shown);
}

void Screen::resizeMirror() {
    int w = std::max(width_, 0), h = std::max(height_, 0);
    // Rebuilt only when size, pixel size or depth changed, so an unchanged mirror keeps its
    // pixels.
    if (mirror_.width != w || mirror_.height != h || mirror_.bytesPerPixel != bytesPerPixel_ ||
        mirror_.depth != config_.depth)
        mirror_ = ref::Canvas(w, h, bytesPerPixel_, config_.depth);
}

// The mirror becomes a copy of what the screen shows now, so later drawing is compared from the
// same picture; with no memory it is all zeros.
void Screen::syncMirror() {
    resizeMirror();
    if (nonLinear()) {
        drain();
        readPicture(mirror_);
        return;
    }
    const uint8_t *mem = screenMemory();
    if (!mem) {
        std::fill(mirror_.bytes.begin(), mirror_.bytes.end(), 0);
        return;
    }
    drain();
    size_t row = static_cast<size_t>(width_) * bytesPerPixel_;
    for (int y = 0; y < height_; y++)
        std::memcpy(mirror_.bytes.data() + static_cast<size_t>(y) * mirror_.pitch,
                    mem + static_cast<size_t>(y) * pitch_, row);
}

namespace {

// splitmix64: cheap, and every pixel gets bits of its own.
uint64_t splitmix(uint64_t &state) {
    // The well-known splitmix64 steps: the state advances by a fixed constant each call and the
    // result is mixed from it.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A row of `width` random pixels of N bytes under `mask`; the bits above
// the mask keep what memory held. The row lies in the visible screen, which
// the caller found inside the video memory, and a whole screen is filled
// this way at every random start, so the loop goes without the checks.
template <int N>
__attribute__((no_sanitize("address", "undefined"))) void
randomRow(uint8_t *row, int width, uint32_t mask, uint64_t &state) {
    for (int x = 0; x < width; x++, row += N) {
        // Only bits under the mask are random: depth 15 in two bytes (mask 0x7FFF) keeps bit 15 of
        // what memory held.
        const uint32_t v = static_cast<uint32_t>(splitmix(state)) & mask;
        uint32_t old = 0;
        for (int i = 0; i < N; i++)
            old |= static_cast<uint32_t>(row[i]) << (8 * i);
        const uint32_t pixel = (old & ~mask) | v;
        for (int i = 0; i < N; i++)
            row[i] = static_cast<uint8_t>(pixel >> (8 * i));
    }
}

} // namespace

void Screen::fillRandom(uint32_t seed) {
    drain();
    uint8_t *mem = screenMemory();
    // A non-linear picture has no memory but is still filled, through the adapter.
    if (!mem && !nonLinear()) {
        report(driver_ + ": no video memory to fill");
        return;
    }
    // Both paths draw once per pixel in row-major order, so a seed gives the same values either
    // way.
    uint64_t state = seed;
    uint32_t mask = allPlanes();
    if (!mem) {
        activate();
        for (int y = 0; y < height_; y++)
            for (int x = 0; x < width_; x++)
                adapter_->setPictureAt(x, y, static_cast<uint32_t>(splitmix(state)) & mask);
        syncMirror();
        return;
    }
    for (int y = 0; y < height_; y++) {
        uint8_t *row = mem + static_cast<size_t>(y) * pitch_;
        // Pixel sizes above 3 bytes take the 4-byte form.
        switch (bytesPerPixel_) {
        case 1:
            randomRow<1>(row, width_, mask, state);
            break;
        case 2:
            randomRow<2>(row, width_, mask, state);
            break;
        case 3:
            randomRow<3>(row, width_, mask, state);
            break;
        default:
            randomRow<4>(row, width_, mask, state);
            break;
        }
    }
    // The mirror is then copied from the screen, so it holds the random picture.
    syncMirror();
}

// ======================= screen hooks =======================

void Screen::installColormap(ColormapPtr map) {
    if (!nfb())
        return;
    // The installed colormap is recorded even when the driver has no LoadColormap.
    nfb()->installedCmap = map;
    if (nfb()->LoadColormap)
        call("LoadColormap", [&] { nfb()->LoadColormap(map); });
}

void Screen::setColor(int index, uint16_t red, uint16_t green, uint16_t blue) {
    if (!nfb() || !nfb()->SetColor) {
        report(driver_ + ": no SetColor hook");
        return;
    }
    // The first argument is passed as 0; the colour goes as three 16-bit values.
    call("SetColor", [&] { nfb()->SetColor(0, index, red, green, blue, screen_); });
}

int Screen::blankScreen(bool on) {
    if (!nfb() || !nfb()->BlankScreen) {
        report(driver_ + ": no BlankScreen hook");
        return 0;
    }
    int r = 0;
    call("BlankScreen", [&] { r = nfb()->BlankScreen(on ? 1 : 0, screen_); });
    return r;
}

// ======================= console switch =======================

#define HARNESS_SYSINFO(name, result)                                                              \
    SysInfo *si = sysInfo();                                                                       \
    if (!si || !si->name) {                                                                        \
        report(driver_ + ": no SysInfo " #name);                                                   \
        return result;                                                                             \
    }

void Screen::saveGState() {
    // HARNESS_SYSINFO declares si and returns `result` after a report when SysInfo lacks the hook.
    HARNESS_SYSINFO(SaveGState, )
    call("SaveGState", [&] { si->SaveGState(screen_); });
}

Bool Screen::setText() {
    HARNESS_SYSINFO(SetText, 0)
    Bool r = 0;
    call("SetText", [&] { r = si->SetText(screen_); });
    // What the slots held may be gone with the console's use of video memory.
    server::forgetText8Slots(screen_);
    return r;
}

void Screen::setGraphics() {
    HARNESS_SYSINFO(SetGraphics, )
    call("SetGraphics", [&] { si->SetGraphics(screen_); });
}

void Screen::restoreGState() {
    HARNESS_SYSINFO(RestoreGState, )
    call("RestoreGState", [&] { si->RestoreGState(screen_); });
}

#undef HARNESS_SYSINFO

// Leaving for the console: the graphics state is saved, then text mode set.
void Screen::switchAway() {
    saveGState();
    setText();
}

// Coming back in reverse: graphics mode, then the saved state restored.
void Screen::switchBack() {
    setGraphics();
    restoreGState();
}

// ======================= cursor =======================

Bool Screen::realizeCursor(CursorPtr c) {
    PointerFuncs *p = pointer();
    if (!p || !p->RealizeCursor) {
        report(driver_ + ": no RealizeCursor");
        return 0;
    }
    Bool r = 0;
    call("RealizeCursor", [&] { r = p->RealizeCursor(screen_, c); });
    return r;
}

Bool Screen::unrealizeCursor(CursorPtr c) {
    PointerFuncs *p = pointer();
    if (!p || !p->UnrealizeCursor) {
        report(driver_ + ": no UnrealizeCursor");
        return 0;
    }
    // The reference count is set to 0 first, so the driver sees a cursor with no references left.
    if (c)
        c->refcnt = 0;
    Bool r = 0;
    call("UnrealizeCursor", [&] { r = p->UnrealizeCursor(screen_, c); });
    return r;
}

void Screen::setCursor(CursorPtr c, int x, int y) {
    PointerFuncs *p = pointer();
    if (!p || !p->SetCursor) {
        report(driver_ + ": no SetCursor");
        return;
    }
    call("SetCursor", [&] { p->SetCursor(screen_, c, x, y); });
}

void Screen::moveCursor(int x, int y) {
    PointerFuncs *p = pointer();
    if (!p || !p->MoveCursor) {
        report(driver_ + ": no MoveCursor");
        return;
    }
    call("MoveCursor", [&] { p->MoveCursor(screen_, x, y); });
}

void Screen::recolorCursor(CursorPtr c, Bool displayed) {
    // A missing screen hook is skipped without a report.
    if (!driverReady("RecolorCursor") || !screen_->RecolorCursor)
        return;
    call("RecolorCursor", [&] { screen_->RecolorCursor(screen_, c, displayed); });
}

std::pair<uint16_t, uint16_t> Screen::queryBestSize(int cls, uint16_t width, uint16_t height) {
    // Without the hook the size comes back unchanged; the hook may change width and height in
    // place.
    if (!driverReady("QueryBestSize") || !screen_->QueryBestSize)
        return {width, height};
    call("QueryBestSize", [&] { screen_->QueryBestSize(cls, &width, &height, screen_); });
    return {width, height};
}

// ======================= sprite cursor =======================

#define HARNESS_SPRITE_SLOT(slot, callExpr)                                                        \
    SpriteCursorFuncs *f = sprite();                                                               \
    if (!f || !f->slot) {                                                                          \
        report(driver_ + ": no sprite " #slot);                                                    \
    } else {                                                                                       \
        call(#slot, [&] { callExpr; });                                                            \
    }

Bool Screen::spriteRealize(CursorPtr c) {
    Bool r = 0;
    // The macro declares f, reports a missing slot, and otherwise calls it through call(); r stays
    // 0 when the call is skipped or fails.
    HARNESS_SPRITE_SLOT(RealizeCursor, r = f->RealizeCursor(screen_, c));
    return r;
}

Bool Screen::spriteUnrealize(CursorPtr c) {
    Bool r = 0;
    HARNESS_SPRITE_SLOT(UnrealizeCursor, r = f->UnrealizeCursor(screen_, c));
    return r;
}

void Screen::spritePutUp(CursorPtr c, int x, int y, Pixel fg, Pixel bg) {
    HARNESS_SPRITE_SLOT(PutUpCursor, f->PutUpCursor(screen_, c, x, y, fg, bg));
}

void Screen::spriteSaveUnder(int x, int y, int w, int h) {
    HARNESS_SPRITE_SLOT(SaveUnderCursor, f->SaveUnderCursor(screen_, x, y, w, h));
}

void Screen::spriteRestoreUnder(int x, int y, int w, int h) {
    HARNESS_SPRITE_SLOT(RestoreUnderCursor, f->RestoreUnderCursor(screen_, x, y, w, h));
}

void Screen::spriteMove(CursorPtr c, int x, int y, int w, int h, int dx, int dy, Pixel fg,
                        Pixel bg) {
    HARNESS_SPRITE_SLOT(MoveCursor, f->MoveCursor(screen_, c, x, y, w, h, dx, dy, fg, bg));
}

void Screen::spriteChangeSave(int x, int y, int w, int h, int dx, int dy) {
    HARNESS_SPRITE_SLOT(ChangeSave, f->ChangeSave(screen_, x, y, w, h, dx, dy));
}

#undef HARNESS_SPRITE_SLOT

// A copy of the scene with the cursor at (x, y): a set mask bit shows fg where the source bit is 1
// and bg where it is 0; pixels off the canvas or past maxSize are left out.
ref::Canvas withSprite(const ref::Canvas &scene, const CursorRec &cursor, int x, int y, Pixel fg,
                       Pixel bg, int maxSize) {
    ref::Canvas c = scene;
    const CursorBits &b = *cursor.bits;
    const int w = std::min<int>(b.width, maxSize), h = std::min<int>(b.height, maxSize);
    // The stride follows the cursor's full width even when only maxSize columns are drawn, as the
    // bits are laid out for it.
    const int stride = PixmapBytePad(b.width, 1);
    for (int r = 0; r < h; r++)
        for (int col = 0; col < w; col++) {
            const int sx = x + col, sy = y + r;
            if (sx < 0 || sy < 0 || sx >= c.width || sy >= c.height)
                continue;
            const size_t at = static_cast<size_t>(r * stride + col / 8);
            const uint8_t bit = static_cast<uint8_t>(1 << (col % 8));
            if (!(b.mask[at] & bit))
                continue;
            c.put(sx, sy, ((b.source[at] & bit) ? fg : bg) & c.pixelMask());
        }
    return c;
}

SpriteRun driveSprite(Screen &s, CursorPtr cursor, const std::vector<DDXPointRec> &path,
                      const SpriteDrive &d) {
    // Moves the sprite cursor along `path` and compares the screen after each step with the scene
    // and the cursor drawn by withSprite; problems and counts of calls and checks go into the
    // result.
    SpriteRun run;
    if (!s.sprite()) {
        run.problems.push_back("the driver registered no sprite cursor");
        return run;
    }
    if (path.empty())
        return run;
    // The scene is the mirror before the cursor appears; each check makes its expected picture the
    // mirror, and the end puts the scene back.
    const ref::Canvas scene = s.mirror();
    const int side = d.saveSize;
    const int cw = std::min<int>(cursor->bits->width, d.maxCursor);
    const int ch = std::min<int>(cursor->bits->height, d.maxCursor);
    auto where = [](const char *what, int x, int y) {
        return std::string(what) + " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    };
    auto check = [&](const ref::Canvas &want, const std::string &what) {
        s.mirror() = want;
        ref::Diff diff = s.expectSame();
        run.checks++;
        if (diff.count)
            run.problems.push_back("after " + what + ": " + diff.describe());
    };
    auto drawn = [&](DDXPointRec p) {
        return withSprite(scene, *cursor, p.x, p.y, d.fg, d.bg, d.maxCursor);
    };
    // The saved square with the cursor in its middle, or (every other one)
    // in its bottom-right corner, so that the cursor also reaches the last
    // visible column and line of a square that starts off the screen.
    int squares = 0;
    auto around = [&](DDXPointRec p) {
        // The first square centres the cursor (k 2) and the next puts it in the bottom-right
        // corner (k 1), alternately: side 64 and a 16-pixel cursor at (100, 100) give (76, 76),
        // then (52, 52).
        const int k = squares++ % 2 ? 1 : 2;
        return DDXPointRec{static_cast<int16_t>(p.x - std::max(0, (side - cw) / k)),
                           static_cast<int16_t>(p.y - std::max(0, (side - ch) / k))};
    };
    auto inside = [&](DDXPointRec p, DDXPointRec sq) {
        // The cursor fits when all its cw by ch pixels lie in the square.
        return p.x >= sq.x && p.y >= sq.y && p.x + cw <= sq.x + side && p.y + ch <= sq.y + side;
    };

    // A failed realize is noted and the run goes on.
    if (!s.spriteRealize(cursor))
        run.problems.push_back("RealizeCursor returned 0");
    DDXPointRec sq = around(path[0]);
    s.spriteSaveUnder(sq.x, sq.y, side, side);
    s.spritePutUp(cursor, path[0].x, path[0].y, d.fg, d.bg);
    run.putUps++;
    check(drawn(path[0]), where("PutUpCursor at", path[0].x, path[0].y));
    for (size_t i = 1; i < path.size(); i++) {
        const DDXPointRec p = path[i];
        // A point whose cursor still fits the saved square is reached by one MoveCursor, its
        // offsets relative to the square.
        if (inside(p, sq)) {
            // The restore and the new drawing are one call: the old cursor
            // must be gone from the picture with the new one on it.
            s.spriteMove(cursor, sq.x, sq.y, side, side, p.x - sq.x, p.y - sq.y, d.fg, d.bg);
            run.moves++;
            run.restores++;
            check(drawn(p), where("MoveCursor to", p.x, p.y));
            continue;
        }
        const DDXPointRec next = around(p);
        // Otherwise ChangeSave gets the new square and the old one's place relative to it;
        // afterwards the screen must show the scene alone, before PutUpCursor draws at the new
        // point.
        s.spriteChangeSave(next.x, next.y, side, side, sq.x - next.x, sq.y - next.y);
        run.changeSaves++;
        run.restores++;
        check(scene, where("ChangeSave from", sq.x, sq.y) + where(" to", next.x, next.y));
        sq = next;
        s.spritePutUp(cursor, p.x, p.y, d.fg, d.bg);
        run.putUps++;
        check(drawn(p), where("PutUpCursor at", p.x, p.y));
    }
    // The last square is restored, so the screen must be the scene again, and the cursor is
    // unrealized.
    s.spriteRestoreUnder(sq.x, sq.y, side, side);
    run.restores++;
    check(scene, where("RestoreUnderCursor at", sq.x, sq.y));
    if (!s.spriteUnrealize(cursor))
        run.problems.push_back("UnrealizeCursor returned 0");
    s.mirror() = scene;
    return run;
}

std::vector<DDXPointRec> spriteEdgePath(int width, int height) {
    auto p = [](int x, int y) {
        return DDXPointRec{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    };
    const int w = width, h = height;
    // The path runs near and across every edge, off the left and top (negative coordinates) and
    // past the right and bottom; close pairs such as (20, 20) then (26, 23) can stay inside one
    // square and take the MoveCursor path.
    return {p(20, 20),       p(26, 23),        p(-3, 40),        p(-20, -10),
            p(-14, -6),      p(w / 2, -5),     p(w - 10, h / 2), p(w - 6, h / 2 + 5),
            p(w - 5, h - 7), p(w / 3, h - 20), p(w / 2, h / 2),  p(w / 2 + 7, h / 2 - 4)};
}

} // namespace harness
