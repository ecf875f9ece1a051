// scripts/check-layers.py on a small tree of its own: a stand-in of three
// layers and a family of two drivers with a shared folder. Each case adds one
// include line to one file and expects the script's verdict; an include in
// angle brackets that names a header of the tree is held to the same rules
// as a quoted one, and one the tree does not have is the system's.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct Line {
    const char *name;
    const char *file;  // where the line goes, from the tree's root
    const char *text;  // the include line
    const char *fault; // the report's line ("" when the tree passes)
};

void PrintTo(const Line &l, std::ostream *os) {
    *os << l.name;
}

void write(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class CheckLayers : public ::testing::TestWithParam<Line> {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/check_layers_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        write(root_ / "platform/CMakeLists.txt", "add_standin_layer(machine)\n"
                                                 "add_standin_layer(models)\n"
                                                 "add_standin_layer(server)\n");
        write(root_ / "platform/machine/machine.h", "#pragma once\n");
        write(root_ / "platform/machine/machine.cpp", "#include \"machine/machine.h\"\n");
        write(root_ / "platform/models/acme/acme.cpp", "#include \"machine/machine.h\"\n");
        write(root_ / "platform/server/server.h", "#pragma once\n");
        write(root_ / "include/nfb.h", "#pragma once\n");
        write(root_ / "include/hw/vga.h", "#pragma once\n");
        write(root_ / "fam/common/shared.h", "#pragma once\n");
        write(root_ / "fam/one/drivers.txt", "driver one\n");
        write(root_ / "fam/one/one.cpp", "#include \"nfb.h\"\n");
        write(root_ / "fam/two/drivers.txt", "driver two\n");
        write(root_ / "fam/two/two.h", "#pragma once\n");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // The script's exit status and what it wrote to its error output.
    int run(std::string &err) {
        const std::string cmd = "python3 '" + std::string(DRV_SOURCE_DIR) +
                                "/scripts/check-layers.py' '" + root_.string() +
                                "' 2>&1 >/dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        if (!p)
            return -1;
        char buf[256];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            err.append(buf, n);
        const int st = pclose(p);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    fs::path root_;
};

TEST_P(CheckLayers, JudgesTheAddedInclude) {
    const Line &l = GetParam();
    std::ofstream(root_ / l.file, std::ios::app) << l.text << "\n";
    std::string err;
    const int status = run(err);
    if (*l.fault == '\0') {
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(status, 1) << err;
        EXPECT_EQ(err, "check-layers: " + std::string(l.fault) + "\ncheck-layers: 1 fault(s)\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Includes, CheckLayers,
    ::testing::Values(
        Line{"OwnLayer", "platform/machine/machine.cpp", "#include <machine/machine.h>", ""},
        Line{"LowerLayer", "platform/server/server.h", "#include <machine/machine.h>", ""},
        Line{"HigherLayerQuoted", "platform/machine/machine.cpp", "#include \"server/server.h\"",
             "platform/machine/machine.cpp:2: #include \"server/server.h\": layer machine "
             "includes the higher layer server"},
        Line{"HigherLayerAngled", "platform/machine/machine.cpp", "#include <server/server.h>",
             "platform/machine/machine.cpp:2: #include <server/server.h>: layer machine "
             "includes the higher layer server"},
        Line{"MissingLayerHeaderAngled", "platform/machine/machine.cpp",
             "#include <machine/gone.h>",
             "platform/machine/machine.cpp:2: #include <machine/gone.h>: no such header of the "
             "stand-in"},
        Line{"InterfaceHeaderAngled", "platform/machine/machine.cpp", "#include <nfb.h>", ""},
        Line{"SystemHeader", "platform/machine/machine.cpp", "#include <cstdio>", ""},
        Line{"SystemHeaderInFolder", "platform/machine/machine.cpp", "#include <sys/mman.h>", ""},
        Line{"ModelReadsSharedVocabularyAngled", "platform/models/acme/acme.cpp",
             "#include <hw/vga.h>",
             "platform/models/acme/acme.cpp:2: #include <hw/vga.h>: a model includes include/hw "
             "(models keep their own reading)"},
        Line{"DriverSharedFolderAngled", "fam/one/one.cpp", "#include <shared.h>", ""},
        Line{"DriverSystemHeader", "fam/one/one.cpp", "#include <string.h>", ""},
        Line{"DriverIntoAnotherDriverAngled", "fam/one/one.cpp", "#include <fam/two/two.h>",
             "fam/one/one.cpp:2: #include <fam/two/two.h>: reaches into fam/two (shared family "
             "code goes to <family>/common/)"}),
    [](const ::testing::TestParamInfo<Line> &info) { return std::string(info.param.name); });

} // namespace
