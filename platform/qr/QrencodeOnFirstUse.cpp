// libqrencode is loaded the first time one of its functions is called: only a QR code drawn as a picture
// (the install link, the add-me code) uses it, not the login screen (kit/base/tsk_lazy_library.h).
#include <qrencode.h>

#include "kit/base/tsk_lazy_library.h"

#define QRENCODE_LIBRARY "libqrencode.so.4"

TSK_LAZY(QRENCODE_LIBRARY, QRcode*, QRcode_encodeString,
         (const char* string, int version, QRecLevel level, QRencodeMode hint, int casesensitive),
         (string, version, level, hint, casesensitive))
TSK_LAZY(QRENCODE_LIBRARY, QRcode*, QRcode_encodeData,
         (int size, const unsigned char* data, int version, QRecLevel level), (size, data, version, level))
TSK_LAZY(QRENCODE_LIBRARY, void, QRcode_free, (QRcode * qrcode), (qrcode))
