// drvrun: brings a driver up on its simulated adapter, as the display server
// would, and shows whether it draws correctly.
//
//   drvrun run DRIVER [--board NAME | --config FILE] [--set KEY=VALUE ...] [--png FILE]
//              [--trace FILE] [--server-args WORDS]
//   drvrun run --all [--png-dir DIR] [--server-args WORDS]
//   drvrun check DRIVER [--board NAME | --config FILE] [--set KEY=VALUE ...]
//                [--server-args WORDS]
//   drvrun list
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "configs.h"
#include "run.h"

namespace {

using namespace drvrun;

const char kUsage[] =
    "usage: drvrun run DRIVER [--board NAME | --config FILE] [--set KEY=VALUE ...]\n"
    "                  [--png FILE] [--trace FILE] [--server-args WORDS]\n"
    "       drvrun run --all [--png-dir DIR] [--server-args WORDS]\n"
    "       drvrun check DRIVER [--board NAME | --config FILE] [--set KEY=VALUE ...]\n"
    "                  [--server-args WORDS]\n"
    "       drvrun list\n"
    "  DRIVER is a name drvrun list shows, or the path of a driver library\n"
    "  (a board file goes with --config).\n"
    "  --board NAME   another board of the driver's than its default, as\n"
    "                 drvrun list shows them (pilo/512k, or 512k)\n"
    "  --config FILE  a grafinfo file instead of the driver's default board\n"
    "  --set KEY=VALUE  changes a key of the configuration (also written\n"
    "                 plainly, KEY=VALUE, as drvrun list shows them), so one\n"
    "                 board serves every depth: --set DEPTH=16\n"
    "  --png FILE     the final screen as a picture; --png-dir DIR one per\n"
    "                 driver and board\n"
    "  --trace FILE   every register access of the run, step by step\n"
    "  --server-args WORDS  the server's command-line words for the driver's\n"
    "                 Init, in one argument: --server-args \"-opsflag 0\"; after\n"
    "                 those the board's row in the driver tables gives\n"
    "  run --all runs every driver on every board listed for it.\n"
    "exit status: 0 all went well, 1 a driver failed, 2 bad input\n"
    "  Bad input is said on one line, the last. One file named by both --png\n"
    "  and --trace is bad input, and so is a file --png or --trace names that\n"
    "  cannot be written, also when a write fails\n"
    "  only later (a full disk): then the run's report comes first. With\n"
    "  run --all, a picture that cannot be written fails its driver. A driver\n"
    "  that ends the process during Init fails. A key --set gives that the\n"
    "  file lacks and nothing reads (a typing error) is bad input, said after\n"
    "  the report of a run that reached its end.\n";

// One line, as every other complaint.
int usage(const std::string &why) {
    std::cerr << "drvrun: " << why << " (drvrun help shows the usage)\n";
    return kExitBadInput;
}

struct Arguments {
    std::string command;
    std::vector<std::string> positional;
    RunOptions run;
    bool all = false;
    std::string pngDir; // run --all: one picture per driver in this folder
};

// A positional KEY=VALUE changes the configuration, as --set does; a driver
// path never looks like one (its name would hold a '/' or a '.').
bool looksLikeSetting(const std::string &arg) {
    std::string ignored;
    return arg.find('=') != std::string::npos && wellFormedSetting(arg, ignored);
}

// Whether two paths name one file: the same text, or (when the file exists
// already) the same file by another path or link.
bool sameFile(const std::string &a, const std::string &b) {
    if (b.empty())
        return false;
    if (a == b)
        return true;
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec) && !ec)
        return true;
    // Not there yet: the same place by another spelling (./x and x).
    auto place = [&ec](const std::string &p) {
        std::filesystem::path full = std::filesystem::absolute(p, ec);
        return ec ? full : std::filesystem::weakly_canonical(full, ec);
    };
    const std::filesystem::path ca = place(a);
    if (ec)
        return false;
    const std::filesystem::path cb = place(b);
    return !ec && ca == cb;
}

