/*
 * Drives views as a person at the screen would and looks at what they paint, for UI tests. A
 * gesture finds the Qt host that shows the view's tree, brings it up and to the front, turns view
 * points into host pixels and sends Qt test events there, so the input takes the normal route
 * through the host. Most gestures then run the event loop once, so that their effects are in place
 * on return. Other helpers render a view to an image, compare it with a stored picture, average
 * its colour or press a button of a shown alert or sheet by title.
 */
#include "platform/ui/testing/UiTesting.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

#include "platform/ui/SceneHostPrivate.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"

namespace ui::testing {

namespace {

// The root of the view's tree and the host that shows it (a bare root gets a host of its own).
SceneHost* hostOf(const View& view) {
    const View* root = &view;
    while (root->superview())
        root = root->superview();
    // Trees rooted in a window share the one screen host. Any other root gets a host at its first
    // use, owned by the root's private data, so later calls find the same widget.
    if (root->d()->windowSelf) return screenHost();
    ViewPrivate* rd = root->d();
    if (!rd->host) rd->host = std::make_unique<SceneHost>(const_cast<View*>(root));
    return rd->host.get();
}

// The view point as a position in its host.
QPoint windowPos(const View& view, Point at) {
    // Layout and showing come first, since both can change where the point lies.
    ensureShown(view);
    const double s = scale();
    const View* root = &view;
    while (root->superview())
        root = root->superview();
    const Point r = view.convertPoint(at, root);
    const Point o = root->d()->boundsOrigin();
    // The root's bounds origin is taken off before scaling: at scale 2, root point (30, 50) with
    // origin (0, 10) becomes item pixel (60, 80).
    const QPointF scenePos = root->d()->item->mapToScene(QPointF((r.x - o.x) * s, (r.y - o.y) * s));
    SceneHost* host = hostOf(view);
    // mapFromScene answers in the viewport's coordinates; adding the viewport's place gives the
    // host's own, which the events sent to its window handle need.
    return host->mapFromScene(scenePos) + host->viewport()->pos();
}

QWindow* handle(const View& view) {
    ensureShown(view);
    return hostOf(view)->windowHandle();
}

QTouchDevice* device() {
    // Made at the first touch gesture and kept for the whole run, so all touch events come from
    // one device.
    static QTouchDevice* d = QTest::createTouchDevice();
    return d;
}

} // namespace

QRect pixelFrame(const View& view) {
    const ViewPrivate* d = view.d();
    const QRectF r = d->item->mapRectToParent(QRectF(QPointF(0, 0), d->pixelSize()));
    const QPointF pos = d->item->pos();
    // Edges rounded as pixels are: the untransformed rectangle at the item's place.
    const QRectF f = d->item->transform().isIdentity() ? QRectF(pos, d->pixelSize()) : r;
    const int x0 = int(std::lround(f.left())), y0 = int(std::lround(f.top()));
    // The edges are rounded, not the width: left 10.4 and width 20.2 give edges 10 and 31, so
    // width 21. Neighbours that share an edge thus meet without a gap or overlap.
    return QRect(x0, y0, int(std::lround(f.right())) - x0, int(std::lround(f.bottom())) - y0);
}

QWidget* editorOf(const View& view) {
    return view.d()->editorWidget();
}

// Where the view's top left corner falls in the ancestor's item, in whole pixels; transforms
// between the two are counted in.
QPoint pixelOffset(const View& view, const View& ancestor) {
    return ancestor.d()->item->mapFromItem(view.d()->item, QPointF(0, 0)).toPoint();
}

// Cheap to call again: a host that is already visible and active is left as it is, and just the
// layout is brought up to date.
void ensureShown(const View& view) {
    const_cast<View&>(view).layoutIfNeeded();
    QWidget* top = hostOf(view);
    if (!top->isVisible()) {
        top->show();
        QApplication::processEvents();
    }
    // Asking for winId makes Qt create the native window, without which windowHandle is null and
    // there is nothing to send events to.
    if (!top->windowHandle()) top->winId();
    // Keys and focus go to the active window, as for a person working in it.
    if (QApplication::activeWindow() != top) {
        top->activateWindow();
        // activateWindow is a request to the window system; setActiveWindow tells Qt directly, so
        // keys find their focus without waiting for the desktop's answer.
        QApplication::setActiveWindow(top);
        QApplication::processEvents();
    }
}

// Leaves the button down: moveTo and release carry the gesture on. Each of the three works out its
// point anew, so the position follows a view that has moved in between.
void press(const View& view, Point at) {
    const QPoint p = windowPos(view, at);
    QTest::mousePress(handle(view), Qt::LeftButton, Qt::NoModifier, p);
}

void moveTo(const View& view, Point at) {
    const QPoint p = windowPos(view, at);
    QTest::mouseMove(handle(view), p);
}

void release(const View& view, Point at) {
    const QPoint p = windowPos(view, at);
    QTest::mouseRelease(handle(view), Qt::LeftButton, Qt::NoModifier, p);
}

void tap(const View& view, Point at) {
    // Windows and screens may change under the press; take both points first.
    QWindow* win = handle(view);
    const QPoint p = windowPos(view, at);
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, p);
    QApplication::processEvents();
}

