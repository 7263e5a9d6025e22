// Table views and their cells.
#include "platform/ui/TableView.h"

#include <QPainter>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/ui/Control.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ScrollViewPrivate.h"
#include "platform/ui/Ui.h"

namespace ui {

// Shows a data source's rows in a scrolling list, keeping cells only for the rows in view. A
// reload asks the data source and delegate for counts and heights, stores each section's and row's
// position, then tiles: cells that left the view go to a pool by identifier, and missing ones are
// requested, configured and inserted. Scrolling tiles again from the stored positions, so a reload
// must come first; the first layout with a data source does it. Cells keep their look in a state
// struct which their painter reads and the table writes. Taps and swipes drive selection and the
// delete button.
std::string TableViewDelegate::titleForDeleteConfirmationButton(TableView&, const IndexPath&) {
    return localized("Delete");
}

// ---- cells

struct TableViewCell::State {
    TableViewCellStyle style = TableViewCellStyle::Default;
    std::string reuseId;
    std::shared_ptr<View> content;
    // The detail label exists for every style but Default; layoutSubviews uses it unchecked in the
    // other three, so style and labels must stay as the constructor set them.
    std::shared_ptr<Label> text, detail;
    std::shared_ptr<ImageView> image;
    TableViewCellAccessoryType accessory = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView;
    std::shared_ptr<Button> accessoryButton;
    TableViewCellSelectionStyle selection = TableViewCellSelectionStyle::Default;
    bool selected = false, highlighted = false, editing = false;
    std::shared_ptr<View> background, selectedBackground;
    // The delete button is there only while the row asks for confirmation; its being non-null is
    // what showingDeleteConfirmation, the layout and the painter go by.
    std::shared_ptr<Button> editControl, confirm;
    TableViewCellEditingStyle editStyle = TableViewCellEditingStyle::Delete;
    bool separator = true;
    double separatorInset = 15;
    Color separatorColor = Color::rgb(200, 199, 204);
    // The width of the table's section index at the right edge: the content, the accessory and the
    // delete button stay left of it, only the backgrounds and the separator run beneath it.
    double indexWidth = 0;
    // Set by the table that shows the cell.
    std::function<void()> onAccessoryTap, onEditControlTap, onConfirm;
};

namespace {

class CellPrivate : public ViewPrivate {
public:
    // Borrowed from the cell, which sets it in its constructor right after this object is made.
    // Painting relies on it being set.
    TableViewCell::State* s = nullptr;
    // Paints in device pixels, so each measure given in points is multiplied by the scale. The
    // labels, image and buttons are subviews and are not drawn here.
    void paintContent(QPainter& p) override {
        const double sc = scale();
        const QRectF r(QPointF(0, 0), pixelSize());
        if (s->selected || s->highlighted) {
            // The grey fill stands in for a selected background view; where the cell has one,
            // setSelected and setHighlighted show and hide that view instead.
            if (s->selection != TableViewCellSelectionStyle::None && !s->selectedBackground)
                p.fillRect(r, QColor(217, 217, 217));
        }
        // The line is half a point thick but at least one pixel: 1 pixel at scale 1 or 2, 1.5
        // pixels at scale 3.
        if (s->separator)
            p.fillRect(QRectF(s->separatorInset * sc, r.height() - std::max(1.0, sc / 2), r.width(),
                              std::max(1.0, sc / 2)),
                       toQColor(s->separatorColor));
        // Accessory glyphs on the right.
        const double cy = r.height() / 2;
        // The glyphs end 15 points left of the section index. A cell 640 pixels wide at scale 2
        // gives 640 - 30 = 610 without an index and 640 - 60 = 580 with one 15 points wide.
        const double right = r.width() - (15 + s->indexWidth) * sc;
        QPen pen(QColor(199, 199, 204), 2 * sc, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        // An accessory view or the delete button takes the place of the glyph, and layoutSubviews
        // gives that space to them, so a glyph drawn here would lie underneath.
        if (s->accessoryView || s->confirm) return;
        // DetailButton falls to the default because its whole look is the button subview made by
        // setAccessoryType; DetailDisclosureButton has that button and the chevron drawn here.
        switch (s->accessory) {
        case TableViewCellAccessoryType::DisclosureIndicator:
        case TableViewCellAccessoryType::DetailDisclosureButton: {
            p.setPen(pen);
            const QPointF pts[3] = {
                {right - 5 * sc, cy - 6 * sc}, {right, cy}, {right - 5 * sc, cy + 6 * sc}};
            p.drawPolyline(pts, 3);
            break;
        }
        case TableViewCellAccessoryType::Checkmark: {
            pen.setColor(toQColor(Color::tint()));
            p.setPen(pen);
            const QPointF pts[3] = {
                {right - 13 * sc, cy}, {right - 8 * sc, cy + 5 * sc}, {right, cy - 6 * sc}};
            p.drawPolyline(pts, 3);
            break;
        }
        default:
            break;
        }
    }
};

// The round red "-" (or green "+") at the left of an editable row.
class EditControl : public Button {
public:
    // Chooses both colour and sign. setEditing sets it before the control is added to the cell.
    bool insert = false;

protected:
    void drawRect(GraphicsContext& gc, const Rect& r) override {
        // A circle 22 points across, centred in the control. The bars stop 6 points short of its
        // edge on both sides, which leaves them 10 points long; the second bar turns the minus
        // into a plus.
        const Rect c(r.midX() - 11, r.midY() - 11, 22, 22);
        gc.setFillColor(insert ? Color::rgb(76, 217, 100) : Color::rgb(255, 59, 48));
        gc.fillEllipse(c);
        gc.setStrokeColor(Color::white());
        gc.setLineWidth(2);
        gc.drawLine({c.x() + 6, c.midY()}, {c.maxX() - 6, c.midY()});
        if (insert) gc.drawLine({c.midX(), c.y() + 6}, {c.midX(), c.maxY() - 6});
    }
};

} // namespace

// Builds the subviews the style needs, at a provisional 320 by 44. The table sets the row's real
// frame in tile, and layoutSubviews then places everything, so no label needs a frame here.
TableViewCell::TableViewCell(TableViewCellStyle style, const std::string& reuseIdentifier)
    : View(std::make_unique<CellPrivate>()), s_(std::make_unique<State>()) {
    // The painter gets its pointer to the state before anything else is done, because the calls
    // below may already concern a view that is to be painted.
    static_cast<CellPrivate*>(d())->s = s_.get();
    s_->style = style;
    s_->reuseId = reuseIdentifier;
    setBackgroundColor(Color::white());
    setFrame(Rect(0, 0, 320, 44));
    s_->content = std::make_shared<View>(Rect(0, 0, 320, 44));
    addSubview(s_->content);
    s_->image = std::make_shared<ImageView>();
    s_->image->setContentMode(ContentMode::ScaleAspectFit);
    s_->content->addSubview(s_->image);
    s_->text = std::make_shared<Label>();
    s_->text->setFont(style == TableViewCellStyle::Value2 ? Font::boldSystemFont(12) : Font::systemFont(17));
    if (style == TableViewCellStyle::Value2) {
        s_->text->setTextColor(Color::tint());
        s_->text->setTextAlignment(TextAlignment::Right);
    }
    s_->content->addSubview(s_->text);
    if (style != TableViewCellStyle::Default) {
        s_->detail = std::make_shared<Label>();
        const bool small = style == TableViewCellStyle::Subtitle;
        s_->detail->setFont(Font::systemFont(small ? 12 : 17));
        if (style == TableViewCellStyle::Value1) {
            s_->detail->setTextColor(Color::rgb(142, 142, 147));
            s_->detail->setTextAlignment(TextAlignment::Right);
        }
        s_->content->addSubview(s_->detail);
    }
}

TableViewCell::~TableViewCell() = default;

std::string TableViewCell::reuseIdentifier() const {
    return s_->reuseId;
}
TableViewCellStyle TableViewCell::style() const {
    return s_->style;
}
View* TableViewCell::contentView() const {
    return s_->content.get();
}
Label* TableViewCell::textLabel() const {
    return s_->text.get();
}
Label* TableViewCell::detailTextLabel() const {
    return s_->detail.get();
}
ImageView* TableViewCell::imageView() const {
    return s_->image.get();
}

TableViewCellAccessoryType TableViewCell::accessoryType() const {
    return s_->accessory;
}
// Keeps a real button only for the two types that have one. Changing between those two keeps the
// same button, and layoutSubviews moves it; changing to another type removes it.
void TableViewCell::setAccessoryType(TableViewCellAccessoryType t) {
    s_->accessory = t;
    const bool button = t == TableViewCellAccessoryType::DetailDisclosureButton ||
                        t == TableViewCellAccessoryType::DetailButton;
    if (button && !s_->accessoryButton) {
        s_->accessoryButton = std::make_shared<Button>(ButtonType::DetailDisclosure);
        s_->accessoryButton->addTarget(
            [this] {
                // The callback is looked up at the moment of the tap, because the table installs
                // it in configure, which may run long after this button was made and again each
                // time the cell is shown.
                if (s_->onAccessoryTap) s_->onAccessoryTap();
            },
            TouchUpInside);
        addSubview(s_->accessoryButton);
    } else if (!button && s_->accessoryButton) {
        s_->accessoryButton->removeFromSuperview();
        s_->accessoryButton.reset();
    }
    setNeedsLayout();
    setNeedsDisplay();
}
View* TableViewCell::accessoryView() const {
    return s_->accessoryView.get();
}
// Null takes the accessory view away. While one is set it wins over the accessory type, both in
// the width that layoutSubviews reserves and in the glyphs the painter leaves out.
void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    if (s_->accessoryView) s_->accessoryView->removeFromSuperview();
    s_->accessoryView = std::move(v);
    if (s_->accessoryView) addSubview(s_->accessoryView);
    setNeedsLayout();
    setNeedsDisplay();
}
TableViewCellSelectionStyle TableViewCell::selectionStyle() const {
    return s_->selection;
}
void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle s) {
    s_->selection = s;
}
bool TableViewCell::isSelected() const {
    return s_->selected;
}
// The selected background stays visible while either flag holds, so ending a highlight on a
// selected row does not hide it. setHighlighted keeps the same rule from its side.
void TableViewCell::setSelected(bool on, bool) {
    s_->selected = on;
    if (s_->selectedBackground) s_->selectedBackground->setHidden(!(on || s_->highlighted));
    setNeedsDisplay();
}
bool TableViewCell::isHighlighted() const {
    return s_->highlighted;
}
void TableViewCell::setHighlighted(bool on, bool) {
    s_->highlighted = on;
    if (s_->selectedBackground) s_->selectedBackground->setHidden(!(on || s_->selected));
    setNeedsDisplay();
}
void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    if (s_->background) s_->background->removeFromSuperview();
    s_->background = std::move(v);
    // Position 0 puts it beneath the content and beneath a selected background that was set
    // earlier.
    if (s_->background) insertSubview(s_->background, 0);
    setNeedsLayout();
}
View* TableViewCell::backgroundView() const {
    return s_->background.get();
}
void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    if (s_->selectedBackground) s_->selectedBackground->removeFromSuperview();
    s_->selectedBackground = std::move(v);
    if (s_->selectedBackground) {
        // Just above the plain background if there is one, otherwise at the very bottom, so in
        // both cases it stays behind the content whichever of the two views is set first.
        insertSubview(s_->selectedBackground, s_->background ? 1 : 0);
        // The cell may already be selected when the view arrives, so its visibility is taken from
        // the flags at once.
        s_->selectedBackground->setHidden(!(s_->selected || s_->highlighted));
    }
    setNeedsLayout();
}
bool TableViewCell::isEditing() const {
    return s_->editing;
}

