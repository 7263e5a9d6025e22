/*
 * Turns camera frames into RTP payloads by writing them to a movie file and reading the NAL units
 * back while it grows. encodeFrame drives it all: it appends the frame, readFile and readData find
 * the next units, and sendData and packetize pass them to the handler. file is the movie being
 * read; newFile, when set, is a newer one that waits its turn. A new file brings a new encoder
 * session that starts with an IDR picture, which is how key frames are forced.
 */
#include "hwvid/hwvid/iOSAssetReader.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "hwvid/hwvid/MovieFile.h"
#include "hwvid/hwvid/MovieWriter.h"
#include "kit/base/tsk_debug.h"

namespace zavrel::hwvid {

namespace {

constexpr size_t kPacketMax = 900;
constexpr size_t kFragmentBody = kPacketMax - 2;
constexpr const char* kRotationUUID = "16F3835F-F014-409d-B191-CAF1F4F22B37";

// Movie layout of the writer: ftyp (20 bytes), wide (8), then the mdat box header.
constexpr size_t kMdatAt = 28;
// A box header is a 4-byte size and a 4-byte type, so the first unit's length field is at byte 36.
constexpr size_t kMediaAt = kMdatAt + 8;
// Start of the moov box when it directly follows ftyp, the second layout readData accepts.
constexpr size_t kMoovFirstAt = 20;

bool isSlice(const uint8_t* nal) {
    return ((nal[0] & 0x1F) & ~4) == 1; // types 1 and 5
}

bool isFirstSlice(const uint8_t* nal, size_t size) {
    // The field is an Exp-Golomb code, in which only zero starts with a 1 bit, so the top bit
    // after the NAL header decides.
    return size > 1 && isSlice(nal) && (nal[1] & 0x80); // first_mb_in_slice is 0
}

// A NAL unit read back, with the mapping it lies in.
struct HeldUnit {
    // Keeps the bytes mapped when readFile moves to the next file while this unit still waits.
    std::shared_ptr<MappedFile> file;
    const uint8_t* nal = nullptr;
    size_t size = 0;
};

} // namespace

// A frame rate of zero or less becomes 15, since it is used as a divisor here and in encodeFrame.
// The duration is in whole 90 kHz ticks: 6006 at 15 frames per second, 3003 at 30.
iOSAssetReader::iOSAssetReader(int width_, int height_, int bitrate_, int framerate_, int profile_,
                               std::string directory_)
    : width(width_), height(height_), bitrate(bitrate_), framerate(framerate_ > 0 ? framerate_ : 15),
      profile(profile_), directory(std::move(directory_)), headerSEI(getRotationSEI(0)),
      duration(90090u / (unsigned)(framerate_ > 0 ? framerate_ : 15)), packetBuffer(kPacketMax) {}

iOSAssetReader::~iOSAssetReader() {
    closeVideoWriter();
}

// Listed by preference, as getVideoSettings takes the first value an encoder accepts. High can
// fall back to Main; a profile other than 66, 77 or 100 gets the Baseline 3_0 list whatever the
// height.
std::vector<std::string> iOSAssetReader::profileLevelCandidates(int profile, int height) {
    if (profile == 100) return {"H264_High_AutoLevel", "H264_High_4_0", "H264_Main_4_1", "H264_Main_3_1"};
    if (profile == 77) {
        if (height <= 480) return {"H264_Main_AutoLevel", "H264_Main_3_0"};
        if (height <= 720) return {"H264_Main_AutoLevel", "H264_Main_3_1"};
        return {"H264_Main_AutoLevel", "H264_Main_4_1", "H264_Main_3_1"};
    }
    if (profile != 66 || height <= 480) return {"H264_Baseline_AutoLevel", "H264_Baseline_3_0"};
    if (height <= 720) return {"H264_Baseline_AutoLevel", "H264_Baseline_3_1"};
    return {"H264_Baseline_AutoLevel", "H264_Baseline_4_1", "H264_Baseline_3_1"};
}

std::vector<uint8_t> iOSAssetReader::getSEIBufferForUUID(const std::string& uuid,
                                                         const std::vector<uint8_t>& data) {
    std::vector<uint8_t> id;
    int high = -1;
    for (char c : uuid) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            id.push_back((uint8_t)(high << 4 | v));
            high = -1;
        }
    }
    id.resize(16, 0);
    std::vector<uint8_t> out = {0x06, 0x05};
    const size_t s = data.size() + 16;
    // The size is coded as a run of 0xFF bytes and a rest below 255: 18 gives just 18, while 300
    // gives 0xFF and 45.
    out.insert(out.end(), s / 255, 0xFF);
    out.push_back((uint8_t)(s % 255));
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(0x80);
    return out;
}

