/*
 * Packs whole SIP messages into bzip2 frames, unpacks them, and maintains the message parameters
 * that announce compression. A frame is a four-byte header followed by the bzip2 stream, written
 * and read in caller-supplied buffers. The marker functions work on the parsed message instead,
 * changing its top Via and Contact according to the compartment id. A changed Contact is always a
 * new header with a cloned URI, so other messages holding the old one are unaffected.
 */
#include "kit/sip/tsip_bbqcomp.h"

#include <bzlib.h>
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "kit/sip/tsip_message.h"

ssize_t tsip_bbqcomp_compress(const void* message, size_t size, void* out, size_t capacity) {
    // There must be room for at least one byte after the header, and bzip2 takes its lengths as
    // unsigned int, hence the upper limit on size.
    if (!message || !out || capacity <= TSIP_BBQCOMP_HEADER_SIZE || size > UINT_MAX) return -1;
    auto* bytes = (unsigned char*)out;
    bytes[0] = TSIP_BBQCOMP_MARKER;
    bytes[1] = bytes[2] = bytes[3] = 0;
    // Holds the room on entry and the bytes written on return. A capacity of 10000 leaves 9996 for
    // the stream, and a 300-byte stream gives a frame of 304.
    unsigned int dest_len = (unsigned int)std::min<size_t>(capacity - TSIP_BBQCOMP_HEADER_SIZE, UINT_MAX);
    // Block size 9 is bzip2's largest (900k); the zeros mean no diagnostics and the default work
    // factor. The cast drops const only because the library's signature lacks it; the source is
    // just read.
    int rc = BZ2_bzBuffToBuffCompress((char*)bytes + TSIP_BBQCOMP_HEADER_SIZE, &dest_len,
                                      (char*)const_cast<void*>(message), (unsigned int)size, 9, 0, 0);
    if (rc != BZ_OK) return -1;
    return (ssize_t)dest_len + TSIP_BBQCOMP_HEADER_SIZE;
}

// The byte is compared as unsigned: as a signed char, 0x8D would be negative and never equal the
// marker.
bool tsip_bbqcomp_is_frame(const void* data, size_t size) {
    // The whole marker byte: a first byte that merely shares its bits (0xCD, 0xFF...) is no frame.
    return data && size > 0 && ((const unsigned char*)data)[0] == TSIP_BBQCOMP_MARKER;
}

// Of the header only the marker is checked; the three bytes after it are skipped unread. A frame
// of exactly four bytes has no stream, so decompression fails and gives -1.
ssize_t tsip_bbqcomp_decompress(const void* frame, size_t size, void* out, size_t capacity) {
    if (!frame || !out || size < TSIP_BBQCOMP_HEADER_SIZE || !tsip_bbqcomp_is_frame(frame, size) ||
        size > UINT_MAX)
        return -1;
    // Output past the buffer is refused (BZ_OUTBUFF_FULL): a small frame cannot inflate without bound.
    unsigned int dest_len = (unsigned int)std::min<size_t>(capacity, UINT_MAX);
    int rc = BZ2_bzBuffToBuffDecompress((char*)out, &dest_len,
                                        (char*)const_cast<void*>(frame) + TSIP_BBQCOMP_HEADER_SIZE,
                                        (unsigned int)(size - TSIP_BBQCOMP_HEADER_SIZE), 0, 0);
    if (rc != BZ_OK) return -1;
    return (ssize_t)dest_len;
}

bool tsip_bbqcomp_is_id(const char* id) {
    return id && strcasecmp(id, TSIP_BBQCOMP_ID) == 0;
}

namespace {

// The Contact again with another URI: a new header (the old one may be shared with other messages) that
// keeps the display name and every header parameter (+g.oma.sip-im, language, expires...).
void replace_contact_uri(tsip_message_t* msg, const tsip_uri_t* uri) {
    // The caller must have checked that Contact is set. If the new header cannot be made, the
    // message keeps its old one.
    tsip_ref<tsip_header_NameAddr_t> contact(
        tsip_header_NameAddr_create(tsip_htype_Contact, msg->Contact->display_name.c_str(), uri));
    if (!contact) return;
    contact->params = msg->Contact->params;
    msg->Contact = std::move(contact);
}

} // namespace

void tsip_bbqcomp_add_markers(tsip_message_t* msg, bool datagram) {
    // An empty id means the message belongs to no compartment and gets no markers.
    if (!msg || msg->sigcomp_id.empty()) return;
    if (tsip_bbqcomp_is_id(msg->sigcomp_id.c_str())) {
        if (!datagram) return;
        if (msg->firstVia) tsip_params_set(&msg->firstVia->params, "comp", TSIP_BBQCOMP_ID);
        if (msg->Contact && msg->Contact->uri) {
            // A new URI: the Contact may be shared with other messages.
            tsip_ref<tsip_uri_t> uri(tsip_uri_clone(msg->Contact->uri.get()));
            // Removing first clears a SIGBBQ parameter that came with a value, so the one set next
            // is bare.
            tsip_params_remove(&uri->params, TSIP_BBQCOMP_ID);
            tsip_params_set(&uri->params, TSIP_BBQCOMP_ID, nullptr);
            replace_contact_uri(msg, uri.get());
        }
        return;
    }
    if (msg->firstVia) {
        tsip_params_set(&msg->firstVia->params, "comp", "sigcomp");
        // The id is quoted in the Via, so an id of urn:x becomes sigcomp-id="urn:x". In the
        // Contact URI below it goes without quotes, which URI parameters do not allow.
        tsip_params_set(&msg->firstVia->params, "sigcomp-id", ("\"" + msg->sigcomp_id + "\"").c_str());
    }
    if (msg->Contact && msg->Contact->uri) {
        tsip_ref<tsip_uri_t> uri(tsip_uri_clone(msg->Contact->uri.get()));
        tsip_params_set(&uri->params, "sigcomp-id", msg->sigcomp_id.c_str());
        replace_contact_uri(msg, uri.get());
    }
}

// Undoes the SIGBBQ markers only; comp=sigcomp and sigcomp-id stay in place.
void tsip_bbqcomp_remove_markers(tsip_message_t* msg) {
    if (!msg) return;
    if (msg->firstVia) {
        const std::string* comp = tsip_params_get(msg->firstVia->params, "comp");
        if (comp && tsip_bbqcomp_is_id(comp->c_str())) {
            // The Via is rebuilt rather than edited, so a holder of the old one still sees its
            // comp parameter. The remaining parameters are copied across.
            tsip_ref<tsip_header_Via_t> via(tsip_header_Via_create(
                msg->firstVia->transport.c_str(), msg->firstVia->host.c_str(), msg->firstVia->port, nullptr));
            via->params = msg->firstVia->params;
            tsip_params_remove(&via->params, "comp");
            msg->firstVia = via;
        }
    }
    // A Contact without the marker keeps its header object, with nothing cloned.
    if (msg->Contact && msg->Contact->uri && tsip_params_have(msg->Contact->uri->params, TSIP_BBQCOMP_ID)) {
        tsip_ref<tsip_uri_t> uri(tsip_uri_clone(msg->Contact->uri.get()));
        tsip_params_remove(&uri->params, TSIP_BBQCOMP_ID);
        replace_contact_uri(msg, uri.get());
    }
}