// Adds or removes the round control at the left. The kind of control comes from editStyle, so the
// table must have written that first, as configure does. With the style None the cell counts as
// editing but shows no control.
void TableViewCell::setEditing(bool on, bool) {
    s_->editing = on;
    if (on && !s_->editControl && s_->editStyle != TableViewCellEditingStyle::None) {
        auto c = std::make_shared<EditControl>();
        c->insert = s_->editStyle == TableViewCellEditingStyle::Insert;
        c->addTarget(
            [this] {
                if (s_->onEditControlTap) s_->onEditControlTap();
            },
            TouchUpInside);
        s_->editControl = c;
        addSubview(c);
    } else if (!on && s_->editControl) {
        s_->editControl->removeFromSuperview();
        s_->editControl.reset();
    }
    // Leaving edit mode also takes away a delete button that is still showing.
    if (!on && s_->confirm) {
        s_->confirm->removeFromSuperview();
        s_->confirm.reset();
    }
    // Laid out at once rather than at the next pass, since the content starts 38 points further
    // right while the control is there.
    layoutSubviews();
    setNeedsDisplay();
}

bool TableViewCell::showingDeleteConfirmation() const {
    return s_->confirm != nullptr;
}
View* TableViewCell::deleteConfirmationButton() const {
    return s_->confirm.get();
}
View* TableViewCell::editingControl() const {
    return s_->editControl.get();
}
View* TableViewCell::accessoryButton() const {
    return s_->accessoryButton.get();
}

// Empty here, a hook for cell classes. The table calls it in dequeueReusableCellWithIdentifier
// after clearing the selection and the highlight.
void TableViewCell::prepareForReuse() {}

