// Picker wheels and the date picker.
#include "platform/ui/Picker.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <vector>

#include "platform/ui/ViewPrivate.h"

namespace ui {

// ---- PickerView

struct PickerView::State {
    // May be null, as may the delegate; calls through either are made after a test. Without a
    // delegate the rows show their numbers.
    Weak<PickerViewDataSource> ds;
    Weak<PickerViewDelegate> del;
    // Filled by reloadComponent and used from then on without asking the source again, so a change
    // in the source's counts needs a reload.
    std::vector<int> rows;        // per component
    std::vector<double> position; // the row in the band, fractional while turning
    // The last settled row. During a drag only `position` moves; a cancelled touch goes back to
    // this one.
    std::vector<int> selected;
    bool indicator = true;
    // The touch in progress.
    int component = -1;
    // A drag is measured from where it began, not added up move by move, so clamping at an end
    // loses nothing when the finger comes back.
    double startY = 0, startPosition = 0;
    // Set once the finger is more than 5 points from its start; tells a drag from a tap when the
    // touch ends.
    bool moved = false;
};

class PickerPrivate : public ViewPrivate {
public:
    // Turns the wheel under the pointer by one row per event, whatever the size of dy. Only the x
    // of `at` picks the component, so the whole height of the column reacts.
    bool wheel(double, double dy, bool zoom, Point at) override {
        auto* p = static_cast<PickerView*>(q);
        if (zoom || dy == 0) return false;
        for (int c = 0; c < p->numberOfComponents(); ++c) {
            const Rect r = p->rectForRow(0, c);
            if (at.x < r.x() || at.x >= r.maxX()) continue;
            const int before = p->selectedRowInComponent(c);
            const int row =
                std::clamp(before + (dy > 0 ? 1 : -1), 0, std::max(0, p->numberOfRowsInComponent(c) - 1));
            // Already at the end: the event still counts as handled, but the delegate hears
            // nothing.
            if (row == before) return true;
            p->selectRow(row, c);
            // selectRow is silent, so a turn made by a person has to be reported here.
            if (p->s_->del) p->s_->del->didSelectRow(*p, row, c);
            return true;
        }
        return false;
    }
};

PickerView::PickerView() : View(std::make_unique<PickerPrivate>()), s_(std::make_unique<State>()) {
    setFrame(Rect(0, 0, 320, 216));
    setBackgroundColor(Color::white());
}
PickerView::PickerView(const Rect& frame) : PickerView() {
    setFrame(frame);
}
PickerView::~PickerView() = default;

PickerViewDataSource* PickerView::dataSource() const {
    return s_->ds;
}
// The source is questioned during this call, so it must be ready to answer before it is set.
void PickerView::setDataSource(PickerViewDataSource* ds) {
    s_->ds = ds;
    reloadAllComponents();
}
PickerViewDelegate* PickerView::delegate() const {
    return s_->del;
}
void PickerView::setDelegate(PickerViewDelegate* d) {
    s_->del = d;
    setNeedsDisplay();
}

void PickerView::reloadAllComponents() {
    // Without a source there are no components, which empties the three vectors and leaves a bare
    // picker.
    const int n = s_->ds ? std::max(0, s_->ds->numberOfComponentsInPickerView(*this)) : 0;
    s_->rows.resize(size_t(n));
    // Components that remain keep their rows, and new ones start at 0.
    s_->position.resize(size_t(n), 0);
    s_->selected.resize(size_t(n), 0);
    for (int c = 0; c < n; ++c)
        reloadComponent(c);
    setNeedsDisplay();
}

void PickerView::reloadComponent(int c) {
    if (c < 0 || c >= int(s_->rows.size()) || !s_->ds) return;
    const int rows = std::max(0, s_->ds->numberOfRowsInComponent(*this, c));
    s_->rows[size_t(c)] = rows;
    // A shorter component pulls the selection back: row 30 of 31 becomes row 9 when 10 rows are
    // left. With no rows it stays 0 here, and selectedRowInComponent answers -1 instead.
    const int sel = std::clamp(s_->selected[size_t(c)], 0, std::max(0, rows - 1));
    s_->selected[size_t(c)] = sel;
    // Puts the wheel on a whole row, which also drops a partial turn.
    s_->position[size_t(c)] = sel;
    setNeedsDisplay();
}

int PickerView::numberOfComponents() const {
    return int(s_->rows.size());
}
int PickerView::numberOfRowsInComponent(int c) const {
    return c >= 0 && c < int(s_->rows.size()) ? s_->rows[size_t(c)] : 0;
}

// Moves at once, ignoring the animation flag, and doesn't tell the delegate. DatePicker relies on
// that silence: its didSelectRow calls show, which selects rows again and would otherwise recurse.
void PickerView::selectRow(int row, int c, bool) {
    if (c < 0 || c >= int(s_->rows.size()) || s_->rows[size_t(c)] == 0) return;
    row = std::clamp(row, 0, s_->rows[size_t(c)] - 1);
    s_->selected[size_t(c)] = row;
    s_->position[size_t(c)] = row;
    setNeedsDisplay();
}

int PickerView::selectedRowInComponent(int c) const {
    if (c < 0 || c >= int(s_->rows.size()) || s_->rows[size_t(c)] == 0) return -1;
    return s_->selected[size_t(c)];
}

bool PickerView::showsSelectionIndicator() const {
    return s_->indicator;
}
void PickerView::setShowsSelectionIndicator(bool on) {
    s_->indicator = on;
    setNeedsDisplay();
}

Size PickerView::rowSizeForComponent(int c) const {
    const int n = numberOfComponents();
    if (c < 0 || c >= n) return {};
    double fixed = 0;
    int flexible = 0;
    std::vector<double> widths(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
        // The delegate takes a non-const picker although this method is const, hence the cast. A
        // negative width asks for a share; 0 is taken as a fixed width.
        widths[size_t(i)] = s_->del ? s_->del->widthForComponent(const_cast<PickerView&>(*this), i) : -1;
        if (widths[size_t(i)] < 0)
            ++flexible;
        else
            fixed += widths[size_t(i)];
    }
    // The 16 is the 8 point margin on both sides. In a picker 320 wide with one fixed wheel of 104
    // and two flexible ones, each of the two gets (320 - 16 - 104) / 2 = 100.
    const double share = flexible ? std::max(0.0, (frame().width() - 16 - fixed) / flexible) : 0;
    const double h = s_->del ? s_->del->rowHeightForComponent(const_cast<PickerView&>(*this), c) : -1;
    return {widths[size_t(c)] < 0 ? share : widths[size_t(c)], h > 0 ? h : 32};
}

// Accepts rows outside the component as well. The touch and wheel code passes row 0 merely to
// learn the column's x range, even when the component is empty.
Rect PickerView::rectForRow(int row, int c) const {
    if (c < 0 || c >= numberOfComponents()) return {};
    double x = 8;
    for (int i = 0; i < c; ++i)
        x += rowSizeForComponent(i).width;
    const Size s = rowSizeForComponent(c);
    // The row equal to `position` is centred. With height 216 and rows of 32, the selected row
    // starts at 108 - 16 = 92 and the next at 124; at position 2.5, row 3 starts at 108.
    const double y = frame().height() / 2 - s.height / 2 + (row - s_->position[size_t(c)]) * s.height;
    return Rect(x, y, s.width, s.height);
}

void PickerView::drawRect(GraphicsContext& gc, const Rect& r) {
    const double mid = r.height() / 2;
    for (int c = 0; c < numberOfComponents(); ++c) {
        const Size s = rowSizeForComponent(c);
        // Draws just the rows in sight plus a spare one or so at both ends for partial turns: at
        // position 10 with mid 108 and rows of 32, that is rows 5 to 15, cut to those that exist.
        const int first = std::max(0, int(std::floor(s_->position[size_t(c)] - mid / s.height)) - 1);
        const int last =
            std::min(s_->rows[size_t(c)] - 1, int(std::ceil(s_->position[size_t(c)] + mid / s.height)) + 1);
        for (int row = first; row <= last; ++row) {
            const Rect rr = rectForRow(row, c);
            // 0 at the middle and 1 at the top or bottom edge. Text fades with it, so halfway out
            // the alpha is 0.55, and it never drops below 0.15.
            const double distance = std::abs(rr.midY() - mid) / std::max(1.0, mid);
            const std::string title = s_->del ? s_->del->titleForRow(*this, row, c) : std::to_string(row);
            const Color color = Color::black().withAlpha(std::max(0.15, 1 - distance * 0.9));
            gc.drawText(title, rr, Font::systemFont(distance < 0.1 ? 21 : 19), color, TextAlignment::Center);
        }
    }
    if (s_->indicator) {
        // One band crosses the whole picker, so the first component's row height decides it for
        // the others too.
        const double h = numberOfComponents() ? rowSizeForComponent(0).height : 32;
        gc.setStrokeColor(Color::rgb(200, 199, 204));
        gc.setLineWidth(0.5);
        gc.drawLine({0, mid - h / 2}, {r.width(), mid - h / 2});
        gc.drawLine({0, mid + h / 2}, {r.width(), mid + h / 2});
    }
}

void PickerView::touchesBegan(const std::vector<Touch>& t) {
    if (t.empty()) return;
    const Point p = t.front().locationInView(this);
    // A touch in the side margins leaves this at -1, and the later touch methods then ignore it.
    s_->component = -1;
    for (int c = 0; c < numberOfComponents(); ++c) {
        const Rect r = rectForRow(0, c);
        if (p.x >= r.x() && p.x < r.maxX()) s_->component = c;
    }
    s_->startY = p.y;
    s_->moved = false;
    if (s_->component >= 0) s_->startPosition = s_->position[size_t(s_->component)];
}

void PickerView::touchesMoved(const std::vector<Touch>& t) {
    const int c = s_->component;
    if (t.empty() || c < 0 || s_->rows[size_t(c)] == 0) return;
    const double dy = t.front().locationInView(this).y - s_->startY;
    if (std::abs(dy) > 5) s_->moved = true;
    const double h = rowSizeForComponent(c).height;
    // The wheel follows the finger: pulling down lowers the row. From row 5, 64 points down with
    // rows of 32 gives row 3. The clamp stops the wheel at its first and last row.
    s_->position[size_t(c)] = std::clamp(s_->startPosition - dy / h, 0.0, double(s_->rows[size_t(c)] - 1));
    setNeedsDisplay();
}

void PickerView::touchesEnded(const std::vector<Touch>& t) {
    const int c = s_->component;
    // Cleared before the early return, so the touch is over whichever way this method ends.
    s_->component = -1;
    if (t.empty() || c < 0 || s_->rows[size_t(c)] == 0) return;
    const double h = rowSizeForComponent(c).height;
    int row;
    // In a picker 216 high with rows of 32, a tap at y 150 is (150 - 108) / 32 = 1.3 rows below
    // the middle, so the next row is chosen.
    if (!s_->moved) {
        // A tap: the row under the finger comes to the band.
        row = int(std::lround(s_->position[size_t(c)] +
                              (t.front().locationInView(this).y - frame().height() / 2) / h));
    } else {
        row = int(std::lround(s_->position[size_t(c)]));
    }
    // A tap in the empty space beyond the ends takes the nearest row there is.
    row = std::clamp(row, 0, s_->rows[size_t(c)] - 1);
    // Read before selectRow overwrites it. A drag that settles on its old row snaps into place
    // without a call to the delegate.
    const int before = s_->selected[size_t(c)];
    selectRow(row, c, true);
    if (row != before && s_->del) s_->del->didSelectRow(*this, row, c);
}

void PickerView::touchesCancelled(const std::vector<Touch>&) {
    const int c = s_->component;
    s_->component = -1;
    // Back to the row from before the touch, again without telling the delegate.
    if (c >= 0) selectRow(s_->selected[size_t(c)], c);
}

// ---- DatePicker

namespace {

// Rounds to whole milliseconds, the finest step QDateTime holds; seconds() below is the way back.
QDateTime local(double secs) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(secs * 1000))).toLocalTime();
}
double seconds(const QDateTime& dt) {
    return dt.toMSecsSinceEpoch() / 1000.0;
}

