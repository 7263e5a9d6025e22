/*
 * Signs a user in with the OAuth authorization code flow and PKCE, catching the browser's redirect
 * on a local socket. The listener is created first, because its port is part of the redirect URI
 * that goes into the authorization URL. waitForRedirect then serves connections until one carries
 * a code or a refusal, and exchangeOAuthCode trades the code for tokens. refreshOAuthToken later
 * renews them through the same token endpoint helper. Failures travel as error strings in the
 * returned structs.
 */
#include "platform/cloud/OAuthLoopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/URLRequest.h"

namespace zavrel::cloud {

namespace {

// Returns -1 for a character that is not a hex digit, which formDecode uses to tell an escape from
// a plain percent sign.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form encoding: "a+b%2Fc" becomes "a b/c". An incomplete or invalid escape is kept as it
// stands, so "50%" and "%zz" come out unchanged.
std::string formDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

using FormFields = std::vector<std::pair<const char*, std::string>>;

// Only the values are encoded; the names must be plain literals that need no escaping. The result
// serves both as a POST body and as a URL query.
std::string formBody(const FormFields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += std::string(name) + "=" + foundation::urlEncode(value);
    }
    return body;
}

// An answer with an error status is still parsed, because OAuth endpoints explain a refusal as
// JSON, usually with status 400, and that reason says more than the number.
OAuthTokens postToTokenEndpoint(const OAuthClient& client, const std::string& body, double timeoutSeconds) {
    foundation::URLRequest request;
    request.url = client.tokenEndpoint;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = body;
    request.timeoutSeconds = timeoutSeconds;
    const auto response = foundation::sendSynchronousRequest(request);
    OAuthTokens tokens;
    if (response.error != foundation::URLErrorKind::None &&
        response.error != foundation::URLErrorKind::HttpStatus)
        tokens.error = std::string("the token endpoint could not be reached (") +
                       foundation::urlErrorKindName(response.error) + "): " + response.errorMessage;
    else
        tokens = readOAuthTokenReply(response.body);
    // A body that reads as valid tokens under a status outside 2xx is not accepted: the tokens are
    // dropped and the status becomes the error.
    if (tokens.ok() && (response.status < 200 || response.status >= 300))
        tokens = OAuthTokens{{}, {}, 0, "the token endpoint answered " + std::to_string(response.status)};
    if (!tokens.ok()) TSK_DEBUG_WARN("OAuth: %s", tokens.error.c_str());
    return tokens;
}

// Public clients (PKCE alone) send no secret; an empty one would read as a wrong one.
void addClientCredentials(const OAuthClient& client, FormFields* fields) {
    fields->emplace_back("client_id", client.clientId);
    if (!client.clientSecret.empty()) fields->emplace_back("client_secret", client.clientSecret);
}

} // namespace

// The code challenge must be the base64url SHA-256 of the verifier given later to
// exchangeOAuthCode, since the method is fixed to S256.
std::string oauthAuthorizationURL(const OAuthClient& client, const std::string& redirectUri,
                                  const std::string& state, const std::string& codeChallenge) {
    // An endpoint that already has a query, say one ending in "?a=1", is continued with "&"; a
    // second "?" would become part of the last value.
    const char separator = client.authorizationEndpoint.find('?') == std::string::npos ? '?' : '&';
    return client.authorizationEndpoint + separator +
           formBody({{"response_type", "code"},
                     {"client_id", client.clientId},
                     {"redirect_uri", redirectUri},
                     {"scope", client.scope},
                     {"state", state},
                     {"code_challenge", codeChallenge},
                     {"code_challenge_method", "S256"}});
}

// Works on the request line alone. "GET /?code=4%2Fab&state=x HTTP/1.1" gives the code "4/ab" and
// the state "x". Parameters may come in any order; when a name is repeated, the last one counts.
OAuthRedirect readOAuthRedirect(std::string_view head) {
    OAuthRedirect redirect;
    const std::string_view line = head.substr(0, head.find("\r\n"));
    if (line.substr(0, 4) != "GET ") {
        redirect.error = "not a GET request";
        return redirect;
    }
    const std::string_view rest = line.substr(4);
    const size_t blank = rest.find(' ');
    // Without a second blank the count is npos, so the rest of the line is taken as the target.
    const std::string_view target = rest.substr(0, blank);
    if (target.empty() || target.front() != '/') {
        redirect.error = "no request target";
        return redirect;
    }
    const size_t question = target.find('?');
    if (question == std::string_view::npos) {
        redirect.error = "no query";
        return redirect;
    }
    std::string_view query = target.substr(question + 1);
    if (const size_t hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    std::string providerError;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const size_t eq = pair.find('=');
        const std::string name = formDecode(pair.substr(0, eq));
        // A pair without "=" is a name with an empty value.
        const std::string value =
            eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1));
        if (name == "code")
            redirect.code = value;
        else if (name == "state")
            redirect.state = value;
        else if (name == "error")
            providerError = value.empty() ? "error" : value;
    }
    // A refusal wins over a code in the same query. waitForRedirect recognises it by the start of
    // this text, so the wording must change in both places.
    if (!providerError.empty())
        redirect.error = "the provider refused: " + providerError;
    else if (redirect.code.empty())
        redirect.error = "no code";
    return redirect;
}

