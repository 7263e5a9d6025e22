// The kit's MSRP layer (RFC 4975) in one include.
#pragma once

#include "kit/msrp/tmsrp_config.h"
#include "kit/msrp/tmsrp_event.h"
#include "kit/msrp/tmsrp_header.h"
#include "kit/msrp/tmsrp_message.h"
#include "kit/msrp/tmsrp_parser.h"
#include "kit/msrp/tmsrp_receiver.h"
#include "kit/msrp/tmsrp_sender.h"
#include "kit/msrp/tmsrp_uri.h"