std::vector<uint8_t> iOSAssetReader::getRotationSEI(int degrees) {
    // Adding 4 keeps negative angles in range: -90 gives -1 and then 3, and 450 gives 1.
    const int quarterTurns = ((degrees / 90) % 4 + 4) % 4;
    return getSEIBufferForUUID(kRotationUUID, {1, (uint8_t)quarterTurns});
}

void iOSAssetReader::setRotation(int degrees) {
    // May come from another thread while a frame is being sent: the SEI changes when the next frame
    // begins, not under the packets of this one.
    pendingRotation = degrees;
}

void iOSAssetReader::applyRotation() {
    // Reads and clears in one step, so an angle set meanwhile is kept for the next frame.
    const int degrees = pendingRotation.exchange(kNoRotation);
    if (degrees == kNoRotation) return;
    headerSEI = getRotationSEI(degrees);
    rotationChanged = true;
}

// The next encodeFrame acts on the flag: it opens a new file, or drops the request when one is
// already pending.
void iOSAssetReader::forceIFrame() {
    initFile = true;
}

std::string iOSAssetReader::getTempFile(int number) const {
    char name[16];
    std::snprintf(name, sizeof name, "part%02d", number);
    return (std::filesystem::path(directory) / name).string();
}

bool iOSAssetReader::getVideoSettings(VideoSettings* out) {
    // A probe opens an encoder, so the accepted settings are kept for later files. After a failure
    // the next file probes again.
    if (!settingsChosen) {
        VideoSettings s;
        s.width = width;
        s.height = height;
        s.averageBitRate = (int64_t)bitrate * 1024;
        s.maxKeyFrameInterval = 2 * framerate;
        s.expectedFrameRate = framerate;
        s.allowFrameReordering = false;
        const std::vector<std::string> candidates = profileLevelCandidates(profile, height);
        for (const std::string& candidate : candidates) {
            TSK_DEBUG_INFO("Checking for profile and level %s", candidate.c_str());
            s.profileLevel = candidate;
            if (MovieWriter::canApplyOutputSettings(s)) {
                TSK_DEBUG_INFO("Profile and level is %s", candidate.c_str());
                settings = s;
                settingsChosen = true;
                break;
            }
        }
        if (!settingsChosen) {
            // Nothing accepted: the writer is asked with the first value and says why it cannot.
            s.profileLevel = candidates.front();
            *out = s;
            return false;
        }
    }
    *out = settings;
    return true;
}

// Returns the path of the started movie, or an empty string with videoWriter null, which makes the
// next encodeFrame try again. The writer stays local until its header is written, so videoWriter
// is never half set up.
std::string iOSAssetReader::initVideoWriter() {
    const std::string path = getTempFile(fileNumber);
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    std::string error;
    std::unique_ptr<MovieWriter> writer = MovieWriter::create(path, &error);
    if (!writer) {
        TSK_DEBUG_ERROR("create video error = %s", error.c_str());
        videoWriter.reset();
        return {};
    }
    VideoSettings s;
    getVideoSettings(&s);
    if (!writer->addInput(s, &error)) {
        TSK_DEBUG_ERROR("i can't add this input (%s)", error.c_str());
        videoWriter.reset();
        return {};
    }
    if (!writer->startWriting()) {
        TSK_DEBUG_ERROR("create video error = %s", writer->error().c_str());
        videoWriter.reset();
        return {};
    }
    videoWriter = std::move(writer);
    return path;
}

