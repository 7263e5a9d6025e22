#include "screens/sharing/VideoManagerUtil.h"

#include "engine/services/NgnFileUtils.h"
#include "kit/base/tsk_debug.h"
#include "screens/sharing/VideoFiles.h"

namespace zavrel::sharing {

void VideoManagerUtil::presentAlert(const VideoAlert& alert) {
    TSK_DEBUG_INFO("alert %s: %s", alert.title.c_str(), alert.message.c_str());
    if (alertPresenter_) alertPresenter_(alert);
}

bool VideoManagerUtil::uploadVideo(const std::string& name, VideoUploadValues values) {
    values.serial = generateUuidString();
    const std::string path = engine::NgnFileUtils::generateFilePathFromFileOrDirectory(kVideoFolder + name);
    const bool started = uploader_.start(
        path, values,
        [this](float percent) {
            if (uploadDelegate_) uploadDelegate_->uploadedPercent(percent);
        },
        [this, name](int status) {
            if (uploadDelegate_) uploadDelegate_->uploadResult(status, name);
        });
    if (!started) presentAlert({"Warning", "Selected file is not valid !", "Close"});
    return started;
}

void VideoManagerUtil::cancelUpload() {
    uploader_.cancel();
}

} // namespace zavrel::sharing
