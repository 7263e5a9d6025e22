// The web view: a rich-text document laid out at the view's width and drawn scrolled.
#include "platform/ui/WebView.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>

#include "platform/ui/Gesture.h"
#include "platform/ui/GraphicsPrivate.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"

namespace ui {

// Lays HTML out as a rich-text document at the view's width and paints the stretch at the current
// scroll offset. Local files, strings, reloads and going back all pass through show(), which asks
// the delegate, replaces the document and returns to the top. A tap is turned into a link and
// followed: local targets load here, others go to the desktop. Drags end in setScrollOffset(),
// which keeps the offset inside the page. Layout is in points; only drawing scales to pixels.
QFont toQFont(const Font& f);

struct WebView::Page {
    QTextDocument doc;
    // Empty for a page loaded from a string; follow() then resolves links against the document's
    // base URL.
    QUrl url;
};

namespace {

// A folder path or file URL as the base that relative names resolve against (a folder ends in '/').
QUrl baseUrlOf(const std::string& base) {
    if (base.empty()) return {};
    QUrl u = QUrl(QString::fromStdString(base));
    if (u.scheme().isEmpty()) u = QUrl::fromLocalFile(QString::fromStdString(base));
    // Without the final slash the last folder would be taken for a file name: "a.png" against
    // /docs/help gives /docs/a.png, against /docs/help/ it gives /docs/help/a.png.
    if (u.isLocalFile() && QFileInfo(u.toLocalFile()).isDir() && !u.path().endsWith('/'))
        u.setPath(u.path() + '/');
    return u;
}

} // namespace

WebView::WebView() {
    setUp();
}
WebView::WebView(const Rect& frame) : View(frame) {
    setUp();
}
WebView::~WebView() = default;

void WebView::setUp() {
    // The page comes first: relayout() and both gesture handlers dereference it.
    page_ = std::make_unique<Page>();
    page_->doc.setDefaultFont(toQFont(Font::systemFont(16)));
    page_->doc.setDocumentMargin(8);
    setBackgroundColor(Color::white());
    setClipsToBounds(true);
    tap_ = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) {
        const std::string href = linkAt(g.locationInView(this));
        if (!href.empty()) follow(href);
    });
    addGestureRecognizer(tap_);
    pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& g) {
        auto& pan = static_cast<PanGestureRecognizer&>(g);
        // The translation counts from the start of the drag, so each change is applied to the
        // offset saved here. From 100, a finger 30 points up (translation -30) gives 130.
        if (pan.state() == GestureState::Began) dragStart_ = offset_;
        if (pan.state() == GestureState::Began || pan.state() == GestureState::Changed)
            setScrollOffset(dragStart_ - pan.translationInView(this).y);
    });
    addGestureRecognizer(pan_);
    relayout();
}

void WebView::relayout() {
    // The new width changes the page's height, so it is set before the offset is clamped again.
    // The floor of one point keeps an empty view from passing a zero or negative width.
    page_->doc.setTextWidth(std::max(1.0, bounds().width()));
    setScrollOffset(offset_);
    setNeedsDisplay();
}

void WebView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    // There is no page until setUp() makes it; setUp() ends with its own relayout, which picks up
    // the frame set by then.
    if (page_) relayout();
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    show({html, baseURL, {}}, WebNavigationType::Other, true);
}

// Tells the delegate, if it still exists. The result is false in either case.
bool WebView::fail(const std::string& error) {
    if (auto* d = delegate_.get()) d->webViewDidFailLoad(*this, error);
    return false;
}

void WebView::loadURL(const std::string& url) {
    open(url, WebNavigationType::Other);
}

void WebView::open(const std::string& url, WebNavigationType how) {
    QUrl u(QString::fromStdString(url));
    if (u.scheme().isEmpty()) u = QUrl::fromLocalFile(QString::fromStdString(url));
    // Both failures are reported before show() runs, so the delegate is not asked about a page
    // that cannot be read, and the current page and history stay.
    if (!u.isLocalFile()) {
        fail("Only local pages can be shown: " + url);
        return;
    }
    QFile file(u.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        fail("The page could not be opened: " + url);
        return;
    }
    const QByteArray bytes = file.readAll();
    const QUrl base = u.adjusted(QUrl::RemoveFilename | QUrl::RemoveFragment | QUrl::RemoveQuery);
    if (!show({bytes.toStdString(), base.toString().toStdString(),
               u.toString(QUrl::RemoveFragment).toStdString()},
              how, true))
        return;
    // show() has already put the page at its top and told the delegate that loading finished, so
    // the jump to the anchor comes after that call.
    if (u.fragment().isEmpty()) return;
    // Scroll the named anchor to the top.
    const QString name = u.fragment();
    for (QTextBlock b = page_->doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().anchorNames().contains(name)) {
                // Scrolls to the top of the block holding the anchor, not to its line. The offset
                // is clamped, so an anchor near the end may stay below the top edge; an unknown
                // name leaves the page at its top.
                setScrollOffset(page_->doc.documentLayout()->blockBoundingRect(b).top());
                return;
            }
        }
    }
}