void iOSAssetReader::closeVideoWriter() {
    if (!videoWriter) return;
    videoWriter->finishWriting();
    videoWriter.reset();
}

void iOSAssetReader::advanceFileNumber() {
    // Runs 0, 1, 2, 1, 2: part00 serves once, then two names alternate so that the old file can
    // still be read while the new one is written.
    fileNumber = fileNumber <= 1 ? fileNumber + 1 : 1;
}

long iOSAssetReader::encodeFrame(const SampleBuffer& sample, const PacketHandler& handler) {
    applyRotation();

    // 1. Whether a new output file starts with this frame.
    bool startFile = false;
    bool unreadable = false;
    if (!videoWriter) {
        startFile = true;
    } else if (headerSPS.empty() && fileNumber == 0) {
        // The first file only gives the parameter sets: its one picture is never sent.
        startFile = true;
        fileNumber = 1;
    } else if (initFile) {
        if (!newFile.empty()) {
            TSK_DEBUG_INFO("Force I Frame: Already have new file");
            initFile = false;
        } else {
            TSK_DEBUG_INFO("Force I Frame: Create new file");
            advanceFileNumber();
            startFile = true;
        }
    } else {
        struct stat st = {};
        if (file.empty() || stat(file.c_str(), &st) != 0) {
            TSK_DEBUG_ERROR("Unable to open video file");
            unreadable = true;
        } else if (st.st_size > (off_t)bitrate * 4096 && frame % (2 * framerate) == 1) {
            // The size limit is about 32 seconds of video at the target rate: a bitrate of 500
            // allows 2048000 bytes, filled at 64000 bytes per second. The modulo lets this happen
            // once per key frame interval, at 15 frames per second when frame is 1, 31, 61 and so
            // on.
            if (!newFile.empty()) {
                // The pending file already starts with an IDR picture.
                TSK_DEBUG_INFO("Forced to change video file, but already have new file");
            } else {
                TSK_DEBUG_INFO("Forced to change video file, create new file");
                initFile = true;
                advanceFileNumber();
                startFile = true;
            }
        }
    }

    // 2. Start it.
    if (startFile) {
        initFile = false;
        TSK_DEBUG_INFO("switch to new file at frame %d", frame);
        newFileFrame = frame;
        closeVideoWriter();
        newFile = initVideoWriter();
        if (newFile.empty()) return -1;
        videoWriter->startSessionAtSourceTime(sample.presentationTimeUs);
    }
    if (unreadable) return -1;

    // 3. Append the frame.
    const WriterStatus status = videoWriter->status();
    if (status == WriterStatus::Unknown || status == WriterStatus::Writing) {
        if (!videoWriter->isReadyForMoreMediaData()) return -1;
        if (!videoWriter->appendSampleBuffer(sample)) {
            TSK_DEBUG_ERROR("Unable to write to video input (%s)", videoWriter->error().c_str());
            return -1;
        }
        ++frame;
    } else {
        TSK_DEBUG_WARN("Warning: writer status is %d", (int)status);
        if (status == WriterStatus::Failed) TSK_DEBUG_ERROR("Error: %s", videoWriter->error().c_str());
    }

    // 4. Read back at most one picture: its slices are held until the next unit shows where it ends.
    processPacket = &handler;
    long bytes = 0;
    int count = 0;
    HeldUnit held;
    for (;;) {
        const Range r = readFile();
        if (r.length <= 0) break;
        const uint8_t* nal = data->data() + r.location;
        const size_t size = (size_t)r.length;
        if (held.nal) {
            // offset has not moved past this unit, so the next call reads it again as the start of
            // its own picture.
            if (isFirstSlice(nal, size) || !isSlice(nal)) break;
            sendData(held.nal, held.size, false);
        }
        offset = r.location + size;
        bytes += r.length;
        ++count;
        if (isSlice(nal))
            held = {data, nal, size};
        else
            sendData(nal, size, false);
    }
    if (held.nal) {
        sendData(held.nal, held.size, true);
        ++encodedFrame;
        // Counts pictures skipped along with a file too, such as the one in the first file.
        const int delay = frame - encodedFrame;
        if (firstAvailableFrame < 0)
            TSK_DEBUG_INFO("first available frame at %d", frame);
        else if (delay != firstAvailableFrame)
            TSK_DEBUG_INFO("New offset is %zu pushed %u encoded %u, count=%d", offset, (unsigned)frame,
                           (unsigned)encodedFrame, count);
        firstAvailableFrame = delay;
    }

    // 5. Nothing of this frame is kept.
    data.reset();
    // The handler belongs to the caller and may be gone after the return.
    processPacket = nullptr;
    return bytes;
}

