/*
 * Builds MSRP requests and responses, fills in their fields and content, and writes them in wire
 * form. One struct serves both kinds: `type` tells whether line_request or line_response holds the
 * start line. Fields added by name are parsed into typed members where the kit knows them and
 * otherwise kept in the `headers` list. The serialiser puts the transaction id in both the start
 * line and the end line, which is how the end of the content is recognised. Responses and reports
 * are derived from a received request by turning its paths round.
 */
#include "kit/msrp/tmsrp_message.h"

#include <cstring>
#include <string>
#include <string_view>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/msrp/tmsrp_object_p.h"
#include "kit/msrp/tmsrp_text_p.h"

using namespace tmsrp_text;

// Releases the members of both kinds without looking at `type`, so a member that was not filled in
// has to be null.
void tmsrp_destroy(tmsrp_message_t* self) {
    TSK_FREE(self->tid);
    TSK_FREE(self->line_request.method);
    TSK_FREE(self->line_response.comment);
    TSK_OBJECT_SAFE_FREE(self->To);
    TSK_OBJECT_SAFE_FREE(self->From);
    TSK_OBJECT_SAFE_FREE(self->MessageID);
    TSK_OBJECT_SAFE_FREE(self->ByteRange);
    TSK_OBJECT_SAFE_FREE(self->SuccessReport);
    TSK_OBJECT_SAFE_FREE(self->FailureReport);
    TSK_OBJECT_SAFE_FREE(self->Status);
    TSK_OBJECT_SAFE_FREE(self->ContentType);
    TSK_OBJECT_SAFE_FREE(self->headers);
    TSK_OBJECT_SAFE_FREE(self->Content);
}

namespace {

// The comparison is case-sensitive, so "send" gives tmsrp_NONE. Such a request still keeps its
// method text, and that text is what gets serialised.
tmsrp_request_type_t request_type(const char* method) {
    if (tsk_strequals(method, "SEND")) return tmsrp_SEND;
    if (tsk_strequals(method, "REPORT")) return tmsrp_REPORT;
    if (tsk_strequals(method, "AUTH")) return tmsrp_AUTH;
    return tmsrp_NONE;
}

// Takes over the caller's reference to `value` and drops the old object first, so `value` must not
// be the object already held unless it carries a reference of its own.
template <typename T> void replace(T** field, T* value) {
    TSK_OBJECT_SAFE_FREE(*field);
    *field = value;
}

// The value of a typed field, parsed; false when malformed.
template <typename T> bool set_typed(T** field, T* (*parse)(const char*, tsk_size_t), const char* value) {
    // Parsing comes before the replacement, so a malformed value leaves the earlier field in
    // place. When a typed field is added twice, the last valid one wins.
    T* parsed = parse(value, strlen(value));
    if (!parsed) return false;
    replace(field, parsed);
    return true;
}

} // namespace

tmsrp_message_t* tmsrp_request_create(const char* tid, const char* method) {
    tmsrp_message_t* self = tmsrp_object_new<tmsrp_message_t>();
    if (!self) return nullptr;
    self->type = tmsrp_request;
    // A request starts a transaction, so without a given id it gets a random one of its own.
    self->tid = tid ? tsk_strdup(tid) : tsk_strdup(random_ident(12).c_str());
    self->line_request.method = tsk_strdup(method ? method : "SEND");
    // Derived from the stored method, so the text and the type agree also when a null method
    // became "SEND".
    self->line_request.type = request_type(self->line_request.method);
    // '$' marks a complete message. A sender of chunks has to set '+' or '#' itself.
    self->end_line_flag = '$';
    return self;
}

tmsrp_message_t* tmsrp_response_create(const char* tid, short status, const char* comment) {
    // The id is required here because a response is matched to its request by it. The status is
    // limited to 0..999, as the start line has three digits for it.
    if (!tid || status < 0 || status > 999) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    tmsrp_message_t* self = tmsrp_object_new<tmsrp_message_t>();
    if (!self) return nullptr;
    self->type = tmsrp_response;
    self->tid = tsk_strdup(tid);
    self->line_response.status = status;
    // An empty comment is stored as null, so the start line does not end in a stray space.
    self->line_response.comment = tsk_strnullORempty(comment) ? nullptr : tsk_strdup(comment);
    self->end_line_flag = '$';
    return self;
}

