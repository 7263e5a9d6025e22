// Time from process start to the first screen a person can use, and resident memory after 10 s idle,
// for zavrel (to its login screen, on a launch after the first) and, in the same run, launched in turn
// with it, for linphone (Debian linphone-desktop) to its first window, in six pairs that alternate
// which one starts first; the figures are medians, the ratios per-pair medians with their range, and
// the load average beside them. Each run gets its own Xvfb and a fresh home folder, so neither
// program finds earlier state.
//
// The time is taken when the first top-level window of the process is viewable (both programs are
// measured the same way); zavrel also reports when its login screen became the shown root
// ("login_shown_ms", from its --print-milestones line). linphone runs inside dbus-run-session (it
// will not start without a session bus); the bus's own processes are left out of its memory.
#include <X11/Xlib.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string makeTempDir() {
    char tmpl[] = "/tmp/zavrel-bench.XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Starts program with the environment; its standard output comes back through *out (read end).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        close(fds[0]);
        for (const auto& e : env)
            putenv(strdup(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        setpgid(0, 0);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    *out = fds[0];
    return pid;
}

void stop(pid_t pid) {
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// A window may go between listing and asking about it: not a failure of the measurement.
int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

// An X server of its own for one run.
class Xvfb {
public:
    Xvfb() {
        XSetErrorHandler(ignoreXErrors);
        for (int n = 91; n < 140 && !display_; ++n) {
            const std::string name = ":" + std::to_string(n);
            if (access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) continue;
            int out = -1;
            pid_ = spawn({"Xvfb", name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, &out);
            close(out);
            for (int i = 0; i < 250 && !display_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                display_ = XOpenDisplay(name.c_str());
            }
            if (display_)
                name_ = name;
            else
                stop(pid_);
        }
    }
    ~Xvfb() {
        if (display_) XCloseDisplay(display_);
        if (pid_ > 0) stop(pid_);
    }
    bool ok() const { return display_ != nullptr; }
    const std::string& name() const { return name_; }
    // Any top-level window viewable.
    bool anyWindowViewable() {
        Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
        unsigned n = 0;
        bool viewable = false;
        if (XQueryTree(display_, root, &root, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && !viewable; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable &&
                    a.width > 1)
                    viewable = true;
            }
            if (children) XFree(children);
        }
        return viewable;
    }

private:
    pid_t pid_ = -1;
    Display* display_ = nullptr;
    std::string name_;
};

std::string commOf(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Resident memory of the process and its descendants, in KiB; the session bus that linphone needs
// (dbus-run-session and its dbus-daemon) is not counted.
long treeRssKiB(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> procs; // pid, parent
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            procs.push_back({pid, ppid});
        }
        closedir(d);
    }
    std::vector<pid_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, ppid] : procs)
            if (ppid == tree[i]) tree.push_back(pid);
    long total = 0;
    for (pid_t pid : tree) {
        if (commOf(pid).rfind("dbus", 0) == 0) continue;
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string key;
        while (status >> key) {
            if (key == "VmRSS:") {
                long kib = 0;
                status >> kib;
                total += kib;
                break;
            }
            std::getline(status, key);
        }
    }
    return total;
}

struct Run {
    double windowMs = -1;
    double milestoneMs = -1;
    long rssKiB = 0;
};