// The year wheel runs from 1900 to 2100.
constexpr int kFirstYear = 1900, kYears = 201;
constexpr int kDaysAround = 365; // the day wheel of date-and-time mode spans a year each way

} // namespace

// Serves as both source and delegate of the inner picker. A component number means nothing by
// itself: parts() turns it into a field according to the mode. show() writes the date to the
// wheels, and didSelectRow() reads the wheels back into the date. The owner holds this object, so
// the plain back pointer stays valid.
struct DatePicker::State : PickerViewDataSource, PickerViewDelegate {
    DatePicker* owner = nullptr;
    std::shared_ptr<PickerView> picker;
    DatePickerMode mode = DatePickerMode::DateAndTime;
    // The value itself; the wheels are only a view of it and may show less, such as minutes
    // rounded down to the interval.
    double date = 0;
    std::optional<double> minDate, maxDate;
    // Kept a divisor of 60 by setMinuteInterval, so the minute rows fill the hour evenly.
    int interval = 1;
    // Separate from `date`: turning the wheels in timer mode leaves the date alone.
    double countDown = 0;
    QDate dayZero; // the first day of the day wheel

    enum Part { Month, Day, Year, DayOfYear, Hour, Minute };
    // The order here is the order of the wheels on screen, so the index of a part is its component
    // number.
    std::vector<Part> parts() const {
        switch (mode) {
        case DatePickerMode::Date:
            return {Month, Day, Year};
        case DatePickerMode::Time:
            return {Hour, Minute};
        case DatePickerMode::DateAndTime:
            return {DayOfYear, Hour, Minute};
        case DatePickerMode::CountDownTimer:
            return {Hour, Minute};
        }
        return {};
    }

