// libssl is loaded the first time one of its functions is called: only a TLS connection (SIP over TLS,
// a web request, a whiteboard over HTTPS) needs it, not an audio call over UDP or TCP
// (kit/base/tsk_lazy_library.h). The libcrypto under it is loaded on first use as well.
#include <openssl/ssl.h>

#include "kit/base/tsk_lazy_library.h"

// The number in the name is the library's ABI version. The parameter lists below follow OpenSSL 3,
// so naming another version here means comparing each entry with that version's ssl.h first.
#define TNET_SSL_LIBRARY "libssl.so.3"

// The entries match the libssl functions tnet_tls.cpp calls, directly or through OpenSSL's macros:
// SSL_CTX_set_mode and SSL_CTX_set_min_proto_version expand to SSL_CTX_ctrl, and
// SSL_set_tlsext_host_name to SSL_ctrl, so the two ctrl functions stand here and those three names
// do not. An entry gives the return type, the name, the parameters and then the arguments passed
// on, which must keep the parameters' order. A new libssl call there needs its own entry to be
// loaded this way. The ERR_ and X509_ functions it uses belong to libcrypto and have none here.
TSK_LAZY(TNET_SSL_LIBRARY, const SSL_METHOD*, TLS_client_method, (void), ())
TSK_LAZY(TNET_SSL_LIBRARY, const SSL_METHOD*, TLS_server_method, (void), ())
TSK_LAZY(TNET_SSL_LIBRARY, SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* meth), (meth))
TSK_LAZY(TNET_SSL_LIBRARY, void, SSL_CTX_free, (SSL_CTX * ctx), (ctx))
TSK_LAZY(TNET_SSL_LIBRARY, long, SSL_CTX_ctrl, (SSL_CTX * ctx, int cmd, long larg, void* parg),
         (ctx, cmd, larg, parg))
TSK_LAZY(TNET_SSL_LIBRARY, int, SSL_CTX_check_private_key, (const SSL_CTX* ctx), (ctx))
TSK_LAZY(TNET_SSL_LIBRARY, X509_STORE*, SSL_CTX_get_cert_store, (const SSL_CTX* ctx), (ctx))
TSK_LAZY(TNET_SSL_LIBRARY, int, SSL_CTX_load_verify_locations,
         (SSL_CTX * ctx, const char* CAfile, const char* CApath), (ctx, CAfile, CApath))
TSK_LAZY(TNET_SSL_LIBRARY, int, SSL_CTX_set_default_verify_paths, (SSL_CTX * ctx), (ctx))
TSK_LAZY(TNET_SSL_LIBRARY, void, SSL_CTX_set1_cert_store, (SSL_CTX * ctx, X509_STORE* store), (ctx, store))
TSK_LAZY(TNET_SSL_LIBRARY, void, SSL_CTX_set_verify, (SSL_CTX * ctx, int mode, SSL_verify_cb callback),
         (ctx, mode, callback))
TSK_LAZY(TNET_SSL_LIBRARY, int, SSL_CTX_use_PrivateKey_file, (SSL_CTX * ctx, const char* file, int type),
         (ctx, file, type))
TSK_LAZY(TNET_SSL_LIBRARY, int, SSL_CTX_use_certificate_chain_file, (SSL_CTX * ctx, const char* file),
         (ctx, file))
TSK_LAZY(TNET_SSL_LIBRARY, SSL*, SSL_new, (SSL_CTX * ctx), (ctx))
TSK_LAZY(TNET_SSL_LIBRARY, void, SSL_free, (SSL * ssl), (ssl))
TSK_LAZY(TNET_SSL_LIBRARY, long, SSL_ctrl, (SSL * ssl, int cmd, long larg, void* parg),
         (ssl, cmd, larg, parg))
TSK_LAZY(TNET_SSL_LIBRARY, int, SSL_set_fd, (SSL * s, int fd), (s, fd))
TSK_LAZY(TNET_SSL_LIBRARY, void, SSL_set_accept_state, (SSL * s), (s))
TSK_LAZY(TNET_SSL_LIBRARY, void, SSL_set_connect_state, (SSL * s), (s))
TSK_LAZY(TNET_SSL_LIBRARY, int, SSL_do_handshake, (SSL * s), (s))
TSK_LAZY(TNET_SSL_LIBRARY, X509_VERIFY_PARAM*, SSL_get0_param, (SSL * ssl), (ssl))
TSK_LAZY(TNET_SSL_LIBRARY, int, SSL_get_error, (const SSL* s, int ret_code), (s, ret_code))
TSK_LAZY(TNET_SSL_LIBRARY, long, SSL_get_verify_result, (const SSL* ssl), (ssl))
TSK_LAZY(TNET_SSL_LIBRARY, int, SSL_pending, (const SSL* s), (s))
TSK_LAZY(TNET_SSL_LIBRARY, int, SSL_read, (SSL * ssl, void* buf, int num), (ssl, buf, num))
TSK_LAZY(TNET_SSL_LIBRARY, int, SSL_write, (SSL * ssl, const void* buf, int num), (ssl, buf, num))
TSK_LAZY(TNET_SSL_LIBRARY, int, SSL_shutdown, (SSL * s), (s))
