// A stored page (the relay's command list of one page) drawn to a picture at 2x, so a page can be
// looked at without the whiteboard screen. Pictures the list names are read from the media folder;
// missing ones are left out.
#pragma once

#include <string>

namespace zavrel::whiteboard {

// Draws the list over a white page of 900 x 750 points at scale 2 and writes a PNG. Returns an empty
// text on success, else why it failed (entries the list could not read are only logged).
std::string renderStoredPage(const std::string& listText, const std::string& pngPath);
// The same from a file holding the list.
std::string renderStoredPageFile(const std::string& listPath, const std::string& pngPath);

} // namespace zavrel::whiteboard