void tap(const View& view) {
    const Rect b = view.bounds();
    tap(view, b.center());
}

void drag(const View& view, Point from, Point to, int steps) {
    QWindow* win = handle(view);
    // Both ends are fixed before the press, because the view may scroll or move along with the
    // drag.
    const QPoint a = windowPos(view, from);
    const QPoint b = windowPos(view, to);
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, a);
    // At least one move, which also keeps the division below from dividing by zero.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        // A drag of -100 pixels in 4 steps moves to -25, -50, -75 and -100: the last move lands
        // exactly on the end point, where the release follows.
        const QPoint p = a + (b - a) * i / steps;
        QTest::mouseMove(win, p, 5);
    }
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, b);
    QApplication::processEvents();
}

void longPress(const View& view, Point at, int holdMs) {
    QWindow* win = handle(view);
    const QPoint p = windowPos(view, at);
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, p);
    // The wait runs the event loop while the button is down, so timers that recognise a long press
    // can fire; a plain sleep would hold them up.
    wait(holdMs);
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, p);
    QApplication::processEvents();
}

void rightClick(const View& view, Point at) {
    QWindow* win = handle(view);
    const QPoint p = windowPos(view, at);
    QTest::mousePress(win, Qt::RightButton, Qt::NoModifier, p);
    QTest::mouseRelease(win, Qt::RightButton, Qt::NoModifier, p);
    QApplication::processEvents();
}

void doubleTap(const View& view, Point at) {
    QWindow* win = handle(view);
    const QPoint p = windowPos(view, at);
    // Touches are timed by their events, and QTest stamps a release's successor a double-click
    // interval later so that separate clicks never pair: its double click keeps the two together.
    QTest::mouseDClick(win, Qt::LeftButton, Qt::NoModifier, p);
    QApplication::processEvents();
}

void pinch(const View& view, Point centre, double startSpread, double endSpread, int steps) {
    QWindow* win = handle(view);
    // The fingers' path is fixed on the screen before they move (the view may scroll under them).
    const QPoint c = windowPos(view, centre);
    const double s = scale();
    auto at = [&](double spread, int finger) {
        // Finger 0 lies to the left of the centre and finger 1 to the right, each by half the
        // spread: 100 points at scale 2 put them 100 pixels either side.
        return c + QPoint(int(std::lround((finger ? spread : -spread) / 2 * s)), 0);
    };
    // The sequence is sent when the temporary ends with the statement, so both fingers go in one
    // touch event. Split in two, they would arrive one after the other.
    QTest::touchEvent(win, device()).press(0, at(startSpread, 0), win).press(1, at(startSpread, 1), win);
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        // From 100 to 200 in 4 steps the spread goes 125, 150, 175, 200, so the release comes
        // where the last move left the fingers.
        const double sp = startSpread + (endSpread - startSpread) * i / steps;
        QTest::touchEvent(win, device()).move(0, at(sp, 0), win).move(1, at(sp, 1), win);
    }
    QTest::touchEvent(win, device()).release(0, at(endSpread, 0), win).release(1, at(endSpread, 1), win);
    QApplication::processEvents();
}

void twoFingerTap(const View& view, Point at) {
    QWindow* win = handle(view);
    // The fingers are 10 points apart and lift where they landed, with no move between, so the
    // gesture stays a tap and not a pinch.
    const QPoint a = windowPos(view, Point{at.x - 5, at.y});
    const QPoint b = windowPos(view, Point{at.x + 5, at.y});
    QTest::touchEvent(win, device()).press(0, a, win).press(1, b, win);
    QTest::touchEvent(win, device()).release(0, a, win).release(1, b, win);
    QApplication::processEvents();
}

