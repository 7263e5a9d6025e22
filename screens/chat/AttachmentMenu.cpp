/*
 * Builds the chat's attachment menu as plain data, without views. One function picks the items and
 * their order from the chat's state; the two others map a single item to its localised title and
 * its picture name. They share no state, so they can be called in any order.
 */
#include "screens/chat/AttachmentMenu.h"

#include "platform/ui/Ui.h"

namespace zavrel::screens::chat {

// The order of the pushes is the order of the menu. A one-to-one chat outside a call and schedule
// mode gets Photos, Video, Emotion, Location, NameCard, AudioCall, VideoCall and ContactInfo; a
// room outside a call gets the same first five and then PushToTalk.
std::vector<AttachmentItem> attachmentMenuItems(bool room, bool inCall, bool scheduleMode) {
    using I = AttachmentItem;
    // A room has no schedule mode.
    const bool schedule = scheduleMode && !room;
    std::vector<I> out{I::Photos, I::Video, I::Emotion};
    if (!schedule) out.push_back(I::Location);
    out.push_back(I::NameCard);
    // In a call the list ends here, with five items, or four in schedule mode.
    if (inCall) return out;
    if (room) {
        out.push_back(I::PushToTalk);
    } else {
        out.push_back(I::AudioCall);
        out.push_back(I::VideoCall);
        out.push_back(I::ContactInfo);
    }
    return out;
}

std::string attachmentItemTitle(AttachmentItem item, bool hasNamedContact) {
    switch (item) {
    case AttachmentItem::Photos:
        return ui::localized("Photos");
    case AttachmentItem::Video:
        return ui::localized("Video");
    case AttachmentItem::Location:
        return ui::localized("Location");
    case AttachmentItem::Emotion:
        return ui::localized("Emotion");
    case AttachmentItem::AudioCall:
        return ui::localized("Audio Call");
    case AttachmentItem::VideoCall:
        return ui::localized("Video Call");
    case AttachmentItem::ContactInfo:
        return ui::localized(hasNamedContact ? "Contact Info" : "Add Contact");
    case AttachmentItem::PushToTalk:
        return ui::localized("Push To Talk");
    case AttachmentItem::NameCard:
        return ui::localized("Name Card");
    }
    // Reached only by a value outside the enumeration, which gets an empty title.
    return {};
}

std::string attachmentItemImage(AttachmentItem item) {
    switch (item) {
    case AttachmentItem::Photos:
        return "action_messaging_image.png";
    case AttachmentItem::Video:
        return "action_messaging_video.png";
    case AttachmentItem::Location:
        return "action_messaging_location.png";
    case AttachmentItem::Emotion:
        return "action_emotion.png";
    case AttachmentItem::AudioCall:
        return "action_voice_call.png";
    case AttachmentItem::VideoCall:
        return "action_video_call.png.png";
    case AttachmentItem::ContactInfo:
        return "action_contact_adding.png";
    case AttachmentItem::PushToTalk:
        return "action_main_ptt.png";
    case AttachmentItem::NameCard:
        return "action_messaging_vcard.png";
    }
    return {};
}

} // namespace zavrel::screens::chat
