// SpeexDSP's byte ring buffer. The library exports it but Debian ships no header for it; these are
// its prototypes. Not thread-safe: each ring is used by one thread at a time.
#pragma once

extern "C" {
typedef struct SpeexRingBuffer_ SpeexRingBuffer;
SpeexRingBuffer* speex_buffer_init(int size);
void speex_buffer_destroy(SpeexRingBuffer* st);
// Appends; when full the oldest bytes are overwritten. Returns len.
int speex_buffer_write(SpeexRingBuffer* st, void* data, int len);
// Takes the oldest bytes (zeros past what is held). Returns len.
int speex_buffer_read(SpeexRingBuffer* st, void* data, int len);
int speex_buffer_get_available(SpeexRingBuffer* st);
int speex_buffer_resize(SpeexRingBuffer* st, int len);
}
