/*
 * Converts MSRP header fields between their wire text and reference-counted objects. A parser
 * receives the text after the field name, checks it and builds the object, mostly through the
 * creator of the same type. The creators store what they are given without those checks, so values
 * built in code are only as valid as their caller makes them. On the way out a serialiser formats
 * the value and passes it to write_line, the one place where a field is joined with its name and
 * appended to the output. The destroy overloads release the strings, URIs and lists that a field
 * owns.
 */
#include "kit/msrp/tmsrp_header.h"

#include <string>
#include <string_view>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/msrp/tmsrp_object_p.h"
#include "kit/msrp/tmsrp_text_p.h"

using namespace tmsrp_text;

// The path drops its references; a URI shared through tmsrp_header_Path_create lives on while
// someone else still holds it.
void tmsrp_destroy(tmsrp_header_Path_t* self) {
    TSK_OBJECT_SAFE_FREE(self->uri);
    TSK_OBJECT_SAFE_FREE(self->otherURIs);
}
void tmsrp_destroy(tmsrp_header_Message_ID_t* self) {
    TSK_FREE(self->value);
}
// These three hold plain numbers and flags, so there is nothing to release. A pointer field added
// to one of them would have to be released here.
void tmsrp_destroy(tmsrp_header_Byte_Range_t*) {}
void tmsrp_destroy(tmsrp_header_Success_Report_t*) {}
void tmsrp_destroy(tmsrp_header_Failure_Report_t*) {}
void tmsrp_destroy(tmsrp_header_Status_t* self) {
    TSK_FREE(self->reason);
}
void tmsrp_destroy(tmsrp_header_Content_Type_t* self) {
    TSK_FREE(self->value);
    TSK_OBJECT_SAFE_FREE(self->params);
}
void tmsrp_destroy(tmsrp_header_Dummy_t* self) {
    TSK_FREE(self->name);
    TSK_FREE(self->value);
}

namespace {

// Makes a terminated copy for "%s" in log lines, since header data comes as pointer and size. The
// cut at 128 bytes keeps a huge field from flooding the log.
std::string shown(const char* data, tsk_size_t size) {
    return std::string(data, TSK_MIN(size, (tsk_size_t)128));
}

// Appends one complete field. The name may not hold a colon because the first colon ends it on the
// wire; the value may, as URIs contain colons. The checks come before the append, so a refused
// field leaves the output as it was.
int write_line(tsk_buffer_t* output, std::string_view name, std::string_view value) {
    if (!output) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // A line break inside a field would let a value forge further fields.
    if (name.find_first_of("\r\n:") != std::string_view::npos ||
        value.find_first_of("\r\n") != std::string_view::npos) {
        TSK_DEBUG_ERROR("Line break in an MSRP header field");
        return -1;
    }
    std::string line;
    // The 4 extra bytes are the ": " and the closing CRLF: "Status" with "000 200" needs 6 + 7 + 4
    // = 17.
    line.reserve(name.size() + value.size() + 4);
    line.append(name).append(": ").append(value).append("\r\n");
    return append(output, line) ? 0 : -1;
}

} // namespace

// --- creators ---

tmsrp_header_Path_t* tmsrp_header_Path_create(const tmsrp_uri_t* uri) {
    // The URI is shared, not cloned, so a later change to it shows in the path too. A null uri
    // gives an empty path, which tmsrp_header_Path_serialize refuses. The cast removes const
    // because taking a reference updates the object's count.
    tmsrp_header_Path_t* path = tmsrp_object_new<tmsrp_header_Path_t>();
    if (path && uri) path->uri = (tmsrp_uri_t*)tsk_object_ref((tsk_object_t*)uri);
    return path;
}

// Deep copy: the clone has URIs of its own, unlike a path from tmsrp_header_Path_create, so either
// path can be changed or released without touching the other.
tmsrp_header_Path_t* tmsrp_header_Path_clone(const tmsrp_header_Path_t* path) {
    if (!path) return nullptr;
    tmsrp_header_Path_t* copy = tmsrp_object_new<tmsrp_header_Path_t>();
    if (!copy) return nullptr;
    copy->uri = tmsrp_uri_clone(path->uri);
    // A path with a single URI has a null list, so this loop relies on tsk_list_foreach accepting
    // null. The copy's list is likewise created only once there is something to put in it.
    tsk_list_foreach(item, path->otherURIs) {
        tmsrp_uri_t* other = tmsrp_uri_clone(static_cast<const tmsrp_uri_t*>(item->data));
        if (!other) continue;
        if (!copy->otherURIs) copy->otherURIs = tsk_list_create();
        // The list gets the address of the pointer so that it can take the reference over; the
        // release below acts only if the pointer is still set afterwards.
        tsk_list_push_back_data(copy->otherURIs, &other);
        TSK_OBJECT_SAFE_FREE(other);
    }
    return copy;
}

