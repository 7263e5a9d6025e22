// The new-account and password-reset screens against the operator's fake web API: a person opens
// them from the login screen, types a mobile number and a name, picks a country, sends, types the
// verification code; what reaches the service and what the screens say and store are read back.
#include <algorithm>

#include "engine/services/INgnSipService.h"
#include "engine/services/NgnConfigurationService.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/shell/AccountRequest.h"
#include "screens/shell/CreateNewUser.h"
#include "screens/shell/LoginViewController.h"
#include "screens/shell/VerifyView.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/fixtures/operator_fakes.h"
#include "tests/screens/startup/shell_fixture.h"

using namespace zavrel::screens;
namespace ut = ui::testing;
using zavrel::test::Form;

namespace {

class AccountScreens : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        useDefaultSettings({{"NETWORK_WEBSERVER", fake_.base()}});
        delegate_ = std::make_shared<iZavrelAppDelegate>(); // the one-button alerts' owner
        login_ = std::make_shared<LoginViewController>();
        login_->show();
        config()->setStringWithKey("NewUser", "");
    }
    void TearDown() override {
        login_->hide();
        login_.reset();
        delegate_.reset();
        useRealDefaultSettings();
        ShellTest::TearDown();
    }
    std::shared_ptr<CreateNewUser> openNewUser(bool reset = false) {
        if (reset)
            login_->onForgotPassword();
        else
            login_->onNewUser();
        auto screen =
            std::dynamic_pointer_cast<CreateNewUser>(login_->presentedViewController()->shared_from_this());
        EXPECT_TRUE(screen);
        return screen;
    }
    // Keys for ASCII text; other text arrives whole, as an input method commits it (the test
    // keyboard has no keys for it).
    void type(ui::TextField* field, const std::string& text) {
        ut::tap(*field);
        const bool ascii =
            std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
        if (ascii)
            ut::typeText(*field, text);
        else
            field->setText(field->text() + text);
    }
    VerifyView* verifyScreen(CreateNewUser& screen) {
        zavrel::test::waitUntil([&] { return screen.presentedViewController() != nullptr; }, 10000);
        return dynamic_cast<VerifyView*>(screen.presentedViewController());
    }
    bool waitForForms(int code, size_t n) {
        return zavrel::test::waitUntil([&] { return fake_.forms(code).size() >= n; }, 10000);
    }

    zavrel::test::FakeOperator fake_;
    std::shared_ptr<iZavrelAppDelegate> delegate_;
    std::shared_ptr<LoginViewController> login_;
};

TEST_F(AccountScreens, NewAccountReachesTheServiceIntactAndStoresTheNewId) {
    fake_.setReply(150, R"({"code":1})");
    fake_.setReply(160, R"({"code":1,"xtarn_id":123})");
    auto screen = openNewUser();
    EXPECT_EQ(screen->btnCountryCode()->currentTitle(), "86               China");
    saveSnapshot(*screen->view(), "new_user");

    // The country sheet: a person turns the wheel to a country.
    ut::tap(*screen->btnCountryCode());
    ASSERT_TRUE(screen->pickerView());
    const auto& names = CreateNewUser::countryNames();
    const auto czech = std::find(names.begin(), names.end(), "Czech Republic");
    ASSERT_NE(czech, names.end());
    const int row = int(czech - names.begin());
    screen->pickerView()->selectRow(row, 0);
    screen->didSelectRow(*screen->pickerView(), row, 0);
    saveSnapshot(*screen->view(), "new_user_country");
    ASSERT_TRUE(ut::answerActionSheet("Done"));
    EXPECT_EQ(screen->saveCountryCode(), "420");
    EXPECT_EQ(screen->btnCountryCode()->currentTitle(), "420                Czech Republic");

    type(screen->user_id(), "777123456");
    type(screen->user_name(), "Jiří Novák & co=1");
    ut::tap(*screen->btnNext());
    ASSERT_TRUE(waitForForms(150, 1));
    const Form sent = fake_.forms(150).front();
    EXPECT_EQ(sent, (Form{{"x", "150"},
                          {"user_id", "777123456"},
                          {"user_name", "Jiří Novák & co=1"},
                          {"country_code", "420"},
                          {"mobile_num", "777123456"}}));
    EXPECT_NE(fake_.rawBodies(150).front().find("user_name=Ji%C5%99%C3%AD%20Nov%C3%A1k%20%26%20co%3D1"),
              std::string::npos);

    VerifyView* verify = verifyScreen(*screen);
    ASSERT_TRUE(verify);
    EXPECT_EQ(verify->labelPhoneNumber()->text(), "777123456");
    EXPECT_FALSE(verify->isResetPassword());
    saveSnapshot(*verify->view(), "verify");
    type(verify->verifyCode(), "4711");
    ut::tap(*verify->btnNext());
    ASSERT_TRUE(waitForAlert("The account information has been sent to your phone by SMS"));
    EXPECT_EQ(fake_.forms(160).front(),
              (Form{{"x", "160"}, {"user_id", "777123456"}, {"verify_code", "4711"}}));
    EXPECT_EQ(config()->getStringWithKey("NewUser"), "123");
    EXPECT_EQ(config()->getStringWithKey("NewUserPassword"), "");
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return login_->presentedViewController() == nullptr; }, 5000));
}

