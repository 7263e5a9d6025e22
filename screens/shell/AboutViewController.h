// The About screen: the application's version and build date, and the maker's notice.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Bars.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"

namespace zavrel::screens {

class AboutViewController : public ui::ViewController {
public:
    // version: "CFBundleShortVersionString"; buildDate as the compiler writes __DATE__.
    explicit AboutViewController(std::string version, std::string buildDate = __DATE__);

    void loadView() override;
    void viewDidLoad() override;
    // The text sits below the screen's own bar, or at the top when that bar is hidden (pushed under
    // another screen's bar).
    void viewWillLayoutSubviews() override;
    // Dismisses the screen when presented; pops it when pushed.
    void done();

    ui::NavigationBar* navigationBar() const { return navigationBar_.get(); }
    ui::TextView* inforView() const { return inforView_.get(); }
    ui::BarButtonItem* btnDone() const { return btnDone_.get(); }

    // "Version: <v> \nBuild: <date>\n" and the notice line.
    static std::string aboutText(const std::string& version, const std::string& buildDate);

private:
    std::string version_, buildDate_;
    std::shared_ptr<ui::NavigationBar> navigationBar_;
    std::shared_ptr<ui::TextView> inforView_;
    ui::BarButtonItemPtr btnDone_;
    ui::NavigationItem item_;
};

} // namespace zavrel::screens
