// Keeps what a test writes to standard error (the kit's and the engine's logs, mostly) aside while it
// runs, and shows it only when the test fails, so that a failing test's log and its assertions are
// what a test run prints. ZAVREL_TEST_LOG=all shows every test's log as it is written.
#pragma once

namespace zavrel::test {

// Installs the listener on GoogleTest's listener list; call after InitGoogleTest.
void installQuietLog();

} // namespace zavrel::test
