/*
 * Moves SIP messages between one tnet transport and the callbacks of the layer's owner. start()
 * registers transport_cb(), through which received bytes pass by way of on_event() and
 * handle_bytes() to deliver(), which parses them and calls on_message. Outgoing messages are
 * serialized by wire_bytes() and leave through send_to(), as a datagram or over a connection that
 * connection_to() reuses or opens. Senders and the event path share connections_ and stream_input_
 * under mutex_, which is released before a callback runs or a connection is opened. start() has to
 * succeed before sending, and resolve() works with the socket type it stored.
 */
#include "kit/sip/tsip_transport.h"

#include "kit/sip/tsip_bbqcomp.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/net/tnet_utils.h"
#include "kit/sip/tsip_parser.h"
#include "kit/sip/tsip_stack_p.h"
#include "kit/sip/tsip_text_p.h"

// Builds the type as a bit set: one step picks the transport bits, the next adds the IP version.
// Null names default to "udp" and "ipv4"; an unknown name in either place makes the whole result
// invalid. TLS also carries the TCP bit, so "tls" with "ipv6" gives TLS, TCP and IPV6 together.
tnet_socket_type_t tsip_transport_type_from_names(const char* transport, const char* ip_version) {
    int bits = 0;
    std::string_view t = transport ? transport : "udp";
    if (tsip_iequals(t, "udp"))
        bits = TNET_SOCKET_TYPE_UDP;
    else if (tsip_iequals(t, "tcp"))
        bits = TNET_SOCKET_TYPE_TCP;
    else if (tsip_iequals(t, "tls"))
        bits = TNET_SOCKET_TYPE_TLS | TNET_SOCKET_TYPE_TCP;
    else
        return tnet_socket_type_invalid;
    // An empty version counts as IPv4, and so does "ipv46": it sets the IPv4 bit alone, not both
    // family bits.
    std::string_view v = ip_version ? ip_version : "ipv4";
    if (tsip_iequals(v, "ipv6"))
        bits |= TNET_SOCKET_TYPE_IPV6;
    else if (tsip_iequals(v, "ipv4") || tsip_iequals(v, "ipv46") || v.empty())
        bits |= TNET_SOCKET_TYPE_IPV4;
    else
        return tnet_socket_type_invalid;
    return (tnet_socket_type_t)bits;
}

const char* tsip_transport_name(tnet_socket_type_t type) {
    // TLS has to be tested first, because a TLS type also has the TCP bit and would otherwise be
    // named "TCP".
    if (TNET_SOCKET_TYPE_IS_TLS(type)) return "TLS";
    if (TNET_SOCKET_TYPE_IS_STREAM(type)) return "TCP";
    return "UDP";
}

tsip_transport_layer::tsip_transport_layer(tsip_transport_callbacks_t callbacks)
    : callbacks_(std::move(callbacks)) {}

// The transport holds a raw pointer to this object as its callback data, so it has to be shut down
// before the members go away.
tsip_transport_layer::~tsip_transport_layer() {
    stop();
}

int tsip_transport_layer::start(const char* local_ip, tnet_port_t local_port, tnet_socket_type_t type,
                                const std::string& ca, const std::string& cert, const std::string& key) {
    // A second start is a no-op that reports success: the running transport stays and the new
    // arguments are ignored. Changing address, type or certificates takes a stop() first.
    if (transport_) return 0;
    if (!TNET_SOCKET_TYPE_IS_VALID(type)) return -EINVAL;
    tnet_transport_t* t = tnet_transport_create(local_ip, local_port, type, "SIP transport");
    // Every creation failure is reported with this one code, whatever the cause was.
    if (!t) return -EADDRINUSE;
    // Empty strings become null, which marks that file as not given. Nothing has been stored in
    // the members yet, so a failure here has only the local reference to release.
    if (TNET_SOCKET_TYPE_IS_TLS(type) &&
        tnet_transport_tls_set_certs(t, ca.empty() ? nullptr : ca.c_str(),
                                     cert.empty() ? nullptr : cert.c_str(),
                                     key.empty() ? nullptr : key.c_str(), tsk_true) != 0) {
        tsk_object_unref(t);
        return -EPROTO;
    }
    tnet_transport_set_callback(t, &tsip_transport_layer::transport_cb, this);
    // Set before the receive thread starts: its callbacks read them.
    type_ = type;
    transport_ = t;
    // A failed start clears transport_ again, so started() is false and a later start() can try
    // afresh. type_ keeps the value just set.
    if (tnet_transport_start(t) != 0) {
        transport_ = nullptr;
        tsk_object_unref(t);
        return -EIO;
    }
    return 0;
}

