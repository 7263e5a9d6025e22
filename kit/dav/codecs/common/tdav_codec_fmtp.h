// Reading one parameter of an fmtp value ("a=1; b=2"): parameters split at ";", blanks trimmed, names
// compared without regard to case.
#pragma once

#include <string>

// True and *value set when the parameter is present.
bool tdav_codec_fmtp_find(const char* fmtp, const char* name, std::string* value);
