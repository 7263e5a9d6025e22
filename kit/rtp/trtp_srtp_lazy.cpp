// libsrtp2 is loaded the first time one of its functions is called: Debian's is built over NSS, so it
// brings NSS and NSPR (five libraries) into every process, where only a call with SRTP uses it
// (kit/base/tsk_lazy_library.h).
#include <srtp2/srtp.h>

#include "kit/base/tsk_lazy_library.h"

#define TRTP_SRTP_LIBRARY "libsrtp2.so.1"

TSK_LAZY(TRTP_SRTP_LIBRARY, srtp_err_status_t, srtp_init, (void), ())
TSK_LAZY(TRTP_SRTP_LIBRARY, srtp_err_status_t, srtp_create, (srtp_t * session, const srtp_policy_t* policy),
         (session, policy))
TSK_LAZY(TRTP_SRTP_LIBRARY, srtp_err_status_t, srtp_dealloc, (srtp_t s), (s))
TSK_LAZY(TRTP_SRTP_LIBRARY, void, srtp_crypto_policy_set_rtp_default, (srtp_crypto_policy_t * p), (p))
TSK_LAZY(TRTP_SRTP_LIBRARY, void, srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32, (srtp_crypto_policy_t * p),
         (p))
TSK_LAZY(TRTP_SRTP_LIBRARY, srtp_err_status_t, srtp_protect, (srtp_t ctx, void* rtp_hdr, int* len_ptr),
         (ctx, rtp_hdr, len_ptr))
TSK_LAZY(TRTP_SRTP_LIBRARY, srtp_err_status_t, srtp_unprotect, (srtp_t ctx, void* srtp_hdr, int* len_ptr),
         (ctx, srtp_hdr, len_ptr))
TSK_LAZY(TRTP_SRTP_LIBRARY, srtp_err_status_t, srtp_protect_rtcp,
         (srtp_t ctx, void* rtcp_hdr, int* pkt_octet_len), (ctx, rtcp_hdr, pkt_octet_len))
TSK_LAZY(TRTP_SRTP_LIBRARY, srtp_err_status_t, srtp_unprotect_rtcp,
         (srtp_t ctx, void* srtcp_hdr, int* pkt_octet_len), (ctx, srtcp_hdr, pkt_octet_len))
