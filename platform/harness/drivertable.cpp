/*
 * Reads the driver tables line by line into one Table of drivers and boards, checks the rules that
 * span several table files, and turns a board row into a grafinfo configuration. parse only
 * appends rows, so it is called once per file with the same Table, and check then looks at all of
 * them together. sourceTree gathers the tables found two directory levels under DRV_SOURCE_DIR,
 * parses and checks them once, and keeps the result for the process. configOf reads a board's
 * files through a Reader, so the same code serves the source tree and any reader a caller passes.
 */
#include "harness/drivertable.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

namespace drivertable {

namespace {

// A word of letters, digits, '_', '-' or '.', as board names, file names and adapter models are;
// it cannot hold '/' or a space, and the empty string is refused.
bool isName(const std::string &s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    });
}

// A C-style identifier: letters, digits and '_', not starting with a digit, so "pilo" and "_x2"
// pass while "2x" and "a-b" do not.
bool isIdentifier(const std::string &s) {
    return !s.empty() && !std::isdigit(static_cast<unsigned char>(s[0])) &&
           std::all_of(s.begin(), s.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
           });
}

// A decimal, 0x hexadecimal or negative integer that fits an int.
bool parseInt(const std::string &s, int &out) {
    if (s.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    // Base 0 makes strtoll read "0x1F" as hexadecimal and a leading 0 as octal, so "010" is 8;
    // `end` must reach the terminator, so "12abc" fails.
    long long v = std::strtoll(s.c_str(), &end, 0);
    // The range admits negative ints and unsigned values up to UINT_MAX: "0xFFFFFFFF" (or
    // 4294967295) passes and becomes -1 below, while "-2147483649" fails.
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > static_cast<long long>(UINT_MAX))
        return false;
    // Hexadecimal values up to 0xFFFFFFFF are bit patterns, as in grafinfo.
    out = static_cast<int>(static_cast<unsigned int>(v));
    return true;
}

// A separator at the very end yields no empty last item ("a," gives one item), but two in a row
// yield an empty one, which isName then refuses.
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(s);
    while (std::getline(in, item, sep))
        out.push_back(item);
    return out;
}

// Keeps the trailing slash, so "s3/pilo/drivers.txt" gives "s3/pilo/" and a bare name gives "",
// ready to prefix a file name; it also works on `where` strings such as "s3/pilo/drivers.txt:12",
// whose line number holds no slash.
std::string directoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A file the table names: in its own directory, never above it.
bool isLocalFile(const std::string &s) {
    // isName already keeps out '/', so the file lies directly in the table's directory; refusing
    // ".." also refuses names such as "a..b".
    return isName(s) && s.find("..") == std::string::npos;
}

} // namespace

// Builds e.g. "s3/pilo/pilo.graf DEPTH=4 +small.procs -opsflag=0": keys and options as the table
// wrote them, and the procedures file by its name alone, the table's directory cut off.
std::string Board::describe() const {
    std::string s = file;
    if (!keyText.empty())
        s += " " + keyText;
    if (!procedures.empty())
        s += " +" + procedures.substr(directoryOf(procedures).size());
    if (!serverArgText.empty())
        s += " " + serverArgText;
    return s;
}

const Driver *Table::driver(const std::string &name) const {
    for (const Driver &d : drivers)
        if (d.name == name)
            return &d;
    return nullptr;
}

const Board *Table::board(const std::string &id) const {
    for (const Board &b : boards)
        if (b.id == id)
            return &b;
    return nullptr;
}

const Board *Table::defaultBoard(const std::string &name) const {
    for (const Board &b : boards)
        if (b.driver == name && b.isDefault)
            return &b;
    return nullptr;
}

// The default board first, when there is one, then the other rows with run set, in table order;
// fuzz and replay rows have run clear and are left out.
std::vector<const Board *> Table::runBoards(const std::string &name) const {
    std::vector<const Board *> out;
    if (const Board *d = defaultBoard(name))
        out.push_back(d);
    for (const Board &b : boards)
        if (b.driver == name && b.run && !b.isDefault)
            out.push_back(&b);
    return out;
}

