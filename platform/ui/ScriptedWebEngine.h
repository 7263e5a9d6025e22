// The browser engine behind ScriptedWebView, built as a module of its own (zavrel_web) and loaded the
// first time a scripted page is shown: Qt WebEngine and the libraries it brings cost start-up time and
// resident memory in every launch otherwise, and most sessions never show such a page. The module
// holds only Qt code, so that nothing of ours exists twice in the process.
#pragma once

#include <functional>

#include "platform/ui/ScriptedNavigation.h"

class QString;
class QUrl;
class QWidget;

namespace ui {

class ScriptedWebEngine {
public:
    virtual ~ScriptedWebEngine() = default;
    // The engine's widget, hidden until placed; the engine owns it.
    virtual QWidget* widget() = 0;
    virtual void setHtml(const QString& html, const QUrl& base) = 0;
    virtual void load(const QUrl& url) = 0;
    virtual void reload() = 0;
    // Stops the page's load; its load-finished then reports a failure.
    virtual void stop() = 0;
    virtual bool canGoBack() const = 0;
    virtual void back() = 0;
    virtual bool canGoForward() const = 0;
    virtual void forward() = 0;
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;
    // The result as text; never called after the engine has gone.
    virtual void runJavaScript(const QString& script, std::function<void(const QString&)> done) = 0;

    // Set by the view before any page loads. `navigation` hears of each main-frame navigation that is
    // not to a data URL; false keeps the current page.
    std::function<bool(const QUrl&, ScriptedNavigationType)> navigation;
    std::function<void()> loadStarted;
    std::function<void(bool)> loadFinished;
};

} // namespace ui

// The module's one entry point.
extern "C" ui::ScriptedWebEngine* zavrel_scripted_web_engine_create();
