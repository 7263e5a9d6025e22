// One row of the call history: status icon, scrolling name (red for missed and failed calls), the
// date and the duration of the call.
#pragma once

#include <memory>

#include "platform/ui/AutoScrollLabel.h"
#include "platform/ui/TableView.h"
#include "screens/dialer/CallHistory.h"

namespace zavrel::dialer {

class RecentCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "RecentCellIdentifier";
    static constexpr double kRowHeight = 48;
    RecentCell();

    // Draws the texts of a group or detail row.
    void setRow(const RecentRowText& row);

    ui::AutoScrollLabel* scrollLabel() const { return scrollLabel_.get(); }
    ui::ImageView* sate_call() const { return sate_call_.get(); }
    ui::Label* labelType() const { return labelType_.get(); }
    ui::Label* labelDate() const { return labelDate_.get(); }
    // The icon name of the status shown ("" none).
    const std::string& iconName() const { return icon_; }

private:
    std::shared_ptr<ui::AutoScrollLabel> scrollLabel_;
    std::shared_ptr<ui::ImageView> sate_call_;
    std::shared_ptr<ui::Label> labelType_, labelDate_;
    std::string icon_;
};

} // namespace zavrel::dialer
