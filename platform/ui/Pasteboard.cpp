/*
 * Passes text between std::string and the desktop clipboard through Qt, doing nothing, or giving
 * an empty string, without a clipboard.
 */
#include "platform/ui/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ui {

void Pasteboard::setString(const std::string& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
}

std::string Pasteboard::string() {
    auto* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text().toStdString() : std::string();
}

} // namespace ui
