// SIGBBQ: whole SIP messages compressed with bzip2 in one UDP datagram, behind the marker 0x8D 0 0 0.
#pragma once

#include <cstddef>
#include <sys/types.h>

#define TSIP_BBQCOMP_ID "SIGBBQ"
#define TSIP_BBQCOMP_MARKER 0x8D
#define TSIP_BBQCOMP_HEADER_SIZE 4
#define TSIP_BBQCOMP_MAX_SIZE 10000

// Writes the frame (marker, three zero bytes, bzip2 stream of the message) into out. Its length, or -1 when
// the frame would not fit or compression failed.
ssize_t tsip_bbqcomp_compress(const void* message, size_t size, void* out, size_t capacity);
// The message of a frame written into out. Its length, or -1 for a null or short input, a first byte that is
// not the marker, a corrupt stream or a message larger than the capacity.
ssize_t tsip_bbqcomp_decompress(const void* frame, size_t size, void* out, size_t capacity);
// True when a datagram starts like a frame (the marker byte itself).
bool tsip_bbqcomp_is_frame(const void* data, size_t size);
// True when a compartment id selects SIGBBQ (case ignored).
bool tsip_bbqcomp_is_id(const char* id);

struct tsip_message_s;
// The markers of an outgoing request of a compartment: SIGBBQ on a datagram transport puts ";comp=SIGBBQ"
// in the top Via and a bare "SIGBBQ" parameter in the Contact URI; on a stream transport nothing; any other
// id the SigComp markers (comp=sigcomp and sigcomp-id).
void tsip_bbqcomp_add_markers(struct tsip_message_s* msg, bool datagram);
void tsip_bbqcomp_remove_markers(struct tsip_message_s* msg);
