/*
 * Builds ready-made PeerOptions for the servers and clients the integration tests talk to, and the
 * texts and commands that drive them. The option builders start nothing: they leave placeholders
 * such as {port} and {dir} in arguments and files, and PeerProcess::start fills them in, so a test
 * can still change the options before starting. The other helpers work around that start: a
 * Prosody account is added through the folder of a peer already created, a baresip command goes to
 * its running control port, and the SIPp scenario texts are meant to be passed to sipp() as its
 * XML.
 */
#include "tests/support/peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zavrel::test::peers {

PeerOptions coturn(const std::string& user, const std::string& password, const std::string& realm) {
    PeerOptions o;
    o.program = "turnserver";
    o.package = "coturn";
    // Logging to stdout puts the server's messages into the peer's log, where start() finds them
    // for its error text. The database and pid file go into the private folder, so servers running
    // side by side do not share them. Loopback peers have to be allowed explicitly, since the
    // tests relay to 127.0.0.1.
    o.args = {"-n",
              "--listening-ip=127.0.0.1",
              "--relay-ip=127.0.0.1",
              "--listening-port={port}",
              "--no-tls",
              "--no-dtls",
              "--no-cli",
              "--log-file=stdout",
              "--simple-log",
              "--userdb={dir}/turndb",
              "--pidfile={dir}/turn.pid",
              "--realm=" + realm,
              "--allow-loopback-peers"};
    // An empty user name selects a server without authentication; otherwise long-term credentials
    // are required, with this one account.
    if (user.empty()) {
        o.args.push_back("--no-auth");
    } else {
        o.args.push_back("--lt-cred-mech");
        o.args.push_back("--user=" + user + ":" + password);
    }
    o.waitForTcpPort = true;
    return o;
}

PeerOptions kamailio() {
    PeerOptions o;
    o.program = "kamailio";
    o.package = "kamailio";
    // -DD keeps the main process in the foreground, so the pid that PeerProcess watches and stops
    // stays the server's; -E sends the log to stderr, which is captured.
    o.args = {"-f", "{dir}/kamailio.cfg", "-DD", "-E", "-Y", "{dir}/run"};
    // An empty file is enough to have the run folder created before the start; the control socket
    // is placed there.
    o.files["run/.keep"] = "";
    // The routing braces survive placeholder expansion because text between braces that is no
    // known name is copied unchanged. Requests inside a dialog are handled before the location
    // lookup, as they follow their recorded route.
    o.files["kamailio.cfg"] = R"(#!KAMAILIO
debug=2
log_stderror=yes
children=1
tcp_children=1
listen=udp:127.0.0.1:{port}
listen=tcp:127.0.0.1:{port}
alias="127.0.0.1:{port}"
mpath="/usr/lib/x86_64-linux-gnu/kamailio/modules/"
loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "xlog.so"
loadmodule "ctl.so"
modparam("ctl", "binrpc", "unix:{dir}/run/kamailio_ctl")
request_route {
    if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
    if (is_method("OPTIONS") && uri==myself && $rU==$null) { sl_send_reply("200", "Keepalive"); exit; }
    if (has_totag()) {
        if (loose_route()) { t_relay(); exit; }
        if (is_method("ACK")) { if (t_check_trans()) { t_relay(); } exit; }
        sl_send_reply("404", "Not here"); exit;
    }
    if (is_method("CANCEL")) { if (t_check_trans()) { t_relay(); } exit; }
    if (is_method("REGISTER")) { if (!save("location")) { sl_reply_error(); } exit; }
    if (is_method("INVITE|SUBSCRIBE|MESSAGE")) { record_route(); }
    if (uri==myself) {
        if (!lookup("location")) { sl_send_reply("404", "Not Found"); exit; }
    }
    if (!t_relay()) { sl_reply_error(); }
}
)";
    o.waitForTcpPort = true;
    return o;
}

