// The application built as app/main.cpp builds it, signed in as the crawl signs in (kamailio, the
// operator's fakes, the chat room, Bob Brown answering at the registrar): the keyboard on the screens a
// person reaches by taps from the tab bar. Each typing screen takes the keys typed as it opens, with no
// click on its field; Escape closes what lies over a screen, one thing a key; a chat's room leads back
// to the chats list.
#include <QApplication>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/ui/AddressBookViews.h"
#include "platform/ui/ImagePickerController.h"
#include "screens/call/EnginePresentationHost.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/MessagesViewController.h"
#include "screens/chat/media/PhotoCompose.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/meetings/CreateMeeting.h"
#include "screens/meetings/Pelvora.h"
#include "screens/meetings/RaventoView.h"
#include "screens/ptt/PushToTalkViewController.h"
#include "screens/sharing/QRCodeReaderViewController.h"
#include "screens/shell/MyProfileController.h"
#include "tests/app/crawler/crawl_application_fixture.h"

using crawltest::CrawlApplication;
namespace crawl = zavrel::test::crawl;
namespace ut = ui::testing;
using zavrel::test::waitUntil;

namespace {

using Road = std::vector<std::string>;

// The road from the tab bar to a chat with Bob: his details from the room's panel, then "Message".
Road bobsChat() {
    return {"tab “Messages”", "cell “Crew”", "bar item “”", "cell “Bob Brown”", "button “Message”"};
}
Road plus(Road road, const std::vector<std::string>& more) {
    road.insert(road.end(), more.begin(), more.end());
    return road;
}

// The screen of this class in front or in what is in front (a call's page holds its chat page).
template <class Screen> Screen* inFront() {
    std::vector<ui::ViewController*> todo{crawl::front().controller};
    for (size_t i = 0; i < todo.size(); ++i) {
        if (!todo[i]) continue;
        if (auto* screen = dynamic_cast<Screen*>(todo[i]); screen && screen->view()->window()) return screen;
        for (const auto& child : todo[i]->childViewControllers())
            todo.push_back(child.get());
    }
    return nullptr;
}

// The first view of this class under the screen in front, or null.
template <class V> V* viewInFront() {
    ui::ViewController* front = crawl::front().controller;
    if (!front) return nullptr;
    std::vector<ui::View*> todo{front->view()};
    for (size_t i = 0; i < todo.size(); ++i) {
        if (auto* v = dynamic_cast<V*>(todo[i]); v && !v->isHidden()) return v;
        for (const auto& sub : todo[i]->subviews())
            todo.push_back(sub.get());
    }
    return nullptr;
}

class KeysApplication : public CrawlApplication {
protected:
    void SetUp() override {
        CrawlApplication::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(signIn());
        ASSERT_EQ(chatRoom_->open(*app_, kamailio_->port()), "");
        crawl::namePictureButtons([this](const ui::View& button) {
            const std::string name = crawl::CrawlChatRoom::pictureName(button);
            return name.empty() ? pictureName(button) : name;
        });
    }

    // The control of the screen in front with this key, once it shows; null when it never does.
    // A person's row may carry a mark after the name ("Bob Brown (Group admin)"): the key without its
    // closing quote, then " (", finds it too.
    static const crawl::Control* control(const std::string& key, std::vector<crawl::Control>& found) {
        const std::string stem = key.substr(0, key.rfind("”"));
        const crawl::Control* hit = nullptr;
        waitUntil(
            [&] {
                crawl::settle();
                found = crawl::controlsOf(crawl::front(), {});
                for (const auto& c : found)
                    if (c.act && (c.key == key || c.key.rfind(stem + " (", 0) == 0)) hit = &c;
                return hit != nullptr;
            },
            10000);
        return hit;
    }

    // Taps along the road from the tab bar with nothing over it, as a person does, waiting after each
    // tap for what it started; empty when every tap was there, else the one that was not.
    std::string follow(const Road& road) {
        // Home again while a screen closing late (the camera under a photo put away) shows up.
        const bool there = waitUntil(
            [this] {
                if (!(crawl::CrawlChatRoom::rest(*app_) && home())) return false;
                crawl::settle();
                ui::ViewController* front = crawl::front().controller;
                auto* nav = front ? front->navigationController() : nullptr;
                return nav && nav->viewControllers().front().get() == front;
            },
            10000);
        if (!there) return "the way home, under " + crawl::front().name;
        for (const auto& key : road) {
            if (!tapTab(key)) {
                std::vector<crawl::Control> found;
                const crawl::Control* c = control(key, found);
                if (!c) {
                    std::string shown;
                    for (const auto& other : found)
                        shown += "; " + other.key;
                    return key + " is not on " + crawl::front().name + shown;
                }
                c->act();
            }
            crawl::settle();
            waitUntil([this] { return !busy(); }, 20000);
            crawl::settle();
        }
        return {};
    }
    bool tapTab(const std::string& key) {
        auto* tabs = app_->delegate()->tabBarController();
        for (size_t i = 0; i < tabs->tabBar()->items().size(); ++i)
            if (key == "tab “" + tabs->tabBar()->items()[i]->title() + "”" &&
                tabs->tabBar()->itemView(int(i))) {
                ut::tap(*tabs->tabBar()->itemView(int(i)));
                return true;
            }
        return false;
    }