// Can be called repeatedly: without a transport it returns at once, which is what the destructor
// meets after an explicit stop().
void tsip_transport_layer::stop() {
    tnet_transport_t* t = transport_;
    if (!t) return;
    tnet_transport_shutdown(t);
    transport_ = nullptr;
    tsk_object_unref(t);
    // The lock comes only after the shutdown, since event callbacks take mutex_ themselves in
    // forget() and handle_bytes(). The maps are emptied because their descriptors belong to the
    // transport just released; a later start() may see the same numbers again for other sockets.
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.clear();
    stream_input_.clear();
}

bool tsip_transport_layer::started() const {
    return transport_ != nullptr;
}

// Returns 0 while no transport is running.
tnet_port_t tsip_transport_layer::local_port() const {
    tnet_ip_t ip;
    tnet_port_t port = 0;
    if (transport_) tnet_transport_get_ip_n_port(transport_, TNET_INVALID_FD, &ip, &port);
    return port;
}

// Narrows host down in steps: NAPTR or SRV may replace both name and port, a default port fills
// the gap, an address record replaces the name, and the socket address gives the final ip. For
// host "example.org" over TLS without a port, the SRV name asked is "_sips._tcp.example.org"; an
// answer of "a.example.org" and 5071 makes that the target, and its address is looked up next.
int tsip_transport_layer::resolve(tnet_dns_ctx_t* dns, bool naptr, const std::string& host, tnet_port_t port,
                                  tsip_destination_t* out) {
    if (host.empty() || !out) return -EINVAL;
    // The configured name is kept here even when SRV leads to another one; only ip and port follow
    // the lookup. On failure out may already hold host and type.
    out->host = host;
    out->type = type_;
    std::string target = host;
    tnet_port_t target_port = port;
    const bool literal = tnet_is_ipv4(host.c_str()) || tnet_is_ipv6(host.c_str());
    // A literal address has nothing to look up, and an explicit port rules out SRV, whose answer
    // would replace it.
    if (!literal && !port && dns) {
        char* found = nullptr;
        tnet_port_t found_port = 0;
        const bool tls = TNET_SOCKET_TYPE_IS_TLS(type_);
        const bool stream = TNET_SOCKET_TYPE_IS_STREAM(type_);
        int ret = -1;
        // ret starts at -1, so that with NAPTR switched off the SRV query below still runs, just
        // as it does after a NAPTR query that failed.
        if (naptr) {
            ret = tnet_dns_query_naptr_srv(dns, host.c_str(),
                                           tls      ? "SIPS+D2T"
                                           : stream ? "SIP+D2T"
                                                    : "SIP+D2U",
                                           &found, &found_port);
        }
        if (ret != 0) {
            std::string service = std::string(tls      ? "_sips._tcp."
                                              : stream ? "_sip._tcp."
                                                       : "_sip._udp.") +
                                  host;
            ret = tnet_dns_query_srv(dns, service.c_str(), &found, &found_port);
        }
        // Without an SRV answer the host itself stays the target and the port is still 0, to be
        // filled in below. found is copied into target before it is freed.
        if (ret == 0 && found) {
            target = found;
            target_port = found_port;
        }
        tsk_free((void**)&found);
    }
    if (!target_port) target_port = TNET_SOCKET_TYPE_IS_TLS(type_) ? 5061 : 5060;
    // A name: its address from the stack's DNS servers first, then from the system's resolver.
    if (dns && !tnet_is_ipv4(target.c_str()) && !tnet_is_ipv6(target.c_str())) {
        // AAAA is asked for only when the type is IPv6 without IPv4; otherwise the address has to
        // be an A record.
        const bool v6 = TNET_SOCKET_TYPE_IS_IPV6(type_) && !TNET_SOCKET_TYPE_IS_IPV4(type_);
        tnet_dns_response_t* response = tnet_dns_resolve(dns, target.c_str(), v6 ? qtype_aaaa : qtype_a);
        if (response && response->answers) {
            for (const tsk_list_item_t* item = response->answers->head; item; item = item->next) {
                auto* rr = (const tnet_dns_rr_t*)item->data;
                // An answer section can also hold other records, such as the CNAMEs that led to
                // the address, so the list is searched for the first address record instead of
                // taking its head.
                if (rr->address && (rr->qtype == qtype_a || rr->qtype == qtype_aaaa)) {
                    target = rr->address;
                    break;
                }
            }
        }
        tsk_object_unref(response);
    }
    tnet_sockaddr_t addr;
    // If the DNS servers gave no address, target is still a name here and this call resolves it.
    if (tnet_sockaddr_init(target.c_str(), target_port, type_, &addr) != 0) {
        TSK_DEBUG_ERROR("Cannot resolve %s", target.c_str());
        return -EHOSTUNREACH;
    }
    tnet_port_t p = 0;
    // Turns the socket address back into the text form that send_to() takes. The port read back
    // into p is not used, as target_port already holds it.
    if (tnet_get_sockip_n_port((const struct sockaddr*)&addr, &out->ip, &p) != 0) return -EHOSTUNREACH;
    out->port = target_port;
    return 0;
}