Run measure(const std::vector<std::string>& argv, std::vector<std::string> env, double idleSeconds) {
    Run run;
    Xvfb x;
    if (!x.ok()) return run;
    env.push_back("DISPLAY=" + x.name());
    int out = -1;
    const auto start = Clock::now();
    const pid_t pid = spawn(argv, env, &out);
    std::string printed;
    while (msSince(start) < 60000 &&
           (run.windowMs < 0 || (argv[0] == ZAVREL_BINARY && run.milestoneMs < 0))) {
        char buf[512];
        const ssize_t n = read(out, buf, sizeof buf);
        if (n > 0) printed.append(buf, size_t(n));
        const size_t at = printed.find("login shown ");
        if (at != std::string::npos && run.milestoneMs < 0 && printed.find('\n', at) != std::string::npos)
            run.milestoneMs = std::atof(printed.c_str() + at + 12);
        if (run.windowMs < 0 && x.anyWindowViewable()) run.windowMs = msSince(start);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
    run.rssKiB = treeRssKiB(pid);
    stop(pid);
    close(out);
    return run;
}

constexpr double kIdleSeconds = 10;

// zavrel to its login screen, on a launch after the first (the first shows the introduction).
Run runZavrel() {
    const std::string home = makeTempDir();
    mkdir((home + "/Preferences").c_str(), 0700);
    std::ofstream(home + "/Preferences/zavrel.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                                                         "version=\"1.0\"><dict><key>HasLaunchedOnce_"
                                                      << ZAVREL_VERSION << "</key><true/></dict></plist>\n";
    const Run run =
        measure({ZAVREL_BINARY, "--print-milestones"},
                {"ZAVREL_HOME=" + home, "ZAVREL_KEYCHAIN=file", "HOME=" + home,
                 "ZAVREL_RESOURCES=" ZAVREL_RESOURCES_DIR, "QT_QPA_PLATFORM=xcb", "ZAVREL_AUDIO_DEVICE=null"},
                kIdleSeconds);
    std::system(("rm -rf " + home).c_str());
    return run;
}

Run runLinphone() {
    const std::string home = makeTempDir();
    // linphone refuses to start without a session bus; zavrel needs none.
    const Run run = measure({"dbus-run-session", "--", "linphone"},
                            {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                             "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache",
                             "QT_QPA_PLATFORM=xcb"},
                            kIdleSeconds);
    std::system(("rm -rf " + home).c_str());
    return run;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The machine's load average over the last minute: a shared machine's figures are read beside it.
double loadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// One row: zavrel and linphone launched in pairs, in turn which one first (so that neither always gets
// the quieter moment of a shared machine); each figure is the median over the pairs, and the ratios
// are the per-pair ratios' median with their range. The iteration's time is zavrel's.
void BM_StartupBesideLinphone(benchmark::State& state) {
    if (!onPath("linphone")) {
        state.SkipWithError("linphone is not installed (Debian package linphone-desktop)");
        return;
    }
    std::vector<double> oursMs, oursMiB, oursLogin, theirsMs, theirsMiB, timeRatios, rssRatios, loads;
    bool oursFirst = true;
    for (auto _ : state) {
        Run ours, theirs;
        if (oursFirst) {
            ours = runZavrel();
            theirs = runLinphone();
        } else {
            theirs = runLinphone();
            ours = runZavrel();
        }
        oursFirst = !oursFirst;
        if (ours.windowMs < 0) {
            state.SkipWithError("zavrel showed no window (is Xvfb installed?)");
            return;
        }
        if (theirs.windowMs < 0) {
            state.SkipWithError("linphone showed no window within 60 s");
            return;
        }
        state.SetIterationTime(ours.windowMs / 1000.0);
        oursMs.push_back(ours.windowMs);
        oursMiB.push_back(double(ours.rssKiB) / 1024.0);
        oursLogin.push_back(ours.milestoneMs);
        theirsMs.push_back(theirs.windowMs);
        theirsMiB.push_back(double(theirs.rssKiB) / 1024.0);
        timeRatios.push_back(ours.windowMs / theirs.windowMs);
        rssRatios.push_back(double(ours.rssKiB) / double(std::max<long>(theirs.rssKiB, 1)));
        loads.push_back(loadAverage());
    }
    const auto [timeMin, timeMax] = std::minmax_element(timeRatios.begin(), timeRatios.end());
    const auto [rssMin, rssMax] = std::minmax_element(rssRatios.begin(), rssRatios.end());
    const auto [loadMin, loadMax] = std::minmax_element(loads.begin(), loads.end());
    state.counters["window_ms"] = median(oursMs);
    state.counters["login_shown_ms"] = median(oursLogin);
    state.counters["linphone_window_ms"] = median(theirsMs);
    state.counters["window_ratio"] = median(timeRatios);
    state.counters["window_ratio_min"] = *timeMin;
    state.counters["window_ratio_max"] = *timeMax;
    state.counters["rss_MiB"] = median(oursMiB);
    state.counters["linphone_rss_MiB"] = median(theirsMiB);
    state.counters["rss_ratio"] = median(rssRatios);
    state.counters["rss_ratio_min"] = *rssMin;
    state.counters["rss_ratio_max"] = *rssMax;
    state.counters["load_min"] = *loadMin;
    state.counters["load_max"] = *loadMax;
}

BENCHMARK(BM_StartupBesideLinphone)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
