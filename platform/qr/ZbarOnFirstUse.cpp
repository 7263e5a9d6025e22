// zbar is loaded the first time one of its functions is called: only a scan of a QR code uses it, and
// it brings its own tree of libraries into every launch otherwise (kit/base/tsk_lazy_library.h).
#include <zbar.h>

#include "kit/base/tsk_lazy_library.h"

#define ZBAR_LIBRARY "libzbar.so.0"

using namespace zbar; // the header declares its C functions in a namespace for C++

TSK_LAZY(ZBAR_LIBRARY, zbar_image_t*, zbar_image_create, (void), ())
TSK_LAZY(ZBAR_LIBRARY, void, zbar_image_destroy, (zbar_image_t * image), (image))
TSK_LAZY(ZBAR_LIBRARY, const zbar_symbol_t*, zbar_image_first_symbol, (const zbar_image_t* image), (image))
TSK_LAZY(ZBAR_LIBRARY, zbar_image_scanner_t*, zbar_image_scanner_create, (void), ())
TSK_LAZY(ZBAR_LIBRARY, void, zbar_image_scanner_destroy, (zbar_image_scanner_t * scanner), (scanner))
TSK_LAZY(ZBAR_LIBRARY, int, zbar_image_scanner_set_config,
         (zbar_image_scanner_t * scanner, zbar_symbol_type_t symbology, zbar_config_t config, int value),
         (scanner, symbology, config, value))
TSK_LAZY(ZBAR_LIBRARY, void, zbar_image_set_data,
         (zbar_image_t * image, const void* data, unsigned long data_byte_length,
          zbar_image_cleanup_handler_t* cleanup_hndlr),
         (image, data, data_byte_length, cleanup_hndlr))
TSK_LAZY(ZBAR_LIBRARY, void, zbar_image_set_format, (zbar_image_t * image, unsigned long format),
         (image, format))
TSK_LAZY(ZBAR_LIBRARY, void, zbar_image_set_size, (zbar_image_t * image, unsigned width, unsigned height),
         (image, width, height))
TSK_LAZY(ZBAR_LIBRARY, int, zbar_scan_image, (zbar_image_scanner_t * scanner, zbar_image_t* image),
         (scanner, image))
TSK_LAZY(ZBAR_LIBRARY, const char*, zbar_symbol_get_data, (const zbar_symbol_t* symbol), (symbol))
TSK_LAZY(ZBAR_LIBRARY, unsigned int, zbar_symbol_get_data_length, (const zbar_symbol_t* symbol), (symbol))
TSK_LAZY(ZBAR_LIBRARY, zbar_symbol_type_t, zbar_symbol_get_type, (const zbar_symbol_t* symbol), (symbol))
TSK_LAZY(ZBAR_LIBRARY, const zbar_symbol_t*, zbar_symbol_next, (const zbar_symbol_t* symbol), (symbol))
