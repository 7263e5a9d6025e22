// libcurl and libsecret come into the process only when the product first calls them, and then work as
// if linked: this binary links them only through the product's loaders (zavrel::curl, zavrel::secret).
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/loaded_library.h"

namespace {

using zavrel::test::isLibraryLoaded;

size_t collect(char* data, size_t size, size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

// A file read through the multi interface: every forwarder, and each kind of option argument (a
// pointer, a function, a long, a 64-bit offset) arriving intact.
TEST(CurlOnFirstUse, LoadedByTheFirstCallAndTransferringThen) {
    EXPECT_FALSE(isLibraryLoaded("libcurl.so"));
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    EXPECT_TRUE(isLibraryLoaded("libcurl.so"));

    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("curl_on_first_use_" + std::to_string(getpid()));
    std::ofstream(path) << "0123456789abcdef";
    const std::string url = "file://" + path.string();
    std::string body;
    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 20000L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, curl_off_t(10)), CURLE_OK);
    curl_slist* headers = curl_slist_append(nullptr, "X-Test: 1");
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers), CURLE_OK);
    // An option that is no option is refused by the library, not by the forwarder.
    EXPECT_EQ(curl_easy_setopt(easy, CURLoption(CURLOPTTYPE_LONG + 9999), 1L), CURLE_UNKNOWN_OPTION);
    EXPECT_STRNE(curl_easy_strerror(CURLE_UNKNOWN_OPTION), "");

    CURLM* multi = curl_multi_init();
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(curl_multi_add_handle(multi, easy), CURLM_OK);
    int running = 1;
    CURLcode result = CURLE_AGAIN;
    while (running > 0) {
        ASSERT_EQ(curl_multi_perform(multi, &running), CURLM_OK);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE) result = message->data.result;
        if (running > 0) {
            ASSERT_EQ(curl_multi_poll(multi, nullptr, 0, 1000, nullptr), CURLM_OK);
        }
    }
    EXPECT_EQ(result, CURLE_OK);
    EXPECT_EQ(body, "abcdef"); // from the 10th byte on
    char* effective = nullptr;
    EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective), CURLE_OK);
    EXPECT_STREQ(effective, url.c_str());
    curl_off_t size = -1;
    EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &size), CURLE_OK);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(curl_multi_wakeup(multi), CURLM_OK);
    EXPECT_EQ(curl_multi_remove_handle(multi, easy), CURLM_OK);
    EXPECT_EQ(curl_multi_cleanup(multi), CURLM_OK);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    std::filesystem::remove(path);
}

// Without a reachable session bus the library answers with its own error.
TEST(SecretOnFirstUse, LoadedByTheFirstCallAndAnsweringThen) {
    EXPECT_FALSE(isLibraryLoaded("libsecret-1.so"));
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zavrel-test-bus", 1);
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    EXPECT_TRUE(isLibraryLoaded("libsecret-1.so"));
    EXPECT_EQ(service, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error->message), "");
    g_error_free(error);
    secret_password_free(nullptr); // allowed, as g_free's
}

} // namespace
