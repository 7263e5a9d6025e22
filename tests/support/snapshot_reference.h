// Snapshot tests compare what a screen shows with a reviewed reference picture,
// <folder>/<name>@2x.png under the source tree (the screens' are in tests/screens/references). A picture
// matches when it has the reference's size and at most 0.2 % of its pixels differ by more than 24 in a
// channel (font hinting and antialiasing may move a few edge pixels, a moved or missing view moves
// thousands). With ZAVREL_UPDATE_REFERENCES=1 the pictures are written as references instead: look at each
// before committing it.
#pragma once

#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace zavrel::test {

inline constexpr const char* kScreenReferences = "tests/screens/references";

inline std::string snapshotReferencePath(const std::string& name,
                                         const std::string& folder = kScreenReferences) {
    const char* source = std::getenv("ZAVREL_SOURCE_DIR");
    return std::string(source ? source : ".") + "/" + folder + "/" + name + "@2x.png";
}

struct PictureDifference {
    bool sameSize = false;
    long differing = 0; // pixels off by more than the tolerance in a channel
    long total = 0;
};

inline PictureDifference comparePictures(const QImage& actual, const QImage& reference, int tolerance = 24) {
    PictureDifference d;
    d.sameSize = actual.size() == reference.size();
    if (!d.sameSize) return d;
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage r = reference.convertToFormat(QImage::Format_ARGB32);
    d.total = long(a.width()) * a.height();
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pr = reinterpret_cast<const QRgb*>(r.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int diff =
                std::max({std::abs(qRed(pa[x]) - qRed(pr[x])), std::abs(qGreen(pa[x]) - qGreen(pr[x])),
                          std::abs(qBlue(pa[x]) - qBlue(pr[x])), std::abs(qAlpha(pa[x]) - qAlpha(pr[x]))});
            if (diff > tolerance) ++d.differing;
        }
    }
    return d;
}

// Compares the PNG a test saved at `path` with the reference of that name.
inline ::testing::AssertionResult matchesReference(const std::string& path, const std::string& name,
                                                   const std::string& folder = kScreenReferences) {
    const std::string reference = snapshotReferencePath(name, folder);
    QImage actual(QString::fromStdString(path));
    if (actual.isNull()) return ::testing::AssertionFailure() << "no picture at " << path;
    if (const char* update = std::getenv("ZAVREL_UPDATE_REFERENCES"); update && *update == '1') {
        std::filesystem::create_directories(std::filesystem::path(reference).parent_path());
        if (!actual.save(QString::fromStdString(reference)))
            return ::testing::AssertionFailure() << "could not write " << reference;
        return ::testing::AssertionSuccess();
    }
    QImage expected(QString::fromStdString(reference));
    if (expected.isNull())
        return ::testing::AssertionFailure() << "no reference " << reference << " for " << path
                                             << " (ZAVREL_UPDATE_REFERENCES=1 writes it; look at it first)";
    const PictureDifference d = comparePictures(actual, expected);
    if (!d.sameSize)
        return ::testing::AssertionFailure()
               << path << " is " << actual.width() << "x" << actual.height() << ", the reference "
               << expected.width() << "x" << expected.height();
    if (d.differing * 1000 > d.total * 2)
        return ::testing::AssertionFailure()
               << path << ": " << d.differing << " of " << d.total << " pixels differ from " << reference;
    return ::testing::AssertionSuccess();
}

} // namespace zavrel::test
