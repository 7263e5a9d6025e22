/*
 * Each public lookup comes down to tnet_dns_resolve, which runs one c-ares query on a channel held
 * in the context, waits for it with poll, and turns the raw reply into a list of records. The SRV,
 * NAPTR and ENUM functions add selection rules on top of it. Servers and time-out are only
 * recorded when set, and the channel is rebuilt from them at the next lookup. One mutex guards
 * that state and is held for the whole network wait, so lookups on one context run one after
 * another. Parsing and record selection happen after it is released.
 */
#include "kit/net/tnet_dns.h"

#include <ares.h>
#include <arpa/inet.h>
#include <poll.h>
#include <regex.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/net/tnet_private.h"
#include "kit/net/tnet_utils.h"

namespace {

// Milliseconds that one query may take in all, retries included, until tnet_dns_set_timeout
// changes it.
constexpr int kDefaultTimeoutMs = 5000;

// Holds the c-ares channel and the settings it is built from. Code that touches a field after
// construction must hold the mutex; ensure_channel and run_query do not take it themselves but
// expect the caller to have it.
struct DnsState {
    std::mutex mutex; // one lookup at a time per channel; guards everything below
    ares_channel channel = nullptr;
    bool dirty = true; // options or servers changed since the channel was made
    std::vector<std::string> servers;
    int timeout_ms = kDefaultTimeoutMs;

    ~DnsState() {
        if (channel) {
            ares_destroy(channel);
        }
    }