bool parse(const std::string &text, const std::string &path, Table &into, std::string &error) {
    const std::string dir = directoryOf(path);
    std::istringstream lines(text);
    int number = 0;
    // Lines are counted from 1, blank and comment lines included, so `where` ("PATH:LINE") points
    // at the line as an editor shows it.
    for (std::string line; std::getline(lines, line);) {
        number++;
        const std::string where = path + ":" + std::to_string(number);
        auto fail = [&](const std::string &why) {
            error = where + ": " + why;
            return false;
        };
        // Everything after the first '#' is dropped before the line is split into
        // whitespace-separated fields, so a '#' inside a field is a comment too.
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream in(line);
        std::vector<std::string> f;
        for (std::string w; in >> w;)
            f.push_back(w);
        if (f.empty())
            continue;
        if (f[0] == "driver") {
            if (f.size() < 3)
                return fail("want: driver NAME ADAPTER[,ADAPTER...] [EXPORT ...]");
            // The adapter list is one field split at commas; every field after it is an exported
            // name.
            Driver d{f[1], split(f[2], ','), {}, where};
            if (!isIdentifier(d.name))
                return fail("\"" + d.name + "\" is not a driver name");
            for (const std::string &a : d.adapters)
                if (!isName(a))
                    return fail("\"" + f[2] + "\" is not a list of adapter models");
            for (size_t i = 3; i < f.size(); i++) {
                if (!isIdentifier(f[i]))
                    return fail("\"" + f[i] + "\" is not an exported name");
                d.exports.push_back(f[i]);
            }
            into.drivers.push_back(std::move(d));
            continue;
        }
        struct Role {
            bool isDefault, run, fuzz, replayOnly;
        };
        // Each role word sets four flags at once; "replay" is a fuzz setup with run clear and
        // replayOnly set. Only these exact spellings are roles, so "fuzz,default" is refused.
        static const std::map<std::string, Role> kRoles = {
            {"default", {true, true, false, false}},    {"board", {false, true, false, false}},
            {"fuzz", {false, false, true, false}},      {"default,fuzz", {true, true, true, false}},
            {"board,fuzz", {false, true, true, false}}, {"replay", {false, false, true, true}},
        };
        auto role = kRoles.find(f[0]);
        if (role == kRoles.end())
            return fail("\"" + f[0] +
                        "\" is no statement (driver, default, board, fuzz or replay)");
        if (f.size() < 3)
            return fail("want: " + f[0] +
                        " DRIVER/BOARD FILE [KEY=VALUE ...] [-OPTION[=WORD] ...] [+PROCEDURES]");
        Board b;
        b.id = f[1];
        b.isDefault = role->second.isDefault;
        b.run = role->second.run;
        b.fuzz = role->second.fuzz;
        b.replayOnly = role->second.replayOnly;
        b.where = where;
        // The id splits at its first slash and isName refuses any further '/', so "pilo/512k"
        // gives driver "pilo" while "pilo/a/b" fails.
        size_t slash = b.id.find('/');
        if (slash == std::string::npos || !isIdentifier(b.id.substr(0, slash)) ||
            !isName(b.id.substr(slash + 1)))
            return fail("\"" + b.id + "\" is not DRIVER/BOARD");
        b.driver = b.id.substr(0, slash);
        if (!isLocalFile(f[2]))
            return fail("\"" + f[2] + "\" is not a file beside the table");
        // Stored with the table's directory in front, a path relative to the source tree, as
        // configOf's Reader expects.
        b.file = dir + f[2];
        for (size_t i = 3; i < f.size(); i++) {
            if (f[i][0] == '-') {
                // A server option word, its argument joined by '='.
                size_t eq = f[i].find('=');
                // Refuses "-" alone, "-=x" (no option name) and "-x=" (an empty word); "-x=a=b"
                // splits at its first '=', so the word is "a=b".
                if (f[i].size() < 2 || eq == 1 || eq + 1 == f[i].size())
                    return fail("\"" + f[i] + "\" is not -OPTION or -OPTION=WORD");
                b.serverArgs.push_back(f[i].substr(0, eq));
                if (eq != std::string::npos)
                    b.serverArgs.push_back(f[i].substr(eq + 1));
                b.serverArgText += (b.serverArgText.empty() ? "" : " ") + f[i];
                continue;
            }
            if (f[i][0] == '+') {
                // At most one '+' field, and it must be the row's last, so i + 1 must equal the
                // field count.
                if (!b.procedures.empty() || i + 1 != f.size() || !isLocalFile(f[i].substr(1)))
                    return fail("\"" + f[i] + "\": one +PROCEDURES file, last");
                b.procedures = dir + f[i].substr(1);
                continue;
            }
            size_t eq = f[i].find('=');
            int value = 0;
            // The key must be an identifier and the value a parseInt integer: "DEPTH=16" gives
            // ("DEPTH", 16), while "DEPTH=" and "=16" fail.
            if (eq == std::string::npos || !isIdentifier(f[i].substr(0, eq)) ||
                !parseInt(f[i].substr(eq + 1), value))
                return fail("\"" + f[i] + "\" is not KEY=VALUE with an integer value");
            b.keys.emplace_back(f[i].substr(0, eq), value);
            b.keyText += (b.keyText.empty() ? "" : " ") + f[i];
        }
        into.boards.push_back(std::move(b));
    }
    // On a bad line parse stops at it, and rows added from earlier lines stay in `into`.
    return true;
}