// Divides the width from both edges and gives the content what remains. A 320 point cell with a
// disclosure indicator has a content of 320 - 33 = 287; a section index of 15 makes that 272, and
// the edit control takes 38 more from the left. The table also calls it directly, so it works from
// the current frame and state alone.
void TableViewCell::layoutSubviews() {
    const double fullW = frame().width(), h = frame().height();
    const double w = std::max(0.0, fullW - s_->indexWidth);
    const double left = s_->editControl ? 38 : 0;
    double accessoryW = 0;
    if (s_->accessoryView)
        accessoryW = s_->accessoryView->frame().width() + 15;
    else if (s_->accessory == TableViewCellAccessoryType::DetailDisclosureButton)
        accessoryW = 67;
    else if (s_->accessory != TableViewCellAccessoryType::None)
        accessoryW = 33;
    // The button keeps the width showConfirmation measured for it and takes the row's height. The
    // accessory gives up its space meanwhile and is hidden below, and it comes back when the
    // button is gone.
    const double confirmW = s_->confirm ? s_->confirm->frame().width() : 0;
    if (s_->confirm) {
        s_->confirm->setFrame(Rect(w - confirmW, 0, confirmW, h));
        accessoryW = 0;
    }
    if (s_->background) s_->background->setFrame(Rect(0, 0, fullW, h));
    if (s_->selectedBackground) s_->selectedBackground->setFrame(Rect(0, 0, fullW, h));
    if (s_->editControl) s_->editControl->setFrame(Rect(8, (h - 22) / 2, 22, 22));
    if (s_->accessoryView) {
        const Rect f = s_->accessoryView->frame();
        s_->accessoryView->setFrame(Rect(w - 15 - f.width(), (h - f.height()) / 2, f.width(), f.height()));
        s_->accessoryView->setHidden(s_->confirm != nullptr);
    }
    if (s_->accessoryButton) {
        // With a chevron beside it the button moves 20 points further left to leave room for the
        // glyph that the painter draws at the edge.
        const double x =
            w - 15 - 22 - (s_->accessory == TableViewCellAccessoryType::DetailDisclosureButton ? 20 : 0);
        s_->accessoryButton->setFrame(Rect(x, (h - 22) / 2, 22, 22));
        s_->accessoryButton->setHidden(s_->confirm != nullptr);
    }
    const double cw = std::max(0.0, w - left - accessoryW - confirmW);
    s_->content->setFrame(Rect(left - (s_->confirm ? 0 : 0), 0, cw, h));

    double x0 = 15;
    // Without an image the text starts at 15; with one it starts 15 points after the image.
    const Image img = s_->image->image();
    if (!img.isNull()) {
        const Size is = img.size();
        // The image is shrunk to leave 4 points of the row's height free, and is not enlarged. In
        // a row of 44, an image of 60 by 60 becomes 40 by 40 and the text starts at 15 + 40 + 15 =
        // 70. A height of zero gives a width of zero instead of a division by zero.
        const double ih = std::min(is.height, h - 4), iw = is.height > 0 ? is.width * ih / is.height : 0;
        s_->image->setFrame(Rect(15, (h - ih) / 2, iw, ih));
        x0 = 15 + iw + 15;
    } else {
        s_->image->setFrame(Rect());
    }
    const double tw = std::max(0.0, cw - x0 - 15);
    switch (s_->style) {
    case TableViewCellStyle::Default:
        s_->text->setFrame(Rect(x0, 0, tw, h));
        break;
    // The two lines are centred as one block, with the detail directly beneath the title.
    case TableViewCellStyle::Subtitle: {
        const double th = s_->text->font().lineHeight(), dh = s_->detail->font().lineHeight();
        const double y = (h - th - dh) / 2;
        s_->text->setFrame(Rect(x0, y, tw, th));
        s_->detail->setFrame(Rect(x0, y + th, tw, dh));
        break;
    }
    case TableViewCellStyle::Value1: {
        // The detail takes its natural width first and the title gets the rest less a gap of 8.
        // With a content of 320 and no image, 290 points are shared: a detail of 60 starts at 245
        // and the title is 222 wide. A detail too long for the row takes all of it and leaves the
        // title no width.
        const double dw = std::min(tw, s_->detail->sizeThatFits({}).width);
        s_->detail->setFrame(Rect(x0 + tw - dw, 0, dw, h));
        s_->text->setFrame(Rect(x0, 0, std::max(0.0, tw - dw - 8), h));
        break;
    }
    case TableViewCellStyle::Value2:
        // A fixed title column of 67 points and a gap of 6, which is why the detail starts 73
        // points further on.
        s_->text->setFrame(Rect(x0, 0, 67, h));
        s_->detail->setFrame(Rect(x0 + 73, 0, std::max(0.0, tw - 73), h));
        break;
    }
}

// ---- table

namespace {

// Where one section lies, in content coordinates. It runs from the top of its header to the bottom
// of its footer; rowY and rowH have one entry per row, in step, and rowY rises, which the binary
// search in tile depends on.
struct SectionGeometry {
    double top = 0, headerH = 0, footerH = 0, bottom = 0;
    std::vector<double> rowY, rowH;
    double footerY() const { return bottom - footerH; }
};

constexpr double kSectionIndexWidth = 15;
constexpr double kRowAnimation = 0.3; // rows inserted, deleted and moved

// The index column at the right edge: touching a title scrolls to its section. A control, so the
// touches that begin on it are its own: a tap there is no tap on the row beneath.
class IndexBar : public Control {
public:
    std::vector<std::string> titles;
    Color color = Color::tint();
    std::function<void(int)> onPick;

protected:
    // Both return true even when there is nothing to pick, so the finger keeps being tracked and
    // can slide over the titles.
    bool beginTracking(const Touch& t) override { return pick(t); }
    bool continueTracking(const Touch& t) override { return pick(t); }

protected:
    void drawRect(GraphicsContext& gc, const Rect& r) override {
        if (titles.empty()) return;
        // Each title gets an equal share of the height but at most 16 points, and the block is
        // centred. With 26 titles in 480 points the step is 16, the block 416 high and its top 32
        // points down; in 260 points the step is 10 and the block fills the bar.
        const double step = std::min(r.height() / titles.size(), 16.0);
        const double top = r.y() + (r.height() - step * titles.size()) / 2;
        for (size_t i = 0; i < titles.size(); ++i)
            gc.drawText(titles[i], Rect(r.x(), top + step * i, r.width(), step), Font::boldSystemFont(11),
                        color, TextAlignment::Center);
    }

private:
    // Turns a touch into a title with the same step and top as drawRect; the two must change
    // together or touches would miss the titles drawn. With 26 titles in 480 points, a touch at
    // 100 gives (100 - 32) / 16 = 4.25, thus title 4. Touches above or below the block pick the
    // first or last title.
    bool pick(const Touch& t) {
        if (titles.empty() || !onPick) return true;
        const Rect r = bounds();
        const double step = std::min(r.height() / titles.size(), 16.0);
        const double top = r.y() + (r.height() - step * titles.size()) / 2;
        const int i = std::clamp(int((t.locationInView(this).y - top) / step), 0, int(titles.size()) - 1);
        onPick(i);
        return true;
    }
};

} // namespace

// The table's state and its working parts. reload rebuilds geo and drops the cells, tile brings
// the views into line with geo and the offset, and the rest either leads to one of these two or
// changes a single row.
class TableViewPrivate : public ScrollViewPrivate {
public:
    TableView* table() const { return static_cast<TableView*>(q); }

    TableViewStyle style = TableViewStyle::Plain;
    Weak<TableViewDataSource> ds;
    Weak<TableViewDelegate> del;
    // Filled only by rebuildGeometry. Row counts, hit tests and rectangles are all answered from
    // here, so they describe the last reload and not what the data source would say now.
    std::vector<SectionGeometry> geo;
    // The cells standing on the table, by row. A cell leaves this map before it enters the pool;
    // cells fading out after a deletion are in neither.
    std::map<IndexPath, TableViewCellPtr> visible;
    std::map<std::string, std::vector<TableViewCellPtr>> pool;
    std::map<std::string, std::function<TableViewCellPtr()>> makers;
    // The section views made at the last rebuild, on screen or not. The sets below name the
    // sections whose views are on the table now.
    std::map<int, std::shared_ptr<View>> headers, footers;
    std::set<int> shownHeaders, shownFooters;
    // Holds rows that are out of view too. tile gives the selected look back to a cell when its
    // row returns, by way of configure.
    std::set<IndexPath> selected;
    bool allowsSelection = true, multiple = false, selectDuringEditing = false, editing = false;
    // A negative header or footer height means none was set, and sectionPart then decides.
    double rowHeight = 44, headerHeight = -1, footerHeight = -1;
    TableViewCellSeparatorStyle separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor = Color::rgb(200, 199, 204);
    EdgeInsets separatorInset{0, 15, 0, 0};
    std::shared_ptr<View> tableHeader, tableFooter, background;
    std::shared_ptr<IndexBar> index;
    // The row with the delete button open, so there is at most one.
    std::optional<IndexPath> confirming;
    double indexWidth = 0;    // of the section index while the data source gives titles
    double laidOutWidth = -1; // the table's width when the rows were last measured
    // How many beginUpdates are still open. While it is above zero, reload does nothing and
    // changeRows only collects.
    int updates = 0;
    // tile does nothing before the first reload, as there is no geometry yet, and the second flag
    // keeps it from running inside itself.
    bool loaded = false, tiling = false;
    // Rows inserted and deleted inside beginUpdates/endUpdates, animated together at the end.
    std::vector<IndexPath> pendingInserted, pendingDeleted;
    // One animation serves the whole batch: the last change that was collected sets it.
    TableViewRowAnimation pendingAnimation = TableViewRowAnimation::Automatic;

    std::string headerTitle(int s) const {
        return ds ? ds->titleForHeaderInSection(*table(), s) : std::string();
    }
    std::string footerTitle(int s) const {
        return ds ? ds->titleForFooterInSection(*table(), s) : std::string();
    }