    // Makes the channel on first use and again after a settings change, since the options are
    // given to c-ares at creation. On failure dirty stays true and channel is null, so the next
    // lookup tries again.
    bool ensure_channel() {
        if (channel && !dirty) {
            return true;
        }
        if (channel) {
            ares_destroy(channel);
            channel = nullptr;
        }
        struct ares_options opts;
        memset(&opts, 0, sizeof(opts));
        // Half the total goes to a single try, so that a second try can start before the deadline
        // in run_query: the default 5000 ms gives 2500 ms. The floor of 100 ms applies to totals
        // below 200 ms.
        opts.timeout = TSK_MAX(100, timeout_ms / 2);
        opts.tries = 2;
        // c-ares reads only the option fields named in this mask; a new field set in opts needs
        // its flag here too.
        int ret = ares_init_options(&channel, &opts, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
        if (ret != ARES_SUCCESS) {
            TSK_DEBUG_ERROR("ares_init_options failed: %s", ares_strerror(ret));
            channel = nullptr;
            return false;
        }
        // With no added servers the channel keeps the system's resolver configuration. Otherwise
        // the entries are joined with commas, and this call replaces the whole list.
        if (!servers.empty()) {
            std::string csv;
            for (const auto& s : servers) {
                csv += (csv.empty() ? "" : ",") + s;
            }
            ret = ares_set_servers_ports_csv(channel, csv.c_str());
            if (ret != ARES_SUCCESS) {
                TSK_DEBUG_ERROR("Invalid DNS servers \"%s\": %s", csv.c_str(), ares_strerror(ret));
            }
        }
        dirty = false;
        return true;
    }
};

// Collects the result of one query. It lives on the stack of run_query while c-ares holds a
// pointer to it, so the query must have ended, by reply or by cancel, before that function
// returns.
struct Answer {
    bool done = false;
    int status = ARES_ETIMEOUT;
    std::vector<unsigned char> bytes;
};

// c-ares calls this from within ares_query, ares_process_fd or ares_cancel, on the thread that
// runs the query. The reply buffer belongs to c-ares and is gone after the callback, hence the
// copy.
void on_answer(void* arg, int status, int timeouts, unsigned char* abuf, int alen) {
    (void)timeouts;
    auto* a = static_cast<Answer*>(arg);
    a->done = true;
    a->status = status;
    if (status == ARES_SUCCESS && abuf && alen > 0) {
        a->bytes.assign(abuf, abuf + alen);
    }
}

// Runs one query to its end on the channel (the state's mutex is held).
Answer run_query(DnsState* st, const char* qname, int qtype) {
    Answer answer;
    // The callback may already run inside this call, for example when the name cannot be encoded;
    // the loop below is then skipped.
    ares_query(st->channel, qname, 1 /* IN */, qtype, on_answer, &answer);
    const uint64_t deadline = tnet_private::now_ms() + (uint64_t)st->timeout_ms;
    while (!answer.done) {
        const uint64_t now = tnet_private::now_ms();
        if (now >= deadline) {
            // Cancelling is what makes it valid to leave: it ends the query while answer still
            // exists. Without it a late reply would be written through a dangling pointer.
            ares_cancel(st->channel); // calls on_answer with ARES_ECANCELLED
            break;
        }
        ares_socket_t socks[ARES_GETSOCK_MAXNUM];
        // The set of sockets can change after every processing step, as when c-ares retries or
        // moves to TCP, so it is asked for anew on each round.
        const int bits = ares_getsock(st->channel, socks, ARES_GETSOCK_MAXNUM);
        std::vector<struct pollfd> fds;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short ev = 0;
            ev |= ARES_GETSOCK_READABLE(bits, i) ? POLLIN : 0;
            ev |= ARES_GETSOCK_WRITABLE(bits, i) ? POLLOUT : 0;
            if (ev) {
                fds.push_back({socks[i], ev, 0});
            }
        }
        // The time left is split into seconds and microseconds: 1234 ms becomes 1 s and 234000 us.
        // ares_timeout returns the smaller of this and its own next retry time, so poll oversleeps
        // neither.
        struct timeval max_tv = {(time_t)((deadline - now) / 1000),
                                 (suseconds_t)(((deadline - now) % 1000) * 1000)};
        struct timeval tv;
        struct timeval* tvp = ares_timeout(st->channel, &max_tv, &tv);
        const int wait_ms = tvp ? (int)(tvp->tv_sec * 1000 + tvp->tv_usec / 1000) : 10;
        // A wait of at least 1 ms keeps the loop from spinning when less than a millisecond
        // remains. With no sockets to watch, poll just sleeps, and the branch below lets c-ares
        // handle its timers.
        const int n = poll(fds.data(), fds.size(), TSK_MAX(wait_ms, 1));
        if (n <= 0) {
            ares_process_fd(st->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD); // time-outs and retries
            continue;
        }
        for (const auto& p : fds) {
            // Errors and hang-ups are passed as readable, so that c-ares reads the socket, sees
            // the failure and moves on. A socket with no events passes two bad descriptors, which
            // only runs the timers.
            ares_process_fd(st->channel, (p.revents & (POLLIN | POLLERR | POLLHUP)) ? p.fd : ARES_SOCKET_BAD,
                            (p.revents & POLLOUT) ? p.fd : ARES_SOCKET_BAD);
        }
    }
    return answer;
}

// Sets nothing: new_rr and parse_answer fill the fields of the record's type, and the destructor
// relies on the others being null.
void* rr_ctor(void* self, va_list*) {
    return self;
}

void* rr_dtor(void* self) {
    auto* rr = static_cast<tnet_dns_rr_t*>(self);
    TSK_FREE(rr->name);
    TSK_FREE(rr->address);
    TSK_FREE(rr->target);
    TSK_FREE(rr->flags);
    TSK_FREE(rr->services);
    TSK_FREE(rr->regexp);
    TSK_FREE(rr->replacement);
    return self;
}

// Creates the list up front, so parse_answer can add to it at once and a response without records
// still has an empty list.
void* response_ctor(void* self, va_list*) {
    static_cast<tnet_dns_response_t*>(self)->answers = tsk_list_create();
    return self;
}

void* response_dtor(void* self) {
    TSK_OBJECT_SAFE_FREE(static_cast<tnet_dns_response_t*>(self)->answers);
    return self;
}

const tsk_object_def_t rr_def = {sizeof(tnet_dns_rr_t), rr_ctor, rr_dtor, nullptr};
const tsk_object_def_t response_def = {sizeof(tnet_dns_response_t), response_ctor, response_dtor, nullptr};

// Starts a record with the name that was asked, not the owner name in the reply; after a CNAME the
// two can differ.
tnet_dns_rr_t* new_rr(tnet_dns_qtype_t qtype, const char* name) {
    auto* rr = static_cast<tnet_dns_rr_t*>(tsk_object_new(&rr_def));
    if (rr) {
        rr->qtype = qtype;
        rr->name = tsk_strdup(name);
    }
    return rr;
}

void push(tnet_dns_response_t* resp, tnet_dns_rr_t* rr) {
    if (rr) {
        tsk_list_push_back_data(resp->answers, &rr);
    }
}

// Converts a raw reply into records appended to resp and returns a c-ares status. Strings are
// copied out, so nothing in resp points into the c-ares structures or the reply bytes. The ttl
// field is filled for A and AAAA only.
int parse_answer(tnet_dns_response_t* resp, const char* qname, tnet_dns_qtype_t qtype,
                 const std::vector<unsigned char>& bytes) {
    const int len = (int)bytes.size();
    switch (qtype) {
    case qtype_a: {
        struct ares_addrttl ttls[32];
        // On input n is the capacity of ttls, on output the number filled in. Addresses beyond the
        // first 32 are dropped.
        int n = 32;
        const int ret = ares_parse_a_reply(bytes.data(), len, nullptr, ttls, &n);
        if (ret != ARES_SUCCESS) {
            return ret;
        }
        for (int i = 0; i < n; ++i) {
            tnet_dns_rr_t* rr = new_rr(qtype, qname);
            char ip[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &ttls[i].ipaddr, ip, sizeof(ip));
            rr->address = tsk_strdup(ip);
            rr->ttl = (uint32_t)ttls[i].ttl;
            push(resp, rr);
        }
        return ARES_SUCCESS;
    }
    case qtype_aaaa: {
        struct ares_addr6ttl ttls[32];
        int n = 32;
        const int ret = ares_parse_aaaa_reply(bytes.data(), len, nullptr, ttls, &n);
        if (ret != ARES_SUCCESS) {
            return ret;
        }
        for (int i = 0; i < n; ++i) {
            tnet_dns_rr_t* rr = new_rr(qtype, qname);
            char ip[INET6_ADDRSTRLEN];
            inet_ntop(AF_INET6, &ttls[i].ip6addr, ip, sizeof(ip));
            rr->address = tsk_strdup(ip);
            rr->ttl = (uint32_t)ttls[i].ttl;
            push(resp, rr);
        }
        return ARES_SUCCESS;
    }
    case qtype_srv: {
        struct ares_srv_reply* srv = nullptr;
        const int ret = ares_parse_srv_reply(bytes.data(), len, &srv);
        if (ret != ARES_SUCCESS) {
            return ret;
        }
        for (auto* s = srv; s; s = s->next) {
            tnet_dns_rr_t* rr = new_rr(qtype, qname);
            rr->priority = s->priority;
            rr->weight = s->weight;
            rr->port = s->port;
            rr->target = tsk_strdup(s->host);
            push(resp, rr);
        }
        // The whole chain is released by this one call on its head; the targets were duplicated
        // above.
        ares_free_data(srv);
        return ARES_SUCCESS;
    }
    case qtype_naptr: {
        struct ares_naptr_reply* naptr = nullptr;
        const int ret = ares_parse_naptr_reply(bytes.data(), len, &naptr);
        if (ret != ARES_SUCCESS) {
            return ret;
        }
        // Gathered in a vector first because the list must receive them in sorted order, which the
        // NAPTR and ENUM loops depend on when they take the first usable record.
        std::vector<tnet_dns_rr_t*> rrs;
        for (auto* r = naptr; r; r = r->next) {
            tnet_dns_rr_t* rr = new_rr(qtype, qname);
            rr->order = r->order;
            rr->preference = r->preference;
            rr->flags = tsk_strdup(reinterpret_cast<const char*>(r->flags));
            rr->services = tsk_strdup(reinterpret_cast<const char*>(r->service));
            rr->regexp = tsk_strdup(reinterpret_cast<const char*>(r->regexp));
            rr->replacement = tsk_strdup(r->replacement);
            rrs.push_back(rr);
        }
        ares_free_data(naptr);
        // Order decides and preference breaks ties: the pairs 10/50, 10/10 and 5/90 come out as
        // 5/90, 10/10, 10/50. The stable sort leaves full ties in reply order.
        std::stable_sort(rrs.begin(), rrs.end(), [](const tnet_dns_rr_t* a, const tnet_dns_rr_t* b) {
            return a->order != b->order ? a->order < b->order : a->preference < b->preference;
        });
        for (auto* rr : rrs) {
            push(resp, rr);
        }
        return ARES_SUCCESS;
    }
    }
    // Reached for a query type without a case above; tnet_dns_resolve then treats the answer as
    // unusable.
    return ARES_ENOTIMP;
}

// RFC 2782: lowest priority first; among equals the largest weight here (deterministic).
const tnet_dns_rr_t* best_srv(const tnet_dns_response_t* resp) {
    // From priority/weight pairs 10/5, 10/20 and 20/100 the second wins, as weight counts only
    // within the lowest priority. On a full tie the earlier record stays. The result points into
    // resp and must be used before resp is released.
    const tnet_dns_rr_t* best = nullptr;
    tsk_list_foreach(item, resp->answers) {
        const auto* rr = static_cast<const tnet_dns_rr_t*>(item->data);
        // A target of "." is how RFC 2782 says that the service is not offered at the domain, so
        // it is no host to connect to.
        if (rr->qtype != qtype_srv || !rr->target || !*rr->target || strcmp(rr->target, ".") == 0) {
            continue;
        }
        if (!best || rr->priority < best->priority ||
            (rr->priority == best->priority && rr->weight > best->weight)) {
            best = rr;
        }
    }
    return best;
}

// Maps a NAPTR service to the prefix for a direct SRV query: "SIP+D2T" with example.com leads to
// "_sip._tcp.example.com". Null means there is no such name to try.
const char* srv_prefix_of(const char* service) {
    if (tsk_stricmp(service, "SIP+D2U") == 0) {
        return "_sip._udp.";
    }
    if (tsk_stricmp(service, "SIP+D2T") == 0) {
        return "_sip._tcp.";
    }
    if (tsk_stricmp(service, "SIPS+D2T") == 0) {
        return "_sips._tcp.";
    }
    if (tsk_stricmp(service, "SIP+D2S") == 0) {
        return "_sip._sctp.";
    }
    return nullptr;
}

} // namespace

