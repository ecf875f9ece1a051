// Fuzz target: a driver's example configuration with values taken from the
// input (sizes, depths, pitches, memory sizes and areas, keys dropped or
// added, procedures that fail or answer otherwise), through Probe and Init
// as the server calls them. Any configuration must either give a working screen (it draws as
// the reference renderer does and frees everything it took) or make the
// driver return 0 after saying why (ErrorF or FatalError). Nothing may
// crash, touch memory outside the simulated areas, or trip a device model.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_common.h"

namespace fuzzconfig {

namespace {

constexpr int kMaxEdits = 12;
// The stand-in mirrors the whole screen in host memory; larger screens than
// this are no configuration a board could hold anyway.
constexpr int64_t kMaxScreenPixels = int64_t{1} << 23;
constexpr uint32_t kMaxAreaLength = 0x1000000;

// Every table below only ever grows at its end; what an input picks from is
// the first entries the input's format gives (kFormats).
const std::vector<std::string> kIntKeys = {
    "PIXWIDTH", "PIXHEIGHT", "DEPTH", "PITCH", "MEMSIZE", "PIXBYTES", "MON_WIDTH", "MON_HEIGHT",
    "WINDOWADDR", "CURSORADDR", "FUZZ_EXTRA", "PIXELSIZE", "MEM_OFFSET", "RAMDAC", "CLOCK_TYPE",
    "PIXCLOCK", "OEM",
    // libquarn: its cursor switch and timing overrides
    "HWCURSOR", "PixelClk", "HVisible", "HFrontPorch", "HSync", "HBackPorch", "VVisible",
    "VFrontPorch", "VSync", "VBackPorch", "InterlaceEnable", "HSyncPol", "VSyncPol"};

// How many entries of the value tables below (kValues, kStringKeys,
// kStringValues, kUnits, kDeltas) a format picks from.
struct ValueCounts {
    int values, stringKeys, stringValues, units, deltas;
};

// The value tables as every format up to 12 knew them.
constexpr ValueCounts kFirstValues = {40, 2, 6, 16, 13};

// The pilo layouts (piloLayouts()) every format up to 12 that lets the
// pilo engine keys follow an edited memory and depth picks from.
constexpr int kFirstPiloLayouts = 9;

// What the decisions of one format pick from: the integer keys, the kinds of
// edit (edit()), the switches that stand in for FUZZ_EXTRA among the keys of
// other types (none: FUZZ_EXTRA is a key like the others), whether the
// first fill of the drawing check may be in all ones, and how many of the
// procedure names of kProcedures the procedure edits pick from (none: they
// pick by place among the board's own procedures, which moves when a board
// file gains one).
struct Format {
    int intKeys;
    int edits;
    int extraSwitches;
    bool allOnesFill;
    // The integer keys by their place in kIntKeys, where a format picks from
    // others than the first `intKeys`.
    std::vector<int> keyPlaces = {};
    int procedures = 0;
    int asked = 0; // of kAsked, with `procedures`
    // How many of the pilo layouts the driver tables show (piloLayouts(),
    // in the tables' order) the pilo board's engine keys follow an edited
    // memory and depth by (piloGeometry); 0: they do not follow. A pilo
    // board added to the tables adds its layout at the end, which only a
    // format that counts it reads.
    int piloLayouts = kFirstPiloLayouts;
    ValueCounts counts = kFirstValues;
};

// The formats, format 1 first; a table that grows, or a decision that reads
// the input otherwise, makes a new format at the end (and kCurrentFormat
// names it), and the old ones stay, so a stored input keeps its meaning.
const std::vector<Format> kFormats = {
    {11, 8, 0, false, {}, 0, 0, 0}, // 1
    {11, 9, 0, false, {}, 0, 0, 0}, // 2: procedures that answer otherwise
    {11, 9, 0, true},               // 3: the first fill sometimes in all ones, pilo layouts
    {16, 9, 0, true},               // 4: the pixel size, memory offset, RAMDAC and clock keys
    {17, 9, 0, true},               // 5: OEM
    {16, 10, 0, true},              // 6: string keys changed or dropped
    {11, 9, 5, true},               // 7: the glyph cache, USEDFB and FBTYPE switches
    {30, 10, 5, true},              // 8: the quarn cursor and timing keys; all of the above
    {24,
     9,
     0,
     true,
     {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 17,
      18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}}, // 9: format 3 and the quarn keys
    {30, 11, 5, true},             // 10: string keys set to text from the input
    {30, 11, 5, true, {}, 11, 2},  // 11: procedures by name
    {11, 9, 0, true, {}, 0, 0, 0}, // 12: format 3 before the pilo layouts followed edits
};

// The procedures the example boards define, by name; a board without the
// one picked is left as it is.
const std::vector<std::string> kProcedures = {
    "SetGraphics",     "SetText",          "SetMode",    "SetTimings",
    "InstalledMemory", "VideoBIOS",        "InitDac",    "GetScreenPitch",
    "UnblankScreen",   "SetDisplayOffset", "BlankScreen"};

const Format &formatOf(const fuzz::Input &in) {
    return kFormats[static_cast<size_t>(std::clamp(in.format(), 1, int(kFormats.size())) - 1)];
}

const std::string &intKey(fuzz::Input &in) {
    const Format &f = formatOf(in);
    if (f.keyPlaces.empty())
        return in.pick(kIntKeys, f.intKeys);
    return kIntKeys[static_cast<size_t>(in.pick(f.keyPlaces))];
}

// String keys a driver chooses by (the frame buffer's form, the board's
// class), and values for them: the exact ones, near misses and none.
const std::vector<std::string> kStringKeys = {"FBTYPE", "CLASS"};
const std::vector<std::string> kStringValues = {"BANK", "bank", "", "x", "LINEAR", "BANK "};

// Values for integer keys and answers, and (kUnits, kDeltas) near what the
// drivers ask the configuration about.
const std::vector<int> kValues = {
    0,       -1,       1,        2,        4,        7,        8,        15,      16,      24,
    32,      64,       320,      480,      600,      640,      768,      800,     1023,    1024,
    1152,    1280,     1600,     1920,     2048,     2400,     4096,     0x8000,  0xA0000, 0xC0000,
    0xFC000, 0x100000, 0x180000, 0x200000, 0x3FFFFF, 0x400000, 0x800000, INT_MAX, INT_MIN, -1024};
const std::vector<int> kUnits = {0,  1,  2,  4,  8,  15,   16,    24,
                                 31, 32, 33, 63, 64, 0xFF, 0x100, 0x7FFF};
const std::vector<int> kDeltas = {-8, -4, -3, -2, -1, 1, 2, 3, 4, 7, 8, 64, 1024};

int value(fuzz::Input &in) {
    switch (in.range(0, 3)) {
    case 0:
        return static_cast<int>(in.u32());
    case 1:
        return in.range(-4, 4100);
    default:
        return in.pick(kValues, formatOf(in).counts.values);
    }
}

int intValue(const graf::Config &cfg, const char *name) {
    auto it = cfg.ints.find(name);
    return it == cfg.ints.end() ? 0 : it->second;
}

// An answer for a procedure: anything, or near what the drivers ask the
// configuration about (video memory in 64 KB units, the bytes of a row).
int answer(fuzz::Input &in, const graf::Config &cfg) {
    switch (in.range(0, 3)) {
    case 0:
        return value(in);
    case 1:
        return in.flag() ? in.pick(kUnits, formatOf(in).counts.units)
                         : (intValue(cfg, "MEMSIZE") >> 16) + in.range(-2, 2);
    case 2: {
        int64_t row =
            int64_t{intValue(cfg, "PIXWIDTH")} * ((int64_t{intValue(cfg, "DEPTH")} + 1) / 8);
        int64_t v =
            in.flag() ? row + in.pick(kDeltas, formatOf(in).counts.deltas) : row * in.range(0, 4);
        return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
    }
    default:
        return in.range(-8, 8);
    }
}

// Procedures a driver reads the answer of (a table that only grows at its
// end, as kProcedures).
const std::vector<std::string> kAsked = {"InstalledMemory", "GetScreenPitch"};
// Where a procedure that answers otherwise keeps its own code.
const std::string kOwnCode = "FuzzOwnCode";

// Procedures named in FUZZ_KEEP_PROCEDURES (comma-separated) are never made
// to fail, removed or made to answer otherwise, and integer keys named in
// FUZZ_KEEP_KEYS are never set, dropped or given another type: the edit is
// passed over, so a run can look past a known fault without changing what
// any input means.
bool kept(const std::string &name) {
    return fuzz::listed(fuzz::envList("FUZZ_KEEP_PROCEDURES"), name);
}

bool keptKey(const std::string &name) {
    return fuzz::listed(fuzz::envList("FUZZ_KEEP_KEYS"), name);
}

// `name` runs as before (so does whatever it programs), then answers `v`.
// The memory size is never more than the board has (MEMSIZE, in the 64 KB
// units the configurations count in): a larger answer describes another
// board, one the driver cannot tell from this one.
void answerWith(graf::Config &cfg, const std::string &name, int v) {
    std::string own = kOwnCode + name;
    if (!cfg.procedures.count(own))
        cfg.procedures[own] = cfg.procedures[name];
    // The same parameters, so that the driver's arguments still fit.
    int count = graf::parameterCount(graf::makeHandle(cfg), own);
    std::string params;
    for (int i = 1; i <= count; i++)
        params += (i > 1 ? ", p" : "p") + std::to_string(i);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(v));
    std::string text = "procedure " + name + (count > 0 ? "(" + params + ")" : "") +
                       " {\n    r = call " + own + (count > 0 ? " " + params : "") +
                       "\n    result = " + hex + "\n";
    if (name == "InstalledMemory")
        text += "    if result < 0 || result > ($MEMSIZE >> 16) {\n"
                "        result = $MEMSIZE >> 16\n"
                "    }\n";
    text += "}\n";
    graf::Config parsed;
    std::string error;
    if (!graf::parse(text, cfg.source, parsed, error))
        throw std::logic_error(error);
    cfg.procedures[name] = parsed.procedures.at(name);
}

// One change to the configuration; `log` says what it was.
void edit(fuzz::Input &in, graf::Config &cfg, std::vector<std::string> &failing, std::string &log) {
    switch (in.range(0, formatOf(in).edits - 1)) {
    case 0:
    case 1:
    case 2: {
        const std::string &key = intKey(in);
        const int v = value(in);
        if (keptKey(key)) {
            log += " " + key + ":kept";
            break;
        }
        cfg.ints[key] = v;
        log += " " + key + "=" + std::to_string(v);
        break;
    }
    case 3: {
        const std::string &key = intKey(in);
        if (keptKey(key)) {
            log += " " + key + ":kept";
            break;
        }
        cfg.ints.erase(key);
        log += " -" + key;
        break;
    }
    case 4: // a procedure that exists but does not run
        if (formatOf(in).procedures > 0) {
            const std::string &name = in.pick(kProcedures, formatOf(in).procedures);
            if (!cfg.procedures.count(name))
                log += " " + name + ":absent";
            else if (kept(name))
                log += " " + name + ":kept";
            else {
                failing.push_back(name);
                log += " " + name + ":fails";
            }
        } else if (!cfg.procedures.empty()) {
            auto it = cfg.procedures.begin();
            std::advance(it, in.range(0, static_cast<int>(cfg.procedures.size()) - 1));
            if (kept(it->first)) {
                log += " " + it->first + ":kept";
                break;
            }
            failing.push_back(it->first);
            log += " " + it->first + ":fails";
        }
        break;
    case 5: // a procedure that is not there
        if (formatOf(in).procedures > 0) {
            const std::string &name = in.pick(kProcedures, formatOf(in).procedures);
            if (!cfg.procedures.count(name)) {
                log += " " + name + ":absent";
            } else if (kept(name)) {
                log += " " + name + ":kept";
            } else {
                log += " -" + name;
                cfg.procedures.erase(name);
            }
        } else if (!cfg.procedures.empty()) {
            auto it = cfg.procedures.begin();
            std::advance(it, in.range(0, static_cast<int>(cfg.procedures.size()) - 1));
            if (kept(it->first)) {
                log += " " + it->first + ":kept";
                break;
            }
            log += " -" + it->first;
            cfg.procedures.erase(it);
        }
        break;
    case 6: // a memory area of another size or place, or none
        if (!cfg.areas.empty()) {
            size_t i = static_cast<size_t>(in.range(0, static_cast<int>(cfg.areas.size()) - 1));
            int how = in.range(0, 3);
            std::string name = cfg.areas[i].name.empty() ? "MEMORY" : cfg.areas[i].name;
            if (how == 0)
                cfg.areas.erase(cfg.areas.begin() + static_cast<long>(i));
            else if (how == 1)
                cfg.areas[i].length = static_cast<uint32_t>(in.range(0, 1 << 24) & ~0xFFF);
            else if (how == 2)
                cfg.areas[i].length =
                    static_cast<uint32_t>(in.pick(kValues, formatOf(in).counts.values)) %
                    kMaxAreaLength;
            else
                cfg.areas[i].physBase = in.u32() & ~0xFFFu;
            log += how == 0 ? " -" + name
                            : " " + name + "@" + std::to_string(cfg.areas[i].physBase) + "+" +
                                  std::to_string(cfg.areas[i].length);
        }
        break;
    case 7: { // keys of other types under known names
        const std::string &key = intKey(in);
        if (key == "FUZZ_EXTRA" && formatOf(in).extraSwitches > 0) {
            // In its place, the string and flag keys that choose how a
            // screen is drawn: set, changed or dropped.
            switch (in.range(0, formatOf(in).extraSwitches - 1)) {
            case 0:
                cfg.strings["GLYPH_CACHE"] = in.flag() ? "YES" : "NO";
                log += " GLYPH_CACHE=" + cfg.strings["GLYPH_CACHE"];
                break;
            case 1:
                cfg.strings.erase("GLYPH_CACHE");
                log += " -GLYPH_CACHE";
                break;
            case 2:
                if (std::find(cfg.flags.begin(), cfg.flags.end(), "USEDFB") == cfg.flags.end())
                    cfg.flags.push_back("USEDFB");
                log += " USEDFB";
                break;
            case 3:
                cfg.flags.erase(std::remove(cfg.flags.begin(), cfg.flags.end(), "USEDFB"),
                                cfg.flags.end());
                log += " -USEDFB";
                break;
            default:
                cfg.strings["FBTYPE"] = in.flag() ? "BANK" : "FLAT";
                log += " FBTYPE=" + cfg.strings["FBTYPE"];
                break;
            }
            break;
        }
        const bool asString = in.flag();
        if (keptKey(key)) {
            log += " " + key + ":kept";
            break;
        }
        if (asString)
            cfg.strings[key] = "x";
        else
            cfg.flags.push_back(key);
        log += " " + key + ":other-type";
        break;
    }
    case 9: { // a string key changed or dropped
        const std::string &key = in.pick(kStringKeys, formatOf(in).counts.stringKeys);
        if (in.flag()) {
            cfg.strings.erase(key);
            log += " -" + key;
        } else {
            cfg.strings[key] = in.pick(kStringValues, formatOf(in).counts.stringValues);
            log += " " + key + "=\"" + fuzz::shown(cfg.strings[key]) + "\"";
        }
        break;
    }
    case 10: { // a string key set to any text
        const std::string &key = in.pick(kStringKeys, formatOf(in).counts.stringKeys);
        cfg.strings[key] = in.text(8);
        log += " " + key + "=\"" + fuzz::shown(cfg.strings[key]) + "\"";
        break;
    }
    default: { // a procedure that runs but answers otherwise
        if (formatOf(in).procedures > 0) {
            // Mostly the ones whose answer a driver reads.
            const std::string name = in.range(0, 3) > 0
                                         ? in.pick(kAsked, formatOf(in).asked)
                                         : in.pick(kProcedures, formatOf(in).procedures);
            const int v = answer(in, cfg);
            if (!cfg.procedures.count(name))
                log += " " + name + ":absent";
            else if (kept(name))
                log += " " + name + ":kept";
            else {
                answerWith(cfg, name, v);
                log += " " + name + ":answers=" + std::to_string(v);
            }
            break;
        }
        std::vector<std::string> asked, any;
        for (const auto &[name, code] : cfg.procedures) {
            if (name.rfind(kOwnCode, 0) == 0)
                continue;
            any.push_back(name);
            if (std::find(kAsked.begin(), kAsked.end(), name) != kAsked.end())
                asked.push_back(name);
        }
        if (any.empty())
            break;
        std::string name = !asked.empty() && in.range(0, 3) > 0 ? in.pick(asked) : in.pick(any);
        int v = answer(in, cfg);
        if (kept(name)) {
            log += " " + name + ":kept";
            break;
        }
        answerWith(cfg, name, v);
        log += " " + name + ":answers=" + std::to_string(v);
        break;
    }
    }
}

// The pilo board's geometry keys (the engine's line, its bits a pixel, the
// byte halves) stand for what the mode leaves, and the pilo mode follows the
// memory and the depth: once those are edited the keys follow them, or the
// board would be one that no mode makes and no driver can tell from the one
// it was told of. The layouts are the ones the driver tables' pilo boards
// show (every row, whatever its role), in the tables' order, the first an
// input's format counts: for the memory and depth, the narrowest line that
// holds the width, else the widest; a memory none of them has takes the
// default board's; a depth none has is one the driver refuses, and the keys
// stay.
struct Layout {
    int memory, depth, line, bits, halves;
};

struct PiloLayouts {
    std::vector<Layout> layouts; // each memory, depth and line once
    int defaultMemory;           // the default board's
};

constexpr const char *kPiloAdapter = "s3_pilo";
constexpr int kPiloMemory = 0x100000; // when a configuration gives none

int keyOr(const graf::Config &cfg, const char *name, int fallback) {
    auto it = cfg.ints.find(name);
    return it == cfg.ints.end() ? fallback : it->second;
}

PiloLayouts piloLayoutsOf(const drivertable::Table &table) {
    PiloLayouts out{{}, kPiloMemory};
    for (const drivertable::Board &b : table.boards) {
        graf::Config cfg;
        std::string error;
        if (!drivertable::configOf(b, drivertable::sourceTreeReader(), cfg, error))
            throw std::runtime_error(error);
        if (cfg.adapter != kPiloAdapter)
            continue;
        Layout l{keyOr(cfg, "MEMSIZE", kPiloMemory), keyOr(cfg, "DEPTH", 0),
                 keyOr(cfg, "ENGINELINE", 0), keyOr(cfg, "ENGINEBITS", 0),
                 keyOr(cfg, "BYTEHALVES", 0)};
        if (std::none_of(out.layouts.begin(), out.layouts.end(), [&](const Layout &o) {
                return o.memory == l.memory && o.depth == l.depth && o.line == l.line;
            }))
            out.layouts.push_back(l);
        if (b.isDefault)
            out.defaultMemory = l.memory;
    }
    return out;
}

// The layouts of the tables in use, read again when they change.
const PiloLayouts &piloLayouts() {
    static uint64_t readAt = ~uint64_t{0};
    static PiloLayouts layouts;
    if (readAt != fuzz::tableChanges()) {
        layouts = piloLayoutsOf(fuzz::table());
        readAt = fuzz::tableChanges();
    }
    return layouts;
}

// Sets the engine keys for the first `count` layouts; what it set, as the
// edits are told (empty when it set nothing).
std::string piloGeometry(graf::Config &cfg, int count) {
    if (cfg.adapter != kPiloAdapter || count <= 0)
        return "";
    const PiloLayouts &all = piloLayouts();
    const auto layouts =
        std::span(all.layouts).first(std::min(static_cast<size_t>(count), all.layouts.size()));
    const int depth = keyOr(cfg, "DEPTH", 0), width = keyOr(cfg, "PIXWIDTH", 0);
    int memory = keyOr(cfg, "MEMSIZE", kPiloMemory);
    auto has = [&](int m) {
        return std::any_of(layouts.begin(), layouts.end(),
                           [&](const Layout &l) { return l.memory == m; });
    };
    if (!has(memory))
        memory = all.defaultMemory;
    const Layout *pick = nullptr;
    for (const Layout &l : layouts) {
        if (l.memory != memory || l.depth != depth)
            continue;
        const bool holds = l.line >= width, held = pick && pick->line >= width;
        if (!pick || (holds && (!held || l.line < pick->line)) ||
            (!holds && !held && l.line > pick->line))
            pick = &l;
    }
    if (!pick)
        return ""; // no layout: the driver refuses it
    cfg.ints["ENGINELINE"] = pick->line;
    cfg.ints["ENGINEBITS"] = pick->bits;
    cfg.ints["BYTEHALVES"] = pick->halves;
    return " ENGINELINE=" + std::to_string(pick->line) +
           " ENGINEBITS=" + std::to_string(pick->bits) +
           " BYTEHALVES=" + std::to_string(pick->halves);
}

bool screenTooLarge(const graf::Config &cfg) {
    auto key = [&](const char *name) -> int64_t {
        auto it = cfg.ints.find(name);
        return it == cfg.ints.end() ? 0 : std::max(it->second, 0);
    };
    int64_t w = key("PIXWIDTH"), h = key("PIXHEIGHT");
    return w * h > kMaxScreenPixels || w > 0x7FFF || h > 0x7FFF;
}

// A configuration's own procedure stopping on a runtime error (an absent
// key it reads, say) is the configuration's fault, not the driver's: the
// procedure counts as not run and the driver must cope with that.
bool procedureError(const graf::Config &cfg, const std::string &m) {
    return m.rfind(cfg.source + ":", 0) == 0 && m.find(": procedure ") != std::string::npos;
}

// A small drawing check on a screen that came up: the corners and edges,
// where a screen that does not fit its memory shows it. Pixels are compared
// when the stand-in knows where the screen lies (the sizing keys are the
// example's own); otherwise the device models still catch every access
// outside video memory.
void draw(harness::Screen &s, fuzz::Input &in, bool comparePixels,
          std::vector<std::string> &failures) {
    int w = s.width(), h = s.height();
    if (w <= 0 || h <= 0)
        return; // nothing to draw on
    comparePixels = comparePixels && s.screenMemory();
    if (comparePixels)
        s.fillRandom(in.u32());
    // The first fill after start-up, sometimes in all ones (a colour a driver
    // may take for its own "nothing loaded yet" mark).
    uint32_t fg = 0;
    int alu = 0;
    if (formatOf(in).allOnesFill) {
        fg = in.range(0, 7) == 0 ? ~0u : in.u32() & s.allPlanes();
        alu = in.range(0, 15);
    } else {
        alu = in.range(0, 15);
        fg = in.u32() & s.allPlanes();
    }
    GCPtr gc = s.createGC({.alu = alu, .fg = fg});
    if (!gc)
        return;
    auto cx = [&](int v) { return static_cast<int16_t>(std::clamp(v, 0, w)); };
    auto cy = [&](int v) { return static_cast<int16_t>(std::clamp(v, 0, h)); };
    s.fillRects(gc, {{0, 0, cx(w), cy(1)},
                     {cx(w - 33), cy(h - 17), cx(w), cy(h)},
                     {cx(w / 3), cy(h / 3), cx(w / 2), cy(h / 2)}});
    int cw = std::min(40, w), ch = std::min(8, h);
    s.copyRect({0, cy(h - ch), cx(cw), cy(h)}, {cx(w - cw), 0});
    s.drawPoints({{static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1)}},
                 in.u32() & s.allPlanes());
    if (!comparePixels)
        return;
    ref::Diff d = s.expectSame();
    if (d.count > 0)
        failures.push_back("drawing on the new screen differs: " + d.describe());
}

} // namespace

