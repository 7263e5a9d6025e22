/*
 * Points the process-wide engine at a fake operator for as long as the object lives, by writing
 * the fake's values into the shared engine's configuration and SIP service.
 */
#include "tests/engine/services/web_test_util.h"

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "tests/support/test_home.h"

using namespace zavrel::engine;

namespace web_test {

FakeOperatorSetup::FakeOperatorSetup(bool tls) {
    if (tls) certificates_ = zavrel::test::TestCertificates::create(zavrel::test::makeTempDir("ca"));
    // The fake receives a pointer to the member, so certificates_ is filled first; declared before
    // fake_, it is also destroyed after it.
    fake_ = std::make_unique<zavrel::test::FakeOperator>(tls ? &certificates_ : nullptr,
                                                         OAuthHelper::kCodePrefix);
    auto engine = NgnEngine::getInstance();
    auto config = engine->getConfigurationService();
    config->setStringWithKey("NETWORK_REALM", "127.0.0.1");
    config->setStringWithKey("IDENTITY_PASSWORD_MD5", fake_->secret());
    config->setStringWithKey("SECURITY_SSL_FILE_KEY_CA", certificates_.caFile);
    engine->getSipService()->setXWebUrl(fake_->base());
    engine->setXtarnID(fake_->accountId);
}

FakeOperatorSetup::~FakeOperatorSetup() {
    fake_->server().stop();
    auto engine = NgnEngine::getInstance();
    // Realm, password and account keep their values; just the web URL and CA file are emptied.
    engine->getSipService()->setXWebUrl("");
    engine->getConfigurationService()->setStringWithKey("SECURITY_SSL_FILE_KEY_CA", "");
}

} // namespace web_test