// Defined outside the unnamed namespace because the header declares this type for callers, who see
// only a pointer to it.
struct tnet_dns_ctx_s {
    TSK_DECLARE_OBJECT;
    DnsState* st;
};

namespace {

void* ctx_ctor(void* self, va_list*) {
    ares_library_init(ARES_LIB_INIT_ALL);
    // The mutex, vector and default values need C++ constructors, which tsk_object_new does not
    // run for a type it knows only by size. The state is therefore allocated separately and
    // deleted in ctx_dtor.
    static_cast<tnet_dns_ctx_t*>(self)->st = new DnsState();
    return self;
}

void* ctx_dtor(void* self) {
    auto* ctx = static_cast<tnet_dns_ctx_t*>(self);
    // Destroys the channel, so it has to come before the c-ares library cleanup. The library
    // counts its init calls, and this cleanup balances the one in ctx_ctor without disturbing
    // other contexts.
    delete ctx->st;
    ctx->st = nullptr;
    ares_library_cleanup();
    return self;
}

const tsk_object_def_t ctx_def = {sizeof(tnet_dns_ctx_t), ctx_ctor, ctx_dtor, nullptr};

} // namespace

const tsk_object_def_t* tnet_dns_ctx_def_t = &ctx_def;
const tsk_object_def_t* tnet_dns_rr_def_t = &rr_def;
const tsk_object_def_t* tnet_dns_response_def_t = &response_def;

