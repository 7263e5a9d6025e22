// The MSRP sender: queues outgoing messages (data given in memory, or a file read as it goes) and sends
// each as SEND chunks of at most `chunk_size` bytes on the session's socket, one message after the
// other, from a thread of its own. Each chunk carries the message's Message-ID, its Byte-Range and the
// report policy of the configuration; '+' ends every chunk but the last ('$'), and a message cut short
// by tmsrp_sender_stop gets a last chunk with '#'. Progress goes out as bytes-sent events through the
// callback of the receiver built on the same configuration.
#pragma once

#include <atomic>

#include "kit/msrp/tmsrp_config.h"
#include "kit/msrp/tmsrp_message.h"
#include "kit/net/tnet_types.h"

#define TMSRP_CHUNK_SIZE_DEFAULT 2048u

typedef struct tmsrp_sender_s {
    TSK_DECLARE_OBJECT;
    tmsrp_config_t* config; // owned reference
    std::atomic<tnet_fd_t> fd;
    std::atomic<uint64_t> chunck_duration; // pause after each chunk, in milliseconds (0: none)
    std::atomic<tsk_size_t> chunk_size;    // content bytes per chunk
    struct tmsrp_sender_impl_s* impl;
} tmsrp_sender_t;

// A sender on `config` writing to fd (TNET_INVALID_FD: set later with tmsrp_sender_set_fd).
tmsrp_sender_t* tmsrp_sender_create(tmsrp_config_t* config, tnet_fd_t fd);
// Starts the sending thread. 0, also when already started.
int tmsrp_sender_start(tmsrp_sender_t* self);
// The socket to write to; queued messages wait until one is set.
int tmsrp_sender_set_fd(tmsrp_sender_t* self, tnet_fd_t fd);
// Queues `size` bytes (copied) as one message. content_type null or "*" (an accept-types wildcard):
// "text/plain". With content type
// "message/CPIM" and a wrapped type, the data is wrapped in a CPIM envelope of that inner type.
int tmsrp_sender_send_data(tmsrp_sender_t* self, const void* data, tsk_size_t size, const char* content_type,
                           const char* w_content_type);
// Queues the file at `filepath` (opened now, read while sending) as one "application/octet-stream" message.
int tmsrp_sender_send_file(tmsrp_sender_t* self, const char* filepath);
// Writes one whole message (e.g. the bodiless SEND) to fd without interleaving with the chunks and
// responses that the sender and receiver on `config` write to it. 0 or a negative code.
int tmsrp_send_message(tmsrp_config_t* config, tnet_fd_t fd, const tmsrp_message_t* message);
// Stops the thread; a message being sent is ended with '#', queued ones are dropped. 0, also when not
// started.
int tmsrp_sender_stop(tmsrp_sender_t* self);
