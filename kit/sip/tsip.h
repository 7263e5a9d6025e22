// The kit's SIP stack: everything an application includes.
#pragma once

#include "kit/sip/headers/tsip_header_X_Web.h"
#include "kit/sip/tsip_action.h"
#include "kit/sip/tsip_api.h"
#include "kit/sip/tsip_event.h"
#include "kit/sip/tsip_message.h"
#include "kit/sip/tsip_parser.h"
#include "kit/sip/tsip_ssession.h"
#include "kit/sip/tsip_stack.h"
#include "kit/sip/tsip_uri.h"
