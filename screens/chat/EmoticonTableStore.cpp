/*
 * Loads the table of emoticon codes and pictures from a property list and keeps a copy in the user
 * defaults. loadEmoticonTable reads the two arrays, evens out their lengths and stores them;
 * storedEmoticonTable rebuilds the table from that copy, so a load has to come first. Both join
 * the arrays by position through pair.
 */
#include "screens/chat/EmoticonTableStore.h"

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

namespace zavrel::screens::chat {

namespace {

// A value that is not an array gives an empty list, and items that are not strings are skipped.
std::vector<std::string> strings(const foundation::Value& value) {
    std::vector<std::string> out;
    if (const auto* array = value.array())
        for (const auto& item : *array)
            if (const auto* text = item.string()) out.push_back(*text);
    return out;
}

foundation::Value arrayOf(const std::vector<std::string>& items) {
    foundation::Array array;
    for (const auto& item : items)
        array.emplace_back(item);
    return foundation::Value(std::move(array));
}

EmoticonTable pair(const std::vector<std::string>& images, const std::vector<std::string>& codes) {
    EmoticonTable table;
    // Pairs with an empty code stay out of the table, though the stored arrays keep them.
    for (size_t i = 0; i < images.size() && i < codes.size(); ++i)
        if (!codes[i].empty()) table.push_back({codes[i], images[i]});
    return table;
}

} // namespace

std::string emoticonTablePath() {
    return foundation::resourcePath("iZavrelArray.plist");
}

EmoticonTable loadEmoticonTable(const std::string& plistPath) {
    foundation::Value list;
    std::string error;
    if (plistPath.empty() || !foundation::readPropertyListFile(plistPath, list, &error)) {
        TSK_DEBUG_WARN("Emoticon table %s not read: %s", plistPath.c_str(), error.c_str());
        // Drops whatever a failed read left behind, so both arrays come out empty.
        list = foundation::Value();
    }
    std::vector<std::string> images = strings(list.get("Emotions")),
                             codes = strings(list.get("EmotionsText"));
    if (images.size() != codes.size()) {
        TSK_DEBUG_WARN("Emoticon table %s: %zu pictures for %zu codes; the extra ones are left out",
                       plistPath.c_str(), images.size(), codes.size());
        // The pictures are cut first and the codes follow their new size: 5 pictures and 3 codes
        // both end at 3.
        images.resize(std::min(images.size(), codes.size()));
        codes.resize(images.size());
    }
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // After a failed read this replaces the earlier arrays with empty ones.
    defaults.setObject("listEmotion", arrayOf(images));
    defaults.setObject("emotionsText", arrayOf(codes));
    return pair(images, codes);
}

EmoticonTable storedEmoticonTable() {
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    return pair(strings(defaults.objectForKey("listEmotion")),
                strings(defaults.objectForKey("emotionsText")));
}

} // namespace zavrel::screens::chat
