/*
 * Reads a SIP message for the application: headers by name and index, the body's bytes, and the
 * body parsed as SDP. Both classes hold a counted reference to what they wrap, so it lives at
 * least as long as the wrapper. A header lookup tries the fields the kit keeps apart first, then
 * the list of headers, with one count running across both. The SDP is parsed at the first request
 * and then kept.
 */
#include "kit/bindings/SipMessage.h"

#include <strings.h>

#include "kit/base/tsk_string.h"
#include "kit/sdp/tsdp_message.h"

SdpMessage::SdpMessage(tsdp_message_s* message)
    : mMessage(static_cast<tsdp_message_s*>(tsk_object_ref(message))) {}

SdpMessage::~SdpMessage() {
    tsk_object_unref(mMessage);
}

SipMessage::SipMessage(const tsip_message_t* message)
    : mMessage(message ? static_cast<tsip_message_t*>(tsk_object_ref(const_cast<tsip_message_t*>(message)))
                       : nullptr) {}

SipMessage::~SipMessage() {
    delete mSdpMessage;
    if (mMessage) tsk_object_unref(mMessage);
}

bool SipMessage::isResponse() const {
    return TSIP_MESSAGE_IS_RESPONSE(mMessage);
}

short SipMessage::getResponseCode() const {
    return isResponse() ? mMessage->status_code : 0;
}

namespace {

// The dedicated headers, in the order they are tried, with their compact and full names.
struct Dedicated {
    const char* compact;
    const char* full;
    const tsip_header_t* (*get)(const tsip_message_t*);
};
const Dedicated kDedicated[] = {
    {"v", "via", [](const tsip_message_t* m) -> const tsip_header_t* { return m->firstVia.get(); }},
    {"f", "from", [](const tsip_message_t* m) -> const tsip_header_t* { return m->From.get(); }},
    {"t", "to", [](const tsip_message_t* m) -> const tsip_header_t* { return m->To.get(); }},
    {"m", "contact", [](const tsip_message_t* m) -> const tsip_header_t* { return m->Contact.get(); }},
    {"i", "call-id", [](const tsip_message_t* m) -> const tsip_header_t* { return m->Call_ID.get(); }},
    {nullptr, "cseq", [](const tsip_message_t* m) -> const tsip_header_t* { return m->CSeq.get(); }},
    {nullptr, "expires", [](const tsip_message_t* m) -> const tsip_header_t* { return m->Expires.get(); }},
    {"c", "content-type",
     [](const tsip_message_t* m) -> const tsip_header_t* { return m->Content_Type.get(); }},
    {"l", "content-length",
     [](const tsip_message_t* m) -> const tsip_header_t* { return m->Content_Length.get(); }},
};

} // namespace

const tsip_header_t* SipMessage::getSipHeader(const char* name, unsigned index) const {
    if (!mMessage || !name) return nullptr;
    unsigned counter = 0;
    for (const Dedicated& d : kDedicated) {
        if ((d.compact && strcasecmp(name, d.compact) == 0) || strcasecmp(name, d.full) == 0) {
            // An empty slot gives null at once: the list is not searched for index 0 of a
            // dedicated name.
            if (index == 0) return d.get(mMessage);
            // The dedicated header counts as number 0, so the list goes on from 1: index 1 of
            // "Via" is the first Via in the list.
            ++counter;
            break;
        }
    }
    // The rest, by name reduced to its compact form where one exists ("s" and "Subject" alike).
    const tsip_header_type_t wanted = tsip_header_type_from_name(name);
    for (const auto& header : mMessage->headers) {
        const tsip_header_t* h = header.get();
        // The Dummy type does not tell which header it is, so for such names the texts are
        // compared, ignoring case.
        const bool match =
            wanted != tsip_htype_Dummy ? h->type == wanted : strcasecmp(tsip_header_get_name_2(h), name) == 0;
        if (!match) continue;
        if (counter >= index) return h;
        ++counter;
    }
    return nullptr;
}

char* SipMessage::getSipHeaderValue(const char* name, unsigned index) const {
    const tsip_header_t* header = getSipHeader(name, index);
    if (!header) return nullptr;
    // These give the bare URI, without the display name or header parameters such as the tag.
    if (header->type == tsip_htype_From || header->type == tsip_htype_To ||
        header->type == tsip_htype_P_Asserted_Identity) {
        const tsip_uri_t* uri = static_cast<const tsip_header_NameAddr_t*>(header)->uri.get();
        return uri ? tsip_uri_tostring(uri, false, false) : nullptr;
    }
    return tsip_header_value_tostring(header);
}

unsigned SipMessage::getSipContentLength() const {
    return mMessage ? (unsigned)mMessage->content.size() : 0;
}

const void* SipMessage::getSipContentBytes() const {
    // data() of an empty container may be non-null, so the empty case is turned into null
    // explicitly.
    return mMessage && !mMessage->content.empty() ? mMessage->content.data() : nullptr;
}

const SdpMessage* SipMessage::getSdpMessage() {
    if (mSdpMessage) return mSdpMessage;
    if (!mMessage || mMessage->content.empty()) return nullptr;
    tsdp_message_t* sdp = tsdp_message_parse(mMessage->content.data(), mMessage->content.size());
    // A failed parse is not remembered: the next call parses again.
    if (!sdp) return nullptr;
    mSdpMessage = new SdpMessage(sdp);
    // SdpMessage took its own reference, so the parser's is dropped; otherwise the parsed message
    // would never be freed.
    tsk_object_unref(sdp);
    return mSdpMessage;
}