TEST_F(AccountScreens, RefusalsAndFailuresAreSaidAndNothingIsStored) {
    struct Case {
        std::string reply;
        int httpFailure;
        std::string alert;
    } cases[] = {
        {R"({"info":"no code at all"})", 0,
         "Server can not send verify code to this phone, please try again!"},
        {R"({"code":0,"err":7})", 0, "Server can not send verify code to this phone, please try again!"},
        {R"({"code":0,"err":200})", 0, "The current account does not exist!"},
        {"", 500, "Fail to connect server!"},
    };
    for (const auto& c : cases) {
        ui::clearAlertLog();
        fake_.setReply(150, c.reply);
        fake_.setHttpFailure(c.httpFailure);
        auto screen = openNewUser();
        type(screen->user_id(), "777000111");
        const size_t before = fake_.forms(150).size();
        ut::tap(*screen->btnNext());
        ASSERT_TRUE(waitForForms(150, before + 1)) << c.reply;
        ASSERT_TRUE(waitForAlert(c.alert)) << c.reply;
        EXPECT_FALSE(screen->presentedViewController()) << c.reply; // no verification screen
        EXPECT_TRUE(screen->btnNext()->isEnabled()) << c.reply;
        EXPECT_FALSE(screen->running()->isAnimating()) << c.reply;
        EXPECT_EQ(config()->getStringWithKey("NewUser"), "");
        ut::answerAlert("OK");
        screen->back();
    }
    fake_.setHttpFailure(0);

    // An empty number sends nothing.
    ui::clearAlertLog();
    auto screen = openNewUser();
    const size_t before = fake_.forms(150).size();
    ut::tap(*screen->btnNext());
    EXPECT_TRUE(alertWith("Phone number can not empty!"));
    zavrel::test::processEventsFor(200);
    EXPECT_EQ(fake_.forms(150).size(), before);
}

TEST_F(AccountScreens, AnExistingAccountTurnsIntoAPasswordReset) {
    fake_.setReply(150, R"({"code":0,"err":1000})");
    fake_.setReply(170, R"({"code":1})");
    fake_.setReplyHandler(180, [](const Form& f) {
        return f.at("verify_code") == "good" ? std::string(R"({"code":1,"xtarn_id":"0777"})")
                                             : std::string(R"({"code":0})");
    });
    auto screen = openNewUser();
    type(screen->user_id(), "777222333");
    type(screen->user_name(), "Eva");
    ut::tap(*screen->btnNext());
    ASSERT_TRUE(waitForAlert("The current account already exists!"));
    ASSERT_TRUE(ut::answerAlert("Yes"));
    ASSERT_TRUE(waitForForms(170, 1));
    Form reset = fake_.forms(170).front();
    EXPECT_EQ(reset["user_id"], "777222333");
    EXPECT_EQ(reset["user_name"], "Eva");
    EXPECT_EQ(reset["country_code"], "86");
    VerifyView* verify = verifyScreen(*screen);
    ASSERT_TRUE(verify);
    EXPECT_TRUE(verify->isResetPassword());

    type(verify->verifyCode(), "bad");
    ut::tap(*verify->btnNext());
    ASSERT_TRUE(waitForAlert("Please input the correct verification code!"));
    EXPECT_EQ(config()->getStringWithKey("NewUser"), "");
    ut::answerAlert("OK");
    verify->verifyCode()->setText("");
    type(verify->verifyCode(), "good");
    ut::tap(*verify->btnNext());
    ASSERT_TRUE(waitForAlert("Your new password has been sent to your phone by SMS"));
    EXPECT_EQ(config()->getStringWithKey("NewUser"), "0777");
    EXPECT_EQ(fake_.forms(180).back()["x"], "180");
}

