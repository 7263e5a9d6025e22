// Parse and serialise of a typical audio+video offer, against plain line handling of the same text
// measured in the same run (compare the times of the pairs).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/sdp/tsdp.h"

namespace {

// Measures parsing and serialising of one fixed session description. Parsing is set against
// cutting the text into lines, serialising against joining those lines again. All four runs count
// the bytes of this text per pass, so their rates share one base. Its lines all end in CRLF, so
// joining the split lines gives back the same text.
const std::string kOffer =
    "v=0\r\n"
    "o=zavrel 2012 678901 IN IP4 192.168.1.10\r\n"
    "s=-\r\n"
    "c=IN IP4 192.168.1.10\r\n"
    "t=0 0\r\n"
    "m=audio 20010 RTP/SAVPF 111 0 8 18 101\r\n"
    "c=IN IP4 192.168.1.10\r\n"
    "a=ptime:20\r\n"
    "a=ktcand:H 1 UDP 2130706430 192.168.1.10\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtpmap:0 PCMU/8000/1\r\n"
    "a=rtpmap:8 PCMA/8000/1\r\n"
    "a=rtpmap:18 G729/8000/1\r\n"
    "a=fmtp:18 annexb=yes\r\n"
    "a=rtpmap:101 telephone-event/8000/1\r\n"
    "a=fmtp:101 0-16\r\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4\r\n"
    "a=ice-ufrag:EsAw\r\n"
    "a=ice-pwd:P2uYro0UCOQ4zxjKXaWCBui1\r\n"
    "a=mid:audio\r\n"
    "a=candidate:1 1 udp 2122260223 192.168.1.10 20010 typ host\r\n"
    "a=candidate:2 1 udp 1686052607 198.51.100.23 20010 typ srflx raddr 192.168.1.10 rport 20010\r\n"
    "a=rtcp-mux\r\n"
    "a=sendrecv\r\n"
    "m=video 20020 RTP/SAVPF 104 126 96\r\n"
    "c=IN IP4 192.168.1.10\r\n"
    "b=AS:1000\r\n"
    "a=rtpmap:104 H264/90000\r\n"
    "a=imageattr:104 recv [x=640,y=480] send [x=640,y=480]\r\n"
    "a=fmtp:104 profile-level-id=4d001e;max-br=452;max-mbps=11880;packetization-mode=1\r\n"
    "a=rtpmap:126 H264/90000\r\n"
    "a=fmtp:126 profile-level-id=42e01e;max-br=452;max-mbps=11880;packetization-mode=1\r\n"
    "a=rtpmap:96 VP8/90000\r\n"
    "a=rtcp-fb:* ccm fir\r\n"
    "a=rtcp-fb:* nack pli\r\n"
    "a=rtcp-fb:* goog-remb\r\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj|2^20|1:4\r\n"
    "a=ice-ufrag:EsAw\r\n"
    "a=ice-pwd:P2uYro0UCOQ4zxjKXaWCBui1\r\n"
    "a=mid:video\r\n"
    "a=candidate:1 1 udp 2122260223 192.168.1.10 20020 typ host\r\n"
    "a=candidate:2 1 udp 1686052607 198.51.100.23 20020 typ srflx raddr 192.168.1.10 rport 20020\r\n"
    "a=rtcp-mux\r\n"
    "a=sendrecv\r\n";

// Accepts both CRLF and bare LF and copies each line without its ending. Text that ends in a
// newline yields no extra empty line, and empty text yields no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without a newline runs to the end of the text.
        if (nl == std::string::npos) nl = text.size();
        // The nl > pos test keeps an empty line from looking at the character before its own
        // start. For "v=0\r\n" at pos 0, nl is 4 and end is 3, which leaves "v=0".
        size_t end = nl > pos && text[nl - 1] == '\r' ? nl - 1 : nl;
        lines.emplace_back(text, pos, end - pos);
        // Steps over the newline, to 5 in that example. After an unterminated last line pos lands
        // past the size, which ends the loop.
        pos = nl + 1;
    }
    return lines;
}

// Reference for parsing: the same text cut into owned lines.
void BM_Reference_SplitLines(benchmark::State& state) {
    for (auto _ : state) {
        auto lines = splitLines(kOffer);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kOffer.size()));
}
BENCHMARK(BM_Reference_SplitLines);

void BM_Parse(benchmark::State& state) {
    for (auto _ : state) {
        tsdp_message_t* msg = tsdp_message_parse(kOffer.data(), kOffer.size());
        if (!msg) {
            state.SkipWithError("parse failed");
            // SkipWithError only marks the run as failed; leaving the loop is up to the code.
            break;
        }
        // Released within the pass, so the time covers building and tearing down the message.
        tsk_object_unref(msg);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kOffer.size()));
}
BENCHMARK(BM_Parse);

// Reference for serialising: joining the owned lines back with CRLF.
void BM_Reference_JoinLines(benchmark::State& state) {
    // Split once outside the loop, so only the joining is timed.
    const auto lines = splitLines(kOffer);
    for (auto _ : state) {
        // Starts empty in every pass and reserves nothing, so the growth of the string is counted
        // too.
        std::string out;
        for (const auto& l : lines) {
            out += l;
            out += "\r\n";
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kOffer.size()));
}
BENCHMARK(BM_Reference_JoinLines);

void BM_Serialize(benchmark::State& state) {
    // Parsed once ahead of the loop; each pass serialises the same message.
    tsdp_message_t* msg = tsdp_message_parse(kOffer.data(), kOffer.size());
    if (!msg) {
        state.SkipWithError("parse failed");
        return;
    }
    for (auto _ : state) {
        char* text = tsdp_message_tostring(msg);
        benchmark::DoNotOptimize(text);
        // Every pass gets a new string that the caller has to free; tsk_free takes the address of
        // the pointer, hence the cast.
        tsk_free(reinterpret_cast<void**>(&text));
    }
    tsk_object_unref(msg);
    // Counts the length of the offer, not of the text produced, to match the joining reference.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kOffer.size()));
}
BENCHMARK(BM_Serialize);

} // namespace