// The address decides the route: with one, the bytes go out as a datagram from the master socket
// and fd is ignored; with null, they go over the connected stream fd. A short send counts as a
// failure, because the rest is not sent later.
int tsip_transport_layer::send_bytes(const std::string& bytes, tnet_fd_t fd, const tnet_sockaddr_t* to) {
    tnet_transport_t* t = transport_;
    if (!t) return -ENOTCONN;
    tsk_size_t sent;
    if (to)
        sent = tnet_transport_sendto(t, tnet_transport_get_master_fd(t), (const struct sockaddr*)to,
                                     bytes.data(), bytes.size());
    else
        sent = tnet_transport_send(t, fd, bytes.data(), bytes.size());
    if (sent != bytes.size()) {
        TSK_DEBUG_ERROR("Sending %zu bytes failed (%u sent)", bytes.size(), (unsigned)sent);
        return -EIO;
    }
    return 0;
}

// Returns an open connection to ip:port, reusing a known one if the transport still has its
// socket. The key joins both with '|', since an IPv6 address contains colons itself; report_lost()
// splits it again at that character.
tnet_fd_t tsip_transport_layer::connection_to(const std::string& ip, tnet_port_t port) {
    std::string key = ip + "|" + std::to_string(port);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = connections_.find(key);
        if (it != connections_.end() && tnet_transport_have_socket(transport_, it->second)) return it->second;
        // The entry is stale: its socket is gone from the transport, so it must not be found by
        // the next sender.
        if (it != connections_.end()) connections_.erase(it);
    }
    // Connecting happens outside the lock. It can take long, and event callbacks need mutex_
    // meanwhile to handle other connections.
    tnet_fd_t fd = tnet_transport_connectto(transport_, ip.c_str(), port, type_);
    if (fd == TNET_INVALID_FD) {
        TSK_DEBUG_ERROR("Cannot connect to %s:%u over %s", ip.c_str(), port, tsip_transport_name(type_));
        return fd;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    connections_[key] = fd;
    return fd;
}

// On a datagram transport *connection is left untouched. On a stream it is set even when
// connecting failed, to TNET_INVALID_FD, so the return code has to be checked first.
int tsip_transport_layer::send_to(const std::string& bytes, const char* ip, tnet_port_t port,
                                  tnet_fd_t* connection) {
    if (TNET_SOCKET_TYPE_IS_DGRAM(type_)) {
        tnet_sockaddr_t to;
        if (tnet_sockaddr_init(ip, port, type_, &to) != 0) return -EHOSTUNREACH;
        return send_bytes(bytes, TNET_INVALID_FD, &to);
    }
    tnet_fd_t fd = connection_to(ip, port);
    if (connection) *connection = fd;
    int ret = fd == TNET_INVALID_FD ? -ECONNREFUSED : send_bytes(bytes, fd, nullptr);
    // Covers both a connection that could not be made and a send that failed on one. No lock is
    // held here, so the callback may send again.
    if (ret != 0 && callbacks_.on_stream_send_failed) callbacks_.on_stream_send_failed();
    return ret;
}