// Falls back to `uri` when there are no further URIs, as a path of one hop starts and ends there.
// The result is borrowed from the path: take a reference to keep it longer.
const tmsrp_uri_t* tmsrp_header_Path_last(const tmsrp_header_Path_t* path) {
    if (!path) return nullptr;
    if (!TSK_LIST_IS_EMPTY(path->otherURIs))
        return static_cast<const tmsrp_uri_t*>(TSK_LIST_LAST_DATA(path->otherURIs));
    return path->uri;
}

tmsrp_header_Message_ID_t* tmsrp_header_Message_ID_create(const char* value) {
    tmsrp_header_Message_ID_t* self = tmsrp_object_new<tmsrp_header_Message_ID_t>();
    if (self) self->value = tsk_strdup(value);
    return self;
}

// Stores the numbers unchecked; the range rules are applied in tmsrp_header_Byte_Range_parse. An
// empty message is 1, 0, 0, as tmsrp_create_bodiless passes.
tmsrp_header_Byte_Range_t* tmsrp_header_Byte_Range_create(int64_t start, int64_t end, int64_t total) {
    tmsrp_header_Byte_Range_t* self = tmsrp_object_new<tmsrp_header_Byte_Range_t>();
    if (self) {
        self->start = start;
        self->end = end;
        self->total = total;
    }
    return self;
}

tmsrp_header_Success_Report_t* tmsrp_header_Success_Report_create(tsk_bool_t yes) {
    tmsrp_header_Success_Report_t* self = tmsrp_object_new<tmsrp_header_Success_Report_t>();
    if (self) self->yes = yes;
    return self;
}

tmsrp_header_Failure_Report_t* tmsrp_header_Failure_Report_create(tmsrp_freport_type_t type) {
    tmsrp_header_Failure_Report_t* self = tmsrp_object_new<tmsrp_header_Failure_Report_t>();
    if (self) self->type = type;
    return self;
}

tmsrp_header_Status_t* tmsrp_header_Status_create(short _namespace, short code, const char* reason) {
    tmsrp_header_Status_t* self = tmsrp_object_new<tmsrp_header_Status_t>();
    if (self) {
        self->_namespace = _namespace;
        self->code = code;
        self->reason = tsk_strdup(reason);
    }
    return self;
}

tmsrp_header_Content_Type_t* tmsrp_header_Content_Type_create(const char* value) {
    tmsrp_header_Content_Type_t* self = tmsrp_object_new<tmsrp_header_Content_Type_t>();
    if (self) self->value = tsk_strdup(value);
    return self;
}

tmsrp_header_Dummy_t* tmsrp_header_Dummy_create(const char* name, const char* value) {
    tmsrp_header_Dummy_t* self = tmsrp_object_new<tmsrp_header_Dummy_t>();
    if (self) {
        self->name = tsk_strdup(name);
        // A null value becomes an empty string, so a field without a value is still written, as
        // its name and a colon.
        self->value = tsk_strdup(value ? value : "");
    }
    return self;
}

// --- parsers ---

