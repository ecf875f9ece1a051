// Replays the fuzz inputs through the same target bodies the fuzz build runs
// under libFuzzer: the seed corpus (a few shards per target) and every input
// that once found a fault (one test each, under its file name). Inputs for
// faults not fixed yet wait in fuzz/pending and run only when asked
// (--gtest_also_run_disabled_tests). As under libFuzzer, the draw target
// keeps its screen from one input to the next; a test case frees it at its
// end.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/config_target.cpp"
#include "fuzz/draw_target.cpp"

namespace {

using Body = std::vector<std::string> (*)(const uint8_t *, size_t);

struct Input {
    std::string target; // "draw" or "config"
    std::string path;
    std::string name;
};

// How an input appears in test output.
void PrintTo(const Input &in, std::ostream *os) {
    *os << in.target << "/" << in.name;
}

Body bodyOf(const std::string &target) {
    return target == "draw" ? fuzzdraw::run : fuzzconfig::run;
}

std::vector<Input> filesIn(const std::string &dir, const std::string &target) {
    std::string full = std::string(DRV_SOURCE_DIR) + "/fuzz/" + dir + "/" + target;
    std::vector<Input> out;
    if (DIR *d = opendir(full.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.' && std::string(e->d_name).find('.') == std::string::npos)
                out.push_back({target, full + "/" + e->d_name, e->d_name});
        closedir(d);
    }
    std::sort(out.begin(), out.end(),
              [](const Input &a, const Input &b) { return a.name < b.name; });
    return out;
}

std::vector<Input> filesOf(const std::string &dir) {
    std::vector<Input> all = filesIn(dir, "draw"), config = filesIn(dir, "config");
    all.insert(all.end(), config.begin(), config.end());
    return all;
}

std::vector<std::string> replayFile(const std::string &target, const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return {"cannot read " + path};
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)),
                              std::istreambuf_iterator<char>());
    return bodyOf(target)(data.data(), data.size());
}

