// What a scanned code says when it is not an add-me code: a web address loaded in the browser engine,
// or the text in a read-only text view (so is any other address). The progress overlay shows while a
// page loads, leaving Back and Escape free: leaving stops the load.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ScriptedWebView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"

namespace zavrel::sharing {

class QRCodeContentViewController : public ui::ViewController, public ui::ScriptedWebViewDelegate {
public:
    QRCodeContentViewController();
    ~QRCodeContentViewController() override;

    // One of them, before the screen loads.
    void setStrURL(const std::string& url) { strURL_ = url; }
    void setStrTxtContent(const std::string& text) { strTxtContent_ = text; }
    const std::string& strURL() const { return strURL_; }
    const std::string& strTxtContent() const { return strTxtContent_; }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    // ScriptedWebViewDelegate: the page's load events drive the progress overlay; the page stays on
    // the web.
    bool webViewShouldStartLoad(ui::ScriptedWebView&, const std::string& url,
                                ui::ScriptedNavigationType) override;
    void webViewDidFinishLoad(ui::ScriptedWebView&) override;
    void webViewDidFailLoad(ui::ScriptedWebView&, const std::string& error) override;

    ui::ScriptedWebView* wVQrcode() const { return wVQrcode_.get(); }
    ui::TextView* txtVContent() const { return txtVContent_.get(); }
    // Whether the page's load ended (finished or failed).
    bool loadEnded() const { return loadEnded_; }

private:
    void endLoad();

    std::string strURL_, strTxtContent_;
    std::shared_ptr<ui::ScriptedWebView> wVQrcode_;
    std::shared_ptr<ui::TextView> txtVContent_;
    bool loading_ = false, loadEnded_ = false;
};

} // namespace zavrel::sharing
