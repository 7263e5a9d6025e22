/*
 * Builds fake codec and session plugins out of plain C tables and callbacks, so that the media
 * framework can be driven without devices or sockets. Codec rows point at one of three object
 * definitions plus optional open, match and get callbacks. A session carries a heap-allocated log:
 * its callbacks write there what the framework asked for and read from there the results they must
 * return. Those results are copied from a mutex-guarded table of defaults when the session is
 * made, so defaults must be set before that and after register_sessions, which clears them.
 * Negotiation runs through session_set_ro, which stores the peer's line and the common codecs, and
 * session_get_lo, which turns them into our line.
 */
#include "tests/kit/media/media_test_plugins.h"

#include <cstring>
#include <map>
#include <mutex>

#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/media/tmedia_session_ghost.h"
#include "kit/sdp/tsdp_header_M.h"

namespace media_test {
namespace {

// ---- codecs ------------------------------------------------------------------------------------------

void* codec_audio_ctor(void* self, va_list*) {
    // Nothing to set up: name, format and the other common fields are filled by the framework's
    // codec creation from the plugin row.
    return self;
}
void* codec_video_ctor(void* self, va_list*) {
    return self;
}
void* codec_refuse_ctor(void*, va_list*) {
    // A null result makes the creation fail, which is how the broken row gets tmedia_codec_create
    // to return null.
    return nullptr;
}
void* codec_dtor(void* self) {
    tmedia_codec_deinit(TMEDIA_CODEC(self));
    return self;
}
const tsk_object_def_t kAudioCodecDef = {sizeof(tmedia_codec_audio_t), codec_audio_ctor, codec_dtor,
                                         tmedia_codec_cmp};
const tsk_object_def_t kVideoCodecDef = {sizeof(tmedia_codec_video_t), codec_video_ctor, codec_dtor,
                                         tmedia_codec_cmp};
const tsk_object_def_t kRefusedCodecDef = {sizeof(tmedia_codec_audio_t), codec_refuse_ctor, codec_dtor,
                                           tmedia_codec_cmp};

// fmtp: H.264 only accepts packetization-mode 0 or 1 and profile-level-id 42xxxx (base) / 4Dxxxx (main);
// other codecs accept any fmtp.
tsk_bool_t h264_match(const tmedia_codec_t* codec, const char* name, const char* value) {
    if (tsk_striequals(name, "fmtp")) {
        if (std::strstr(value, "packetization-mode=2")) return tsk_false;
        // A missing profile-level-id is accepted, so an empty fmtp matches both H.264 rows.
        const char* plid = std::strstr(value, "profile-level-id=");
        if (!plid) return tsk_true;
        plid += std::strlen("profile-level-id=");
        // The two H.264 rows share this callback and are told apart by their format. For the base
        // row "104", a value "profile-level-id=4d001e" compares "4d" with "42" and is refused; row
        // "105" accepts it, as the letter case is ignored.
        const bool main = tsk_strequals(codec->format, "105");
        return tsk_strniequals(plid, main ? "4D" : "42", 2) ? tsk_true : tsk_false;
    }
    if (tsk_striequals(name, "imageattr")) {
        unsigned a, b, c, d;
        // The four sizes are thrown away, as just the result counts. Text that does not parse
        // still gives 0 with a known preferred size, so a malformed imageattr does not rule the
        // codec out.
        return tmedia_parse_video_imageattr(value, tmedia_pref_video_size_cif, &a, &b, &c, &d) == 0;
    }
    return tsk_true;
}
tsk_bool_t accept_all(const tmedia_codec_t*, const char*, const char*) {
    return tsk_true;
}
char* h264_get(const tmedia_codec_t* codec, const char* name) {
    if (tsk_striequals(name, "fmtp")) {
        // The caller frees the text, hence a heap copy instead of the literal. The profile
        // prefixes agree with what h264_match accepts for the same format.
        return tsk_strdup(tsk_strequals(codec->format, "105")
                              ? "profile-level-id=4d001e; packetization-mode=1"
                              : "profile-level-id=42e01e; packetization-mode=1");
    }
    if (tsk_striequals(name, "imageattr"))
        return tmedia_get_video_imageattr(tmedia_pref_video_size_cif, 352, 288, 352, 288);
    // Null means that there is no value for this attribute.
    return nullptr;
}
char* dtmf_get(const tmedia_codec_t*, const char* name) {
    return tsk_striequals(name, "fmtp") ? tsk_strdup("0-15") : nullptr;
}
int open_fails(tmedia_codec_t*) {
    // An unusual value, so a test can tell that tmedia_codec_open hands back the plugin's own
    // result and not a general error.
    return -7;
}

constexpr tmedia_codec_plugin_def_t audio_row(const char* name, const char* desc, const char* format,
                                              tsk_bool_t dyn, uint32_t rate,
                                              char* (*get)(const tmedia_codec_t*, const char*) = nullptr) {
    // Being constexpr with constant arguments, the rows are initialised before any run-time
    // initialisation, so other static objects can use them. Rows made here accept every attribute
    // value, and get stays null unless one is passed.
    return tmedia_codec_plugin_def_t{
        &kAudioCodecDef, tmedia_audio, name,    desc,    format,  dyn,     rate,       {1, 20},
        {0, 0, 0},       nullptr,      nullptr, nullptr, nullptr, nullptr, accept_all, get};
}
constexpr tmedia_codec_plugin_def_t
video_row(const char* name, const char* desc, const char* format, unsigned fps,
          tsk_bool_t (*match)(const tmedia_codec_t*, const char*, const char*) = accept_all,
          char* (*get)(const tmedia_codec_t*, const char*) = nullptr) {
    // The 176x144 of the row is not the size a codec ends up with: creation takes that from the
    // preferred size (352x288 for CIF), while the frame rate does come from the row. Rows made
    // here are marked dynamic.
    return tmedia_codec_plugin_def_t{
        &kVideoCodecDef, tmedia_video, name,    desc,    format,  tsk_true, 90000, {0, 0},
        {176, 144, fps}, nullptr,      nullptr, nullptr, nullptr, nullptr,  match, get};
}

const tmedia_codec_plugin_def_t kPcmu = audio_row("PCMU", "G.711u codec (From KitDav)", "0", tsk_false, 8000);
const tmedia_codec_plugin_def_t kPcma = audio_row("PCMA", "G.711a codec (From KitDav)", "8", tsk_false, 8000);
const tmedia_codec_plugin_def_t kG722 = audio_row("G722", "g722 Codec", "9", tsk_false, 16000);
const tmedia_codec_plugin_def_t kGsm = audio_row("GSM", "GSM Full Rate", "3", tsk_false, 8000);
// Two rows share the name SPEEX, so a name alone does not identify a row; the format and the rate
// do.
const tmedia_codec_plugin_def_t kSpeexNb = audio_row("SPEEX", "Speex-NB Codec", "97", tsk_true, 8000);
const tmedia_codec_plugin_def_t kSpeexWb = audio_row("SPEEX", "Speex-WB Codec", "98", tsk_true, 16000);
const tmedia_codec_plugin_def_t kOpus = audio_row("OPUS", "OPUS Codec", "120", tsk_true, 48000);
const tmedia_codec_plugin_def_t kDtmf = audio_row("telephone-event", "DTMF", "101", tsk_true, 8000, dtmf_get);
const tmedia_codec_plugin_def_t kH264Bp =
    video_row("H264", "H264 Base Profile", "104", 15, h264_match, h264_get);
const tmedia_codec_plugin_def_t kH264Mp =
    video_row("H264", "H264 Main Profile", "105", 15, h264_match, h264_get);
const tmedia_codec_plugin_def_t kVp8 = video_row("VP8", "VP8 codec", "125", 15);
// Written out in full because video_row marks its rows as dynamic, and 34 is a static payload
// type.
const tmedia_codec_plugin_def_t kH263 = {
    &kVideoCodecDef, tmedia_video, "H263",  "H263-1996 codec", "34",    tsk_false, 90000,      {0, 0},
    {176, 144, 30},  nullptr,      nullptr, nullptr,           nullptr, nullptr,   accept_all, nullptr};
const tmedia_codec_plugin_def_t kH263p = video_row("H263-1998", "H263-1998 codec", "103", 30);
const tmedia_codec_plugin_def_t kMp4v = video_row("MP4V-ES", "MP4V-ES Codec", "121", 15);
// Reuses the audio object definition, since no codec data of its own is needed; the media type in
// the row is what makes it MSRP. It has neither match nor get.
const tmedia_codec_plugin_def_t kMsrp = {
    &kAudioCodecDef, tmedia_msrp, "message", "MSRP fake codec", "*",     tsk_false, 0,       {0, 0},
    {0, 0, 0},       nullptr,     nullptr,   nullptr,           nullptr, nullptr,   nullptr, nullptr};
// The definition with the refusing constructor is the point of this row; the other fields are
// ordinary, so a lookup of "96" does find it and then fails to build the object.
const tmedia_codec_plugin_def_t kBrokenCtor = {
    &kRefusedCodecDef, tmedia_audio, "BROKEN", "broken", "96",    tsk_true, 8000,    {1, 20},
    {0, 0, 0},         nullptr,      nullptr,  nullptr,  nullptr, nullptr,  nullptr, nullptr};
// Builds normally and fails at open. It has no match callback either, which the codec tests use to
// check attribute matching without one.
const tmedia_codec_plugin_def_t kFailingOpen = {
    &kAudioCodecDef, tmedia_audio, "FAILOPEN", "fails to open", "95",    tsk_true, 8000,    {1, 20},
    {0, 0, 0},       nullptr,      open_fails, nullptr,         nullptr, nullptr,  nullptr, nullptr};

// ---- sessions ---------------------------------------------------------------------------------------

struct TestSession {
    // Must stay the first member: the framework passes tmedia_session_t pointers, and the
    // callbacks cast them straight to TestSession.
    tmedia_session_msrp_t base; // audio and video use only the common part
    // Owned by the session: made in session_ctor, deleted in session_dtor. It is a pointer because
    // the object is set up by a C-style constructor that runs no C++ constructors for members such
    // as strings and vectors.
    SessionLog* log;
    // Written into our m= line and readable as the "test-port" parameter; no socket is opened on
    // it.
    uint32_t port;
};

struct Defaults {
    int prepare = 0, start = 0, stop = 0;
};
// Sessions are made on the test's thread and on the SIP transport's (an incoming re-INVITE).
std::mutex g_defaults_guard;
std::map<tmedia_type_t, Defaults> g_defaults; // guarded by g_defaults_guard
Defaults defaults_for(tmedia_type_t type) {
    std::lock_guard<std::mutex> lock(g_defaults_guard);
    // operator[] inserts a zeroed entry for a type that has none, so even this lookup writes to
    // the map and needs the lock. The result is a copy, usable after the lock is gone.
    return g_defaults[type];
}

SessionLog* log_of(tmedia_session_t* self) {
    // Valid just for sessions whose plugin is one of the three below; for another kind the cast
    // would read past its object. session_log makes that check for outside callers.
    return reinterpret_cast<TestSession*>(self)->log;
}

int session_set(tmedia_session_t* self, const tmedia_param_t* param) {
    // Stays empty for a value type not handled below, which is then recorded as "key=". An int32
    // of 7 under "bandwidth-level" is recorded as "bandwidth-level=7".
    std::string value;
    switch (param->value_type) {
    case tmedia_pvt_int32:
        value = std::to_string(TMEDIA_PARAM_VALUE_INT32(param));
        break;
    case tmedia_pvt_int64:
        value = std::to_string(TMEDIA_PARAM_VALUE_INT64(param));
        break;
    case tmedia_pvt_pchar:
        value = param->value ? (const char*)param->value : "(null)";
        break;
    case tmedia_pvt_pobject:
        value = param->value ? "object" : "(null)";
        break;
    }
    log_of(self)->set_params.push_back(std::string(param->key) + "=" + value);
    // A null address is recorded in set_params but does not replace the last real one.
    if (tsk_striequals(param->key, "remote-ip") && param->value) log_of(self)->remote_ip = value;
    return 0;
}

int session_get(tmedia_session_t* self, tmedia_param_t* param) {
    // For a get parameter, value points at the caller's own variable, so the write below is the
    // way the port gets back. The type check keeps the write to the 32 bits the caller provided.
    if (tsk_striequals(param->key, "test-port") && param->value_type == tmedia_pvt_int32) {
        *(int32_t*)param->value = (int32_t) reinterpret_cast<TestSession*>(self)->port;
        return 0;
    }
    return -1;
}

int session_prepare(tmedia_session_t* self) {
    log_of(self)->calls.push_back(self->use_tcp ? "prepare tcp" : "prepare udp");
    // Set on success alone, so a session told to fail does not claim a prepared transport.
    if (log_of(self)->prepare_result == 0) self->prepared_tcp = self->use_tcp;
    return log_of(self)->prepare_result;
}
int session_unprepare(tmedia_session_t* self) {
    log_of(self)->calls.push_back("unprepare");
    return 0;
}
int session_start(tmedia_session_t* self) {
    log_of(self)->calls.push_back("start");
    return log_of(self)->start_result;
}
int session_stop(tmedia_session_t* self) {
    log_of(self)->calls.push_back("stop");
    // The hook runs after the call is logged and before the result is read, so it can see "stop"
    // in the log and can still change stop_result.
    if (log_of(self)->on_stop) log_of(self)->on_stop(self);
    return log_of(self)->stop_result;
}
int session_pause(tmedia_session_t*) {
    return 0;
}
int session_dtmf(tmedia_session_t* self, uint8_t event) {
    // Just the latest event is kept; the -1 that the log starts with means none was sent.
    log_of(self)->dtmf_last = event;
    return 0;
}

// Our direction for an answer: mirror the peer's, then add our own hold.
void set_direction(tsdp_header_M_t* M, tmedia_session_t* self) {
    // A peer that is sendonly leaves us recvonly; if we hold it as well, both flags are false and
    // the line says inactive. A recvonly peer gives sendonly, held or not.
    bool send = true, recv = !self->lo_held; // holding the peer: we only send (RFC 3264 section 8.4)
    switch (self->ro_direction) {
    case tmedia_session_direction_sendonly:
        send = false;
        break; // peer only sends: we only receive
    case tmedia_session_direction_recvonly:
        recv = false;
        break;
    case tmedia_session_direction_inactive:
        send = recv = false;
        break;
    default:
        break;
    }
    if (send && recv) return; // sendrecv is the default
    const char* dir = send ? "sendonly" : (recv ? "recvonly" : "inactive");
    tsdp_header_M_add_headers(M, TSDP_HEADER_A_VA_ARGS(dir, tsk_null), tsk_null);
}

const tsdp_header_M_t* session_get_lo(tmedia_session_t* self) {
    TestSession* ts = reinterpret_cast<TestSession*>(self);
    log_of(self)->calls.push_back("get_lo");
    // The finished line is reused, and the session keeps its ownership. The rebuild depends on
    // these two fields alone, so a change of lo_held shows up in the line only after one of them
    // has changed.
    if (self->M.lo && !self->ro_changed) return self->M.lo;
    const bool msrp = self->type == tmedia_msrp;
    const char* proto = msrp ? "TCP/MSRP" : (self->use_tcp ? "tcp/proxy" : "RTP/AVP");
    // A peer line with port 0 is refused or switched off, and the answer to it must also carry
    // port 0 (RFC 3264).
    const bool rejected = self->M.ro && self->M.ro->port == 0;
    tsdp_header_M_t* M = tsdp_header_M_create(tmedia_session_get_media(self), rejected ? 0 : ts->port, proto);
    if (!M) return nullptr;
    if (rejected) {
        // The m= grammar requires at least one format even on a refused line, so a placeholder is
        // written and the codecs, direction and QoS are skipped.
        tsdp_header_M_add_fmt(M, msrp ? "*" : "0");
    } else {
        // With a peer line we answer with the negotiated codecs; without one we offer our own
        // list.
        const tmedia_codecs_L_t* codecs = self->M.ro ? self->neg_codecs : self->codecs;
        // Nothing in common with the peer: no line. Without any codec of its own the session still
        // writes its line, with no format, as the A/V sessions do.
        if (TSK_LIST_IS_EMPTY(codecs) && self->M.ro) {
            TSK_OBJECT_SAFE_FREE(M);
            return nullptr;
        }
        tmedia_codec_to_sdp(codecs, M);
        if (msrp)
            tsdp_header_M_add_headers(M, TSDP_HEADER_A_VA_ARGS("path", "msrp://127.0.0.1:2000/s1;tcp"),
                                      tsk_null);
        set_direction(M, self);
        // The peer's QoS lines are taken in before ours are written, so that ours can reflect
        // them. The parsed object is ours and is released here.
        if (self->qos) {
            if (self->M.ro) {
                if (tmedia_qos_tline_t* ro = tmedia_qos_tline_from_sdp(self->M.ro)) {
                    tmedia_qos_tline_set_ro(self->qos, ro);
                    TSK_OBJECT_SAFE_FREE(ro);
                }
            }
            tmedia_qos_tline_to_sdp(self->qos, M);
        }
    }
    // The old line is replaced only once the new one is complete; the early returns above leave it
    // in place.
    TSK_OBJECT_SAFE_FREE(self->M.lo);
    self->M.lo = M;
    return self->M.lo;
}

int session_set_ro(tmedia_session_t* self, const tsdp_header_M_t* M) {
    log_of(self)->calls.push_back("set_ro");
    // A forced failure returns before anything is stored, so the previous negotiation stays as it
    // was.
    if (log_of(self)->set_ro_result) return log_of(self)->set_ro_result;
    tmedia_codecs_L_t* neg = nullptr;
    if (M->port != 0) {
        // The match is made into a local first: with no common codec, neg_codecs and M.ro keep
        // their earlier values. A port of 0 skips the match and leaves neg_codecs null, which is
        // not an error.
        if (!(neg = tmedia_session_match_codec(self, M))) return -1; // nothing in common
    }
    TSK_OBJECT_SAFE_FREE(self->neg_codecs);
    self->neg_codecs = neg;
    TSK_OBJECT_SAFE_FREE(self->M.ro);
    // The session takes its own reference, so the line stays valid after the caller has released
    // the message it came from. The cast is needed because counting a reference changes the
    // object.
    self->M.ro = (tsdp_header_M_t*)tsk_object_ref((tsk_object_t*)M);
    return 0;
}

int msrp_send_message(tmedia_session_msrp_t* self, const void*, tsk_size_t, const tmedia_param_list*) {
    log_of(TMEDIA_SESSION(self))->messages++;
    return 0;
}

template <tmedia_type_t Type, uint32_t Port> void* session_ctor(void* self, va_list*) {
    // Type and port are template parameters because the object system calls constructors with a
    // fixed signature. The defaults are copied here, so a later set_default_results does not
    // affect this session.
    TestSession* ts = reinterpret_cast<TestSession*>(self);
    ts->log = new SessionLog();
    const Defaults defaults = defaults_for(Type);
    ts->log->prepare_result = defaults.prepare;
    ts->log->start_result = defaults.start;
    ts->log->stop_result = defaults.stop;
    ts->port = Port;
    // Audio and video sessions share this struct but have no message operation, so the field is
    // set for MSRP alone.
    if (Type == tmedia_msrp) ts->base.send_message = msrp_send_message;
    tmedia_session_init(TMEDIA_SESSION(self), Type);
    return self;
}
void* session_dtor(void* self) {
    TestSession* ts = reinterpret_cast<TestSession*>(self);
    // The log is deleted after the base is torn down, so a callback run during the teardown would
    // still find it. Pointers obtained from session_log end here.
    tmedia_session_deinit(TMEDIA_SESSION(self));
    delete ts->log;
    return self;
}

// The size must be that of TestSession and not of the framework's session type, or log and port
// would lie outside the allocation.
const tsk_object_def_t kAudioSessionDef = {sizeof(TestSession), session_ctor<tmedia_audio, 4000>,
                                           session_dtor, tmedia_session_cmp};
const tsk_object_def_t kVideoSessionDef = {sizeof(TestSession), session_ctor<tmedia_video, 4002>,
                                           session_dtor, tmedia_session_cmp};
const tsk_object_def_t kMsrpSessionDef = {sizeof(TestSession), session_ctor<tmedia_msrp, 2000>, session_dtor,
                                          tmedia_session_cmp};

const tmedia_session_plugin_def_t kAudioSession = {
    &kAudioSessionDef, tmedia_audio,      "audio",       session_set,   session_get,
    session_prepare,   session_unprepare, session_start, session_pause, session_stop,
    session_dtmf,      session_get_lo,    session_set_ro};
// Same callbacks as audio, but the DTMF slot is null: video sessions take no tones.
const tmedia_session_plugin_def_t kVideoSession = {
    &kVideoSessionDef, tmedia_video,      "video",       session_set,   session_get,
    session_prepare,   session_unprepare, session_start, session_pause, session_stop,
    nullptr,           session_get_lo,    session_set_ro};
// Neither get nor DTMF is provided, so "test-port" cannot be read from an MSRP session.
const tmedia_session_plugin_def_t kMsrpSession = {
    &kMsrpSessionDef, tmedia_msrp,       "message",     session_set,   nullptr,
    session_prepare,  session_unprepare, session_start, session_pause, session_stop,
    nullptr,          session_get_lo,    session_set_ro};

} // namespace

// A const at namespace scope is local to its file by default; the extern declarations in the
// header give these names external linkage, so the header must be included above. Tests compare
// these pointers with a codec's plugin field.
const tmedia_codec_plugin_def_t* const pcmu = &kPcmu;
const tmedia_codec_plugin_def_t* const pcma = &kPcma;
const tmedia_codec_plugin_def_t* const g722 = &kG722;
const tmedia_codec_plugin_def_t* const gsm = &kGsm;
const tmedia_codec_plugin_def_t* const speex_nb = &kSpeexNb;
const tmedia_codec_plugin_def_t* const speex_wb = &kSpeexWb;
const tmedia_codec_plugin_def_t* const opus = &kOpus;
const tmedia_codec_plugin_def_t* const dtmf = &kDtmf;
const tmedia_codec_plugin_def_t* const h264_bp = &kH264Bp;
const tmedia_codec_plugin_def_t* const h264_mp = &kH264Mp;
const tmedia_codec_plugin_def_t* const vp8 = &kVp8;
const tmedia_codec_plugin_def_t* const h263 = &kH263;
const tmedia_codec_plugin_def_t* const h263p = &kH263p;
const tmedia_codec_plugin_def_t* const mp4v = &kMp4v;
const tmedia_codec_plugin_def_t* const msrp = &kMsrp;
const tmedia_codec_plugin_def_t* const broken_ctor = &kBrokenCtor;
const tmedia_codec_plugin_def_t* const failing_open = &kFailingOpen;

const tmedia_session_plugin_def_t* const audio_session = &kAudioSession;
const tmedia_session_plugin_def_t* const video_session = &kVideoSession;
const tmedia_session_plugin_def_t* const msrp_session = &kMsrpSession;

std::vector<const tmedia_codec_plugin_def_t*> all_codecs() {
    // The order is significant, since it becomes the order of the registry. The two failing rows
    // are left out and must be registered by name.
    return {pcmu,    pcma,    g722, gsm,  speex_nb, speex_wb, opus, dtmf,
            h264_bp, h264_mp, vp8,  h263, h263p,    mp4v,     msrp};
}

void clear_codec_registry() {
    // Slot 0 is taken again and again because removal closes the gap: the next row moves to the
    // front. Counting an index upwards would skip rows.
    while (const tmedia_codec_plugin_def_t* plugin = tmedia_codec_plugin_at(0))
        tmedia_codec_plugin_unregister(plugin);
}

void register_codecs(const std::vector<const tmedia_codec_plugin_def_t*>& rows) {
    // Clearing first makes the result depend on the given rows alone, whatever an earlier test
    // registered.
    clear_codec_registry();
    for (const tmedia_codec_plugin_def_t* row : rows)
        tmedia_codec_plugin_register(row);
}

std::vector<std::string> registered_formats() {
    std::vector<std::string> out;
    // The first null slot ends the walk, so this relies on the table having no gaps.
    for (tsk_size_t i = 0; const tmedia_codec_plugin_def_t* plugin = tmedia_codec_plugin_at(i); ++i) {
        out.emplace_back(plugin->format);
    }
    return out;
}

SessionLog* session_log(tmedia_session_t* session) {
    if (!session || !session->plugin) return nullptr;
    // Checked before the cast in log_of, because a ghost session has no log field. The pointer
    // belongs to the session and must not be used after it is released.
    if (session->plugin != audio_session && session->plugin != video_session &&
        session->plugin != msrp_session) {
        return nullptr;
    }
    return log_of(session);
}

void set_default_results(tmedia_type_t type, int prepare_result, int start_result, int stop_result) {
    std::lock_guard<std::mutex> lock(g_defaults_guard);
    // Replaces all three results of the type at once; pass 0 for the ones that should succeed.
    g_defaults[type] = Defaults{prepare_result, start_result, stop_result};
}

void clear_session_registry() {
    while (const tmedia_session_plugin_def_t* plugin = tmedia_session_plugin_at(0)) {
        tmedia_session_plugin_unregister(plugin);
    }
}

void register_sessions() {
    clear_session_registry();
    {
        // The inner block releases the lock before the registration calls. Results set earlier by
        // set_default_results are lost here.
        std::lock_guard<std::mutex> lock(g_defaults_guard);
        g_defaults.clear();
    }
    tmedia_session_plugin_register(tmedia_session_ghost_plugin_def_t);
    tmedia_session_plugin_register(audio_session);
    tmedia_session_plugin_register(video_session);
    tmedia_session_plugin_register(msrp_session);
}

} // namespace media_test
