// zavrel: the desktop client. The main window keeps the phone's 320 x 568 point layout, scaled by
// ZAVREL_SCALE (default 1).
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kWidthPoints = 320;
constexpr int kHeightPoints = 568;

double scaleFactor() {
    const char* env = std::getenv("ZAVREL_SCALE");
    if (!env) return 1.0;
    char* end = nullptr;
    double v = std::strtod(env, &end);
    return (end != env && v >= 0.5 && v <= 4.0) ? v : 1.0;
}

void printUsage() {
    std::puts("usage: zavrel [--version] [--help] [--close-after MS]");
}

} // namespace

int main(int argc, char** argv) {
    int closeAfterMs = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("zavrel %s\n", ZAVREL_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            printUsage();
            return 0;
        }
        if (std::strcmp(argv[i], "--close-after") == 0 && i + 1 < argc) {
            closeAfterMs = std::atoi(argv[++i]);
            continue;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("zavrel");
    QApplication::setApplicationVersion(ZAVREL_VERSION);

    const double scale = scaleFactor();
    QWidget window;
    window.setWindowTitle("zavrel");
    window.setFixedSize(static_cast<int>(kWidthPoints * scale), static_cast<int>(kHeightPoints * scale));
    window.show();

    // Used by tests and scripts: closes the window the way a user would.
    if (closeAfterMs >= 0) QTimer::singleShot(closeAfterMs, &window, &QWidget::close);
    return app.exec();
}
