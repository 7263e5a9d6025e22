// The whiteboard's colour text forms and documents-folder paths.
#pragma once

#include <cstdint>
#include <string>

namespace zavrel::whiteboard {

enum class WbColorSpace { Grey, Rgb, Other };

// A colour as the drawing tools hand it over: a grey (white level and alpha), an RGB colour, or one of
// another space (CMYK and the like), which the protocol cannot carry.
struct WbColor {
    WbColorSpace space = WbColorSpace::Rgb;
    double red = 0, green = 0, blue = 0, alpha = 1;
    double white = 0; // grey only

    static WbColor rgb(double r, double g, double b, double a = 1) {
        return {WbColorSpace::Rgb, r, g, b, a, 0};
    }
    static WbColor grey(double w, double a = 1) { return {WbColorSpace::Grey, 0, 0, 0, a, w}; }
    static WbColor other() { return {WbColorSpace::Other, 0, 0, 0, 1, 0}; }
    bool operator==(const WbColor&) const = default;
};

class FileUtils {
public:
    FileUtils() = delete;

    // "#FF" + red, green, blue as upper-case hex (components times 255, cut); "#FFFFFF" for a colour
    // outside the RGB space. Alpha never shows: the first byte is always FF.
    static std::string hexStringFromUIColor(const WbColor& color);
    // The RGB colour of bits 16-23, 8-15, 0-7; alpha 1.
    static WbColor getColorFromHex(int32_t value);
    // The number a colour goes on the wire as: the hex text read as 32 bits, written signed.
    // Red -65536, black -16777216, white -1, a colour of another space 16777215.
    static int32_t wireColor(const WbColor& color);

    // The application's documents folder (ZAVREL_HOME or the data folder).
    static std::string getDocumentDirectory();
    // The relative path under the documents folder, "/" between them where needed.
    static std::string generateFilePathFromFileOrDirectory(const std::string& relative);
    // The media folder "Quillstream/root/media/" under the documents folder.
    static std::string mediaDirectory();
    // The whiteboard's own folder inside the media folder ("whiteboard/"): the page images and
    // pictures it writes live there alone, so discarding them never touches chat media beside them.
    static std::string whiteboardDirectory();
    // Where a picture named by the relay is kept: in the whiteboard's folder, the name percent-encoded
    // so no name reaches outside it ("../x" is the file "..%2Fx" there). Empty for an empty name.
    static std::string mediaFilePath(const std::string& name);
    // A page's own image, "local_<document>_<index>" (index from 0), in the whiteboard's folder.
    static std::string pageImagePath(const std::string& documentId, int pageIndex);
};

} // namespace zavrel::whiteboard
