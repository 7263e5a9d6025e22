/*
 * Packs SIP messages into SIGBBQ frames, a four-byte head of 0x8D and three zeros followed by a
 * bzip2 stream, and checks that they unpack to the same bytes and that bad frames are refused.
 * Other tests parse a message, add or remove the markers that announce compression in Via and
 * Contact, and search the serialized text. The last one runs a whole stack against a raw UDP
 * socket and unpacks the REGISTER it sends. The tests share only the fixed inputs, and each makes
 * its own buffers.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "kit/sip/tsip.h"
#include "kit/sip/tsip_bbqcomp.h"
#include "kit/sip/tsip_parser.h"
#include "tests/kit/sip/call_test_util.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_home.h"

namespace {

// The fixed seed gives the same bytes on each run, so whether a message fits a frame does not
// vary. Random bytes hardly shrink, which makes the frame size follow n.
std::string big_random(size_t n) {
    std::mt19937 rng(7);
    std::string s(n, '\0');
    for (auto& c : s)
        c = (char)(rng() & 0xFF);
    return s;
}

// Already has both markers, comp=SIGBBQ in the Via and SIGBBQ in the Contact URI, which the
// removal test depends on. It also serves as plain text that is not a frame.
const std::string kRegister =
    "REGISTER sip:127.0.0.1 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1;rport;comp=SIGBBQ\r\n"
    "From: <sip:alice@127.0.0.1>;tag=1\r\nTo: <sip:alice@127.0.0.1>\r\n"
    "Call-ID: c1\r\nCSeq: 1 REGISTER\r\nContact: <sip:alice@127.0.0.1:5070;SIGBBQ>\r\n"
    "Content-Length: 0\r\n\r\n";

TEST(Sigbbq, FramesRoundTripByteForByte) {
    const std::string rows[] = {
        kRegister,
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK1\r\nContent-Length: 0\r\n\r\n",
        std::string("x"),
        std::string(9000, 'a'),           // compresses well past the frame size
        big_random(5000),                 // hardly compresses, still fits
        std::string("\0\x8D\xff\r\n", 5), // any bytes
    };
    for (const auto& m : rows) {
        // Both directions write into a buffer supplied by the caller and return the length used,
        // or -1 if the result does not fit.
        std::vector<char> frame(TSIP_BBQCOMP_MAX_SIZE), back(TSIP_BBQCOMP_MAX_SIZE);
        ssize_t n = tsip_bbqcomp_compress(m.data(), m.size(), frame.data(), frame.size());
        // More than 4, because the head alone would be a frame without content.
        ASSERT_GT(n, 4) << m.size();
        EXPECT_EQ((char)0x8D, frame[0]);
        // The OR is zero only if all three bytes are.
        EXPECT_EQ(0, frame[1] | frame[2] | frame[3]);
        // Only the n bytes written are passed on, not the whole buffer with its unused tail.
        ssize_t k = tsip_bbqcomp_decompress(frame.data(), (size_t)n, back.data(), back.size());
        ASSERT_EQ((ssize_t)m.size(), k);
        // Built with an explicit length, so the row with a zero byte is compared in full.
        EXPECT_EQ(m, std::string(back.data(), (size_t)k));
    }
}

// An independent decoder shows that the payload is standard bzip2 and not merely something our own
// decompressor accepts. The bzip2 program must be on the PATH.
TEST(Sigbbq, OurFramesDecompressWithTheBzip2Program) {
    const std::string dir = zavrel::test::makeTempDir("bbq");
    std::vector<char> frame(TSIP_BBQCOMP_MAX_SIZE);
    ssize_t n = tsip_bbqcomp_compress(kRegister.data(), kRegister.size(), frame.data(), frame.size());
    ASSERT_GT(n, 4);
    const std::string in = dir + "/frame.bz2", out = dir + "/frame";
    FILE* f = fopen(in.c_str(), "wb");
    ASSERT_TRUE(f);
    // Skips the four-byte head, which bzip2 would not recognise.
    fwrite(frame.data() + 4, 1, (size_t)n - 4, f);
    // Closed before the program runs, since buffered bytes might otherwise not be in the file yet.
    fclose(f);
    ASSERT_EQ(0, system(("bzip2 -dc '" + in + "' > '" + out + "'").c_str()));
    f = fopen(out.c_str(), "rb");
    ASSERT_TRUE(f);
    std::string text(20000, '\0');
    // Shrinks the text to the bytes really read. The buffer is much longer than kRegister, so
    // extra output would show as a difference.
    text.resize(fread(text.data(), 1, text.size(), f));
    fclose(f);
    EXPECT_EQ(kRegister, text);
}

TEST(Sigbbq, BadFramesAreRefused) {
    std::vector<char> out(TSIP_BBQCOMP_MAX_SIZE);
    // A decompression bomb: a small frame whose message is far past the buffer.
    const std::string zeros(1000000, '\0');
    std::vector<char> bomb(TSIP_BBQCOMP_MAX_SIZE);
    // A million equal bytes pack into under 200, so the frame itself is small and only its
    // unpacked size is out of bounds.
    ssize_t n = tsip_bbqcomp_compress(zeros.data(), zeros.size(), bomb.data(), bomb.size());
    ASSERT_GT(n, 4);
    ASSERT_LT(n, 200);
    struct row {
        const char* what;
        // A std::string with an explicit length, as the zeros in the head would end a C string
        // early.
        std::string frame;
    } rows[] = {
        {"three bytes", std::string("\x8D\0\0", 3)},
        {"not bzip2", std::string("\x8D\0\0\0garbage garbage", 19)},
        {"bits of the marker only",
         std::string("\xCD\0\0\0", 4) + std::string(bomb.data() + 4, (size_t)n - 4)},
        {"past the buffer", std::string(bomb.data(), (size_t)n)},
        {"plain SIP", kRegister},
    };
    for (const auto& r : rows)
        EXPECT_EQ(-1, tsip_bbqcomp_decompress(r.frame.data(), r.frame.size(), out.data(), out.size()))
            << r.what;
    // A null frame is refused even when its length claims there are bytes.
    EXPECT_EQ(-1, tsip_bbqcomp_decompress(nullptr, 10, out.data(), out.size()));
    // 0xCD has every bit of 0x8D plus 0x40, so a test by mask would accept it; the byte must be
    // equal. One byte is enough for this check, so a true result does not yet promise that the
    // frame unpacks.
    EXPECT_FALSE(tsip_bbqcomp_is_frame("\xCD", 1));
    EXPECT_FALSE(tsip_bbqcomp_is_frame("I", 1));
    EXPECT_TRUE(tsip_bbqcomp_is_frame("\x8D", 1));
}

TEST(Sigbbq, AMessageTooBigForAFrameGoesPlainWithoutMarkers) {
    // 5000 random bytes fit a frame in the round-trip test; 12000 do not, and compress reports -1.
    const std::string big = big_random(12000);
    std::vector<char> frame(TSIP_BBQCOMP_MAX_SIZE);
    EXPECT_EQ(-1, tsip_bbqcomp_compress(big.data(), big.size(), frame.data(), frame.size()));

    tsip_parse_result_t r = tsip_message_parse(kRegister.data(), kRegister.size(), true);
    ASSERT_TRUE(r.message);
    tsip_bbqcomp_remove_markers(r.message.get());
    std::string text;
    ASSERT_EQ(0, tsip_message_serialize(r.message.get(), &text));
    // One search covers both places, the Via parameter and the Contact URI.
    EXPECT_EQ(std::string::npos, text.find("SIGBBQ")) << text;
}

TEST(Sigbbq, MarkersByCompartmentAndTransport) {
    // The compartment id picks the marker. "sigbbq" in either case means SIGBBQ, but off a
    // datagram transport it leaves no marker. The URN gives the sigcomp form, with the id quoted
    // in the Via and bare in the Contact URI. A null field skips its check.
    struct row {
        const char* id;
        bool datagram;
        const char* via_has;
        const char* contact_has;
        const char* absent;
    } rows[] = {
        {"sigbbq", true, "comp=SIGBBQ", ";SIGBBQ>", nullptr},
        {"SIGBBQ", false, nullptr, nullptr, "SIGBBQ"},
        {"urn:uuid:1234", true, "comp=sigcomp;sigcomp-id=\"urn:uuid:1234\"", "sigcomp-id=urn:uuid:1234",
         nullptr},
    };
    const std::string plain =
        "OPTIONS sip:127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n"
        "From: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:a@127.0.0.1>\r\nCall-ID: c\r\n"
        "CSeq: 1 OPTIONS\r\nContact: \"Al\" <sip:a@127.0.0.1:5070;transport=udp>;+g.oma.sip-im;"
        "language=\"en,fr\";expires=600\r\nContent-Length: 0\r\n\r\n";
    // Whatever the markers, the Contact keeps its display name and every parameter, also once they are
    // taken off again.
    const char* const kept = "\"Al\" <sip:a@127.0.0.1:5070;transport=udp";
    // The first text stops before the ">" and this one starts with it, because a marker goes in
    // between: "transport=udp;SIGBBQ>;+g.oma...". Both are thus found with and without markers.
    const char* const params = ">;+g.oma.sip-im;language=\"en,fr\";expires=600\r\n";
    for (const auto& r : rows) {
        tsip_parse_result_t p = tsip_message_parse(plain.data(), plain.size(), true);
        ASSERT_TRUE(p.message);
        p.message->sigcomp_id = r.id;
        tsip_bbqcomp_add_markers(p.message.get(), r.datagram);
        std::string text;
        ASSERT_EQ(0, tsip_message_serialize(p.message.get(), &text));
        if (r.via_has) {
            EXPECT_NE(std::string::npos, text.find(r.via_has)) << r.id << "\n" << text;
        }
        if (r.contact_has) {
            EXPECT_NE(std::string::npos, text.find(r.contact_has)) << r.id << "\n" << text;
        }
        if (r.absent) {
            EXPECT_EQ(std::string::npos, text.find(r.absent)) << r.id << "\n" << text;
        }
        EXPECT_NE(std::string::npos, text.find(kept)) << r.id << "\n" << text;
        EXPECT_NE(std::string::npos, text.find(params)) << r.id << "\n" << text;
        tsip_bbqcomp_remove_markers(p.message.get());
        // Emptied so that the text from before the removal cannot satisfy the check.
        text.clear();
        ASSERT_EQ(0, tsip_message_serialize(p.message.get(), &text));
        EXPECT_NE(std::string::npos, text.find(params)) << r.id << "\n" << text;
    }
}

// A REGISTER of a SIGBBQ session leaves as a frame whose Contact still has every parameter: the
// capabilities, the language and the expiry (a raw UDP socket plays the registrar).
TEST(Sigbbq, ACompressedRegisterKeepsItsContactParameters) {
    // The peer and the log are declared before the stack, so they are destroyed after it.
    sip_test::raw_udp_peer registrar;
    sip_test::event_log log;
    const int port = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
    tsip_ref<tsip_stack_t> stack(tsip_stack_create(
        &sip_test::event_log::callback, "sip:127.0.0.1", "alice", "sip:alice@127.0.0.1",
        TSIP_STACK_SET_USERDATA(&log), TSIP_STACK_SET_LOCAL_IP("127.0.0.1"), TSIP_STACK_SET_LOCAL_PORT(port),
        TSIP_STACK_SET_PROXY_CSCF("127.0.0.1", registrar.port(), "udp", "ipv4"), TSIP_STACK_SET_NULL()));
    ASSERT_TRUE(stack);
    ASSERT_EQ(0, tsip_stack_start(stack.get()));
    tsip_ref<tsip_ssession_t> reg(tsip_ssession_create(
        stack.get(), TSIP_SSESSION_SET_EXPIRES(600), TSIP_SSESSION_SET_SIGCOMP_COMPARTMENT("SIGBBQ"),
        TSIP_SSESSION_SET_CAPS("+g.oma.sip-im", nullptr), TSIP_SSESSION_SET_CAPS("language", "\"en,fr\""),
        TSIP_SSESSION_SET_NULL()));
    ASSERT_EQ(0, tsip_api_register_send_register(reg.get(), TSIP_ACTION_SET_NULL()));
    // The registrar never answers; the first datagram is all the test needs.
    const std::string frame = registrar.next(5000);
    ASSERT_TRUE(tsip_bbqcomp_is_frame(frame.data(), frame.size())) << frame;
    std::vector<char> out(TSIP_BBQCOMP_MAX_SIZE);
    const ssize_t n = tsip_bbqcomp_decompress(frame.data(), frame.size(), out.data(), out.size());
    ASSERT_GT(n, 0);
    const std::string text(out.data(), (size_t)n);
    tsip_parse_result_t r = tsip_message_parse(text.data(), text.size(), true);
    ASSERT_TRUE(r.message) << r.error << "\n" << text;
    const tsip_header_Contact_t* contact = r.message->Contact.get();
    // Asserted, since the lines below dereference both pointers.
    ASSERT_TRUE(contact && contact->uri) << text;
    // The marker sits among the URI's parameters, while the capabilities, language and expiry
    // belong to the header.
    EXPECT_TRUE(tsip_params_have(contact->uri->params, "SIGBBQ")) << text;
    EXPECT_TRUE(tsip_params_have(contact->params, "+g.oma.sip-im")) << text;
    ASSERT_TRUE(tsip_params_get(contact->params, "language")) << text;
    EXPECT_EQ("en,fr", *tsip_params_get(contact->params, "language")) << text; // read unquoted
    ASSERT_TRUE(tsip_params_get(contact->params, "expires")) << text;
    EXPECT_EQ("600", *tsip_params_get(contact->params, "expires")) << text;
    tsip_stack_stop(stack.get());
}

} // namespace
