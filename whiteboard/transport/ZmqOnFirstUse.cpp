// ZeroMQ is loaded the first time one of its functions is called: only a whiteboard's relay uses it,
// and it brings its own tree of libraries into every launch otherwise (kit/base/tsk_lazy_library.h).
#include <zmq.h>

#include "kit/base/tsk_lazy_library.h"

// The name carries the ABI number 5, because a bare libzmq.so usually comes only with development
// packages. It has to stay in step with the zmq.h included above: callers allocate zmq_msg_t and
// zmq_pollitem_t with that header's layout.
#define ZMQ_LIBRARY "libzmq.so.5"

// Each entry gives the library, return type, name, parameter list and the arguments to pass on;
// the lists are parenthesised so that their commas do not split the macro's arguments. zmq_ctx_new
// takes nothing, hence (void) and then (). Types must match zmq.h, which declares the same names.
// A ZeroMQ function newly used elsewhere needs an entry here, or linking fails unless libzmq is
// linked directly, which loads it at launch again.
TSK_LAZY(ZMQ_LIBRARY, int, zmq_close, (void* s_), (s_))
TSK_LAZY(ZMQ_LIBRARY, int, zmq_connect, (void* s_, const char* addr_), (s_, addr_))
TSK_LAZY(ZMQ_LIBRARY, void*, zmq_ctx_new, (void), ())
TSK_LAZY(ZMQ_LIBRARY, int, zmq_ctx_set, (void* context_, int option_, int optval_),
         (context_, option_, optval_))
TSK_LAZY(ZMQ_LIBRARY, int, zmq_ctx_term, (void* context_), (context_))
TSK_LAZY(ZMQ_LIBRARY, int, zmq_errno, (void), ())
TSK_LAZY(ZMQ_LIBRARY, int, zmq_getsockopt, (void* s_, int option_, void* optval_, size_t* optvallen_),
         (s_, option_, optval_, optvallen_))
TSK_LAZY(ZMQ_LIBRARY, int, zmq_msg_close, (zmq_msg_t * msg_), (msg_))
TSK_LAZY(ZMQ_LIBRARY, void*, zmq_msg_data, (zmq_msg_t * msg_), (msg_))
TSK_LAZY(ZMQ_LIBRARY, int, zmq_msg_init, (zmq_msg_t * msg_), (msg_))
TSK_LAZY(ZMQ_LIBRARY, int, zmq_msg_recv, (zmq_msg_t * msg_, void* s_, int flags_), (msg_, s_, flags_))
TSK_LAZY(ZMQ_LIBRARY, size_t, zmq_msg_size, (const zmq_msg_t* msg_), (msg_))
TSK_LAZY(ZMQ_LIBRARY, int, zmq_poll, (zmq_pollitem_t * items_, int nitems_, long timeout_),
         (items_, nitems_, timeout_))
TSK_LAZY(ZMQ_LIBRARY, int, zmq_send, (void* s_, const void* buf_, size_t len_, int flags_),
         (s_, buf_, len_, flags_))
TSK_LAZY(ZMQ_LIBRARY, int, zmq_setsockopt, (void* s_, int option_, const void* optval_, size_t optvallen_),
         (s_, option_, optval_, optvallen_))
TSK_LAZY(ZMQ_LIBRARY, void*, zmq_socket, (void* ctx, int type_), (ctx, type_))
TSK_LAZY(ZMQ_LIBRARY, int, zmq_socket_monitor, (void* s_, const char* addr_, int events_),
         (s_, addr_, events_))
TSK_LAZY(ZMQ_LIBRARY, const char*, zmq_strerror, (int errnum_), (errnum_))
