/*
 * Makes the chat page of a call through a replaceable factory, and builds the plain page used when
 * none is set. The party's name may be set before or after the view loads, and the title follows
 * in both cases.
 */
#include "screens/call/ChatPage.h"

#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "screens/call/CallScreenStyle.h"

namespace zavrel::call {

namespace {
// One factory for the whole process, built on first use; setting an empty one brings the plain
// page back.
ChatPage::Factory& factory() {
    static ChatPage::Factory f;
    return f;
}
} // namespace

std::shared_ptr<ChatPage> ChatPage::make() {
    if (factory()) return factory()();
    return std::make_shared<ChatPageStandIn>();
}

void ChatPage::setFactory(Factory f) {
    factory() = std::move(f);
}

void ChatPageStandIn::loadView() {
    auto v = std::make_shared<ui::View>(ui::Rect{0, 0, style::kScreenWidth, style::kPageHeight});
    v->setBackgroundColor(ui::Color::white(0.95));
    title_ = std::make_shared<ui::Label>(ui::Rect{10, 40, 300, 30});
    title_->setTextAlignment(ui::TextAlignment::Center);
    title_->setFont(ui::Font::boldSystemFont(18));
    auto note = std::make_shared<ui::Label>(ui::Rect{10, 80, 300, 40});
    note->setTextAlignment(ui::TextAlignment::Center);
    note->setNumberOfLines(0);
    note->setTextColor(ui::Color::gray());
    note->setText(ui::localized("Chat during calls is not available yet."));
    v->addSubview(title_);
    v->addSubview(note);
    setView(v);
    // A name set before loading found no title to write to, so it is applied again now that the
    // label exists.
    setRemoteParty(remoteParty());
}

void ChatPageStandIn::setRemoteParty(const std::string& party) {
    ChatPage::setRemoteParty(party);
    if (title_) title_->setText(party);
}

} // namespace zavrel::call
