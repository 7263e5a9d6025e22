// The long-press menu of a message bubble, apart from the bubble: which items suit the message's
// kind, and where the menu points.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/EditMenu.h"
#include "platform/ui/Geometry.h"

namespace zavrel::screens::chat {

// The actions' names, as the bubble's responder sees them.
namespace menu_action {
inline constexpr const char* kCopy = "myCopy:";
inline constexpr const char* kDefine = "myDefine:";
inline constexpr const char* kForward = "fwdAction:";
inline constexpr const char* kGroup = "groupMgs:";
inline constexpr const char* kUnGroup = "unGroupMgs:";
inline constexpr const char* kDelete = "deleteAction:";
inline constexpr const char* kSavePicture = "savePicAction:";
inline constexpr const char* kSaveVideo = "saveVideoAction:";
inline constexpr const char* kSaveVCard = "saveVCard:";
inline constexpr const char* kShare = "shareAction:";
inline constexpr const char* kSharePicture = "sharePicAction:";
} // namespace menu_action

struct MessageMenuState {
    int kind = 0;                  // the body kind bits
    bool inShareMode = false;      // the chat screen is selecting messages to share
    bool groupMode = false;        // the chat screen shows one kind of message only
    bool chatGroupMessage = false; // the user default "chatgroupmessage"
    bool hasDictionary = false;    // a dictionary to look a word up in (none on the desktop)
};

// The items, in order, with their (localised) titles; empty for a kind without a menu.
std::vector<ui::MenuItem> messageMenuItems(const MessageMenuState& state);

// Where the menu points in the cell: (100, 30) for an incoming bubble, (230, 30) for an own one.
ui::Point messageMenuTarget(bool incoming);

} // namespace zavrel::screens::chat