// A message of a SIGBBQ session on a datagram transport leaves as a frame; one too big for a frame leaves as
// plain text, and then without the SIGBBQ markers, which would promise the peer what it does not get.
static int wire_bytes(const tsip_message_t* msg, tnet_socket_type_t type, std::string* bytes) {
    if (tsip_message_serialize(msg, bytes) != 0) return -EINVAL;
    // Streams and messages without a SIGBBQ identifier go out as the plain text just serialized.
    if (!TNET_SOCKET_TYPE_IS_DGRAM(type) || !tsip_bbqcomp_is_id(msg->sigcomp_id.c_str())) return 0;
    // The frame must fit in TSIP_BBQCOMP_MAX_SIZE bytes; a result of zero or less means it did
    // not, and the plain-text path below takes over.
    std::vector<char> frame(TSIP_BBQCOMP_MAX_SIZE);
    ssize_t n = tsip_bbqcomp_compress(bytes->data(), bytes->size(), frame.data(), frame.size());
    if (n > 0) {
        TSK_DEBUG_INFO("sip send msg(%zu):\n%s\n", bytes->size(), bytes->c_str());
        bytes->assign(frame.data(), (size_t)n);
        return 0;
    }
    // The markers are removed from a clone, because msg is const and still belongs to the caller,
    // who may send it again. The text is then serialized anew, since bytes still holds the version
    // with markers.
    tsip_ref<tsip_message_t> plain(tsip_message_clone(msg));
    if (!plain) return 0;
    tsip_bbqcomp_remove_markers(plain.get());
    bytes->clear();
    return tsip_message_serialize(plain.get(), bytes) != 0 ? -EINVAL : 0;
}

int tsip_transport_layer::send_request(const tsip_message_t* request, const tsip_destination_t& dest,
                                       tnet_fd_t* connection) {
    if (!transport_ || !request) return -ENOTCONN;
    std::string bytes;
    if (wire_bytes(request, type_, &bytes) != 0) return -EINVAL;
    TSK_DEBUG_INFO("SIP request to %s:%u over %s:\n%s", dest.ip, dest.port, tsip_transport_name(type_),
                   bytes.c_str());
    return send_to(bytes, dest.ip, dest.port, connection);
}

// For a Via with sent-by port 5062, a received parameter and rport=40112, the response goes to the
// received address at port 40112. Without rport it would be port 5062, and without a sent-by port
// 5061 for TLS or 5060 otherwise.
int tsip_transport_layer::send_response(const tsip_message_t* response) {
    if (!transport_ || !TSIP_MESSAGE_IS_RESPONSE(response) || !response->firstVia) return -EINVAL;
    std::string bytes;
    if (wire_bytes(response, type_, &bytes) != 0) return -EINVAL;
    const tsip_header_Via_t* via = response->firstVia.get();
    const std::string* received = tsip_params_get(via->params, "received");
    const std::string* rport = tsip_params_get(via->params, "rport");
    std::string host = received && !received->empty() ? *received : via->host;
    tnet_port_t port = (tnet_port_t)(via->port ? via->port : (TNET_SOCKET_TYPE_IS_TLS(type_) ? 5061 : 5060));
    if (rport && !rport->empty()) port = (tnet_port_t)atoi(rport->c_str());
    TSK_DEBUG_INFO("SIP response to %s:%u:\n%s", host.c_str(), port, bytes.c_str());
    // Streams: the connection the request came on, while it lasts.
    if (TNET_SOCKET_TYPE_IS_STREAM(type_) && response->local_fd != TNET_INVALID_FD &&
        tnet_transport_have_socket(transport_, response->local_fd))
        return send_bytes(bytes, response->local_fd, nullptr);
    // A sent-by host can be a name, while send_to() and the keys of connections_ work with the
    // address as text, so it is resolved first.
    tnet_ip_t ip;
    if (tnet_resolve(host.c_str(), port, type_, &ip) != 0) return -EHOSTUNREACH;
    return send_to(bytes, ip, port);
}

// The bytes go out unchanged, without serialization or framing. The explicit size lets them
// contain zero bytes.
int tsip_transport_layer::send_raw(const tsip_destination_t& dest, const void* data, size_t size) {
    if (!transport_ || !data) return -EINVAL;
    return send_to(std::string((const char*)data, size), dest.ip, dest.port);
}

