// KitRtp: RTP and RTCP packets, the RTCP session and SRTP contexts.
#pragma once

#include "kit/rtp/trtp_manager.h"
#include "kit/rtp/trtp_rtcp_app.h"
#include "kit/rtp/trtp_rtcp_bye.h"
#include "kit/rtp/trtp_rtcp_compound.h"
#include "kit/rtp/trtp_rtcp_fb.h"
#include "kit/rtp/trtp_rtcp_header.h"
#include "kit/rtp/trtp_rtcp_packet.h"
#include "kit/rtp/trtp_rtcp_rblock.h"
#include "kit/rtp/trtp_rtcp_report.h"
#include "kit/rtp/trtp_rtcp_sdes.h"
#include "kit/rtp/trtp_rtcp_session.h"
#include "kit/rtp/trtp_rtp_header.h"
#include "kit/rtp/trtp_rtp_packet.h"
#include "kit/rtp/trtp_srtp.h"