bool iOSAssetReader::mapFile(const std::string& path) {
    // Within one frame the file does not change: the writer only writes before the read-back.
    if (data && mappedPath == path) return true;
    data = path.empty() ? nullptr : MappedFile::map(path);
    mappedPath = data ? path : std::string();
    return data != nullptr;
}

iOSAssetReader::Range iOSAssetReader::readFile() {
    if (file.empty()) {
        file = newFile;
        newFile.clear();
    }
    if (!mapFile(file)) {
        TSK_DEBUG_ERROR("read error file.");
        return {};
    }
    Range r = readData();
    // With newFileFrame at 30, the old file is read until it runs dry or frame reaches 36. offset
    // goes back to 0 so that readData finds its place in the new file, and mediaEnd is cleared
    // because it belongs to the old one.
    if (!newFile.empty() && (r.length == 0 || frame > newFileFrame + 5)) {
        // The old file is exhausted, or it lags too far behind: the rest of it is abandoned.
        file = newFile;
        newFile.clear();
        offset = 0;
        mediaEnd = 0;
        TSK_DEBUG_INFO("read new file at frame: %d, newFile: %d, %d", encodedFrame, frame, newFileFrame);
        r = {};
        if (mapFile(file)) r = readData();
    } else if (newFile.empty() && r.length == 0) {
        r.length = -1;
    }
    return r;
}

// Finds the unit at offset without moving past it; encodeFrame does that when it takes the unit.
// Length 0 means nothing to give now, which lets readFile go on to newFile. Length -1 means the
// parameter sets are missing, and readFile then stays with this file until the lag limit.
iOSAssetReader::Range iOSAssetReader::readData() {
    const uint8_t* d = data->data();
    const size_t n = data->size();
    if (offset == 0) {
        // Positioning on the first unit. Until the mdat header is on disk nothing is available.
        if (hasBoxType(d, n, kMdatAt + 4, "mdat")) {
            offset = kMediaAt;
        } else if (hasBoxType(d, n, kMoovFirstAt + 4, "moov")) {
            uint32_t moovSize = 0, mdatSize = 0;
            if (!readLength(d, n, kMoovFirstAt, &moovSize)) return {};
            const size_t mdat = kMoovFirstAt + moovSize;
            if (!hasBoxType(d, n, mdat + 4, "mdat") || !readLength(d, n, mdat, &mdatSize)) return {};
            offset = mdat + 8;
            mediaEnd = mdat + mdatSize;
            if (headerSPS.empty()) {
                readHeader(kMoovFirstAt);
                return {0, headerSPS.empty() ? -1L : 0L};
            }
        } else {
            return {};
        }
    }
    if (mediaEnd) {
        if (offset >= mediaEnd) return {};
    } else {
        uint32_t mdatSize = 0;
        if (!readLength(d, n, kMdatAt, &mdatSize)) return {};
        // The size is 0 while the movie is still open, and then only the mapped size limits the
        // reading.
        if (mdatSize != 0) {
            // Finished: the moov box follows the media data.
            const size_t moov = kMdatAt + mdatSize;
            if (n > moov && headerSPS.empty()) {
                readHeader(moov);
                // Length 0 although the file still holds a picture: readFile passes on to the
                // pending file, which begins with an IDR picture.
                return {0, headerSPS.empty() ? -1L : 0L};
            }
            // A size of 1008 puts the moov box at 28 + 1008 = 1036. Without this stop its bytes
            // would be taken for unit lengths.
            if (offset >= moov) return {};
        }
    }
    if (headerSPS.empty()) return {0, -1};
    for (;;) {
        if (offset >= n) return {};
        uint32_t length = 0;
        if (!readLength(d, n, offset, &length)) return {};
        if (length == 0) {
            offset += 4; // an empty unit carries nothing
            continue;
        }
        // readLength has just found four bytes at offset, so the subtraction cannot wrap. A unit
        // that is only partly there is left for a later mapping, with offset unchanged.
        if (n - offset - 4 < length) {
            TSK_DEBUG_INFO("Read file out of range: location %d, length %d, file %d", (int)offset + 4,
                           (int)length, (int)n);
            return {};
        }
        return {offset + 4, (long)length};
    }
}

