// One whiteboard document: the group's own whiteboard ("base") or a PDF, an ordered list of pages.
#pragma once

#include <string>
#include <vector>

#include "whiteboard/pages/NSPageObj.h"

namespace zavrel::whiteboard {

class DocumentObj {
public:
    DocumentObj() = default;
    DocumentObj(std::string id, std::string name)
        : documentId(std::move(id)), documentName(std::move(name)) {}

    std::string documentId;
    std::string documentName;

    void addObject(NSPageObj page) { pageList_.push_back(std::move(page)); }
    int numberOfPage() const { return int(pageList_.size()); }
    // The list itself; index i is page i + 1.
    std::vector<NSPageObj>& getPageList() { return pageList_; }
    const std::vector<NSPageObj>& getPageList() const { return pageList_; }
    // The page at the index (from 0), or null when there is none.
    NSPageObj* page(int index);
    // Removes the page at the index (from 0); an index outside the list is ignored with a log line
    // and gives false.
    bool removeObjectAtIndex(int index);

private:
    std::vector<NSPageObj> pageList_;
};

} // namespace zavrel::whiteboard
