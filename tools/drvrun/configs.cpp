/*
 * Serves drvrun's embedded configurations: it finds embedded files by their source-tree path,
 * parses and checks the embedded driver tables once, and applies KEY=VALUE settings to a parsed
 * configuration. `table()` and `tableError()` share one lazily built result, so the tables are
 * read once per process, whichever is called first. Board configurations come only from embedded
 * files, while `loadConfigFile` checks a path on disk before the grafinfo store reads it.
 */
#include "configs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <cstdint>

namespace drvrun {

namespace {

// Linear scan of the list up to its null-path entry; the first equal path wins, null when none
// matches.
const EmbeddedConfig *embeddedConfig(const std::string &path) {
    for (const EmbeddedConfig *c = embeddedConfigs(); c->path; c++)
        if (path == c->path)
            return c;
    return nullptr;
}

struct Parsed {
    drivertable::Table table;
    std::string error;
};

const Parsed &parsed() {
    // Built on first use. Parsing stops at the first table that fails, and the check runs only
    // when every table parsed. On any error the table is reset to empty, so callers never see a
    // half-filled one.
    static const Parsed p = [] {
        Parsed out;
        for (const EmbeddedConfig *t = embeddedTables(); t->path; t++)
            if (!drivertable::parse(std::string(t->text, t->size), t->path, out.table, out.error))
                break;
        if (out.error.empty())
            drivertable::check(out.table, out.error);
        if (!out.error.empty())
            out.table = drivertable::Table{};
        return out;
    }();
    return p;
}

// An integer as a grafinfo file writes it: decimal or 0x hexadecimal, with an
// optional minus sign, in 32 bits (0xFFFFFFFF is -1, as in the file).
bool integerValue(const std::string &text, int &out) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    i += negative;
    int base = 10;
    // The prefix counts only with a digit after it: "0x" alone stays base 10 and then fails on the
    // 'x'.
    if (text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return false;
    uint64_t v = 0;
    for (; i < text.size(); i++) {
        const int c = std::tolower(static_cast<unsigned char>(text[i]));
        int digit = c >= '0' && c <= '9'                 ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                         : -1;
        if (digit < 0)
            return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Checked after every digit, so v stays within 32 bits and the next multiply cannot
        // overflow 64 bits.
        if (v > 0xFFFFFFFFu)
            return false;
    }
    // "-2147483648" (v 0x80000000) is the lowest value accepted.
    if (negative && v > 0x80000000u)
        return false;
    // Unsigned negation gives the two's-complement bits: "-1" and "0xFFFFFFFF" both become -1.
    const uint32_t bits = static_cast<uint32_t>(negative ? 0u - v : v);
    out = static_cast<int>(static_cast<int32_t>(bits));
    return true;
}

} // namespace

bool wellFormedSetting(const std::string &setting, std::string &error) {
    // The key is everything before the first '='. The value may be empty or hold further '='
    // signs, and a setting without '=' is refused.
    const size_t eq = setting.find('=');
    const std::string key = setting.substr(0, eq);
    const bool keyOk = !key.empty() && !std::isdigit(static_cast<unsigned char>(key[0])) &&
                       std::all_of(key.begin(), key.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                       });
    if (eq != std::string::npos && keyOk)
        return true;
    error = "\"" + setting + "\" is not KEY=VALUE with KEY a grafinfo key";
    return false;
}

bool applySettings(const std::vector<std::string> &settings, graf::Config &cfg,
                   std::string &error) {
    for (const std::string &setting : settings) {
        // Returns at the first bad setting; the settings before it stay applied to `cfg`.
        if (!wellFormedSetting(setting, error))
            return false;
        const size_t eq = setting.find('=');
        const std::string key = setting.substr(0, eq), value = setting.substr(eq + 1);
        int number = 0;
        // A string key stays a string. Otherwise an integer value sets an integer key, even a new
        // one: "DEPTH=16" gives ints["DEPTH"] 16.
        if (cfg.strings.count(key)) {
            cfg.strings[key] = value;
        } else if (integerValue(value, number)) {
            cfg.ints[key] = number;
        } else if (cfg.ints.count(key)) {
            error =
                setting + ": " + key + " is an integer key, \"" + value + "\" is not an integer";
            return false;
        } else {
            cfg.strings[key] = value;
        }
    }
    return true;
}

std::vector<std::string> adaptersOf(const std::string &driver) {
    const drivertable::Driver *d = table().driver(driver);
    if (!d)
        return {};
    std::vector<std::string> adapters = d->adapters;
    std::sort(adapters.begin(), adapters.end());
    return adapters;
}

const drivertable::Table &table() {
    return parsed().table;
}

const std::string &tableError() {
    return parsed().error;
}

const drivertable::Board *boardFor(const std::string &driver, const std::string &board) {
    // A named board is looked up as "driver/board".
    return board.empty() ? table().defaultBoard(driver) : table().board(driver + "/" + board);
}

bool loadBoardConfig(const drivertable::Board &b, graf::Config &out, std::string &error) {
    // Reader for `configOf`: it resolves paths against the embedded files only, never the file
    // system.
    auto read = [](const std::string &path, std::string &text, std::string &why) {
        const EmbeddedConfig *c = embeddedConfig(path);
        if (!c) {
            why = path + " was not embedded";
            return false;
        }
        text.assign(c->text, c->size);
        return true;
    };
    return drivertable::configOf(b, read, out, error);
}

bool loadConfigFile(const std::string &path, graf::Config &out, std::string &error) {
    out = graf::Config{};
    // Why a file cannot be opened (missing, not readable) is said with it.
    // Only a regular file is opened here: opening a pipe or a device may
    // block or act.
    struct stat st {};
    int fd = -1;
    // Only a failed stat, or a failed open of a regular file, reports errno here. The open only
    // tests readability, and its descriptor is closed at once.
    if (stat(path.c_str(), &st) != 0 ||
        (S_ISREG(st.st_mode) && (fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0)) {
        error = path + ": cannot open file: " + std::strerror(errno);
        return false;
    }
    if (fd >= 0)
        ::close(fd);
    // The store reads only a regular file of bounded size: a directory, a
    // pipe or a device is refused before anything is read from it.
    return graf::load(path, out, error);
}

} // namespace drvrun