    // Makes the view for a section that has only a title. The label gets its frame later, in
    // placeSectionViews. The tag -1 is how that method and sectionPart know such a view, so it is
    // reserved for views made here.
    std::shared_ptr<View> makeTitleView(const std::string& title, bool header) {
        auto v = std::make_shared<View>();
        const bool plain = style == TableViewStyle::Plain;
        if (plain && header) v->setBackgroundColor(Color::rgb(247, 247, 247));
        auto l = std::make_shared<Label>();
        l->setText(title);
        l->setFont(plain && header ? Font::boldSystemFont(14) : Font::systemFont(13));
        l->setTextColor(plain && header ? Color::black() : Color::rgb(109, 109, 114));
        l->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        v->addSubview(l);
        v->setTag(-1); // made by the table
        return v;
    }

    // Gets the view for a header or footer, caches it for placeSectionViews and returns the
    // height. The delegate's view comes before a title, and a delegate height of zero or more
    // comes before every other rule.
    double sectionPart(int s, bool header) {
        const double asked = del ? (header ? del->heightForHeaderInSection(*table(), s)
                                           : del->heightForFooterInSection(*table(), s))
                                 : -1;
        auto& cache = header ? headers : footers;
        std::shared_ptr<View> v = del ? (header ? del->viewForHeaderInSection(*table(), s)
                                                : del->viewForFooterInSection(*table(), s))
                                      : nullptr;
        const std::string title = header ? headerTitle(s) : footerTitle(s);
        if (!v && !title.empty()) v = makeTitleView(title, header);
        if (v) cache[s] = v;
        if (asked >= 0) return asked;
        const double preset = header ? headerHeight : footerHeight;
        if (style == TableViewStyle::Plain) {
            // In a plain table a section part with neither view nor title takes no room. A title
            // gets 22 points unless a height is preset, and a delegate's view keeps its own height
            // but at least 22.
            if (!v) return 0;
            if (preset >= 0) return preset;
            return v->tag() == -1 ? 22 : std::max(22.0, v->frame().height());
        }
        if (v) return preset >= 0 ? preset : (v->tag() == -1 ? 38 : std::max(17.5, v->frame().height()));
        // A grouped table keeps a gap between sections even without views: 35 points above the
        // first section, 17.5 elsewhere.
        return header && s == 0 ? 35 : 17.5;
    }

    // Measures the whole table from top to bottom, asking for every row's height and not only for
    // those in view. In a plain table with a title of 22 and two rows of 44, the rows start at 22
    // and 66 and the section ends at 110. The caller must first take the old section views off the
    // table, because clearing the maps drops the references by which they could be removed.
    void rebuildGeometry() {
        // Noted so that layoutSubviews can tell that a later width needs a new measurement.
        laidOutWidth = frame.width();
        geo.clear();
        headers.clear();
        footers.clear();
        // Without a data source there are no sections, so the loop below may use it unchecked.
        // Negative counts are taken as zero, here and for the rows.
        const int sections = ds ? std::max(0, ds->numberOfSectionsInTableView(*table())) : 0;
        // Settled before any cell is configured, since configure passes this width on to the
        // cells.
        indexWidth = ds && !ds->sectionIndexTitlesForTableView(*table()).empty() ? kSectionIndexWidth : 0;
        double y = tableHeader ? tableHeader->frame().height() : 0;
        for (int s = 0; s < sections; ++s) {
            SectionGeometry g;
            g.top = y;
            g.headerH = sectionPart(s, true);
            y += g.headerH;
            const int rows = std::max(0, ds->numberOfRowsInSection(*table(), s));
            for (int r = 0; r < rows; ++r) {
                double h = del ? del->heightForRowAtIndexPath(*table(), IndexPath{s, r}) : -1;
                // A negative height from the delegate means the table's own row height.
                if (h < 0) h = rowHeight;
                g.rowY.push_back(y);
                g.rowH.push_back(h);
                y += h;
            }
            g.footerH = sectionPart(s, false);
            y += g.footerH;
            g.bottom = y;
            geo.push_back(std::move(g));
        }
        if (tableFooter) y += tableFooter->frame().height();
        contentSize = Size{frame.width(), y};
    }

    // Tests against the last measured geometry. Paths from a delegate or a caller pass through
    // here before they are used to index geo.
    bool validIndex(const IndexPath& ip) const {
        return ip.section >= 0 && ip.section < int(geo.size()) && ip.row >= 0 &&
               ip.row < int(geo[size_t(ip.section)].rowY.size());
    }

    Rect rowRect(const IndexPath& ip) const {
        if (!validIndex(ip)) return {};
        const auto& g = geo[size_t(ip.section)];
        return Rect(0, g.rowY[size_t(ip.row)], frame.width(), g.rowH[size_t(ip.row)]);
    }

    // Takes a row's cell off the table and offers it to the pool. The local copy keeps the cell
    // alive once its map entry is erased.
    void recycle(const IndexPath& ip) {
        auto it = visible.find(ip);
        if (it == visible.end()) return;
        TableViewCellPtr cell = it->second;
        visible.erase(it);
        if (confirming && *confirming == ip) confirming.reset();
        cell->removeFromSuperview();
        keepForReuse(cell);
    }

    // A data source that makes its cells anew rather than dequeuing them would otherwise fill the
    // pool by a screenful at every reload, for as long as the table lives.
    void keepForReuse(const TableViewCellPtr& cell) {
        static constexpr size_t kPooledPerIdentifier = 32;
        // Without an identifier a cell is simply let go. The same happens to one beyond the limit
        // for its identifier.
        if (cell->reuseIdentifier().empty()) return;
        auto& kept = pool[cell->reuseIdentifier()];
        if (kept.size() < kPooledPerIdentifier) kept.push_back(cell);
    }

    // Brings a cell into line with the table and the row. tile calls it for each cell it puts in,
    // and setEditing for those already in view. It must set everything that depends on the table
    // or row, as a pooled cell still carries what its last row left.
    void configure(TableViewCell& cell, const IndexPath& ip) {
        auto* s = cell.state();
        s->separator = separatorStyle != TableViewCellSeparatorStyle::None;
        s->separatorColor = separatorColor;
        s->separatorInset = separatorInset.left;
        if (s->indexWidth != indexWidth) {
            s->indexWidth = indexWidth;
            cell.setNeedsLayout();
            cell.setNeedsDisplay();
        }
        const bool editable = ds && ds->canEditRowAtIndexPath(*table(), ip);
        // Without a delegate an editable row can be deleted; a row that is not editable gets None
        // whatever the delegate would say.
        s->editStyle = editable && del
                           ? del->editingStyleForRowAtIndexPath(*table(), ip)
                           : (editable ? TableViewCellEditingStyle::Delete : TableViewCellEditingStyle::None);
        TableViewCell* raw = &cell;
        // The cell can outlive the table if other code holds it, so its callbacks first check that
        // the table is still there. They hold the cell by plain pointer, because a shared one kept
        // in the cell's own state would keep the cell alive for good.
        std::weak_ptr<View> weak = q->weak_from_this();
        s->onAccessoryTap = [this, raw, weak] {
            if (weak.expired()) return;
            // The row is looked up at the tap, not remembered. A cell that is no longer on the
            // table has no row, and the tap then does nothing.
            if (auto p = table()->indexPathForCell(raw); p && del)
                del->accessoryButtonTappedForRowWithIndexPath(*table(), *p);
        };
        s->onEditControlTap = [this, raw, weak] {
            if (weak.expired()) return;
            auto p = table()->indexPathForCell(raw);
            if (!p) return;
            // Insert commits at once, while delete first opens the confirmation button; a second
            // tap on the control closes it again.
            if (raw->state()->editStyle == TableViewCellEditingStyle::Insert) {
                if (ds) ds->commitEditingStyle(*table(), TableViewCellEditingStyle::Insert, *p);
                return;
            }
            if (raw->showingDeleteConfirmation())
                hideConfirmation();
            else
                showConfirmation(*p);
        };
        // Called only on a change, since setEditing creates or drops controls and lays the cell
        // out. It has to follow the lines that set editStyle, from which the control is chosen.
        if (cell.isEditing() != (editing && editable)) cell.setEditing(editing && editable, false);
        cell.setSelected(selected.count(ip) > 0, false);
    }

