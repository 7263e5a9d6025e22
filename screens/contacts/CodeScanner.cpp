/*
 * Starts a QR reader on the given camera and carries its codes from the reader's callback over to
 * the main thread, tied to the owner's life. A separate helper logs, once per run, that there is
 * no vibration.
 */
#include "screens/contacts/CodeScanner.h"

#include <atomic>

#include "kit/base/tsk_debug.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"

namespace zavrel::contacts {

std::unique_ptr<qr::QrCameraReader> startCodeScanner(const std::optional<av::CameraDevice>& camera,
                                                     const ui::Object& owner,
                                                     std::function<void(const std::string&)> onCode,
                                                     qr::QrCameraReader::FrameHandler onFrame,
                                                     const av::CameraFormat& format) {
    if (!camera) {
        ui::AlertView::create(ui::localized("Scan QR Code"), ui::localized("Camera Not Available"), nullptr,
                              ui::localized("OK"))
            ->show();
        return nullptr;
    }
    auto onResult = ui::tiedTo(owner, std::move(onCode));
    auto reader = std::make_unique<qr::QrCameraReader>(
        [onResult](const std::string& text) {
            // The text is copied into the task, because the reference the reader passes need not
            // outlive this callback.
            foundation::dispatchMain([onResult, text] { onResult(text); });
        },
        std::move(onFrame));
    if (!reader->start(*camera, format)) return nullptr;
    return reader;
}

bool vibrate() {
    static std::atomic<bool> said{false};
    // exchange sets the flag and returns its old value in one step, so even with calls from
    // several threads just one logs and gets true.
    if (said.exchange(true)) return false;
    TSK_DEBUG_INFO("A read code would vibrate the phone: the desktop has no vibration");
    return true;
}

} // namespace zavrel::contacts
