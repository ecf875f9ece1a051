// scripts/install-deps.sh, which the test command and CI run first on a
// machine that may never have seen the project: on releases whose clang
// differs, it must install the fuzzer runtime of the clang the machine has,
// or nothing where clang already brings it. The package tools and clang are
// stand-ins on PATH that answer from files and log what apt-get is asked.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

const char *const kBase = "cmake g++ g++-multilib libgtest-dev libgmock-dev libbenchmark-dev "
                          "libpng-dev binutils clang python3";

struct Release {
    const char *name;
    std::string installed; // packages dpkg knows as installed
    std::string known;     // packages apt-cache can show
    const char *clang;     // what clang -dumpversion prints
    bool links;            // clang++ links a fuzz target as it stands
    int uid;
    int status;
    std::string aptGet; // apt-get's calls, one a line
    std::string error;  // part of standard error
};

void PrintTo(const Release &r, std::ostream *os) {
    *os << r.name;
}

std::string words(const std::string &list) {
    std::string out;
    std::istringstream in(list);
    for (std::string w; in >> w;)
        out += w + "\n";
    return out;
}

void script(const std::string &path, const std::string &body) {
    std::ofstream(path) << "#!/bin/sh\nd=$(dirname \"$0\")\n" << body;
    chmod(path.c_str(), 0755);
}

std::string readAll(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class InstallDeps : public ::testing::TestWithParam<Release> {};

TEST_P(InstallDeps, InstallsTheRuntimeOfTheClangItHas) {
    const Release &r = GetParam();
    char tmpl[] = "/tmp/install_deps_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string d = tmpl;
    std::ofstream(d + "/installed") << words(r.installed);
    std::ofstream(d + "/known") << words(r.known);
    std::ofstream(d + "/version") << r.clang << "\n";
    std::ofstream(d + "/uid") << r.uid << "\n";
    std::ofstream(d + "/log");
    if (r.links)
        std::ofstream(d + "/links");
    script(d + "/dpkg", "[ \"$1\" = -s ] && grep -qx \"$2\" \"$d/installed\"\n");
    script(d + "/apt-cache", "[ \"$1\" = show ] && grep -qx \"$2\" \"$d/known\"\n");
    script(d + "/apt-get", "echo \"$*\" >>\"$d/log\"\n"
                           "[ \"$1\" = install ] || exit 0\n"
                           "for p in \"$@\"; do case $p in -*) ;; install) ;; *)\n"
                           "  echo \"$p\" >>\"$d/installed\"\n"
                           "  case $p in libclang-rt-*) : >\"$d/links\" ;; esac ;; esac; done\n");
    script(d + "/clang", "[ \"$1\" = -dumpversion ] && cat \"$d/version\"\n");
    script(d + "/clang++", "[ -e \"$d/links\" ]\n");
    script(d + "/id", "cat \"$d/uid\"\n");
    std::string cmd = "PATH='" + d + "':\"$PATH\" bash '" + std::string(DRV_SOURCE_DIR) +
                      "/scripts/install-deps.sh' 2>'" + d + "/stderr' >/dev/null";
    int st = std::system(cmd.c_str());
    std::string log = readAll(d + "/log"), err = readAll(d + "/stderr");
    std::system(("rm -rf '" + d + "'").c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), r.status) << err;
    EXPECT_EQ(log, r.aptGet);
    EXPECT_NE(err.find(r.error), std::string::npos) << err;
}

const std::string kBaseList = kBase;

INSTANTIATE_TEST_SUITE_P(
    Releases, InstallDeps,
    ::testing::Values(
        // Debian 12: clang 14, its runtime in a package of its own.
        Release{"Debian12", kBaseList, "libclang-rt-14-dev", "14.0.6", false, 0, 0,
                "update -qq\ninstall -y -qq libclang-rt-14-dev\n", ""},
        // Ubuntu 24.04: clang 18 and its own runtime package.
        Release{"Ubuntu2404", kBaseList, "libclang-rt-18-dev", "18.1.3", false, 0, 0,
                "update -qq\ninstall -y -qq libclang-rt-18-dev\n", ""},
        // Ubuntu 22.04: clang's own packages bring the runtime, and no
        // package of that name exists.
        Release{"Ubuntu2204", kBaseList, "", "14.0.0", true, 0, 0, "", ""},
        // A fresh machine: the lists are read once, clang comes first and
        // its version picks the runtime.
        Release{"Fresh", "cmake binutils python3", "libclang-rt-14-dev", "14.0.6", false, 0, 0,
                "update -qq\ninstall -y -qq g++ g++-multilib libgtest-dev libgmock-dev "
                "libbenchmark-dev libpng-dev clang\ninstall -y -qq libclang-rt-14-dev\n",
                ""},
        // Everything there: apt-get is not called.
        Release{"Complete", kBaseList + " libclang-rt-14-dev", "", "14.0.6", true, 0, 0, "", ""},
        // A clang without any runtime to be had: said on one line.
        Release{"NoRuntime", kBaseList, "", "16.0.6", false, 0, 1, "update -qq\n",
                "install-deps: clang 16 cannot link a fuzz target, and no package "
                "libclang-rt-16-dev is known here\n"},
        // Not root: what is missing is named, nothing installed.
        Release{"NotRoot", kBaseList, "libclang-rt-14-dev", "14.0.6", false, 1000, 1, "",
                "install-deps: missing packages (run as root to install them): "
                "libclang-rt-14-dev\n"}),
    [](const ::testing::TestParamInfo<Release> &i) { return std::string(i.param.name); });

} // namespace