// Fills `a`; returns an empty string or what is wrong.
std::string parse(int argc, char **argv, Arguments &a) {
    if (argc < 2)
        return "no command";
    a.command = argv[1];
    for (int i = 2; i < argc; i++) {
        std::string arg = argv[i];
        auto value = [&](std::string &into) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return false;
            into = argv[++i];
            return true;
        };
        if (arg == "--set") {
            std::string setting, why;
            if (!value(setting))
                return arg + " needs a value";
            if (!wellFormedSetting(setting, why))
                return "--set " + why;
            a.run.settings.push_back(setting);
        } else if (looksLikeSetting(arg)) {
            a.run.settings.push_back(arg);
        } else if (arg == "--png-dir") {
            if (!value(a.pngDir))
                return arg + " needs a value";
        } else if (arg == "--config" || arg == "--board" || arg == "--png" || arg == "--trace" ||
                   arg == "--inject-fault") {
            std::string &into = arg == "--config"  ? a.run.configPath
                                : arg == "--board" ? a.run.board
                                : arg == "--png"   ? a.run.pngPath
                                : arg == "--trace" ? a.run.tracePath
                                                   : a.run.faultStep;
            if (!value(into))
                return arg + " needs a value";
        } else if (arg == "--server-args") {
            // The server's option words for the driver's Init, in one
            // argument separated by blanks: --server-args "-opsflag 0".
            if (i + 1 >= argc)
                return arg + " needs a value";
            std::istringstream words(argv[++i]);
            for (std::string w; words >> w;)
                a.run.serverArgs.push_back(w);
        } else if (arg == "--all") {
            a.all = true;
        } else if (arg == "--slot-report") {
            a.run.slotReport = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option " + arg;
        } else {
            a.positional.push_back(arg);
        }
    }
    if (!a.run.faultStep.empty()) {
        const std::vector<std::string> &steps = stepNames();
        if (std::find(steps.begin(), steps.end(), a.run.faultStep) == steps.end())
            return "no step named " + a.run.faultStep;
    }
    return "";
}

// ---- list ----

// One line per board of each installed driver, its default first (marked
// "*"): the board's name, the adapter model, depth and screen its
// configuration gives, and what it is.
int list() {
    std::vector<std::string> names = installedDrivers();
    if (names.empty()) {
        std::cerr << "drvrun: no driver libraries in " << driverDirectory() << "\n";
        return kExitFailed;
    }
    std::printf("%-10s %-8s %-5s %-10s %-22s %s\n", "driver", "adapter", "depth", "screen", "board",
                "configuration");
    for (const std::string &name : names) {
        std::string path, dummy, error;
        if (!resolveDriver(name, path, dummy, error) || !bindDriver(path, name, error)) {
            std::printf("%-10s %s\n", name.c_str(), error.c_str());
            continue;
        }
        std::vector<const drivertable::Board *> boards = table().runBoards(name);
        if (boards.empty()) {
            std::printf("%-10s %-8s %-5s %-10s %-22s %s\n", name.c_str(), "-", "-", "-", "-",
                        "no default board");
            continue;
        }
        for (const drivertable::Board *b : boards) {
            graf::Config cfg;
            std::string adapter = "?", depth = "?", screen = "?";
            if (loadBoardConfig(*b, cfg, error)) {
                auto key = [&](const char *k) {
                    auto it = cfg.ints.find(k);
                    return it == cfg.ints.end() ? std::string("?") : std::to_string(it->second);
                };
                adapter = cfg.adapter;
                depth = key("DEPTH");
                screen = key("PIXWIDTH") + "x" + key("PIXHEIGHT");
            }
            std::string board = b->id + (b->isDefault ? " *" : "");
            std::printf("%-10s %-8s %-5s %-10s %-22s %s\n", name.c_str(), adapter.c_str(),
                        depth.c_str(), screen.c_str(), board.c_str(), b->describe().c_str());
        }
    }
    return kExitOk;
}

