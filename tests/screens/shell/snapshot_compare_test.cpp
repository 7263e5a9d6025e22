// The comparison of a snapshot with its reference: small edge differences pass, a moved or missing
// view does not, nor a picture of another size.
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"

namespace snapshot_compare_test {

// The button covers 600 by 100 pixels at the bottom, 60,000 of 727,040, so a change that counts
// over its whole area goes far beyond the limit.
QImage screen(int buttonX, QColor button = QColor(220, 0, 0)) {
    QImage image(640, 1136, QImage::Format_ARGB32);
    image.fill(QColor(240, 240, 245));
    QPainter p(&image);
    p.fillRect(buttonX, 1036, 600, 100, button);
    return image;
}

TEST(SnapshotCompare, ToleratesEdgePixelsButNotAMovedView) {
    const QImage reference = screen(20);
    struct Case {
        const char* what;
        // The slightly different red is off by 16 and 10 on every button pixel, so it passes only
        // if comparePictures overlooks small colour differences.
        QImage picture;
        bool matches;
    } cases[] = {
        {"the same picture", screen(20), true},
        {"a slightly different red", screen(20, QColor(236, 10, 0)), true},
        {"the button 4 pixels to the right", screen(24), true}, // 400 pixels of 727,040
        {"the button 40 pixels to the right", screen(60), false},
        {"a strongly different red", screen(20, QColor(120, 0, 0)), false},
        {"another size", reference.scaled(320, 568), false},
    };
    for (const Case& c : cases) {
        const auto d = zavrel::test::comparePictures(c.picture, reference);
        // At most 2 pixels in 1000 may differ, here 1454. The button moved by 40 uncovers 4000
        // pixels on its left and covers 2000 new ones before the picture ends at 640.
        EXPECT_EQ(d.sameSize && d.differing * 1000 <= d.total * 2, c.matches)
            << c.what << ": " << d.differing;
    }
}

TEST(SnapshotCompare, AMissingReferenceFails) {
    const std::string path = zavrel::test::makeTempDir("compare") + "/picture@2x.png";
    // Saved first so that only the reference is missing in the first check; the second has a
    // reference name but no picture.
    ASSERT_TRUE(screen(20).save(QString::fromStdString(path)));
    EXPECT_FALSE(zavrel::test::matchesReference(path, "no_such_reference"));
    EXPECT_FALSE(zavrel::test::matchesReference(path + ".missing", "stack_menu"));
}

} // namespace snapshot_compare_test
