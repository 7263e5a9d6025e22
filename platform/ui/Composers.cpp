// Mail through mailto:, and the desktop's answer to text messages.
#include "platform/ui/Composers.h"

#include <QTextDocumentFragment>
#include <QUrl>

#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
// Hands composing over to the desktop: a mail becomes one mailto: link for the application to
// open, and a text message only brings up an alert. The link is built from the stored fields, each
// percent-encoded on its own. The result tells whether the link could be opened, not whether a
// mail went out.
std::string escaped(const std::string& s) {
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(s))).toStdString();
}
std::string joined(const std::vector<std::string>& list) {
    std::string out;
    // Addresses are escaped before joining, so a comma inside one cannot pass for the separator.
    for (const auto& a : list)
        out += (out.empty() ? "" : ",") + escaped(a);
    return out;
}
} // namespace

bool MailComposeViewController::canSendMail() {
    return Application::sharedApplication().canOpenURL("mailto:");
}

void MailComposeViewController::setMessageBody(const std::string& body, bool isHTML) {
    // Mail links carry plain text only.
    body_ = isHTML ? QTextDocumentFragment::fromHtml(QString::fromStdString(body)).toPlainText().toStdString()
                   : body;
}

std::string MailComposeViewController::mailtoURL() const {
    std::string url = "mailto:" + joined(to_);
    std::vector<std::string> fields;
    if (!cc_.empty()) fields.push_back("cc=" + joined(cc_));
    if (!subject_.empty()) fields.push_back("subject=" + escaped(subject_));
    if (!body_.empty()) fields.push_back("body=" + escaped(body_));
    // The first field follows a question mark and the others an ampersand, as in
    // mailto:a?cc=b&subject=c. Empty fields are left out.
    for (size_t i = 0; i < fields.size(); ++i)
        url += (i ? "&" : "?") + fields[i];
    return url;
}

void MailComposeViewController::present(std::function<void(ComposeResult)> completion) {
    const bool ok = Application::sharedApplication().openURL(mailtoURL());
    if (completion) completion(ok ? ComposeResult::Sent : ComposeResult::Failed);
}

void MessageComposeViewController::present(std::function<void(ComposeResult)> completion) {
    AlertView::create(localized("Text messages"),
                      localized("Text messages cannot be sent from this computer."), nullptr, localized("OK"))
        ->show();
    // Reported right after show(), without waiting for the alert's button.
    if (completion) completion(ComposeResult::Failed);
}

} // namespace ui
