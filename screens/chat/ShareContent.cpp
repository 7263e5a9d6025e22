/*
 * Gathers checked messages into one text with at most one picture file, and separately packs a
 * subject, an HTML body and picture bytes into a MIME message. The functions keep no state between
 * calls. Body and pictures both go through the same base64 encoder, and the boundary is settled
 * before any part is written because the header and each delimiter must carry the same one.
 */
#include "screens/chat/ShareContent.h"

#include <algorithm>

namespace zavrel::screens::chat {

namespace {

std::string base64(const std::string& bytes) {
    static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4 + bytes.size() / 57 * 2);
    size_t line = 0;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Going through unsigned char keeps bytes above 127 from sign-extending into the other
        // bits of the group.
        const unsigned a = static_cast<unsigned char>(bytes[i]);
        const unsigned b = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        const unsigned c = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
        const unsigned n = (a << 16) | (b << 8) | c;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        // A missing second or third byte counted as 0 above and shows as "=" here: the single byte
        // "M" gives "TQ==".
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
        // Lines of 76 characters, as mail wants them.
        if (++line == 19) {
            out += "\r\n";
            line = 0;
        }
    }
    return out;
}

} // namespace

ShareContent collectShare(const std::vector<SharedMessage>& checked) {
    ShareContent out;
    out.text = "Zavrel chat: \n";
    for (const SharedMessage& m : checked) {
        if (!m.text.empty()) out.text += " \n " + m.name + ": " + m.text;
        if (m.picture) {
            // A message with both text and picture gets two entries, the text first.
            out.text += " \n " + m.name + ": [Photo]";
            // A picture alone goes with the text; with other messages only its mention does.
            if (checked.size() == 1 && !m.pictureFile.empty()) out.pictureFiles.push_back(m.pictureFile);
        }
    }
    return out;
}

std::string twitterText(const std::string& text) {
    std::string out = text;
    // Nothing replaces a removed break, so "a\nb" becomes "ab".
    out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }),
              out.end());
    return out;
}

std::string mimeMail(const std::string& subject, const std::string& htmlBody,
                     const std::vector<MailPicture>& pictures) {
    std::string boundary = "zavrel-mail-boundary";
    const auto occurs = [&](const std::string& b) {
        if (htmlBody.find(b) != std::string::npos || subject.find(b) != std::string::npos) return true;
        return std::any_of(pictures.begin(), pictures.end(),
                           [&](const MailPicture& p) { return p.name.find(b) != std::string::npos; });
    };
    // Each turn lengthens the boundary, so it must in the end outgrow the texts searched. Picture
    // bytes need no search: they are written in base64, which has no hyphen.
    while (occurs(boundary))
        boundary += "-x";
    // Header lines end at the first line break of the subject.
    const std::string oneLine = subject.substr(0, subject.find_first_of("\r\n"));
    std::string mail = "MIME-Version: 1.0\r\nSubject: " + oneLine +
                       "\r\nContent-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    mail += "--" + boundary +
            "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
            base64(htmlBody) + "\r\n";
    for (const MailPicture& p : pictures) {
        std::string name = p.name;
        // A quote would end the quoted parameter early, and a line break would end the header
        // line.
        name.erase(std::remove_if(name.begin(), name.end(),
                                  [](char c) { return c == '"' || c == '\r' || c == '\n'; }),
                   name.end());
        mail += "--" + boundary + "\r\nContent-Type: image/png; name=\"" + name +
                "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" +
                name + "\"\r\n\r\n" + base64(p.bytes) + "\r\n";
    }
    // The trailing "--" marks the last delimiter; without it a reader cannot tell that the message
    // is complete.
    mail += "--" + boundary + "--\r\n";
    return mail;
}

} // namespace zavrel::screens::chat
