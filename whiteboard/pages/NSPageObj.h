// One page of a whiteboard document: its drawing objects while another page is shown, the canvas's
// indexes for it, and the record of its background picture.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "whiteboard/canvas/CanvasModel.h"
#include "whiteboard/command/WbReplayTarget.h"

namespace zavrel::whiteboard {

// One picture to fetch and place on a page: the replay's picture item.
using DownloadQueue = WbPictureItem;

// A blocking HTTP GET: true with the body, false when nothing came back. Call off the main thread.
using WbFetch = std::function<bool(const std::string& url, std::string& body)>;
// The whiteboard's GET: the header "Content-Type: text/xml; charset=utf-8", 30 s at most.
WbFetch wbHttpFetch();

enum class WbPrefetch { AlreadyThere, Saved, Failed };

class NSPageObj {
public:
    explicit NSPageObj(std::string id = {}) : documentId(std::move(id)) {}

    std::string documentId;
    // The page's objects, handed to the page view while the page is shown and taken back after.
    std::vector<CanvasObject> mTrackPath;
    int drawIndex = -1;
    int startIndex = 0;
    int clears = 0; // the canvas's clear count for the page
    std::optional<DownloadQueue> downloadItem;
    // Pictures whose bytes came while another page was shown, in the order they came: placed when
    // this page is shown.
    std::vector<std::pair<DownloadQueue, std::shared_ptr<const WbPicture>>> pendingPictures;

    // Fetches the background picture into the whiteboard's folder unless it is there already; nothing
    // is decoded or shown. Blocking: call it off the main thread.
    WbPrefetch downloadImage(const WbFetch& fetch) const;
};

} // namespace zavrel::whiteboard
