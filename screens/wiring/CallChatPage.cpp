#include "screens/wiring/CallChatPage.h"

#include "platform/ui/View.h"
#include "screens/call/CallScreenStyle.h"
#include "screens/chat/ChatCallController.h"
#include "screens/chat/ChatMessageActions.h"
#include "screens/chat/ChatShareActions.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/EngineChatHost.h"
#include "screens/chat/EngineGroupChatHost.h"
#include "screens/wiring/ChatBubbleActions.h"
#include "screens/wiring/ChatCallActions.h"
#include "screens/wiring/ChatContactScreens.h"
#include "screens/wiring/iZavrelAppDelegate.h"

namespace zavrel::screens {

CallChatPage::CallChatPage(std::unique_ptr<chat::EngineChatHost> host, Hosts hosts)
    : host_(std::move(host)), hosts_(std::move(hosts)) {
    screen_ = std::make_shared<chat::ChatViewController>(*host_);
    // Laid out beside the call's page, out of sight until its page turns into view.
    screen_->setPageInView(false);
    screen_->setBubbleActions(hosts_.bubbles.get());
    screen_->setMessageActions(hosts_.messages.get());
    screen_->setShareHost(hosts_.share.get());
    screen_->setGroupChatHost(hosts_.room.get());
    // Inside the call: "Return To Call" turns the conference page back, and the chat calls nobody; the
    // contact screens are presented over the page, which has no navigation. The details' Message and
    // calls are the application's, as anywhere else.
    ChatCallActions::Hooks hooks;
    hooks.returnToCall = ui::tiedTo(*this, [this] {
        if (returnToCall) returnToCall();
    });
    setChatContactScreens(hooks, *screen_, engineContactLookup(), [](contacts::EngineContactsHost& h) {
        if (auto* delegate = iZavrelAppDelegate::sharedInstance()) delegate->setContactActions(h);
    });
    calls_ = std::make_unique<ChatCallActions>(std::move(hooks));
    screen_->setCallActions(calls_.get());
    screen_->setShownInCall(true);
    addChildViewController(screen_);
}

CallChatPage::~CallChatPage() {
    // The screen goes before its host.
    screen_->removeFromParentViewController();
    screen_.reset();
}

void CallChatPage::loadView() {
    const ui::Rect bounds{0, 0, call::style::kScreenWidth, call::style::kPageHeight};
    auto v = std::make_shared<ui::View>(bounds);
    v->setBackgroundColor(ui::Color::white());
    screen_->view()->setFrame(bounds);
    v->addSubview(screen_->viewPtr());
    setView(v);
}

void CallChatPage::setRemoteParty(const std::string& party) {
    ChatPage::setRemoteParty(party);
    host_->setParty(party);
    screen_->setRemoteParty(party);
}

void CallChatPage::handleViewAppearEvent(bool appearing) {
    ChatPage::handleViewAppearEvent(appearing);
    if (appearing == inView_) return;
    inView_ = appearing;
    // On screen before it draws its rows: those then count as read.
    if (appearing) screen_->setPageInView(true);
    if (appearing) {
        // Reloads the conversation and its draft, newest message at the bottom.
        screen_->viewWillAppear(false);
        if (needScroll_) screen_->scrollToBottom();
        needScroll_ = false;
        // The page turned into view is the chat: its composer has the keyboard, as a chat's has.
        if (auto* field = screen_->fieldForTyping(); field && field->window() && !field->isHidden())
            field->becomeFirstResponder();
    } else {
        screen_->setPageInView(false);
        screen_->viewWillDisappear(false); // keeps the draft
    }
}

bool CallChatPage::escapeKeyPressed() {
    if (screen_->escapeKeyPressed()) return true;
    if (auto* calls = screen_->calls()) {
        calls->removeRTC();
        return true;
    }
    if (!returnToCall) return false;
    returnToCall();
    return true;
}

void CallChatPage::scrollToBottom(bool) {
    if (screen_->isViewLoaded()) screen_->scrollToBottom();
}

void CallChatPage::showFootMenuBar(bool show) {
    if (!show && screen_->isViewLoaded()) screen_->showFootEmotionBar(false);
}

} // namespace zavrel::screens