void iOSAssetReader::readHeader(size_t moovPos) {
    std::string error;
    if (!readParameterSets(data->data(), data->size(), moovPos, &headerSPS, &headerPPS, &error))
        TSK_DEBUG_ERROR("%s", error.c_str());
}

void iOSAssetReader::send(const uint8_t* bytes, size_t size, uint32_t packetDuration, bool marker) {
    if (processPacket && *processPacket) (*processPacket)(bytes, size, packetDuration, marker);
}

void iOSAssetReader::sendData(const uint8_t* nal, size_t size, bool marker) {
    if (!processPacket) return;
    const uint8_t type = nal[0] & 0x1F;
    const bool first = isFirstSlice(nal, size);
    // Parameter sets, SEI and every slice but the picture's last go out unmarked: one access unit,
    // one RTP timestamp.
    if (type == 5 && first) {
        // A receiver can start decoding at an IDR picture, so the parameter sets kept from the
        // avcC record and the current rotation go ahead of it.
        send(headerSPS.data(), headerSPS.size(), duration, false);
        send(headerPPS.data(), headerPPS.size(), duration, false);
        send(headerSEI.data(), headerSEI.size(), duration, false);
    } else if (type == 1 && first && rotationChanged) {
        send(headerSEI.data(), headerSEI.size(), duration, false);
    }
    rotationChanged = false;
    packetize(nal, size, duration, isSlice(nal) && marker, packetBuffer.data(), *processPacket);
}

// The buffer is filled again for each fragment, so the handler must be done with the bytes when it
// returns. A 2000-byte unit loses its header byte, and the other 1999 are split into 898, 898 and
// 203, sent as 900, 900 and 205 bytes.
void iOSAssetReader::packetize(const uint8_t* nal, size_t size, uint32_t duration, bool marker,
                               uint8_t* buffer, const PacketHandler& handler) {
    if (!handler) return;
    if (size <= kPacketMax) {
        handler(nal, size, duration, marker);
        return;
    }
    // FU-A: the NAL header's importance bits with type 28, then the start/end bits and the type.
    buffer[0] = (uint8_t)((nal[0] & 0x60) | 28);
    // For a NAL header of 0x65 the first byte is 0x7C, and the second goes from 0x85 through 0x05
    // to 0x45 in the last fragment.
    uint8_t header = (uint8_t)(0x80 | (nal[0] & 0x1F));
    const uint8_t* body = nal + 1;
    size_t remaining = size - 1;
    // Strictly greater, so that at least one byte is left for the fragment with the end bit.
    while (remaining > kFragmentBody) {
        buffer[1] = header;
        std::memcpy(buffer + 2, body, kFragmentBody);
        handler(buffer, kPacketMax, duration, false);
        header &= (uint8_t)~0x80;
        body += kFragmentBody;
        remaining -= kFragmentBody;
    }
    buffer[1] = (uint8_t)(header | 0x40);
    std::memcpy(buffer + 2, body, remaining);
    handler(buffer, remaining + 2, duration, marker);
}

} // namespace zavrel::hwvid
