/*
 * Uploads a file's parts in parallel from one worker thread and reports back on the main thread.
 * start() builds a Transfer with a body and an easy handle per part and hands it to run(), which
 * drives the handles, posts the percentage and folds the parts' answers into one status. The
 * uploader, the worker and the posted closures share the Transfer, so it lives until the last of
 * them lets go. Its cancelled flag both ends the worker's loop and silences reports already
 * posted; its finished flag lets the next start() join the old worker.
 */
#include "screens/sharing/VideoUploader.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/RunLoop.h"

namespace zavrel::sharing {

namespace {

// One part's request body: head, the file's byte range, tail, read in order.
struct PartBody {
    std::string head, tail;
    std::string path;
    int64_t offset = 0, length = 0;
    int64_t position = 0; // of the whole body
    FILE* file = nullptr;
    bool failed = false;
    int64_t total() const { return int64_t(head.size()) + length + int64_t(tail.size()); }
    int64_t sent = 0;
    curl_slist* headers = nullptr;
    CURL* easy = nullptr;
    int status = -1; // -1 not answered yet

    // The easy handle is not freed here: run() cleans it up while the header list it points to
    // still exists.
    ~PartBody() {
        if (file) std::fclose(file);
        if (headers) curl_slist_free_all(headers);
    }