// Static bridge from the transport's callback to the object that start() registered as callback
// data. It returns 0 for each event, whatever on_event() did with it.
int tsip_transport_layer::transport_cb(const tnet_transport_event_t* e) {
    auto* self = (tsip_transport_layer*)e->callback_data;
    if (self) self->on_event(e);
    return 0;
}

// Connections are stored by address, so finding one by descriptor means walking the whole map. The
// key is copied out before its entry is erased, since the caller still needs the address for
// report_lost().
std::string tsip_transport_layer::forget(tnet_fd_t fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    stream_input_.erase(fd);
    std::string key;
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->second == fd) {
            key = it->first;
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
    return key;
}

void tsip_transport_layer::report_lost(tnet_fd_t fd, const std::string& key) {
    // What waits for answers on the connection hears first, then the owner of the connection.
    if (callbacks_.on_stream_closed) callbacks_.on_stream_closed(fd);
    // An empty key means the peer opened the connection, and then there is no address of ours to
    // report as lost.
    if (key.empty() || !callbacks_.on_stream_lost) return;
    const size_t bar = key.rfind('|');
    if (bar == std::string::npos) return;
    callbacks_.on_stream_lost(key.substr(0, bar), (tnet_port_t)atoi(key.c_str() + bar + 1));
}

void tsip_transport_layer::on_event(const tnet_transport_event_t* e) {
    const bool stream = TNET_SOCKET_TYPE_IS_STREAM(type_);
    switch (e->type) {
    case event_data:
        handle_bytes(e->local_fd, (const char*)e->data, e->size, &e->remote_addr, stream);
        break;
    case event_closed:
        TSK_DEBUG_INFO("SIP connection %d closed", e->local_fd);
        // forget() runs first, as the argument, and has released mutex_ by the time the callbacks
        // run. A callback that sends to the same address therefore opens a new connection instead
        // of finding the dead one.
        if (stream)
            report_lost(e->local_fd, forget(e->local_fd));
        else
            forget(e->local_fd);
        break;
    case event_error: {
        // The state is dropped before any callback, as for a close. On a stream the order is then
        // on_stream_error, on_stream_closed and, for a connection opened here, on_stream_lost; on
        // a datagram socket nothing is reported.
        const std::string key = forget(e->local_fd);
        if (stream) {
            TSK_DEBUG_ERROR("SIP connection %d failed", e->local_fd);
            if (callbacks_.on_stream_error) callbacks_.on_stream_error(e->local_fd);
            report_lost(e->local_fd, key);
        }
        break;
    }
    default:
        break;
    }
}

void tsip_transport_layer::receive(tnet_fd_t fd, const void* data, size_t size, const tnet_sockaddr_t* from,
                                   bool stream) {
    handle_bytes(fd, (const char*)data, size, from, stream);
}

