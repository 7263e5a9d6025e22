#include "tests/screens/call/call_fixture.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/support/test_home.h"

namespace calltest {

void CallScreenTest::SetUp() {
    uitest::UiTest::SetUp();
    ui::setScale(2);
    host = std::make_shared<FakeHost>();
    CallHost::setShared(host);
    ConferencePageViewManager::shareInstance().reset();
}

void CallScreenTest::TearDown() {
    ConferencePageViewManager::shareInstance().reset();
    ui::ProgressHUD::dismissAll();
    ut::wait(50);
    CallHost::setShared(nullptr);
    host.reset();
    ui::setScale(1);
    uitest::UiTest::TearDown();
}

std::shared_ptr<FakeCall> CallScreenTest::addCall(long id, int mediaType, bool outgoing, int state) {
    auto c = std::make_shared<FakeCall>();
    c->id = id;
    c->mediaType = mediaType;
    c->outgoing = outgoing;
    c->state = state;
    host->calls[id] = c;
    return c;
}

void CallScreenTest::post(const FakeCall& call, int eventType) {
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::engine::kNgnInviteEventArgs_Name,
        std::make_shared<zavrel::engine::NgnInviteEventArgs>(static_cast<int32_t>(call.id), eventType,
                                                             call.mediaType, call.phrase,
                                                             static_cast<int16_t>(call.code)));
    QApplication::processEvents();
}

std::shared_ptr<ConferencePageView> CallScreenTest::showCall(const std::shared_ptr<FakeCall>& call) {
    EXPECT_TRUE(CallViewController::receiveIncomingCall(call));
    auto page = ConferencePageViewManager::conferencePageView(call);
    QApplication::processEvents();
    return page;
}

bool CallScreenTest::waitClosed(const ConferencePageView& page, int ms) {
    return uitest::waitFor([&] { return !page.isOnScreen(); }, ms);
}

// References live in tests/screens/call/references; ZAVREL_UPDATE_REFERENCES=1 writes this run's
// pictures there instead, for a person to look at before they are committed.
void CallScreenTest::expectLooksLike(ui::View& view, const std::string& name, bool withOverlays) {
    // What is posted (layout, repaints) is drawn; timers are not run, so that a page's clock cannot
    // tick between the test's look at it and the picture on a loaded machine.
    QCoreApplication::sendPostedEvents();
    const std::string dir =
        std::string(std::getenv("ZAVREL_SOURCE_DIR") ? std::getenv("ZAVREL_SOURCE_DIR") : ".") +
        "/tests/screens/call/references";
    const std::string out = zavrel::test::makeTempDir("call-snapshots") + "/" + name + "@2x.png";
    if (withOverlays)
        ASSERT_TRUE(ut::grabHost(view).save(QString::fromStdString(out))) << out;
    else
        ASSERT_TRUE(ui::snapshot(view, out, 2)) << out;
    const QImage got(QString::fromStdString(out));
    const std::string refPath = dir + "/" + name + "@2x.png";
    if (const char* update = std::getenv("ZAVREL_UPDATE_REFERENCES"); update && std::string(update) == "1") {
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(out, refPath, std::filesystem::copy_options::overwrite_existing);
        return;
    }
    const QImage ref(QString::fromStdString(refPath));
    if (ref.isNull()) {
        ADD_FAILURE() << "no reference " << refPath << " (this run's picture: " << out
                      << "; ZAVREL_UPDATE_REFERENCES=1 writes it: look at it first)";
        return;
    }
    ASSERT_EQ(got.size(), ref.size()) << name;
    // A pixel differs when a channel moves by more than 48 (antialiasing moves edges by less); at most
    // 0.02 % of the pixels may differ: the smallest control the pages show (a toolbar glyph) covers
    // several times that, so one more or one less fails.
    const QImage a = got.convertToFormat(QImage::Format_ARGB32),
                 b = ref.convertToFormat(QImage::Format_ARGB32);
    long differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 48 || std::abs(qGreen(p) - qGreen(q)) > 48 ||
                std::abs(qBlue(p) - qBlue(q)) > 48)
                ++differing;
        }
    EXPECT_LE(differing, long(a.width()) * a.height() / 5000)
        << name << " differs from " << refPath << " in " << differing << " pixels; this run: " << out;
}

} // namespace calltest