// Field names are matched without regard to case. A known field is parsed and must be well formed,
// otherwise the result is TMSRP_ERR_MALFORMED; another field is stored as it comes, repeats
// included. An empty value is allowed, a null one is not.
int tmsrp_message_add_header(tmsrp_message_t* self, const char* name, const char* value) {
    if (!self || tsk_strnullORempty(name) || !value) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    bool ok = true;
    if (tsk_striequals(name, "To-Path"))
        ok = set_typed(&self->To, tmsrp_header_Path_parse, value);
    else if (tsk_striequals(name, "From-Path"))
        ok = set_typed(&self->From, tmsrp_header_Path_parse, value);
    else if (tsk_striequals(name, "Message-ID"))
        ok = set_typed(&self->MessageID, tmsrp_header_Message_ID_parse, value);
    else if (tsk_striequals(name, "Byte-Range"))
        ok = set_typed(&self->ByteRange, tmsrp_header_Byte_Range_parse, value);
    else if (tsk_striequals(name, "Success-Report"))
        ok = set_typed(&self->SuccessReport, tmsrp_header_Success_Report_parse, value);
    else if (tsk_striequals(name, "Failure-Report"))
        ok = set_typed(&self->FailureReport, tmsrp_header_Failure_Report_parse, value);
    else if (tsk_striequals(name, "Status"))
        ok = set_typed(&self->Status, tmsrp_header_Status_parse, value);
    else if (tsk_striequals(name, "Content-Type"))
        ok = set_typed(&self->ContentType, tmsrp_header_Content_Type_parse, value);
    else {
        tmsrp_header_Dummy_t* header = tmsrp_header_Dummy_create(name, value);
        if (!header) return -1;
        if (!self->headers) self->headers = tsk_list_create();
        tsk_list_push_back_data(self->headers, &header);
        TSK_OBJECT_SAFE_FREE(header);
    }
    return ok ? 0 : TMSRP_ERR_MALFORMED;
}

// Searches only the untyped fields and returns the first match. Typed ones such as Byte-Range are
// not in this list and have to be read from their own members. The text belongs to the message.
const char* tmsrp_message_get_header(const tmsrp_message_t* self, const char* name) {
    if (!self || !name) return nullptr;
    tsk_list_foreach(item, self->headers) {
        const tmsrp_header_Dummy_t* header = static_cast<const tmsrp_header_Dummy_t*>(item->data);
        if (tsk_striequals(header->name, name)) return header->value;
    }
    return nullptr;
}