// The report itself may fail to reach its file (standard output on a full
// disk): that is said on standard error, and the status tells it.
int reportWritten(int status) {
    errno = 0;
    std::cout.flush();
    if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout)
        return status;
    // The first failed write may have been long before: its errno is gone.
    std::cerr << "drvrun: cannot write the report to standard output"
              << (errno ? std::string(": ") + std::strerror(errno) : std::string()) << "\n";
    return kExitBadInput;
}

// ---- driver runs in a process of their own ----

// Runs one driver in a child process: drivers keep static state, and one that
// crashes must not take drvrun (or the other drivers of run --all) with it.
// With `output` the child's report comes back through a pipe; without, it
// goes where drvrun's own output goes. Returns the child's exit status.
int runInChild(const RunOptions &opt, std::string *output) {
    int fds[2] = {-1, -1};
    if (output && pipe(fds) != 0)
        return runDriver(opt, std::cout, std::cerr);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        if (output) {
            close(fds[0]);
            close(fds[1]);
        }
        return runDriver(opt, std::cout, std::cerr);
    }
    if (pid == 0) {
        if (output) {
            close(fds[0]);
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[1]);
        }
        int status = reportWritten(runDriver(opt, std::cout, std::cerr));
        std::cerr.flush();
        std::exit(status);
    }
    if (output) {
        close(fds[1]);
        char buf[4096];
        for (;;) {
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            output->append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    std::string crash = "drvrun: " + opt.driver + " crashed (signal " +
                        std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status)) +
                        ")\n";
    if (output)
        *output += crash;
    else
        std::cerr << crash;
    return kExitFailed;
}

// ---- run --all ----

// Every installed driver on every board the driver tables list for it, its
// default first: one line each.
int runAll(const RunOptions &base, const std::string &pngDir) {
    std::vector<std::string> names = installedDrivers();
    if (names.empty()) {
        std::cerr << "drvrun: no driver libraries in " << driverDirectory() << "\n";
        return kExitFailed;
    }
    struct Run {
        std::string driver, board; // board empty: the driver has none
    };
    std::vector<Run> runs;
    for (const std::string &name : names) {
        std::vector<const drivertable::Board *> boards = table().runBoards(name);
        if (boards.empty())
            runs.push_back({name, ""});
        for (const drivertable::Board *b : boards)
            runs.push_back({name, b->isDefault ? "" : b->id.substr(name.size() + 1)});
    }
    int ok = 0, failed = 0, skipped = 0;
    const size_t n = runs.size();
    for (size_t i = 0; i < n; i++) {
        const Run &r = runs[i];
        const std::string label = r.board.empty() ? r.driver : r.driver + "/" + r.board;
        std::ostringstream progress;
        progress << "[" << i + 1 << "/" << n << "] ";
        if (r.board.empty() && !table().defaultBoard(r.driver)) {
            std::cout << progress.str() << r.driver << ": skipped: no default configuration\n";
            skipped++;
            continue;
        }
        // The number shows while the driver runs; its summary completes the line.
        std::cout << progress.str() << std::flush;
        RunOptions opt = base;
        opt.driver = r.driver;
        opt.board = r.board;
        opt.brief = true;
        if (!pngDir.empty())
            opt.pngPath =
                pngDir + "/" + (r.board.empty() ? r.driver : r.driver + "-" + r.board) + ".png";
        std::string output;
        int status = runInChild(opt, &output);
        if (status == kExitOk)
            ok++;
        else
            failed++;
        // The child's summary line is its last; rows that went wrong come first.
        std::istringstream lines(output);
        std::vector<std::string> all;
        for (std::string l; std::getline(lines, l);)
            all.push_back(l);
        if (all.empty())
            all.push_back(label + ": FAILED: no report");
        // Bad input the driver's run found ends its report with
        // "drvrun: why"; in this list it is that driver's failure.
        if (all.back().rfind("drvrun: ", 0) == 0)
            all.back() = label + ": FAILED: " + all.back().substr(8);
        std::cout << all.back() << "\n";
        for (size_t k = 0; k + 1 < all.size(); k++)
            std::cout << "      " << all[k] << "\n";
        std::cout.flush();
    }
    if (!pngDir.empty())
        std::cout << "pictures: " << pngDir << "/DRIVER.png (DRIVER-BOARD.png for other boards)\n";
    const size_t boards = n - static_cast<size_t>(skipped);
    std::cout << "drvrun: " << names.size() << (names.size() == 1 ? " driver on " : " drivers on ")
              << boards << (boards == 1 ? " board: " : " boards: ") << ok << " ok, " << failed
              << " failed, " << skipped << " skipped (no default configuration)\n";
    return failed ? kExitFailed : kExitOk;
}

} // namespace

