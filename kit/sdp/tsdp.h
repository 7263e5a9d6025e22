// The SDP module: messages, headers, parser and serialiser.
#pragma once

#include "kit/sdp/tsdp_header.h"
#include "kit/sdp/tsdp_header_M.h"
#include "kit/sdp/tsdp_message.h"
