// What share mode hands on from the checked messages, apart from the screen: one text ("Zavrel chat: "
// and a line per message with its sender's name), the picture when a single picture is checked, and
// the mail that carries them (a MIME message with an HTML body and named "image/png" parts) for the
// desktop's mail program. Built from the checked messages themselves, whether their rows are on
// screen or not.
#pragma once

#include <string>
#include <vector>

namespace zavrel::screens::chat {

struct SharedMessage {
    std::string name;        // the party for a received message, the user's own name otherwise
    std::string text;        // the parsed text (empty for a bare picture)
    bool picture = false;    // a picture message (kind bit 0x02)
    std::string pictureFile; // its local file
};

struct ShareContent {
    std::string text;
    std::vector<std::string> pictureFiles; // only when one picture alone was checked
};

// The checked messages in the conversation's order.
ShareContent collectShare(const std::vector<SharedMessage>& checked);

// Twitter's text: the text without its line breaks.
std::string twitterText(const std::string& text);

struct MailPicture {
    std::string name;  // "iZavrel_<index>"
    std::string bytes; // the PNG
};

// A MIME message: the subject, an HTML body (the text, or the default sentence when empty), each
// picture an "image/png" attachment; boundary chosen not to occur in the parts.
std::string mimeMail(const std::string& subject, const std::string& htmlBody,
                     const std::vector<MailPicture>& pictures);

} // namespace zavrel::screens::chat