// Runs over the whole table once every file is parsed, since duplicates and driver references span
// files; the first violation gives false with `error` naming the later row and the earlier one.
bool check(const Table &t, std::string &error) {
    std::map<std::string, const Driver *> drivers;
    for (const Driver &d : t.drivers) {
        auto [it, fresh] = drivers.emplace(d.name, &d);
        if (!fresh) {
            error = d.where + ": driver " + d.name + " is already at " + it->second->where;
            return false;
        }
    }
    std::map<std::string, const Board *> ids, defaults;
    for (const Board &b : t.boards) {
        auto [it, fresh] = ids.emplace(b.id, &b);
        if (!fresh) {
            error = b.where + ": " + b.id + " is already at " + it->second->where;
            return false;
        }
        auto d = drivers.find(b.driver);
        // A board's driver must be declared in a table of the board's own directory (the directory
        // part of both `where` strings), not merely somewhere in the tree.
        if (d == drivers.end() || directoryOf(d->second->where) != directoryOf(b.where)) {
            error = b.where + ": " + b.id + ": no driver " + b.driver + " in this table";
            return false;
        }
        // Only default rows are counted, so a driver may have any number of board, fuzz and replay
        // rows but one default.
        if (b.isDefault) {
            auto [other, first] = defaults.emplace(b.driver, &b);
            if (!first) {
                error = b.where + ": " + b.id + ": " + b.driver + " has its default at " +
                        other->second->where;
                return false;
            }
        }
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> sourceTreeFiles() {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string root = DRV_SOURCE_DIR;
    // Names are sorted so tables are read in path order whatever order readdir returns; hidden
    // entries (".", ".." included) and directories named build* or out are skipped.
    auto subdirectories = [](const std::string &dir) {
        std::vector<std::string> names;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                struct stat st {};
                // Build trees inside the source tree are no driver families.
                if (n[0] == '.' || n.rfind("build", 0) == 0 || n == "out")
                    continue;
                // stat follows symbolic links, so a link to a directory counts as one.
                if (stat((dir + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    names.push_back(n);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const std::string &family : subdirectories(root))
        for (const std::string &source : subdirectories(root + "/" + family)) {
            const std::string rel = family + "/" + source + "/drivers.txt";
            std::ifstream in(root + "/" + rel, std::ios::binary);
            // A source directory without drivers.txt is skipped without a word; binary mode keeps
            // the text byte for byte.
            if (in)
                out.emplace_back(rel, std::string(std::istreambuf_iterator<char>(in),
                                                  std::istreambuf_iterator<char>()));
        }
    return out;
}

const Table &sourceTree() {
    // A function-local static is built once, on first use; if building throws, nothing is stored
    // and the next call tries again.
    static const Table table = [] {
        Table t;
        std::string error;
        for (const auto &[path, text] : sourceTreeFiles())
            if (!parse(text, path, t, error))
                throw std::runtime_error(error);
        if (!check(t, error))
            throw std::runtime_error(error);
        return t;
    }();
    return table;
}

// Only rows marked default, in table order; check has already ensured at most one per driver.
std::vector<const Board *> defaultBoards() {
    std::vector<const Board *> out;
    for (const Board &b : sourceTree().boards)
        if (b.isDefault)
            out.push_back(&b);
    return out;
}

Reader sourceTreeReader() {
    // Joins the path to DRV_SOURCE_DIR, the root the table's paths are relative to.
    return [](const std::string &path, std::string &text, std::string &error) {
        std::ifstream in(std::string(DRV_SOURCE_DIR) + "/" + path, std::ios::binary);
        if (!in) {
            error = path + ": cannot open file";
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    };
}

// Builds a local Config and moves it to `out` only on success, so `out` is untouched when reading
// or parsing fails; errors get the board id in front.
bool configOf(const Board &b, const Reader &read, graf::Config &out, std::string &error) {
    std::string text;
    graf::Config cfg;
    if (!read(b.file, text, error) || !graf::parse(text, b.file, cfg, error)) {
        error = b.id + ": " + error;
        return false;
    }
    // operator[] replaces the key or adds it when the file lacks it; as KeyMap says, that is no
    // lookup, so it never counts as a name the driver looked up.
    for (const auto &[key, value] : b.keys)
        cfg.ints[key] = value;
    if (!b.procedures.empty()) {
        graf::Config more;
        if (!read(b.procedures, text, error) || !graf::parse(text, b.procedures, more, error)) {
            error = b.id + ": " + error;
            return false;
        }
        // Only the second file's procedures are taken, its keys, flags, areas and adapter ignored;
        // a procedure of the same name replaces the board file's.
        for (auto &[name, code] : more.procedures)
            cfg.procedures[name] = code;
    }
    out = std::move(cfg);
    return true;
}

} // namespace drivertable