// Edits the plain configuration by searching for exact pieces of its text. If one of them is
// reworded in kamailio(), find() returns npos and replace() throws std::out_of_range, so the
// pieces must be changed together.
PeerOptions kamailioWithDigestAuth() {
    PeerOptions o = kamailio();
    std::string& cfg = o.files["kamailio.cfg"];
    // Length 0 makes this an insertion. The module is loaded before its parameters are set, as
    // Kamailio requires.
    cfg.replace(cfg.find("loadmodule \"ctl.so\""), 0,
                "loadmodule \"auth.so\"\nmodparam(\"auth\", \"secret\", \"zavrel-test-secret\")\n"
                "modparam(\"auth\", \"qop\", \"auth\")\nmodparam(\"auth\", \"nonce_count\", 1)\n");
    // The matched line is kept and the check goes right behind it, ahead of save(), so a REGISTER
    // without valid credentials is challenged and stores no contact.
    const std::string reg = "if (is_method(\"REGISTER\")) {";
    cfg.replace(cfg.find(reg), reg.size(),
                reg + "\n        if (!pv_www_authenticate(\"$fd\", \"secret\", \"0\")) { "
                      "www_challenge(\"$fd\", \"0\"); exit; }"
                      "\n        consume_credentials();");
    // Placed after the in-dialog branch, so it concerns a MESSAGE without a To tag, and only when
    // the sender claims this server's domain. The credentials are removed before the request is
    // relayed.
    const std::string relay = "    if (is_method(\"INVITE|SUBSCRIBE|MESSAGE\")) { record_route(); }";
    cfg.replace(cfg.find(relay), 0,
                "    if (is_method(\"MESSAGE\") && from_uri==myself) {\n"
                "        if (!pv_proxy_authenticate(\"$fd\", \"secret\", \"0\")) { proxy_challenge(\"$fd\", "
                "\"0\"); exit; }\n"
                "        consume_credentials();\n    }\n");
    return o;
}

// Nested braces expand correctly: in "{ {port} }" the outer brace yields no known name and is
// copied, then the inner {port} is replaced, giving for example "{ 23456 }". The empty port lists
// switch off listeners that would otherwise use fixed default ports and collide between parallel
// tests.
std::string prosodyServerSettings() {
    return R"(pidfile = "{dir}/prosody.pid"
data_path = "{dir}/data"
certificates = "{dir}/certs"
daemonize = false
run_as_root = true
log = { { levels = { min = "info" }, to = "console" } }
interfaces = { "127.0.0.1" }
c2s_ports = { {port} }
c2s_direct_tls_ports = { }
legacy_ssl_ports = { }
s2s_ports = { }
component_ports = { }
http_ports = { }
https_ports = { }
authentication = "internal_plain"
c2s_require_encryption = false
allow_unencrypted_plain_auth = true
modules_disabled = { "s2s" }
)";
}

PeerOptions prosody() {
    PeerOptions o;
    o.program = "prosody";
    o.package = "prosody";
    o.args = {"--config", "{dir}/prosody.cfg.lua"};
    o.files["data/.keep"] = "";
    o.files["certs/.keep"] = "";
    // Global settings have to come before the first VirtualHost line, because Prosody applies what
    // follows it to that host alone.
    o.files["prosody.cfg.lua"] = prosodyServerSettings() + R"(allow_registration = true
modules_enabled = { "roster", "saslauth", "disco", "ping", "register", "vcard", "posix" }
VirtualHost "localhost"
Component "conference.localhost" "muc"
)";
    o.waitForTcpPort = true;
    return o;
}

bool prosodyAddUser(const PeerProcess& peer, const std::string& user, const std::string& password,
                    std::string* error, const std::string& host) {
    PeerOptions o;
    o.program = "prosodyctl";
    o.package = "prosody";
    // Uses the server's folder, not {dir}, which would here mean the new folder of the prosodyctl
    // process. The file there is already expanded, so both programs work on the same data path.
    o.args = {"--config", peer.dir() + "/prosody.cfg.lua", "register", user, host, password};
    std::string err;
    auto ctl = PeerProcess::start(o, &err);
    if (!ctl) {
        if (error) *error = err;
        return false;
    }
    // start() returned without waiting, so this gives the command up to 500 x 20 ms = 10 s to
    // finish.
    for (int i = 0; i < 500 && ctl->running(); ++i)
        usleep(20000);
    // Returning here destroys ctl, which also stops the hanging command.
    if (ctl->running()) {
        if (error) *error = "prosodyctl did not finish: " + ctl->output();
        return false;
    }
    // An end by a signal leaves the exit code at -1 and is reported as a failure too.
    if (ctl->exitCode() != 0) {
        if (error)
            *error =
                "prosodyctl register failed (exit " + std::to_string(ctl->exitCode()) + "): " + ctl->output();
        return false;
    }
    return true;
}

// The agent takes part in calls without sound hardware: it sends a generated tone and writes what
// it hears to received.wav in its folder. Its account does not register and answers calls by
// itself. Commands reach it through port("ctrl").
PeerOptions baresip(const std::string& user) {
    PeerOptions o;
    o.program = "baresip";
    o.package = "baresip";
    o.args = {"-f", "{dir}"};
    o.ports["ctrl"] = PortKind::Tcp;
    o.portKind = PortKind::SipWithTls; // it also listens for TLS on the next port
    // net_interface: without it baresip takes its address from the default route, and a machine (or
    // the tests' namespace) with loopback only has none.
    o.files["config"] = R"(sip_listen 127.0.0.1:{port}
net_interface 127.0.0.1
module_path /usr/lib/baresip/modules
module stdio.so
module g711.so
module ausine.so
module aufile.so
module_app account.so
module_app menu.so
module_app ctrl_tcp.so
ctrl_tcp_listen 127.0.0.1:{ctrl}
audio_player aufile,{dir}/received.wav
audio_source ausine,440
)";
    o.files["accounts"] = "<sip:" + user + "@127.0.0.1>;regint=0;answermode=auto\n";
    o.readyText = "baresip is ready.";
    return o;
}