namespace {

std::vector<std::string> check(const fuzz::Setup &setup, fuzz::Input &in, std::string &context) {
    std::vector<std::string> failures;
    if (fuzz::skipped(setup))
        return failures;
    graf::Config cfg = fuzz::configFor(setup);
    std::vector<std::string> failing;
    std::string log;
    for (int n = in.range(0, kMaxEdits); n > 0; n--)
        edit(in, cfg, failing, log);
    // The engine keys the pilo board's layouts give an edited memory and
    // depth are part of what the input decodes to.
    log += piloGeometry(cfg, formatOf(in).piloLayouts);
    fuzz::decoded() = log;
    graf::Config example = fuzz::configFor(setup);
    bool sizesAsExample = true;
    for (const char *key : {"PIXWIDTH", "PIXHEIGHT", "DEPTH", "PITCH", "PIXBYTES"})
        sizesAsExample = sizesAsExample && cfg.ints.count(key) == example.ints.count(key) &&
                         (!cfg.ints.count(key) || cfg.ints.at(key) == example.ints.at(key));
    context = setup.id + " (" + setup.board->describe() + ")" + (log.empty() ? "" : " with" + log);
    if (std::getenv("FUZZ_VERBOSE"))
        std::fprintf(stderr, "config: %s\n", context.c_str());
    if (screenTooLarge(cfg))
        return failures;

    std::vector<std::string> reported;
    // Each input on a server of its own (its screen-private indices would
    // pile up otherwise).
    fuzz::freshServer();
    uint64_t serial = server::allocationCount();
    server::clearErrorMessages();
    std::unique_ptr<harness::Screen> screen;
    try {
        screen = std::make_unique<harness::Screen>(
            setup.driver, cfg,
            harness::Options{.reporter = [&](const std::string &m) { reported.push_back(m); },
                             .serverArgs = setup.serverArgs});
    } catch (const std::invalid_argument &) {
        // The adapter models refuse boards that were never made (a memory
        // size the chip cannot have, an aperture it does not decode): no
        // driver meets those.
        sim::Machine::current().setFailureHandler(nullptr);
        graf::releaseAll();
        return failures;
    }
    harness::Screen &s = *screen;
    // Nothing reads the access trace here, and no input depends on how long
    // a wait for the display takes.
    s.machine().setTracing(false);
    s.machine().setTimeMayJump(true);
    for (const std::string &p : failing)
        graf::setProcedureFails(s.grafinfo(), p, true);
    auto collect = [&] {
        for (const std::string &m : reported)
            if (!procedureError(cfg, m))
                failures.push_back(m);
        reported.clear();
    };
    collect(); // what building the adapter for this configuration said

    bool probed = s.probe();
    collect();
    if (!probed || !failures.empty())
        return failures;
    bool up = s.init();
    collect();
    if (!up) {
        // Refusing is fine; refusing without a word is not.
        if (server::errorMessages().empty() && s.fatalMessage().empty() && failures.empty())
            failures.push_back(setup.driver + " Init returned 0 without a message");
        return failures;
    }
    s.createRoot();
    collect();
    if (failures.empty() && s.winOps())
        draw(s, in, sizesAsExample, failures);
    collect();
    // The server ends: the console gets the display back before the close,
    // so a driver that keeps the adapter's mode in process-wide state sets
    // it again on the next input's hardware.
    s.setText();
    collect();
    s.freeScreen();
    collect();
    std::vector<server::Block> left = server::liveBlocksSince(serial);
    if (!left.empty())
        failures.push_back(std::to_string(left.size()) +
                           " allocated block(s) still held after FreeScreen");
    return failures;
}

} // namespace

