/*
 * Creates, fills, queries and writes out SIP messages. A message keeps the first header of certain
 * types in a dedicated field and puts everything else, including repeats of those types, in the
 * ordered `headers` list; tsip_message_take_header makes that split and the serializer joins the
 * two again. Lookup and removal by type or name see only the list, so code that needs the first
 * Via, From or Contact must read the field. Clones and responses share header objects with their
 * source by reference, apart from the To header of a response.
 */
#include "kit/sip/tsip_message.h"

#include <cstring>

#include "kit/base/tsk_string.h"
#include "kit/sip/tsip_text_p.h"

const tsk_object_def_t* tsip_message_def_t = &tsip_object_def<tsip_message_t>::def;

namespace {

// Indexed by tsip_request_type_t, so the order must match that enum, with tsip_UPDATE as the last
// entry. Slot 0 stands for tsip_NONE and is skipped by both lookups.
const char* const kMethods[] = {"",        "ACK",     "BYE",      "CANCEL",    "INFO",
                                "INVITE",  "MESSAGE", "NOTIFY",   "OPTIONS",   "PRACK",
                                "PUBLISH", "REFER",   "REGISTER", "SUBSCRIBE", "UPDATE"};

// Gives the getters that return a reference something that outlives the call when there is no
// value.
const std::string kEmpty;

// Moves the reference into the typed field without changing the count. The downcast is unchecked:
// the caller must have matched header->type to T first.
template <typename T> void set_field(tsip_ref<T>* field, tsip_ref<tsip_header_t>&& header) {
    *field = tsip_ref<T>(static_cast<T*>(header.release()));
}

} // namespace

// The comparison is exact, since SIP method names are case-sensitive: "INVITE" is found, "invite"
// gives tsip_NONE.
tsip_request_type_t tsip_request_get_type(std::string_view method) {
    for (int i = 1; i <= tsip_UPDATE; ++i)
        if (method == kMethods[i]) return (tsip_request_type_t)i;
    return tsip_NONE;
}

const char* tsip_request_get_method(tsip_request_type_t type) {
    if ((int)type <= 0 || type > tsip_UPDATE) return nullptr;
    return kMethods[type];
}

tsip_message_t* tsip_message_create() {
    return tsip_object_new<tsip_message_t>();
}

// A shallow copy: the list is new, but the header objects in it and in the fields are shared.
// Adding or removing headers on the clone leaves the source alone, while editing a header in place
// shows in both. A field added to the message struct must be added here as well.
tsip_message_t* tsip_message_clone(const tsip_message_t* self) {
    if (!self) return nullptr;
    tsip_message_t* msg = tsip_message_create();
    if (!msg) return nullptr;
    msg->type = self->type;
    msg->sip_version = self->sip_version;
    msg->method = self->method;
    msg->request_type = self->request_type;
    msg->uri = self->uri;
    msg->status_code = self->status_code;
    msg->reason_phrase = self->reason_phrase;
    msg->firstVia = self->firstVia;
    msg->From = self->From;
    msg->To = self->To;
    msg->Contact = self->Contact;
    msg->Call_ID = self->Call_ID;
    msg->CSeq = self->CSeq;
    msg->Expires = self->Expires;
    msg->Content_Type = self->Content_Type;
    msg->Content_Length = self->Content_Length;
    msg->headers = self->headers;
    msg->content = self->content;
    msg->local_fd = self->local_fd;
    msg->src_net_type = self->src_net_type;
    msg->remote_addr = self->remote_addr;
    msg->sigcomp_id = self->sigcomp_id;
    return msg;
}

tsip_request_t* tsip_request_create(const char* method, const tsip_uri_t* uri) {
    if (tsk_strnullORempty(method)) return nullptr;
    tsip_message_t* msg = tsip_message_create();
    if (!msg) return nullptr;
    msg->type = tsip_request;
    msg->method = method;
    // An unknown method is still accepted: its text is kept for the request line and the type
    // becomes tsip_NONE.
    msg->request_type = tsip_request_get_type(method);
    if (uri) {
        // The URI is cloned because it is modified next: a request line has no place for a display
        // name, and clearing it must not touch the caller's object.
        msg->uri.reset(tsip_uri_clone(uri));
        msg->uri->display_name.clear();
    }
    return msg;
}

