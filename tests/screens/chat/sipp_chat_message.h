// SIPp as another client that sends one chat message through kamailio, and the media bodies such a
// client writes (the XML declaration and one element naming the medium's address).
#pragma once

#include <string>

#include "tests/support/peers.h"

namespace zavrel::screens::chat::test {

// A media body: element "img", "video", "audio" or "vcard" with the address. SIPp sends its line ends
// as CR LF.
inline std::string mediaMessageBody(const std::string& element, const std::string& url) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<" + element + " src=\"" + url + "\" />";
}

// SIPp's options for one MESSAGE from the SIP address `from` to user@domain (kamailio's address), sent
// to kamailio, which must answer `answer`. An empty content type sends no Content-Type header. A sender
// of another domain than the registrar's is asked for no credentials.
inline zavrel::test::PeerOptions sippSendingMessage(const std::string& from, const std::string& user,
                                                    const std::string& domain, const std::string& contentType,
                                                    const std::string& body, int answer = 200) {
    namespace peers = zavrel::test::peers;
    const std::string to = "sip:" + user + "@" + domain;
    return peers::sipp(
        "",
        peers::sippScenario("  <send><![CDATA[\nMESSAGE " + to +
                            " SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];"
                            "branch=[branch]\nFrom: <" +
                            from + ">;tag=[pid]m[call_number]\nTo: <" + to +
                            ">\nCall-ID: [call_id]\nCSeq: 1 MESSAGE\nMax-Forwards: 70\n" +
                            (contentType.empty() ? std::string() : "Content-Type: " + contentType + "\n") +
                            "Content-Length: [len]\n\n" + body + "]]></send>\n  <recv response=\"" +
                            std::to_string(answer) + "\" />\n"),
        domain, {"-m", "1"});
}

} // namespace zavrel::screens::chat::test
