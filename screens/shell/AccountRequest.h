// The account requests of the new-account and password-reset screens: form posts to the web API's
// "/service/syncx.php" (x=150 and 170 ask for a verification code by SMS, 160 and 180 check it) and
// the reading of their JSON replies.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui {
class Object;
}

namespace zavrel::engine {
class INgnSipService;
}

namespace zavrel::screens {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// "name=value&..." with every value percent-encoded from its UTF-8 bytes.
std::string encodeForm(const FormFields& fields);

struct AccountReply {
    bool parsed = false;  // the body was a JSON object
    bool success = false; // "code" present and not 0
    int err = 0;          // "err" of a refusal
    std::string xtarnId;  // "xtarn_id" of a successful check: a number's decimal text, or the text
};

// A reply without "code" is a failure: the service said nothing about an SMS being sent.
AccountReply parseAccountReply(const std::string& body);

// Posts the form to the web base address's "/service/syncx.php" on a thread of its own, then calls
// done with the body (nullopt when the connection failed) on the main thread while context lives.
// The base address is the given SIP service's, the engine's when none is given.
void sendAccountRequest(const ui::Object& context, const FormFields& fields,
                        std::function<void(std::optional<std::string>)> done,
                        engine::INgnSipService* sip = nullptr);

} // namespace zavrel::screens
