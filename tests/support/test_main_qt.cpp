// GoogleTest main for tests that need a Qt application: the offscreen platform unless one is chosen,
// and a fresh ZAVREL_HOME.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "tests/support/quiet_log.h"
#include "tests/support/test_home.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    zavrel::test::installQuietLog();
    const std::string home = zavrel::test::makeFreshHome();
    int rc = 0;
    {
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    if (!std::getenv("ZAVREL_KEEP_HOME")) zavrel::test::removeTree(home);
    return rc;
}
