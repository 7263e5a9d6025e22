// The settings tab's table as data: its sections and rows, declared once. The screen's data source
// and delegate only read this list; what a row shows and does is chosen by its kind.
#pragma once

#include <string>
#include <vector>

namespace zavrel::screens {

enum class SettingsRowKind {
    MyNumber,     // the account's number at the right, leads nowhere
    MyProfile,    // My Profile page
    Videos,       // the recorded and uploaded videos
    NatTraversal, // call settings pages
    AudioCodec,
    VideoCodec,
    VideoQuality,
    PictureSize, // the "Size of pictures" page, which nothing else opens
    TellAFriend,
    Help,  // the introduction again
    About, // with the version: "About\t(<version>)"
    CheckVersion,
};

struct SettingsRow {
    SettingsRowKind kind;
    const char* title; // localisation key
};

struct SettingsSection {
    const char* title; // localisation key; "" and " " are shown as they are
    std::vector<SettingsRow> rows;
    bool logoutButton = false; // the header view is the red Logout button
};

// The five sections: Profile, an empty one, Advance, About, and the Logout button's.
const std::vector<SettingsSection>& settingsSections();

// The row at (section, row), or null outside the table.
const SettingsRow* settingsRowAt(int section, int row);
const SettingsSection* settingsSectionAt(int section);

} // namespace zavrel::screens
