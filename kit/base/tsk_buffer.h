// Growable byte buffers. The data is always followed by one zero byte so that text in a buffer can be
// read as a C string.
#pragma once

#include <cstdarg>

#include "kit/base/tsk_object.h"

typedef struct tsk_buffer_s {
    TSK_DECLARE_OBJECT;
    void* data;
    tsk_size_t size;
} tsk_buffer_t;

extern const tsk_object_def_t* tsk_buffer_def_t;

// A buffer holding a copy of `size` bytes of data (data null: size zero bytes).
tsk_buffer_t* tsk_buffer_create(const void* data, tsk_size_t size);
tsk_buffer_t* tsk_buffer_create_null();
// Appends size bytes. 0 or -1.
int tsk_buffer_append(tsk_buffer_t* self, const void* data, tsk_size_t size);
int tsk_buffer_append_2(tsk_buffer_t* self, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Resizes to `size` bytes (new bytes are zero). 0 or -1.
int tsk_buffer_realloc(tsk_buffer_t* self, tsk_size_t size);
// Removes size bytes at position (clipped to the end). 0 or -1 when position is beyond the end.
int tsk_buffer_remove(tsk_buffer_t* self, tsk_size_t position, tsk_size_t size);
// Inserts size bytes of data (data null: zeros) at position. 0 or -1.
int tsk_buffer_insert(tsk_buffer_t* self, tsk_size_t position, const void* data, tsk_size_t size);
// Overwrites from position with size bytes of data, growing as needed. 0 or -1.
int tsk_buffer_copy(tsk_buffer_t* self, tsk_size_t start, const void* data, tsk_size_t size);
// Empties the buffer. 0 or -1.
int tsk_buffer_cleanup(tsk_buffer_t* self);
// Adopts *data (allocated with tsk_malloc/tsk_realloc, size bytes) and sets *data null. 0 or -1.
int tsk_buffer_takeownership(tsk_buffer_t* self, void** data, tsk_size_t size);

#define TSK_BUFFER(self) ((tsk_buffer_t*)(self))
#define TSK_BUFFER_DATA(self) ((self) ? TSK_BUFFER(self)->data : nullptr)
#define TSK_BUFFER_SIZE(self) ((self) ? TSK_BUFFER(self)->size : 0)
#define TSK_BUFFER_TO_STRING(self) ((self) ? (const char*)TSK_BUFFER(self)->data : nullptr)
#define TSK_BUFFER_TO_U8(self) ((self) ? (uint8_t*)TSK_BUFFER(self)->data : nullptr)
