// The chat's attachment menu, apart from the screen: which items a chat offers (by kind, in a call or
// not, in schedule mode or not), in order, with their titles and pictures.
#pragma once

#include <string>
#include <vector>

namespace zavrel::screens::chat {

enum class AttachmentItem {
    Photos,
    Video,
    Location,
    Emotion,
    AudioCall,
    VideoCall,
    ContactInfo,
    PushToTalk,
    NameCard
};

std::vector<AttachmentItem> attachmentMenuItems(bool room, bool inCall, bool scheduleMode);

// The localised title ("Contact Info" reads "Add Contact" without a named contact).
std::string attachmentItemTitle(AttachmentItem item, bool hasNamedContact);
// The picture's resource name, as it always was ("action_video_call.png.png" included).
std::string attachmentItemImage(AttachmentItem item);

} // namespace zavrel::screens::chat