// What a stored input must decode to: NAME.expect beside it holds lines
// each of which is part of what the target says the input decoded to (the
// config target's edits, the draw target's steps). So an input that decodes
// to something else once the target changes fails, though the fault it
// guards would no longer show.
std::vector<std::string> expected(const Input &in) {
    std::vector<std::string> lines;
    std::ifstream f(in.path + ".expect");
    for (std::string line; std::getline(f, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// An input that fails only after another (what a driver kept from an
// earlier screen) is stored with that one beside it as NAME.before, which
// replays first in the same process and must pass as well.
std::vector<std::string> replay(const Input &in) {
    std::vector<std::string> failures;
    if (std::ifstream(in.path + ".before"))
        for (const std::string &f : replayFile(in.target, in.path + ".before"))
            failures.push_back("before it: " + f);
    for (const std::string &f : replayFile(in.target, in.path))
        failures.push_back(f);
    const std::string decoded = fuzz::decoded();
    for (const std::string &line : expected(in))
        if (decoded.find(line) == std::string::npos)
            failures.push_back("it decodes to \"" + fuzz::shown(decoded) + "\", without \"" +
                               fuzz::shown(line) + "\"");
    return failures;
}

// Test names may hold only letters, digits and underscores.
std::string testName(const testing::TestParamInfo<Input> &info) {
    std::string n = info.param.target + "_" + info.param.name;
    for (char &c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
}

std::vector<uint8_t> bytesOf(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

// The setup an input names on its first line.
std::string setupOf(const Input &in) {
    std::vector<uint8_t> data = bytesOf(in.path);
    auto end = std::find(data.begin(), data.end(), '\n');
    return std::string(data.begin(), end);
}

template <class Param> class FuzzTest : public testing::TestWithParam<Param> {
  protected:
    void TearDown() override { fuzzdraw::releaseScreen(); }
};

class FuzzInput : public FuzzTest<Input> {};

TEST_P(FuzzInput, Replays) {
    for (const std::string &failure : replay(GetParam()))
        ADD_FAILURE() << failure;
}

INSTANTIATE_TEST_SUITE_P(Regression, FuzzInput, testing::ValuesIn(filesOf("regressions")),
                         testName);
INSTANTIATE_TEST_SUITE_P(DISABLED_Pending, FuzzInput, testing::ValuesIn(filesOf("pending")),
                         testName);

// The seeds: many small inputs, in a few shards per target so that they run
// side by side.
constexpr int kSeedShards = 8;

struct Shard {
    std::string target;
    int index;
};

void PrintTo(const Shard &s, std::ostream *os) {
    *os << s.target << " " << s.index << "/" << kSeedShards;
}

std::vector<Shard> shards() {
    std::vector<Shard> out;
    for (const char *target : {"draw", "config"})
        for (int i = 0; i < kSeedShards; i++)
            out.push_back({target, i});
    return out;
}

std::string shardName(const testing::TestParamInfo<Shard> &info) {
    return info.param.target + std::to_string(info.param.index);
}

class FuzzSeeds : public FuzzTest<Shard> {};

// A shard's seeds setup by setup, so that one screen serves many in turn.
TEST_P(FuzzSeeds, Replay) {
    std::vector<Input> seeds = filesIn("corpus", GetParam().target), shard;
    EXPECT_GE(seeds.size(), static_cast<size_t>(kSeedShards)) << "too few seeds";
    for (size_t i = static_cast<size_t>(GetParam().index); i < seeds.size(); i += kSeedShards)
        shard.push_back(seeds[i]);
    std::stable_sort(shard.begin(), shard.end(),
                     [](const Input &a, const Input &b) { return setupOf(a) < setupOf(b); });
    for (const Input &seed : shard)
        for (const std::string &failure : replay(seed))
            ADD_FAILURE() << seed.name << ": " << failure;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, FuzzSeeds, testing::ValuesIn(shards()), shardName);

// Every input that once found a fault says what it must decode to.
TEST(FuzzInputs, EveryRegressionSaysWhatItDecodesTo) {
    for (const Input &in : filesOf("regressions"))
        EXPECT_FALSE(expected(in).empty()) << in.target << "/" << in.name << ".expect";
}

// Generated inputs are written in the current format, which must pick from
// every entry of every table: a format added later to read old inputs as
// they were read must not become the one new inputs are made in.
TEST(FuzzInputs, TheCurrentFormatPicksFromEveryTableWhole) {
    using fuzzconfig::kFormats;
    ASSERT_GE(fuzzconfig::currentFormat(), 1);
    ASSERT_LE(fuzzconfig::currentFormat(), fuzzconfig::knownFormats());
    const fuzzconfig::Format &now = kFormats[size_t(fuzzconfig::currentFormat() - 1)];
    EXPECT_EQ(now.intKeys, int(fuzzconfig::kIntKeys.size()));
    EXPECT_TRUE(now.keyPlaces.empty());
    EXPECT_EQ(now.procedures, int(fuzzconfig::kProcedures.size()));
    EXPECT_EQ(now.asked, int(fuzzconfig::kAsked.size()));
    EXPECT_TRUE(now.allOnesFill);
    const int layouts = static_cast<int>(fuzzconfig::piloLayouts().layouts.size());
    EXPECT_EQ(now.piloLayouts, layouts);
    EXPECT_EQ(now.counts.values, int(fuzzconfig::kValues.size()));
    EXPECT_EQ(now.counts.stringKeys, int(fuzzconfig::kStringKeys.size()));
    EXPECT_EQ(now.counts.stringValues, int(fuzzconfig::kStringValues.size()));
    EXPECT_EQ(now.counts.units, int(fuzzconfig::kUnits.size()));
    EXPECT_EQ(now.counts.deltas, int(fuzzconfig::kDeltas.size()));
    for (size_t i = 0; i < kFormats.size(); i++) {
        const fuzzconfig::Format &f = kFormats[i];
        EXPECT_LE(f.piloLayouts, layouts) << "format " << i + 1;
        EXPECT_LE(f.counts.values, now.counts.values) << "format " << i + 1;
        EXPECT_LE(f.edits, now.edits) << "format " << i + 1;
        EXPECT_LE(f.extraSwitches, now.extraSwitches) << "format " << i + 1;
        EXPECT_LE(f.intKeys, int(fuzzconfig::kIntKeys.size())) << "format " << i + 1;
        for (int place : f.keyPlaces)
            EXPECT_LT(place, int(fuzzconfig::kIntKeys.size())) << "format " << i + 1;
    }
    // The draw target's current format reads by every rule it has.
    ASSERT_GE(fuzzdraw::kCurrentFormat, 1);
    ASSERT_LE(fuzzdraw::kCurrentFormat, fuzzdraw::knownFormats());
    const fuzzdraw::Format &draw = fuzzdraw::kFormats[fuzzdraw::kCurrentFormat - 1];
    EXPECT_TRUE(draw.longLists && draw.allOnes && draw.boxCaps && draw.oneSwitch);
    for (const fuzzdraw::Format &f : fuzzdraw::kFormats)
        EXPECT_LE(f.steps, draw.steps);
}

// Every stored input names a setup the driver tables have.
TEST(FuzzInputs, EveryStoredInputNamesASetup) {
    for (const char *dir : {"corpus", "regressions", "pending"})
        for (const Input &in : filesOf(dir)) {
            std::vector<uint8_t> data = bytesOf(in.path);
            fuzz::Input body(nullptr, 0);
            std::string error;
            EXPECT_NE(fuzz::openInput(data.data(), data.size(), body, error), nullptr)
                << dir << "/" << in.target << "/" << in.name << ": " << error;
        }
}

// The bulk bytes an input's seed stands for never change: stored inputs
// draw the images and bitmaps they drew when they were found. Each word of
// the generator gives eight bytes, lowest first, the last word cut short.
TEST(FuzzInputs, BulkBytesAreTheGeneratorsWordsLowestByteFirst) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{13}, size_t{64}}) {
        fuzz::Bulk words(0x1234), bulk(0x1234);
        std::vector<uint8_t> want(std::max<size_t>(n, 1));
        uint64_t w = 0;
        for (size_t i = 0; i < want.size(); i++) {
            if (i % 8 == 0)
                w = words.next();
            want[i] = static_cast<uint8_t>(w >> (8 * (i % 8)));
        }
        EXPECT_EQ(bulk.bytes(n), want) << n << " bytes";
    }
    // The first word of seed 0, as the generator has always made it.
    EXPECT_EQ(fuzz::Bulk(0).next(), 0xE220A8397B1DCDAFull);
}

// Setups swapped in for one test, the source tree's put back at its end.
class OtherSetups {
  public:
    explicit OtherSetups(std::vector<fuzz::Setup> s) {
        fuzzdraw::releaseScreen();
        fuzz::useSetups(std::move(s));
    }
    ~OtherSetups() {
        fuzzdraw::releaseScreen();
        fuzz::useSetups(fuzz::setupsOf(drivertable::sourceTree()));
    }
};

// An input keeps its driver and board when a setup is added in front of the
// one it names (and the others move), and one whose setup is gone fails to
// load with one line instead of running on another.
TEST(FuzzInputs, KeepTheirSetupWhenSetupsAreAddedOrRemoved) {
    const std::vector<Input> regressions = filesIn("regressions", "draw");
    ASSERT_FALSE(regressions.empty());
    const Input &stored = regressions.front();
    std::vector<uint8_t> data = bytesOf(stored.path);
    fuzz::Input body(nullptr, 0);
    std::string error;
    const fuzz::Setup *before = fuzz::openInput(data.data(), data.size(), body, error);
    ASSERT_NE(before, nullptr) << error;
    const std::string id = before->id, driver = before->driver, board = before->board->describe();

    // A table with a new setup in front of every other.
    drivertable::Table grown = drivertable::sourceTree();
    drivertable::Board added = *grown.board(id);
    added.id = added.driver + "/added-in-front";
    added.keys.emplace_back("PIXWIDTH", 96);
    grown.boards.insert(grown.boards.begin(), added);
    {
        OtherSetups swap(fuzz::setupsOf(grown));
        ASSERT_EQ(fuzz::setups().front().id, added.id);
        const fuzz::Setup *after = fuzz::openInput(data.data(), data.size(), body, error);
        ASSERT_NE(after, nullptr) << error;
        EXPECT_EQ(after->id, id);
        EXPECT_EQ(after->driver, driver);
        EXPECT_EQ(after->board->describe(), board);
        for (const std::string &failure : fuzzdraw::run(data.data(), data.size()))
            ADD_FAILURE() << stored.name << ": " << failure;
    }

    // The same table without that setup.
    drivertable::Table shrunk = drivertable::sourceTree();
    std::erase_if(shrunk.boards, [&](const drivertable::Board &b) { return b.id == id; });
    {
        OtherSetups swap(fuzz::setupsOf(shrunk));
        EXPECT_EQ(fuzz::openInput(data.data(), data.size(), body, error), nullptr);
        EXPECT_EQ(error, "no setup named \"" + id + "\" (the driver tables list the setups)");
        EXPECT_EQ(fuzzdraw::run(data.data(), data.size()), std::vector<std::string>{error});
        EXPECT_EQ(fuzzconfig::run(data.data(), data.size()), std::vector<std::string>{error});
    }
}

// The driver tables swapped for others for one test, the source tree's put
// back at its end.
class OtherTables {
  public:
    explicit OtherTables(const drivertable::Table &t) {
        fuzzdraw::releaseScreen();
        fuzz::useTable(&t);
    }
    ~OtherTables() {
        fuzzdraw::releaseScreen();
        fuzz::useTable(nullptr);
    }
};

// What every stored config input that says what it decodes to (a
// regression) decodes to, by file name.
std::map<std::string, std::string> decodedConfigInputs() {
    std::map<std::string, std::string> out;
    for (const Input &in : filesIn("regressions", "config")) {
        replayFile(in.target, in.path);
        out[in.name] = fuzz::decoded();
    }
    return out;
}

// A board added at the end of the tables changes what no stored input
// decodes to. The pilo board added here is the one whose layout (2 MB at
// depth 4 on a 1024-pixel engine line) is narrower than the one a pilo input
// whose depth was edited to 4 takes: read with every layout the tables
// show, that input's engine keys would follow it.
TEST(FuzzInputs, ABoardAddedAtTheEndOfTheTablesChangesNoDecoding) {
    const std::map<std::string, std::string> before = decodedConfigInputs();
    ASSERT_NE(before.at("pilo-depth-edited-engine-geometry").find("ENGINELINE=2048"),
              std::string::npos);

    drivertable::Table grown = drivertable::sourceTree();
    drivertable::Board added = *grown.board("pilo/2m-120x90");
    added.id = "pilo/added-at-the-end";
    for (const auto &[key, value] :
         {std::pair{"DEPTH", 4}, std::pair{"ENGINELINE", 1024}, std::pair{"ENGINEBITS", 4}})
        added.keys.emplace_back(key, value);
    grown.boards.push_back(added);
    ASSERT_EQ(fuzzconfig::piloLayoutsOf(grown).layouts.size(),
              fuzzconfig::piloLayouts().layouts.size() + 1)
        << "the added board shows no layout of its own";

    OtherTables swap(grown);
    for (const auto &[name, decoded] : decodedConfigInputs())
        EXPECT_EQ(decoded, before.at(name)) << name;
}

// The screen an input left is freed when the test ends, as every case
// that runs the draw target does.
class FuzzDrawFormats : public testing::Test {
  protected:
    void TearDown() override { fuzzdraw::releaseScreen(); }
};

// Each format of the draw target reads the same bytes as the target read
// them when inputs of that format were stored: a list length in the top
// sixteen values of its byte is a long list only in formats 1 and 3
// (else a length modulo the short range), a colour's first byte gives all
// ones except in format 4, a box over more than an input's pixels is made
// shorter and a second console switch ends an input only in format 1. What
// a step reads shows in the steps that follow it.
TEST_F(FuzzDrawFormats, ReadTheSameBytesAsTheTargetDidThen) {
    const std::string small = "pilo/160x120", large = "lomvi8/640x480";
    // No random screen, then a step: DrawPoints (9) with a length byte,
    // points of two one-byte coordinates, a colour, an alu, a plane mask;
    // or ConsoleSwitch (16).
    std::vector<uint8_t> longList = {0x00, 9, 0xF0};
    longList.resize(longList.size() + 80, 0x00); // 40 points, or 18 and more steps
    longList.push_back(0x10);                    // the colour's byte after 40 points
    // One point; a colour byte of 16 gives all ones alone, else it is a flag
    // and a byte; then the alu, its high bits unless the second byte is 0,
    // the plane mask, and the next step.
    const std::vector<uint8_t> colour = {0x00, 9, 0x01, 0x00, 0x00, 0x10, 0x01, 0x01, 0x00, 0x10};
    const std::vector<uint8_t> switches = {0x00, 16, 16, 16};
    // DrawSolidRects (4) of one box over the whole 640 x 480 screen: made
    // 409 rows high, it leaves the input's pixels below the bound and a row
    // to pick (the next byte); whole, it ends the input.
    const std::vector<uint8_t> wholeScreen = {0x00, 4,    0x01, 0x03, 0x80, 0x02, 0x03, 0xE0,
                                              0x01, 0x00, 0x10, 0x01, 0x01, 0x00, 0x10};
    const struct {
        const std::string &setup;
        const std::vector<uint8_t> &body;
        int format;
        std::string decoded; // what it decodes to, or begins with when `whole` is false
        bool whole;
    } cases[] = {
        {small, longList, 1, "DrawPoints", true},
        {small, longList, 3, "DrawPoints", true},
        {small, longList, 2, "DrawPoints FillRects", false},
        {small, longList, 4, "DrawPoints FillRects", false},
        {small, colour, 1, "DrawPoints ConsoleSwitch", true},
        {small, colour, 2, "DrawPoints ConsoleSwitch", true},
        {small, colour, 4, "DrawPoints", true},
        {small, switches, 1, "ConsoleSwitch ConsoleSwitch", true},
        {small, switches, 2, "ConsoleSwitch ConsoleSwitch ConsoleSwitch", true},
        {small, switches, 3, "ConsoleSwitch ConsoleSwitch ConsoleSwitch", true},
        {large, wholeScreen, 1, "DrawSolidRects ConsoleSwitch", true},
        {large, wholeScreen, 3, "DrawSolidRects", true},
    };
    for (const auto &c : cases) {
        const fuzz::Setup *setup = fuzz::findSetup(c.setup);
        ASSERT_NE(setup, nullptr) << c.setup;
        const std::vector<uint8_t> input = fuzz::inputFor(*setup, c.format, c.body);
        for (const std::string &failure : fuzzdraw::run(input.data(), input.size()))
            ADD_FAILURE() << "format " << c.format << ": " << failure;
        const std::string decoded = fuzz::decoded();
        if (c.whole)
            EXPECT_EQ(decoded, c.decoded) << c.setup << " format " << c.format;
        else
            EXPECT_EQ(decoded.rfind(c.decoded + " ", 0), 0u)
                << c.setup << " format " << c.format << ": " << decoded;
    }
}

// Generated inputs share the fuzzing time evenly over the families however
// much more an input of one costs than one of another, even where the
// target would always stay on the setup it ran last; each setup of a family
// gets its turns; stored inputs take no share; the summary counts both.
TEST(FuzzShares, TimeIsSharedEvenlyOverFamilies) {
    std::vector<fuzz::Setup> setups = {
        {"slow/a", "slow", "", nullptr, {}, "s3/slow"},
        {"mid/a", "mid", "", nullptr, {}, "ati/mid"},
        {"mid/b", "mid", "", nullptr, {}, "ati/mid"},
        {"quick/a", "quick", "", nullptr, {}, "cirrus/quick"},
    };
    std::map<std::string, double> cost = {
        {"slow/a", 0.02}, {"mid/a", 0.002}, {"mid/b", 0.001}, {"quick/a", 0.0001}};
    fuzz::Shares shares(setups);
    // Stored inputs of the slow family first: they cost much and count for
    // nothing.
    for (int i = 0; i < 100; i++)
        shares.spent(setups[0], 1.0, false);
    std::map<std::string, double> family, setup;
    double total = 0;
    const fuzz::Setup *last = &setups[0];
    while (total < 6) {
        const fuzz::Setup &s = shares.next(*last);
        shares.spent(s, cost[s.id], true);
        family[s.family] += cost[s.id];
        setup[s.id] += cost[s.id];
        total += cost[s.id];
        last = &s;
    }
    for (const auto &[name, seconds] : family)
        EXPECT_NEAR(seconds, total / 3, fuzz::Shares::kSlice + 0.02) << name;
    EXPECT_NEAR(setup["mid/a"], setup["mid/b"], 2 * fuzz::Shares::kSlice);
    const std::string summary = shares.summary();
    EXPECT_EQ(summary.rfind("s3/slow ", 0), 0u) << summary;
    EXPECT_NE(summary.find(" + 100, ati/mid "), std::string::npos) << summary;
}

// A board the table keeps for its stored inputs alone (role `replay`) is a
// setup they still load on, but no generated input goes to it: not where
// the target would stay on it, nor when its family's turn comes.
TEST(FuzzShares, ReplaySetupsTakeNoGeneratedInputs) {
    drivertable::Table table;
    std::string error;
    ASSERT_TRUE(drivertable::parse("driver old vga\n"
                                   "replay old/big big.graf\n"
                                   "fuzz   old/small big.graf PIXWIDTH=64\n",
                                   "x/old/drivers.txt", table, error))
        << error;
    std::vector<fuzz::Setup> setups = fuzz::setupsOf(table);
    ASSERT_EQ(setups.size(), 2u);
    EXPECT_FALSE(setups[0].generated);
    EXPECT_FALSE(table.boards[0].run);
    EXPECT_TRUE(setups[1].generated);
    setups.push_back({"other/a", "other", "", nullptr, {}, "y/other"});

    fuzz::Shares shares(setups);
    std::map<std::string, int> inputs;
    const fuzz::Setup *last = &setups[0];
    for (int i = 0; i < 400; i++) {
        const fuzz::Setup &s = shares.next(i % 3 == 0 ? setups[0] : *last);
        shares.spent(s, 0.01, true);
        inputs[s.id]++;
        last = &s;
    }
    EXPECT_EQ(inputs["old/big"], 0);
    EXPECT_GT(inputs["old/small"], 100);
    EXPECT_GT(inputs["other/a"], 100);
}

// Inputs that name no setup: an empty one (libFuzzer's first) does
// nothing; one of an older form, or of a format newer than the target's,
// fails with one line that says so, in both targets.
TEST(FuzzInputs, AnInputThatNamesNoSetupOrFormat) {
    const std::vector<uint8_t> empty, newline = {'\n'};
    for (const std::vector<uint8_t> *in : {&empty, &newline}) {
        EXPECT_TRUE(fuzzdraw::run(in->data(), in->size()).empty());
        EXPECT_TRUE(fuzzconfig::run(in->data(), in->size()).empty());
    }
    const std::string setup = fuzz::setups().front().id;
    const struct {
        std::string input, failure;
    } cases[] = {
        {std::string("\x07\0\0\x03\x01", 5), "the input names no setup on its first line"},
        {setup + "\n\x03\x01", "the input's first line \"" + setup + "\" names no format"},
        {setup + " x\n\x03", "the input's first line \"" + setup + " x\" names no format"},
        {setup + " 0\n", "the input's first line \"" + setup + " 0\" names no format"},
        {setup + " 999\n", "the input is of format 999, newer than this target's"},
        {"no/such\x01 1\n", "no setup named \"no/such\\x01\""},
    };
    for (const auto &c : cases)
        for (auto body : {fuzzdraw::run, fuzzconfig::run}) {
            const auto *data = reinterpret_cast<const uint8_t *>(c.input.data());
            std::vector<std::string> failures = body(data, c.input.size());
            ASSERT_EQ(failures.size(), 1u) << fuzz::shown(c.input);
            EXPECT_EQ(failures[0].rfind(c.failure, 0), 0u) << failures[0];
        }
}

} // namespace
