// A web view for pages that need scripts: a browser engine (Qt WebEngine) in a native child window
// placed over the view's frame, clipped by the views around it and hidden with it. Local HTML that
// needs no scripts keeps the light WebView. The engine is a module loaded when the first such view is
// made (ScriptedWebEngine.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ScriptedNavigation.h"
#include "platform/ui/View.h"

namespace ui {

class ScriptedWebView;

class ScriptedWebViewDelegate : public virtual Object {
public:
    virtual ~ScriptedWebViewDelegate() = default;
    // False keeps the current page (the delegate handles the link itself, or refuses it).
    virtual bool webViewShouldStartLoad(ScriptedWebView&, const std::string& /*url*/,
                                        ScriptedNavigationType) {
        return true;
    }
    virtual void webViewDidStartLoad(ScriptedWebView&) {}
    virtual void webViewDidFinishLoad(ScriptedWebView&) {}
    virtual void webViewDidFailLoad(ScriptedWebView&, const std::string& /*error*/) {}
};

class ScriptedWebView : public View {
public:
    ScriptedWebView();
    explicit ScriptedWebView(const Rect& frame);
    ~ScriptedWebView() override;

    // Held weakly.
    void setDelegate(ScriptedWebViewDelegate* delegate);
    ScriptedWebViewDelegate* delegate() const;

    // Relative links resolve against baseURL.
    void loadHTMLString(const std::string& html, const std::string& baseURL = {});
    void loadURL(const std::string& url);
    void reload();
    // Stops the load under way (a page that does not answer), if any.
    void stopLoading();
    bool canGoBack() const;
    void goBack();
    bool canGoForward() const;
    void goForward();
    bool isLoading() const;
    std::string currentURL() const;
    std::string title() const;
    // Runs a script in the page; its result, as text, reaches `done` on the main thread (not after
    // the view has gone).
    void evaluateJavaScript(const std::string& script, std::function<void(const std::string&)> done = {});

    // The native child: whether it shows now, and where (in points, in the window's coordinates;
    // its visible part when views around it clip it).
    bool isNativeChildShown() const;
    Rect nativeChildVisibleFrame() const;
    // Places the native child over the view at once (it follows the view by itself too).
    void syncNativeChild();

private:
    struct Engine;
    std::unique_ptr<Engine> e_;
};

} // namespace ui
