// Choosing an item of the chat's attachment menu as a person does: "+", then the item's button; and
// the file a person picks in the file chooser.
#pragma once

#include <QApplication>
#include <algorithm>

#include "platform/ui/Control.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/chat/ChatViewController.h"

namespace zavrel::screens::chat::test {

// The file chooser a picker opens: it answers `path` every time and counts how often it was asked.
struct FileAnswer : ui::ImageFileChooser {
    std::string path;
    int asked = 0;
    void chooseImageFile(const std::string&, std::function<void(const std::string&)> done) override {
        ++asked;
        done(path);
    }
};

inline bool tapAttachmentItem(ChatViewController& screen, AttachmentItem item) {
    if (!screen.menuButton()) return false;
    // "+" opens the menu; it stays open while a picker or prompt shows.
    if (!screen.attachmentBar() || screen.attachmentBar()->isHidden()) {
        ui::testing::tap(*screen.menuButton());
        QApplication::processEvents();
    }
    const auto& items = screen.attachmentItems();
    const auto found = std::find(items.begin(), items.end(), item);
    if (found == items.end() || !screen.attachmentBar() || screen.attachmentBar()->isHidden()) return false;
    const int index = static_cast<int>(found - items.begin());
    for (const auto& sub : screen.attachmentBar()->subviews())
        if (auto* button = dynamic_cast<ui::Button*>(sub.get()); button && button->tag() == index) {
            ui::testing::tap(*button);
            QApplication::processEvents();
            return true;
        }
    return false;
}

} // namespace zavrel::screens::chat::test
