// The document server's office page for the signed-in user in the browser engine, with the page
// history's rewind and fast-forward on the right of its bar and Back on the left. Opened from a
// group's document list ("Office"). Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Bars.h"
#include "platform/ui/ScriptedWebView.h"
#include "platform/ui/ViewController.h"

namespace zavrel::sharing {

class DocumentEditorViewController : public ui::ViewController, public ui::ScriptedWebViewDelegate {
public:
    static constexpr double kBarHeight = 44;

    // host: the document server's base address; userName: the signed-in user (DataApp's).
    DocumentEditorViewController(std::string host, std::string userName);
    ~DocumentEditorViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    // Loads the office page with the user, the group key "IOS" and the action "Access".
    void viewDidAppear(bool animated) override;

    void goBack();
    void goForward();
    void Back();

    // The address loaded on appearing, every value percent-encoded.
    std::string officeURL() const;

    void webViewDidFinishLoad(ui::ScriptedWebView&) override;
    void webViewDidFailLoad(ui::ScriptedWebView&, const std::string& error) override;

    ui::ScriptedWebView* webview() const { return webview_.get(); }
    ui::NavigationBar* navigationBar() const { return bar_.get(); }
    int pagesFinished() const { return finished_; }
    int pagesFailed() const { return failed_; }

private:
    std::string host_, userName_;
    std::shared_ptr<ui::ScriptedWebView> webview_;
    std::shared_ptr<ui::NavigationBar> bar_;
    int finished_ = 0, failed_ = 0;
};

} // namespace zavrel::sharing
