// The hardware encoder's writer, reader and packetiser: each camera frame is appended to the newest
// movie file, and the oldest unread file is read back from disk for at most one picture, whose NAL units
// go out as RTP payloads (single NAL units of up to 900 bytes, FU-A beyond), IDR pictures preceded by
// the parameter sets of the first file's avcC record and the rotation SEI, all in one access unit (one RTP
// timestamp, the marker on the last slice only). Frames must not overlap;
// setRotation may come from any thread.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hwvid/hwvid/H264Encoder.h"
#include "hwvid/hwvid/SampleBuffer.h"

namespace zavrel::hwvid {

class MappedFile;
class MovieWriter;

class iOSAssetReader {
public:
    // Receives each packet: its bytes (valid during the call only), its duration in 90 kHz ticks and the
    // marker.
    using PacketHandler =
        std::function<void(const uint8_t* data, size_t size, uint32_t duration, bool marker)>;

    // bitrate in kbit/s, profile 66, 77 or 100. The movie files are written into directory
    // ("part00", "part01", "part02").
    iOSAssetReader(int width, int height, int bitrate, int framerate, int profile, std::string directory);
    ~iOSAssetReader();
    iOSAssetReader(const iOSAssetReader&) = delete;
    iOSAssetReader& operator=(const iOSAssetReader&) = delete;

    // Appends the frame and sends what is read back. Returns the NAL bytes read back during the call, or
    // -1 when the frame could not be written.
    long encodeFrame(const SampleBuffer& sample, const PacketHandler& handler);
    void setRotation(int degrees);
    void forceIFrame();

    // The profile-level values tried for a profile and height, in order.
    static std::vector<std::string> profileLevelCandidates(int profile, int height);
    // The rotation SEI NAL unit (no start code) for a rotation in degrees.
    static std::vector<uint8_t> getRotationSEI(int degrees);
    // A user-data-unregistered SEI NAL unit: 0x06 0x05, the size (16 + data) in 0xFF-extended bytes, the
    // 16 bytes of the UUID text (hex digits, dashes ignored), the data and the trailing bits 0x80.
    static std::vector<uint8_t> getSEIBufferForUUID(const std::string& uuid,
                                                    const std::vector<uint8_t>& data);

    // Cuts one NAL unit (no start code) into payloads: whole up to 900 bytes, else FU-A packets of at most
    // 900 bytes built in buffer (900 bytes), the last one with the end bit and the marker.
    static void packetize(const uint8_t* nal, size_t size, uint32_t duration, bool marker, uint8_t* buffer,
                          const PacketHandler& handler);

    // Where the output files go.
    std::string getTempFile(int fileNumber) const;
    int frameCount() const { return frame; }
    int encodedFrameCount() const { return encodedFrame; }
    const std::vector<uint8_t>& parameterSetSPS() const { return headerSPS; }
    const std::vector<uint8_t>& parameterSetPPS() const { return headerPPS; }

private:
    struct Range {
        size_t location = 0;
        long length = 0; // 0: nothing available, -1: no parameter sets yet
    };

    bool getVideoSettings(VideoSettings* settings);
    std::string initVideoWriter();
    void closeVideoWriter();
    bool mapFile(const std::string& path);
    Range readFile();
    Range readData();
    void readHeader(size_t moovPos);
    void sendData(const uint8_t* nal, size_t size, bool marker);
    void send(const uint8_t* data, size_t size, uint32_t packetDuration, bool marker);
    void advanceFileNumber();
    void applyRotation();

    const int width, height, bitrate, framerate, profile;
    const std::string directory;
    std::unique_ptr<MovieWriter> videoWriter;
    bool settingsChosen = false;
    VideoSettings settings;
    int fileNumber = 0;
    std::string file;
    std::string newFile;
    bool initFile = false;
    int frame = 0;
    int newFileFrame = 0;
    int encodedFrame = 0;
    int firstAvailableFrame = -1;
    size_t offset = 0;
    size_t mediaEnd = 0; // end of the media data of a finished moov-first file (0: not such a file)
    std::shared_ptr<MappedFile> data;
    std::string mappedPath; // the file data maps
    std::vector<uint8_t> headerSPS, headerPPS, headerSEI;
    bool rotationChanged = false;
    static constexpr int kNoRotation = INT_MIN;
    std::atomic<int> pendingRotation{kNoRotation}; // given by setRotation, taken when a frame begins
    const uint32_t duration;
    std::vector<uint8_t> packetBuffer;
    const PacketHandler* processPacket = nullptr;
};

} // namespace zavrel::hwvid
