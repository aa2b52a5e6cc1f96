// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up benchmark: starts the program and a bare Qt window with the same menus and panel
// size (bare_window) side by side, each quitting at its first painted frame, and prints the
// time from start to that frame, the time to exit, the peak memory and our figures over the
// baseline's, and whether the goal below is met. Both report their first frame through the
// same probe (first_frame_probe.cpp), loaded into each with LD_PRELOAD.
//
//   bench_startup [--runs N] [--xvfb] [--program PATH] [--baseline PATH]
//
// --program measures another build of the program, --baseline puts another program (say, an
// older build) in the bare window's place; the probe watches the widget of the panel's name.
//
// The platform is $QT_QPA_PLATFORM (offscreen when unset); --xvfb starts a private Xvfb and
// measures both in a real X window instead.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The start-up goal: the program's first frame and peak memory at most this many times the
// bare window's (same menus, same panel size), medians of the same run.
constexpr double kGoal = 1.2;

struct Run {
    double firstFrameMs = 0;
    double exitMs = 0;
    long peakKb = 0;
};

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

bool runOnce(const std::string& program, const std::vector<std::string>& env, const char* dir,
             Run& out) {
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double start = nowMs();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(rc));
        return false;
    }
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            said.append(buffer, size_t(n));
        else if (errno != EINTR)
            break;
    }
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    out.exitMs = nowMs() - start;
    out.peakKb = usage.ru_maxrss;
    const size_t at = said.find("first-frame ");
    if (at == std::string::npos) {
        std::fprintf(stderr, "%s did not report its first frame\n", program.c_str());
        return false;
    }
    out.firstFrameMs = std::strtoll(said.c_str() + at + 12, nullptr, 10) / 1e6 - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not end cleanly (status 0x%x)\n", program.c_str(), status);
        return false;
    }
    return true;
}

double best(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

pid_t startXvfb(std::string& display) {
    for (int n = 73; n < 99; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (access(socket.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0)
            continue;
        display = ":" + std::to_string(n);
        char* argv[] = {const_cast<char*>("Xvfb"),        const_cast<char*>(display.c_str()),
                        const_cast<char*>("-nolisten"),   const_cast<char*>("tcp"),
                        const_cast<char*>("-screen"),     const_cast<char*>("0"),
                        const_cast<char*>("1024x768x24"), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return -1;
        for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i)
            usleep(50000);
        return access(socket.c_str(), F_OK) == 0 ? pid : -1;
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[]) {
    int runs = 30;
    bool xvfb = false;
    std::string ours = QUORAX_PROGRAM;
    std::string bare = QUORAX_BARE_WINDOW;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--xvfb") {
            xvfb = true;
        } else if (a == "--program" && i + 1 < argc) {
            ours = argv[++i];
        } else if (a == "--baseline" && i + 1 < argc) {
            bare = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--xvfb] [--program PATH] [--baseline PATH]\n",
                         argv[0]);
            return a == "--help" ? 0 : 2;
        }
    }

    // A private runtime folder (the remote-control socket) and an empty current folder (no
    // settings file), made afresh for this run.
    char dirTemplate[] = "/tmp/bench_startup-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string runtime = std::string(dir) + "/runtime";
    mkdir(runtime.c_str(), 0700);

    std::string display;
    pid_t xvfbPid = -1;
    if (xvfb && (xvfbPid = startXvfb(display)) < 0) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        for (const char* drop : {"XDG_RUNTIME_DIR=", "QT_QPA_PLATFORM=", "DISPLAY=",
                                 "QUORAX_PORT_CAPTURE=", "LD_PRELOAD="})
            if (entry.rfind(drop, 0) == 0)
                goto skip;
        env.push_back(entry);
    skip:;
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string shownPlatform =
        xvfb ? "xcb (Xvfb " + display + ")" : (platform && *platform ? platform : "offscreen");
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back(std::string("LD_PRELOAD=") + QUORAX_FIRST_FRAME_PROBE);
    if (xvfb) {
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("DISPLAY=" + display);
    } else {
        env.push_back(std::string("QT_QPA_PLATFORM=") +
                      (platform && *platform ? platform : "offscreen"));
    }

    std::vector<double> ourMs, bareMs, ourExit, bareExit, ourKb, bareKb;
    bool ok = true;
    Run r;
    // One untimed start of each fills the page cache.
    ok = runOnce(ours, env, dir, r) && runOnce(bare, env, dir, r);
    for (int i = 0; ok && i < runs; ++i) {
        // Alternate the order so that neither always starts on a warmer machine.
        for (int k = 0; ok && k < 2; ++k) {
            const bool oursNow = (i + k) % 2 == 0;
            ok = runOnce(oursNow ? ours : bare, env, dir, r);
            (oursNow ? ourMs : bareMs).push_back(r.firstFrameMs);
            (oursNow ? ourExit : bareExit).push_back(r.exitMs);
            (oursNow ? ourKb : bareKb).push_back(double(r.peakKb));
        }
    }
    if (xvfbPid > 0) {
        kill(xvfbPid, SIGTERM);
        waitpid(xvfbPid, nullptr, 0);
    }
    std::filesystem::remove_all(dir);
    if (!ok)
        return 1;

    const double tOurs = median(ourMs), tBare = median(bareMs);
    const double eOurs = median(ourExit), eBare = median(bareExit);
    const double mOurs = median(ourKb), mBare = median(bareKb);
    const char* baseName = bare == QUORAX_BARE_WINDOW ? "bare Qt window" : "baseline";
    std::printf("start-up to the first frame, %d runs each, platform %s (medians)\n", runs,
                shownPlatform.c_str());
    std::printf("  %-16s %15s %14s %14s\n", "", "first frame ms", "peak memory KB", "(exit ms)");
    std::printf("  %-16s %15.2f %14.0f %14.2f\n", "quorax", tOurs, mOurs, eOurs);
    std::printf("  %-16s %15.2f %14.0f %14.2f\n", baseName, tBare, mBare, eBare);
    std::printf("  %-16s %15.3f %14.3f %14.3f\n", "ratio", tOurs / tBare, mOurs / mBare,
                eOurs / eBare);
    // The best run of each: least disturbed by whatever else the machine is doing.
    const double bOurs = best(ourMs), bBare = best(bareMs);
    std::printf("  best runs: quorax %.2f ms, %s %.2f ms, ratio %.3f\n", bOurs, baseName, bBare,
                bOurs / bBare);
    const bool timeMet = tOurs <= kGoal * tBare, memoryMet = mOurs <= kGoal * mBare;
    std::printf("goal: at most %.2f times the %s, time %s (%.3f), peak memory %s (%.3f)\n", kGoal,
                baseName, timeMet ? "met" : "NOT met", tOurs / tBare, memoryMet ? "met" : "NOT met",
                mOurs / mBare);
    return 0;
}
