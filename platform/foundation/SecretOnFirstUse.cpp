// libsecret is loaded the first time one of its functions is called: with GIO and libgcrypt it is some
// 2 MiB in every process, which a program without a secret service never uses
// (kit/base/tsk_lazy_library.h).
#include <libsecret/secret.h>

#include "kit/base/tsk_lazy_library.h"

#define SECRET_LIBRARY "libsecret-1.so.0"

TSK_LAZY(SECRET_LIBRARY, SecretService*, secret_service_get_sync,
         (SecretServiceFlags flags, GCancellable* cancellable, GError** error), (flags, cancellable, error))
TSK_LAZY(SECRET_LIBRARY, gboolean, secret_password_storev_sync,
         (const SecretSchema* schema, GHashTable* attributes, const gchar* collection, const gchar* label,
          const gchar* password, GCancellable* cancellable, GError** error),
         (schema, attributes, collection, label, password, cancellable, error))
TSK_LAZY(SECRET_LIBRARY, gchar*, secret_password_lookupv_sync,
         (const SecretSchema* schema, GHashTable* attributes, GCancellable* cancellable, GError** error),
         (schema, attributes, cancellable, error))
TSK_LAZY(SECRET_LIBRARY, gboolean, secret_password_clearv_sync,
         (const SecretSchema* schema, GHashTable* attributes, GCancellable* cancellable, GError** error),
         (schema, attributes, cancellable, error))
TSK_LAZY(SECRET_LIBRARY, void, secret_password_free, (gchar * password), (password))
