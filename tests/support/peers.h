// Ready-made configurations of the integration peers. Each returns options for PeerProcess::start;
// tests may change them (extra files, arguments) before starting.
#pragma once

#include "tests/support/peer_process.h"

#include <string>
#include <vector>

namespace zavrel::test::peers {

// coturn as a STUN/TURN server on {port} (UDP and TCP), no TLS, with the long-term credential of
// user:password in realm when user is not empty, else no authentication.
PeerOptions coturn(const std::string& user = "", const std::string& password = "",
                   const std::string& realm = "zavrel.test");

// kamailio as registrar and proxy for domain 127.0.0.1 on {port} (UDP and TCP). It answers OPTIONS to
// itself with "200 Keepalive", stores REGISTERs and routes requests to registered contacts. One worker
// per transport passes messages on in the order they came: with more, a NOTIFY sent after its
// SUBSCRIBE's 200, or a status sent after another, can overtake it, and scripted peers expect an order.
PeerOptions kamailio();

// kamailio() that challenges REGISTER (401) and MESSAGE from its own users (407) with digest
// authentication; any user's password is "secret".
PeerOptions kamailioWithDigestAuth();

// prosody with client connections on {port}, virtual host "localhost", multi-user chat on
// "conference.localhost", plain authentication without TLS. Accounts are created with
// prosodyAddUser after the options are made (it writes into the same folder).
PeerOptions prosody();
// The server-wide part of that configuration (files, loopback client port, plain authentication,
// no other listeners), for configurations with other hosts and modules.
std::string prosodyServerSettings();
// Registers user@host (localhost unless given) with the password in the data folder of a started
// prosody peer.
bool prosodyAddUser(const PeerProcess& peer, const std::string& user, const std::string& password,
                    std::string* error, const std::string& host = "localhost");

// baresip as a second user agent: SIP on {port} (UDP and TCP), account sip:user@127.0.0.1 without
// registration, answers calls automatically, plays a 440 Hz tone and records what it receives to
// {dir}/received.wav. Its TCP control interface listens on {ctrl}.
PeerOptions baresip(const std::string& user = "bob");

// SIPp running a built-in (uac, uas...) or a custom scenario file content against target.
// Built-in: scenario is the name ("uas"). Custom: scenarioXml holds the XML.
PeerOptions sipp(const std::string& scenario, const std::string& scenarioXml = "",
                 const std::string& target = "", const std::vector<std::string>& extraArgs = {});

// One command to baresip's TCP control interface (a netstring of JSON); true when baresip answered.
bool baresipCommand(int ctrlPort, const std::string& command, const std::string& params);

// A SIPp scenario around its steps. SIPp refuses variables that are set and never read: every one set
// by an action is marked as used.
std::string sippScenario(const std::string& steps);
// A SIPp scenario sending one MESSAGE to `toUser` at the target, from `from` ("user@host"; SIPp's
// [remote_ip] and [remote_port] may stand in it), with that content type and body, and waiting for
// the answer's status code.
std::string sippMessageScenario(const std::string& from, const std::string& toUser,
                                const std::string& contentType, const std::string& body,
                                const std::string& answer = "200");
// A response to the last request SIPp received, with extra header lines ("Name: value\n" each) and an
// optional body.
std::string sippReply(const std::string& statusLine, const std::string& extraHeaders = "",
                      const std::string& body = "");

} // namespace zavrel::test::peers