    // Keys as a person types them: to the window in front, wherever its keyboard is.
    static void typeOnTheWindow(const std::string& text) {
        QWidget* host = ut::hostWidget(*crawl::front().window);
        for (const QChar c : QString::fromStdString(text))
            QTest::keyClick(host, c.toLatin1());
        QApplication::processEvents();
    }
    static void keyOnTheWindow(int key) {
        QTest::keyClick(ut::hostWidget(*crawl::front().window), Qt::Key(key));
        crawl::settle();
    }
};

// Each typing screen opened by its road: the text typed at once, with no click on its field, is in it.
TEST_F(KeysApplication, TypingScreensTakeTheKeysTypedAsTheyOpen) {
    using Field = std::function<std::string()>;
    // The field a screen of this class in front has (null: none), read as the test goes on.
    auto fieldOf = []<class Screen>(std::function<ui::View*(Screen&)> field) {
        return [field]() -> Field {
            auto* screen = inFront<Screen>();
            auto* text = screen ? field(*screen) : nullptr;
            if (auto* line = dynamic_cast<ui::TextField*>(text)) return [line] { return line->text(); };
            if (auto* box = dynamic_cast<ui::TextView*>(text)) return [box] { return box->text(); };
            return {};
        };
    };
    auto composer = fieldOf(std::function<ui::View*(zavrel::screens::chat::ChatViewController&)>(
        [](auto& chat) { return chat.textView(); }));
    auto search = []() -> Field {
        auto* bar = viewInFront<ui::SearchBar>();
        if (!bar) return {};
        return [bar] { return bar->text(); };
    };
    // The alert's first field: its own, else the first of its content (a password form).
    auto alertField = []() -> Field {
        auto alert = crawl::front().alert;
        ui::TextField* field = alert ? alert->textFieldAtIndex(0) : nullptr;
        std::vector<ui::View*> todo;
        if (alert && alert->contentView()) todo.push_back(alert->contentView());
        for (size_t i = 0; !field && i < todo.size(); ++i) {
            field = dynamic_cast<ui::TextField*>(todo[i]);
            for (const auto& sub : todo[i]->subviews())
                todo.push_back(sub.get());
        }
        if (!field) return {};
        return [alert, field] { return field->text(); };
    };
    const struct {
        const char* screen;
        Road road;
        std::function<Field()> field; // what the screen's field holds
        std::string typed;
    } screens[] = {
        {"a chat's composer, by the Messages tab", {"tab “Messages”", "cell “Crew”"}, composer, "hi crew"},
        {"a chat's composer, by a contact's Message", bobsChat(), composer, "hi bob"},
        {"a chat's composer, on a call's chat page",
         plus(dialBob(zavrel::dialer::kKeyAudioCall), {"button “Message”"}), composer, "during the call"},
        {"the Keypad's number",
         {"tab “Keypad”"},
         fieldOf(std::function<ui::View*(zavrel::dialer::NumpadViewController&)>(
             [](auto& keypad) { return keypad.labelNumber(); })),
         "0107"},
        {"the New Contact form",
         {"tab “Contacts”", "segment “All”", "bar item “+”", "sheet item “Add Phone Contact”"},
         fieldOf(std::function<ui::View*(ui::PersonEditorViewController&)>(
             [](auto& form) { return form.firstNameField(); })),
         "Dora"},
        {"a Name Card's address-book picker",
         {"tab “Messages”", "cell “Crew”", "button “+”", "button “” #5"},
         search,
         "Do"},
        {"a favourite's address-book picker",
         {"tab “Keypad”", "bar item “Favorites”", "button “From Address Book”"},
         search,
         "Ca"},
        {"a new meeting's topic",
         {"tab “Contacts”", "long-press “B”", "button “Settings”"},
         fieldOf(std::function<ui::View*(zavrel::meetings::CreateMeeting&)>(
             [](auto& form) { return form.topicField(); })),
         "Review"},
        {"the change-password page",
         {"tab “More”", "cell “Settings”", "cell “My Profile”", "cell “Change Password”"},
         fieldOf(std::function<ui::View*(zavrel::screens::MyProfileController&)>(
             [](auto& page) { return page.nType() == 4 ? page.textField("oldPass") : nullptr; })),
         "old"},
        {"the display name's alert",
         {"tab “More”", "cell “Settings”", "cell “My Profile”", "cell “Display Name”"},
         alertField,
         " Jr"},
        {"a room's subject alert",
         {"tab “Messages”", "cell “Crew”", "bar item “”", "cell “Crew”"},
         alertField,
         " team"},
        {"a new meeting's people picker",
         {"tab “Contacts”", "long-press “B”"},
         []() -> Field {
             auto* picker = viewInFront<zavrel::meetings::RaventoView>();
             if (!picker) return {};
             return [picker] { return picker->entry()->text(); };
         },
         "01077"},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.screen);
        ASSERT_EQ(follow(s.road), "");
        const Field field = s.field();
        ASSERT_TRUE(field) << "the road led to " << crawl::front().name;
        const std::string before = field();
        typeOnTheWindow(s.typed);
        EXPECT_EQ(field(), before + s.typed) << "the keys typed at once were lost on " << crawl::front().name;
    }
}

