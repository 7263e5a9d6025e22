/*
 * Runs one HTTP or HTTPS transfer on libcurl and turns its callbacks into delegate events. run()
 * checks the request, sets up an easy handle, drives it through a multi handle until the transfer
 * ends or cancelled_ is set, and frees the handles before it reports the outcome. The static
 * callbacks of Impl get the Impl as user data: onHeader collects the head, onBody passes it on
 * once and then the data, onRead supplies the body parts and onProgress reports the upload.
 * cancel() reaches a running transfer from another thread through the atomic cancelled_ and a
 * wake-up of the multi handle under multiMutex.
 */
#include "platform/foundation/URLConnection.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <vector>

namespace zavrel::foundation {

namespace {

// For " a b\r\n" b is 1 and e is 3, so substr(1, 3) gives "a b". A string of blanks alone has no
// first character to keep, and b is tested for that before the subtraction.
std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    const size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Folds libcurl's result codes into the few kinds a caller can act on. TLS and certificate trouble
// counts as Connection. A code not listed becomes Other, for example the CURLE_FAILED_INIT that
// run() sets when curl_multi_perform fails.
URLErrorKind kindOf(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return URLErrorKind::None;
    case CURLE_OPERATION_TIMEDOUT:
        return URLErrorKind::Timeout;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return URLErrorKind::InvalidRequest;
    case CURLE_TOO_MANY_REDIRECTS:
        return URLErrorKind::TooManyRedirects;
    // CURL_READFUNC_ABORT from onRead ends in this code too, so run() looks at readFailed before
    // it asks here.
    case CURLE_ABORTED_BY_CALLBACK:
        return URLErrorKind::Cancelled;
    case CURLE_READ_ERROR:
    case CURLE_WRITE_ERROR:
        return URLErrorKind::File;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_WEIRD_SERVER_REPLY:
        return URLErrorKind::Connection;
    default:
        return URLErrorKind::Other;
    }
}

// Connections may start on several threads at once; call_once makes the later ones wait until the
// first has finished the set-up.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // TLS writes to a peer that has gone would otherwise end the process (libcurl runs with
        // CURLOPT_NOSIGNAL and leaves SIGPIPE to the application).
        std::signal(SIGPIPE, SIG_IGN);
    });
}

// Connections are opened close-on-exec: child processes (the URL opener) must not inherit them.
curl_socket_t openSocket(void*, curlsocktype, struct curl_sockaddr* address) {
    // Passing the flag at creation leaves no moment in which another thread could fork with the
    // socket still inheritable.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// The two lowest free descriptor numbers: where the next socket pair will go.
std::pair<int, int> nextFreeDescriptors() {
    // Duplicating descriptor 0 with a minimum of 0 yields the lowest free number. With 0 to 4 in
    // use the result is {5, 6}; if descriptor 0 is closed both calls give -1, which the caller
    // skips.
    const int a = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
    // The first duplicate must still be open here, or this call would return the same number
    // again.
    const int b = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
    return {a, b};
}

// getsockopt fails on a number that is closed or is no socket, so such a number simply gives
// false.
bool isUnixStreamSocket(int fd) {
    int domain = 0, type = 0;
    socklen_t size = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX) return false;
    size = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

// A multi handle whose wake-up socket pair is close-on-exec. libcurl makes that pair without the flag
// and names it nowhere, and it takes the two lowest free numbers: those two are marked when they hold a
// pair of local stream sockets now. No other descriptor of the process is looked at; the transfer's
// own sockets come from openSocket.
CURLM* multiInitCloseOnExec() {
    // The numbers must be taken before curl_multi_init, which uses them up.
    const auto [first, second] = nextFreeDescriptors();
    CURLM* multi = curl_multi_init();
    for (int fd : {first, second}) {
        if (fd < 0 || !isUnixStreamSocket(fd)) continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    return multi;
}

} // namespace

std::string URLConnectionResponse::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    // A missing header and one with an empty value look the same to the caller.
    return {};
}