tmsrp_header_Path_t* tmsrp_header_Path_parse(const char* data, tsk_size_t size) {
    // Cuts the value at spaces and parses the pieces in order: the first URI goes to `uri`, later
    // ones to `otherURIs`. One malformed URI rejects the whole path, since a path with a hop
    // missing would lead elsewhere.
    if (!data || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    std::string_view text(data, size);
    tmsrp_header_Path_t* path = tmsrp_object_new<tmsrp_header_Path_t>();
    if (!path) return nullptr;
    while (!text.empty()) {
        size_t space = text.find(' ');
        // Without a space left, find returns npos, substr takes the whole rest and the next line
        // empties the text, which ends the loop. For "A  B" the items are "A", an empty one and
        // "B".
        std::string_view item = text.substr(0, space);
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
        if (item.empty()) continue; // runs of spaces
        tmsrp_uri_t* uri = tmsrp_uri_parse(item.data(), item.size());
        if (!uri) {
            TSK_OBJECT_SAFE_FREE(path);
            return nullptr;
        }
        if (!path->uri) {
            path->uri = uri;
        } else {
            if (!path->otherURIs) path->otherURIs = tsk_list_create();
            tsk_list_push_back_data(path->otherURIs, &uri);
            TSK_OBJECT_SAFE_FREE(uri);
        }
    }
    // Reached with no URI when the value was only spaces. The release also clears the pointer, so
    // the return below yields null.
    if (!path->uri) {
        TSK_DEBUG_ERROR("Empty MSRP path");
        TSK_OBJECT_SAFE_FREE(path);
    }
    return path;
}

tmsrp_header_Message_ID_t* tmsrp_header_Message_ID_parse(const char* data, tsk_size_t size) {
    // A null pointer is read as empty text here and in the parsers below, because a string_view
    // must not be built from null with a size.
    std::string_view text = trim(std::string_view(data ? data : "", data ? size : 0));
    if (!is_ident(text)) {
        TSK_DEBUG_ERROR("Invalid Message-ID \"%s\"", shown(data ? data : "", data ? size : 0).c_str());
        return nullptr;
    }
    // The trimmed view is not terminated, so it goes through a std::string before the creator
    // copies it as a C string.
    return tmsrp_header_Message_ID_create(std::string(text).c_str());
}

// Splits "start-end/total" at the first dash and the first slash, which must come in that order.
// Start counts from 1; "*" leaves end or total at -1. "1-5/10" gives 1, 5, 10. "1-0/0", the empty
// message, passes because end 0 is start - 1 and start 1 is total + 1. "5-3/10" fails because 3 is
// below 4, and "1-11/10" because the end exceeds the total.
tmsrp_header_Byte_Range_t* tmsrp_header_Byte_Range_parse(const char* data, tsk_size_t size) {
    std::string_view text = trim(std::string_view(data ? data : "", data ? size : 0));
    size_t dash = text.find('-');
    size_t slash = text.find('/');
    int64_t start = 0, end = -1, total = -1;
    bool ok = dash != std::string_view::npos && slash != std::string_view::npos && dash < slash &&
              parse_u63(text.substr(0, dash), &start) && start >= 1;
    if (ok) {
        std::string_view end_text = text.substr(dash + 1, slash - dash - 1);
        std::string_view total_text = text.substr(slash + 1);
        ok = (end_text == "*" || parse_u63(end_text, &end)) &&
             (total_text == "*" || parse_u63(total_text, &total));
        // An empty range ends just before its start; a range never lies beyond the known total.
        if (ok && end >= 0) ok = end >= start - 1 && (total < 0 || end <= total);
        if (ok && total >= 0) ok = start <= total + 1;
    }
    if (!ok) {
        TSK_DEBUG_ERROR("Invalid Byte-Range \"%s\"", shown(data ? data : "", data ? size : 0).c_str());
        return nullptr;
    }
    return tmsrp_header_Byte_Range_create(start, end, total);
}

tmsrp_header_Success_Report_t* tmsrp_header_Success_Report_parse(const char* data, tsk_size_t size) {
    std::string_view text = trim(std::string_view(data ? data : "", data ? size : 0));
    if (iequals(text, "yes")) return tmsrp_header_Success_Report_create(tsk_true);
    if (iequals(text, "no")) return tmsrp_header_Success_Report_create(tsk_false);
    TSK_DEBUG_ERROR("Invalid Success-Report \"%s\"", std::string(text.substr(0, 128)).c_str());
    return nullptr;
}

tmsrp_header_Failure_Report_t* tmsrp_header_Failure_Report_parse(const char* data, tsk_size_t size) {
    std::string_view text = trim(std::string_view(data ? data : "", data ? size : 0));
    if (iequals(text, "yes")) return tmsrp_header_Failure_Report_create(tmsrp_freport_yes);
    if (iequals(text, "no")) return tmsrp_header_Failure_Report_create(tmsrp_freport_no);
    if (iequals(text, "partial")) return tmsrp_header_Failure_Report_create(tmsrp_freport_partial);
    TSK_DEBUG_ERROR("Invalid Failure-Report \"%s\"", std::string(text.substr(0, 128)).c_str());
    return nullptr;
}

tmsrp_header_Status_t* tmsrp_header_Status_parse(const char* data, tsk_size_t size) {
    // The layout is fixed: three characters of namespace, a space, three of code, then the end or
    // a space and the comment. "000 200 OK" gives 0, 200 and "OK". Three digits are at most 999,
    // so the casts to short below lose nothing.
    std::string_view text = trim(std::string_view(data ? data : "", data ? size : 0));
    int64_t ns = 0, code = 0;
    bool ok = text.size() >= 7 && text[3] == ' ' && (text.size() == 7 || text[7] == ' ') &&
              parse_u63(text.substr(0, 3), &ns) && parse_u63(text.substr(4, 3), &code);
    if (!ok) {
        TSK_DEBUG_ERROR("Invalid Status \"%s\"", std::string(text.substr(0, 128)).c_str());
        return nullptr;
    }
    // The comment starts at index 8, after the second space. An absent one is passed on as null,
    // which is how the struct marks it.
    std::string reason = text.size() > 8 ? std::string(text.substr(8)) : std::string();
    return tmsrp_header_Status_create((short)ns, (short)code, reason.empty() ? nullptr : reason.c_str());
}

tmsrp_header_Content_Type_t* tmsrp_header_Content_Type_parse(const char* data, tsk_size_t size) {
    std::string_view text = trim(std::string_view(data ? data : "", data ? size : 0));
    // For "text/plain; charset=utf-8" the semicolon is at 10, the media type is "text/plain" and
    // the rest goes to the parameter parser. Without a semicolon substr takes the whole text and
    // `params` stays null. Both sides of the slash must be tokens, so "text" alone is refused.
    size_t semi = text.find(';');
    std::string_view media = trim(text.substr(0, semi));
    size_t slash = media.find('/');
    if (slash == std::string_view::npos || !is_token(media.substr(0, slash)) ||
        !is_token(media.substr(slash + 1))) {
        TSK_DEBUG_ERROR("Invalid Content-Type \"%s\"", std::string(text.substr(0, 128)).c_str());
        return nullptr;
    }
    tmsrp_header_Content_Type_t* self = tmsrp_header_Content_Type_create(std::string(media).c_str());
    if (self && semi != std::string_view::npos) {
        std::string params(text.substr(semi + 1));
        self->params = tsk_params_fromstring(params.c_str(), ";", tsk_true);
    }
    return self;
}

// --- serialisers ---

int tmsrp_header_Path_serialize(const tmsrp_header_Path_t* self, const char* name, tsk_buffer_t* output) {
    // The name comes from the caller because To-Path and From-Path share one type. The URIs are
    // written in path order with one space between them, the form tmsrp_header_Path_parse splits
    // again.
    if (!self || !self->uri || !name) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    std::string value;
    char* text = tmsrp_uri_tostring(self->uri);
    value.append(text ? text : "");
    TSK_FREE(text);
    tsk_list_foreach(item, self->otherURIs) {
        text = tmsrp_uri_tostring(static_cast<const tmsrp_uri_t*>(item->data));
        value.append(" ").append(text ? text : "");
        TSK_FREE(text);
    }
    return write_line(output, name, value);
}

int tmsrp_header_Message_ID_serialize(const tmsrp_header_Message_ID_t* self, tsk_buffer_t* output) {
    if (!self || !self->value) return -1;
    return write_line(output, "Message-ID", self->value);
}

int tmsrp_header_Byte_Range_serialize(const tmsrp_header_Byte_Range_t* self, tsk_buffer_t* output) {
    if (!self) return -1;
    std::string value = std::to_string(self->start) + "-" +
                        (self->end < 0 ? "*" : std::to_string(self->end)) + "/" +
                        (self->total < 0 ? "*" : std::to_string(self->total));
    return write_line(output, "Byte-Range", value);
}

int tmsrp_header_Success_Report_serialize(const tmsrp_header_Success_Report_t* self, tsk_buffer_t* output) {
    if (!self) return -1;
    return write_line(output, "Success-Report", self->yes ? "yes" : "no");
}

int tmsrp_header_Failure_Report_serialize(const tmsrp_header_Failure_Report_t* self, tsk_buffer_t* output) {
    if (!self) return -1;
    // A type other than no or partial is written as "yes".
    const char* value = self->type == tmsrp_freport_no        ? "no"
                        : self->type == tmsrp_freport_partial ? "partial"
                                                              : "yes";
    return write_line(output, "Failure-Report", value);
}

int tmsrp_header_Status_serialize(const tmsrp_header_Status_t* self, tsk_buffer_t* output) {
    if (!self) return -1;
    char value[16];
    // Zero padding keeps the fixed columns that tmsrp_header_Status_parse expects: 0 and 200
    // become "000 200". The remainders limit both numbers to three digits, so the 16 bytes are
    // enough.
    snprintf(value, sizeof(value), "%03d %03d", self->_namespace % 1000, self->code % 1000);
    std::string text(value);
    if (!tsk_strnullORempty(self->reason)) text.append(" ").append(self->reason);
    return write_line(output, "Status", text);
}

int tmsrp_header_Content_Type_serialize(const tmsrp_header_Content_Type_t* self, tsk_buffer_t* output) {
    if (!self || !self->value) return -1;
    std::string value(self->value);
    // Parameters follow without spaces, as in "text/plain;charset=utf-8"; one without a value is
    // written as its bare name.
    tsk_list_foreach(item, self->params) {
        const tsk_param_t* param = static_cast<const tsk_param_t*>(item->data);
        value.append(";").append(param->name ? param->name : "");
        if (param->value) value.append("=").append(param->value);
    }
    return write_line(output, "Content-Type", value);
}

int tmsrp_header_Dummy_serialize(const tmsrp_header_Dummy_t* self, tsk_buffer_t* output) {
    if (!self || !self->name) return -1;
    // This name is arbitrary text from the message, so the name check in write_line matters most
    // here.
    return write_line(output, self->name, self->value ? self->value : "");
}
