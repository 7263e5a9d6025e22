/*
 * Holds the settings table as one static list, built at the first call, with two lookups that
 * return null for an index outside it. Display order is the order of this list, and the pointers
 * handed out stay valid because the list is const and not rebuilt.
 */
#include "screens/shell/SettingsTable.h"

namespace zavrel::screens {

const std::vector<SettingsSection>& settingsSections() {
    using K = SettingsRowKind;
    // The second and last sections have no rows; the last one exists for its header, flagged as
    // the Logout button.
    static const std::vector<SettingsSection> sections = {
        {"Profile", {{K::MyNumber, "My Number"}, {K::MyProfile, "My Profile"}, {K::Videos, "Videos"}}},
        {"", {}},
        {"Advance",
         {{K::NatTraversal, "NAT Traversal"},
          {K::AudioCodec, "Audio Codec"},
          {K::VideoCodec, "Video Codec"},
          {K::VideoQuality, "Video Quality Settings"},
          {K::PictureSize, "Size of pictures"}}},
        {"About",
         {{K::TellAFriend, "Tell a Friend"},
          {K::Help, "Help"},
          {K::About, "About"},
          {K::CheckVersion, "Check Version..."}}},
        {" ", {}, true},
    };
    return sections;
}

const SettingsSection* settingsSectionAt(int section) {
    const auto& sections = settingsSections();
    return section >= 0 && size_t(section) < sections.size() ? &sections[size_t(section)] : nullptr;
}

const SettingsRow* settingsRowAt(int section, int row) {
    const SettingsSection* s = settingsSectionAt(section);
    return s && row >= 0 && size_t(row) < s->rows.size() ? &s->rows[size_t(row)] : nullptr;
}

} // namespace zavrel::screens
