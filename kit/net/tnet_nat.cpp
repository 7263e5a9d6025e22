/*
 * Learns the public address a STUN server sees for a local UDP socket. A context holds the server,
 * credentials, timing and the addresses learnt so far, all under one mutex. A binding copies those
 * settings, resolves the server in the socket's family, runs a blocking request and answer
 * exchange on the caller's thread, and stores the mapped address under a new id. That id then
 * serves to read the address and finally to drop it. The exchange itself uses no context, so it
 * can also be run directly on a socket. A server must be set before the first binding.
 */
#include "kit/net/tnet_nat.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "kit/base/tsk_debug.h"
#include "kit/net/tnet_private.h"
#include "kit/net/tnet_stun.h"
#include "kit/net/tnet_utils.h"

namespace {

constexpr int kDefaultRtoMs = 500;
// Fewer than RFC 5389's seven: a missing server must not hold a call set-up for 40 s.
constexpr int kDefaultRc = 3;
// Caps the doubled waits only: a first wait set above this value is used in full.
constexpr int kMaxWaitMs = 1600;
constexpr const char* kSoftware = "zavrel kit";

// Lives behind a pointer because nat_ctor gets raw memory and runs no C++ constructor on the
// context struct. New members that need construction belong here.
struct NatState {
    std::mutex mutex; // guards everything below
    tnet_socket_type_t type = tnet_socket_type_udp_ipv4;
    std::string username;
    std::string password;
    std::string server;
    tnet_port_t port = 3478;
    int rto_ms = kDefaultRtoMs;
    int rc = kDefaultRc;
    // Ids count up and are not reused after an unbind, so a stale id finds nothing rather than
    // another socket's address.
    tnet_stun_binding_id_t next_id = 1;
    std::map<tnet_stun_binding_id_t, tnet_sockaddr_t> bindings;
};

// Serialises the request anew on each call. A null key sends it without credentials. A send that
// reports zero bytes counts as a failure, like a negative result.
int send_request(tnet_fd_t fd, const struct sockaddr* server, const tnet_stun_pkt_t& req,
                 const std::string* key) {
    std::vector<uint8_t> bytes;
    int ret = tnet_stun_pkt_write(&req, key, tsk_true, &bytes);
    if (ret == 0 && tnet_sockfd_sendto(fd, server, bytes.data(), bytes.size()) <= 0) {
        ret = TNET_ERROR_SYSTEM;
    }
    return ret;
}

} // namespace

struct tnet_nat_context_s {
    TSK_DECLARE_OBJECT;
    NatState* state;
};

namespace {

void* nat_ctor(void* self, va_list* app) {
    auto* ctx = static_cast<tnet_nat_context_t*>(self);
    ctx->state = new NatState();
    // The arguments must be read in the order and with the types tnet_nat_context_create passes
    // them. The enum travels as an int.
    ctx->state->type = (tnet_socket_type_t)va_arg(*app, int);
    const char* username = va_arg(*app, const char*);
    const char* password = va_arg(*app, const char*);
    // A null credential is stored as an empty string. An empty username later means that a
    // server's challenge is not answered.
    ctx->state->username = username ? username : "";
    ctx->state->password = password ? password : "";
    return self;
}

void* nat_dtor(void* self) {
    auto* ctx = static_cast<tnet_nat_context_t*>(self);
    delete ctx->state;
    ctx->state = nullptr;
    return self;
}

const tsk_object_def_t nat_def = {sizeof(tnet_nat_context_t), nat_ctor, nat_dtor, nullptr};

} // namespace

const tsk_object_def_t* tnet_nat_context_def_t = &nat_def;