    // Makes the views on the table match the current offset: find the rows in view, recycle the
    // others, add the missing cells, then place the section views, the table's header and footer
    // and the index. It runs at every scroll step, so it measures nothing and asks only for cells
    // that are new.
    void tile() {
        if (tiling || !loaded) return;
        tiling = true;
        // Data source and delegate are called below and might drop the last reference to the
        // table; this one keeps it until the method ends.
        auto keep = q->weak_from_this().lock();
        const double w = frame.width();
        const double top = offset.y, bottom = offset.y + frame.height();
        // Moving it with the offset makes it stand still on the screen while the rows scroll over
        // it.
        if (background) background->setFrame(Rect(offset.x, offset.y, w, frame.height()));
        std::set<IndexPath> want;
        for (int s = 0; s < int(geo.size()); ++s) {
            const auto& g = geo[size_t(s)];
            if (g.bottom <= top || g.top >= bottom) continue;
            // Finds the first row that starts below the top edge and steps back one, to the row
            // that crosses the edge. With rows at 22, 66 and 110 and a top of 70, the search gives
            // row 2 and the start is row 1, which spans 66 to 110.
            auto first = std::upper_bound(g.rowY.begin(), g.rowY.end(), top);
            size_t r = first == g.rowY.begin() ? 0 : size_t(first - g.rowY.begin() - 1);
            for (; r < g.rowY.size() && g.rowY[r] < bottom; ++r)
                if (g.rowY[r] + g.rowH[r] > top) want.insert(IndexPath{s, int(r)});
        }
        // Collected first because recycle erases from the map being walked. Doing this before new
        // cells are requested lets the data source reuse the cells that have just left.
        std::vector<IndexPath> gone;
        for (auto& [ip, cell] : visible)
            if (!want.count(ip)) gone.push_back(ip);
        for (auto& ip : gone)
            recycle(ip);
        // New cells go in right above the background, and so beneath the section headers and the
        // index.
        const size_t cellBase = background ? 1 : 0;
        for (const IndexPath& ip : want) {
            const Rect rr = rowRect(ip);
            auto it = visible.find(ip);
            if (it == visible.end()) {
                TableViewCellPtr cell = ds ? ds->cellForRowAtIndexPath(*table(), ip) : nullptr;
                if (!cell) cell = std::make_shared<TableViewCell>();
                // Entered before the delegate hears of the cell, so that looking the cell up by
                // its row, or the row by its cell, already works in willDisplayCell.
                visible[ip] = cell;
                // A pooled cell still has its old row's frame, and without this it would glide
                // from there if the tiling runs within an animation.
                View::performWithoutAnimation([&] { cell->setFrame(rr); });
                configure(*cell, ip);
                q->insertSubview(cell, cellBase);
                cell->layoutSubviews();
                if (del) del->willDisplayCell(*table(), *cell, ip);
            } else if (!(it->second->frame() == rr)) {
                it->second->setFrame(rr);
            }
        }
        placeSectionViews(true, top, bottom);
        placeSectionViews(false, top, bottom);
        if (tableHeader) {
            tableHeader->setFrame(Rect(0, 0, w, tableHeader->frame().height()));
            if (tableHeader->superview() != q) q->addSubview(tableHeader);
        }
        if (tableFooter) {
            // Directly below the last section, or below the header if there are no sections, which
            // is also where rebuildGeometry counted its height.
            const double y =
                geo.empty() ? (tableHeader ? tableHeader->frame().height() : 0) : geo.back().bottom;
            tableFooter->setFrame(Rect(0, y, w, tableFooter->frame().height()));
            if (tableFooter->superview() != q) q->addSubview(tableFooter);
        }
        // Comes last because placeSectionViews brings headers to the front, and the index has to
        // lie above them.
        placeIndex();
        tiling = false;
    }

    // Shows the headers or footers that touch the span from top to bottom and takes off those that
    // no longer do. They stay in the cache, so scrolling back needs no new view.
    void placeSectionViews(bool header, double top, double bottom) {
        auto& cache = header ? headers : footers;
        auto& shown = header ? shownHeaders : shownFooters;
        const bool sticky = header && style == TableViewStyle::Plain;
        std::set<int> now;
        for (auto& [s, v] : cache) {
            if (s >= int(geo.size())) continue;
            const auto& g = geo[size_t(s)];
            const double h = header ? g.headerH : g.footerH;
            // A height of zero or less hides the view, for instance when the delegate asks for
            // zero.
            if (h <= 0) continue;
            double y = header ? g.top : g.footerY();
            // A plain header sticks to the top of the view until its section's end pushes it out.
            // With no inset, an offset of 100 and a section from 50 to 110, a header of 22 is held
            // at 88 rather than 100. The inner max keeps the upper limit from falling below the
            // lower one, which std::clamp requires.
            if (sticky) y = std::clamp(offset.y + inset.top, g.top, std::max(g.top, g.bottom - h));
            if (y + h <= top || y >= bottom) continue;
            now.insert(s);
            v->setFrame(Rect(0, y, frame.width(), h));
            // Only titles made by makeTitleView are laid out here. In a grouped header of 38
            // points the label runs from 14 to 36, close above the rows; a grouped footer has it
            // at the top, and a plain title fills the height.
            if (v->tag() == -1 && !v->subviews().empty())
                v->subviews().front()->setFrame(
                    Rect(15, header && style == TableViewStyle::Grouped ? h - 24 : 0, frame.width() - 30,
                         style == TableViewStyle::Grouped ? 22 : h));
            if (v->superview() != q)
                q->addSubview(v);
            else
                q->bringSubviewToFront(v.get());
        }
        for (int s : shown)
            if (!now.count(s) && cache.count(s)) cache[s]->removeFromSuperview();
        shown = now;
    }

    // Creates, updates or removes the index according to the titles the data source gives now. It
    // moves with the offset and so stays in place on the screen.
    void placeIndex() {
        const std::vector<std::string> titles =
            ds ? ds->sectionIndexTitlesForTableView(*table()) : std::vector<std::string>{};
        if (titles.empty()) {
            if (index) index->removeFromSuperview();
            index.reset();
            return;
        }
        if (!index) {
            index = std::make_shared<IndexBar>();
            index->onPick = [this](int i) {
                // A copy, so that the title handed to the data source stays valid even if that
                // call makes the table lay out its index again.
                const auto t = index->titles;
                // Titles need not match sections one to one; the data source translates, and an
                // answer outside the known sections is ignored. The offset is clamped because a
                // section near the end may not reach the top.
                const int s = ds ? ds->sectionForSectionIndexTitle(*table(), t[size_t(i)], i) : i;
                if (s < 0 || s >= int(geo.size())) return;
                applyOffset(clamp(Point{offset.x, geo[size_t(s)].top}));
            };
            q->addSubview(index);
        }
        index->titles = titles;
        index->setFrame(
            Rect(frame.width() - kSectionIndexWidth, offset.y, kSectionIndexWidth, frame.height()));
        index->setNeedsDisplay();
        q->bringSubviewToFront(index.get());
    }

    // Where a row that stays goes once `deleted` (old indexes) and `inserted` (new indexes) apply;
    // nothing for a deleted row.
    static std::optional<IndexPath> movedRow(IndexPath ip, const std::vector<IndexPath>& inserted,
                                             const std::vector<IndexPath>& deleted) {
        // Deletions come first and compare with the old row, as they use old indexes. Row 5 with
        // row 2 deleted becomes 4; insertions at 0 and 5 then make it 5 and 6.
        int row = ip.row;
        for (auto& d : deleted) {
            if (d.section != ip.section) continue;
            if (d.row == ip.row) return std::nullopt;
            if (d.row < ip.row) --row;
        }
        std::vector<int> ins;
        for (auto& i : inserted)
            if (i.section == ip.section) ins.push_back(i.row);
        // Each insertion can push the row past the next one, so they must be taken in rising
        // order. Taken as 5 then 0 in that example, row 4 would end at 5, on top of the inserted
        // row.
        std::sort(ins.begin(), ins.end());
        for (int i : ins)
            if (i <= row) ++row;
        return IndexPath{ip.section, row};
    }

