// The relay's tagged-piece format for outgoing texts and pictures, and the identities and tags of the
// transport. Pure functions: the transport sends what they return, one ZeroMQ message per entry.
//
// A piece goes out as: byte 0 = 0x80 | tag length << 3 | bits 16-18 of the piece length, bytes 1-2 =
// bits 8-15 and 0-7 of the piece length, the tag, the piece. The pieces of one message carry one tag
// and together hold a 4-byte big-endian length followed by the payload.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zavrel::whiteboard {

constexpr size_t kWbTextPiece = 10240;
constexpr size_t kWbImagePiece = 65536;

// The 3 header bytes of a piece.
std::string wbPieceHeader(size_t tagLength, size_t pieceLength);

// The messages of a text: the length and the UTF-8 bytes, cut into pieces of at most 10,240 bytes.
std::vector<std::string> wbFrameText(std::string_view text, const std::string& tag);

// The messages of a picture command: the length (text and picture bytes) and the text, in pieces of at
// most 65,536 bytes that hold no picture byte, then the picture bytes in pieces of at most 65,536.
std::vector<std::string> wbFrameImage(std::string_view text, std::string_view image, const std::string& tag);

// "KT" and the time since 1970 in milliseconds, "%.0f". Distinct within the process: two messages in
// one millisecond get consecutive values.
std::string wbMakeTag();
// A socket identity: the time in milliseconds written "%f" (digits, a point, six zeros); distinct
// within the process as the tags are.
std::string wbMakeIdentity();

// True when the bytes are valid UTF-8 (the relay's texts are taken as UTF-8 or not at all).
bool wbIsUtf8(std::string_view bytes);

} // namespace zavrel::whiteboard
