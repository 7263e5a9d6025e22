// The system's composers on the desktop: mail goes to the desktop's mail program as a mailto: link;
// text messages cannot be sent from a desktop, which the SMS composer says.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui {

enum class ComposeResult { Cancelled, Saved, Sent, Failed };

class MailComposeViewController {
public:
    // Whether the desktop has a handler for mailto: links.
    static bool canSendMail();

    void setToRecipients(std::vector<std::string> to) { to_ = std::move(to); }
    void setCcRecipients(std::vector<std::string> cc) { cc_ = std::move(cc); }
    void setSubject(const std::string& s) { subject_ = s; }
    void setMessageBody(const std::string& body, bool isHTML = false);

    // The link handed to the desktop (addresses and fields escaped).
    std::string mailtoURL() const;
    // Hands the message over; the completion hears Sent when the desktop took it, Failed otherwise.
    void present(std::function<void(ComposeResult)> completion = {});

private:
    std::vector<std::string> to_, cc_;
    std::string subject_, body_;
};

class MessageComposeViewController {
public:
    static bool canSendText() { return false; }
    void setRecipients(std::vector<std::string> to) { to_ = std::move(to); }
    void setBody(const std::string& body) { body_ = body; }
    // Tells the person text messages are not available here; the completion hears Failed.
    void present(std::function<void(ComposeResult)> completion = {});

private:
    std::vector<std::string> to_;
    std::string body_;
};

} // namespace ui
