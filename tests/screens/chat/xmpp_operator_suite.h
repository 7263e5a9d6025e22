// A prosody with the operator's additions, where 1001 and 1002 sign in, started once for the test
// suite built on it (`server`), stopped after the suite's last test.
#pragma once

#include <gtest/gtest.h>
#include <string>

#include "tests/fixtures/xmpp_operator.h"
#include "tests/support/peer_process.h"

namespace xmppsuite {

template <class Base> class WithXmppOperator : public Base {
protected:
    static void SetUpTestSuite() {
        std::string error;
        server = zavrel::test::fixtures::startXmppOperator({"1001", "1002"}, &error).release();
        ASSERT_TRUE(server) << error;
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static inline zavrel::test::PeerProcess* server = nullptr;
};

} // namespace xmppsuite