tsip_response_t* tsip_response_create(const tsip_request_t* request, short status_code,
                                      const char* reason_phrase) {
    if (!TSIP_MESSAGE_IS_REQUEST(request)) return nullptr;
    tsip_message_t* msg = tsip_message_create();
    if (!msg) return nullptr;
    msg->type = tsip_response;
    msg->status_code = status_code;
    msg->reason_phrase = reason_phrase ? reason_phrase : "";
    // The Via headers are copied whole and in order, because a response travels back along them.
    // The first sits in its field and the others in the list, as in the request.
    msg->firstVia = request->firstVia;
    for (const auto& h : request->headers)
        if (h->type == tsip_htype_Via) msg->headers.push_back(h);
    // Record-Route is copied into responses that may set up a dialog.
    if (request->request_type == tsip_INVITE || request->request_type == tsip_SUBSCRIBE)
        for (const auto& h : request->headers)
            if (h->type == tsip_htype_Record_Route) msg->headers.push_back(h);
    msg->From = request->From;
    // The To header may get a tag: a copy, not the request's.
    if (request->To) {
        msg->To.reset(tsip_header_NameAddr_create(tsip_htype_To, request->To->display_name.c_str(),
                                                  request->To->uri.get()));
        // The parameters come along, so a tag already present in the request's To is kept in the
        // response.
        if (msg->To) msg->To->params = request->To->params;
    }
    msg->Call_ID = request->Call_ID;
    msg->CSeq = request->CSeq;
    msg->local_fd = request->local_fd;
    msg->src_net_type = request->src_net_type;
    msg->remote_addr = request->remote_addr;
    msg->sigcomp_id = request->sigcomp_id;
    return msg;
}

// Takes an additional reference, so the caller keeps its own and must still release it.
// tsip_message_take_header consumes the one it is given.
int tsip_message_add_header(tsip_message_t* self, tsip_header_t* header) {
    if (!self || !header) return -1;
    return tsip_message_take_header(self, tsip_ref<tsip_header_t>::share(header));
}

// Files a header by arrival order: the first of a type with a dedicated field fills that field,
// and later ones fall through to the list. With two Via headers, the first becomes firstVia and
// the second is found at index 0 of tsip_message_get_header. A filled field is never overwritten
// here.
int tsip_message_take_header(tsip_message_t* self, tsip_ref<tsip_header_t>&& header) {
    if (!self || !header) return -1;
    switch (header->type) {
    case tsip_htype_Via:
        if (!self->firstVia) return set_field(&self->firstVia, std::move(header)), 0;
        break;
    case tsip_htype_From:
        if (!self->From) return set_field(&self->From, std::move(header)), 0;
        break;
    case tsip_htype_To:
        if (!self->To) return set_field(&self->To, std::move(header)), 0;
        break;
    case tsip_htype_Contact:
        if (!self->Contact) return set_field(&self->Contact, std::move(header)), 0;
        break;
    case tsip_htype_Call_ID:
        if (!self->Call_ID) return set_field(&self->Call_ID, std::move(header)), 0;
        break;
    case tsip_htype_CSeq:
        if (!self->CSeq) return set_field(&self->CSeq, std::move(header)), 0;
        break;
    case tsip_htype_Expires:
        if (!self->Expires) return set_field(&self->Expires, std::move(header)), 0;
        break;
    case tsip_htype_Content_Type:
        if (!self->Content_Type) return set_field(&self->Content_Type, std::move(header)), 0;
        break;
    case tsip_htype_Content_Length:
        if (!self->Content_Length) return set_field(&self->Content_Length, std::move(header)), 0;
        break;
    default:
        break;
    }
    self->headers.push_back(std::move(header));
    return 0;
}

int tsip_message_add_header_2(tsip_message_t* self, const char* name, const char* value) {
    if (!self || tsk_strnullORempty(name)) return -1;
    std::vector<tsip_ref<tsip_header_t>> parsed;
    // Parsing finishes before anything is added, so a syntax error leaves the message unchanged.
    // One comma-separated value may yield several headers; `parsed` drops its own references on
    // return.
    if (!tsip_header_parse_value(name, value ? value : "", &parsed)) return -1;
    for (auto& h : parsed)
        tsip_message_add_header(self, h.get());
    return 0;
}

// Typed headers are compared by type, so a compact name matches too. Dummy headers all share one
// type and have to be compared by their own name, or removing one unknown header would remove them
// all.
static bool header_name_matches(const tsip_header_t* h, std::string_view name) {
    if (h->type == tsip_htype_Dummy)
        return tsip_iequals(static_cast<const tsip_header_Dummy_t*>(h)->name, name);
    return tsip_header_type_from_name(name) == h->type;
}

// Works on the list only; headers held in dedicated fields stay. The result is the number removed,
// 0 when nothing matched.
int tsip_message_remove_headers(tsip_message_t* self, const char* name) {
    if (!self || !name) return 0;
    size_t before = self->headers.size();
    std::erase_if(self->headers,
                  [&](const tsip_ref<tsip_header_t>& h) { return header_name_matches(h.get(), name); });
    return (int)(before - self->headers.size());
}

const tsip_header_t* tsip_message_get_header(const tsip_message_t* self, tsip_header_type_t type,
                                             size_t index) {
    if (!self) return nullptr;
    // The index is decremented only on a match, because && skips it otherwise. With index 1, the
    // first match lowers it to 0 and the second is returned. The pointer is borrowed from the
    // message.
    for (const auto& h : self->headers)
        if (h->type == type && index-- == 0) return h.get();
    return nullptr;
}

const tsip_header_t* tsip_message_get_header_by_name(const tsip_message_t* self, const char* name,
                                                     size_t index) {
    if (!self || !name) return nullptr;
    for (const auto& h : self->headers)
        if (header_name_matches(h.get(), name) && index-- == 0) return h.get();
    return nullptr;
}

