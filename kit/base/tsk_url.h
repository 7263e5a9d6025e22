// Percent-encoding of URL components (RFC 3986).
#pragma once

// Encodes everything except unreserved characters (ALPHA, DIGIT, "-", ".", "_", "~") as %XX
// (uppercase hex). New text the caller frees; null for null input.
char* tsk_url_encode(const char* url);
// Decodes %XX (and "+" as a space). Malformed escapes are kept as they are. Null for null input.
char* tsk_url_decode(const char* url);
