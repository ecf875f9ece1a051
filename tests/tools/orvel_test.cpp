// orvel as its users run it: a child process on a simulated machine built
// from a board file, its output, exit status and port trace.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives an empty string, so a run that wrote no trace reads back as
// zero trace lines.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits at newlines. A final newline adds no empty line, and empty text gives an empty vector, so
// vector sizes count lines as written.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Each instance owns a fresh directory made from the template. The destructor removes it and
// everything in it, so every case starts with no leftover trace, out or err files.
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/orvel_test_XXXXXX";
        path_ = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    // Writes the content byte for byte and returns the full path, ready to be quoted into an orvel
    // argument list.
    std::string file(const std::string &name, const std::string &content) const {
        std::string p = path(name);
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::string path(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

struct Outcome {
    int status = -1;
    std::string out, err;
    std::vector<std::string> trace;
};

// The arguments are spliced into the shell command unquoted, so callers must quote any path
// themselves. A child killed by a signal gets status -1. The trace is always read from the
// directory's "trace" file, whether or not the arguments asked for one.
Outcome orvel(const TempDir &dir, const std::string &args) {
    const std::string out = dir.path("out"), err = dir.path("err");
    const std::string cmd =
        std::string("'") + ORVEL_PATH + "' " + args + " >'" + out + "' 2>'" + err + "'";
    Outcome r;
    const int st = std::system(cmd.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = readFile(out);
    r.err = readFile(err);
    r.trace = lines(readFile(dir.path("trace")));
    return r;
}

// Every test board names the zandel adapter and a memory range; the keys given are appended after
// those two lines.
std::string board(const std::string &keys) {
    return "adapter zandel\nmemory 0x12000000 0x1000000\n" + keys;
}

struct Case {
    const char *name;
    const char *board; // null: the embedded default board
    int status;
    const char *out;
    size_t traceLines; // privilege call and port accesses; 0: no trace expected
};

// Each configuration byte is one index write and one data read, so a probe
// that stops after the vendor has 1 + 2 * 2 trace lines, after the device
// 1 + 4 * 2, and a full probe 1 + 6 * 2.
const Case kCases[] = {
    {"DefaultBoard", nullptr, 0, "0X1200\n", 13},
    {"BaseBytes0And0x12", "string BUS = \"vlb\"\nint CFG_BASE = 0x1200\n", 0, "0X1200\n", 13},
    {"BaseZero", "string BUS = \"vlb\"\nint CFG_BASE = 0\n", 0, "0\n", 13},
    {"HighBase", "string BUS = \"vlb\"\nint CFG_BASE = 0xFD01\n", 0, "0XFD01\n", 13},
    {"WrongVendor", "string BUS = \"vlb\"\nint CHIP_VENDOR = 0x100F\n", 1, "", 5},
    {"WrongDevice", "string BUS = \"vlb\"\nint CHIP_DEVICE = 0x9001\n", 1, "", 9},
    {"BoardOnPci", "string BUS = \"pci\"\n", 1, "", 5},
};

class OrvelProbe : public ::testing::TestWithParam<Case> {};

TEST_P(OrvelProbe, PrintsTheBaseOfABoardAnsweringOnTheVlBusOnly) {
    const Case &c = GetParam();
    TempDir dir;
    std::string args = "--trace '" + dir.path("trace") + "'";
    if (c.board)
        args += " --board '" + dir.file("board.graf", board(c.board)) + "'";
    const Outcome r = orvel(dir, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.trace.size(), c.traceLines) << readFile(dir.path("trace"));
    EXPECT_EQ(r.trace[0], "sysi86 112, 3") << "the privilege comes before any port";
    // Odd trace lines must be index writes to 0x9100 and even lines data reads from 0x9104, so a
    // read never comes before its index. Only the prefix is checked, because the values differ
    // from board to board.
    for (size_t i = 1; i < r.trace.size(); i++) {
        const std::string want = i % 2 ? "out8 0x9100 <- " : "in8 0x9104 -> ";
        EXPECT_EQ(r.trace[i].rfind(want, 0), 0u) << "line " << i << ": " << r.trace[i];
    }
    // Vendor, device and base bytes in that order.
    const char *indices[] = {"0x00", "0x01", "0x02", "0x03", "0x12", "0x13"};
    // k walks the index list two trace lines at a time. A 13-line trace checks all six indices; a
    // 5-line trace checks only 0x00 and 0x01, the vendor bytes.
    for (size_t i = 1, k = 0; i < r.trace.size(); i += 2, k++)
        EXPECT_EQ(r.trace[i], std::string("out8 0x9100 <- ") + indices[k]);
}

INSTANTIATE_TEST_SUITE_P(Boards, OrvelProbe, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct BadUse {
    const char *name;
    const char *args; // @ stands for the scratch directory
    const char *message;
};

// Messages are matched as prefixes of the single stderr line, so "BUS is" covers whatever the
// message goes on to say.
const BadUse kBadUses[] = {
    {"UnknownOption", "--verbose", "orvel: unknown argument \"--verbose\""},
    {"StrayArgument", "board.graf", "orvel: unknown argument \"board.graf\""},
    {"BoardWithoutFile", "--board", "orvel: --board needs a file name"},
    {"MissingBoardFile", "--board @/none.graf", "orvel: @/none.graf: cannot open file"},
    {"BoardOfNoModel", "--board @/nomodel.graf", "orvel: @/nomodel.graf: no adapter model"},
    {"EmptyBoardFile", "--board @/empty.graf",
     "orvel: @/empty.graf: names no adapter (a line \"adapter MODEL\"; orvel looks for zandel)"},
    {"BoardTheModelCannotBe", "--board @/isa.graf", "orvel: @/isa.graf: zandel board: BUS is"},
    {"TraceCannotBeWritten", "--trace @/no/such/dir", "orvel: @/no/such/dir: cannot write"},
};

// path("") ends in a slash, so the substring is the directory itself. Every '@' is replaced, in
// both the arguments and the expected message.
std::string atDir(std::string s, const TempDir &dir) {
    for (size_t at; (at = s.find('@')) != std::string::npos;)
        s.replace(at, 1, dir.path("").substr(0, dir.path("").size() - 1));
    return s;
}

// Each bad use gets its own directory holding three boards: one naming an unknown adapter, an
// empty one, and a zandel board on the isa bus.
TEST(OrvelUsage, BadInputIsOneLineAndStatus2) {
    for (const BadUse &b : kBadUses) {
        TempDir dir;
        dir.file("nomodel.graf", "adapter nosuchboard\n");
        dir.file("empty.graf", "");
        dir.file("isa.graf", board("string BUS = \"isa\"\n"));
        const Outcome r = orvel(dir, atDir(b.args, dir));
        EXPECT_EQ(r.status, 2) << b.name;
        EXPECT_EQ(r.out, "") << b.name;
        const std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), 1u) << b.name << ": " << r.err;
        EXPECT_EQ(err[0].rfind(atDir(b.message, dir), 0), 0u) << b.name << ": " << err[0];
    }
}

// x.graf is never created, so status 0 for "--board x.graf --help" means help is answered without
// opening the board. The "--verbose" case shows that an unknown option does not win over it
// either.
TEST(OrvelUsage, HelpSaysHowToRunIt) {
    // Anywhere on the line, whatever else it holds.
    for (const char *args : {"--help", "-h", "--board x.graf --help", "--verbose --help"}) {
        TempDir dir;
        const Outcome r = orvel(dir, args);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_EQ(r.out.rfind("usage: orvel [--board FILE] [--trace FILE] [--help|-h]\n", 0), 0u)
            << r.out;
        EXPECT_EQ(r.err, "") << args;
    }
}

} // namespace
