/*
 * Turns a document's file list text into links in file order, and a link into an address fit for
 * fetching. parseFileList() reports bad input through ok and error instead of throwing; its links
 * are raw, so each still has to go through pdfLink() before it is fetched.
 */
#include "whiteboard/pages/WbFileList.h"

#include <nlohmann/json.hpp>

namespace zavrel::whiteboard {

namespace {

bool keptInUrl(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // Unreserved and reserved characters, and "%" (a link may be escaped already).
    static constexpr std::string_view kept = "-._~:/?#[]@!$&'()*+,;=%";
    return kept.find(char(c)) != std::string_view::npos;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace

std::string pdfLink(std::string_view link) {
    std::string out;
    out.reserve(link.size() + 8);
    static const char* hex = "0123456789ABCDEF";
    // Bytes are taken unsigned so that both halves index hex from 0 to 15: 0xC3 gives 12 and 3,
    // hence "%C3". A "%20" already in the link stays as it is, since "%" is kept.
    for (unsigned char c : link) {
        if (keptInUrl(c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (!startsWith(out, "http://") && !startsWith(out, "https://")) out.insert(0, "http://");
    return out;
}

WbFileList parseFileList(std::string_view text) {
    WbFileList list;
    const size_t last = text.rfind('}');
    if (last != std::string_view::npos) text = text.substr(0, last + 1);
    // The last argument turns parse exceptions off; broken text comes back as a discarded value,
    // tested next.
    auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        list.error = "the file list is no JSON object";
        return list;
    }
    auto files = json.find("files");
    if (files == json.end() || !files->is_object()) {
        list.error = "the file list has no \"files\" object";
        return list;
    }
    if (files->find("0") == files->end()) {
        list.error = "the file list has no entry \"0\"";
        return list;
    }
    const size_t count = files->size();
    list.links.reserve(count);
    // Entries are looked up by number, not in the object's own key order, where "10" comes before
    // "2".
    for (size_t i = 0; i < count; ++i) {
        std::string link;
        auto entry = files->find(std::to_string(i));
        if (entry != files->end() && entry->is_object()) {
            auto l = entry->find("link");
            if (l != entry->end() && l->is_string()) link = l->get<std::string>();
        }
        list.links.push_back(std::move(link));
    }
    list.ok = true;
    return list;
}

} // namespace zavrel::whiteboard
