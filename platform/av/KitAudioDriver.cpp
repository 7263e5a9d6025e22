/*
 * Adapts the kit's C table of audio functions to VoiceProcessingUnit objects and the shared
 * AudioSession. The unit functions check the handle and forward to the unit inside it, and the
 * session functions forward to the singleton, with 0 for success and -EINVAL for bad arguments. A
 * lost device travels a loop: the unit calls onDeviceLost, the session begins an interruption, and
 * the listener set by registerKitAudioDriver pauses the kit's units.
 */
#include "platform/av/KitAudioDriver.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "kit/dav/audio/tdav_audio_driver.h"
#include "kit/dav/audio/tdav_audiounit.h"
#include "platform/av/AudioSession.h"
#include "platform/av/VoiceProcessingUnit.h"

// Completes the type the kit handles by pointer. The unit is held by value, so it lives exactly as
// long as the handle, from unit_new to unit_dispose.
struct tdav_audio_unit_s {
    zavrel::av::VoiceProcessingUnit unit;
};

namespace zavrel::av {
namespace {

// Anything other than the input bus counts as output.
VoiceProcessingUnit::Bus busOf(tdav_audio_bus_t bus) {
    return bus == tdav_audio_bus_input ? VoiceProcessingUnit::Input : VoiceProcessingUnit::Output;
}

// A lost device interrupts the session: the calls' units pause until the session is resumed.
void onDeviceLost(void*) {
    AudioSession::sharedInstance().beginInterruption();
}

int unit_new(tdav_audio_unit_t** unit) {
    if (!unit) return -EINVAL;
    *unit = new tdav_audio_unit_s();
    (*unit)->unit.setDeviceLostHandler(onDeviceLost, nullptr);
    // A call's callbacks (jitter buffer, decoder, denoiser, encoder, sending) take far less than a
    // period: the device's thread runs them instead of waking another thread for each packet.
    (*unit)->unit.setWorkOnDeviceThread(true);
    return 0;
}

// Deleting null does nothing, so a null handle succeeds here, while the other unit functions
// answer it with -EINVAL.
int unit_dispose(tdav_audio_unit_t* unit) {
    delete unit;
    return 0;
}

int unit_enable_io(tdav_audio_unit_t* unit, tdav_audio_bus_t bus, tsk_bool_t enable) {
    return unit ? unit->unit.enableIO(busOf(bus), enable) : -EINVAL;
}

int unit_set_format(tdav_audio_unit_t* unit, tdav_audio_bus_t bus, const tdav_audio_format_t* format) {
    // Zero bits per sample means the caller left it open and passes; 16 passes too, and 8 or 24 is
    // refused. The width is not forwarded, as setFormat takes just rate and channels.
    if (!unit || !format || (format->bits_per_sample && format->bits_per_sample != 16)) return -EINVAL;
    return unit->unit.setFormat(busOf(bus), format->rate, format->channels);
}

int unit_set_render_callback(tdav_audio_unit_t* unit, tdav_audio_render_cb_f callback, void* user_data) {
    if (!unit) return -EINVAL;
    unit->unit.setRenderCallback(callback, user_data);
    return 0;
}

int unit_set_input_callback(tdav_audio_unit_t* unit, tdav_audio_input_cb_f callback, void* user_data) {
    if (!unit) return -EINVAL;
    unit->unit.setInputCallback(callback, user_data);
    return 0;
}

int unit_initialize(tdav_audio_unit_t* unit) {
    if (!unit) return -EINVAL;
    const AudioSession& session = AudioSession::sharedInstance();
    // Configuration and buffer durations are read at this moment, so a unit takes up what is set
    // when it is initialized, not what was set when it was created.
    return unit->unit.initialize(AudioDeviceConfiguration::current(), session.ioBufferDuration(),
                                 session.preferredIOBufferDuration());
}

int unit_uninitialize(tdav_audio_unit_t* unit) {
    return unit ? unit->unit.uninitialize() : -EINVAL;
}
int unit_start(tdav_audio_unit_t* unit) {
    return unit ? unit->unit.start() : -EINVAL;
}
int unit_stop(tdav_audio_unit_t* unit) {
    return unit ? unit->unit.stop() : -EINVAL;
}

int unit_set_input_muted(tdav_audio_unit_t* unit, tsk_bool_t muted) {
    if (!unit) return -EINVAL;
    unit->unit.setInputMuted(muted);
    return 0;
}

int session_set_active(tsk_bool_t active) {
    AudioSession::sharedInstance().setActive(active);
    return 0;
}

// Two outcomes: play-and-record, or media playback for whatever other category the kit passes.
int session_set_category(tdav_audio_category_t category) {
    AudioSession::sharedInstance().setCategory(category == tdav_audio_category_play_and_record
                                                   ? AudioSessionCategory::PlayAndRecord
                                                   : AudioSessionCategory::MediaPlayback);
    return 0;
}

int session_set_voice_chat() {
    AudioSession::sharedInstance().setVoiceChat();
    return 0;
}

int session_set_preferred_io_buffer_duration(float seconds) {
    // Written as a negation so that NaN is refused along with zero and negative values; seconds <=
    // 0 would let NaN through.
    if (!(seconds > 0)) return -EINVAL;
    AudioSession::sharedInstance().setPreferredIOBufferDuration(seconds);
    return 0;
}

int session_get_io_buffer_duration(float* seconds) {
    if (!seconds) return -EINVAL;
    *seconds = (float)AudioSession::sharedInstance().ioBufferDuration();
    return 0;
}

int session_set_speaker_override(tsk_bool_t speaker) {
    AudioSession::sharedInstance().setSpeakerOverride(speaker);
    return 0;
}

int session_get_route(char* name, tsk_size_t size) {
    if (!name || !size) return -EINVAL;
    const std::string route = AudioSession::sharedInstance().currentRoute();
    // Cuts a long route to leave room for the terminator: with size 8 and a route of 10 bytes, 7
    // are copied and name[7] ends the string. The cut is still reported as success. Size is at
    // least 1 here, so the subtraction cannot wrap.
    const size_t n = std::min(route.size(), (size_t)size - 1);
    std::memcpy(name, route.data(), n);
    name[n] = '\0';
    return 0;
}

// Filled by position, so the entries must follow the member order of tdav_audio_driver_def_t; two
// functions of the same signature, such as unit_start and unit_stop, could be swapped without a
// compile error. It has static storage, so the registered pointer stays valid.
const tdav_audio_driver_def_t kDriver = {
    "Voice-processing units over PortAudio, null and file devices",
    unit_new,
    unit_dispose,
    unit_enable_io,
    unit_set_format,
    unit_set_render_callback,
    unit_set_input_callback,
    unit_initialize,
    unit_uninitialize,
    unit_start,
    unit_stop,
    unit_set_input_muted,
    session_set_active,
    session_set_category,
    session_set_voice_chat,
    session_set_preferred_io_buffer_duration,
    session_get_io_buffer_duration,
    session_set_speaker_override,
    session_get_route,
};

} // namespace

void registerKitAudioDriver() {
    static std::once_flag once;
    // A second listener would pause and resume the units twice per interruption, so repeated calls
    // add it once. The driver registration below stays outside and runs on each call.
    std::call_once(once, [] {
        AudioSession::sharedInstance().addInterruptionListener([](bool began) {
            if (began) {
                tdav_audiounit_pauseAudioUnit();
            } else {
                tdav_audiounit_resumeAudioUnit();
            }
        });
    });
    tdav_audio_driver_register(&kDriver);
}

} // namespace zavrel::av