void wheel(const View& view, Point at, int steps, bool control) {
    ensureShown(view);
    SceneHost* top = hostOf(view);
    const QPoint p = windowPos(view, at);
    QWidget* target = top->viewport();
    // The event goes straight to the viewport, past the window, so its position must be in the
    // viewport's coordinates.
    const QPoint local = target->mapFrom(top, p);
    // One step is one notch of an ordinary wheel, 120 units: steps of 3 give 360, and a negative
    // count turns the wheel the other way.
    QWheelEvent e(QPointF(local), QPointF(top->mapToGlobal(p)), QPoint(), QPoint(0, 120 * steps),
                  Qt::NoButton, control ? Qt::ControlModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
    QApplication::processEvents();
}

namespace {
QWidget* keyTarget(const View& view) {
    ensureShown(view);
    // The native editor of the view or of the first descendant that has one (a text field's line
    // edit, say); else the host, which hands keys to the first responder.
    std::vector<const View*> todo{&view};
    // Goes level by level: the view itself, its subviews, then theirs. The list grows during the
    // walk, hence the index in place of an iterator; the limit bounds the search.
    for (size_t i = 0; i < todo.size() && i < 100000; ++i) {
        if (QWidget* e = todo[i]->d()->editorWidget()) return e;
        for (auto& s : todo[i]->subviews())
            todo.push_back(s.get());
    }
    return hostOf(view);
}
} // namespace

void typeText(const View& view, const std::string& text) {
    // Found once for the whole text: if a character moves the focus, the rest still goes to the
    // first target.
    QWidget* target = keyTarget(view);
    // The text is read as UTF-8. ASCII takes the first branch; é (U+00E9) takes the second, as key
    // 0xC9, its capital's code, with é as the text.
    for (const QChar c : QString::fromStdString(text)) {
        // QTest knows keys of Latin-1 alone; any other character comes as a keyboard of its script
        // sends it, the key of its code with the character as the text.
        if (c.unicode() < 0x80)
            QTest::keyClick(target, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
    }
    QApplication::processEvents();
}

void pressKey(const View& view, int qtKey, int modifiers) {
    QTest::keyClick(keyTarget(view), Qt::Key(qtKey), Qt::KeyboardModifiers(modifiers));
    QApplication::processEvents();
}

void pressReturn(const View& view) {
    pressKey(view, Qt::Key_Return);
}

void pressEscape(const View& view) {
    // To the window, as the key reaches it whatever has the focus.
    QTest::keyClick(hostWidget(view), Qt::Key_Escape);
    QApplication::processEvents();
}

QWidget* hostWidget(const View& view) {
    ensureShown(view);
    return hostOf(view);
}

// The whole host as painted, with whatever else it shows, while grab renders the one view.
QImage grabHost(const View& view) {
    ensureShown(view);
    return hostOf(view)->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

Image imageFromPixels(const QImage& pixels, double scale) {
    return imageFromQImage(pixels, scale);
}

QImage grab(const View& view) {
    return renderView(view, scale());
}

// Returns an empty string when the pictures match; any other result says what went wrong. The
// tolerance is the share of pixels that may differ, from 0 to 1.
std::string compareWithReference(const View& view, const std::string& reference, double tolerance) {
    const char* root = std::getenv("ZAVREL_SOURCE_DIR");
    const QString path =
        QString(root && *root ? root : ZAVREL_TEST_SOURCE_DIR) + "/" + QString::fromStdString(reference);
    // Rendered at a fixed scale of 2, not the screen's, so the stored picture fits whatever scale
    // the run uses.
    const QImage shot = renderView(view, 2).convertToFormat(QImage::Format_ARGB32);
    if (shot.isNull()) return "the view draws nothing";
    // With a snapshot directory set, the picture is saved there whether or not the comparison then
    // succeeds.
    if (const char* out = std::getenv("ZAVREL_UI_SNAPSHOTS"); out && *out) {
        QDir().mkpath(out);
        shot.save(QString(out) + "/" + QFileInfo(path).fileName());
    }
    const char* update = std::getenv("ZAVREL_UPDATE_REFERENCES");
    QImage ref;
    // Asked for an update, or with no readable reference, the picture becomes the reference. The
    // message is not empty, so such a run doesn't count as a match.
    if ((update && std::string(update) == "1") || !ref.load(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        shot.save(path);
        return "reference written to " + path.toStdString() + ": look at it, then run again";
    }
    ref = ref.convertToFormat(QImage::Format_ARGB32);
    // The loop below reads both images by the shot's size, so unequal sizes must end here.
    if (ref.size() != shot.size())
        return "size " + std::to_string(shot.width()) + "x" + std::to_string(shot.height()) + ", reference " +
               std::to_string(ref.width()) + "x" + std::to_string(ref.height());
    long differing = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(ref.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            const int d =
                std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                          std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
            // The channel that differs most decides: red 100 against 130 passes, alpha 255 against
            // 220 counts.
            if (d > 32) ++differing;
        }
    }
    // A full screen of 320 x 568 points is 727040 pixels here, so a tolerance of 0.01 lets up to
    // 7270 of them differ.
    const double share = double(differing) / (double(shot.width()) * shot.height());
    if (share <= tolerance) return {};
    // Saved beside the reference, which stays untouched: list.png gets list.actual.png.
    const QString actual =
        QFileInfo(path).absolutePath() + "/" + QFileInfo(path).completeBaseName() + ".actual.png";
    shot.save(actual);
    return std::to_string(differing) + " pixels differ (" + std::to_string(share * 100) + " %) from " +
           path.toStdString() + "; the picture taken is " + actual.toStdString();
}

unsigned averageColor(const View& view, const Rect& r) {
    const QImage img = grab(view).convertToFormat(QImage::Format_ARGB32); // straight colours
    // The rectangle, given in points, grows to whole pixels and is cut to the image, so the loops
    // can't read outside it. Nothing left gives 0.
    const QRect pr = toPixels(r).toAlignedRect().intersected(img.rect());
    if (pr.isEmpty()) return 0;
    // Colour weighted by coverage, so anti-aliased edges count for what they cover.
    double a = 0, rr = 0, g = 0, b = 0;
    for (int y = pr.top(); y <= pr.bottom(); ++y)
        for (int x = pr.left(); x <= pr.right(); ++x) {
            const QColor c = QColor::fromRgba(img.pixel(x, y));
            a += c.alpha();
            rr += c.red() * c.alpha();
            g += c.green() * c.alpha();
            b += c.blue() * c.alpha();
        }
    const double n = double(pr.width()) * pr.height();
    if (a <= 0) return 0;
    // The result is 0xAARRGGBB. One opaque red pixel and one clear one give 0x80FF0000: alpha is
    // averaged over both, while the red stays full because the clear pixel has no weight.
    return (unsigned(a / n + 0.5) << 24) | (unsigned(rr / a + 0.5) << 16) | (unsigned(g / a + 0.5) << 8) |
           unsigned(b / a + 0.5);
}

// Lets at least this many milliseconds pass with timers and events still running. The short sleep
// keeps the loop from using a whole processor, and the last pass picks up what came due during it.
void wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(2);
    }
    QApplication::processEvents();
}

std::vector<std::shared_ptr<AlertView>> shownAlerts() {
    return AlertView::visibleAlerts();
}
std::vector<std::shared_ptr<ActionSheet>> shownActionSheets() {
    return ActionSheet::visibleSheets();
}

namespace {
// Searches from the end of the list, so of two with the same button title the later one is
// answered. Buttons without a view are passed over; false means nothing was tapped.
template <class T> bool answer(const std::vector<std::shared_ptr<T>>& shown, const std::string& title) {
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        for (int i = 0; i < (*it)->numberOfButtons(); ++i)
            if ((*it)->buttonTitleAtIndex(i) == title && (*it)->buttonView(i)) {
                View* button = (*it)->buttonView(i);
                // A person scrolls a long sheet to the button first.
                for (View* v = button->superview(); v; v = v->superview())
                    if (auto* scroller = dynamic_cast<ScrollView*>(v))
                        scroller->scrollRectToVisible(button->convertRect(button->bounds(), scroller), false);
                tap(*button);
                return true;
            }
    return false;
}
} // namespace

// False when no alert on show has a button of exactly this title, so a test can check that the
// alert came up.
bool answerAlert(const std::string& buttonTitle) {
    return answer(shownAlerts(), buttonTitle);
}
bool answerActionSheet(const std::string& buttonTitle) {
    return answer(shownActionSheets(), buttonTitle);
}

} // namespace ui::testing
