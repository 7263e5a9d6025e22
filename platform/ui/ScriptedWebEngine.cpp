// The module of the browser engine: a QWebEngineView and its page, behind ScriptedWebEngine.
#include "platform/ui/ScriptedWebEngine.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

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

class Engine;

// Asks the view before the engine follows a navigation.
class Page : public QWebEnginePage {
public:
    Page(Engine* engine, QObject* parent) : QWebEnginePage(parent), engine_(engine) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    Engine* engine_;
};

class Engine : public ScriptedWebEngine {
public:
    Engine() : web_(new QWebEngineView()) {
        page_ = new Page(this, web_);
        web_->setPage(page_);
        web_->hide();
        QObject::connect(web_, &QWebEngineView::loadStarted, [this] {
            if (loadStarted) loadStarted();
        });
        QObject::connect(web_, &QWebEngineView::loadFinished, [this](bool ok) {
            if (loadFinished) loadFinished(ok);
        });
        // Screens may keep their views to the program's static teardown, after the engine's rendering
        // behind the view has gone with the application: the view goes as the application ends.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [web = web_] { delete web.data(); });
    }
    ~Engine() override { delete web_.data(); }

    QWidget* widget() override { return web_; }
    void setHtml(const QString& html, const QUrl& base) override {
        if (web_) web_->setHtml(html, base);
    }
    void load(const QUrl& url) override {
        if (web_) web_->load(url);
    }
    void reload() override {
        if (web_) web_->reload();
    }
    void stop() override {
        if (web_) web_->stop();
    }
    bool canGoBack() const override { return web_ && web_->history()->canGoBack(); }
    void back() override {
        if (web_) web_->back();
    }
    bool canGoForward() const override { return web_ && web_->history()->canGoForward(); }
    void forward() override {
        if (web_) web_->forward();
    }
    QUrl url() const override { return web_ ? web_->url() : QUrl(); }
    QString title() const override { return web_ ? web_->title() : QString(); }
    void runJavaScript(const QString& script, std::function<void(const QString&)> done) override {
        if (!web_) return;
        std::weak_ptr<char> alive = alive_;
        page_->runJavaScript(script, [alive, done = std::move(done)](const QVariant& result) {
            if (alive.expired() || !done) return;
            done(result.toString());
        });
    }

private:
    QPointer<QWebEngineView> web_;
    Page* page_ = nullptr;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0); // script answers check it
};

bool Page::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // Pages given as strings load as data; the view hears of what the page asks for.
    if (!isMainFrame || url.scheme() == "data") return true;
    return engine_->navigation ? engine_->navigation(url, navigationType(type)) : true;
}

} // namespace
} // namespace ui

extern "C" __attribute__((visibility("default"))) ui::ScriptedWebEngine* zavrel_scripted_web_engine_create() {
    return new ui::Engine();
}
