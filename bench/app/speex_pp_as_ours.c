/* Loaded into the call bench's baresip references (LD_PRELOAD): their speex_pp module then runs only what
 * our engine's preprocessor runs on the microphone, noise suppression. The module turns on gain control,
 * voice detection and dereverberation, which ours leaves off; here each of those is asked off instead. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <speex/speex_preprocess.h>
#include <stdio.h>

int speex_preprocess_ctl(SpeexPreprocessState* st, int request, void* ptr) {
    static int (*next)(SpeexPreprocessState*, int, void*);
    if (!next) {
        /* The module's own copy: loaded privately with the module, so not reached through RTLD_NEXT. */
        void* dsp = dlopen("libspeexdsp.so.1", RTLD_NOW);
        if (!dsp) return -1;
        next = (int (*)(SpeexPreprocessState*, int, void*))dlsym(dsp, "speex_preprocess_ctl");
        if (!next) return -1;
        /* The bench looks for this line in the reference's output. */
        fprintf(stderr, "speex_pp_as_ours: noise suppression only\n");
    }
    spx_int32_t off = 0;
    if (request == SPEEX_PREPROCESS_SET_AGC || request == SPEEX_PREPROCESS_SET_VAD ||
        request == SPEEX_PREPROCESS_SET_DEREVERB)
        ptr = &off;
    return next(st, request, ptr);
}
