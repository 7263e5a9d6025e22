// Addresses from outside open as web pages only when they are on the web.
#include <gtest/gtest.h>

#include "platform/foundation/WebAddress.h"

namespace zavrel::foundation {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsWithAHost) {
    const struct {
        const char* url;
        bool web;
    } rows[] = {
        {"http://example.com", true},
        {"https://127.0.0.1:8080/view/1?x=1", true},
        {"HTTPS://EXAMPLE.COM/X", true},
        {"file:///etc/passwd", false},
        {"FILE:///etc/passwd", false},
        {"/etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"ftp://example.com/f", false},
        {"mailto:a@example.com", false},
        {"http:///etc/passwd", false},
        {"http:etc/passwd", false},
        {"", false},
        {" https://example.com", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(isWebAddress(row.url), row.web) << '"' << row.url << '"';
}

} // namespace
} // namespace zavrel::foundation