    int numberOfComponentsInPickerView(PickerView&) override { return int(parts().size()); }
    int numberOfRowsInComponent(PickerView&, int c) override {
        switch (parts()[size_t(c)]) {
        case Month:
            return 12;
        case Day:
            // The same for every month; didSelectRow brings a day the month lacks back to its last
            // one.
            return 31;
        case Year:
            return kYears;
        case DayOfYear:
            return 2 * kDaysAround + 1;
        case Hour:
            return 24;
        case Minute:
            // An interval of 15 gives four rows: 00, 15, 30 and 45.
            return 60 / interval;
        }
        return 0;
    }
    std::string titleForRow(PickerView&, int row, int c) override {
        auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
        switch (parts()[size_t(c)]) {
        case Month:
            // Qt counts months from 1 and rows count from 0. The C locale keeps the names in
            // English whatever the system language.
            return QLocale::c().standaloneMonthName(row + 1).toStdString();
        case Day:
            return std::to_string(row + 1);
        case Year:
            return std::to_string(kFirstYear + row);
        case DayOfYear: {
            const QDate d = dayZero.addDays(row);
            return d == QDate::currentDate() ? "Today" : QLocale::c().toString(d, "ddd MMM d").toStdString();
        }
        case Hour:
            return two(row);
        case Minute:
            return two(row * interval);
        }
        return {};
    }
    double widthForComponent(PickerView& p, int c) override {
        const Part part = parts()[size_t(c)];
        // Takes off the same margins as rowSizeForComponent, so the fractions, which add up to 1
        // in both modes below, fill the picker exactly.
        const double w = p.frame().width() - 16;
        if (mode == DatePickerMode::Date) return part == Month ? w * 0.45 : part == Day ? w * 0.2 : w * 0.35;
        if (mode == DatePickerMode::DateAndTime) return part == DayOfYear ? w * 0.5 : w * 0.25;
        return -1;
    }