// In a picker of ids, Return makes the id typed a bubble and the next id is typed right after it.
TEST_F(KeysApplication, ThePickersNextIdIsTypedRightAfterReturn) {
    ASSERT_EQ(follow({"tab “Contacts”", "long-press “B”"}), "");
    auto* picker = viewInFront<zavrel::meetings::RaventoView>();
    ASSERT_NE(picker, nullptr) << crawl::front().name;
    const std::vector<std::string> chosen = picker->contactKeys();
    typeOnTheWindow("01077");
    keyOnTheWindow(Qt::Key_Return);
    typeOnTheWindow("01078");
    keyOnTheWindow(Qt::Key_Return);
    std::vector<std::string> expected = chosen;
    expected.insert(expected.end(), {"01077", "01078"});
    EXPECT_EQ(picker->contactKeys(), expected);
}

// Escape on each thing that closes over a screen: that thing goes, and only it (the screen beneath is
// in front, its stack as deep as before).
TEST_F(KeysApplication, EscapeClosesWhatLiesOverAScreenOneThingAKey) {
    const Road takePhoto = {"tab “Messages”", "cell “Crew”", "button “+”", "button “” #2",
                            "sheet item “Take Photo”"};
    const struct {
        const char* what;
        Road beneath;             // the road to the screen beneath
        Road over;                // the taps from there that open what lies over it
        std::function<bool()> on; // with the thing open: true while it is
        std::function<void()> before = {};
    } things[] = {
        {"the schedule's date picker in a chat",
         bobsChat(),
         {"bar item “” #2", "sheet item “Schedule”"},
         [] {
             std::vector<crawl::Control> found = crawl::controlsOf(crawl::front(), {});
             return std::any_of(found.begin(), found.end(),
                                [](const crawl::Control& c) { return c.key == "bar item “Today”"; });
         }},
        {"the chats list's search while edited",
         {"tab “Messages”"},
         {},
         [] {
             auto* list = inFront<zavrel::screens::chat::MessagesViewController>();
             return list && list->isSearching();
         },
         [] {
             auto* list = inFront<zavrel::screens::chat::MessagesViewController>();
             if (!list) return;
             ut::tap(*list->searchBar());
             typeOnTheWindow("Cr");
         }},
        {"the camera (Take Photo)",
         {"tab “Messages”", "cell “Crew”"},
         {"button “+”", "button “” #2", "sheet item “Take Photo”"},
         [] { return inFront<ui::ImagePickerController>() != nullptr; }},
        {"the photo compose screen's frames",
         plus(takePhoto, {"button “”"}),
         {"button “Frames”"},
         [] {
             auto* compose = inFront<zavrel::screens::chat::PhotoComposeController>();
             return compose && compose->isShowFrames();
         }},
        {"the photo compose screen (over the chat, the camera gone)",
         {"tab “Messages”", "cell “Crew”"},
         {"button “+”", "button “” #2", "sheet item “Take Photo”", "button “”"},
         [] { return inFront<zavrel::screens::chat::PhotoComposeController>() != nullptr; }},
        {"the QR scanner",
         {"tab “Contacts”", "bar item “⌕”", "bar item “Cancel”"},
         {"bar item “+”", "sheet item “Scan QR Code”"},
         [] { return inFront<zavrel::sharing::QRCodeReaderViewController>() != nullptr; }},
        {"push-to-talk with its button held",
         {"tab “Messages”", "cell “Crew”"},
         {"button “Tap to join Push To Talk”"},
         [] { return inFront<zavrel::ptt::PushToTalkViewController>() != nullptr; },
         [] {
             std::vector<crawl::Control> found;
             const crawl::Control* hold = control("button “Hold to talk”", found);
             if (hold && hold->view) ut::press(*hold->view, hold->view->bounds().center());
         }},
    };
    for (const auto& t : things) {
        SCOPED_TRACE(t.what);
        ASSERT_EQ(follow(t.beneath), "");
        const crawl::Front beneath = crawl::front();
        ASSERT_NE(beneath.controller, nullptr);
        auto* nav = beneath.controller->navigationController();
        const size_t depth = nav ? nav->viewControllers().size() : 0;
        for (const auto& key : t.over) {
            std::vector<crawl::Control> found;
            const crawl::Control* c = control(key, found);
            ASSERT_NE(c, nullptr) << key << " is not on " << crawl::front().name;
            c->act();
            crawl::settle();
        }
        if (t.before) t.before();
        ASSERT_TRUE(waitUntil([&] {
            crawl::settle();
            return t.on();
        })) << "not open: "
            << crawl::front().name;
        keyOnTheWindow(Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] {
            crawl::settle();
            return !t.on();
        })) << "Escape left it open: "
            << crawl::front().name;
        waitUntil([&] { return crawl::front().controller == beneath.controller; }, 5000);
        EXPECT_EQ(crawl::front().controllerName, beneath.controllerName) << "Escape went past it";
        if (nav) {
            EXPECT_EQ(nav->viewControllers().size(), depth) << "Escape went past it";
        }
    }
    std::vector<crawl::Control> found;
    if (const crawl::Control* hold = control("button “Hold to talk”", found); hold && hold->view)
        ut::release(*hold->view, hold->view->bounds().center());
}