bool WebView::show(const Entry& e, WebNavigationType how, bool record) {
    if (auto* d = delegate_.get()) {
        // Asked before anything is changed, so a refusal leaves the page, history and offset as
        // they were. A string page has no URL and is announced by its base.
        if (!d->webViewShouldStartLoad(*this, e.url.empty() ? e.base : e.url, how)) return false;
    }
    page_->url = QUrl(QString::fromStdString(e.url));
    page_->doc.clear();
    page_->doc.setBaseUrl(baseUrlOf(e.base));
    page_->doc.setHtml(QString::fromStdString(e.html));
    // The last entry is the page on show. Reloading and going back pass false, so they add no
    // second entry for it.
    if (record) history_.push_back(e);
    offset_ = 0;
    relayout();
    if (auto* d = delegate_.get()) d->webViewDidFinishLoad(*this);
    return true;
}

void WebView::reload() {
    if (history_.empty()) return;
    // A copy, because show() calls the delegate, which may load another page and so reallocate the
    // history.
    const Entry e = history_.back();
    show(e, WebNavigationType::Reload, false);
}

void WebView::goBack() {
    if (!canGoBack()) return;
    const Entry e = history_[history_.size() - 2];
    // With A, B, C in the history, B is shown and C dropped, leaving B last as the current page.
    // If the delegate refuses, C stays.
    if (show(e, WebNavigationType::BackForward, false)) history_.pop_back();
}

void WebView::follow(const std::string& href) {
    const QUrl base = page_->url.isEmpty() ? page_->doc.baseUrl() : page_->url;
    const QUrl target = base.resolved(QUrl(QString::fromStdString(href)));
    const std::string url = target.toString().toStdString();
    // open() asks the delegate through show(), so the question below is put only for targets that
    // are not local.
    if (target.isLocalFile()) {
        open(url, WebNavigationType::LinkClicked);
        return;
    }
    if (auto* d = delegate_.get();
        d && !d->webViewShouldStartLoad(*this, url, WebNavigationType::LinkClicked))
        return;
    // Pages on the network open in the desktop's browser.
    Application::sharedApplication().openURL(url);
}

std::string WebView::currentURL() const {
    return page_->url.toString().toStdString();
}
std::string WebView::title() const {
    return page_->doc.metaInformation(QTextDocument::DocumentTitle).toStdString();
}
std::string WebView::plainText() const {
    return page_->doc.toPlainText().toStdString();
}

std::string WebView::linkAt(Point p) const {
    // The layout wants document coordinates: a tap at y 20 with the page scrolled by 300 looks up
    // y 320.
    return page_->doc.documentLayout()->anchorAt(QPointF(p.x, p.y + offset_)).toStdString();
}

double WebView::contentHeight() const {
    return page_->doc.size().height();
}

void WebView::setScrollOffset(double y) {
    // A 1000-point page in a 400-point view scrolls from 0 to 600. For a page shorter than the
    // view the inner max makes the upper limit 0, as clamp needs it not to be below the lower one.
    offset_ = std::clamp(y, 0.0, std::max(0.0, contentHeight() - bounds().height()));
    setNeedsDisplay();
}

void WebView::drawRect(GraphicsContext& context, const Rect& rect) {
    QPainter* p = context.impl()->p;
    p->save();
    p->scale(scale(), scale()); // the painter works in pixels; the page is laid out in points
    p->translate(0, -offset_);
    // The exposed rectangle is moved into document coordinates to match the translation above.
    page_->doc.drawContents(p, QRectF(rect.x(), rect.y() + offset_, rect.width(), rect.height()));
    p->restore();
}

} // namespace ui
