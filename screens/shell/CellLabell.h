// The one-label table cell of the settings screens, and the value label and clean-up that every
// settings row shares.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/TableView.h"

namespace zavrel::screens {

class CellLabell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "CellIdentifier";
    explicit CellLabell(const std::string& reuseIdentifier = kReuseIdentifier);

    // The row's text label, kept across reuse.
    ui::Label* label() const { return label_.get(); }

    // Before a row is filled again: every switch, text field, button and image view and every label
    // except label() leave the content view; no accessory, no selection highlight.
    void clearForRow();
    // A right-aligned value at x 150, 4 from the top, 36 high, ending 4 points from the right edge.
    std::shared_ptr<ui::Label> addValueLabel(const std::string& text);
    // A control at its own size, 8 points from the top and 4 from the content view's right edge.
    void addAtRight(const std::shared_ptr<ui::View>& control);
    // Ends label() at x (content view coordinates), its text shrinking to fit, for a row whose control
    // starts there; until the next clearForRow().
    void endLabelAt(double x);

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> label_;
    double labelEnd_ = 0; // 0: across the row
};

// The reusable cell of a table under that identifier, or a new one.
std::shared_ptr<CellLabell> dequeueCellLabell(ui::TableView& table,
                                              const std::string& identifier = CellLabell::kReuseIdentifier);

} // namespace zavrel::screens
