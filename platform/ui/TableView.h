// Table views: sections of rows in cells that are reused as they scroll, with headers, footers, an
// index, selection, editing and swipe-to-delete.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/Object.h"
#include "platform/ui/ScrollView.h"

namespace ui {

class TableView;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType {
    None,
    DisclosureIndicator,
    DetailDisclosureButton,
    Checkmark,
    DetailButton
};
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellEditingStyle { None, Delete, Insert };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewCellSeparatorStyle { None, SingleLine };

class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           const std::string& reuseIdentifier = {});
    ~TableViewCell() override;

    std::string reuseIdentifier() const;
    TableViewCellStyle style() const;
    // Subviews of a cell go into the content view, which makes room for accessories and editing.
    View* contentView() const;
    Label* textLabel() const;
    Label* detailTextLabel() const; // null for the default style
    ImageView* imageView() const;

    TableViewCellAccessoryType accessoryType() const;
    void setAccessoryType(TableViewCellAccessoryType t);
    View* accessoryView() const;
    void setAccessoryView(std::shared_ptr<View> v);
    TableViewCellSelectionStyle selectionStyle() const;
    void setSelectionStyle(TableViewCellSelectionStyle s);
    bool isSelected() const;
    virtual void setSelected(bool on, bool animated = false);
    bool isHighlighted() const;
    virtual void setHighlighted(bool on, bool animated = false);
    void setBackgroundView(std::shared_ptr<View> v);
    View* backgroundView() const;
    void setSelectedBackgroundView(std::shared_ptr<View> v);
    bool isEditing() const;
    virtual void setEditing(bool on, bool animated = false);
    bool showingDeleteConfirmation() const;

    // Before the cell is handed out again by dequeueReusableCell.
    virtual void prepareForReuse();
    void layoutSubviews() override;

    // Parts a person taps (null when not shown).
    View* deleteConfirmationButton() const;
    View* editingControl() const;
    View* accessoryButton() const;

    struct State;
    State* state() const { return s_.get(); }

private:
    std::unique_ptr<State> s_;
};

using TableViewCellPtr = std::shared_ptr<TableViewCell>;

class TableViewDataSource : public virtual Object {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    virtual TableViewCellPtr cellForRowAtIndexPath(TableView&, const IndexPath&) = 0;
    virtual std::string titleForHeaderInSection(TableView&, int) { return {}; }
    virtual std::string titleForFooterInSection(TableView&, int) { return {}; }
    virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
    virtual int sectionForSectionIndexTitle(TableView&, const std::string&, int index) { return index; }
    // Rows that may be edited show the editing control and can be swiped to delete.
    virtual bool canEditRowAtIndexPath(TableView&, const IndexPath&) { return false; }
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
};

// Heights of -1 ask for the table's own (rowHeight, or the automatic header and footer heights).
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual double heightForRowAtIndexPath(TableView&, const IndexPath&) { return -1; }
    virtual double heightForHeaderInSection(TableView&, int) { return -1; }
    virtual double heightForFooterInSection(TableView&, int) { return -1; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, int) { return nullptr; }
    // Another row to select instead, or none to refuse.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& ip) { return ip; }
    virtual void didSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath&) {}
    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath&) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string titleForDeleteConfirmationButton(TableView&, const IndexPath&);
    virtual void willBeginEditingRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didEndEditingRowAtIndexPath(TableView&, const IndexPath&) {}
};

class TableView : public ScrollView {
public:
    explicit TableView(TableViewStyle style = TableViewStyle::Plain);
    TableView(const Rect& frame, TableViewStyle style);
    ~TableView() override;

    TableViewStyle style() const;
    TableViewDataSource* dataSource() const;
    void setDataSource(TableViewDataSource* ds);
    TableViewDelegate* delegate() const;
    void setDelegate(TableViewDelegate* d); // also the scroll view's delegate

    void reloadData();
    // Changes to the rows: the table reloads (without animation) and keeps its offset.
    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPaths(const std::vector<IndexPath>&,
                                TableViewRowAnimation = TableViewRowAnimation::Automatic);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>&,
                                TableViewRowAnimation = TableViewRowAnimation::Automatic);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>&,
                                TableViewRowAnimation = TableViewRowAnimation::Automatic);
    void reloadSections(const std::vector<int>&, TableViewRowAnimation = TableViewRowAnimation::Automatic);

    // A spare cell of that kind, or null (then the data source makes one).
    TableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& identifier);
    // With a registered maker the answer is never null.
    void registerCell(const std::string& identifier, std::function<TableViewCellPtr()> make);
    TableViewCellPtr dequeueReusableCell(const std::string& identifier, const IndexPath& ip);

    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;
    TableViewCell* cellForRowAtIndexPath(const IndexPath& ip) const; // visible ones only
    std::vector<TableViewCell*> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
    Rect rectForRowAtIndexPath(const IndexPath& ip) const;
    Rect rectForSection(int section) const;
    Rect rectForHeaderInSection(int section) const;
    View* headerViewForSection(int section) const; // while visible
    void scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated);

    // Program selection: no delegate calls.
    void selectRowAtIndexPath(const IndexPath& ip, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& ip, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    bool allowsSelection() const;
    void setAllowsSelection(bool on);
    bool allowsMultipleSelection() const;
    void setAllowsMultipleSelection(bool on);
    bool allowsSelectionDuringEditing() const;
    void setAllowsSelectionDuringEditing(bool on);

    bool isEditing() const;
    void setEditing(bool on, bool animated = false);

    double rowHeight() const;
    void setRowHeight(double h);
    double sectionHeaderHeight() const;
    void setSectionHeaderHeight(double h);
    double sectionFooterHeight() const;
    void setSectionFooterHeight(double h);
    TableViewCellSeparatorStyle separatorStyle() const;
    void setSeparatorStyle(TableViewCellSeparatorStyle s);
    void setSeparatorColor(const Color& c);
    void setSeparatorInset(const EdgeInsets& e);
    View* tableHeaderView() const;
    void setTableHeaderView(std::shared_ptr<View> v);
    View* tableFooterView() const;
    void setTableFooterView(std::shared_ptr<View> v);
    void setBackgroundView(std::shared_ptr<View> v);
    void setSectionIndexColor(const Color& c);
    // The index column while shown (for a test to touch).
    View* sectionIndexView() const;

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override;
};

} // namespace ui
