// Typical SIP messages as real user agents and registrars write them, for tests, fuzz seeds and the
// benchmark.
#pragma once

#include <string>
#include <vector>

namespace sip_samples {

// Holds seven complete SIP messages as C strings, which all() hands out together as a vector. Some
// belong to one exchange: a REGISTER with its 401 and a later 200, and an INVITE with its 180,
// tied by Call-ID and From tag; the MESSAGE and the NOTIFY stand alone. Header lines end in CRLF
// and an empty line closes them. Content-Length counts the bytes after that empty line, so whoever
// edits a body must change the number too.
inline const char* kRegister =
    "REGISTER sip:zavrel.test SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK776asdhds;rport\r\n"
    "Max-Forwards: 70\r\n"
    "From: <sip:1001@zavrel.test>;tag=1928301774\r\n"
    "To: <sip:1001@zavrel.test>\r\n"
    "Call-ID: a84b4c76e66710@192.0.2.10\r\n"
    "CSeq: 1 REGISTER\r\n"
    "Contact: <sip:1001@192.0.2.10:5060;transport=udp>;expires=3600;+g.oma.sip-im\r\n"
    "Expires: 3600\r\n"
    "Allow: INVITE, ACK, CANCEL, BYE, MESSAGE, OPTIONS, NOTIFY, PRACK, UPDATE, REFER\r\n"
    "User-Agent: zavrel/1.0\r\n"
    "X-Token: 3f2a9c\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

// Repeats the Via branch, Call-ID, From tag and CSeq 1 of kRegister, which is how a client matches
// a response to its request. The server side adds the To tag, the received address and a value for
// rport, which the request sent bare. The challenge is a single header line: its first literal
// ends without CRLF and the next one continues it.
inline const char* kRegister401 =
    "SIP/2.0 401 Unauthorized\r\n"
    "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK776asdhds;rport=5060;received=192.0.2.10\r\n"
    "From: <sip:1001@zavrel.test>;tag=1928301774\r\n"
    "To: <sip:1001@zavrel.test>;tag=37GkEhwl6\r\n"
    "Call-ID: a84b4c76e66710@192.0.2.10\r\n"
    "CSeq: 1 REGISTER\r\n"
    "WWW-Authenticate: Digest realm=\"zavrel.test\", nonce=\"5c9e8f7d6a5b4c3d2e1f\", opaque=\"\", "
    "algorithm=MD5, qop=\"auth\"\r\n"
    "Server: kamailio (5.6.3 (x86_64/linux))\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

// CSeq 2 makes this the answer to a second REGISTER under the same Call-ID, not to kRegister
// itself. The lifetime stands only in the expires parameter of Contact, as there is no Expires
// header here.
inline const char* kRegister200 =
    "SIP/2.0 200 OK\r\n"
    "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK776asdhds;rport=5060;received=192.0.2.10\r\n"
    "From: <sip:1001@zavrel.test>;tag=1928301774\r\n"
    "To: <sip:1001@zavrel.test>;tag=37GkEhwl6\r\n"
    "Call-ID: a84b4c76e66710@192.0.2.10\r\n"
    "CSeq: 2 REGISTER\r\n"
    "Contact: <sip:1001@192.0.2.10:5060;transport=udp>;expires=3600\r\n"
    "P-Associated-URI: <sip:1001@zavrel.test>\r\n"
    "X-Web: web.zavrel.test:8080\r\n"
    "X-ID: 88812\r\n"
    "X-Tag: wb=192.0.2.20:7000;ptt=192.0.2.21\r\n"
    "Server: kamailio (5.6.3 (x86_64/linux))\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

// The body length adds up as 68 bytes of session lines, 122 for the audio section and 97 for
// video, 287 in all, with each CRLF counted as two.
inline const char* kInvite =
    "INVITE sip:1002@zavrel.test SIP/2.0\r\n"
    "Via: SIP/2.0/TCP 192.0.2.10:5060;branch=z9hG4bKnashds8;rport\r\n"
    "Max-Forwards: 70\r\n"
    "From: \"Alice Smith\" <sip:1001@zavrel.test>;tag=9fxced76sl\r\n"
    "To: <sip:1002@zavrel.test>\r\n"
    "Call-ID: 3848276298220188511@192.0.2.10\r\n"
    "CSeq: 314159 INVITE\r\n"
    "Contact: <sip:1001@192.0.2.10:5060;transport=tcp>\r\n"
    "Subject: 7781#88812\r\n"
    "Supported: timer, 100rel\r\n"
    "Allow: INVITE, ACK, CANCEL, BYE, MESSAGE, OPTIONS, NOTIFY, PRACK, UPDATE, REFER\r\n"
    "User-Agent: zavrel/1.0\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 287\r\n"
    "\r\n"
    "v=0\r\n"
    "o=- 1001 1 IN IP4 192.0.2.10\r\n"
    "s=-\r\n"
    "c=IN IP4 192.0.2.10\r\n"
    "t=0 0\r\n"
    "m=audio 49170 RTP/AVP 0 8 101\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=sendrecv\r\n"
    "m=video 51372 RTP/AVP 96\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 profile-level-id=42e01f\r\n"
    "a=sendrecv\r\n";

// Matches kInvite by branch, Call-ID and CSeq. The To tag sets up an early dialog, whose later
// requests pass through the Record-Route proxy to the Contact address.
inline const char* kRinging =
    "SIP/2.0 180 Ringing\r\n"
    "Via: SIP/2.0/TCP 192.0.2.10:5060;branch=z9hG4bKnashds8;rport=5060;received=192.0.2.10\r\n"
    "Record-Route: <sip:192.0.2.1;lr>\r\n"
    "From: \"Alice Smith\" <sip:1001@zavrel.test>;tag=9fxced76sl\r\n"
    "To: <sip:1002@zavrel.test>;tag=8321234356\r\n"
    "Call-ID: 3848276298220188511@192.0.2.10\r\n"
    "CSeq: 314159 INVITE\r\n"
    "Contact: <sip:1002@192.0.2.11:5062;transport=tcp>\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

// The text has no line end of its own, so the 18 bytes stop at the final period.
inline const char* kMessage = "MESSAGE sip:1002@zavrel.test SIP/2.0\r\n"
                              "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK776sgdkse;rport\r\n"
                              "Max-Forwards: 70\r\n"
                              "From: <sip:1001@zavrel.test>;tag=49583\r\n"
                              "To: <sip:1002@zavrel.test>\r\n"
                              "Call-ID: asd88asd77a@192.0.2.10\r\n"
                              "CSeq: 1 MESSAGE\r\n"
                              "Content-Type: text/plain;charset=utf-8\r\n"
                              "Content-Length: 18\r\n"
                              "\r\n"
                              "Watson, come here.";

// Tags in both From and To place this inside an existing dialog. The XML lines end in a bare LF,
// one byte each: 39 + 77 + 80 + 12 = 208.
inline const char* kNotify =
    "NOTIFY sip:1001@192.0.2.10:5060 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK4b43c2ff8.1\r\n"
    "Max-Forwards: 69\r\n"
    "From: <sip:1002@zavrel.test>;tag=ffd2\r\n"
    "To: <sip:1001@zavrel.test>;tag=xfg9\r\n"
    "Call-ID: 2010@192.0.2.10\r\n"
    "CSeq: 2 NOTIFY\r\n"
    "Event: presence\r\n"
    "Subscription-State: active;expires=599\r\n"
    "Contact: <sip:1002@192.0.2.11>\r\n"
    "Content-Type: application/pidf+xml\r\n"
    "Content-Length: 208\r\n"
    "\r\n"
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:1002@zavrel.test\">\n"
    "<tuple id=\"t1\"><status><basic>open</basic></status><note>at work</note></tuple>\n"
    "</presence>\n";

// Builds fresh string copies on each call, so a caller may alter them freely. A new sample reaches
// users of this list only once it is added here.
inline std::vector<std::string> all() {
    return {kRegister, kRegister401, kRegister200, kInvite, kRinging, kMessage, kNotify};
}

} // namespace sip_samples