int knownFormats() {
    return static_cast<int>(kFormats.size());
}

// The format generated inputs are written in: the one that picks from all of
// every table. Not always the last: a format that reads old inputs as they
// were read when stored may be added after it.
constexpr int kCurrentFormat = 11;

int currentFormat() {
    return kCurrentFormat;
}

std::vector<std::string> run(const uint8_t *data, size_t size) {
    fuzz::decoded().clear();
    fuzz::Input in(data, size);
    std::string error;
    const fuzz::Setup *setup = fuzz::openInput(data, size, in, error, knownFormats());
    if (!setup)
        return error.empty() ? std::vector<std::string>{} : std::vector<std::string>{error};
    std::string context;
    std::vector<std::string> failures = check(*setup, in, context);
    for (std::string &f : failures)
        f = context + ": " + f;
    return failures;
}

} // namespace fuzzconfig

DRV_FUZZ_TARGET("config", fuzzconfig::run)

#ifdef DRV_FUZZ_ENTRY
extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

// libFuzzer's mutations of the decisions; seven in eight inputs keep their
// setup, the others take any; a family that has had its share of the time
// gives way to the one that has had least (fuzz::Shares).
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize,
                                          unsigned seed) {
    auto choose = [](const fuzz::Setup *own, unsigned s) -> const fuzz::Setup & {
        const std::vector<fuzz::Setup> &all = fuzz::setups();
        return fuzz::shares().next(own && s % 8 != 0 ? *own : all[(s >> 3) % all.size()]);
    };
    return fuzz::mutateDecisions(data, size, maxSize, seed, fuzzconfig::currentFormat(), choose,
                                 LLVMFuzzerMutate);
}
#endif
