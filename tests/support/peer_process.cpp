#include "tests/support/peer_process.h"

#include "tests/support/loopback_socket.h"
#include "tests/support/test_home.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zavrel::test {

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string tail(const std::string& text, size_t n) {
    return text.size() <= n ? text : "..." + text.substr(text.size() - n);
}

// The lowest port the kernel hands out to sockets bound to port 0 and to outgoing connections.
int firstEphemeralPort() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    return range >> low ? low : 32768;
}

// True when the process holds a UDP socket bound to the port: one of its socket descriptors is a socket
// that /proc/net/udp lists with that local port.
bool udpPortHeldBy(pid_t pid, int port) {
    std::set<std::string> inodes;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        const size_t colon = local.find(':');
        if (colon != std::string::npos && std::strtol(local.c_str() + colon + 1, nullptr, 16) == port)
            inodes.insert("socket:[" + inode + "]");
    }
    if (inodes.empty()) return false;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        const auto target = std::filesystem::read_symlink(fd.path(), link_ec);
        if (!link_ec && inodes.count(target.string())) return true;
    }
    return false;
}

} // namespace

int freeLoopbackPort(PortKind kind) {
    // Between this call and the moment the caller binds, the port stands open. Taken below the
    // kernel's ephemeral range, it cannot go meanwhile to the many sockets of the tests running beside
    // this one that bind to port 0 or connect out; only to another test's pick of the same port.
    static std::mutex mutex;
    static std::mt19937 random(std::random_device{}());
    static const int low = 20000, high = firstEphemeralPort() - 2; // SipWithTls takes the port after too
    for (int attempt = 0; attempt < 200; ++attempt) {
        int port = 0;
        if (high > low) {
            std::lock_guard<std::mutex> lock(mutex);
            port = std::uniform_int_distribution<int>(low, high)(random);
        }
        const bool datagram = kind == PortKind::Udp || kind == PortKind::RtpPair;
        if (kind == PortKind::RtpPair) port &= ~1;
        int first = bindLoopback(datagram ? SOCK_DGRAM : SOCK_STREAM, port);
        if (first < 0) continue;
        port = boundPort(first);
        bool ok = true;
        if (kind == PortKind::RtpPair) {
            int rtcp = port < 65535 ? bindLoopback(SOCK_DGRAM, port + 1) : -1;
            ok = rtcp >= 0;
            if (rtcp >= 0) close(rtcp);
        }
        if (kind == PortKind::Both || kind == PortKind::SipWithTls) {
            int second = bindLoopback(SOCK_DGRAM, port);
            ok = second >= 0;
            if (second >= 0) close(second);
        }
        if (ok && kind == PortKind::SipWithTls) {
            int tls = port < 65535 ? bindLoopback(SOCK_STREAM, port + 1) : -1;
            ok = tls >= 0;
            if (tls >= 0) close(tls);
        }
        close(first);
        if (ok) return port;
    }
    return 0;
}

bool tcpPortOpen(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool open = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return open;
}

