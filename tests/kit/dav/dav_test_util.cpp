/*
 * Runs two audio sessions against each other in one process and measures what arrives. Each side
 * has a session manager whose producer reads PCM from one memory buffer and whose consumer gets
 * another to fill. Negotiation passes SDP between the sides as text, offer first and then answer,
 * before both managers start. The signal helpers generate the tone for a source and judge the
 * received samples by correlation or by their strongest frequency.
 */
#include "tests/kit/dav/dav_test_util.h"

#include <mutex>

#include "kit/base/tsk_memory.h"
#include "kit/dav/audio/tdav_wav_plugins.h"
#include "kit/dav/codecs/dtmf/tdav_codec_dtmf.h"
#include "kit/dav/codecs/g711/tdav_codec_g711.h"
#include "kit/media/tmedia_consumer.h"
#include "kit/media/tmedia_producer.h"
#include "tests/fixtures/audio_playout_buffer.h"

namespace dav_test {

void registerAudioPlugins() {
    // Each Side calls this, so the flag keeps the process-wide registration to a single run.
    static std::once_flag once;
    std::call_once(once, [] {
        tmedia_session_plugin_register(tdav_session_audio_plugin_def_t);
        tmedia_codec_plugin_register(tdav_codec_pcmu_plugin_def_t);
        tmedia_codec_plugin_register(tdav_codec_pcma_plugin_def_t);
        tmedia_codec_plugin_register(tdav_codec_dtmf_plugin_def_t);
        tmedia_producer_plugin_register(tdav_producer_wav_plugin_def_t);
        tmedia_consumer_plugin_register(tdav_consumer_wav_plugin_def_t);
        tmedia_jitterbuffer_plugin_register(zavrel::test::audio_playout_buffer_plugin_def_t);
    });
}

std::vector<int16_t> tone(double hz, double seconds, double amplitude, uint32_t rate) {
    std::vector<int16_t> out((size_t)(seconds * rate));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (int16_t)(amplitude * std::sin(2 * M_PI * hz * (double)i / rate));
    return out;
}

// Slides b back by 0 to max_lag samples and returns the best normalised correlation, 1 for the
// same shape at any level. If no lag leaves 800 overlapping samples, the result is -1 and *lag
// stays untouched.
double bestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t max_lag,
                       size_t* lag) {
    double best = -1;
    for (size_t l = 0; l <= max_lag && l < b.size(); ++l) {
        const size_t n = std::min(a.size(), b.size() - l);
        if (n < 800) break;
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < n; ++i) {
            ab += (double)a[i] * b[i + l];
            aa += (double)a[i] * a[i];
            bb += (double)b[i + l] * b[i + l];
        }
        // Silence on either side would divide by zero, so it counts as no correlation.
        const double c = (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : 0;
        // Strictly greater, so the smallest of equally good lags wins.
        if (c > best) {
            best = c;
            if (lag) *lag = l;
        }
    }
    return best;
}

// Runs the Goertzel filter for each candidate, which gives the power at that one frequency without
// a full transform. Only the candidates are compared, so a tone between them is reported as one of
// them.
double dominantFrequency(const std::vector<int16_t>& s, const std::vector<double>& candidates,
                         uint32_t rate) {
    // Starting below zero lets the first candidate win on silence, where each power is 0; with no
    // candidates the result is 0.
    double best_f = 0, best_power = -1;
    for (double f : candidates) {
        const double k = 2 * std::cos(2 * M_PI * f / rate);
        double s1 = 0, s2 = 0;
        for (int16_t x : s) {
            const double s0 = x + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
        if (power > best_power) {
            best_power = power;
            best_f = f;
        }
    }
    return best_f;
}

Side::Side(bool offerer, const std::vector<int16_t>& source) {
    registerAudioPlugins();
    mgr_ = tmedia_session_mgr_create(tmedia_audio, "127.0.0.1", tsk_false, offerer ? tsk_true : tsk_false);
    source_ = tsk_buffer_create(source.data(), source.size() * sizeof(int16_t));
    sink_ = tsk_buffer_create_null();
    tmedia_session_mgr_set(
        mgr_, TMEDIA_PARAM_SET(tmedia_audio, tmedia_ppt_producer, tmedia_pvt_pobject, "pcm", source_),
        TMEDIA_PARAM_SET(tmedia_audio, tmedia_ppt_consumer, tmedia_pvt_pobject, "pcm", sink_),
        TMEDIA_PARAM_NULL);
}

Side::~Side() {
    // Stopped before the buffers are released, as the producer and consumer were given them.
    if (mgr_) tmedia_session_mgr_stop(mgr_);
    tsk_object_unref(mgr_);
    tsk_object_unref(source_);
    tsk_object_unref(sink_);
}

// The caller gets a borrowed pointer, valid while the manager holds the session, and must not
// unref it.
tdav_session_audio_t* Side::audio() const {
    tmedia_session_t* session = tmedia_session_mgr_find_session(mgr_, tmedia_audio);
    tsk_object_unref(session); // the manager keeps it
    return (tdav_session_audio_t*)session;
}

std::vector<int16_t> Side::received() const {
    const int16_t* data = (const int16_t*)sink_->data;
    return std::vector<int16_t>(data, data + sink_->size / sizeof(int16_t));
}

int32_t Side::stat(const char* key) const {
    // A value to recognise in a failed test: it comes back when the manager doesn't fill in the
    // key.
    int32_t value = -12345;
    tmedia_session_mgr_get(mgr_, TMEDIA_SESSION_GET_INT32(tmedia_audio, key, &value), TMEDIA_PARAM_NULL);
    return value;
}

std::string Side::lo() {
    return sdpText(tmedia_session_mgr_get_lo(mgr_));
}

std::string sdpText(const tsdp_message_t* sdp) {
    char* text = tsdp_message_tostring(sdp);
    // A missing text becomes an empty string, which negotiateAndStart() takes as a failure.
    std::string out = text ? text : "";
    tsk_free((void**)&text);
    return out;
}

bool applyRemote(Side& side, const std::string& sdp, tmedia_ro_type_t type) {
    tsdp_message_t* message = tsdp_message_parse(sdp.data(), sdp.size());
    if (!message) return false;
    const int ret = tmedia_session_mgr_set_ro(side.mgr(), message, type);
    tsk_object_unref(message);
    return ret == 0;
}

// The order is fixed: b can answer only after it has a's offer, and both need the other's
// description before they start. On false a side may already be running; its destructor stops it.
bool negotiateAndStart(Side& a, Side& b, const std::string& call_id) {
    const std::string offer = a.lo();
    if (offer.empty() || !applyRemote(b, offer, tmedia_ro_type_offer)) return false;
    const std::string answer = b.lo();
    if (answer.empty() || !applyRemote(a, answer, tmedia_ro_type_answer)) return false;
    static const char* kFrom = "alice";
    static const char* kTo = "bob";
    a.mgr()->sip.call_id = b.mgr()->sip.call_id = call_id.c_str();
    // Crossed over, since one side's sender is the other's recipient.
    a.mgr()->sip.from = b.mgr()->sip.to = kFrom;
    a.mgr()->sip.to = b.mgr()->sip.from = kTo;
    if (tmedia_session_mgr_start(a.mgr()) != 0) return false;
    if (tmedia_session_mgr_start(b.mgr()) != 0) return false;
    return true;
}

} // namespace dav_test