    // Fills libcurl's buffer across the seams. With a head of 500 bytes, 1000 file bytes and a
    // tail of 30, a first call with room for 600 gets the head and 100 file bytes; at position
    // 1530 nothing is left, and the 0 returned ends the body.
    size_t read(char* out, size_t room) {
        size_t written = 0;
        while (written < room) {
            const int64_t headSize = int64_t(head.size());
            if (position < headSize) {
                const size_t n = size_t(std::min<int64_t>(headSize - position, int64_t(room - written)));
                std::memcpy(out + written, head.data() + position, n);
                written += n;
                position += int64_t(n);
            } else if (position < headSize + length) {
                // Opened on first need, so a part still sending its head holds no descriptor and
                // an empty last part never opens the file.
                if (!file) {
                    file = std::fopen(path.c_str(), "rb");
                    if (!file || fseeko(file, off_t(offset), SEEK_SET) != 0) {
                        failed = true;
                        return CURL_READFUNC_ABORT;
                    }
                }
                const size_t want =
                    size_t(std::min<int64_t>(headSize + length - position, int64_t(room - written)));
                // A short read is fine, as the loop asks again; only zero bytes abort, since the
                // announced length could no longer be met.
                const size_t got = std::fread(out + written, 1, want, file);
                if (got == 0) { // the file shrank under us
                    failed = true;
                    return CURL_READFUNC_ABORT;
                }
                written += got;
                position += int64_t(got);
            } else {
                const int64_t at = position - headSize - length;
                if (at >= int64_t(tail.size())) break;
                const size_t n =
                    size_t(std::min<int64_t>(int64_t(tail.size()) - at, int64_t(room - written)));
                std::memcpy(out + written, tail.data() + at, n);
                written += n;
                position += int64_t(n);
            }
        }
        return written;
    }
};

size_t readBody(char* out, size_t size, size_t count, void* user) {
    return static_cast<PartBody*>(user)->read(out, size * count);
}

// The answer's text is not used, only its status. The full size must be returned, as libcurl takes
// a smaller count for a write error.
size_t dropData(char*, size_t size, size_t count, void*) {
    return size * count;
}

} // namespace

struct VideoUploader::Transfer {
    std::vector<std::unique_ptr<PartBody>> parts;
    PercentHandler onPercent;
    ResultHandler onResult;
    long silenceLimit = 60;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    CURLM* multi = nullptr;
    std::mutex multiMutex; // guards multi against cancel() while the worker tears it down
};

VideoUploader::~VideoUploader() {
    cancel();
    std::lock_guard lock(mutex_);
    if (worker_.joinable()) worker_.join();
}

bool VideoUploader::busy() const {
    std::lock_guard lock(mutex_);
    return transfer_ && !transfer_->finished;
}

// The caller holds mutex_. Clears a transfer that ran to its end so that start() can reuse
// worker_; assigning to a thread that is still joinable would terminate the program.
void VideoUploader::joinFinished() {
    if (transfer_ && transfer_->finished && worker_.joinable()) {
        worker_.join();
        transfer_.reset();
    }
}

bool VideoUploader::start(const std::string& filePath, VideoUploadValues values, PercentHandler onPercent,
                          ResultHandler onResult) {
    std::lock_guard lock(mutex_);
    joinFinished();
    if (transfer_) return false;
    struct stat st {};
    if (::stat(filePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (FILE* probe = std::fopen(filePath.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        return false;
    }
    const auto plan = planVideoParts(int64_t(st.st_size));
    // Set before the heads are built, because each head carries the count as file_num.
    values.count = int(plan.size());
    auto transfer = std::make_shared<Transfer>();
    transfer->onPercent = std::move(onPercent);
    transfer->onResult = std::move(onResult);
    transfer->silenceLimit = silenceLimit_;
    for (const auto& part : plan) {
        auto body = std::make_unique<PartBody>();
        body->head = videoPartBodyHead(values, part.index, part.length);
        body->tail = videoPartBodyTail();
        body->path = filePath;
        body->offset = part.offset;
        body->length = part.length;
        transfer->parts.push_back(std::move(body));
    }
    const std::string url = videoUploadUrl(values.server);
    for (auto& part : transfer->parts) {
        CURL* easy = curl_easy_init();
        part->easy = easy;
        part->headers = curl_slist_append(part->headers, "Connection: Keep-Alive");
        part->headers =
            curl_slist_append(part->headers, ("Content-Type: " + videoUploadContentType()).c_str());
        // An empty Expect header stops libcurl from announcing a large body with 100-continue and
        // waiting for the go-ahead.
        part->headers = curl_slist_append(part->headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(part->total()));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(easy, CURLOPT_READDATA, part.get());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, part->headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, dropData);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, transfer->silenceLimit);
        // Less than 1 byte a second for silenceLimit seconds fails the part; the total time has no
        // limit, so a slow but steady upload goes on.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, transfer->silenceLimit);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, part.get());
    }
    transfer_ = transfer;
    worker_ = std::thread(run, transfer);
    return true;
}

// Blocks until the worker is gone. Holding mutex_ while joining cannot deadlock, since run()
// itself takes only multiMutex.
void VideoUploader::cancel() {
    std::lock_guard lock(mutex_);
    if (!transfer_) return;
    // Set before multi is looked at: if the worker has not published its handle yet there is
    // nothing to wake, but its loop will see the flag.
    transfer_->cancelled = true;
    {
        std::lock_guard multiLock(transfer_->multiMutex);
        if (transfer_->multi) curl_multi_wakeup(transfer_->multi);
    }
    // The worker stops within a moment; join it so that a next start finds us idle.
    if (worker_.joinable()) worker_.join();
    transfer_.reset();
}

void VideoUploader::run(std::shared_ptr<Transfer> transfer) {
    CURLM* multi = curl_multi_init();
    {
        std::lock_guard lock(transfer->multiMutex);
        transfer->multi = multi;
    }
    for (auto& part : transfer->parts)
        curl_multi_add_handle(multi, part->easy);
    int64_t total = 0;
    for (auto& part : transfer->parts)
        total += part->total();

    // Reports reach the main thread only while this transfer has not been cancelled there.
    auto post = [transfer](std::function<void()> fn) {
        foundation::dispatchMain([transfer, fn = std::move(fn)] {
            if (!transfer->cancelled) fn();
        });
    };

    // No percentage equals -1, so the first pass reports even 0.
    int lastPercent = -1;
    int running = int(transfer->parts.size());
    while (running > 0 && !transfer->cancelled) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            PartBody* part = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&part));
            // A failed part keeps code 0 and becomes status 0, while -1 remains on a part that
            // never ended; the result below counts both as 0.
            long code = 0;
            if (msg->data.result == CURLE_OK)
                curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &code);
            else
                TSK_DEBUG_WARN("video part upload failed: %s", curl_easy_strerror(msg->data.result));
            part->status = int(code);
        }
        int64_t sent = 0;
        for (auto& part : transfer->parts) {
            curl_off_t up = 0;
            curl_easy_getinfo(part->easy, CURLINFO_SIZE_UPLOAD_T, &up);
            sent += int64_t(up);
        }
        const int percent = uploadPercent(sent, total);
        if (percent != lastPercent) {
            lastPercent = percent;
            post([transfer, percent] {
                if (transfer->onPercent) transfer->onPercent(float(percent));
            });
        }
        // Sleeps until a socket is ready, cancel() wakes it or 500 ms pass.
        if (running > 0) curl_multi_poll(multi, nullptr, 0, 500, nullptr);
    }

    // The first in part order decides, not the first in time: answers 200, 500 and none give 500,
    // while 200, none and 500 give 0.
    int status = 200;
    for (auto& part : transfer->parts) {
        const int answered = part->status < 0 ? 0 : part->status;
        if (answered != 200) {
            status = answered;
            break;
        }
    }
    {
        // From here on cancel() finds no handle to wake, so the cleanup below cannot free it in
        // the middle of curl_multi_wakeup().
        std::lock_guard lock(transfer->multiMutex);
        transfer->multi = nullptr;
    }
    // The order matters to libcurl: each easy handle leaves the multi handle before it is freed,
    // and the multi handle goes last.
    for (auto& part : transfer->parts) {
        curl_multi_remove_handle(multi, part->easy);
        curl_easy_cleanup(part->easy);
        part->easy = nullptr;
    }
    curl_multi_cleanup(multi);
    // Finished before the result is posted, so that its handler may start the next video at once.
    transfer->finished = true;
    if (!transfer->cancelled)
        post([transfer, status] {
            if (transfer->onResult) transfer->onResult(status);
        });
}

} // namespace zavrel::sharing
