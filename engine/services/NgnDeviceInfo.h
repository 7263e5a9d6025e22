// A device's orientation, language, country and date (a call keeps one for the remote party).
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace zavrel::engine {

class NgnDeviceInfo {
public:
    NgnDeviceInfo() = default; // orientation 0, nothing else set

    int orientation() const { return mOrientation; }
    void setOrientation(int orientation) { mOrientation = orientation; }
    const std::optional<std::string>& lang() const { return mLang; }
    void setLang(std::optional<std::string> lang) { mLang = std::move(lang); }
    const std::optional<std::string>& country() const { return mCountry; }
    void setCountry(std::optional<std::string> country) { mCountry = std::move(country); }
    const std::optional<zavrel::foundation::Date>& date() const { return mDate; }
    void setDate(std::optional<zavrel::foundation::Date> date) { mDate = date; }

private:
    int mOrientation = 0;
    std::optional<std::string> mLang;
    std::optional<std::string> mCountry;
    std::optional<zavrel::foundation::Date> mDate;
};

} // namespace zavrel::engine
