// Starts a peer program (kamailio, prosody, baresip, SIPp, coturn, ffmpeg...) for an integration test,
// on a free loopback port with a configuration generated into a private folder, and stops it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zavrel::test {

// SipWithTls: UDP and TCP on the port and TCP on the next one, where a SIP agent listens for TLS.
// RtpPair: an even datagram port whose successor is free too, as an RTP receiver binds both (RTCP on
// the odd one).
enum class PortKind { Udp, Tcp, Both, SipWithTls, RtpPair };

// A port that is free on 127.0.0.1 for the given kind at the time of the call.
int freeLoopbackPort(PortKind kind = PortKind::Both);
// True when something accepts TCP connections on 127.0.0.1:port.
bool tcpPortOpen(int port);
// Full path of a program on PATH or in the system folders, or empty.
std::string findProgram(const std::string& name);

struct PeerOptions {
    std::string program; // looked up on PATH and in /usr/sbin, /usr/bin, /sbin
    std::string package; // the Debian package that brings it, for the error message
    std::vector<std::string> args;
    // Files written into the peer's folder before it starts: name relative to the folder -> content.
    std::map<std::string, std::string> files;
    // Extra ports to allocate: name -> kind. Available as {name} placeholders and through port(name).
    std::map<std::string, PortKind> ports;
    PortKind portKind = PortKind::Both; // kind of the main {port}
    int fixedPort = 0;                  // the main {port} when set (a port people type in), else a free one
    // Ready when this text shows in the output (stdout and stderr together)...
    std::string readyText;
    // ...or, when readyText is empty and this is set, when the main port accepts TCP connections...
    bool waitForTcpPort = false;
    // ...or, when set, when the peer itself holds a UDP socket on the main port (a port that another
    // process took meanwhile makes the peer exit, and the start is tried again on another port).
    bool waitForUdpPort = false;
    int readyTimeoutMs = 15000;
    std::map<std::string, std::string> env;
};

// In args, files and env, "{dir}" is the peer's folder, "{port}" the main port and "{NAME}" each
// extra port.
class PeerProcess {
public:
    // Starts the peer. Returns null with *error set when the program is missing (naming the package to
    // install), when it exits early, or when it is not ready in time (with the tail of its output).
    static std::unique_ptr<PeerProcess> start(const PeerOptions& options, std::string* error);

    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    int port() const { return port_; }
    int port(const std::string& name) const;
    const std::string& dir() const { return dir_; }
    pid_t pid() const { return pid_; }
    bool running();
    // Once the peer has ended (seen by running() or stop()): its exit code, or -1 when a signal
    // ended it; and the signal that ended it, or 0. Both -1 and 0 while it runs.
    int exitCode() const { return exitCode_; }
    int endSignal() const { return endSignal_; }
    // Everything the peer printed so far.
    std::string output() const;
    // Waits until text shows in the output; false on time-out.
    bool waitForOutput(const std::string& text, int timeoutMs) const;
    // SIGTERM, then SIGKILL after a grace period. Idempotent.
    void stop();

private:
    PeerProcess() = default;
    static std::unique_ptr<PeerProcess> startOnce(const PeerOptions& options, std::string* error);
    std::string dir_;
    std::string logPath_;
    pid_t pid_ = -1;
    int exitCode_ = -1;
    int endSignal_ = 0;
    void ended(int status);
    // A small shell, outside the peer's process group, that kills the whole group once the pipe
    // whose only writer is this process closes: when the peer has ended, and when this process
    // ends without stopping it (a crash, a sanitizer report, a time-out).
    pid_t guardPid_ = -1;
    int guardFd_ = -1;
    void startGuard(pid_t group);
    void releaseGuard();
    int port_ = 0;
    std::map<std::string, int> ports_;
};

// Substitutes {dir}, {port} and {NAME} placeholders.
std::string expandPlaceholders(const std::string& text, const std::string& dir, int port,
                               const std::map<std::string, int>& ports);

} // namespace zavrel::test
