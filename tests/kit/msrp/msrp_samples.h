// MSRP messages as they appear on the wire, after the examples of RFC 4975.
#pragma once

namespace msrp_samples {

// A whole message in one chunk, and its 200 response.
inline constexpr const char kSend[] = "MSRP a786hjs2 SEND\r\n"
                                      "To-Path: msrp://biloxi.example.com:12763/kjhd37s2s20w2a;tcp\r\n"
                                      "From-Path: msrp://atlanta.example.com:7654/jshA7weztas;tcp\r\n"
                                      "Message-ID: 87652491\r\n"
                                      "Byte-Range: 1-25/25\r\n"
                                      "Content-Type: text/plain\r\n"
                                      "\r\n"
                                      "Hey Bob, are you there?\r\n"
                                      "\r\n"
                                      "-------a786hjs2$\r\n";

// Answers kSend: it reuses the transaction id a786hjs2 and swaps the two paths, since a response
// travels back to the sender. It carries no Message-ID or Byte-Range, and with no body the end
// line follows the headers without a blank line. The message tests build a 200 from the parsed
// kSend and compare it with this text byte for byte, so a change to the id or the paths in one of
// the two samples has to be made in the other as well.
inline constexpr const char k200[] = "MSRP a786hjs2 200 OK\r\n"
                                     "To-Path: msrp://atlanta.example.com:7654/jshA7weztas;tcp\r\n"
                                     "From-Path: msrp://biloxi.example.com:12763/kjhd37s2s20w2a;tcp\r\n"
                                     "-------a786hjs2$\r\n";

// Asks for a success report and no responses.
inline constexpr const char kSendReports[] =
    "MSRP d93kswow SEND\r\n"
    "To-Path: msrp://bob.example.com:8888/9di4eae923wzd;tcp\r\n"
    "From-Path: msrp://alicepc.example.com:7777/iau39soe2843z;tcp\r\n"
    "Message-ID: 12339sdqwer\r\n"
    "Success-Report: yes\r\n"
    "Failure-Report: no\r\n"
    "Byte-Range: 1-94/94\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<html><body>\r\n"
    "<p>See how the chunks come in: its size is in the Byte-Range</p>\r\n"
    "</body></html>\r\n"
    "-------d93kswow$\r\n";

// The success report for kSendReports. It has a transaction id of its own, dkei38ia, so the
// Message-ID 12339sdqwer is what ties it to the message, and the paths are swapped as in a
// response. The Byte-Range repeats the 94 bytes of the HTML body: 14 for the first line, 66 for
// the second and 14 for the third, where the CRLF before the end line is framing and not counted.
// Status reads as namespace 000, code 200 and reason OK.
inline constexpr const char kReport[] = "MSRP dkei38ia REPORT\r\n"
                                        "To-Path: msrp://alicepc.example.com:7777/iau39soe2843z;tcp\r\n"
                                        "From-Path: msrp://bob.example.com:8888/9di4eae923wzd;tcp\r\n"
                                        "Message-ID: 12339sdqwer\r\n"
                                        "Byte-Range: 1-94/94\r\n"
                                        "Status: 000 200 OK\r\n"
                                        "-------dkei38ia$\r\n";

// Two chunks of one message ('+' then '$'), through a relay (two URIs in the To-Path).
inline constexpr const char kChunk1[] =
    "MSRP dkei38sd SEND\r\n"
    "To-Path: msrp://relay.example.net:2855/ahgsfs;tcp msrp://alice.example.com:7777/iau39soe2843z;tcp\r\n"
    "From-Path: msrp://bob.example.com:8888/9di4eae923wzd;tcp\r\n"
    "Message-ID: 456s9wlk3\r\n"
    "Byte-Range: 1-7/14\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "abcdefg\r\n"
    "-------dkei38sd+\r\n";

// Continues kChunk1: the transaction id is new, dkei38se after dkei38sd, while the Message-ID
// stays the same so that a receiver can join the pieces. Positions count from 1 and include both
// ends, so 8-14/14 is 14 - 8 + 1 = 7 bytes, the length of "hijklmn", and starts right after the
// 1-7 of the first chunk. If either body changes length, both ranges and the total of 14 must
// change with it.
inline constexpr const char kChunk2[] =
    "MSRP dkei38se SEND\r\n"
    "To-Path: msrp://relay.example.net:2855/ahgsfs;tcp msrp://alice.example.com:7777/iau39soe2843z;tcp\r\n"
    "From-Path: msrp://bob.example.com:8888/9di4eae923wzd;tcp\r\n"
    "Message-ID: 456s9wlk3\r\n"
    "Byte-Range: 8-14/14\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "hijklmn\r\n"
    "-------dkei38se$\r\n";

// An interrupted message: unknown end and total, aborted with '#'.
inline constexpr const char kAborted[] = "MSRP 7a9sdj2k SEND\r\n"
                                         "To-Path: msrp://alice.example.com:7777/iau39soe2843z;tcp\r\n"
                                         "From-Path: msrp://bob.example.com:8888/9di4eae923wzd;tcp\r\n"
                                         "Message-ID: 9384jdf03m\r\n"
                                         "Byte-Range: 1-*/*\r\n"
                                         "Content-Type: image/jpeg\r\n"
                                         "\r\n"
                                         "\xff\xd8\xff\xe0\x00\x10JFIF\r\n-------7a9sdj2\r\n"
                                         "\r\n"
                                         "-------7a9sdj2k#\r\n";

// A bodiless SEND that opens the session.
inline constexpr const char kBodiless[] = "MSRP 4b3jd9sl SEND\r\n"
                                          "To-Path: msrp://biloxi.example.com:12763/kjhd37s2s20w2a;tcp\r\n"
                                          "From-Path: msrp://atlanta.example.com:7654/jshA7weztas;tcp\r\n"
                                          "Message-ID: 5dk30wpz2\r\n"
                                          "Byte-Range: 1-0/0\r\n"
                                          "-------4b3jd9sl$\r\n";

// An error response with a comment and an extension header.
inline constexpr const char k413[] = "MSRP dkei38sd 413 Message too large\r\n"
                                     "To-Path: msrp://bob.example.com:8888/9di4eae923wzd;tcp\r\n"
                                     "From-Path: msrp://alice.example.com:7777/iau39soe2843z;tcp\r\n"
                                     "Expires: 120\r\n"
                                     "-------dkei38sd$\r\n";

} // namespace msrp_samples
