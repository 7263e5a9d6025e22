// A light web view: HTML from a string or a local file shown through the layer's rich text, with
// links handed to a delegate. It has no script engine; pages are read, scrolled and followed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {

class PanGestureRecognizer;
class TapGestureRecognizer;
class WebView;

enum class WebNavigationType { LinkClicked, Reload, BackForward, Other };

class WebViewDelegate : public virtual Object {
public:
    virtual ~WebViewDelegate() = default;
    // False keeps the current page (the delegate handles the link itself).
    virtual bool webViewShouldStartLoad(WebView&, const std::string& /*url*/, WebNavigationType) {
        return true;
    }
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void webViewDidFailLoad(WebView&, const std::string& /*error*/) {}
};

class WebView : public View {
public:
    WebView();
    explicit WebView(const Rect& frame);
    ~WebView() override;

    // Held weakly.
    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }
    WebViewDelegate* delegate() const { return delegate_; }

    // Relative links and pictures resolve against baseURL (a file URL or a folder path).
    void loadHTMLString(const std::string& html, const std::string& baseURL = {});
    // Loads a local page ("file:///..." or a plain path). Other schemes are not fetched: they fail
    // with an error to the delegate, as does a missing file.
    void loadURL(const std::string& url);
    void reload();
    bool canGoBack() const { return history_.size() > 1; }
    void goBack();

    // The page now: its URL (empty for a string), title and text.
    std::string currentURL() const;
    std::string title() const;
    std::string plainText() const;
    // The link under a point (view coordinates), or empty.
    std::string linkAt(Point p) const;

    // Vertical scrolling through the page; a drag scrolls too.
    double contentHeight() const;
    double scrollOffset() const { return offset_; }
    void setScrollOffset(double y);

    void setFrame(const Rect& frame) override;

protected:
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    struct Page;
    struct Entry {
        std::string html, base, url;
    };
    void setUp();
    bool show(const Entry& e, WebNavigationType how, bool record);
    void open(const std::string& url, WebNavigationType how);
    bool fail(const std::string& error);
    void follow(const std::string& href);
    void relayout();
    std::unique_ptr<Page> page_;
    std::vector<Entry> history_;
    Weak<WebViewDelegate> delegate_;
    double offset_ = 0, dragStart_ = 0;
    std::shared_ptr<TapGestureRecognizer> tap_;
    std::shared_ptr<PanGestureRecognizer> pan_;
};

} // namespace ui