tnet_dns_ctx_t* tnet_dns_ctx_create() {
    return static_cast<tnet_dns_ctx_t*>(tsk_object_new(tnet_dns_ctx_def_t));
}

// Servers accumulate in the order added and duplicates are kept. The text is not checked here;
// c-ares parses it when the channel is next built. The call waits for a lookup in progress to
// finish.
int tnet_dns_add_server(tnet_dns_ctx_t* ctx, const char* server) {
    if (!ctx || !server || !*server) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(ctx->st->mutex);
    ctx->st->servers.emplace_back(server);
    ctx->st->dirty = true;
    return 0;
}

int tnet_dns_set_timeout(tnet_dns_ctx_t* ctx, int timeout_ms) {
    if (!ctx || timeout_ms <= 0) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(ctx->st->mutex);
    ctx->st->timeout_ms = timeout_ms;
    // The total is read afresh by each query, but the time-out of a single try is fixed in the
    // channel, which therefore has to be rebuilt.
    ctx->st->dirty = true;
    return 0;
}

// The mutex is not recursive, so this must not be called by code that already holds it. The
// record-selection functions below call it several times in a row without holding it.
tnet_dns_response_t* tnet_dns_resolve(tnet_dns_ctx_t* ctx, const char* qname, tnet_dns_qtype_t qtype) {
    if (!ctx || !qname || !*qname) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    // Kept outside the locked block so that the bytes outlive it and are parsed while another
    // thread may already use the channel.
    Answer answer;
    {
        std::lock_guard<std::mutex> lock(ctx->st->mutex);
        if (!ctx->st->ensure_channel()) {
            return nullptr;
        }
        answer = run_query(ctx->st, qname, qtype);
    }
    if (answer.status != ARES_SUCCESS) {
        TSK_DEBUG_ERROR("DNS query %s (type %d) failed: %s", qname, (int)qtype, ares_strerror(answer.status));
        return nullptr;
    }
    auto* resp = static_cast<tnet_dns_response_t*>(tsk_object_new(tnet_dns_response_def_t));
    if (!resp) {
        return nullptr;
    }
    resp->qtype = qtype;
    resp->status = parse_answer(resp, qname, qtype, answer.bytes);
    if (resp->status != ARES_SUCCESS) {
        TSK_DEBUG_ERROR("DNS answer for %s (type %d) unusable: %s", qname, (int)qtype,
                        ares_strerror(resp->status));
        TSK_OBJECT_SAFE_FREE(resp);
    }
    return resp;
}

