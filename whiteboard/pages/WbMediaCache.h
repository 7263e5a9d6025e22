// The whiteboard's cached pictures: page images and downloaded pictures, all in the whiteboard's own
// folder of the media folder, which chat media share.
#pragma once

namespace zavrel::whiteboard {

// Deletes every file of the whiteboard's folder and nothing outside it. A file that cannot be
// deleted is logged ("can't delete file ...") and the rest go on. Returns how many were deleted.
int discardCachedImages();

} // namespace zavrel::whiteboard
