// Shared by the widget tests: the layer's phone-sized test root, and snapshots of a widget drawn at
// 1x and at 2x into the test binary's home (kept with ZAVREL_KEEP_HOME=1 for a person to look at).
#pragma once

#include <QApplication>
#include <QImage>
#include <functional>
#include <memory>
#include <string>

#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"

namespace widgettest {

using uitest::rgbOf;

class WidgetTest : public uitest::UiTest {
protected:
    // Builds the picture once per scale (views take the scale when they are made) and saves
    // <name>@1x.png and <name>@2x.png; returns the 2x image.
    QImage snapshotAtScales(const std::string& name,
                            const std::function<std::shared_ptr<ui::View>()>& build) {
        static const std::string dir = zavrel::test::makeTempDir("snapshots");
        QImage last;
        for (int s : {1, 2}) {
            ui::setScale(s);
            {
                std::shared_ptr<ui::View> v = build();
                ut::ensureShown(*v);
                QApplication::processEvents();
                const std::string path = dir + "/" + name + "@" + std::to_string(s) + "x.png";
                EXPECT_TRUE(ui::snapshot(*v, path, s)) << path;
                last = QImage(QString::fromStdString(path));
                EXPECT_EQ(last.width(), int(v->frame().width() * s)) << path;
                EXPECT_EQ(last.height(), int(v->frame().height() * s)) << path;
            }
            QApplication::processEvents();
        }
        ui::setScale(1);
        return last;
    }
    // Compares a 2x picture with its reviewed reference (tests/screens/references/<name>@2x.png).
    void expectLooksLikeReference(const QImage& picture, const std::string& name) {
        static const std::string dir = zavrel::test::makeTempDir("compared");
        const std::string path = dir + "/" + name + "@2x.png";
        ASSERT_TRUE(picture.save(QString::fromStdString(path)));
        EXPECT_TRUE(zavrel::test::matchesReference(path, name));
    }
};

} // namespace widgettest
