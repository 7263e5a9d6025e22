// TLS over the transport's stream sockets (OpenSSL), used by the transport only.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/net/tnet_types.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_store_st X509_STORE;

// One TLS connection. `mutex` serialises every call on `ssl`: the receive thread reads while senders write.
struct tnet_tls_conn_t {
    std::mutex mutex;
    SSL* ssl = nullptr;
    bool handshaking = false;
    bool closed = false; // the descriptor may already serve another socket: no more calls on ssl
    ~tnet_tls_conn_t();
};

// Client (verify: check the server against the CA file, or the system's store without one) or server
// (presents cert and key; verify: asks clients for a certificate checked against the CA file) context.
// Null on failure (logged).
SSL_CTX* tnet_tls_ctx_create(bool server, const std::string& ca, const std::string& cert,
                             const std::string& key, bool verify);
void tnet_tls_ctx_free(SSL_CTX** ctx);
// The context's trust store (borrowed). Client contexts with the same CA file (or none) share one,
// read once per process.
X509_STORE* tnet_tls_ctx_trust_store(SSL_CTX* ctx);

// Client handshake on a connected descriptor, waiting up to timeout_ms. Null on failure (logged).
std::shared_ptr<tnet_tls_conn_t> tnet_tls_connect(SSL_CTX* ctx, tnet_fd_t fd, const char* host, bool verify,
                                                  int timeout_ms);
// Server side: the handshake is then driven by tnet_tls_handshake_step as bytes arrive.
std::shared_ptr<tnet_tls_conn_t> tnet_tls_accept_begin(SSL_CTX* ctx, tnet_fd_t fd);
// 1 when the handshake is done, 0 when it needs more bytes, -1 on failure.
int tnet_tls_handshake_step(tnet_tls_conn_t* conn);
// Reads every decrypted byte available now into out. 0, or -1 when the connection ended (closed or failed).
int tnet_tls_read_available(tnet_tls_conn_t* conn, std::vector<uint8_t>* out);
// Writes all bytes, waiting for room up to 5 s in total. Returns `size`, or 0 when they did not all go
// out: the session is then closed and the stream shut down rather than left with part of a message.
tsk_size_t tnet_tls_write(tnet_tls_conn_t* conn, tnet_fd_t fd, const void* data, tsk_size_t size);
// Sends close_notify (best effort) and ends the session; with *fd valid, closes it too, under the session's
// lock so that the receive thread cannot read a reused descriptor.
void tnet_tls_close(tnet_tls_conn_t* conn, tnet_fd_t* fd);
