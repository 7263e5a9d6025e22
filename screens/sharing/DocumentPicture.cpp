/*
 * Finds the image for a picture name in order of preference: the named resource, an icon theme
 * entry at size 40, then its "-symbolic" variant, with "document-new" for names outside the three
 * listed.
 */
#include "screens/sharing/DocumentPicture.h"

namespace zavrel::sharing {

ui::Image documentPicture(const std::string& name) {
    ui::Image image = ui::Image::named(name);
    if (!image.isNull()) return image;
    const char* icon = name == "ic_word_document.png"         ? "x-office-document"
                       : name == "ic_excel_document.png"      ? "x-office-spreadsheet"
                       : name == "ic_powerpoint_document.png" ? "x-office-presentation"
                                                              : "document-new";
    image = ui::Image::icon(icon, 40);
    return image.isNull() ? ui::Image::icon(std::string(icon) + "-symbolic", 40) : image;
}

} // namespace zavrel::sharing
