// The hardware encoder behind the camera producer's "use hardware encoder" setting: hwvid's H.264
// encoder, fed the camera's frames and sending its packets through the call's proxy producer.
#pragma once

#include <memory>

#include "engine/media/NgnHardwareVideoEncoder.h"

namespace zavrel::engine {

// A new encoder bound to the producer (borrowed; it must outlive the encoder), or null without one.
std::unique_ptr<NgnHardwareVideoEncoder> createHWVideoEncoder(ProxyVideoProducer* producer);

// Makes createHWVideoEncoder the factory of every camera producer created afterwards.
void installHWVideoEncoder();

} // namespace zavrel::engine
