// The scripted web view: the engine module's widget, a child of the host's viewport kept over the view.
#include "platform/ui/ScriptedWebView.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdlib>
#include <unistd.h>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_lazy_library.h"
#include "platform/foundation/FileLocations.h"
#include "platform/ui/OverlaysPrivate.h"
#include "platform/ui/ScriptedWebEngine.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// The engine's module: beside the program when installed, else where the build put it.
std::string engineModule() {
    const std::string beside = zavrel::foundation::executableDirectory() + "/" ZAVREL_WEB_MODULE_NAME;
    return access(beside.c_str(), R_OK) == 0 ? beside : std::string(ZAVREL_WEB_MODULE_PATH);
}

// Chromium, inside the engine, refuses to run as root with its sandbox on, and that ends the whole
// program, the call and the board with it. As root the engine runs without its sandbox (as Chromium's
// --no-sandbox would), and the log says so. The engine reads the variable when it first starts.
void allowRootWithoutSandbox() {
    if (::geteuid() != 0 || std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) return;
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    TSK_DEBUG_WARN("Running as root: web pages are shown without the browser engine's sandbox");
}

std::unique_ptr<ScriptedWebEngine> makeEngine() {
    using Create = ScriptedWebEngine* (*)();
    // Loaded once, kept until the end (a missing module is a broken installation).
    static const Create create = [] {
        allowRootWithoutSandbox();
        return reinterpret_cast<Create>(
            tsk_lazy_symbol(engineModule().c_str(), "zavrel_scripted_web_engine_create"));
    }();
    return std::unique_ptr<ScriptedWebEngine>(create());
}

} // namespace

struct ScriptedWebView::Engine {
    std::unique_ptr<ScriptedWebEngine> engine;
    QPointer<QWidget> web; // the engine's
    Weak<ScriptedWebViewDelegate> delegate;
    QTimer follow;
    bool loading = false;
    bool shown = false;
    Rect visible;
    std::shared_ptr<char> alive = std::make_shared<char>(0); // script answers check it
};

ScriptedWebView::ScriptedWebView() : e_(std::make_unique<Engine>()) {
    e_->engine = makeEngine();
    e_->web = e_->engine->widget();
    e_->engine->navigation = [this](const QUrl& url, ScriptedNavigationType type) {
        if (auto* d = e_->delegate.get())
            return d->webViewShouldStartLoad(*this, url.toString().toStdString(), type);
        return true;
    };
    e_->engine->loadStarted = [this] {
        e_->loading = true;
        if (auto* d = e_->delegate.get()) d->webViewDidStartLoad(*this);
    };
    e_->engine->loadFinished = [this](bool ok) {
        e_->loading = false;
        if (auto* d = e_->delegate.get()) {
            if (ok)
                d->webViewDidFinishLoad(*this);
            else
                d->webViewDidFailLoad(*this, "The page could not be loaded: " + currentURL());
        }
    };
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
    e_->engine.reset();
}

void ScriptedWebView::setDelegate(ScriptedWebViewDelegate* delegate) {
    e_->delegate = delegate;
}
ScriptedWebViewDelegate* ScriptedWebView::delegate() const {
    return e_->delegate.get();
}

void ScriptedWebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    QUrl base(QString::fromStdString(baseURL));
    if (!baseURL.empty() && base.scheme().isEmpty())
        base = QUrl::fromLocalFile(QString::fromStdString(baseURL));
    e_->engine->setHtml(QString::fromStdString(html), base);
}

void ScriptedWebView::loadURL(const std::string& url) {
    QUrl u(QString::fromStdString(url));
    if (u.scheme().isEmpty()) u = QUrl::fromLocalFile(QString::fromStdString(url));
    e_->engine->load(u);
}

void ScriptedWebView::reload() {
    e_->engine->reload();
}
void ScriptedWebView::stopLoading() {
    e_->engine->stop();
}
bool ScriptedWebView::canGoBack() const {
    return e_->engine->canGoBack();
}
void ScriptedWebView::goBack() {
    e_->engine->back();
}
bool ScriptedWebView::canGoForward() const {
    return e_->engine->canGoForward();
}
void ScriptedWebView::goForward() {
    e_->engine->forward();
}
bool ScriptedWebView::isLoading() const {
    return e_->loading;
}
std::string ScriptedWebView::currentURL() const {
    return e_->engine->url().toString().toStdString();
}
std::string ScriptedWebView::title() const {
    return e_->engine->title().toStdString();
}

void ScriptedWebView::evaluateJavaScript(const std::string& script,
                                         std::function<void(const std::string&)> done) {
    std::weak_ptr<char> alive = e_->alive;
    e_->engine->runJavaScript(QString::fromStdString(script), [alive, done](const QString& result) {
        if (alive.expired() || !done) return;
        done(result.toStdString());
    });
}

bool ScriptedWebView::isNativeChildShown() const {
    return e_->shown;
}
Rect ScriptedWebView::nativeChildVisibleFrame() const {
    return e_->visible;
}

void ScriptedWebView::syncNativeChild() {
    if (!e_->web) { // gone with the application's end
        e_->shown = false;
        e_->visible = {};
        return;
    }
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
    const QTransform toViewport = host->viewportTransform();
    const QRect full = toViewport.mapRect(scene).toAlignedRect();
    QRect part = toViewport.mapRect(visible).toAlignedRect();
    // What a window above the view's own shows (an alert and its dimming, a sheet, an indicator) is
    // drawn in the same scene, which the native child would paint over: that part is cut away.
    QRegion shown(part);
    const View* top = this;
    while (top->superview())
        top = top->superview();
    if (const auto* own = dynamic_cast<const Window*>(top)) {
        // A screen's indicator lies in the screen's own window, over the view.
        for (const View* box : indicatorBoxesIn(own)) {
            QGraphicsItem* above = box->d()->item;
            if (!above || !above->isVisible() || above->scene() != item->scene()) continue;
            shown -= toViewport.mapRect(above->mapRectToScene(above->boundingRect())).toAlignedRect();
        }
        for (Window* w : Window::windows()) {
            if (w == own || w->isHidden() || w->windowLevel() <= own->windowLevel()) continue;
            for (const auto& v : w->subviews()) {
                QGraphicsItem* above = v->d()->item;
                if (!above || !above->isVisible() || above->scene() != item->scene()) continue;
                shown -= toViewport.mapRect(above->mapRectToScene(above->boundingRect())).toAlignedRect();
            }
        }
    }
    if (shown.isEmpty()) {
        if (e_->web->isVisible()) e_->web->hide();
        e_->shown = false;
        e_->visible = {};
        return;
    }
    part = shown.boundingRect();
    if (e_->web->parentWidget() != viewport) e_->web->setParent(viewport);
    if (e_->web->geometry() != full) e_->web->setGeometry(full);
    if (shown != QRegion(full))
        e_->web->setMask(shown.translated(-full.topLeft()));
    else if (!e_->web->mask().isEmpty())
        e_->web->clearMask();
    if (!e_->web->isVisible()) e_->web->show();
    e_->web->raise();
    e_->shown = true;
    const double s = scale();
    e_->visible = Rect(part.x() / s, part.y() / s, part.width() / s, part.height() / s);
}

} // namespace ui