// Sends one Binding request and loops until an answer, an error or the last time-out. It blocks
// the caller and reads fd itself: datagrams that are not the awaited answer are consumed and
// dropped, so fd should have no other traffic to keep meanwhile.
int tnet_stun_binding_transact(tnet_fd_t fd, const struct sockaddr* server, const char* username,
                               const char* password, int rto_ms, int rc, tnet_sockaddr_t* mapped) {
    if (fd < 0 || !server || !mapped || rto_ms <= 0 || rc <= 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    tnet_stun_pkt_t req;
    req.type = TNET_STUN_BINDING_REQUEST;
    tnet_stun_transac_id_rand(req.transaction_id);
    tnet_stun_pkt_attr_add_string(&req, TNET_STUN_ATTR_SOFTWARE, kSoftware);
    std::string key;
    bool challenged = false;
    if (send_request(fd, server, req, nullptr) != 0) {
        return TNET_ERROR_SYSTEM;
    }
    int sent = 1;
    int wait_ms = rto_ms;
    // An absolute deadline, so that unrelated datagrams cannot prolong the wait: each pass waits
    // only for what is left.
    uint64_t deadline = tnet_private::now_ms() + (uint64_t)wait_ms;
    std::vector<uint8_t> buffer(2048);
    for (;;) {
        const uint64_t now = tnet_private::now_ms();
        if (now >= deadline) {
            if (sent >= rc) {
                TSK_DEBUG_ERROR("STUN binding: no answer after %d requests", sent);
                return TNET_ERROR_TIMEOUT;
            }
            // Retransmissions repeat the same transaction.
            if (send_request(fd, server, req, challenged ? &key : nullptr) != 0) {
                return TNET_ERROR_SYSTEM;
            }
            ++sent;
            // With 500 ms and 3 requests, sends happen at 0, 500 and 1500 ms. The third wait would
            // be 2000 ms but is capped at 1600, so the time-out comes at about 3100 ms.
            wait_ms = TSK_MIN(wait_ms * 2, kMaxWaitMs);
            deadline = tnet_private::now_ms() + (uint64_t)wait_ms;
            continue;
        }
        // A time-out here is not final: the next pass sees the deadline reached and resends or
        // gives up.
        if (tnet_sockfd_waitUntilReadable(fd, (int)(deadline - now)) != 0) {
            continue;
        }
        tnet_sockaddr_t from;
        const int n = tnet_sockfd_recvfrom(fd, buffer.data(), buffer.size(), 0,
                                           reinterpret_cast<struct sockaddr*>(&from));
        if (n <= 0 || !tnet_stun_is_stun(buffer.data(), (tsk_size_t)n)) {
            continue;
        }
        tnet_stun_pkt_t res;
        // After a challenge the transaction id is new, so a late answer to the first request no
        // longer matches and is skipped.
        if (tnet_stun_pkt_read(buffer.data(), (tsk_size_t)n, &res) != 0 ||
            memcmp(res.transaction_id, req.transaction_id, TNET_STUN_TRANSACID_SIZE) != 0 ||
            TNET_STUN_PKT_METHOD(&res) != TNET_STUN_METHOD_BINDING) {
            continue; // not ours
        }
        if (TNET_STUN_PKT_IS_SUCCESS(&res)) {
            if (challenged &&
                tnet_stun_pkt_check_integrity(buffer.data(), (tsk_size_t)n, key) == TNET_ERROR_AUTH) {
                TSK_DEBUG_ERROR("STUN binding: answer with a wrong MESSAGE-INTEGRITY");
                return TNET_ERROR_AUTH;
            }
            // The XOR form comes first because some NATs rewrite plain addresses found in
            // payloads. The plain attribute serves older servers that send nothing else.
            if (tnet_stun_pkt_get_address(&res, TNET_STUN_ATTR_XOR_MAPPED_ADDRESS, mapped) == 0 ||
                tnet_stun_pkt_get_address(&res, TNET_STUN_ATTR_MAPPED_ADDRESS, mapped) == 0) {
                return 0;
            }
            TSK_DEBUG_ERROR("STUN binding: success without a mapped address");
            return TNET_ERROR_MALFORMED;
        }
        if (!TNET_STUN_PKT_IS_ERROR(&res)) {
            continue;
        }
        const int code = tnet_stun_pkt_get_error_code(&res);
        const std::string realm = tnet_stun_pkt_get_string(&res, TNET_STUN_ATTR_REALM);
        const std::string nonce = tnet_stun_pkt_get_string(&res, TNET_STUN_ATTR_NONCE);
        // Answered once only. A second 401, or one without a usable username, realm or nonce,
        // falls through to the error return below.
        if ((code == 401 || code == 438) && !challenged && username && *username && password &&
            !realm.empty() && !nonce.empty()) {
            // Long-term credential: a new transaction with USERNAME, REALM, NONCE and MESSAGE-INTEGRITY.
            challenged = true;
            key = tnet_stun_long_term_key(username, realm, password ? password : "");
            // The old attributes must go first, or SOFTWARE would appear twice in the new request.
            req.attrs.clear();
            tnet_stun_transac_id_rand(req.transaction_id);
            tnet_stun_pkt_attr_add_string(&req, TNET_STUN_ATTR_SOFTWARE, kSoftware);
            tnet_stun_pkt_attr_add_string(&req, TNET_STUN_ATTR_USERNAME, username);
            tnet_stun_pkt_attr_add_string(&req, TNET_STUN_ATTR_REALM, realm);
            tnet_stun_pkt_attr_add_string(&req, TNET_STUN_ATTR_NONCE, nonce);
            if (send_request(fd, server, req, &key) != 0) {
                return TNET_ERROR_SYSTEM;
            }
            // The authenticated request gets the full number of sends and the initial wait again,
            // so a challenged exchange can last up to about twice as long.
            sent = 1;
            wait_ms = rto_ms;
            deadline = tnet_private::now_ms() + (uint64_t)wait_ms;
            continue;
        }
        TSK_DEBUG_ERROR("STUN binding refused with error %d", code);
        return code == 401 ? TNET_ERROR_AUTH : TNET_ERROR_SYSTEM;
    }
}

tnet_nat_context_t* tnet_nat_context_create(tnet_socket_type_t type, const char* username,
                                            const char* password) {
    if (!TNET_SOCKET_TYPE_IS_VALID(type)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    return static_cast<tnet_nat_context_t*>(
        tsk_object_new(tnet_nat_context_def_t, (int)type, username, password));
}

// Keeps the port as it is: 3478 unless tnet_nat_set_server changed it.
int tnet_nat_set_server_address(tnet_nat_context_t* self, const char* server_address) {
    if (!self || !server_address) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(self->state->mutex);
    self->state->server = server_address;
    return 0;
}

int tnet_nat_set_server(tnet_nat_context_t* self, const char* server_address, tnet_port_t server_port) {
    if (!self || !server_address || !server_port) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    // Address and port change under one lock, so a concurrent binding cannot pair the new address
    // with the old port.
    std::lock_guard<std::mutex> lock(self->state->mutex);
    self->state->server = server_address;
    self->state->port = server_port;
    return 0;
}

// Applies from the next binding on, since a running one works with the values it copied.
int tnet_nat_set_rto(tnet_nat_context_t* self, int rto_ms, int rc) {
    if (!self || rto_ms <= 0 || rc <= 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(self->state->mutex);
    self->state->rto_ms = rto_ms;
    self->state->rc = rc;
    return 0;
}

// Returns an id for the stored address, or TNET_STUN_INVALID_BINDING_ID on any failure. The entry
// stays until tnet_nat_stun_unbind or the end of the context.
tnet_stun_binding_id_t tnet_nat_stun_binding(tnet_nat_context_t* self, tnet_fd_t fd) {
    if (!self || fd < 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_STUN_INVALID_BINDING_ID;
    }
    std::string server, username, password;
    tnet_port_t port;
    int rto, rc;
    {
        // Copies the settings so that the mutex is free during name resolution and the exchange,
        // which can take seconds. Holding it would stall every other call on this context.
        std::lock_guard<std::mutex> lock(self->state->mutex);
        server = self->state->server;
        username = self->state->username;
        password = self->state->password;
        port = self->state->port;
        rto = self->state->rto_ms;
        rc = self->state->rc;
    }
    if (server.empty()) {
        TSK_DEBUG_ERROR("No STUN server set");
        return TNET_STUN_INVALID_BINDING_ID;
    }
    // The server is reached in the family of the socket that asks.
    const tnet_family_t family = tnet_get_fd_family(fd);
    const tnet_socket_type_t type =
        family == AF_INET6 ? tnet_socket_type_udp_ipv6 : tnet_socket_type_udp_ipv4;
    tnet_sockaddr_t server_addr;
    if (tnet_sockaddr_init(server.c_str(), port, type, &server_addr) != 0) {
        TSK_DEBUG_ERROR("Cannot resolve the STUN server %s:%u", server.c_str(), (unsigned)port);
        return TNET_STUN_INVALID_BINDING_ID;
    }
    tnet_sockaddr_t mapped;
    if (tnet_stun_binding_transact(fd, reinterpret_cast<struct sockaddr*>(&server_addr), username.c_str(),
                                   password.c_str(), rto, rc, &mapped) != 0) {
        return TNET_STUN_INVALID_BINDING_ID;
    }
    std::lock_guard<std::mutex> lock(self->state->mutex);
    const tnet_stun_binding_id_t id = self->state->next_id++;
    self->state->bindings[id] = mapped;
    return id;
}

// Reads the stored address without network traffic. The result is the one seen at binding time.
int tnet_nat_stun_get_reflexive_address(const tnet_nat_context_t* self, tnet_stun_binding_id_t id,
                                        tnet_ip_t* ip, tnet_port_t* port) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(self->state->mutex);
    auto it = self->state->bindings.find(id);
    if (it == self->state->bindings.end()) {
        return TNET_ERROR_NOT_FOUND;
    }
    return tnet_get_sockip_n_port(reinterpret_cast<const struct sockaddr*>(&it->second), ip, port);
}

int tnet_nat_stun_unbind(tnet_nat_context_t* self, tnet_stun_binding_id_t id) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(self->state->mutex);
    return self->state->bindings.erase(id) ? 0 : TNET_ERROR_NOT_FOUND;
}

// One-shot form: binds, copies the address out, then removes the entry so that repeated calls do
// not fill the map. Any binding failure, a time-out included, is reported as TNET_ERROR_NOT_FOUND.
int tnet_nat_stun_get_public_address(tnet_nat_context_t* self, tnet_fd_t fd, tnet_ip_t* ip,
                                     tnet_port_t* port) {
    const tnet_stun_binding_id_t id = tnet_nat_stun_binding(self, fd);
    if (id == TNET_STUN_INVALID_BINDING_ID) {
        return TNET_ERROR_NOT_FOUND;
    }
    const int ret = tnet_nat_stun_get_reflexive_address(self, id, ip, port);
    tnet_nat_stun_unbind(self, id);
    return ret;
}
