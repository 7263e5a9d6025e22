/*
 * Gets a page's background picture by a blocking GET and keeps it as a file, whose presence makes
 * later calls skip the request.
 */
#include "whiteboard/pages/NSPageObj.h"

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/URLRequest.h"

namespace zavrel::whiteboard {

WbFetch wbHttpFetch() {
    return [](const std::string& url, std::string& body) {
        foundation::URLRequest request;
        request.url = url;
        request.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
        request.timeoutSeconds = 30;
        auto response = foundation::sendSynchronousRequest(request);
        // On a failed response, body stays as the caller passed it.
        if (!response.ok()) return false;
        body = std::move(response.body);
        return true;
    };
}

WbPrefetch NSPageObj::downloadImage(const WbFetch& fetch) const {
    if (!downloadItem) return WbPrefetch::Failed;
    const std::string path = FileUtils::mediaFilePath(downloadItem->imageName);
    if (path.empty()) return WbPrefetch::Failed;
    if (foundation::fileExists(path)) {
        TSK_DEBUG_INFO("File's already!");
        return WbPrefetch::AlreadyThere;
    }
    std::string body;
    // An empty body counts as failure: an empty file written here would be taken for the picture
    // by the next call's existence check.
    if (!fetch || !fetch(downloadItem->imageLink, body) || body.empty()) return WbPrefetch::Failed;
    std::string error;
    // The reason goes only to the log; the caller just gets Failed.
    if (!foundation::writeFileAtomically(path, body, &error, 0644, false)) {
        TSK_DEBUG_WARN("whiteboard picture not kept: %s", error.c_str());
        return WbPrefetch::Failed;
    }
    TSK_DEBUG_INFO("File's already save!");
    return WbPrefetch::Saved;
}

} // namespace zavrel::whiteboard
