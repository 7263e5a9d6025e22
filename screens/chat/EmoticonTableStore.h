// The emoticon table as the application ships it (the resource "iZavrelArray.plist": "Emotions", the
// picture names, and "EmotionsText", their codes, in the same order) and as the user defaults keep it
// for the bubbles ("listEmotion" and "emotionsText").
#pragma once

#include <string>

#include "screens/chat/EmoticonText.h"

namespace zavrel::screens::chat {

// Reads the table from the property list and stores both arrays in the user defaults. A missing or
// unreadable list gives an empty table (stored empty too); a code without a picture, or a picture
// without a code, is left out.
EmoticonTable loadEmoticonTable(const std::string& plistPath);
// The resource's path.
std::string emoticonTablePath();
// The table the user defaults hold.
EmoticonTable storedEmoticonTable();

} // namespace zavrel::screens::chat