// The scenario name counts only when scenarioXml is empty; otherwise the XML is written to a file
// and used instead. An empty target means SIPp waits for calls as a server.
PeerOptions sipp(const std::string& scenario, const std::string& scenarioXml, const std::string& target,
                 const std::vector<std::string>& extraArgs) {
    PeerOptions o;
    o.program = "sipp";
    o.package = "sip-tester";
    o.portKind = PortKind::Udp;
    if (scenarioXml.empty()) {
        o.args = {"-sn", scenario};
    } else {
        o.files["scenario.xml"] = scenarioXml;
        o.args = {"-sf", "{dir}/scenario.xml"};
    }
    for (const char* a :
         {"-i", "127.0.0.1", "-p", "{port}", "-nostdin", "-trace_err", "-error_file", "{dir}/errors.log"})
        o.args.push_back(a);
    for (const auto& a : extraArgs)
        o.args.push_back(a);
    if (!target.empty()) o.args.push_back(target);
    // A server scenario waits for us: ready once it holds its port. A client one may be done before.
    o.waitForUdpPort = target.empty();
    return o;
}

// Sends one command and waits for an answer. True means that some bytes came back; their content
// is not examined, so a command the peer refused can also give true.
bool baresipCommand(int ctrlPort, const std::string& command, const std::string& params) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(ctrlPort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        close(fd);
        return false;
    }
    // Parameters may be a whole message body, quotes and line ends included.
    const std::string json = nlohmann::json{{"command", command}, {"params", params}, {"token", "t1"}}.dump();
    // Netstring framing: the length counts the JSON alone, without the colon and the closing
    // comma. The command hangup with empty params gives 45 bytes of JSON, so the frame starts with
    // "45:".
    const std::string frame = std::to_string(json.size()) + ":" + json + ",";
    bool ok = write(fd, frame.data(), frame.size()) == ssize_t(frame.size());
    char buf[512];
    // Limits the read to 5 s, so a peer that accepts the connection but stays silent yields false
    // and does not hang the test.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ok = ok && read(fd, buf, sizeof(buf)) > 0;
    close(fd);
    return ok;
}

std::string sippScenario(const std::string& steps) {
    std::string vars;
    // SIPp refuses a scenario with a variable that is assigned but used nowhere else, so each
    // assigned name is also listed in a Reference element. Two steps assigning to 1 and 2 give
    // "1,2".
    for (size_t pos = 0; (pos = steps.find("assign_to=\"", pos)) != std::string::npos;) {
        // 11 is the length of the searched text, so pos now stands on the first character of the
        // name.
        pos += 11;
        vars += (vars.empty() ? "" : ",") + steps.substr(pos, steps.find('"', pos) - pos);
    }
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"zavrel\">\n" + steps +
           (vars.empty() ? "" : "  <Reference variables=\"" + vars + "\" />\n") + "</scenario>\n";
}

// SIPp fills in the square-bracket fields, including the body length. CDATA lets the body hold <
// and & unescaped, but it must not contain "]]>", which would end the section early. A response
// other than answer makes the call fail.
std::string sippMessageScenario(const std::string& from, const std::string& toUser,
                                const std::string& contentType, const std::string& body,
                                const std::string& answer) {
    return sippScenario(R"(  <send retrans="500"><![CDATA[
MESSAGE sip:)" + toUser +
                        R"(@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:)" + from + R"(>;tag=[pid]p[call_number]
To: <sip:)" + toUser + R"(@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 MESSAGE
Max-Forwards: 70
Content-Type: )" + contentType +
                        R"(
Content-Length: [len]

)" + body + R"(]]></send>
  <recv response=")" + answer +
                        R"(" />
)");
}

// The [last_...] fields repeat the headers of the request just received, as a SIP response must.
// extraHeaders is either empty or ends with a line end, because Content-Length follows it
// directly.
std::string sippReply(const std::string& statusLine, const std::string& extraHeaders,
                      const std::string& body) {
    return "  <send><![CDATA[\n" + statusLine +
           "\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]z[call_number]\n[last_Call-ID:]\n[last_CSeq:]"
           "\n" +
           extraHeaders + "Content-Length: [len]\n\n" + body + "]]></send>\n";
}

} // namespace zavrel::test::peers