    // The wheels show the date.
    void show() {
        if (mode == DatePickerMode::CountDownTimer) {
            // 5400 seconds is 90 minutes: hour row 1 and, at an interval of 15, minute row 30 / 15
            // = 2.
            const int mins = int(countDown / 60);
            picker->selectRow(mins / 60, 0);
            picker->selectRow((mins % 60) / interval, 1);
            return;
        }
        const QDateTime dt = local(date);
        // Moves the day wheel's range so that the current day is its middle row, 365. After a turn
        // three days ahead, row 368 becomes row 365 of a range starting three days later, so the
        // wheel can always be turned further.
        dayZero = dt.date().addDays(-kDaysAround);
        const auto ps = parts();
        for (int c = 0; c < int(ps.size()); ++c) {
            switch (ps[size_t(c)]) {
            case Month:
                picker->selectRow(dt.date().month() - 1, c);
                break;
            case Day:
                picker->selectRow(dt.date().day() - 1, c);
                break;
            case Year:
                // For a year off the wheel, selectRow stops at the nearest end; the date itself is
                // unchanged.
                picker->selectRow(dt.date().year() - kFirstYear, c);
                break;
            case DayOfYear:
                picker->selectRow(kDaysAround, c);
                break;
            case Hour:
                picker->selectRow(dt.time().hour(), c);
                break;
            case Minute:
                // Rounds down: minute 47 at an interval of 15 selects row 3, shown as 45.
                picker->selectRow(dt.time().minute() / interval, c);
                break;
            }
        }
    }

