// The version check at activation and the update offer.
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnURLConnection.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/shell/AppCheckVersion.h"
#include "screens/wiring/iZavrelAppDelegate.h"

namespace zavrel::screens {

namespace {

constexpr double kCheckVersionInterval = 43200; // 12 hours between checks
// The check waits this long before it asks: at a start it would otherwise load the web library and
// resolve the server beside the first window's drawing, and an update offer has no such hurry.
constexpr std::chrono::milliseconds kCheckVersionDelay{1500};
constexpr int kUpdateAlertTag = 100;

double now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::mutex gUpdateUrlMutex; // guards the delegate's mUpdateUrl, written by the check's thread

} // namespace

void iZavrelAppDelegate::AppCheckVersion() {
    if (mCheckingVersion) return;
    if (mCheckVersionDate > 0 && now() - mCheckVersionDate < kCheckVersionInterval) return;
    mCheckVersionDate = now();
    mCheckingVersion = true;
    endVersionCheck(); // the last one's, already done
    mVersionCheckCancel = std::make_shared<engine::NgnRequestCancel>();
    // The request blocks: on a thread of its own; the offer comes back as an application event.
    mVersionCheck = std::thread(
        [this, alive = std::weak_ptr<int>(mAlive), version = mVersion, cancel = mVersionCheckCancel] {
            if (cancel->waitUntilCancelled(kCheckVersionDelay)) return;
            std::string url;
            const auto newer = fetchNewerVersion(version, url, cancel);
            if (cancel->cancelled()) return;
            foundation::dispatchMain([this, alive, newer, url] {
                if (alive.expired()) return;
                mCheckingVersion = false;
                {
                    std::lock_guard lock(gUpdateUrlMutex);
                    mUpdateUrl = url;
                }
                if (newer && !newer->empty())
                    engine::NgnNotificationCenter::postNotificationOnMainThreadWithName(
                        engine::kNgnAppEventArgs_Name, nullptr, {{"key", "client"}, {"Version", *newer}});
            });
        });
}

void iZavrelAppDelegate::endVersionCheck() {
    if (mVersionCheckCancel) mVersionCheckCancel->cancel();
    if (mVersionCheck.joinable()) mVersionCheck.join();
}

std::string iZavrelAppDelegate::CheckVersion(std::string& downloadUrl) const {
    return fetchNewerVersion(mVersion, downloadUrl).value_or("");
}

std::string iZavrelAppDelegate::updateUrl() const {
    std::lock_guard lock(gUpdateUrlMutex);
    return mUpdateUrl;
}

void iZavrelAppDelegate::onApplicationEvent(const std::string& key, const std::string& version) {
    if (key != "client") return;
    mShowUpdateAlert = true;
    std::string message = ui::localized("Found a new version, are you sure to update?\nThe new version: %@");
    if (const size_t at = message.find("%@"); at != std::string::npos) message.replace(at, 2, version);
    auto alert = ui::AlertView::create(ui::localized("System Update"), message, nullptr, ui::localized("No"),
                                       {ui::localized("Update Now")});
    alert->setTag(kUpdateAlertTag);
    alert->onClick = [this, alive = std::weak_ptr<int>(mAlive)](int index) {
        if (alive.expired()) return;
        if (index == 1) ui::Application::sharedApplication().openURL(updateUrl());
        mShowUpdateAlert = false;
    };
    alert->show();
}

} // namespace zavrel::screens
