#include "whiteboard/pages/WbDocInfo.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "whiteboard/command/WbCommand.h"
#include "whiteboard/command/WbFieldReader.h"
#include "whiteboard/pages/WbDocuments.h"

namespace zavrel::whiteboard {

namespace {

using Json = nlohmann::ordered_json; // keeps the documents in the order of the text

std::string field(const std::vector<std::string_view>& fields, size_t i) {
    return i < fields.size() ? std::string(fields[i]) : std::string();
}

// A document's pages, at most as many as a document keeps: a larger count (or one that does not fit an
// int, which would wrap to a few pages) is noted and read as that most, a negative one as none.
int pageCount(std::string_view text, const std::string& where, std::vector<std::string>& problems) {
    WbFieldReader numbers;
    const int count = numbers.whole(text, WbNumber::PageCount);
    if (numbers.ok()) return std::min(count, WbDocuments::kMaxPages);
    if (leadingNumber(text) < 0) return 0;
    problems.push_back(where + ": " + numbers.refusal() + ", " + std::to_string(WbDocuments::kMaxPages) +
                       " pages kept");
    return WbDocuments::kMaxPages;
}

// A page the group is on, from 1; 0 or below: none, as written. A page beyond any document, or a
// number that does not fit, would land on some page once cut to an int: refused, `otherwise` instead.
int groupPage(std::string_view text, const std::string& where, int otherwise,
              std::vector<std::string>& problems) {
    WbFieldReader numbers;
    const int page = numbers.whole(text, WbNumber::Page);
    if (numbers.ok()) return page;
    const double value = leadingNumber(text);
    if (value <= 0) return value < -1 ? -1 : int(value);
    problems.push_back(where + ": " + numbers.refusal());
    return otherwise;
}

// The string member, or empty with a problem noted when it is missing or no string.
std::string stringMember(const Json& object, const char* key, const std::string& where,
                         std::vector<std::string>& problems) {
    auto it = object.find(key);
    if (it == object.end()) {
        problems.push_back(where + ": no \"" + key + "\"");
        return {};
    }
    if (!it->is_string()) {
        problems.push_back(where + ": \"" + key + "\" is no text");
        return {};
    }
    return it->get<std::string>();
}

void readBase(const Json& base, WbDocInfo& info) {
    if (!base.is_object()) {
        info.problems.push_back("\"base\" is no object");
        return;
    }
    const std::string docInfo = stringMember(base, "doc_info", "base", info.problems);
    if (docInfo.empty()) return;
    const auto f = splitFields(docInfo);
    info.basePageCount = pageCount(f[0], "base", info.problems);
    if (f.size() > 1) info.synCurrPage = groupPage(f[1], "base", -1, info.problems);
    info.baseId = field(f, 2);
    info.synCurrDocument = info.baseId;
    auto pages = base.find("pages");
    if (pages == base.end() || !pages->is_object()) return;
    for (int n = 1; n <= info.basePageCount; ++n) {
        auto page = pages->find(std::to_string(n));
        if (page == pages->end() || !page->is_object()) continue;
        auto list = page->find("command_list");
        if (list == page->end() || !list->is_string()) continue;
        const std::string& text = list->get_ref<const std::string&>();
        size_t at = 0;
        while (at <= text.size()) {
            size_t end = text.find(':', at);
            if (end == std::string::npos) end = text.size();
            if (end > at)
                info.synPageData.push_back(synPageText(n, std::string_view(text).substr(at, end - at)));
            at = end + 1;
        }
    }
}

void readPdf(const std::string& key, const Json& doc, WbDocInfo& info) {
    if (!doc.is_object()) {
        info.problems.push_back("document \"" + key + "\" is no object");
        return;
    }
    const std::string docInfo = stringMember(doc, "doc_info", "document \"" + key + "\"", info.problems);
    if (docInfo.empty()) return;
    const auto f = splitFields(docInfo);
    WbPdfDocInfo pdf;
    pdf.documentId = field(f, 2);
    pdf.pageCount = pageCount(f[0], "document \"" + key + "\"", info.problems);
    pdf.name = field(f, 4);
    // Without a field 6 (six fields or fewer) the name stands where the file list would: no PDF is
    // found in it and nothing is rendered, but nothing past the fields is read either.
    pdf.fileList = f.size() > 6 ? field(f, 6) : field(f, 4);
    if (f.size() <= 6) info.problems.push_back("document \"" + key + "\": no file list in its doc_info");
    info.pdfs.push_back(std::move(pdf));
}

} // namespace

std::vector<std::string> WbPdfDocInfo::request() const {
    return {documentId, std::to_string(pageCount), fileList};
}

std::string synPageText(int page, std::string_view command) {
    std::string text = "frame>5>0500081>7>draw>base>" + std::to_string(page) + ">6>";
    text.append(command);
    text += "\x03\x04";
    return text;
}

WbDocInfo parseDocInfo(std::string_view text) {
    WbDocInfo info;
    Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        info.problems.push_back("the document information is no JSON object");
        return info;
    }
    auto documents = json.find("documents");
    if (documents == json.end() || !documents->is_object()) {
        info.problems.push_back("no \"documents\" object");
    } else {
        auto base = documents->find("base");
        if (base == documents->end())
            info.problems.push_back("no \"base\" document");
        else
            readBase(*base, info);
        for (auto it = documents->begin(); it != documents->end(); ++it)
            if (it.key() != "base") readPdf(it.key(), it.value(), info);
    }
    auto current = json.find("current_page");
    if (current != json.end() && current->is_string()) {
        const auto f = splitFields(current->get_ref<const std::string&>());
        info.currentDocument = field(f, 1);
        info.currentPage = f.size() > 2 ? groupPage(f[2], "current_page", 1, info.problems) : 0;
    } else {
        info.problems.push_back("no \"current_page\" text");
    }
    return info;
}

} // namespace zavrel::whiteboard