size_t tsip_message_count_via(const tsip_message_t* self) {
    if (!self) return 0;
    // The first Via lives outside the list and has to be counted separately.
    size_t n = self->firstVia ? 1 : 0;
    for (const auto& h : self->headers)
        n += h->type == tsip_htype_Via;
    return n;
}

int tsip_message_add_content(tsip_message_t* self, const char* content_type, const void* data,
                             tsk_size_t size) {
    if (!self) return -1;
    // A null content type keeps the one already set, so a body can be replaced alone. Null data
    // empties the body whatever the size says.
    if (content_type)
        self->Content_Type.reset(tsip_header_Value_create(tsip_htype_Content_Type, content_type));
    self->content.assign(data ? (const char*)data : "", data ? size : 0);
    return 0;
}

const char* tsip_message_get_content_type(const tsip_message_t* self) {
    return self && self->Content_Type ? self->Content_Type->value.c_str() : nullptr;
}

tsk_size_t tsip_message_get_content_length(const tsip_message_t* self) {
    return self ? self->content.size() : 0;
}

int64_t tsip_message_get_expires(const tsip_message_t* self) {
    // -1 marks a missing header, since 0 is a real value for Expires.
    return self && self->Expires ? self->Expires->value : -1;
}

// Returns a reference into the Via parameters, valid only while that Via and its parameters stay
// unchanged. A missing branch and an empty one look the same to the caller.
const std::string& tsip_message_get_branch(const tsip_message_t* self) {
    if (!self || !self->firstVia) return kEmpty;
    const std::string* b = tsip_params_get(self->firstVia->params, "branch");
    return b ? *b : kEmpty;
}

std::string tsip_message_get_from_tag(const tsip_message_t* self) {
    const std::string* t = self && self->From ? tsip_params_get(self->From->params, "tag") : nullptr;
    return t ? *t : std::string();
}

std::string tsip_message_get_to_tag(const tsip_message_t* self) {
    const std::string* t = self && self->To ? tsip_params_get(self->To->params, "tag") : nullptr;
    return t ? *t : std::string();
}

const std::string& tsip_message_get_cseq_method(const tsip_message_t* self) {
    if (!self) return kEmpty;
    // The CSeq method comes first because a response has no method of its own; it names the
    // request being answered. Without a CSeq, the message's own method is used.
    if (self->CSeq) return self->CSeq->method;
    return self->method;
}

// Appends to `out` rather than replacing it. If the URI cannot be written, -1 is returned with the
// method already appended, so the caller must discard the text on failure.
int tsip_message_serialize(const tsip_message_t* self, std::string* out) {
    if (!self || !out || self->type == tsip_unknown) return -1;
    // Reserves room for the body plus 512 bytes of headers to save reallocations; longer headers
    // still fit, as the string grows.
    out->reserve(out->size() + 512 + self->content.size());
    if (self->type == tsip_request) {
        out->append(self->method).push_back(' ');
        if (tsip_uri_serialize(self->uri.get(), true, false, out) != 0) return -1;
        out->append(" SIP/2.0\r\n");
    } else {
        out->append("SIP/2.0 ").append(std::to_string(self->status_code)).push_back(' ');
        out->append(self->reason_phrase).append("\r\n");
    }
    // Via headers first and in order, then the dedicated ones, then the rest.
    if (self->firstVia) tsip_header_serialize(self->firstVia.get(), out);
    for (const auto& h : self->headers)
        if (h->type == tsip_htype_Via) tsip_header_serialize(h.get(), out);
    for (const tsip_header_t* h :
         {(const tsip_header_t*)self->From.get(), (const tsip_header_t*)self->To.get(),
          (const tsip_header_t*)self->Call_ID.get(), (const tsip_header_t*)self->CSeq.get(),
          (const tsip_header_t*)self->Contact.get(), (const tsip_header_t*)self->Expires.get()})
        if (h) tsip_header_serialize(h, out);
    // Later headers of the dedicated types, such as a second Contact, are written here. Via is
    // skipped because it is already out, and Content-Length because two of them could contradict
    // each other.
    for (const auto& h : self->headers)
        if (h->type != tsip_htype_Via && h->type != tsip_htype_Content_Length)
            tsip_header_serialize(h.get(), out);
    // Content-Type is written only with a body. The length always comes from the actual content,
    // never from the stored Content_Length field, so changing the body cannot leave a stale
    // number. The second CRLF ends the header section.
    if (self->Content_Type && !self->content.empty()) tsip_header_serialize(self->Content_Type.get(), out);
    out->append("Content-Length: ").append(std::to_string(self->content.size())).append("\r\n\r\n");
    out->append(self->content);
    return 0;
}

char* tsip_message_tostring(const tsip_message_t* self) {
    std::string text;
    if (tsip_message_serialize(self, &text) != 0) return nullptr;
    return tsk_strdup(text.c_str());
}
