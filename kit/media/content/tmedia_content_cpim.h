// "message/CPIM" bodies (RFC 3862): message headers, the encapsulated MIME headers and the body.
#pragma once

#include "kit/media/content/tmedia_content.h"

typedef struct tmedia_content_cpim_s {
    TMEDIA_DECLARE_CONTENT;
    tmedia_content_headers_L_t* m_headers; // message headers
    tmedia_content_headers_L_t* h_headers; // MIME headers of the encapsulated content
    tsk_buffer_t* e;                       // encapsulated body
} tmedia_content_cpim_t;
#define TMEDIA_CONTENT_CPIM(self) ((tmedia_content_cpim_t*)(self))

#define TMEDIA_CONTENT_CPIM_TYPE "message/CPIM"

extern const tmedia_content_plugin_def_t* tmedia_content_cpim_plugin_def_t;
