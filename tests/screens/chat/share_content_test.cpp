// Share mode's content: the text of the checked messages, the picture of a single checked picture,
// Twitter's one-line text, and the mail written as MIME and read back part by part.
#include <gtest/gtest.h>

#include <QByteArray>

#include "screens/chat/ShareContent.h"

namespace chat = zavrel::screens::chat;

namespace {

struct Part {
    std::string headers, body; // body decoded from base64
};

// Reads a multipart/mixed message back into its parts.
std::vector<Part> partsOf(const std::string& mail) {
    // The marker boundary=" is 10 characters long, so the value starts at b + 10 and runs to the
    // next quote. Delimiter lines put "--" in front of it.
    const size_t b = mail.find("boundary=\"");
    if (b == std::string::npos) return {};
    const std::string boundary = "--" + mail.substr(b + 10, mail.find('"', b + 10) - b - 10);
    std::vector<Part> parts;
    size_t at = mail.find(boundary);
    // The closing delimiter has "--" right after the boundary and ends the loop. The npos test
    // must come first, because the sum would wrap round otherwise.
    while (at != std::string::npos && mail.compare(at + boundary.size(), 2, "--") != 0) {
        // The 2 skips the CRLF that ends the delimiter line.
        const size_t start = at + boundary.size() + 2;
        const size_t blank = mail.find("\r\n\r\n", start);
        const size_t next = mail.find(boundary, blank);
        Part p;
        p.headers = mail.substr(start, blank - start);
        // The slice starts after the four characters of the blank line and still holds the CRLF
        // before the next delimiter; fromBase64 skips characters outside its alphabet by default,
        // so line breaks do no harm.
        std::string encoded = mail.substr(blank + 4, next - blank - 4);
        p.body = QByteArray::fromBase64(QByteArray::fromStdString(encoded)).toStdString();
        parts.push_back(p);
        at = next;
    }
    return parts;
}

} // namespace

TEST(ShareContent, TheTextOfTheCheckedMessagesAndAPictureOnlyWhenAlone) {
    const chat::SharedMessage bob{"1002", "Are you coming?", false, ""};
    const chat::SharedMessage me{"Alice", "Yes, at five.", false, ""};
    const chat::SharedMessage photo{"1002", "", true, "/data/beach.png"};

    const auto two = chat::collectShare({bob, me});
    // The heading is "Zavrel chat: \n", and each message adds " \n name: text". With nothing
    // checked only the heading is left, as the last check of this test shows.
    EXPECT_EQ(two.text, "Zavrel chat: \n \n 1002: Are you coming? \n Alice: Yes, at five.");
    EXPECT_TRUE(two.pictureFiles.empty());

    const auto alone = chat::collectShare({photo});
    EXPECT_EQ(alone.text, "Zavrel chat: \n \n 1002: [Photo]");
    EXPECT_EQ(alone.pictureFiles, std::vector<std::string>{"/data/beach.png"});
    // Only the line breaks go; the spaces around them stay, which leaves three in a row after the
    // colon.
    EXPECT_EQ(chat::twitterText(alone.text), "Zavrel chat:   1002: [Photo]");

    EXPECT_TRUE(chat::collectShare({photo, bob}).pictureFiles.empty()) << "with a text: no picture";
    EXPECT_EQ(chat::collectShare({}).text, "Zavrel chat: \n");
}

TEST(ShareContent, TheMailReadsBackPartByPart) {
    // The 208 bytes include a CRLF of their own and become 280 base64 characters, so the
    // comparison below covers raw line breaks and a long body.
    const std::string png(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\x07'));
    const std::string mail = chat::mimeMail("Message from Zavrel\nBcc: someone", "Zavrel chat: \n a: b",
                                            {{"iZavrel_0", png}, {"iZavrel_1", "x"}});
    EXPECT_NE(mail.find("Subject: Message from Zavrel\r\n"), std::string::npos);
    // Base64 has no colon, so a match anywhere in the mail could only come from a header.
    EXPECT_EQ(mail.find("Bcc:"), std::string::npos) << "a line break in the subject adds no header";
    const auto parts = partsOf(mail);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_NE(parts[0].headers.find("text/html"), std::string::npos);
    EXPECT_EQ(parts[0].body, "Zavrel chat: \n a: b");
    EXPECT_NE(parts[1].headers.find("Content-Type: image/png; name=\"iZavrel_0\""), std::string::npos);
    EXPECT_EQ(parts[1].body, png);
    EXPECT_EQ(parts[2].body, "x");

    // A body holding the usual boundary gets another one.
    const auto clash = partsOf(chat::mimeMail("s", "--zavrel-mail-boundary", {}));
    // With no pictures the text is the one part.
    ASSERT_EQ(clash.size(), 1u);
    EXPECT_EQ(clash[0].body, "--zavrel-mail-boundary");
}
