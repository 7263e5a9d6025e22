#include "platform/foundation/URLRequest.h"

#include <cstdio>
#include <curl/curl.h>
#include <mutex>
#include <strings.h>

namespace zavrel::foundation {
namespace {

struct Transfer {
    const URLRequest* request = nullptr;
    URLResponse* response = nullptr;
    FILE* file = nullptr;
    bool fileFailed = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->file) {
        if (std::fwrite(data, 1, n, t->file) != n) {
            t->fileFailed = true;
            return 0; // makes libcurl stop with a write error
        }
    } else {
        t->response->body.append(data, n);
    }
    t->response->bytesReceived += int64_t(n);
    return n;
}

std::string trim(std::string s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        t->response->headers.clear(); // a new response (after a redirect or a 100 Continue)
        return n;
    }
    size_t colon = line.find(':');
    if (colon != std::string::npos)
        t->response->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return n;
}

int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->request->progress) return 0;
    return t->request->progress(int64_t(now), total > 0 ? int64_t(total) : -1) ? 0 : 1;
}

URLErrorKind kindOf(CURLcode code) {
    switch (code) {
    case CURLE_OK: return URLErrorKind::None;
    case CURLE_OPERATION_TIMEDOUT: return URLErrorKind::Timeout;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return URLErrorKind::InvalidRequest;
    case CURLE_TOO_MANY_REDIRECTS: return URLErrorKind::TooManyRedirects;
    case CURLE_ABORTED_BY_CALLBACK: return URLErrorKind::Cancelled;
    case CURLE_WRITE_ERROR: return URLErrorKind::File;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_WEIRD_SERVER_REPLY: return URLErrorKind::Connection;
    default: return URLErrorKind::Other;
    }
}

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

const char* urlErrorKindName(URLErrorKind kind) {
    switch (kind) {
    case URLErrorKind::None: return "none";
    case URLErrorKind::InvalidRequest: return "invalid request";
    case URLErrorKind::Timeout: return "time-out";
    case URLErrorKind::Connection: return "connection";
    case URLErrorKind::HttpStatus: return "HTTP status";
    case URLErrorKind::TooManyRedirects: return "too many redirects";
    case URLErrorKind::File: return "file";
    case URLErrorKind::Cancelled: return "cancelled";
    case URLErrorKind::Other: return "other";
    }
    return "other";
}

std::string URLResponse::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return {};
}

std::string urlEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

URLResponse sendSynchronousRequest(const URLRequest& request) {
    URLResponse response;
    auto fail = [&](URLErrorKind kind, std::string message) {
        response.error = kind;
        response.errorMessage = std::move(message);
        return response;
    };
    if (request.url.empty()) return fail(URLErrorKind::InvalidRequest, "empty URL");
    if (request.method.empty() || request.method.find_first_of(" \r\n") != std::string::npos)
        return fail(URLErrorKind::InvalidRequest, "bad method");
    for (const auto& [k, v] : request.headers)
        if (k.empty() || (k + v).find_first_of("\r\n") != std::string::npos)
            return fail(URLErrorKind::InvalidRequest, "bad header");

    globalInit();
    CURL* curl = curl_easy_init();
    if (!curl) return fail(URLErrorKind::Other, "cannot create a transfer");

    Transfer t;
    t.request = &request;
    t.response = &response;
    std::string partPath;
    if (!request.downloadPath.empty()) {
        partPath = request.downloadPath + ".part";
        t.file = std::fopen(partPath.c_str(), "wb");
        if (!t.file) {
            curl_easy_cleanup(curl);
            return fail(URLErrorKind::File, "cannot create " + partPath);
        }
    }

    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(request.maxRedirects));
    if (request.timeoutSeconds > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeoutSeconds * 1000));
    if (request.connectTimeoutSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutSeconds * 1000));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, request.verifyPeer ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, request.verifyPeer ? 2L : 0L);
    if (!request.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    if (request.progress) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }

    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" || !request.body.empty()) {
        if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "POST" || !request.body.empty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        }
    }

    curl_slist* headers = nullptr;
    for (const auto& [k, v] : request.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
    // libcurl would otherwise wait a second for "100 Continue" on larger bodies.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    CURLcode rc = curl_easy_perform(curl);

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = int(status);
    char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        response.effectiveUrl = effective;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    if (t.file) {
        const bool closed = std::fclose(t.file) == 0;
        if (!closed && rc == CURLE_OK) {
            t.fileFailed = true;
            rc = CURLE_WRITE_ERROR;
        }
    }

    if (rc != CURLE_OK) {
        response.error = t.fileFailed ? URLErrorKind::File : kindOf(rc);
        response.errorMessage = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    } else if (status >= 400) {
        response.error = URLErrorKind::HttpStatus;
        response.errorMessage = "HTTP status " + std::to_string(status);
    }

    if (!partPath.empty()) {
        if (response.error == URLErrorKind::None) {
            if (std::rename(partPath.c_str(), request.downloadPath.c_str()) != 0) {
                response.error = URLErrorKind::File;
                response.errorMessage = "cannot rename " + partPath;
                std::remove(partPath.c_str());
            }
        } else {
            std::remove(partPath.c_str());
        }
    }
    return response;
}

} // namespace zavrel::foundation
