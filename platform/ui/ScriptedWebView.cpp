// The scripted web view: a QWebEngineView child of the host's viewport kept over the view.
#include "platform/ui/ScriptedWebView.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

namespace {

ScriptedNavigationType navigationType(QWebEnginePage::NavigationType t) {
    switch (t) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return ScriptedNavigationType::LinkClicked;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return ScriptedNavigationType::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward:
        return ScriptedNavigationType::BackForward;
    case QWebEnginePage::NavigationTypeReload:
        return ScriptedNavigationType::Reload;
    case QWebEnginePage::NavigationTypeTyped:
        return ScriptedNavigationType::Typed;
    default:
        return ScriptedNavigationType::Other;
    }
}

// Asks the view's delegate before the engine follows a navigation.
class Page : public QWebEnginePage {
public:
    Page(ScriptedWebView* view, QObject* parent) : QWebEnginePage(parent), view_(view) {}
    Weak<ScriptedWebViewDelegate> delegate;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // Pages given as strings load as data; the delegate hears of what the page asks for.
        if (!isMainFrame || url.scheme() == "data") return true;
        if (auto* d = delegate.get())
            return d->webViewShouldStartLoad(*view_, url.toString().toStdString(), navigationType(type));
        return true;
    }

private:
    ScriptedWebView* view_;
};

} // namespace

struct ScriptedWebView::Engine {
    QPointer<QWebEngineView> web;
    Page* page = nullptr;
    QTimer follow;
    bool loading = false;
    bool shown = false;
    Rect visible;
    std::shared_ptr<char> alive = std::make_shared<char>(0); // script answers check it
};

ScriptedWebView::ScriptedWebView() : e_(std::make_unique<Engine>()) {
    e_->web = new QWebEngineView();
    e_->page = new Page(this, e_->web);
    e_->web->setPage(e_->page);
    e_->web->hide();
    QObject::connect(e_->web, &QWebEngineView::loadStarted, [this] {
        e_->loading = true;
        if (auto* d = e_->page->delegate.get()) d->webViewDidStartLoad(*this);
    });
    QObject::connect(e_->web, &QWebEngineView::loadFinished, [this](bool ok) {
        e_->loading = false;
        if (auto* d = e_->page->delegate.get()) {
            if (ok)
                d->webViewDidFinishLoad(*this);
            else
                d->webViewDidFailLoad(*this, "The page could not be loaded: " + currentURL());
        }
    });
    // The native child follows the view wherever its superviews take it.
    e_->follow.setInterval(30);
    QObject::connect(&e_->follow, &QTimer::timeout, [this] { syncNativeChild(); });
    e_->follow.start();
}

ScriptedWebView::ScriptedWebView(const Rect& frame) : ScriptedWebView() {
    setFrame(frame);
}

ScriptedWebView::~ScriptedWebView() {
    e_->follow.stop();
    delete e_->web.data();
}

void ScriptedWebView::setDelegate(ScriptedWebViewDelegate* delegate) {
    e_->page->delegate = delegate;
}
ScriptedWebViewDelegate* ScriptedWebView::delegate() const {
    return e_->page->delegate.get();
}

void ScriptedWebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    QUrl base(QString::fromStdString(baseURL));
    if (!baseURL.empty() && base.scheme().isEmpty())
        base = QUrl::fromLocalFile(QString::fromStdString(baseURL));
    e_->web->setHtml(QString::fromStdString(html), base);
}

void ScriptedWebView::loadURL(const std::string& url) {
    QUrl u(QString::fromStdString(url));
    if (u.scheme().isEmpty()) u = QUrl::fromLocalFile(QString::fromStdString(url));
    e_->web->load(u);
}

void ScriptedWebView::reload() {
    e_->web->reload();
}
bool ScriptedWebView::canGoBack() const {
    return e_->web->history()->canGoBack();
}
void ScriptedWebView::goBack() {
    e_->web->back();
}
bool ScriptedWebView::canGoForward() const {
    return e_->web->history()->canGoForward();
}
void ScriptedWebView::goForward() {
    e_->web->forward();
}
bool ScriptedWebView::isLoading() const {
    return e_->loading;
}
std::string ScriptedWebView::currentURL() const {
    return e_->web->url().toString().toStdString();
}
std::string ScriptedWebView::title() const {
    return e_->web->title().toStdString();
}

void ScriptedWebView::evaluateJavaScript(const std::string& script,
                                         std::function<void(const std::string&)> done) {
    std::weak_ptr<char> alive = e_->alive;
    e_->page->runJavaScript(QString::fromStdString(script), [alive, done](const QVariant& result) {
        if (alive.expired() || !done) return;
        done(result.toString().toStdString());
    });
}

bool ScriptedWebView::isNativeChildShown() const {
    return e_->shown;
}
Rect ScriptedWebView::nativeChildVisibleFrame() const {
    return e_->visible;
}

void ScriptedWebView::syncNativeChild() {
    QGraphicsItem* item = d()->item;
    QGraphicsView* host =
        item && item->scene() && !item->scene()->views().isEmpty() ? item->scene()->views().first() : nullptr;
    bool show = host && host->isVisible() && item->isVisible() && item->effectiveOpacity() > 0.01;
    // Hidden, faded out or clipped away by a superview: the native child goes with it.
    QRectF scene = item ? item->mapRectToScene(item->boundingRect()) : QRectF();
    QRectF visible = scene;
    for (View* v = superview(); v && show; v = v->superview()) {
        if (!v->clipsToBounds() || !v->d()->item) continue;
        visible &= v->d()->item->mapRectToScene(v->d()->item->boundingRect());
    }
    show = show && !visible.isEmpty();
    if (!show) {
        if (e_->web->isVisible()) e_->web->hide();
        e_->shown = false;
        e_->visible = {};
        return;
    }
    QWidget* viewport = host->viewport();
    if (e_->web->parentWidget() != viewport) e_->web->setParent(viewport);
    const QTransform toViewport = host->viewportTransform();
    const QRect full = toViewport.mapRect(scene).toAlignedRect();
    const QRect part = toViewport.mapRect(visible).toAlignedRect();
    if (e_->web->geometry() != full) e_->web->setGeometry(full);
    const QRegion mask(part.translated(-full.topLeft()));
    if (part != full)
        e_->web->setMask(mask);
    else if (!e_->web->mask().isEmpty())
        e_->web->clearMask();
    if (!e_->web->isVisible()) e_->web->show();
    e_->web->raise();
    e_->shown = true;
    const double s = scale();
    e_->visible = Rect(part.x() / s, part.y() / s, part.width() / s, part.height() / s);
}

} // namespace ui
