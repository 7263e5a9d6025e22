// The process engine pointed at a fake operator (web API, login, upload and download): the signed-in
// account, its secret, and the registration's web base URL, over HTTP or HTTPS with a test CA.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/services/OAuthHelper.h"
#include "tests/fixtures/operator_fakes.h"
#include "tests/support/wait_until.h"

namespace web_test {

class FakeOperatorSetup {
public:
    explicit FakeOperatorSetup(bool tls = false);
    ~FakeOperatorSetup();
    zavrel::test::FakeOperator& fake() { return *fake_; }
    const zavrel::test::TestCertificates& certificates() const { return certificates_; }

private:
    zavrel::test::TestCertificates certificates_;
    std::unique_ptr<zavrel::test::FakeOperator> fake_;
};

// Runs fn on a new thread and waits (with the main loop turning) for its result.
template <class F> auto offMain(F fn) {
    using R = decltype(fn());
    std::optional<R> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = fn();
        done = true;
    });
    while (!done)
        zavrel::test::processEventsFor(5);
    worker.join();
    return *result;
}

} // namespace web_test