TEST_F(AccountScreens, ForgotPasswordAsksForAResetCode) {
    fake_.setReply(170, R"({"code":1})");
    auto screen = openNewUser(true);
    type(screen->user_id(), "777444555");
    ut::tap(*screen->btnNext());
    ASSERT_TRUE(waitForForms(170, 1));
    VerifyView* verify = verifyScreen(*screen);
    ASSERT_TRUE(verify);
    EXPECT_TRUE(verify->isResetPassword());
    EXPECT_TRUE(fake_.forms(150).empty());
}

// A SIP service that only knows its web base address.
class FakeSipService : public zavrel::engine::INgnSipService {
public:
    explicit FakeSipService(std::string base) : base_(std::move(base)) {}
    int registerIdentity() override { return 0; }
    bool unRegisterIdentity() override { return false; }
    bool stopStackSynchronously() override { return true; }
    bool stopStackAsynchronously() override { return true; }
    bool isRegistered() override { return false; }
    int getRegistrationState() override { return 0; }
    std::string getDefaultIdentity() override { return {}; }
    void setDefaultIdentity(const std::string&) override {}
    void setDeviceToken(const std::string&) override {}
    std::optional<std::string> getDeviceToken() override { return std::nullopt; }
    bool isAllowAutoLoginAfterOffline() const override { return false; }
    void setAllowAutoLoginAfterOffline(bool) override {}
    bool isRegisteredByUser() const override { return false; }
    void setRegisteredByUser(bool) override {}
    std::optional<std::string> getXTARNID() override { return std::nullopt; }
    bool isZavrelServer() override { return true; }
    std::string getXWebUrl(const std::string& path) override { return base_ + path; }
    std::map<std::string, std::string> getXTag() override { return {}; }
    std::string getSWSServer() override { return {}; }
    std::string getPTTServer() override { return {}; }
    std::string getSecondServers() override { return {}; }

private:
    std::string base_;
};

// The request goes to the web base of the SIP service it is given, so a fake can stand in for the
// engine's; without one it goes to the engine's (the configured default here).
TEST_F(AccountScreens, RequestGoesToTheWebBaseOfTheGivenSipService) {
    zavrel::test::FakeOperator other;
    FakeSipService sip(other.base());
    std::optional<std::string> body;
    bool done = false;
    sendAccountRequest(
        *login_, {{"x", "150"}, {"user_id", "0123"}},
        [&](std::optional<std::string> reply) {
            body = std::move(reply);
            done = true;
        },
        &sip);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return done; }, 10000));
    EXPECT_TRUE(body);
    ASSERT_EQ(other.forms(150).size(), 1u);
    EXPECT_EQ(other.forms(150)[0].at("user_id"), "0123");
    EXPECT_TRUE(fake_.forms(150).empty());

    done = false;
    sendAccountRequest(*login_, {{"x", "150"}, {"user_id", "0124"}},
                       [&](std::optional<std::string>) { done = true; });
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return done; }, 10000));
    EXPECT_EQ(fake_.forms(150).size(), 1u);
    EXPECT_EQ(other.forms(150).size(), 1u);
}

TEST(AccountReply, CodeDecidesAndIdsReadAsText) {
    struct Case {
        std::string body;
        bool parsed, success;
        int err;
        std::string id;
    } cases[] = {
        {R"({"code":1,"xtarn_id":123})", true, true, 0, "123"},
        {R"({"code":2,"xtarn_id":"0123"})", true, true, 0, "0123"},
        {R"({"code":1,"xtarn_id":[1]})", true, true, 0, ""},
        {R"({"code":0,"err":1000})", true, false, 1000, ""},
        {R"({"err":5})", true, false, 5, ""},
        {R"([1,2])", false, false, 0, ""},
        {"<html>", false, false, 0, ""},
    };
    for (const auto& c : cases) {
        const AccountReply r = parseAccountReply(c.body);
        EXPECT_EQ(r.parsed, c.parsed) << c.body;
        EXPECT_EQ(r.success, c.success) << c.body;
        EXPECT_EQ(r.err, c.err) << c.body;
        EXPECT_EQ(r.xtarnId, c.id) << c.body;
    }
    EXPECT_EQ(encodeForm({{"x", "150"}, {"user_name", "a b&c=d/é"}}),
              "x=150&user_name=a%20b%26c%3Dd%2F%C3%A9");
}

} // namespace