// A datagram is a whole message and is delivered at once. A stream read can hold part of a message
// or several, so it is joined to what was left over and cut into frames. If 1000 bytes arrive with
// a complete message of 700, that one is delivered and the other 300 wait in stream_input_ for the
// next read.
void tsip_transport_layer::handle_bytes(tnet_fd_t fd, const char* data, size_t size,
                                        const tnet_sockaddr_t* from, bool stream) {
    if (!data || !size) return;
    if (!stream) {
        // A datagram of CRLFs is a keep-alive.
        if (tsip_stream_skip_keepalives(data, size) == size) return;
        // A SigComp message starts with five one bits, so its first byte is 0xF8 or above. No SIP
        // text begins that way, and there is no decompression for it here, so the datagram is
        // dropped.
        if ((unsigned char)data[0] >= 0xF8) {
            TSK_DEBUG_ERROR("SigComp decompression has failed");
            return;
        }
        if (tsip_bbqcomp_is_frame(data, size)) {
            std::vector<char> message(TSIP_BBQCOMP_MAX_SIZE);
            ssize_t n = tsip_bbqcomp_decompress(data, size, message.data(), message.size());
            // Without a decompressed text there is no SIP message to answer, so the datagram is
            // only logged and dropped.
            if (n <= 0) {
                TSK_DEBUG_ERROR("BBQComp decompression has failed");
                return;
            }
            deliver(message.data(), (size_t)n, fd, from, false);
            return;
        }
        deliver(data, size, fd, from, false);
        return;
    }
    std::string buffer;
    {
        // The pending bytes are swapped out so that parsing and delivery run without the lock. A
        // message handler may send, which locks mutex_ in connection_to(), and a std::mutex must
        // not be locked twice by one thread.
        std::lock_guard<std::mutex> lock(mutex_);
        std::string& pending = stream_input_[fd];
        pending.append(data, size);
        buffer.swap(pending);
    }
    size_t pos = 0;
    bool broken = false;
    for (;;) {
        size_t ping = tsip_stream_skip_keepalives(buffer.data() + pos, buffer.size() - pos);
        // Four bytes are the two CRLFs of a ping; a single CRLF is two bytes and is skipped
        // without an answer. type_ and transport_ are checked as well because receive() can pass
        // stream data in when there is no stream transport to reply on.
        if (ping >= 4 && TNET_SOCKET_TYPE_IS_STREAM(type_) && transport_) {
            // RFC 5626 keep-alive: a double CRLF ping gets a single CRLF pong.
            tnet_transport_send(transport_, fd, "\r\n", 2);
        }
        pos += ping;
        if (pos >= buffer.size()) break;
        std::string error;
        ptrdiff_t n = tsip_stream_frame(buffer.data() + pos, buffer.size() - pos, &error);
        // Zero means the message is not complete yet: the loop ends and the bytes from pos onward
        // are kept for the next read.
        if (n == 0) break;
        if (n < 0) {
            TSK_DEBUG_ERROR("Unreadable SIP stream on %d, closing it: %s", fd, error.c_str());
            // Answer what can be read of the head, then give up the connection: its framing is lost.
            tsip_parse_result_t r = tsip_message_parse(buffer.data() + pos, buffer.size() - pos, true);
            if (r.partial && r.partial->type == tsip_request)
                answer_unreadable(r.partial.get(), 400, error, fd, from);
            broken = true;
            break;
        }
        deliver(buffer.data() + pos, (size_t)n, fd, from, true);
        pos += (size_t)n;
    }
    if (broken) {
        // Reported while the descriptor is still open: once closed, a new connection may take its number.
        report_lost(fd, forget(fd));
        tnet_fd_t copy = fd;
        if (transport_) tnet_transport_remove_socket(transport_, &copy);
        return;
    }
    // The unframed rest goes in front of anything added to the entry in the meantime, which keeps
    // the bytes in stream order. When everything was consumed, pos equals the buffer's size and
    // nothing is inserted.
    std::lock_guard<std::mutex> lock(mutex_);
    std::string& pending = stream_input_[fd];
    pending.insert(0, buffer, pos, std::string::npos);
}

namespace {

// A damaged Via, From, To, Call-ID or CSeq that the parser kept as text.
const tsip_header_Dummy_t* damaged(const tsip_message_t* partial, tsip_header_type_t type) {
    // The downcast relies on the lookup by name finding headers that were kept as text, as their
    // raw value is what the caller copies.
    return static_cast<const tsip_header_Dummy_t*>(
        tsip_message_get_header_by_name(partial, tsip_header_get_name(type)));
}

// "Bad Request (duplicate Call-ID header)": the phrase says what was wrong, without the line number.
std::string unreadable_phrase(short status, const std::string& reason) {
    const char* phrase = status == 416   ? "Unsupported URI Scheme"
                         : status == 505 ? "Version Not Supported"
                         : status == 513 ? "Message Too Large"
                         : status == 413 ? "Request Entity Too Large"
                                         : "Bad Request";
    std::string why = reason;
    if (why.rfind("line ", 0) == 0) {
        size_t colon = why.find(": ");
        if (colon != std::string::npos) why.erase(0, colon + 2);
    }
    // Control characters become blanks, because a CR or LF from the reason would end the status
    // line early.
    for (char& c : why)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = ' ';
    return status == 400 && !why.empty() ? std::string(phrase) + " (" + why + ")" : std::string(phrase);
}

} // namespace