    // A reload in which deleted rows fade (or slide) out, inserted ones in, and the rows between
    // move to their new places.
    void changeRows(const std::vector<IndexPath>& inserted, const std::vector<IndexPath>& deleted,
                    TableViewRowAnimation animation) {
        // In a batch the changes are only noted; endUpdates calls this again with all of them once
        // the count is back at zero.
        if (updates > 0) {
            pendingInserted.insert(pendingInserted.end(), inserted.begin(), inserted.end());
            pendingDeleted.insert(pendingDeleted.end(), deleted.begin(), deleted.end());
            pendingAnimation = animation;
            return;
        }
        // Selections follow their rows.
        std::set<IndexPath> moved;
        for (const IndexPath& p : selected)
            if (auto m = movedRow(p, inserted, deleted)) moved.insert(*m);
        selected = moved;
        // With nothing on screen to animate from, or no animation wanted, a reload is enough; the
        // selection has been moved already.
        if (!loaded || animation == TableViewRowAnimation::None) return reload();
        std::map<IndexPath, Rect> before; // new index of a row that stays -> its frame now
        std::vector<TableViewCellPtr> leaving;
        // The old frames must be read now, since the reload below recycles the cells that stay.
        // Deleted rows leave the map here, so the reload neither takes their cells off the table
        // nor hands them out for other rows while they fade.
        for (auto it = visible.begin(); it != visible.end();) {
            if (auto m = movedRow(it->first, inserted, deleted)) {
                before[*m] = it->second->frame();
                ++it;
            } else {
                // A deleted row keeps its cell on the table until it has gone.
                leaving.push_back(it->second);
                if (confirming && *confirming == it->first) confirming.reset();
                it = visible.erase(it);
            }
        }
        reload();
        const std::set<IndexPath> added(inserted.begin(), inserted.end());
        const double w = frame.width();
        // Left and Right move a row by the table's full width, -320 or 320 in a table 320 wide.
        // The other animations give 0, which leaves only the fade.
        auto slide = [&](TableViewRowAnimation a) {
            return a == TableViewRowAnimation::Left ? -w : a == TableViewRowAnimation::Right ? w : 0.0;
        };
        std::vector<std::pair<TableViewCellPtr, Rect>> moving, arriving;
        for (auto& entry : visible) {
            // Named copies, not structured bindings: lambdas below capture them.
            const IndexPath& ip = entry.first;
            TableViewCellPtr& cell = entry.second;
            const Rect now = cell->frame();
            // The reload has already put every cell in its final place. New rows are set back to
            // transparent and shifted, staying rows to their old frame, both without animation,
            // and the animation then brings them to the frame noted here. A row that was out of
            // view before has no old frame and just appears in place.
            if (added.count(ip)) {
                View::performWithoutAnimation([&] {
                    cell->setAlpha(0);
                    cell->setFrame(now.offsetBy(slide(animation), 0));
                });
                arriving.push_back({cell, now});
            } else if (auto b = before.find(ip); b != before.end() && !(b->second == now)) {
                View::performWithoutAnimation([&] { cell->setFrame(b->second); });
                moving.push_back({cell, now});
            }
        }
        View::animate(
            kRowAnimation,
            [&] {
                for (auto& [cell, to] : moving)
                    cell->setFrame(to);
                for (auto& [cell, to] : arriving) {
                    cell->setAlpha(1);
                    cell->setFrame(to);
                }
                for (auto& cell : leaving) {
                    cell->setAlpha(0);
                    cell->setFrame(cell->frame().offsetBy(slide(animation), 0));
                }
            },
            [leaving, this, keep = q->weak_from_this()](bool) {
                // The cells are released from the table in any case, but the pool belongs to the
                // table and is touched only if the table still exists.
                auto alive = keep.lock();
                for (auto& cell : leaving) {
                    cell->removeFromSuperview();
                    // Pooled cells must be opaque again, as tile sets a frame but no alpha and a
                    // reused cell would stay invisible.
                    View::performWithoutAnimation([&] { cell->setAlpha(1); });
                    if (alive) keepForReuse(cell);
                }
            });
    }

    // Starts over from the data source: recycle all cells, take off the section views, measure,
    // correct selection and offset, then tile. Cells go to the pool first so that the data source
    // can take them up again. A call inside a batch is skipped, and endUpdates makes up for it.
    void reload() {
        if (updates > 0) return;
        std::vector<IndexPath> all;
        for (auto& [ip, c] : visible)
            all.push_back(ip);
        for (auto& ip : all)
            recycle(ip);
        for (auto& [s, v] : headers)
            v->removeFromSuperview();
        for (auto& [s, v] : footers)
            v->removeFromSuperview();
        shownHeaders.clear();
        shownFooters.clear();
        confirming.reset();
        loaded = true;
        rebuildGeometry();
        std::set<IndexPath> keepSel;
        // Selection is kept by index, so only rows beyond the new end of a section or table lose
        // it. changeRows has moved the indexes before it gets here.
        for (auto& ip : selected)
            if (validIndex(ip)) keepSel.insert(ip);
        selected = keepSel;
        // The content may have become shorter, so this waits until the new size is known and comes
        // before tile, which reads the offset.
        offset = clamp(offset);
        for (auto& s : subviews)
            s->d()->applyFrame(s->d()->presFrame);
        tile();
    }

    // Opens the delete button on a row in view, closing any other first. Pressing it hands the row
    // to the data source with the Delete style; the table removes nothing itself, so the data
    // source has to change its data and report the deletion.
    void showConfirmation(const IndexPath& ip) {
        hideConfirmation();
        auto it = visible.find(ip);
        if (it == visible.end()) return;
        TableViewCell& cell = *it->second;
        auto* s = cell.state();
        auto b = std::make_shared<Button>();
        b->setTitle(del ? del->titleForDeleteConfirmationButton(*table(), ip) : localized("Delete"));
        b->setTitleColor(Color::white());
        b->setBackgroundColor(Color::rgb(255, 59, 48));
        // At least 82 points wide, else the title plus 30: a title of 40 gives 82, one of 70 gives
        // 100. Only the width lasts, as layoutSubviews sets the position and height.
        b->setFrame(Rect(0, 0, std::max(82.0, b->sizeThatFits({}).width + 30), cell.frame().height()));
        TableViewCell* raw = &cell;
        std::weak_ptr<View> weak = q->weak_from_this();
        b->addTarget(
            [this, raw, weak] {
                if (weak.expired()) return;
                auto p = table()->indexPathForCell(raw);
                hideConfirmation();
                if (p && ds) ds->commitEditingStyle(*table(), TableViewCellEditingStyle::Delete, *p);
            },
            TouchUpInside);
        s->confirm = b;
        cell.addSubview(b);
        cell.layoutSubviews();
        cell.setNeedsDisplay();
        confirming = ip;
        // Told only when a swipe opened the button. In edit mode the rows are being edited
        // already, and hideConfirmation follows the same rule so that the two messages pair up.
        if (del && !editing) del->willBeginEditingRowAtIndexPath(*table(), ip);
    }

    void hideConfirmation() {
        if (!confirming) return;
        const IndexPath ip = *confirming;
        // Cleared before the delegate is told, so a call back into this method returns at once and
        // the delegate sees no open row.
        confirming.reset();
        auto it = visible.find(ip);
        if (it != visible.end() && it->second->state()->confirm) {
            it->second->state()->confirm->removeFromSuperview();
            it->second->state()->confirm.reset();
            it->second->layoutSubviews();
            it->second->setNeedsDisplay();
        }
        if (del && !editing) del->didEndEditingRowAtIndexPath(*table(), ip);
    }

