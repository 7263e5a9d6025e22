// The chat screen's share mode: check boxes on the bubbles, the share bar in the keyboard's band, and
// the checked messages handed to Facebook, Twitter or the mail program.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/Ui.h"
#include "screens/chat/BubbleLayout.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/FacebookPosting.h"
#include "screens/chat/ShareContent.h"

namespace zavrel::screens::chat {

namespace {

// The keyboard's band, which the share bar takes.
constexpr double kShareBarHeight = 216;

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

} // namespace

void ChatViewController::enableShareMode(bool on) {
    if (!on) checkArray_.clear();
    shareMode_ = on;
    const ui::Rect bounds = view()->bounds();
    if (on && !shareBar_) {
        shareBar_ = std::make_shared<ui::View>(
            ui::Rect(0, bounds.height() - kShareBarHeight, bounds.width(), kShareBarHeight));
        shareBar_->setBackgroundColor(ui::Color::groupTableBackground());
        shareBar_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
        // The titles as they have always read, "Facebbok" included.
        const char* titles[] = {"Facebbok", "Twitter", "Email"};
        for (int i = 0; i < 3; ++i) {
            auto item =
                std::make_shared<ui::Button>(ui::Rect(20 + i * 100, 60, 80, 80), ui::ButtonType::System);
            item->setTitle(ui::localized(titles[i]));
            item->setTag(i);
            item->addTarget(
                *this, [this, i] { colectionCheck(i); }, ui::TouchUpInside);
            shareBar_->addSubview(item);
        }
        view()->addSubview(shareBar_);
    }
    if (shareBar_) shareBar_->setHidden(!on);
    // Edit cancels share mode while it lasts.
    if (editBtn_) editBtn_->setTitle(ui::localized(on ? "Cancel" : "Edit"));
    // The table ends above the bar while it shows.
    const ui::Rect t = tableView_->frame();
    const double bottom = on ? bounds.height() - kShareBarHeight : footer_->frame().y();
    tableView_->setFrame(ui::Rect(t.x(), t.y(), t.width(), std::max(0.0, bottom - t.y())));
    footer_->setHidden(on);
    tableView_->reloadData();
}

void ChatViewController::addCheckOject(int64_t messageId) {
    checkArray_.push_back(messageId);
}

void ChatViewController::removeCheckOject(int64_t messageId) {
    if (auto it = std::find(checkArray_.begin(), checkArray_.end(), messageId); it != checkArray_.end())
        checkArray_.erase(it);
}

bool ChatViewController::isCheckAtIndex(int64_t messageId) const {
    return std::find(checkArray_.begin(), checkArray_.end(), messageId) != checkArray_.end();
}

void ChatViewController::colectionCheck(int target) {
    if (!shareMode_ || !shareHost_) return;
    // The checked messages themselves, in the conversation's order, on screen or not.
    std::vector<SharedMessage> checked;
    const std::string me = shareHost_->ownName();
    for (const ChatMessage& m : list_.messages()) {
        if (!isCheckAtIndex(m.id)) continue;
        SharedMessage s;
        // The peer's are those drawn on the left (received, missed, a download that failed); a message
        // of the user's keeps the user's name once delivered or seen.
        const auto status = static_cast<HistoryStatus>(m.status);
        const bool peers = status == HistoryStatus::Incoming || status == HistoryStatus::Missed ||
                           status == HistoryStatus::MediaFailed;
        s.name = peers ? list_.remoteParty() : me;
        s.text = m.text;
        s.picture = (m.kind & body_kind::image) != 0;
        if (s.picture) s.pictureFile = shareHost_->pictureFileOf(m);
        checked.push_back(std::move(s));
    }
    const ShareContent content = collectShare(checked);
    switch (target) {
    case 0:
        if (FacebookPosting* facebook = shareHost_->facebook()) {
            if (!content.pictureFiles.empty())
                facebook->shareFacebookWithImage(content.pictureFiles.front());
            else
                facebook->shareFacebookWithText(content.text);
        }
        break;
    case 1:
        if (!shareHost_->twitterConfigured()) {
            ui::AlertView::create(ui::localized("No Twitter Accounts"),
                                  ui::localized("There are no Twitter accounts configured. You can add or "
                                                "create a Twitter account in Settings."),
                                  nullptr, "OK")
                ->show();
            break;
        }
        shareHost_->tweet(twitterText(content.text), content.pictureFiles);
        break;
    case 2: {
        std::vector<MailPicture> pictures;
        for (size_t i = 0; i < content.pictureFiles.size(); ++i)
            pictures.push_back({"iZavrel_" + std::to_string(i), fileBytes(content.pictureFiles[i])});
        shareHost_->mail(mimeMail(ui::localized("Message from Zavrel"), content.text, pictures));
        break;
    }
    default:
        break;
    }
}

} // namespace zavrel::screens::chat