int main(int argc, char **argv) {
    // A --trace or --png pipe whose reader went away is a write error to
    // report, not a signal that ends drvrun without a word.
    std::signal(SIGPIPE, SIG_IGN);
    // The usage, asked for alone or after a command (drvrun run --help),
    // wins over whatever else the line holds.
    bool help = argc == 2 && !std::strcmp(argv[1], "help");
    for (int i = 1; i < argc; i++)
        help |= !std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h");
    if (help) {
        std::cout << kUsage;
        return reportWritten(kExitOk);
    }
    Arguments a;
    std::string wrong = parse(argc, argv, a);
    if (!wrong.empty())
        return usage(wrong);
    // Tables that are not sound are a build fault: nothing here can be trusted.
    if (!tableError().empty()) {
        std::cerr << "drvrun: the driver tables: " << tableError() << "\n";
        return kExitFailed;
    }

    if (a.command == "list") {
        if (!a.positional.empty() || a.all || !a.run.settings.empty())
            return usage("list takes no arguments");
        return reportWritten(list());
    }
    if (a.command != "run" && a.command != "check")
        return usage("unknown command " + a.command);

    if (a.all) {
        if (a.command != "run" || !a.positional.empty() || !a.run.configPath.empty() ||
            !a.run.board.empty() || !a.run.pngPath.empty() || !a.run.tracePath.empty() ||
            !a.run.settings.empty())
            return usage("--all runs every driver on every board listed for it");
        if (!a.pngDir.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(a.pngDir, ec);
            if (ec) {
                std::cerr << "drvrun: cannot make the folder " << a.pngDir << ": " << ec.message()
                          << "\n";
                return kExitBadInput;
            }
        }
        return reportWritten(runAll(a.run, a.pngDir));
    }
    if (!a.pngDir.empty())
        return usage("--png-dir goes with run --all");
    if (a.positional.size() != 1)
        return usage(a.positional.empty() ? "no driver given" : "one driver at a time");
    a.run.driver = a.positional[0];
    // A board may be given by its full name, as the list shows it.
    if (a.run.board.rfind(a.run.driver + "/", 0) == 0)
        a.run.board = a.run.board.substr(a.run.driver.size() + 1);
    if (!a.run.board.empty() && !a.run.configPath.empty())
        return usage("--board and --config each name the configuration: give one");
    if (a.command == "check") {
        if (!a.run.pngPath.empty() || !a.run.tracePath.empty() || !a.run.faultStep.empty())
            return usage("check takes only --board or --config, --set and --server-args");
        a.run.checkOnly = true;
    }
    // Both written to one file, the trace would be lost under the picture.
    if (!a.run.pngPath.empty() && sameFile(a.run.pngPath, a.run.tracePath))
        return usage("--png and --trace name the same file " + a.run.pngPath +
                     ": give each its own");
    return reportWritten(runInChild(a.run, nullptr));
}