// Tries the header first. From attachment; filename="a/b.txt"; size=5 the text after "filename="
// is cut at the semicolon, loses its quotes and then its folder, leaving b.txt.
std::string URLConnectionResponse::suggestedFilename() const {
    const std::string disposition = header("Content-Disposition");
    const size_t at = disposition.find("filename=");
    if (at != std::string::npos) {
        std::string name = trim(disposition.substr(at + 9));
        const size_t semi = name.find(';');
        if (semi != std::string::npos) name = trim(name.substr(0, semi));
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        // Only the last component: a server must not steer the name into another folder.
        const size_t slash = name.find_last_of("/\\");
        if (slash != std::string::npos) name = name.substr(slash + 1);
        // A name that is empty or means a folder is not used; the URL decides instead.
        if (!name.empty() && name != "." && name != "..") return name;
    }
    std::string path = url;
    const size_t scheme = path.find("://");
    if (scheme != std::string::npos) path = path.substr(scheme + 3);
    // The query goes before the search for slashes, since it may hold some itself:
    // host/d/a.zip?p=x/y becomes host/d/a.zip and in the end a.zip.
    const size_t query = path.find_first_of("?#");
    if (query != std::string::npos) path = path.substr(0, query);
    const size_t slash = path.find('/');
    // Without a path only the host is left, which must not pass for a file name. A path that ends
    // in a slash gives an empty name as well.
    if (slash == std::string::npos) return {};
    path = path.substr(slash);
    const size_t last = path.find_last_of('/');
    return path.substr(last + 1);
}

// run() announces this sum as the length of the body, so it must be known before anything is sent.
// In a part with a filePath the bytes are ignored, as in onRead.
int64_t URLConnection::bodySize(const std::vector<URLBodyPart>& parts) {
    int64_t total = 0;
    for (const auto& part : parts) {
        if (part.filePath.empty()) {
            total += int64_t(part.bytes.size());
            continue;
        }
        struct stat st {};
        // Only a regular file has a size that can be announced; a folder, pipe or device counts as
        // unreadable.
        if (::stat(part.filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        total += int64_t(st.st_size);
    }
    return total;
}

// The state of one exchange. libcurl calls the callbacks on the thread inside run(), so only multi
// needs the mutex. Nothing resets the part position or responseSent, which is why a connection
// serves for a single run.
struct URLConnection::Impl {
    URLRequest request;
    std::vector<URLBodyPart> parts;
    URLConnectionDelegate* delegate;
    URLConnection* owner = nullptr;

    CURLM* multi = nullptr;
    std::mutex multiMutex; // guards multi against cancel() while run() tears it down

    // Reading the body parts.
    size_t partIndex = 0;
    // Place within the bytes of the current part; a file part keeps its place in file instead.
    size_t partOffset = 0;
    FILE* file = nullptr;
    bool readFailed = false;

    URLConnectionResponse response;
    bool responseSent = false;
    bool newHead = true;
    // Last upload count reported. libcurl calls onProgress again and again with unchanged numbers,
    // and this drops the repeats.
    int64_t lastSent = -1;
    CURL* easy = nullptr;

    // Asked before delegate calls, since the delegate may cancel from within an event.
    bool live() const { return !owner->cancelled_; }

    // Called by onBody for the first chunk and by run() after a success, so a response without a
    // body is reported too. It reads from the easy handle and must therefore come before
    // curl_easy_cleanup.
    void sendResponseOnce() {
        if (responseSent) return;
        responseSent = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        response.status = int(status);
        char* effective = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            response.url = effective;
        if (live()) delegate->didReceiveResponse(response);
    }

    // libcurl hands over one complete header line per call, not ended by a null. Returning a count
    // other than n would fail the transfer.
    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        const std::string line(data, n);
        if (line.rfind("HTTP/", 0) == 0) {
            self->response.headers.clear(); // a new head (after a redirect)
            return n;
        }
        // Splits at the first colon only, so "Location: a:b" gives the value "a:b". The blank line
        // that ends a head has no colon and is passed over.
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
            self->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        return n;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        // A count below n makes libcurl give up with CURLE_WRITE_ERROR; run() reports nothing
        // then, because cancelled_ is set.
        if (!self->live()) return 0;
        self->sendResponseOnce();
        // Asked again because didReceiveResponse may just have cancelled.
        if (n && self->live()) self->delegate->didReceiveData(data, n);
        return n;
    }

    // Fills the buffer across part borders and returns 0, the end of the body, once the parts are
    // used up. With parts of 3 and 5 bytes and room for 6, the first call takes 3 and 3 and leaves
    // partOffset at 3; the next call returns the last 2.
    static size_t onRead(char* buffer, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t room = size * count;
        size_t filled = 0;
        while (filled < room && self->partIndex < self->parts.size()) {
            const URLBodyPart& part = self->parts[self->partIndex];
            if (part.filePath.empty()) {
                const size_t take = std::min(room - filled, part.bytes.size() - self->partOffset);
                std::copy_n(part.bytes.data() + self->partOffset, take, buffer + filled);
                filled += take;
                self->partOffset += take;
                // Bytes left over mean that the buffer is full. An empty part does not stop here
                // but moves on to the next.
                if (self->partOffset < part.bytes.size()) break;
            } else {
                // Opened when its turn comes and kept open between calls, so at most one body file
                // is open at a time.
                if (!self->file) self->file = std::fopen(part.filePath.c_str(), "rbe");
                if (!self->file) {
                    self->readFailed = true;
                    return CURL_READFUNC_ABORT;
                }
                const size_t got = std::fread(buffer + filled, 1, room - filled, self->file);
                filled += got;
                // The file may hold more, so it stays open. If it ended exactly here, the next
                // call reads 0 bytes and moves on.
                if (got > 0 && filled == room) break;
                // A short read is either an error or the end of the file; only ferror tells them
                // apart.
                if (std::ferror(self->file)) {
                    self->readFailed = true;
                    return CURL_READFUNC_ABORT;
                }
                std::fclose(self->file);
                self->file = nullptr;
            }
            ++self->partIndex;
            self->partOffset = 0;
        }
        return filled;
    }

    // A result other than 0 aborts the transfer, so a cancel takes effect even while no data
    // arrives. ulTotal is 0 when nothing is uploaded, and then no event is sent.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow) {
        auto* self = static_cast<Impl*>(user);
        if (!self->live()) return 1;
        if (ulTotal > 0 && ulNow != self->lastSent && ulNow > 0) {
            self->lastSent = ulNow;
            self->delegate->didSendBodyData(int64_t(ulNow), int64_t(ulTotal));
        }
        return 0;
    }

    // Adds the configured CA file to the system store instead of replacing it.
    static CURLcode onSslContext(CURL*, void* sslCtx, void* user) {
        auto* self = static_cast<Impl*>(user);
        // The store belongs to the SSL context and must not be freed here. An unreadable CA file
        // fails the connection instead of going on without it.
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
        if (!store || X509_STORE_load_file(store, self->request.caFile.c_str()) != 1)
            return CURLE_SSL_CACERT_BADFILE;
        return CURLE_OK;
    }
};

