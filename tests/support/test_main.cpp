// GoogleTest main for the kit and engine tests: a fresh ZAVREL_HOME per binary, removed afterwards
// unless ZAVREL_KEEP_HOME is set.
#include <cstdlib>
#include <gtest/gtest.h>

#include "tests/support/quiet_log.h"
#include "tests/support/test_home.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    zavrel::test::installQuietLog();
    const std::string home = zavrel::test::makeFreshHome();
    const int rc = RUN_ALL_TESTS();
    if (!std::getenv("ZAVREL_KEEP_HOME")) zavrel::test::removeTree(home);
    return rc;
}
