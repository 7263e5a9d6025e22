// A group document in the browser engine: its view address, and its edit address after "Edit" (the
// button then reads "Done" and switches back). A wait alert shows while a page loads; a page that
// fails, or an address that is not on the web, says so and closes the viewer once the alert is answered.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ScriptedWebView.h"
#include "platform/ui/ViewController.h"

namespace zavrel::sharing {

class DocumentEditorForGroupViewController : public ui::ViewController,
                                             public ui::ScriptedWebViewDelegate,
                                             public ui::AlertViewDelegate {
public:
    static constexpr double kBarHeight = 44;
    // Where the page lies in the screen: below the bar while viewing, raised by a bar's height (and as
    // much taller) while editing. The bar stays over it, so "Done" stays in reach.
    static ui::Rect viewFrame() { return {0, 44, 320, 524}; }
    static ui::Rect editFrame() { return {0, -44, 320, 612}; }

    DocumentEditorForGroupViewController();
    ~DocumentEditorForGroupViewController() override;

    std::string ViewUrl, EditUrl;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // The Edit / Done button: the mode is its title.
    void Edit();
    void goBack();
    void goForward();
    void Back();
    void showWaitIndicator(const std::string& title);
    void showAlert(const std::string& title, const std::string& message);

    // ScriptedWebViewDelegate
    void webViewDidStartLoad(ui::ScriptedWebView&) override;
    void webViewDidFinishLoad(ui::ScriptedWebView&) override;
    void webViewDidFailLoad(ui::ScriptedWebView&, const std::string& error) override;
    // The server's addresses and the page's own links stay on the web.
    bool webViewShouldStartLoad(ui::ScriptedWebView&, const std::string& url,
                                ui::ScriptedNavigationType) override;
    // AlertViewDelegate: the failure alert closes the viewer.
    void willDismissWithButtonIndex(ui::AlertView& alert, int index) override;

    ui::ScriptedWebView* webview() const { return webview_.get(); }
    // The page's frame in the screen's coordinates.
    ui::Rect webviewFrame() const;
    ui::BarButtonItem* btnEdit() const { return btnEdit_.get(); }
    ui::NavigationBar* navigationBar() const { return bar_.get(); }
    ui::AlertView* progressAlert() const { return progressAlert_.get(); }
    int pagesFinished() const { return finished_; }

private:
    // Loads an address from the server; one that is not on the web is refused and the viewer says so.
    void load(const std::string& url);
    void dismissWaitIndicator();
    void showPage(bool shown);
    void setPageFrame(const ui::Rect& inScreen);

    std::shared_ptr<ui::View> pageArea_; // clips the page below the bar
    std::shared_ptr<ui::ScriptedWebView> webview_;
    std::shared_ptr<ui::NavigationBar> bar_;
    std::shared_ptr<ui::BarButtonItem> btnback_, btnEdit_, btnDone_, Forward_;
    std::shared_ptr<ui::AlertView> progressAlert_, failAlert_;
    int finished_ = 0;
};

} // namespace zavrel::sharing