// The checks run from the outside in, so that each failure gets its own reason. An "error" member
// counts even next to an access token; one that is not a string is quoted as JSON.
OAuthTokens readOAuthTokenReply(std::string_view body) {
    OAuthTokens tokens;
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded()) {
        tokens.error = "the token reply is not JSON";
    } else if (!json.is_object()) {
        tokens.error = "the token reply is not a JSON object";
    } else if (json.contains("error")) {
        const auto& e = json["error"];
        tokens.error = "the token endpoint refused: " + (e.is_string() ? e.get<std::string>() : e.dump());
    } else if (!json.contains("access_token") || !json["access_token"].is_string() ||
               json["access_token"].get<std::string>().empty()) {
        tokens.error = "the token reply has no \"access_token\"";
    } else {
        tokens.accessToken = json["access_token"].get<std::string>();
        if (json.contains("refresh_token") && json["refresh_token"].is_string())
            tokens.refreshToken = json["refresh_token"].get<std::string>();
        if (json.contains("expires_in") && json["expires_in"].is_number()) {
            // Clamped before the cast: a reply may hold any number.
            const double seconds = json["expires_in"].get<double>();
            // Converting a double outside the integer's range is undefined. So -5 gives 0, 3599.9
            // gives 3599 and 1e300 gives 2147483647.
            if (!(seconds > 0))
                tokens.expiresInSeconds = 0;
            else if (seconds >= double(INT32_MAX))
                tokens.expiresInSeconds = INT32_MAX;
            else
                tokens.expiresInSeconds = int64_t(seconds);
        }
    }
    return tokens;
}

// A constructor failure is not thrown: fd_ stays -1, and waitForRedirect reports it.
OAuthLoopbackListener::OAuthLoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Bound to the loopback address, so only programs on this machine can connect.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname reads back which one it was, and so
    // has to come after bind.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    port_ = ntohs(address.sin_port);
}

OAuthLoopbackListener::~OAuthLoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
}

// Authorization and code exchange must use this exact string, trailing slash included, because the
// provider compares the two.
std::string OAuthLoopbackListener::redirectUri() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

// Blocks until a redirect, a cancel or the deadline. Other requests, such as a browser asking for
// an icon, get a 404 and the wait goes on.
OAuthRedirect OAuthLoopbackListener::waitForRedirect(double timeoutSeconds) {
    OAuthRedirect result;
    if (fd_ < 0) {
        result.error = "no loopback listener";
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!cancelled_) {
        // Computed anew on each pass from the steady clock, so stray connections do not restart
        // the timeout and a changed wall clock has no effect.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // poll gives 0 when the time is up and -1 when a signal interrupts it; both lead back to
        // the loop's own tests.
        pollfd waiting{fd_, POLLIN, 0};
        // Short waits, so that cancel() is seen soon.
        if (::poll(&waiting, 1, int(std::min<int64_t>(left.count(), 100))) <= 0) continue;
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string head;
        char buffer[4096];
        // The head only, bounded: a redirect is one short line and a few headers.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
            // A connection that stays silent for two seconds is given up, so one opened without a
            // request cannot hold the listener. What has arrived by then is still parsed; an empty
            // head counts as no GET request.
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 2000) <= 0) break;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, size_t(n));
        }
        OAuthRedirect redirect = readOAuthRedirect(head);
        // A refusal by the provider also ends the wait, since no code will follow it; the caller
        // finds the reason in the error.
        const bool isRedirect = redirect.ok() || redirect.error.rfind("the provider refused", 0) == 0;
        const std::string page =
            isRedirect ? "<html><body><p>Signed in. You can go back to zavrel.</p></body></html>"
                       : "<html><body>Not found</body></html>";
        // The length counts the bytes of the page, so the browser knows where it ends.
        const std::string reply =
            std::string(isRedirect ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
            "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size()) +
            "\r\nConnection: close\r\n\r\n" + page;
        (void)!::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::shutdown(client, SHUT_WR);
        ::close(client);
        if (isRedirect) return redirect;
    }
    result.error = cancelled_ ? "the sign-in was cancelled" : "the sign-in timed out";
    return result;
}

OAuthTokens exchangeOAuthCode(const OAuthClient& client, const std::string& code,
                              const std::string& redirectUri, const std::string& codeVerifier,
                              double timeoutSeconds) {
    // The verifier proves that this is the program that started the sign-in: the provider hashes
    // it and compares it with the challenge from the authorization URL.
    FormFields fields{{"grant_type", "authorization_code"},
                      {"code", code},
                      {"redirect_uri", redirectUri},
                      {"code_verifier", codeVerifier}};
    addClientCredentials(client, &fields);
    return postToTokenEndpoint(client, formBody(fields), timeoutSeconds);
}

OAuthTokens refreshOAuthToken(const OAuthClient& client, const std::string& refreshToken,
                              double timeoutSeconds) {
    FormFields fields{{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}};
    addClientCredentials(client, &fields);
    OAuthTokens tokens = postToTokenEndpoint(client, formBody(fields), timeoutSeconds);
    // A refresh reply may leave the refresh token out: the one used stays good.
    if (tokens.ok() && tokens.refreshToken.empty()) tokens.refreshToken = refreshToken;
    return tokens;
}

} // namespace zavrel::cloud
