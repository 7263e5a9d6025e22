// libssl comes into the process only when the first TLS context is made, and works then as if linked:
// this binary links it only through the product's loader (zavrel::ssl).
#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include "tests/support/loaded_library.h"

namespace {

using zavrel::test::isLibraryLoaded;

TEST(SslOnFirstUse, LoadedByTheFirstContextAndWorkingThen) {
    EXPECT_FALSE(isLibraryLoaded("libssl.so"));
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(isLibraryLoaded("libssl.so"));
    // The macros over SSL_CTX_ctrl reach the library too.
    EXPECT_EQ(SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION), 1);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context), TLS1_2_VERSION);
    SSL* connection = SSL_new(context);
    ASSERT_NE(connection, nullptr);
    // Not connected: a handshake on no descriptor fails and says so.
    SSL_set_connect_state(connection);
    EXPECT_LE(SSL_do_handshake(connection), 0);
    EXPECT_NE(SSL_get_error(connection, -1), SSL_ERROR_NONE);
    SSL_free(connection);
    SSL_CTX_free(context);
}

} // namespace
