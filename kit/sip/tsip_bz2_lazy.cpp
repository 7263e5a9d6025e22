// libbz2 is loaded the first time one of its functions is called: only SIGBBQ frames (a SIP message
// compressed in one datagram) call it (kit/base/tsk_lazy_library.h). QXmpp's GStreamer still brings it
// in at start today (through libdw), but the program no longer asks for it.
#include <bzlib.h>

#include "kit/base/tsk_lazy_library.h"

#define TSIP_BZ2 "libbz2.so.1.0"

TSK_LAZY(TSIP_BZ2, int, BZ2_bzBuffToBuffCompress,
         (char* dest, unsigned int* destLen, char* source, unsigned int sourceLen, int blockSize100k,
          int verbosity, int workFactor),
         (dest, destLen, source, sourceLen, blockSize100k, verbosity, workFactor))
TSK_LAZY(TSIP_BZ2, int, BZ2_bzBuffToBuffDecompress,
         (char* dest, unsigned int* destLen, char* source, unsigned int sourceLen, int small, int verbosity),
         (dest, destLen, source, sourceLen, small, verbosity))