// RFC 3261 8.2.6: a request that cannot be read is answered with what can be read of it; a damaged
// header is copied as it came. Only a request that leaves no way back (no Via over a datagram, no Via
// nor connection) or an ACK goes unanswered.
void tsip_transport_layer::answer_unreadable(const tsip_message_t* partial, short status,
                                             const std::string& reason, tnet_fd_t fd,
                                             const tnet_sockaddr_t* from) {
    const bool stream = TNET_SOCKET_TYPE_IS_STREAM(type_);
    // A Via counts whether it was parsed or kept as text, since the loop below can return either
    // form to the sender.
    const bool has_via = partial->firstVia || damaged(partial, tsip_htype_Via);
    if (partial->request_type == tsip_ACK || !has_via || (!stream && !from)) {
        TSK_DEBUG_INFO("Unreadable SIP request dropped: %s", reason.c_str());
        return;
    }
    const std::string phrase = unreadable_phrase(status, reason);
    tsip_ref<tsip_message_t> response(tsip_response_create(partial, status, phrase.c_str()));
    if (!response) return;
    for (tsip_header_type_t type :
         {tsip_htype_Via, tsip_htype_From, tsip_htype_To, tsip_htype_Call_ID, tsip_htype_CSeq}) {
        const tsip_header_Dummy_t* raw = damaged(partial, type);
        if (!raw) continue;
        std::string value = raw->value;
        // The value was not parsed, so the tag is looked for in the plain text. A To without one
        // gets a tag here; a To that did parse gets it after the loop.
        if (type == tsip_htype_To && value.find("tag=") == std::string::npos)
            value += ";tag=" + tsip_random_token();
        tsip_ref<tsip_header_t> copy(tsip_header_Dummy_create(raw->name.c_str(), value.c_str()));
        if (copy) response->headers.push_back(std::move(copy));
    }
    if (response->To && !tsip_params_have(response->To->params, "tag"))
        tsip_params_set(&response->To->params, "tag", tsip_random_token().c_str());
    tsip_message_add_header_2(response.get(), "Warning", ("399 - \"" + reason + "\"").c_str());
    // Lets send_response() find the connection the request came on.
    response->local_fd = fd;
    if (!stream || !response->firstVia) {
        // Back where it came from: over a datagram the source address (received and rport), over a
        // stream its connection.
        std::string bytes;
        if (tsip_message_serialize(response.get(), &bytes) != 0) return;
        TSK_DEBUG_INFO("SIP answer to an unreadable request:\n%s", bytes.c_str());
        // A null address makes send_bytes() use the stream fd; for a datagram, from is where the
        // reply goes.
        send_bytes(bytes, fd, stream ? nullptr : from);
        return;
    }
    send_response(response.get());
}

void tsip_transport_layer::deliver(const char* data, size_t size, tnet_fd_t fd, const tnet_sockaddr_t* from,
                                   bool stream) {
    tsip_parse_result_t r = tsip_message_parse(data, size, !stream);
    if (!r.message) {
        TSK_DEBUG_INFO("Unreadable SIP message (%zu bytes) from fd %d: %s", size, fd, r.error.c_str());
        // Only requests are answered. An unreadable response, or input from which not even a
        // partial message came, ends with the log line.
        if (r.status && r.partial && r.partial->type == tsip_request)
            answer_unreadable(r.partial.get(), r.status, r.error, fd, from);
        return;
    }
    tsip_message_t* msg = r.message.get();
    TSK_DEBUG_INFO("SIP message received (%zu bytes):\n%.*s", size, (int)std::min<size_t>(size, 4000), data);
    // send_response() reads this descriptor back from a response to reach the same connection.
    msg->local_fd = fd;
    msg->src_net_type = type_;
    if (from) msg->remote_addr = *from;
    // A zero address family means that no source address was filled in, so there is nothing to
    // note in the Via.
    if (msg->type == tsip_request && from && from->ss_family) {
        // RFC 3261 18.2.1 and RFC 3581: note where the request really came from.
        tnet_ip_t ip;
        tnet_port_t port;
        if (tnet_get_sockip_n_port((const struct sockaddr*)from, &ip, &port) == 0) {
            tsip_header_Via_t* via = msg->firstVia.get();
            if (via->host != ip) tsip_params_set(&via->params, "received", ip);
            const std::string* rport = tsip_params_get(via->params, "rport");
            // An empty rport is the client's request to be told its source port. Both values set
            // here are what send_response() later reads to send the answer back through a NAT.
            // received is set even if it equals the sent-by host.
            if (rport && rport->empty()) {
                tsip_params_set(&via->params, "rport", std::to_string(port).c_str());
                tsip_params_set(&via->params, "received", ip);
            }
        }
    }
    // The message is held by r and released when this function returns, so a handler that keeps it
    // longer has to take its own reference.
    if (callbacks_.on_message) callbacks_.on_message(msg);
}