    // Touches that begin on the index are the index's: the table neither scrolls nor swipes with them.
    bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch& t) override {
        return !(index && t.view && (t.view == index.get() || t.view->isDescendantOf(index.get())));
    }

    // Selection by touch. While a delete button is open, a tap anywhere on the rows only closes
    // it. Otherwise the delegate may refuse the row or name another one, and unlike
    // selectRowAtIndexPath this path reports the result to the delegate.
    void onTap(GestureRecognizer& g) {
        auto keep = q->weak_from_this().lock();
        if (confirming) {
            hideConfirmation();
            return;
        }
        if (!allowsSelection || (editing && !selectDuringEditing)) return;
        const auto hit = table()->indexPathForRowAtPoint(g.locationInView(q));
        if (!hit) return;
        std::optional<IndexPath> ip = hit;
        if (del) ip = del->willSelectRowAtIndexPath(*table(), *hit);
        // The delegate's answer can be any path, so it is checked before it enters the selection.
        if (!ip || !validIndex(*ip)) return;
        if (multiple && selected.count(*ip)) {
            table()->deselectRowAtIndexPath(*ip, true);
            if (del) del->didDeselectRowAtIndexPath(*table(), *ip);
            return;
        }
        if (!multiple) {
            // A copy, because deselectRowAtIndexPath erases from the set. The tapped row itself is
            // left out, so tapping a selected row again reports a selection but no deselection.
            auto previous = selected;
            for (const IndexPath& p : previous)
                if (!(p == *ip)) {
                    table()->deselectRowAtIndexPath(p, true);
                    if (del) del->didDeselectRowAtIndexPath(*table(), p);
                }
        }
        selected.insert(*ip);
        if (auto it = visible.find(*ip); it != visible.end()) it->second->setSelected(true, true);
        if (del) del->didSelectRowAtIndexPath(*table(), *ip);
    }

    // A swipe to the left opens the delete button, one to the right closes it. Opening needs a
    // data source that allows editing the row and, where there is a delegate, the Delete style. In
    // edit mode the round controls do this work.
    void onSwipe(GestureRecognizer& g, bool left) {
        if (editing) return;
        if (!left) return hideConfirmation();
        const auto ip = table()->indexPathForRowAtPoint(g.locationInView(q));
        if (!ip || !ds || !ds->canEditRowAtIndexPath(*table(), *ip)) return;
        if (del && del->editingStyleForRowAtIndexPath(*table(), *ip) != TableViewCellEditingStyle::Delete)
            return;
        showConfirmation(*ip);
    }
};

namespace {
// The cast holds because the TableView constructor always hands a TableViewPrivate to its base.
TableViewPrivate* T(const View* v) {
    return static_cast<TableViewPrivate*>(v->d());
}
} // namespace

TableView::TableView(TableViewStyle style) : ScrollView(std::make_unique<TableViewPrivate>()) {
    auto* d = T(this);
    d->style = style;
    d->alwaysBounceV = true;
    setBackgroundColor(style == TableViewStyle::Grouped ? Color::groupTableBackground() : Color::white());
    auto tap = std::make_shared<TapGestureRecognizer>([d](GestureRecognizer& g) { d->onTap(g); });
    tap->setCancelsTouchesInView(false);
    auto left = std::make_shared<SwipeGestureRecognizer>([d](GestureRecognizer& g) { d->onSwipe(g, true); });
    left->direction = SwipeLeft;
    auto right =
        std::make_shared<SwipeGestureRecognizer>([d](GestureRecognizer& g) { d->onSwipe(g, false); });
    right->direction = SwipeRight;
    for (auto& r : std::initializer_list<std::shared_ptr<GestureRecognizer>>{tap, left, right}) {
        // Makes the table's gestureRecognizerShouldReceiveTouch decide for these recognizers,
        // which keeps touches on the index away from them.
        r->setDelegate(d);
        addGestureRecognizer(r);
    }
}

TableView::TableView(const Rect& frame, TableViewStyle style) : TableView(style) {
    setFrame(frame);
}
TableView::~TableView() = default;

TableViewStyle TableView::style() const {
    return T(this)->style;
}
TableViewDataSource* TableView::dataSource() const {
    return T(this)->ds;
}
// Only a table not yet loaded fills itself at the next layout. One that is loaded keeps its
// measured rows until the next reload.
void TableView::setDataSource(TableViewDataSource* ds) {
    T(this)->ds = ds;
    setNeedsLayout();
}
TableViewDelegate* TableView::delegate() const {
    return T(this)->del;
}
void TableView::setDelegate(TableViewDelegate* d) {
    T(this)->del = d;
    // The scroll view keeps its own delegate pointer, and both have to name the same object.
    ScrollView::setDelegate(d);
}

void TableView::reloadData() {
    T(this)->reload();
}
void TableView::beginUpdates() {
    ++T(this)->updates;
}
// Only the outermost call acts, and one without a matching beginUpdates is ignored.
void TableView::endUpdates() {
    auto* d = T(this);
    if (d->updates > 0 && --d->updates == 0) {
        // The lists are emptied before they are applied, so changes made from a callback meanwhile
        // do not mix with them.
        auto inserted = std::exchange(d->pendingInserted, {});
        auto deleted = std::exchange(d->pendingDeleted, {});
        if (inserted.empty() && deleted.empty())
            d->reload();
        else
            d->changeRows(inserted, deleted, d->pendingAnimation);
    }
}
// The data source must already count the new rows, because the change reloads from it. The paths
// are positions after the insertion, while those for deletion are positions before it.
void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation animation) {
    T(this)->changeRows(ips, {}, animation);
}
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation animation) {
    T(this)->changeRows({}, ips, animation);
}
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>&, TableViewRowAnimation) {
    // The whole table is reloaded, without animation, whatever rows or sections are named; the
    // same goes for reloadSections.
    T(this)->reload();
}
void TableView::reloadSections(const std::vector<int>&, TableViewRowAnimation) {
    T(this)->reload();
}

// Gives the cell pooled last for this identifier, or null if there is none. It leaves the pool, so
// it cannot be handed out twice. Its content is still that of its former row, and the data source
// has to set it anew.
TableViewCellPtr TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto& p = T(this)->pool[identifier];
    if (p.empty()) return nullptr;
    TableViewCellPtr c = p.back();
    p.pop_back();
    c->setSelected(false);
    c->setHighlighted(false);
    c->prepareForReuse();
    return c;
}

void TableView::registerCell(const std::string& identifier, std::function<TableViewCellPtr()> make) {
    T(this)->makers[identifier] = std::move(make);
}

// Unlike the method above this never falls back to null by itself: after the pool it tries the
// registered maker, then makes a default cell. That cell carries the identifier, so it can be
// pooled later.
TableViewCellPtr TableView::dequeueReusableCell(const std::string& identifier, const IndexPath&) {
    if (auto c = dequeueReusableCellWithIdentifier(identifier)) return c;
    auto it = T(this)->makers.find(identifier);
    if (it != T(this)->makers.end() && it->second) return it->second();
    return std::make_shared<TableViewCell>(TableViewCellStyle::Default, identifier);
}

int TableView::numberOfSections() const {
    return int(T(this)->geo.size());
}
int TableView::numberOfRowsInSection(int s) const {
    auto& g = T(this)->geo;
    return s >= 0 && s < int(g.size()) ? int(g[size_t(s)].rowY.size()) : 0;
}

// Null for a row out of view, even if the row exists, because only rows in view have cells.
TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& ip) const {
    auto& v = T(this)->visible;
    auto it = v.find(ip);
    return it == v.end() ? nullptr : it->second.get();
}

