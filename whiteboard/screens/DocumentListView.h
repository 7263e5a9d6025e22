// The document chooser of the page navigation view: one row per document, in the order of the
// document list; a tap on a row chooses that document. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/ui/TableView.h"

namespace zavrel::whiteboard {

class DocumentChange : public virtual ui::Object {
public:
    virtual void changeDocument(int row) = 0;
};

class DocumentListView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit DocumentListView(const ui::Rect& frame);
    ~DocumentListView() override;

    void setDelegate(DocumentChange* d) { delegate_ = d; }
    // The names, as the document list holds them now: the rows follow the list, never only grow.
    void setDocumentNames(std::vector<std::string> names);
    const std::vector<std::string>& mDocumentName() const { return mDocumentName_; }
    ui::TableView& mDocumentTable() { return *mDocumentTable_; }

    int numberOfRowsInSection(ui::TableView&, int) override { return int(mDocumentName_.size()); }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    std::string titleForHeaderInSection(ui::TableView&, int) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;

private:
    std::vector<std::string> mDocumentName_{"base"};
    std::shared_ptr<ui::TableView> mDocumentTable_;
    ui::Weak<DocumentChange> delegate_;
};

} // namespace zavrel::whiteboard