int tnet_dns_query_srv(tnet_dns_ctx_t* ctx, const char* service, char** hostname, tnet_port_t* port) {
    if (!ctx || !service || !hostname || !port) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    *port = 0;
    // The service name is asked as given, so the caller supplies the full form with its underscore
    // labels.
    tnet_dns_response_t* resp = tnet_dns_resolve(ctx, service, qtype_srv);
    const tnet_dns_rr_t* best = resp ? best_srv(resp) : nullptr;
    int ret = TNET_ERROR_NOT_FOUND;
    if (best) {
        // Copies the target before resp, which owns it, is released below.
        tsk_strupdate(hostname, best->target);
        *port = best->port;
        ret = 0;
    }
    TSK_OBJECT_SAFE_FREE(resp);
    return ret;
}

// Walks the sorted NAPTR records until one leads to a host, then falls back to plain SRV. Each
// nested lookup has its own deadline, so the call can block for several time-outs.
int tnet_dns_query_naptr_srv(tnet_dns_ctx_t* ctx, const char* domain, const char* service, char** hostname,
                             tnet_port_t* port) {
    if (!ctx || !domain || !service || !hostname || !port) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return TNET_ERROR_INVALID_PARAMETER;
    }
    *port = 0;
    tnet_dns_response_t* resp = tnet_dns_resolve(ctx, domain, qtype_naptr);
    int ret = TNET_ERROR_NOT_FOUND;
    if (resp) {
        tsk_list_foreach(item, resp->answers) {
            const auto* rr = static_cast<const tnet_dns_rr_t*>(item->data);
            // The services field must equal the wanted service as a whole, ignoring case.
            if (!rr->services || tsk_stricmp(rr->services, service) != 0 || !rr->replacement ||
                !*rr->replacement) {
                continue;
            }
            // Flag "s" means the replacement is an SRV name. If that lookup fails the loop goes on
            // to the next record.
            if (rr->flags && tsk_stricmp(rr->flags, "s") == 0 &&
                tnet_dns_query_srv(ctx, rr->replacement, hostname, port) == 0) {
                ret = 0;
                break;
            }
            // Flag "a" means the replacement is a host name. The A lookup only proves that it
            // resolves; the name itself is returned, with the default port, 5061 for a service
            // starting with "SIPS" and 5060 for others, as no SRV record supplies one.
            if (rr->flags && tsk_stricmp(rr->flags, "a") == 0) {
                tnet_dns_response_t* a = tnet_dns_resolve(ctx, rr->replacement, qtype_a);
                const bool found = a && tsk_list_count(a->answers, nullptr, nullptr) > 0;
                TSK_OBJECT_SAFE_FREE(a);
                if (found) {
                    tsk_strupdate(hostname, rr->replacement);
                    *port = tsk_strnicmp(service, "SIPS", 4) == 0 ? 5061 : 5060;
                    ret = 0;
                    break;
                }
            }
        }
        TSK_OBJECT_SAFE_FREE(resp);
    }
    if (ret != 0) {
        // No usable NAPTR: RFC 3263 section 4.1 asks the service's SRV name directly.
        if (const char* prefix = srv_prefix_of(service)) {
            ret = tnet_dns_query_srv(ctx, (std::string(prefix) + domain).c_str(), hostname, port);
        }
    }
    return ret;
}

