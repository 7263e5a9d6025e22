#include "kit/net/tnet_tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <tuple>

#include "kit/base/tsk_debug.h"
#include "kit/net/tnet_private.h"
#include "kit/net/tnet_utils.h"

namespace {

constexpr int kWriteWaitMs = 5000;
// Decrypted bytes read from one connection per wake-up of the receive thread.
constexpr size_t kReadBatchSize = 1024 * 1024;

void log_ssl_error(const char* what) {
    char text[256] = "unknown";
    const unsigned long e = ERR_get_error();
    if (e) {
        ERR_error_string_n(e, text, sizeof(text));
    }
    ERR_clear_error();
    TSK_DEBUG_ERROR("%s: %s", what, text);
}

std::shared_ptr<tnet_tls_conn_t> new_conn(SSL_CTX* ctx, tnet_fd_t fd) {
    if (!ctx || fd < 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    auto conn = std::make_shared<tnet_tls_conn_t>();
    conn->ssl = SSL_new(ctx);
    if (!conn->ssl || SSL_set_fd(conn->ssl, fd) != 1) {
        log_ssl_error("SSL_new");
        return nullptr;
    }
    return conn;
}

// Client trust stores, shared by every client context and kept for the process's life: the system's
// store, with the CA file given besides it (a server trusts that file alone). Each context read and decoded
// the whole system bundle otherwise. A CA file is known by its path and what stat says of it, so a file
// replaced is read anew.
using StoreKey = std::tuple<std::string, ino_t, off_t, int64_t, long>;

// Made on first use, after OpenSSL set up its own exit handler, so it is freed before OpenSSL cleans up.
struct ClientStores {
    std::mutex mutex; // guards byKey
    std::map<StoreKey, X509_STORE*> byKey;
    ~ClientStores() {
        for (const auto& entry : byKey)
            X509_STORE_free(entry.second);
    }
};

ClientStores& client_stores() {
    static ClientStores stores;
    return stores;
}

X509_STORE* client_store(const std::string& ca) {
    StoreKey key{ca, 0, 0, 0, 0};
    struct stat st {};
    if (!ca.empty() && ::stat(ca.c_str(), &st) == 0) {
        key = {ca, st.st_ino, st.st_size, (int64_t)st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
    ClientStores& stores = client_stores();
    std::lock_guard<std::mutex> lock(stores.mutex);
    const auto it = stores.byKey.find(key);
    if (it != stores.byKey.end()) {
        return it->second;
    }
    X509_STORE* store = X509_STORE_new();
    if (!store || (!ca.empty() && X509_STORE_load_file(store, ca.c_str()) != 1) ||
        X509_STORE_set_default_paths(store) != 1) {
        X509_STORE_free(store);
        return nullptr;
    }
    stores.byKey.emplace(key, store);
    return store;
}

} // namespace

X509_STORE* tnet_tls_ctx_trust_store(SSL_CTX* ctx) {
    return ctx ? SSL_CTX_get_cert_store(ctx) : nullptr;
}

tnet_tls_conn_t::~tnet_tls_conn_t() {
    if (ssl) {
        SSL_free(ssl);
    }
}

SSL_CTX* tnet_tls_ctx_create(bool server, const std::string& ca, const std::string& cert,
                             const std::string& key, bool verify) {
    tnet_private::ignore_sigpipe();
    SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (!ctx) {
        log_ssl_error("SSL_CTX_new");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (!cert.empty() && SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1) {
        log_ssl_error("Cannot load the TLS certificate");
        SSL_CTX_free(ctx);
        return nullptr;
    }
    if (!key.empty() && (SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
                         SSL_CTX_check_private_key(ctx) != 1)) {
        log_ssl_error("Cannot load the TLS private key");
        SSL_CTX_free(ctx);
        return nullptr;
    }
    if (server && cert.empty()) {
        TSK_DEBUG_ERROR("A TLS server needs a certificate");
        SSL_CTX_free(ctx);
        return nullptr;
    }
    if (verify) {
        // A client trusts the system's store and, besides it, the CA it was given; a server the CA only.
        bool loaded;
        if (server) {
            loaded = ca.empty() ? SSL_CTX_set_default_verify_paths(ctx) == 1
                                : SSL_CTX_load_verify_locations(ctx, ca.c_str(), nullptr) == 1;
        } else if (X509_STORE* store = client_store(ca)) {
            SSL_CTX_set1_cert_store(ctx, store);
            loaded = true;
        } else {
            loaded = false;
        }
        if (!loaded) {
            log_ssl_error("Cannot load the TLS CA");
            SSL_CTX_free(ctx);
            return nullptr;
        }
        SSL_CTX_set_verify(
            ctx, server ? (SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT) : SSL_VERIFY_PEER, nullptr);
    } else {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    }
    return ctx;
}

void tnet_tls_ctx_free(SSL_CTX** ctx) {
    if (ctx && *ctx) {
        SSL_CTX_free(*ctx);
        *ctx = nullptr;
    }
}

std::shared_ptr<tnet_tls_conn_t> tnet_tls_connect(SSL_CTX* ctx, tnet_fd_t fd, const char* host, bool verify,
                                                  int timeout_ms) {
    auto conn = new_conn(ctx, fd);
    if (!conn) {
        return nullptr;
    }
    if (host && *host) {
        if (!tnet_is_ipv4(host) && !tnet_is_ipv6(host)) {
            SSL_set_tlsext_host_name(conn->ssl, host);
        }
        if (verify) {
            // The certificate must name the host (or carry its address).
            X509_VERIFY_PARAM* param = SSL_get0_param(conn->ssl);
            if (tnet_is_ipv4(host) || tnet_is_ipv6(host)) {
                X509_VERIFY_PARAM_set1_ip_asc(param, host);
            } else {
                X509_VERIFY_PARAM_set1_host(param, host, 0);
            }
        }
    }
    SSL_set_connect_state(conn->ssl);
    const uint64_t deadline = tnet_private::now_ms() + (uint64_t)timeout_ms;
    for (;;) {
        const int ret = SSL_do_handshake(conn->ssl);
        if (ret == 1) {
            return conn;
        }
        const int err = SSL_get_error(conn->ssl, ret);
        const uint64_t now = tnet_private::now_ms();
        if ((err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) && now < deadline) {
            const int left = (int)(deadline - now);
            if ((err == SSL_ERROR_WANT_READ ? tnet_sockfd_waitUntilReadable(fd, left)
                                            : tnet_sockfd_waitUntilWritable(fd, left)) == 0) {
                continue;
            }
        }
        const long verify_result = SSL_get_verify_result(conn->ssl);
        if (verify_result != X509_V_OK) {
            TSK_DEBUG_ERROR("TLS: the server's certificate is refused: %s",
                            X509_verify_cert_error_string(verify_result));
        }
        log_ssl_error("TLS handshake failed");
        return nullptr;
    }
}

std::shared_ptr<tnet_tls_conn_t> tnet_tls_accept_begin(SSL_CTX* ctx, tnet_fd_t fd) {
    auto conn = new_conn(ctx, fd);
    if (!conn) {
        return nullptr;
    }
    SSL_set_accept_state(conn->ssl);
    conn->handshaking = true;
    return conn;
}

int tnet_tls_handshake_step(tnet_tls_conn_t* conn) {
    std::lock_guard<std::mutex> lock(conn->mutex);
    if (conn->closed) {
        return -1;
    }
    const int ret = SSL_do_handshake(conn->ssl);
    if (ret == 1) {
        conn->handshaking = false;
        return 1;
    }
    const int err = SSL_get_error(conn->ssl, ret);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        return 0;
    }
    log_ssl_error("TLS handshake with a client failed");
    return -1;
}

int tnet_tls_read_available(tnet_tls_conn_t* conn, std::vector<uint8_t>* out) {
    std::lock_guard<std::mutex> lock(conn->mutex);
    if (conn->closed) {
        return -1;
    }
    uint8_t buf[16384];
    // Drain what OpenSSL holds (buffered records do not wake poll again), but stop at a bound once it holds
    // nothing more: the rest waits on the socket, so a peer that keeps sending cannot keep the receive
    // thread on this connection.
    for (;;) {
        const int n = SSL_read(conn->ssl, buf, sizeof(buf));
        if (n > 0) {
            out->insert(out->end(), buf, buf + n);
            if (out->size() >= kReadBatchSize && SSL_pending(conn->ssl) == 0) {
                return 0;
            }
            continue;
        }
        const int err = SSL_get_error(conn->ssl, n);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            return 0;
        }
        if (err != SSL_ERROR_ZERO_RETURN) {
            ERR_clear_error();
        }
        return -1; // close_notify, a reset or a protocol error
    }
}

tsk_size_t tnet_tls_write(tnet_tls_conn_t* conn, tnet_fd_t fd, const void* data, tsk_size_t size) {
    const uint64_t deadline = tnet_private::now_ms() + kWriteWaitMs;
    tsk_size_t sent = 0;
    while (sent < size) {
        int err;
        {
            std::lock_guard<std::mutex> lock(conn->mutex);
            if (conn->closed) {
                break;
            }
            const int n = SSL_write(conn->ssl, static_cast<const uint8_t*>(data) + sent,
                                    (int)TSK_MIN(size - sent, (tsk_size_t)1 << 20));
            if (n > 0) {
                sent += (tsk_size_t)n;
                continue;
            }
            err = SSL_get_error(conn->ssl, n);
        }
        // Wait without the lock so the receive thread can keep reading meanwhile.
        const uint64_t now = tnet_private::now_ms();
        if ((err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) && now < deadline &&
            (err == SSL_ERROR_WANT_WRITE ? tnet_sockfd_waitUntilWritable(fd, (int)(deadline - now))
                                         : tnet_sockfd_waitUntilReadable(fd, 10)) != TNET_ERROR_SYSTEM) {
            continue;
        }
        log_ssl_error("TLS write failed");
        break;
    }
    if (sent != size) {
        // Part of a record stream cannot be taken back: the connection ends here.
        {
            std::lock_guard<std::mutex> lock(conn->mutex);
            conn->closed = true;
        }
        tnet_sockfd_fail_stream(fd);
        return 0;
    }
    return sent;
}

void tnet_tls_close(tnet_tls_conn_t* conn, tnet_fd_t* fd) {
    std::lock_guard<std::mutex> lock(conn->mutex);
    if (conn->ssl && !conn->handshaking && !conn->closed) {
        SSL_shutdown(conn->ssl);
    }
    ERR_clear_error();
    conn->closed = true;
    if (fd && *fd >= 0) {
        tnet_sockfd_close(fd);
    }
}
