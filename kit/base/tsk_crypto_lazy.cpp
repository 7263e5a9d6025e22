// libcrypto is loaded the first time one of its functions is called: its digests, ciphers and
// certificates serve a sign-in, a TLS connection or a call's keys, never the way to the first window,
// and mapping and relocating it is a tenth of the program's own start (kit/base/tsk_lazy_library.h).
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "kit/base/tsk_lazy_library.h"

// This soname reaches tsk_lazy_symbol from each entry below, so the first call of one of them
// opens the library, and the function then keeps its own pointer. An entry repeats the header's
// declaration, then lists the argument names in the same order: the compiler rejects a signature
// that conflicts with the header, but not two swapped arguments of one type, such as key and iv.
// Some names are here because OpenSSL's macros expand to them: OPENSSL_free becomes CRYPTO_free
// with file and line, BIO_get_mem_data becomes BIO_ctrl. A symbol the library lacks ends the
// program at its first call, not at start-up.
#define TSK_CRYPTO_LIBRARY "libcrypto.so.3"

// Buffers and errors.
TSK_LAZY(TSK_CRYPTO_LIBRARY, void, CRYPTO_free, (void* ptr, const char* file, int line), (ptr, file, line))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, CRYPTO_memcmp, (const void* in_a, const void* in_b, size_t len),
         (in_a, in_b, len))
TSK_LAZY(TSK_CRYPTO_LIBRARY, void, ERR_clear_error, (void), ())
TSK_LAZY(TSK_CRYPTO_LIBRARY, unsigned long, ERR_get_error, (void), ())
TSK_LAZY(TSK_CRYPTO_LIBRARY, void, ERR_error_string_n, (unsigned long e, char* buf, size_t len),
         (e, buf, len))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, RAND_bytes, (unsigned char* buf, int num), (buf, num))
TSK_LAZY(TSK_CRYPTO_LIBRARY, OSSL_PROVIDER*, OSSL_PROVIDER_load, (OSSL_LIB_CTX * ctx, const char* name),
         (ctx, name))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, OSSL_PROVIDER_unload, (OSSL_PROVIDER * prov), (prov))

// Memory streams.
TSK_LAZY(TSK_CRYPTO_LIBRARY, BIO*, BIO_new, (const BIO_METHOD* type), (type))
TSK_LAZY(TSK_CRYPTO_LIBRARY, BIO*, BIO_new_mem_buf, (const void* buf, int len), (buf, len))
TSK_LAZY(TSK_CRYPTO_LIBRARY, const BIO_METHOD*, BIO_s_mem, (void), ())
TSK_LAZY(TSK_CRYPTO_LIBRARY, long, BIO_ctrl, (BIO * bp, int cmd, long larg, void* parg),
         (bp, cmd, larg, parg))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, BIO_free, (BIO * a), (a))

// Digests, base64 and MACs.
TSK_LAZY(TSK_CRYPTO_LIBRARY, const EVP_MD*, EVP_md5, (void), ())
TSK_LAZY(TSK_CRYPTO_LIBRARY, const EVP_MD*, EVP_sha1, (void), ())
TSK_LAZY(TSK_CRYPTO_LIBRARY, const EVP_MD*, EVP_sha256, (void), ())
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, EVP_MD_get_size, (const EVP_MD* md), (md))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, EVP_Digest,
         (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
          ENGINE* impl),
         (data, count, md, size, type, impl))
TSK_LAZY(TSK_CRYPTO_LIBRARY, unsigned char*, SHA1, (const unsigned char* d, size_t n, unsigned char* md),
         (d, n, md))
TSK_LAZY(TSK_CRYPTO_LIBRARY, unsigned char*, HMAC,
         (const EVP_MD* evp_md, const void* key, int key_len, const unsigned char* data, size_t data_len,
          unsigned char* md, unsigned int* md_len),
         (evp_md, key, key_len, data, data_len, md, md_len))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, EVP_EncodeBlock, (unsigned char* t, const unsigned char* f, int n),
         (t, f, n))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, EVP_DecodeBlock, (unsigned char* t, const unsigned char* f, int n),
         (t, f, n))

// Ciphers.
TSK_LAZY(TSK_CRYPTO_LIBRARY, EVP_CIPHER*, EVP_CIPHER_fetch,
         (OSSL_LIB_CTX * ctx, const char* algorithm, const char* properties), (ctx, algorithm, properties))
TSK_LAZY(TSK_CRYPTO_LIBRARY, void, EVP_CIPHER_free, (EVP_CIPHER * cipher), (cipher))
TSK_LAZY(TSK_CRYPTO_LIBRARY, EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (void), ())
TSK_LAZY(TSK_CRYPTO_LIBRARY, void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * c), (c))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, EVP_CipherInit_ex2,
         (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv,
          int enc, const OSSL_PARAM params[]),
         (ctx, cipher, key, iv, enc, params))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, EVP_CipherUpdate,
         (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),
         (ctx, out, outl, in, inl))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, EVP_CipherFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char* outm, int* outl),
         (ctx, outm, outl))

// Certificates.
TSK_LAZY(TSK_CRYPTO_LIBRARY, X509*, d2i_X509, (X509 * *a, const unsigned char** in, long len), (a, in, len))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, i2d_X509, (const X509* a, unsigned char** out), (a, out))
TSK_LAZY(TSK_CRYPTO_LIBRARY, void, X509_free, (X509 * a), (a))
TSK_LAZY(TSK_CRYPTO_LIBRARY, X509*, PEM_read_bio_X509, (BIO * out, X509** x, pem_password_cb* cb, void* u),
         (out, x, cb, u))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, PEM_write_bio_X509, (BIO * out, const X509* x), (out, x))
TSK_LAZY(TSK_CRYPTO_LIBRARY, EVP_PKEY*, X509_get0_pubkey, (const X509* x), (x))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, i2d_PUBKEY, (const EVP_PKEY* a, unsigned char** pp), (a, pp))
TSK_LAZY(TSK_CRYPTO_LIBRARY, const char*, X509_verify_cert_error_string, (long n), (n))
TSK_LAZY(TSK_CRYPTO_LIBRARY, X509_STORE*, X509_STORE_new, (void), ())
TSK_LAZY(TSK_CRYPTO_LIBRARY, void, X509_STORE_free, (X509_STORE * v), (v))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, X509_STORE_load_file, (X509_STORE * ctx, const char* file), (ctx, file))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, X509_STORE_set_default_paths, (X509_STORE * ctx), (ctx))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, X509_VERIFY_PARAM_set1_host,
         (X509_VERIFY_PARAM * param, const char* name, size_t namelen), (param, name, namelen))
TSK_LAZY(TSK_CRYPTO_LIBRARY, int, X509_VERIFY_PARAM_set1_ip_asc,
         (X509_VERIFY_PARAM * param, const char* ipasc), (param, ipasc))