char* tnet_dns_enum_domain(const char* e164num, const char* domain) {
    if (!e164num) {
        return nullptr;
    }
    // Signs, spaces and other separators are dropped.
    std::string digits;
    for (const char* p = e164num; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits += *p;
        }
    }
    // E.164 numbers have at most 15 digits.
    if (digits.empty() || digits.size() > 15) {
        return nullptr;
    }
    std::string name;
    // ENUM puts the last digit first, one label per digit. Each digit brings its own dot, so the
    // domain can be appended directly.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        name += *it;
        name += '.';
    }
    name += (domain && *domain) ? domain : "e164.arpa";
    return tsk_strdup(name.c_str());
}

char* tnet_dns_naptr_apply_regexp(const char* regexp, const char* input) {
    // The shortest well-formed field is three delimiters with nothing between them.
    if (!regexp || !input || strlen(regexp) < 3) {
        return nullptr;
    }
    // delim ERE delim replacement delim [i]; the delimiter is the first character.
    const char delim = regexp[0];
    // Splitting starts after the first delimiter, so a complete field gives exactly three parts:
    // "!a!b!i" gives "a", "b" and "i", while "!a!b!" gives an empty third part. An escaped
    // delimiter becomes a plain character of its part; other backslashes stay for the regex or the
    // replacement.
    std::vector<std::string> parts(1);
    for (const char* p = regexp + 1; *p; ++p) {
        if (*p == '\\' && p[1] == delim) {
            parts.back() += delim;
            ++p;
        } else if (*p == delim) {
            parts.emplace_back();
        } else {
            parts.back() += *p;
        }
    }
    if (parts.size() != 3 || (!parts[2].empty() && parts[2] != "i")) {
        TSK_DEBUG_ERROR("Malformed NAPTR regexp: %s", regexp);
        return nullptr;
    }
    // POSIX ERE, as NAPTR regexps are written. glibc's matcher does not backtrack exponentially, so a
    // hostile record such as "(.*.*.*.*)*x" cannot hold the resolving thread.
    regex_t re;
    if (regcomp(&re, parts[0].c_str(), REG_EXTENDED | (parts[2] == "i" ? REG_ICASE : 0)) != 0) {
        TSK_DEBUG_ERROR("Malformed NAPTR regexp: %s", regexp);
        return nullptr;
    }
    // Slot 0 is the whole match and slots 1 to 9 the groups, so a single digit from the
    // replacement is a valid index.
    regmatch_t m[10];
    const bool matched = regexec(&re, input, 10, m, 0) == 0;
    // The matches are offsets into input and do not need the compiled expression any longer.
    regfree(&re);
    if (!matched) {
        return nullptr;
    }
    // \1..\9 in the replacement stand for the groups (\0 for the whole match); everything else is literal.
    std::string out;
    const std::string& replacement = parts[1];
    for (size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        if (c == '\\' && i + 1 < replacement.size() && isdigit((unsigned char)replacement[i + 1])) {
            const regmatch_t& g = m[replacement[++i] - '0'];
            if (g.rm_so >= 0 && g.rm_eo >= g.rm_so) {
                out.append(input + g.rm_so, (size_t)(g.rm_eo - g.rm_so));
            }
        } else {
            out += c;
        }
    }
    return tsk_strdup(out.c_str());
}