std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    std::stringstream ss(path);
    for (std::string dir; std::getline(ss, dir, ':');) {
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::string expandPlaceholders(const std::string& text, const std::string& dir, int port,
                               const std::map<std::string, int>& ports) {
    std::map<std::string, std::string> values{{"dir", dir}, {"port", std::to_string(port)}};
    for (const auto& [name, value] : ports)
        values[name] = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '{') {
            size_t end = text.find('}', i);
            if (end != std::string::npos) {
                auto it = values.find(text.substr(i + 1, end - i - 1));
                if (it != values.end()) {
                    out += it->second;
                    i = end + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

std::unique_ptr<PeerProcess> PeerProcess::start(const PeerOptions& options, std::string* error) {
    // A port picked free may be taken by a test running beside this one before the peer binds it: the
    // peer then exits, or runs on without that listener (baresip's control port). Ports picked again
    // mend that; a peer that keeps reporting it is handed over as it is on the last attempt.
    constexpr int kAttempts = 3;
    std::string dummy;
    if (!error) error = &dummy;
    for (int attempt = 1;; ++attempt) {
        std::unique_ptr<PeerProcess> peer = startOnce(options, error);
        const bool clash =
            (peer ? peer->output() : *error).find("Address already in use") != std::string::npos;
        if (!clash || attempt == kAttempts) return peer;
        if (peer) peer->stop();
    }
}

std::unique_ptr<PeerProcess> PeerProcess::startOnce(const PeerOptions& options, std::string* error) {
    const std::string exe = findProgram(options.program);
    if (exe.empty()) {
        *error = "peer program '" + options.program + "' is not installed: install the Debian package '" +
                 (options.package.empty() ? options.program : options.package) + "' (scripts/install-deps)";
        return nullptr;
    }
    std::unique_ptr<PeerProcess> peer(new PeerProcess());
    peer->dir_ = makeTempDir(std::filesystem::path(options.program).filename().string());
    peer->port_ = options.fixedPort ? options.fixedPort : freeLoopbackPort(options.portKind);
    for (const auto& [name, kind] : options.ports)
        peer->ports_[name] = freeLoopbackPort(kind);
    auto expand = [&](const std::string& s) {
        return expandPlaceholders(s, peer->dir_, peer->port_, peer->ports_);
    };

    for (const auto& [name, content] : options.files) {
        std::filesystem::path p = std::filesystem::path(peer->dir_) / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << expand(content);
    }
    peer->logPath_ = peer->dir_ + "/output.log";

    std::vector<std::string> argv{exe};
    for (const auto& a : options.args)
        argv.push_back(expand(a));
    // The environment is put together before the fork: the test process has other threads, so the
    // child may only make async-signal-safe calls (no malloc, no setenv) until exec.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!options.env.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [k, v] : options.env)
        env.push_back(k + "=" + expand(v));
    std::vector<char*> cargv, cenv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env)
        cenv.push_back(e.data());
    cenv.push_back(nullptr);
    const char* logPath = peer->logPath_.c_str();
    const char* dir = peer->dir_.c_str();

    // Signals wait until the child has put back the default actions: a stop right after the start would
    // otherwise run the test's own handlers in the child (a sanitizer defers them, and the signal is
    // lost at exec).
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pid_t pid = fork();
    if (pid < 0) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        *error = "fork failed";
        return nullptr;
    }
    if (pid == 0) {
        for (int sig = 1; sig < NSIG; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        setpgid(0, 0);
        int fd = open(logPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        if (chdir(dir) != 0) _exit(126);
        execve(exe.c_str(), cargv.data(), cenv.data());
        _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Also set here, so that stop() right after start() reaches the whole group even when the child
    // has not run yet.
    setpgid(pid, pid);
    peer->pid_ = pid;
    peer->startGuard(pid);

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.readyTimeoutMs);
    const bool waitText = !options.readyText.empty();
    const bool waitPort = !waitText && options.waitForTcpPort;
    const bool waitUdp = !waitText && !waitPort && options.waitForUdpPort;
    while (waitText || waitPort || waitUdp) {
        // A peer that says it is ready and ends at once (a check that only prints) is ready, not early.
        if (!peer->running() && !(waitText && peer->output().find(options.readyText) != std::string::npos)) {
            *error =
                "peer '" + options.program + "' exited early; its output:\n" + tail(peer->output(), 2000);
            return nullptr;
        }
        if (waitText && peer->output().find(options.readyText) != std::string::npos) break;
        if (waitPort && tcpPortOpen(peer->port_)) break;
        if (waitUdp && udpPortHeldBy(peer->pid_, peer->port_)) break;
        if (std::chrono::steady_clock::now() > deadline) {
            *error = "peer '" + options.program + "' was not ready in time; its output:\n" +
                     tail(peer->output(), 2000);
            peer->stop();
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return peer;
}

PeerProcess::~PeerProcess() {
    stop();
    releaseGuard();
}

void PeerProcess::startGuard(pid_t group) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // Prepared before the fork, for the same reason as the peer's own arguments.
    const std::string groupText = std::to_string(group);
    const char* argv[] = {
        "/bin/sh",         "-c",   "read line; kill -KILL -\"$1\" 2>/dev/null", "zavrel-peer-guard",
        groupText.c_str(), nullptr};
    char* const envp[] = {nullptr};
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        // In a session of its own: neither in the peer's group, whose kill would end it first, nor
        // in the test's, which whoever ends the test may kill first. Holding none of the test's
        // descriptors, so that a socket the test closes is really closed.
        setsid();
        dup2(fds[0], STDIN_FILENO);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        close_range(3, ~0U, 0);
        execve(argv[0], const_cast<char* const*>(argv), envp);
        _exit(127);
    }
    close(fds[0]);
    guardPid_ = pid;
    guardFd_ = fds[1];
}

void PeerProcess::releaseGuard() {
    if (guardFd_ < 0) return;
    // The guard wakes up and kills what may be left of the group (children of a peer that ended).
    close(guardFd_);
    guardFd_ = -1;
    int status = 0;
    waitpid(guardPid_, &status, 0);
    guardPid_ = -1;
}

int PeerProcess::port(const std::string& name) const {
    auto it = ports_.find(name);
    return it == ports_.end() ? 0 : it->second;
}

bool PeerProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        ended(status);
        return false;
    }
    return true;
}

void PeerProcess::ended(int status) {
    pid_ = -1;
    releaseGuard();
    if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) endSignal_ = WTERMSIG(status);
}

std::string PeerProcess::output() const {
    return readFile(logPath_);
}

bool PeerProcess::waitForOutput(const std::string& text, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void PeerProcess::stop() {
    if (!running()) return;
    kill(-pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 150; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended(status);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    ended(status);
}

} // namespace zavrel::test
