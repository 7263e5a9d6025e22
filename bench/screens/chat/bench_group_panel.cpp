// The group settings panel of a 200-member room redisplayed for each presence event (the lists
// rebuilt from the occupants and the stored members, the table reloaded, the window drawn at scale 2)
// on one core; beside it, in the same run, the reference: the same rows drawn from the ready list
// (reloaded and drawn, not rebuilt). The display's frame is 16.7 ms; the aim is 4 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/chat/GroupChatSetting.h"

namespace chat = zavrel::screens::chat;

namespace {

// Times the refresh of a group settings panel for a 200-member room in two ways: rebuilding its
// lists before drawing, and only reloading the table over lists already built. A fake room host
// answers from fixed vectors, and a shared fixture attaches the panel to a shown view, fills it
// once and renders it into a reused image. The host's data stays the same between iterations, so
// each one repeats the same work, and the gap between the two results shows what the rebuild
// costs.
const std::string kRoom = "1001_bench@conference.sip";

// For 200 members the ids run from 10000 to 10199. Ids ending in 9 are stored but not present,
// which leaves 180 of them among the occupants.
struct BenchRoomHost : chat::GroupChatHost {
    std::vector<std::string> nicks;
    std::vector<std::pair<std::string, std::string>> stored;
    explicit BenchRoomHost(int members) {
        for (int i = 0; i < members; ++i) {
            const std::string id = std::to_string(10000 + i);
            // A few have left: stored, not in the room.
            if (i % 10 != 9) nicks.push_back(id);
            stored.emplace_back(id, "Member " + std::to_string(i));
        }
        // An occupant without a stored entry, which brings the room to 181 occupants against 200
        // stored members.
        nicks.push_back("pushtt");
    }
    bool connected() override { return true; }
    bool isJoined(const std::string&) override { return true; }
    std::vector<std::string> occupants(const std::string&) override { return nicks; }
    std::vector<std::pair<std::string, std::string>> storedParticipants(const std::string&) override {
        return stored;
    }
    // The same id as ownId, so the panel is built as the room's admin sees it; it is also member
    // 0, present in both lists.
    std::string roomAdmin(const std::string&) override { return "10000"; }
    std::string roomSubject(const std::string&) override { return "Company"; }
    void requestRoomLists(const std::string&) override {}
    void setGroupSubject(const std::string&, const std::string&) override {}
    void kickUser(const std::string&, const std::string&) override {}
    void banUser(const std::string&, const std::string&) override {}
    void leaveRoom(const std::string&) override {}
    void inviteUser(const std::string&, const std::string&, const std::string&) override {}
    bool roomPTTFlag(const std::string&) override { return false; }
    bool isInPushToTalkSession(const std::string&) override { return false; }
    void postLeaveGroupChat(const std::string&) override {}
    // The observer is dropped, so no event reaches the panel from this host; the benchmark calls
    // disPlayParticipant itself instead.
    void addObserver(chat::GroupChatEvents*) override {}
    void removeObserver(chat::GroupChatEvents*) override {}
    std::string ownId() override { return "10000"; }
    // Parity comes from the last character's code, which for ASCII digits matches the digit: 10002
    // has a contact, 10003 has none. The id must not be empty, because back() needs a character.
    std::optional<chat::RoomContact> contactFor(const std::string& id) override {
        // Every other member is in the contacts.
        if (id.back() % 2) return std::nullopt;
        return chat::RoomContact{id, "Contact " + id, "", "", false, "", true};
    }
    // ASCII '0' is 48, a multiple of 4, so the result is the last digit modulo 4: 10007 gives 3
    // and 10008 gives 0.
    std::optional<int> presenceStatus(const std::string& id) override { return id.back() % 4; }
    void pickContacts(const std::vector<std::string>&,
                      std::function<void(const std::vector<chat::RoomContact>&)>) override {}
    void roomInviteUsers(const std::string&, const std::vector<chat::RoomContact>&) override {}
    void createAndShowChatRoom(const std::vector<chat::RoomContact>&) override {}
    void showContactInfo(const chat::RoomContact&) override {}
    void call(const std::string&, bool) override {}
    chat::PushToTalkState pushToTalk() override { return {}; }
    void showPushToTalk() override {}
    std::string pttServer() override { return {}; }
    void makePushToTalkCall(const std::string&, const std::string&) override {}
};

struct Owner : chat::GroupChatSettingOwner {
    void doneSetting() override {}
    void leaveGroup() override {}
    ui::View* ownerView() override { return nullptr; }
    std::string currentRoom() override { return kRoom; }
};

// Member order matters: host and owner come before the panel that is constructed with them, and
// destruction in reverse order lets them outlive it.
struct Panel {
    BenchRoomHost host{200};
    Owner owner;
    std::shared_ptr<ui::View> root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
    std::shared_ptr<chat::GroupChatSetting> panel = std::make_shared<chat::GroupChatSetting>(&host, owner);
    QImage frame;
    Panel() {
        ui::testing::ensureShown(*root);
        panel->setGroupChat(true);
        panel->setRemoteParty(kRoom);
        panel->setMChatRoom(kRoom);
        root->addSubview(panel->viewPtr());
        // Builds the lists once outside the timing; the ready-rows benchmark depends on this, as
        // it never builds them itself.
        panel->disPlayParticipant();
        QApplication::processEvents();
        // Sized after the events have run, from the widget that draw renders, and then reused so
        // that no frame pays for an allocation.
        frame = QImage(ui::testing::hostWidget(*root)->size(), QImage::Format_ARGB32_Premultiplied);
    }
    ~Panel() {
        panel->viewPtr()->removeFromSuperview();
        // Runs what the removal posted while the members still exist, since they are destroyed
        // only after this body.
        QApplication::processEvents();
    }
    void draw() {
        QApplication::processEvents();
        ui::testing::hostWidget(*root)->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
};

void BM_GroupPanelPresenceEvent200(benchmark::State& state) {
    Panel p;
    for (auto _ : state) {
        // Stands for one presence event: the host is asked again for its lists, which it returns
        // as copies, and that copying is part of the measured time.
        p.panel->disPlayParticipant();
        p.draw();
    }
    // Read once after the loop, so the report shows how long a list the panel really built.
    state.counters["participants"] = double(p.panel->participants().size());
}
BENCHMARK(BM_GroupPanelPresenceEvent200)->Unit(benchmark::kMillisecond);

// Reference: the same rows from the ready list, reloaded and drawn.
void BM_GroupPanelReadyRows200(benchmark::State& state) {
    Panel p;
    for (auto _ : state) {
        p.panel->tableView()->reloadData();
        p.draw();
    }
}
BENCHMARK(BM_GroupPanelReadyRows200)->Unit(benchmark::kMillisecond);

} // namespace
