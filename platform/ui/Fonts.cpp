// The fonts the layer ships: loaded from files (resources/fonts, else the Debian packages'
// folders), never taken from whatever the host has, so that text measures and looks the same
// everywhere.
#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/ui/FontsPrivate.h"
#include "platform/ui/Ui.h"

namespace ui {

namespace {

const char* const kSans = "Liberation Sans";
const char* const kSerif = "Liberation Serif";
const char* const kMono = "Liberation Mono";

const char* const kFiles[] = {
    "LiberationSans-Regular.ttf",    "LiberationSans-Bold.ttf",     "LiberationSans-Italic.ttf",
    "LiberationSans-BoldItalic.ttf", "LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf",
    "LiberationMono-Regular.ttf",    "LiberationMono-Bold.ttf",
};

// Qt asks fontconfig how to render each font, and a host's configuration may turn off antialiasing,
// ask for subpixel colours, hinting or a synthetic bold. Rules added after the host's own have the
// last word: the shipped families are drawn as grey-scale, unhinted outlines on every machine.
void renderShippedFontsAlike() {
    std::string rules = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
    for (const char* family : {kSans, kSerif, kMono})
        rules += std::string("<match target=\"font\"><test name=\"family\"><string>") + family +
                 "</string></test>"
                 "<edit name=\"antialias\" mode=\"assign\"><bool>true</bool></edit>"
                 "<edit name=\"hinting\" mode=\"assign\"><bool>false</bool></edit>"
                 "<edit name=\"hintstyle\" mode=\"assign\"><const>hintnone</const></edit>"
                 "<edit name=\"autohint\" mode=\"assign\"><bool>false</bool></edit>"
                 "<edit name=\"rgba\" mode=\"assign\"><const>none</const></edit>"
                 "<edit name=\"lcdfilter\" mode=\"assign\"><const>lcdnone</const></edit>"
                 "<edit name=\"embolden\" mode=\"assign\"><bool>false</bool></edit>"
                 "<edit name=\"embeddedbitmap\" mode=\"assign\"><bool>false</bool></edit>"
                 "</match>\n";
    rules += "</fontconfig>\n";
    FcConfig* config = FcConfigGetCurrent();
    if (!config ||
        !FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(rules.c_str()), FcTrue))
        TSK_DEBUG_WARN("ui: the shipped fonts' rendering rules were refused; the host's settings apply");
}

struct Loaded {
    bool ok = false;
    int files = 0;
};

// The font files fontconfig lists among the host's fonts. Qt's database has these from its first look
// at the host's fonts; adding one again as the application's own would only read every face of it
// once more (at start-up, before the first window).
std::set<std::string> hostFontFiles() {
    std::set<std::string> files;
    if (FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetSystem))
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
                files.insert(reinterpret_cast<const char*>(file));
        }
    return files;
}

Loaded load() {
    Loaded out;
    std::vector<std::string> dirs;
    const std::string res = zavrel::foundation::resourcesDirectory();
    if (!res.empty()) dirs.push_back(res + "/fonts");
    dirs.push_back("/usr/share/fonts/truetype/liberation2");
    dirs.push_back("/usr/share/fonts/truetype/liberation");
    const std::set<std::string> host = hostFontFiles();
    for (const char* file : kFiles) {
        for (const std::string& dir : dirs) {
            const std::string path = dir + "/" + file;
            if (host.count(path) || QFontDatabase::addApplicationFont(QString::fromStdString(path)) >= 0) {
                ++out.files;
                break;
            }
        }
    }
    out.ok = out.files == int(std::size(kFiles));
    renderShippedFontsAlike();
    if (!out.ok)
        TSK_DEBUG_WARN("ui: only %d of %d shipped font files found (install fonts-liberation2); text metrics "
                       "will follow the host's fonts",
                       out.files, int(std::size(kFiles)));
    return out;
}

const Loaded& loaded() {
    static const Loaded l = load();
    return l;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

} // namespace

bool shippedFontsLoaded() {
    return loaded().ok;
}

ResolvedFont resolveFont(const Font& f) {
    loaded();
    ResolvedFont r{kSans, f.bold, f.italic};
    if (f.family.empty()) return r;
    // The phone's names: "Helvetica-Bold", "HelveticaNeue-Light", "Arial-BoldItalicMT", "Courier",
    // "TimesNewRomanPSMT", "Georgia-Italic" ...
    const std::string name = lower(f.family);
    if (name.find("courier") != std::string::npos || name.find("menlo") != std::string::npos ||
        name.find("mono") != std::string::npos)
        r.family = kMono;
    else if (name.find("times") != std::string::npos || name.find("georgia") != std::string::npos ||
             (name.find("serif") != std::string::npos && name.find("sans") == std::string::npos))
        r.family = kSerif;
    // A decorative face no package ships: the bold serif stands in.
    if (name.find("braggadocio") != std::string::npos) {
        r.family = kSerif;
        r.bold = true;
    }
    const size_t dash = name.find('-');
    const std::string style = dash == std::string::npos ? std::string() : name.substr(dash + 1);
    if (style.find("bold") != std::string::npos || style.find("heavy") != std::string::npos ||
        style.find("black") != std::string::npos || style.find("medium") != std::string::npos)
        r.bold = true;
    if (style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos)
        r.italic = true;
    return r;
}

QFont toQFont(const Font& f) {
    const ResolvedFont r = resolveFont(f);
    QFont q(QString::fromLatin1(r.family));
    q.setPixelSize(std::max(1, int(std::lround(f.pointSize * scale()))));
    q.setBold(r.bold);
    q.setItalic(r.italic);
    // Unhinted outlines: widths must not depend on the host's hinting settings.
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setStyleStrategy(QFont::PreferAntialias);
    return q;
}

} // namespace ui