int tmsrp_message_add_content(tmsrp_message_t* self, const char* content_type, const void* data,
                              tsk_size_t size) {
    if (!self || (!data && size)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The type is parsed before anything is changed, so a malformed one leaves the message as it
    // was. A null type keeps the Content-Type already set.
    if (content_type) {
        tmsrp_header_Content_Type_t* ctype =
            tmsrp_header_Content_Type_parse(content_type, strlen(content_type));
        if (!ctype) return TMSRP_ERR_MALFORMED;
        replace(&self->ContentType, ctype);
    }
    replace(&self->Content, tsk_buffer_create(data, size));
    return self->Content ? 0 : -1;
}

const char* tmsrp_message_get_content_type(const tmsrp_message_t* self) {
    // Gives only type/subtype, as in "text/plain"; parameters such as the charset are in
    // ContentType->params.
    return self && self->ContentType ? self->ContentType->value : nullptr;
}

// Writes the start line, fields, content and end line in that order. After a failure midway the
// output may already hold part of the message, so the caller must discard it, as
// tmsrp_message_tobuffer does.
int tmsrp_message_serialize(const tmsrp_message_t* self, tsk_buffer_t* output) {
    if (!self || !output || !is_ident(self->tid ? self->tid : "")) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // For transaction "a786" this is CRLF, seven dashes and "a786". The flag character is left
    // out, so the content is refused whichever flag would follow. The search runs before the first
    // byte is written.
    const std::string end_marker = std::string("\r\n-------") + self->tid;
    if (self->Content && self->Content->size &&
        std::string_view((const char*)self->Content->data, self->Content->size).find(end_marker) !=
            std::string_view::npos) {
        // The receiver would take this for the end of the message.
        TSK_DEBUG_ERROR("The content holds the end line of transaction %s", self->tid);
        return -1;
    }

    std::string start = std::string("MSRP ") + self->tid + " ";
    if (self->type == tmsrp_request) {
        start.append(self->line_request.method ? self->line_request.method : "SEND");
    } else {
        char code[8];
        snprintf(code, sizeof(code), "%03d", self->line_response.status % 1000);
        start.append(code);
        if (self->line_response.comment) start.append(" ").append(self->line_response.comment);
    }
    // The method and the comment are free text, and a line break in them would begin a new line of
    // the message. The id has already passed is_ident.
    if (start.find_first_of("\r\n") != std::string::npos) {
        TSK_DEBUG_ERROR("Line break in the start line");
        return -1;
    }
    start.append("\r\n");
    int ret = append(output, start) ? 0 : -1;

    // MSRP wants To-Path first and From-Path second. From here on `ret` carries the first error
    // and keeps the later steps from writing.
    if (!ret && self->To) ret = tmsrp_header_Path_serialize(self->To, "To-Path", output);
    if (!ret && self->From) ret = tmsrp_header_Path_serialize(self->From, "From-Path", output);
    if (!ret && self->MessageID) ret = tmsrp_header_Message_ID_serialize(self->MessageID, output);
    if (!ret && self->SuccessReport) ret = tmsrp_header_Success_Report_serialize(self->SuccessReport, output);
    if (!ret && self->FailureReport) ret = tmsrp_header_Failure_Report_serialize(self->FailureReport, output);
    if (!ret && self->ByteRange) ret = tmsrp_header_Byte_Range_serialize(self->ByteRange, output);
    if (!ret && self->Status) ret = tmsrp_header_Status_serialize(self->Status, output);
    tsk_list_foreach(item, self->headers) {
        if (!ret)
            ret = tmsrp_header_Dummy_serialize(static_cast<const tmsrp_header_Dummy_t*>(item->data), output);
    }
    // Content-Type closes the fields of a message that carries content.
    if (!ret && (self->Content || self->ContentType)) {
        // The empty line separates fields from content, and the CRLF after the data belongs to the
        // end line, not to the content. A message with neither content nor type skips all this:
        // its end line directly follows the last field.
        if (self->ContentType) ret = tmsrp_header_Content_Type_serialize(self->ContentType, output);
        if (!ret) ret = append(output, "\r\n") ? 0 : -1;
        if (!ret && self->Content && self->Content->size)
            ret = tsk_buffer_append(output, self->Content->data, self->Content->size);
        if (!ret) ret = append(output, "\r\n") ? 0 : -1;
    }
    if (!ret) {
        // '+' says that more chunks follow and '#' that the message is abandoned; another value is
        // written as '$', so the end line carries a valid flag.
        const char flag =
            self->end_line_flag == '+' || self->end_line_flag == '#' ? self->end_line_flag : '$';
        ret = append(output, std::string("-------") + self->tid + flag + "\r\n") ? 0 : -1;
    }
    return ret;
}

tsk_buffer_t* tmsrp_message_tobuffer(const tmsrp_message_t* self) {
    tsk_buffer_t* output = tsk_buffer_create_null();
    // A partly written buffer is released, which also sets the pointer to null, so the caller gets
    // either a whole message or null.
    if (output && tmsrp_message_serialize(self, output) != 0) TSK_OBJECT_SAFE_FREE(output);
    return output;
}

// Makes a SEND without content, with a Message-ID of its own. Its range reads "1-0/0": zero bytes
// of a total of zero.
tmsrp_message_t* tmsrp_create_bodiless(const tmsrp_uri_t* To, const tmsrp_uri_t* From) {
    if (!To || !From) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    tmsrp_message_t* self = tmsrp_request_create(nullptr, "SEND");
    if (!self) return nullptr;
    self->To = tmsrp_header_To_Path_create(To);
    self->From = tmsrp_header_From_Path_create(From);
    self->MessageID = tmsrp_header_Message_ID_create(random_ident(10).c_str());
    self->ByteRange = tmsrp_header_Byte_Range_create(1, 0, 0);
    return self;
}

tmsrp_message_t* tmsrp_create_response(const tmsrp_message_t* request, short status, const char* comment) {
    if (!TMSRP_MESSAGE_IS_REQUEST(request) || !request->To || !request->From) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    tmsrp_message_t* self = tmsrp_response_create(request->tid, status, comment);
    if (!self) return nullptr;
    // A response goes back one hop only, so it takes the first URI of each path, swapped. If
    // From-Path is "R A" and To-Path is "B", the response goes to R from B.
    self->To = tmsrp_header_To_Path_create(request->From->uri);
    self->From = tmsrp_header_From_Path_create(request->To->uri);
    return self;
}

// A report is a request of its own with a new transaction id; the copied Message-ID ties it to the
// message it is about. It covers the bytes from 1 to `end`: 500 of 500 gives "1-500/500".
tmsrp_message_t* tmsrp_create_report(const tmsrp_message_t* send, short status, const char* reason,
                                     int64_t end, int64_t total) {
    if (!TMSRP_REQUEST_IS_SEND(send) || !send->To || !send->From || !send->MessageID) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    tmsrp_message_t* self = tmsrp_request_create(nullptr, "REPORT");
    if (!self) return nullptr;
    // Unlike a response, a report travels all the way to the sender, so it takes the whole
    // From-Path: for "R A" it goes through R to A. Its own From-Path is the last URI of To-Path,
    // the message's final destination.
    self->To = tmsrp_header_Path_clone(send->From);
    self->From = tmsrp_header_From_Path_create(tmsrp_header_Path_last(send->To));
    self->MessageID = tmsrp_header_Message_ID_create(send->MessageID->value);
    self->ByteRange = tmsrp_header_Byte_Range_create(1, end, total);
    // Namespace 0 is written as "000", so status 200 reads "000 200".
    self->Status = tmsrp_header_Status_create(0, status, reason);
    return self;
}