std::vector<TableViewCell*> TableView::visibleCells() const {
    std::vector<TableViewCell*> out;
    for (auto& [ip, c] : T(this)->visible)
        out.push_back(c.get());
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (auto& [ip, c] : T(this)->visible)
        out.push_back(ip);
    return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (auto& [ip, c] : T(this)->visible)
        if (c.get() == cell) return ip;
    return std::nullopt;
}

// Goes by height alone. With a header of 22 and rows of 44, a point at 70 is in row 1, while one
// at 10 is on the header and gives nothing.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    auto* d = T(this);
    for (int s = 0; s < int(d->geo.size()); ++s) {
        const auto& g = d->geo[size_t(s)];
        if (p.y < g.top || p.y >= g.bottom) continue;
        for (size_t r = 0; r < g.rowY.size(); ++r)
            if (p.y >= g.rowY[r] && p.y < g.rowY[r] + g.rowH[r]) return IndexPath{s, int(r)};
        return std::nullopt;
    }
    return std::nullopt;
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) const {
    return T(this)->rowRect(ip);
}
Rect TableView::rectForSection(int s) const {
    auto& g = T(this)->geo;
    if (s < 0 || s >= int(g.size())) return {};
    return Rect(0, g[size_t(s)].top, frame().width(), g[size_t(s)].bottom - g[size_t(s)].top);
}
Rect TableView::rectForHeaderInSection(int s) const {
    auto& g = T(this)->geo;
    if (s < 0 || s >= int(g.size())) return {};
    return Rect(0, g[size_t(s)].top, frame().width(), g[size_t(s)].headerH);
}
View* TableView::headerViewForSection(int s) const {
    auto* d = T(this);
    // A header may be in the cache while scrolled out of view; only one that is on the table is
    // returned.
    if (!d->shownHeaders.count(s)) return nullptr;
    auto it = d->headers.find(s);
    return it == d->headers.end() ? nullptr : it->second.get();
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
    auto* d = T(this);
    const Rect r = d->rowRect(ip);
    // A path outside the table gives an empty rectangle, and the table then stays where it is.
    if (r.isEmpty()) return;
    Point o = contentOffset();
    // For a row at 440 of height 44 in a table 400 high, Top gives 440, Middle 462 - 200 = 262 and
    // Bottom 484 - 400 = 84. None scrolls only as far as needed to show the row. The clamp below
    // keeps rows near the ends from pulling the content past its edge.
    switch (position) {
    case TableViewScrollPosition::Top:
        o.y = r.y();
        break;
    case TableViewScrollPosition::Middle:
        o.y = r.midY() - frame().height() / 2;
        break;
    case TableViewScrollPosition::Bottom:
        o.y = r.maxY() - frame().height();
        break;
    case TableViewScrollPosition::None:
        return scrollRectToVisible(r, animated);
    }
    setContentOffset(d->clamp(o), animated);
}

void TableView::selectRowAtIndexPath(const IndexPath& ip, bool animated, TableViewScrollPosition position) {
    auto* d = T(this);
    if (!d->validIndex(ip)) return;
    if (!d->multiple)
        for (auto p : std::set<IndexPath>(d->selected))
            deselectRowAtIndexPath(p, false);
    d->selected.insert(ip);
    if (auto* c = cellForRowAtIndexPath(ip)) c->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
    T(this)->selected.erase(ip);
    if (auto* c = cellForRowAtIndexPath(ip)) c->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    auto& s = T(this)->selected;
    if (s.empty()) return std::nullopt;
    // With several rows selected this is the first in the set's order, not the one chosen last.
    return *s.begin();
}
std::vector<IndexPath> TableView::indexPathsForSelectedRows() const {
    return std::vector<IndexPath>(T(this)->selected.begin(), T(this)->selected.end());
}
bool TableView::allowsSelection() const {
    return T(this)->allowsSelection;
}
void TableView::setAllowsSelection(bool on) {
    T(this)->allowsSelection = on;
}
bool TableView::allowsMultipleSelection() const {
    return T(this)->multiple;
}
void TableView::setAllowsMultipleSelection(bool on) {
    T(this)->multiple = on;
}
bool TableView::allowsSelectionDuringEditing() const {
    return T(this)->selectDuringEditing;
}
void TableView::setAllowsSelectionDuringEditing(bool on) {
    T(this)->selectDuringEditing = on;
}

bool TableView::isEditing() const {
    return T(this)->editing;
}
void TableView::setEditing(bool on, bool) {
    auto* d = T(this);
    if (d->editing == on) return;
    // Done while the old mode still holds, since hideConfirmation tells the delegate only outside
    // edit mode. A button opened by a swipe thus gets its closing message, and one opened in edit
    // mode sends none, as it sent none on opening.
    d->hideConfirmation();
    d->editing = on;
    // Only cells in view need the change now; the others are configured when tile brings them in.
    for (auto& [ip, cell] : d->visible)
        d->configure(*cell, ip);
}

double TableView::rowHeight() const {
    return T(this)->rowHeight;
}
void TableView::setRowHeight(double h) {
    // Used at the next reload, and there only for rows to which the delegate gives no height. It
    // moves nothing by itself.
    T(this)->rowHeight = std::max(0.0, h);
}
double TableView::sectionHeaderHeight() const {
    return T(this)->headerHeight;
}
void TableView::setSectionHeaderHeight(double h) {
    T(this)->headerHeight = h;
}
double TableView::sectionFooterHeight() const {
    return T(this)->footerHeight;
}
void TableView::setSectionFooterHeight(double h) {
    T(this)->footerHeight = h;
}
TableViewCellSeparatorStyle TableView::separatorStyle() const {
    return T(this)->separatorStyle;
}
void TableView::setSeparatorStyle(TableViewCellSeparatorStyle s) {
    // Reaches a cell through configure, so cells in view keep their separator until they are
    // configured again. The colour and inset below work the same way.
    T(this)->separatorStyle = s;
}
void TableView::setSeparatorColor(const Color& c) {
    T(this)->separatorColor = c;
}
void TableView::setSeparatorInset(const EdgeInsets& e) {
    T(this)->separatorInset = e;
}
View* TableView::tableHeaderView() const {
    return T(this)->tableHeader.get();
}
void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    auto* d = T(this);
    if (d->tableHeader) d->tableHeader->removeFromSuperview();
    d->tableHeader = std::move(v);
    // The header's height shifts every section, so a loaded table is measured again. Before the
    // first load there is nothing to correct.
    if (d->loaded) d->reload();
}
View* TableView::tableFooterView() const {
    return T(this)->tableFooter.get();
}
void TableView::setTableFooterView(std::shared_ptr<View> v) {
    auto* d = T(this);
    if (d->tableFooter) d->tableFooter->removeFromSuperview();
    d->tableFooter = std::move(v);
    if (d->loaded) d->reload();
}
void TableView::setBackgroundView(std::shared_ptr<View> v) {
    auto* d = T(this);
    if (d->background) d->background->removeFromSuperview();
    d->background = std::move(v);
    // Kept at position 0, which tile counts on when it inserts new cells at position 1.
    if (d->background) insertSubview(d->background, 0);
    d->tile();
}
void TableView::setSectionIndexColor(const Color& c) {
    auto* d = T(this);
    if (d->index) d->index->color = c;
}
View* TableView::sectionIndexView() const {
    return T(this)->index.get();
}

void TableView::layoutSubviews() {
    auto* d = T(this);
    if (!d->loaded) {
        // Without a data source the table stays unloaded, and a later layout tries again.
        if (d->ds) d->reload();
        return;
    }
    // Rows made and measured for another width (the window turned) are made and measured again.
    if (d->updates == 0 && frame().width() != d->laidOutWidth) {
        d->reload();
        return;
    }
    d->contentSize.width = frame().width();
    d->tile();
}

void TableView::contentOffsetDidChange() {
    // Every scroll step comes through here. A change of offset made while tile is running ends at
    // its guard.
    T(this)->tile();
}

} // namespace ui