    // The date the wheels show now, kept within the limits.
    void didSelectRow(PickerView& p, int, int) override {
        if (mode == DatePickerMode::CountDownTimer) {
            // Hour row 1 and minute row 2 at an interval of 15 make (60 + 30) * 60 = 5400 seconds.
            countDown = (p.selectedRowInComponent(0) * 60 + p.selectedRowInComponent(1) * interval) * 60.0;
            owner->sendActionsForControlEvents(ValueChanged);
            return;
        }
        // Starts from the current date so that fields without a wheel survive: time mode keeps the
        // day, and date mode keeps the hour and minute.
        QDateTime dt = local(date);
        QDate d = dt.date();
        QTime t = dt.time();
        const auto ps = parts();
        int month = d.month(), day = d.day(), year = d.year();
        for (int c = 0; c < int(ps.size()); ++c) {
            const int row = p.selectedRowInComponent(c);
            switch (ps[size_t(c)]) {
            case Month:
                month = row + 1;
                break;
            case Day:
                day = row + 1;
                break;
            case Year:
                year = kFirstYear + row;
                break;
            case DayOfYear:
                // Must use the dayZero the wheel was drawn with, so show() may only move it after
                // this loop.
                d = dayZero.addDays(row);
                month = d.month();
                day = d.day();
                year = d.year();
                break;
            case Hour:
                t = QTime(row, t.minute());
                break;
            case Minute:
                t = QTime(t.hour(), row * interval);
                break;
            }
        }
        // 31 February becomes the last day of February.
        day = std::min(day, QDate(year, month, 1).daysInMonth());
        // Seconds are dropped, so a date set with seconds falls to the whole minute once a wheel
        // is turned.
        double next = seconds(QDateTime(QDate(year, month, day), QTime(t.hour(), t.minute()), Qt::LocalTime));
        // The maximum is applied last and wins if the two limits cross; setDate uses the same
        // order.
        if (minDate && next < *minDate) next = *minDate;
        if (maxDate && next > *maxDate) next = *maxDate;
        date = next;
        // The wheels may stand on a date that was corrected, such as 31 February or one past a
        // limit. They are set right before the event goes out, so a handler finds the date and the
        // wheels in agreement.
        show();
        owner->sendActionsForControlEvents(ValueChanged);
    }
};

DatePicker::DatePicker() : s_(std::make_unique<State>()) {
    s_->owner = this;
    // The current time cut down to the whole minute, the finest step the wheels have.
    s_->date = std::floor(QDateTime::currentSecsSinceEpoch() / 60.0) * 60;
    s_->picker = std::make_shared<PickerView>();
    // Asks the State for its counts at once, which builds the wheels. The first show() must come
    // later, because selectRow ignores components that don't exist yet.
    s_->picker->setDataSource(s_.get());
    s_->picker->setDelegate(s_.get());
    addSubview(s_->picker);
    setFrame(Rect(0, 0, 320, 216));
    s_->show();
}

DatePicker::DatePicker(const Rect& frame) : DatePicker() {
    setFrame(frame);
}
DatePicker::~DatePicker() {
    // The picker is shared with the view tree and may outlive the State it points to, so both
    // links are cut first.
    s_->picker->setDelegate(nullptr);
    s_->picker->setDataSource(nullptr);
}

DatePickerMode DatePicker::datePickerMode() const {
    return s_->mode;
}
void DatePicker::setDatePickerMode(DatePickerMode m) {
    s_->mode = m;
    // The number and meaning of the wheels change with the mode, and the reload keeps old row
    // numbers, so show() has to follow to give them the right rows.
    s_->picker->reloadAllComponents();
    s_->show();
}
double DatePicker::date() const {
    return s_->date;
}
// Kept within the limits without sending ValueChanged; that event is sent when a wheel is turned.
// The animation flag has no effect.
void DatePicker::setDate(double secs, bool) {
    if (s_->minDate && secs < *s_->minDate) secs = *s_->minDate;
    if (s_->maxDate && secs > *s_->maxDate) secs = *s_->maxDate;
    s_->date = secs;
    s_->show();
}
std::optional<double> DatePicker::minimumDate() const {
    return s_->minDate;
}
void DatePicker::setMinimumDate(std::optional<double> d) {
    s_->minDate = d;
    // Runs the present date through the limits again, so a new minimum moves an earlier date up to
    // it.
    setDate(s_->date);
}
std::optional<double> DatePicker::maximumDate() const {
    return s_->maxDate;
}
void DatePicker::setMaximumDate(std::optional<double> d) {
    s_->maxDate = d;
    setDate(s_->date);
}
int DatePicker::minuteInterval() const {
    return s_->interval;
}
void DatePicker::setMinuteInterval(int m) {
    // Anything else falls back to 1: 15 is kept, 7 becomes 1. The limit of 30 leaves at least two
    // rows on the wheel.
    s_->interval = (m >= 1 && m <= 30 && 60 % m == 0) ? m : 1;
    s_->picker->reloadAllComponents();
    s_->show();
}
double DatePicker::countDownDuration() const {
    return s_->countDown;
}
void DatePicker::setCountDownDuration(double secs) {
    // The top is 23:59, or 86340 seconds, the most the hour and minute wheels can show.
    s_->countDown = std::clamp(secs, 0.0, 23 * 3600.0 + 59 * 60);
    s_->show();
}
PickerView* DatePicker::pickerView() const {
    return s_->picker.get();
}

void DatePicker::layoutSubviews() {
    s_->picker->setFrame(bounds());
}

} // namespace ui