URLConnection::URLConnection(URLRequest request, std::vector<URLBodyPart> bodyParts,
                             URLConnectionDelegate* delegate)
    : impl_(std::make_unique<Impl>()) {
    impl_->request = std::move(request);
    impl_->parts = std::move(bodyParts);
    impl_->delegate = delegate;
    impl_->owner = this;
}

URLConnection::~URLConnection() {
    if (impl_->file) std::fclose(impl_->file);
}

// The flag is set before the wake-up, so run() finds it when curl_multi_poll returns. Without a
// multi handle, before or after the transfer, the flag alone does the work.
void URLConnection::cancel() {
    cancelled_ = true;
    std::lock_guard lock(impl_->multiMutex);
    if (impl_->multi) curl_multi_wakeup(impl_->multi);
}

void URLConnection::run() {
    Impl& d = *impl_;
    URLConnectionDelegate& delegate = *d.delegate;
    auto fail = [&](URLErrorKind kind, const std::string& message) {
        if (!cancelled_) delegate.didFailWithError(kind, message);
    };
    const URLRequest& request = d.request;
    if (request.url.empty()) return fail(URLErrorKind::InvalidRequest, "empty URL");
    // The method goes into the request line as it is, where a blank or line break would start
    // another field or line.
    if (request.method.empty() || request.method.find_first_of(" \r\n") != std::string::npos)
        return fail(URLErrorKind::InvalidRequest, "bad method");
    for (const auto& [k, v] : request.headers)
        if (k.empty() || (k + v).find_first_of("\r\n") != std::string::npos)
            return fail(URLErrorKind::InvalidRequest, "bad header");
    // Measured before connecting, so that a missing file fails early; -1 without parts means that
    // nothing is streamed.
    const int64_t streamed = d.parts.empty() ? -1 : bodySize(d.parts);
    if (!d.parts.empty() && streamed < 0)
        return fail(URLErrorKind::File, "a file of the request body cannot be read");

    globalInit();
    CURL* curl = curl_easy_init();
    d.easy = curl;
    // libcurl writes here only on some errors, so an empty text at the end means that
    // curl_easy_strerror has to supply the message. The buffer must outlive the handle.
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    // Another scheme, in the URL or in a redirect, ends in CURLE_UNSUPPORTED_PROTOCOL and so in
    // InvalidRequest.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(request.maxRedirects));
    if (request.timeoutSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeoutSeconds * 1000));
    if (request.connectTimeoutSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutSeconds * 1000));
    if (request.idleTimeoutSeconds > 0) {
        // Gives up when the rate stays below one byte a second for the given time. The option
        // takes whole seconds and 0 would switch it off, so 0.2 is rounded up to 1.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(std::ceil(request.idleTimeoutSeconds)));
    }
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, request.verifyPeer ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, request.verifyPeer ? 2L : 0L);
    if (!request.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &Impl::onSslContext);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &d);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &d);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &d);
    // libcurl leaves the progress callback off by default; without this line onProgress would
    // never run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const bool hasBody = !d.parts.empty() || !request.body.empty();
    // HEAD needs its own option: under a mere custom name libcurl would wait for a body that does
    // not come.
    if (request.method == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (request.method != "GET" && request.method != "POST")
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // A PUT with a body takes its name from CURLOPT_CUSTOMREQUEST and its body from the POST
    // options. A POST without a body comes here too and announces a length of 0.
    if (request.method != "HEAD" && (request.method == "POST" || hasBody)) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        if (!d.parts.empty()) {
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Impl::onRead);
            curl_easy_setopt(curl, CURLOPT_READDATA, &d);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(streamed));
        } else {
            // The explicit size lets the body contain null bytes. libcurl does not copy
            // CURLOPT_POSTFIELDS, so request.body has to stay unchanged until the transfer is
            // over.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        }
    }
    curl_slist* headers = nullptr;
    // curl_slist_append copies the text, so the temporary strings may go at once. The list itself
    // is not copied and is freed only after the easy handle.
    for (const auto& [k, v] : request.headers)
        headers = curl_slist_append(headers, v.empty() ? (k + ":").c_str() : (k + ": " + v).c_str());
    headers = curl_slist_append(headers, "Expect:"); // no one-second wait for "100 Continue"
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    CURLM* multi = multiInitCloseOnExec();
    curl_multi_add_handle(multi, curl);
    {
        // From here on cancel() can wake the loop; an earlier cancel is caught by the loop
        // condition.
        std::lock_guard lock(d.multiMutex);
        d.multi = multi;
    }
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done && !cancelled_) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        // Sleeps until a socket is ready, cancel() wakes it or a second has passed. A wake-up sent
        // just before this call is not lost: it makes the poll return at once.
        if (!done && !cancelled_) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    {
        // Cleared under the lock before the clean-up, so cancel() finds either a live handle or
        // null.
        std::lock_guard lock(d.multiMutex);
        d.multi = nullptr;
    }
    if (done && result == CURLE_OK) d.sendResponseOnce(); // an empty body still has a head
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    d.easy = nullptr;
    // Still open when the transfer ended in the middle of a file part.
    if (d.file) {
        std::fclose(d.file);
        d.file = nullptr;
    }
    // Checked before the result, so a cancel that arrives as the transfer completes still holds
    // back the final event.
    if (cancelled_) return;
    if (result == CURLE_OK)
        delegate.didFinishLoading();
    else
        fail(d.readFailed ? URLErrorKind::File : kindOf(result),
             errbuf[0] ? errbuf : curl_easy_strerror(result));
}

} // namespace zavrel::foundation
