// A chat text too long for its bubble, whole: read-only, scrolled, its pieces laid out one by one as
// they come into view (a piece is measured once per width), with Copy for the whole text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace zavrel::screens::chat {

class WholeTextViewController : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate {
public:
    // The bytes of one piece, a row of the table.
    static constexpr size_t kPieceBytes = 1000;

    explicit WholeTextViewController(std::string text);
    ~WholeTextViewController() override;

    void loadView() override;
    // Puts the whole text on the pasteboard.
    void copyText();

    const std::string& text() const { return text_; }
    ui::TableView* tableView() const { return tableView_.get(); }
    // What the rows show, joined: the whole text.
    std::string shownText() const;

    int numberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

private:
    std::string text_;
    std::vector<std::string> pieces_;
    std::vector<double> heights_; // per piece at measuredWidth_, 0 until measured
    double measuredWidth_ = 0;
    std::shared_ptr<ui::TableView> tableView_;
};

} // namespace zavrel::screens::chat