// The presentation viewer Bob's document opens over his call: Escape closes it, and the call's page
// stays.
TEST_F(KeysApplication, EscapeClosesThePresentationViewerOverTheCall) {
    ASSERT_TRUE(bobCalls());
    auto page = zavrel::call::ConferencePageViewManager::getActiveConferencePageView();
    ASSERT_NE(page, nullptr);
    ui::Button* pick = page->hasVideoCallController()   ? &page->videoCallController().buttonPick()
                       : page->hasAudioCallController() ? &page->audioCallController().buttonAccept()
                                                        : nullptr;
    ASSERT_NE(pick, nullptr);
    ut::tap(*pick);
    ASSERT_TRUE(waitUntil(
        [&] { return page->avSession() && page->avSession()->getState() == zavrel::call::kCallInCall; },
        15000));
    // A peer's plain-text MESSAGE: the declaration is what tells it a presentation.
    ASSERT_TRUE(zavrel::test::peers::baresipCommand(
        bob_->port("ctrl"), "message",
        "<?xml version=\"1.0\" encoding=\"utf-8\" "
        "?><DF><CMD>DL</CMD><URL>http://127.0.0.1:9/keys.pdf</URL></DF>"));
    ASSERT_TRUE(waitUntil([] { return zavrel::call::openPresentationViewer() != nullptr; }, 15000));
    crawl::settle();
    keyOnTheWindow(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([] { return zavrel::call::openPresentationViewer() == nullptr; }, 5000))
        << "Escape left the viewer open: " << crawl::front().name;
    EXPECT_EQ(zavrel::call::ConferencePageViewManager::getActiveConferencePageView(), page);
    EXPECT_TRUE(page->avSession() && page->avSession()->getState() == zavrel::call::kCallInCall)
        << "Escape went on to the call";
}

// A room made out of a chat (people added on its panel) leads back by "Messages" to the chats list.
TEST_F(KeysApplication, ARoomMadeOutOfAChatLeadsBackToTheChatsList) {
    ASSERT_EQ(follow(plus(bobsChat(), {"bar item “”", "cell “Add More Participants”", "cell “C”"})), "");
    std::vector<crawl::Control> found;
    const crawl::Control* done = control("bar item “Done”", found);
    ASSERT_NE(done, nullptr) << crawl::front().name;
    done->act();
    zavrel::screens::chat::ChatViewController* room = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            crawl::settle();
            room = inFront<zavrel::screens::chat::ChatViewController>();
            return room && room->remoteParty() != kBob && room->remoteParty().find('@') != std::string::npos;
        },
        15000))
        << crawl::front().name;
    const crawl::Control* messages = control("bar item “" + ui::localized("Messages") + "”", found);
    ASSERT_NE(messages, nullptr) << "the room has no Messages";
    messages->act();
    EXPECT_TRUE(waitUntil([] {
        crawl::settle();
        return dynamic_cast<zavrel::screens::chat::MessagesViewController*>(crawl::front().controller) !=
               nullptr;
    })) << "Messages led to "
        << crawl::front().name;
}

} // namespace