// Looks up the NAPTR records of the number's ENUM domain and returns the result of the first one,
// by order and preference, that offers the service and whose expression applies.
char* tnet_dns_enum_2(tnet_dns_ctx_t* ctx, const char* service, const char* e164num, const char* domain) {
    if (!ctx || !service || !e164num) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    char* name = tnet_dns_enum_domain(e164num, domain);
    if (!name) {
        TSK_DEBUG_ERROR("Not an E.164 number: %s", e164num);
        return nullptr;
    }
    tnet_dns_response_t* resp = tnet_dns_resolve(ctx, name, qtype_naptr);
    TSK_FREE(name);
    if (!resp) {
        return nullptr;
    }
    // The application unique string is the number in its "+digits" form.
    std::string aus = "+";
    for (const char* p = e164num; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            aus += *p;
        }
    }
    char* uri = nullptr;
    tsk_list_foreach(item, resp->answers) {
        const auto* rr = static_cast<const tnet_dns_rr_t*>(item->data);
        // Terminal "u" records whose service list holds ours, e.g. "E2U+sip" or "E2U+voice:sip".
        if (!rr->flags || tsk_stricmp(rr->flags, "u") != 0 || !rr->services || !rr->regexp) {
            continue;
        }
        // RFC 6116: "E2U" followed by "+type" or "+type:subtype" items; ours must be one of them.
        std::string services = rr->services;
        std::string wanted = service;
        std::transform(services.begin(), services.end(), services.begin(), ::tolower);
        std::transform(wanted.begin(), wanted.end(), wanted.begin(), ::tolower);
        // The "E2U+" in front of the wanted service is optional: "E2U+SIP" and "sip" both give the
        // type "sip".
        const std::string type = wanted.rfind("e2u+", 0) == 0 ? wanted.substr(4) : wanted;
        if (services.rfind("e2u+", 0) != 0) {
            continue;
        }
        bool match = false;
        std::string token;
        // Starts behind the four characters of "e2u+" and runs one step past the end, so that the
        // last token is compared as well. For "e2u+voice:sip" the tokens are "voice" and "sip".
        for (size_t i = 4; i <= services.size(); ++i) {
            if (i == services.size() || services[i] == '+' || services[i] == ':') {
                match = match || token == type;
                token.clear();
            } else {
                token += services[i];
            }
        }
        if (!match) {
            continue;
        }
        // A record whose expression is malformed or does not match is passed over, and the next
        // one gets its chance.
        uri = tnet_dns_naptr_apply_regexp(rr->regexp, aus.c_str());
        if (uri) {
            break;
        }
    }
    TSK_OBJECT_SAFE_FREE(resp);
    return uri;
}
