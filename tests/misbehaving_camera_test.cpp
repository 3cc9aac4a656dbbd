// Cameras that misbehave, each met through the real Connect command of the window on Qt's
// offscreen platform: every one ends in its picture or in exactly one clear message, within
// the client's time-outs, with the window usable and the next camera working.
#include "tests/support/avahi_daemon.h"
#include "tests/support/camera_window.h"
#include "tests/support/dual_stack_camera.h"
#include "tests/support/jpeg_maker.h"
#include "tests/support/lighttpd_server.h"
#include "tests/support/messages.h"
#include "tests/support/name_server.h"
#include "tests/support/private_network.h"
#include "tests/support/script_server.h"
#include "platform/net/resolver.h"
#include "ui/Unit1.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <jerror.h>

#include <fnmatch.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// Builds a responder that ignores the request and returns the same reply every time. The reply is
// captured by value, so the responder can outlive the argument it was built from.
ScriptServer::Responder Always(const ScriptedReply& reply) {
    return [reply](const ScriptedRequest&) { return reply; };
}

// The picture each misbehaving camera means to send, and the one the good camera sends after
// it: their sizes tell which one the window shows.
const Bytes kCameraJpeg = MakeJpeg({.width = 96, .height = 72});
// The good camera's picture is 64 pixels wide and the misbehaving one's is 96, so ShownWidth()
// alone tells which picture the window ended on.
const Bytes kGoodJpeg = MakeJpeg({.width = 64, .height = 48, .colour = JpegColour::Grayscale});

// One row of the table in Behaviours(). The rows are built by position, so the field order is part
// of the table. For example, {"401 forever", ..., refused, 500, 2} sets readTimeoutMs to 500 and
// maxRequests to 2, and leaves the later fields at their defaults.
struct Behaviour {
    const char* name;
    ScriptServer::Responder respond;
    /// The one message the user sees, with '*' for any text; "" when the picture is shown.
    std::string message;
    // Copied into IdHTTP1->ReadTimeout just before this row's Connect, then set back to 500 right
    // after it.
    int readTimeoutMs = 500;
    int maxRequests = 1;           // what the camera may see of one Connect: no loops
    // When true, a row with a message still expects ShownWidth() to equal width. When false, it
    // expects 64, the good camera's picture shown before the row.
    bool pictureReplaced = false;  // the message comes from the new picture's first paint
    // The "empty body" row sets 0 here, which expects a graphic of width zero; that differs from
    // the -1 that ShownWidth() returns when there is no graphic at all.
    int width = 96;                // of the picture sent, shown when there is no message or it is replaced
    // Only the steady trickle (1500) and the endless redirect (3000) lower it. It is restored to
    // 60000 after each row's Connect.
    int transferTimeoutMs = 60000;
};

// The process's peak resident memory (VmHWM) is reset to what it holds now (VmRSS); Growth()
// is how far the peak has risen above that since, in MiB.
class PeakMemory {
public:
    // Writing "5" to clear_refs resets the kernel's peak resident size (VmHWM) to the current one.
    // It must come before VmRSS is read, so that the baseline and the peak start from the same
    // point.
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = StatusKiB("VmRSS:");
    }
    // Both values are in KiB, and integer division truncates. For example, VmHWM 300000 KiB
    // against a start of 100000 KiB gives 200000 / 1024 = 195 MiB.
    long long GrowthMiB() const { return (StatusKiB("VmHWM:") - start_) / 1024; }

private:
    // Reads the value of a "Name:" line in /proc/self/status. rfind(field, 0) == 0 is a prefix
    // test. stoll skips the blanks after the colon and stops at " kB". If the field is absent or
    // the file cannot be read, the loop ends and 0 is returned.
    static long long StatusKiB(const std::string& field) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size()));
        return 0;
    }
    // VmRSS at construction, in KiB; the baseline GrowthMiB() subtracts.
    long long start_;
};

/// `jpeg` grown to about `size` bytes by comment segments after its start marker: still a
/// valid JPEG of the same picture.
Bytes PaddedJpeg(const Bytes& jpeg, std::size_t size) {
    // Keeps only the first two bytes of `jpeg`, its start-of-image marker, and inserts the padding
    // right after them. Reserving size + 65536 covers the last segment's overshoot, so the buffer
    // is not reallocated while it grows.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.reserve(size + 65536);
    // Each pass adds one comment segment (FF FE) until padding plus picture reach `size`. Example:
    // a 1000-byte jpeg padded to 100000. The first payload is min(65533, 98998) = 65533, making
    // out 65539 bytes. The second payload is 100000 - 65539 - 1000 = 33461, making out 99004. The
    // picture's remaining 998 bytes then give 100002 bytes in all.
    while (out.size() + jpeg.size() < size) {
        const std::size_t payload = std::min<std::size_t>(65533, size - out.size() - jpeg.size());
        // The segment length is big-endian and counts its own two bytes, hence payload + 2. A
        // payload of 65533 keeps it within the 16-bit maximum of 65535, and the uint8_t casts take
        // the high and low bytes.
        out.insert(out.end(), {0xFF, 0xFE, std::uint8_t((payload + 2) >> 8), std::uint8_t(payload + 2)});
        out.resize(out.size() + payload, 'c');
    }
    // Starts after `jpeg`'s own start marker, since out already begins with one.
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Lowercase hexadecimal with no prefix, as a chunk-size line takes. 32 characters hold any 64-bit
// value.
std::string Hex(std::size_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", value);
    return text;
}

// The head declares chunked transfer and no Content-Length. The caller writes the chunk lines, so
// it can leave out the final zero chunk or send broken sizes.
std::string Chunked(const std::string& chunks) {
    return "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
}

/// `jpeg` with an EXIF segment after its start marker holding `thumbnail`, whose end marker
/// then comes before the picture's own.
Bytes WithThumbnail(const Bytes& jpeg, const Bytes& thumbnail) {
    // The APP1 length counts its two length bytes, the six "Exif\0\0" bytes and the thumbnail. It
    // is written into 16 bits, so it holds a thumbnail of at most 65527 bytes.
    const std::size_t length = 2 + 6 + thumbnail.size();
    Bytes out{0xFF, 0xD8, 0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length)};
    // The length argument keeps the two NUL bytes. Built from the literal alone, the string would
    // stop at "Exif".
    for (const char c : std::string("Exif\0\0", 6)) out.push_back(std::uint8_t(c));
    out.insert(out.end(), thumbnail.begin(), thumbnail.end());
    // Drops the picture's own start marker, since the segment is already preceded by one. The
    // thumbnail's end marker therefore comes first in the byte stream.
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

/// A 200 answer of `type` (a multipart one), without a length, and the `body` as given.
std::string MultipartHead(const std::string& type) {
    // Without a length, the body ends only when the server closes or stalls, which is what the
    // multipart rows control.
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nCache-Control: no-cache\r\n\r\n";
}

/// One part of a multipart body: its delimiter line, its headers and its bytes.
std::string Part(const std::string& delimiter, const std::string& headers, const std::string& bytes) {
    // Each header in `headers` ends in CRLF. The extra CRLF after them is the blank line before
    // the bytes, and the CRLF after the bytes precedes the next delimiter.
    return delimiter + "\r\n" + headers + "\r\n" + bytes + "\r\n";
}

// Builds every misbehaving camera with the message it must end in. In messages, '*' is a wildcard
// matched with fnmatch. Rows with an empty message must show the picture and emit no message at
// all.
std::vector<Behaviour> Behaviours() {
    const std::string jpeg = AsText(kCameraJpeg);
    const std::string length = std::to_string(jpeg.size());
    // Names the 500 ms read time-out the fixture restores after each row. Only rows that keep that
    // time-out use this text.
    const std::string timedOut = "Read timed out: no data from the camera for 500 ms";
    // A version of the picture shorter than the 50000 bytes the cut-body rows declare, so those
    // answers close before their stated length.
    const std::string cut = AsText(CutInScan(kCameraJpeg, 200));
    // The message names libjpeg's numeric code for a missing start-of-image marker. Expected
    // messages are therefore built from JERR_NO_SOI rather than written as a fixed number.
    const std::string noSoi = "JPEG error #" + std::to_string(JERR_NO_SOI);
    // The embedded thumbnail (the good picture) stays whole while the main picture is cut. Its row
    // still expects the connection-closed message, not a picture.
    const std::string cutThumbnailed = AsText(CutInScan(WithThumbnail(kCameraJpeg, kGoodJpeg), 200));
    std::string frames;
    // Three parts, each with its own Content-Length: the 96-wide picture first, then two good
    // ones. The MJPEG row expects width 96, so the window takes the first frame.
    for (const Bytes& frame : {kCameraJpeg, kGoodJpeg, kGoodJpeg})
        frames +=
            Part("--myboundary", "Content-Type: image/jpeg\r\nContent-Length: " + std::to_string(frame.size()) + "\r\n",
                 AsText(frame));
    // The '*' stands for the camera's port, which changes with each ScriptServer.
    const std::string broke = "The connection to 127.0.0.1 port * broke: ";
    const std::string badChunk = broke + "* in chunked-encoding";
    // Small progressive pictures, grey and colour. The rows below enlarge their declared size with
    // WithSize and stack scans with EmptyScans.
    const Bytes grey = MakeJpeg({.width = 16, .height = 16, .colour = JpegColour::Grayscale, .progressive = true});
    const Bytes colour = MakeJpeg({.width = 16, .height = 16, .hSampling = 1, .vSampling = 1, .progressive = true});

    // One byte every 50 ms: under 1 KiB in any read time-out, whatever the body's length.
    const ScriptedReply trickled{
        .bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", .trickleMs = 50, .fill = 100000};
    // 2 KiB every 100 ms: fast enough for the read limits, far too slow for 64 MiB.
    const ScriptedReply steady{.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\n\r\n",
                               .trickleMs = 100,
                               .fill = 64u << 20,
                               .trickleBytes = 2048};

    // Each added line is 15 to 18 bytes, so 10000 of them come to well over the 131072-byte header
    // limit the row's message names. A whole picture still follows, so only the limit can end the
    // answer.
    std::string manyHeaders = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 10000; ++i) manyHeaders += "X-Header-" + std::to_string(i) + ": v\r\n";
    manyHeaders += "Content-Length: " + length + "\r\n\r\n" + jpeg;

    // Offers Digest and then Basic in two header lines. "401 forever" allows two requests: the
    // first plain one, then one answer with credentials.
    const std::string challenge =
        "WWW-Authenticate: Digest realm=\"camera\", nonce=\"5ca1ab1e\", qop=\"auth\", algorithm=MD5\r\n"
        "WWW-Authenticate: Basic realm=\"camera\"\r\n";
    const std::string refused = "HTTP/1.1 401 Unauthorized: the camera refused the user ID and password";
    // Every answer is met by a fresh challenge that calls the last nonce stale.
    auto staleForever = [](const ScriptedRequest& request) {
        // A static counter, so every reply gets a nonce unused before. Once the request carries
        // Authorization, the challenge adds stale=true. The row allows three requests before the
        // refusal message.
        static std::atomic<int> nonce{0};
        return HttpReply("401 Unauthorized", "",
                         "WWW-Authenticate: Digest realm=\"camera\", nonce=\"" + std::to_string(++nonce) +
                             "\", qop=\"auth\"" + (request.Header("Authorization").empty() ? "" : ", stale=true") +
                             "\r\n");
    };
    std::string continues;
    // Each interim answer is 25 bytes, so 10000 of them make 250000 bytes of headers, past the
    // 131072 limit before any final answer.
    for (int i = 0; i < 10000; ++i) continues += "HTTP/1.1 100 Continue\r\n\r\n";
    // A redirect whose body never ends; the place it names serves the picture.
    auto endlessRedirect = [](const ScriptedRequest& request) -> ScriptedReply {
        // The /moved.jpg request gets the picture. Every other request gets a 302 followed by 2^40
        // filler bytes and a close. The row expects the picture within two requests and its 3000
        // ms transfer time-out.
        if (request.RequestLine().find("/moved.jpg") != std::string::npos) return JpegReply(kCameraJpeg);
        return {
            .bytes = "HTTP/1.1 302 Found\r\nLocation: /moved.jpg\r\n\r\n", .fill = std::size_t(1) << 40, .close = true};
    };
    auto notModifiedElsewhere = [](const ScriptedRequest& request) -> ScriptedReply {
        if (request.RequestLine().find("/moved.jpg") != std::string::npos) return JpegReply(kCameraJpeg);
        // A 304 is expected to end the Connect with its status line as the message, without
        // following the Location it names.
        return {.bytes = "HTTP/1.1 304 Not Modified\r\nLocation: /moved.jpg\r\n\r\n"};
    };

    // Most rows leave maxRequests at 1, so no misbehaviour may lead the client to ask again.
    // Exceptions are the authentication rows, the endless redirect and the redirect loop (6: the
    // first request plus 5 redirects).
    return {
        {"accepts and never answers", Always({.bytes = "", .stall = true}), timedOut},
        {"the status line, then a stall", Always({.bytes = "HTTP/1.1 200 OK\r\n", .stall = true}), timedOut},
        {"half the body, then a stall",
         Always({.bytes = JpegReply(kCameraJpeg).bytes.substr(0, 100 + jpeg.size() / 2), .stall = true}), timedOut},
        {"the body trickled a byte at a time", Always(trickled),
         "Read too slow: * bytes from the camera in 500 ms, fewer than the 1024 required"},
        {"a steady trickle towards 64 MiB", Always(steady),
         "Transfer timed out after 1500 ms: * of 67108864 bytes received", 500, 1, false, 96, 1500},
        {"Content-Length larger than a cut body, then close",
         Always({.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n" + cut, .close = true}),
         "Connection closed after " + std::to_string(cut.size()) + " of 50000 bytes"},
        {"Content-Length larger than a cut body whose thumbnail is whole, then close",
         Always({.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n" + cutThumbnailed, .close = true}),
         "Connection closed after " + std::to_string(cutThumbnailed.size()) + " of 50000 bytes"},
        {"a cut chunked body without its last chunk, then close",
         Always({.bytes = Chunked(Hex(cut.size()) + "\r\n" + cut + "\r\n"), .close = true}),
         "Connection closed after " + std::to_string(cut.size()) + " bytes, before the end of the body"},
        {"no length, a cut body held open",
         Always({.bytes = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + cut, .stall = true}), timedOut},
        {"a multipart answer that never sends a part",
         Always({.bytes = MultipartHead("multipart/x-mixed-replace; boundary=frame"),
                 .fill = std::size_t(1) << 40,
                 .close = true}),
         "The response is larger than 64 MiB"},
        {"a multipart answer that never sends a part, held open",
         Always({.bytes = MultipartHead("multipart/x-mixed-replace; boundary=frame") + "--frame\r\n", .stall = true}),
         timedOut},
        {"a multipart part cut short, then close",
         Always({.bytes = MultipartHead("multipart/x-mixed-replace; boundary=frame") +
                          "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 50000\r\n\r\n" + cut,
                 .close = true}),
         "Connection closed after " + std::to_string(cut.size()) + " of 50000 bytes of the picture's part"},
        {"a multipart part header line of 1 MiB",
         Always({.bytes = MultipartHead("multipart/x-mixed-replace; boundary=frame") +
                          "--frame\r\nX-Long: " + std::string(1 << 20, 'h') + "\r\n\r\n",
                 .stall = true}),
         "A response header line is longer than 16384 bytes"},
        {"a multipart answer with no picture part",
         Always({.bytes = MultipartHead("multipart/mixed; boundary=b") +
                          Part("--b", "Content-Type: text/plain\r\n", "Device Busy") + "--b--\r\n",
                 .close = true}),
         "The camera's multipart answer ended without a picture"},
        {"a header line of 1 MiB",
         Always({.bytes = "HTTP/1.1 200 OK\r\nX-Long: " + std::string(1 << 20, 'h') + "\r\n\r\n"}),
         "A response header line is longer than 16384 bytes"},
        {"10,000 headers", Always({.bytes = manyHeaders}), "The response headers are longer than 131072 bytes"},
        {"a chunk size that is not hexadecimal", Always({.bytes = Chunked("zz\r\n" + jpeg), .close = true}), badChunk},
        {"a chunk size past 64 bits", Always({.bytes = Chunked("1ffffffffffffffff\r\n" + jpeg), .close = true}),
         badChunk},
        {"a negative chunk size", Always({.bytes = Chunked("-10\r\n" + jpeg), .close = true}), badChunk},
        {"a chunk longer than its size", Always({.bytes = Chunked("5\r\n" + jpeg + "\r\n0\r\n\r\n"), .close = true}),
         badChunk},
        {"connection reset mid-body",
         Always({.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n" + jpeg, .reset = true}),
         broke + "Recv failure: Connection reset by peer"},
        {"401 forever", Always(HttpReply("401 Unauthorized", "", challenge)), refused, 500, 2},
        {"a stale nonce forever", staleForever, refused, 500, 3},
        {"10,000 interim answers", Always({.bytes = continues, .stall = true}),
         "The response headers are longer than 131072 bytes"},
        {"two different Content-Lengths",
         Always({.bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + length +
                          "\r\nContent-Length: " + std::to_string(jpeg.size() / 2) + "\r\n\r\n" + jpeg}),
         "The camera's answer declares two different lengths (Content-Length " + length + " and " +
             std::to_string(jpeg.size() / 2) + ")"},
        {"a redirect with an endless body", endlessRedirect, "", 500, 2, false, 96, 3000},
        {"a 304 naming a Location", notModifiedElsewhere, "HTTP/1.1 304 Not Modified"},
        {"an answer that is not HTTP", Always({.bytes = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", .close = true}),
         "The answer from 127.0.0.1 port * is not an HTTP response"},
        {"a redirect loop", Always(HttpReply("302 Found", "", "Location: /cgi-bin/viewer/video.jpg\r\n")),
         "Too many redirects (more than 5)", 500, 6},
        // Cameras as they are: each sends a whole picture, but not as HTTP would have it.
        {"Content-Length larger than the body, then close",
         Always({.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n" + jpeg, .close = true}), ""},
        {"a chunked body without its last chunk, then close",
         Always({.bytes = Chunked(Hex(jpeg.size()) + "\r\n" + jpeg + "\r\n"), .close = true}), ""},
        {"no length, the connection held open",
         Always({.bytes = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg, .stall = true}), ""},
        {"Content-Length larger than the body, held open",
         Always({.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n" + jpeg, .stall = true}), ""},
        {"an MJPEG stream",
         Always({.bytes = MultipartHead("multipart/x-mixed-replace;boundary=myboundary") + frames,
                 .fill = std::size_t(1) << 40}),
         ""},
        {"an MJPEG stream: the boundary quoted and spaced with its dashes, parts without a length",
         Always({.bytes = MultipartHead("multipart/x-mixed-replace ; boundary = \"--frame\"") +
                          Part("--frame", "Content-Type: image/jpeg\r\n", jpeg) +
                          Part("--frame", "Content-Type: image/jpeg\r\n", AsText(kGoodJpeg)),
                 .stall = true}),
         ""},
        {"an MJPEG stream whose first part is text",
         Always({.bytes = MultipartHead("multipart/x-mixed-replace; boundary=b") + "\r\n" +
                          Part("--b", "Content-Type: text/plain\r\n", "hello --b not yet") +
                          Part("--b", "Content-Type: image/jpeg\r\n", jpeg) + "--b\r\n",
                 .stall = true}),
         ""},
        {"a multipart answer of one part, then close",
         Always({.bytes = MultipartHead("multipart/mixed; boundary=b") +
                          Part("--b", "Content-Type: image/jpeg\r\n", jpeg) + "--b--\r\n",
                 .close = true}),
         ""},
        {"one part without a length or a closing delimiter, then close",
         Always(
             {.bytes = MultipartHead("multipart/x-mixed-replace; boundary=b") + "--b\r\n\r\n" + jpeg, .close = true}),
         ""},
        {"a bare JPEG under a multipart type",
         Always({.bytes = MultipartHead("multipart/x-mixed-replace; boundary=b") + jpeg, .close = true}), ""},
        {"HTTP/1.0 without Content-Length",
         Always({.bytes = "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg, .close = true}), ""},
        {"bare LF line ends",
         Always({.bytes = "HTTP/1.1 200 OK\nContent-Type: image/jpeg\nContent-Length: " + length + "\n\n" + jpeg}), ""},
        {"blanks before the colons, then close",
         Always(
             {.bytes = "HTTP/1.1 200 OK\r\nContent-Type : image/jpeg\r\nContent-Length : " + length + "\r\n\r\n" + jpeg,
              .close = true}),
         ""},
        {"tabs and blanks around a value",
         Always({.bytes = "HTTP/1.1 200 OK\r\nContent-Length:\t  " + length + " \t\r\n\r\n" + jpeg}), ""},
        {"no Content-Type", Always(HttpReply("200 OK", jpeg)), ""},
        {"Content-Type with a charset",
         Always(HttpReply("200 OK", jpeg, "Content-Type: image/jpeg; charset=utf-8\r\n")), ""},
        {"gzip not asked for, on a plain JPEG", Always(HttpReply("200 OK", jpeg, "Content-Encoding: gzip\r\n")), ""},
        {"gzip not asked for, on gzip data",
         Always(HttpReply("200 OK", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + jpeg,
                          "Content-Encoding: gzip\r\n")),
         noSoi + ": the camera sent no Content-Type"},
        // What the camera sent instead of a picture reaches the user.
        {"an HTML error page",
         Always(HttpReply("200 OK", "<html><body><h1>Device Error</h1></body></html>", "Content-Type: text/html\r\n")),
         noSoi + ": the camera sent text/html: \"Device Error\""},
        {"a login page",
         Always(HttpReply("200 OK",
                          "<!DOCTYPE html>\n<html><head><title>Login required</title><style>p{color:red}</style>"
                          "<script>var a = '<b>';</script></head>\n<body><form>User&nbsp;name <input name=u>"
                          "</form></body></html>",
                          "Content-Type: text/html; charset=UTF-8\r\n")),
         noSoi + ": the camera sent text/html: \"Login required User name\""},
        {"a line of text without a type", Always(HttpReply("200 OK", "local_sdk_video_get_jpeg() failed!\r\n")),
         noSoi + ": the camera sent no Content-Type: \"local_sdk_video_get_jpeg() failed!\""},
        {"an empty body", Always(HttpReply("200 OK", "", "Content-Type: image/jpeg\r\n")),
         "JPEG error #" + std::to_string(JERR_INPUT_EMPTY) + ": the camera sent an empty body (image/jpeg)", 500, 1,
         true, 0},
        {"a 503 with an XML body",
         Always(HttpReply("503 Service Unavailable",
                          "<?xml version=\"1.0\"?>\n<status><code>503</code><message>Device Busy</message></status>\n",
                          "Content-Type: application/xml\r\n")),
         "HTTP/1.1 503 Service Unavailable: the camera sent application/xml: \"503 Device Busy\""},
        {"a JPEG declaring 65000 x 65000", Always(JpegReply(WithSize(kCameraJpeg, 65000, 65000))),
         "The picture is too large to show (65000 x 65000 pixels; the limit is 268435456 pixels)", 500, 1, true, 65000},
        // JPEGs of a few bytes that cost the decoder much: each ends within its limits.
        {"2,000 empty scans over a 16384 x 16384 grey frame",
         Always(JpegReply(WithSize(EmptyScans(grey, 2000), 16384, 16384))),
         "The picture needs too much memory to decode (16384 x 16384 pixels; the limit is 128 MiB)", 500, 1, true,
         16384},
        {"2,000 empty scans over a 4096 x 4096 grey frame",
         Always(JpegReply(WithSize(EmptyScans(grey, 2000), 4096, 4096))),
         "The picture has too many scans to show (more than 32)", 500, 1, true, 4096},
        {"a progressive colour frame of 16384 x 16384",
         Always(JpegReply(WithSize(EmptyScans(colour, 1), 16384, 16384))),
         "The picture needs too much memory to decode (16384 x 16384 pixels; the limit is 128 MiB)", 500, 1, true,
         16384},
        {"a baseline frame of 16384 x 16384 with no data",
         Always(JpegReply(WithSize(CutInScan(kCameraJpeg, 0), 16384, 16384))), "", 500, 1, false, 16384},
    };
}

// Drives the real window's Connect against servers scripted per case. Each test checks what the
// user sees, the requests the server received and that the window stays usable.
class MisbehavingCameraTest : public CameraWindowTest {
protected:
    // Every test starts with the window shown at 1000 x 500.
    void SetUp() override { ShowWindow(1000, 500); }

    // Points the window at a loopback server with fixed credentials, so tests differ only in the
    // port.
    void TypeSettings(int port) { CameraWindowTest::TypeSettings("127.0.0.1", port, "admin", "secret"); }
    // -1 means no graphic is shown, which is different from a graphic 0 pixels wide.
    int ShownWidth() const { return ShownGraphic() ? ShownGraphic()->Width() : -1; }
    // The good camera after a bad one: the window takes its picture without a message.
    void ExpectTheNextCameraWorks() {
        // After this, the shown width is 64. That is the baseline rows with a message compare
        // against when their picture is not replaced.
        ScriptServer good(Always(JpegReply(kGoodJpeg)));
        TypeSettings(good.Port());
        EXPECT_EQ(Connect(), std::vector<std::string>{});
        EXPECT_EQ(ShownWidth(), 64);
    }
};

// Runs every behaviour in turn, each preceded by the good camera, and prints each row's time and
// peak memory growth. Only read and transfer time-out rows feed the longest stall.
TEST_F(MisbehavingCameraTest, EachEndsInThePictureOrOneClearMessage) {
    std::string timings;
    qint64 longestHang = 0;
    for (const Behaviour& b : Behaviours()) {
        SCOPED_TRACE(b.name);
        // Runs before each row, so the row starts from the good picture. The check also proves the
        // previous row left the window working.
        ExpectTheNextCameraWorks();
        ScriptServer camera(b.respond);
        TypeSettings(camera.Port());
        // The row's time-outs apply to this Connect only. They are restored right after it, before
        // any ASSERT can end the test early.
        form->IdHTTP1->ReadTimeout = b.readTimeoutMs;
        form->IdHTTP1->TransferTimeout = b.transferTimeoutMs;
        // Measured from after the server is started, so the growth reflects the Connect alone.
        const PeakMemory peak;
        QElapsedTimer timer;
        timer.start();
        const auto messages = Connect();
        const qint64 elapsed = timer.elapsed();
        form->IdHTTP1->ReadTimeout = 500;
        form->IdHTTP1->TransferTimeout = 60000;

        if (b.message.empty()) {
            EXPECT_EQ(messages, std::vector<std::string>{});
            EXPECT_EQ(ShownWidth(), b.width);
        } else {
            // Ends the test when there is not exactly one message, since indexing messages[0]
            // below needs one. Any first message is printed to show what came instead.
            ASSERT_EQ(messages.size(), 1u) << (messages.empty() ? "" : messages[0]);
            // fnmatch with no flags returns 0 on a match, and its '*' matches any text, slashes
            // included.
            EXPECT_EQ(fnmatch(b.message.c_str(), messages[0].c_str(), 0), 0) << messages[0];
            EXPECT_FALSE(messages[0].empty());
            // Counts bytes below a space, so a message must be one line with no CR, LF or tab. The
            // unsigned char keeps UTF-8 bytes from counting as negative.
            EXPECT_EQ(std::count_if(messages[0].begin(), messages[0].end(), [](unsigned char c) { return c < ' '; }), 0)
                << messages[0];
            EXPECT_EQ(ShownWidth(), b.pictureReplaced ? b.width : 64);
        }
        EXPECT_TRUE(form->Button1->Enabled());
        // Bounds how many requests the camera saw from this one Connect, so retries and redirects
        // cannot loop.
        EXPECT_LE(static_cast<int>(camera.Requests().size()), b.maxRequests);
        // A prefix test: only rows whose message starts with "Read t" or "Transfer t" count as
        // stalls.
        if (b.message.rfind("Read t", 0) == 0 || b.message.rfind("Transfer t", 0) == 0)
            longestHang = std::max(longestHang, elapsed);
        timings += "  " + std::string(b.name) + ": " + std::to_string(elapsed) + " ms, peak memory +" +
                   std::to_string(peak.GrowthMiB()) + " MiB" + (messages.empty() ? "" : " (" + messages[0] + ")") +
                   "\n";
    }
    // Proves the window still works after the last row, which no later iteration checks.
    ExpectTheNextCameraWorks();
    std::printf(
        "Connect against each behaviour (read time-out 500 ms, transfer time-out 1500 ms for the steady trickle):\n%s"
        "longest stall before the time-out message: %lld ms\n",
        timings.c_str(), static_cast<long long>(longestHang));
}

// A port that never accepts must end in the connect time-out message alone, with the window usable
// afterwards.
TEST_F(MisbehavingCameraTest, ACameraThatNeverAcceptsIsLeftAfterTheConnectTimeOut) {
    UnansweredPort unanswered;
    TypeSettings(unanswered.Port());
    QElapsedTimer timer;
    timer.start();
    // The expected text carries the fixture's 1000 ms connect time-out and the unanswered port.
    EXPECT_EQ(Connect(), std::vector<std::string>{"Connection to 127.0.0.1 port " + std::to_string(unanswered.Port()) +
                                                  " timed out after 1000 ms"});
    std::printf("connect time-out 1000 ms: the command ended after %lld ms\n", static_cast<long long>(timer.elapsed()));
    EXPECT_TRUE(form->Button1->Enabled());
    ExpectTheNextCameraWorks();
}

// Names are looked up on the window's thread, by Connect and by a Get that connects itself (the
// port field left empty: the client keeps the port of the Connect before), both within the
// connect time-out.
TEST_F(MisbehavingCameraTest, NameLookupEndsWithinTheConnectTimeOut) {
    const std::string noAnswer = "Host 'camera.example' not found: the name server did not answer within 1000 ms";
    struct Case {
        const char* name;
        bool silent;
        bool portTyped;
        std::string message;
    } const cases[] = {
        {"a name server that answers, Connect looking up", false, true, ""},
        {"a name server that answers, the request looking up", false, false, ""},
        {"a name server that never answers, Connect looking up", true, true, noAnswer},
        {"a name server that never answers, the request looking up", true, false, noAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A first Connect by address with the port typed. When the port field is later left empty,
        // the client keeps this port.
        ScriptServer camera(Always(JpegReply(kCameraJpeg)));
        TypeSettings(camera.Port());
        ASSERT_EQ(Connect(), std::vector<std::string>{});
        NameServer names(c.silent);
        // Sends name lookups to the scripted server, either answering or silent. It is reset right
        // after Connect, before any ASSERT can end the test.
        net::SetNameServers(names.Address());
        // A port of 0 leaves the field empty, so the lookup happens in the request rather than in
        // Connect.
        CameraWindowTest::TypeSettings("camera.example", c.portTyped ? camera.Port() : 0, "admin", "secret");
        QElapsedTimer timer;
        timer.start();
        const auto messages = Connect();
        const qint64 elapsed = timer.elapsed();
        net::SetNameServers("");
        EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        // At least one question reached the scripted server, so the name was looked up there.
        EXPECT_GT(names.Questions(), 0);
        const auto requests = camera.Requests();
        // The first Connect made one request. A resolved name adds a second, while an unanswered
        // lookup never reaches the camera.
        ASSERT_EQ(requests.size(), c.message.empty() ? 2u : 1u);
        if (c.message.empty()) {
            // The Host header carries the typed name with the port kept from the earlier Connect.
            EXPECT_EQ(requests[1].Header("Host"), "camera.example:" + std::to_string(camera.Port()));
        }
        EXPECT_TRUE(form->Button1->Enabled());
        std::printf("%s (connect time-out 1000 ms): %lld ms\n", c.name, static_cast<long long>(elapsed));
    }
    ExpectTheNextCameraWorks();
}

// Cameras the system itself can name and reach, typed as a user would, through Connect and a
// Get that connects itself: a name whose IPv6 address never answers, a name server that drops
// AAAA questions, a name beyond ASCII, a link-local address with its zone, a .local name that
// avahi-daemon knows. Each ends in its picture; the times are printed, not checked.
TEST_F(MisbehavingCameraTest, EveryCameraTheSystemCanNameIsReached) {
    NameServer names;
    names.Set("camera.example", {.ipv4 = {"127.0.0.1"}, .ipv6 = {"::1"}});
    names.Set("noaaaa.example", {.ipv4 = {"127.0.0.1"}, .dropIpv6 = true});
    // The non-ASCII case has a record only under this xn-- name, so it succeeds only if the typed
    // name is turned into its ASCII form before asking.
    names.Set("xn--kmera-gra.example", {.ipv4 = {"127.0.0.1"}});
    net::SetNameServers(names.Address());
    const auto picture = Always(JpegReply(kCameraJpeg));
    // Holds its camera through unique_ptr, so cases are moved into the vector rather than copied.
    struct Case {
        const char* name;
        std::string typed;
        std::unique_ptr<DualStackCamera> camera;
    };
    std::vector<Case> cases;
    cases.push_back({"IPv6 address dropped, IPv4 serving", "camera.example",
                     std::make_unique<DualStackCamera>(AtAddress::Serves, AtAddress::Ignores, picture)});
    cases.push_back({"AAAA questions dropped", "noaaaa.example",
                     std::make_unique<DualStackCamera>(AtAddress::Serves, AtAddress::Ignores, picture)});
    cases.push_back({"a name beyond ASCII", "k\u00e4mera.example",
                     std::make_unique<DualStackCamera>(AtAddress::Serves, AtAddress::Ignores, picture)});
    for (const Case& c : cases) {
        for (const bool portTyped : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (portTyped ? ", Connect looking up" : ", the request looking up"));
            // With the port field empty the client keeps the port of the Connect before.
            TypeSettings(c.camera->Port());
            // Connect by address with the port typed first, so the kept port is the camera's when
            // the port field is left empty.
            ASSERT_EQ(Connect(), std::vector<std::string>{});
            CameraWindowTest::TypeSettings(c.typed, portTyped ? c.camera->Port() : 0, "admin", "secret");
            QElapsedTimer timer;
            timer.start();
            EXPECT_EQ(Connect(), std::vector<std::string>{});
            std::printf("%s, %s: %lld ms\n", c.name, portTyped ? "Connect looking up" : "the request looking up",
                        static_cast<long long>(timer.elapsed()));
            EXPECT_EQ(ShownWidth(), 96);
            // Resets the picture to 64 wide, so the next iteration's check for 96 shows a fresh
            // picture.
            ExpectTheNextCameraWorks();
        }
    }
    net::SetNameServers("");

    // Runs only when the daemon started (Reason() empty). Otherwise the reason is printed and the
    // test goes on.
    const AvahiDaemon daemon("127.0.0.1 cam.local\n");
    if (daemon.Reason().empty()) {
        // mkdtemp replaces the XXXXXX in place, so the template must be a writable array.
        char folder[] = "/tmp/camview-nsswitch-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        const std::string nsswitch = std::string(folder) + "/nsswitch.conf";
        // Files first, then mdns4_minimal with [NOTFOUND=return] ahead of dns. The daemon's socket
        // is handed in alongside, and both are reset to "" afterwards.
        std::ofstream(nsswitch) << "hosts: files mdns4_minimal [NOTFOUND=return] dns\n";
        net::SetNameServiceFiles(nsswitch, daemon.Socket());
        ScriptServer camera(picture);
        CameraWindowTest::TypeSettings("cam.local", camera.Port(), "admin", "secret");
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(Connect(), std::vector<std::string>{});
        std::printf("a .local name avahi-daemon knows: %lld ms\n", static_cast<long long>(timer.elapsed()));
        EXPECT_EQ(ShownWidth(), 96);
        net::SetNameServiceFiles("", "");
        std::filesystem::remove_all(folder);
    } else {
        std::printf("the .local row did not run: %s\n", daemon.Reason().c_str());
    }

    const PrivateNetwork network;
    // Skipping here ends the test after the rows above have already run and been checked.
    if (!network.Reason().empty()) GTEST_SKIP() << network.Reason();
    ScriptServer camera("fe80::1%lo", 0, picture);
    // The bare address with its zone, and the bracketed URL form in which the '%' before the zone
    // is written %25.
    for (const std::string typed : {"fe80::1%lo", "[fe80::1%25lo]"}) {
        SCOPED_TRACE(typed);
        CameraWindowTest::TypeSettings(typed, camera.Port(), "admin", "secret");
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(Connect(), std::vector<std::string>{});
        std::printf("%s: %lld ms\n", typed.c_str(), static_cast<long long>(timer.elapsed()));
        EXPECT_EQ(ShownWidth(), 96);
    }
    // One request for each of the two typed forms.
    EXPECT_EQ(camera.Requests().size(), 2u);
}

// The camera asks for credentials and, once given them, redirects to another port. That other host
// must never receive the Authorization header, whether it serves the picture or asks for
// credentials itself.
TEST_F(MisbehavingCameraTest, ARedirectToAnotherHostNeverCarriesTheCredentials) {
    struct Case {
        const char* name;
        ScriptedReply elsewhere;  // what the other host answers
        std::string message;
    } const cases[] = {
        {"the other host serves the picture", JpegReply(kCameraJpeg), ""},
        {"the other host asks for Basic credentials",
         HttpReply("401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"other\"\r\n"),
         "HTTP/1.1 401 Unauthorized: the camera asks for a user ID and password, which are not sent to localhost port "
         "PORT, another host or port than the one they were typed for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer other(Always(c.elsewhere));
        const std::string location = "http://localhost:" + std::to_string(other.Port()) + "/cgi-bin/viewer/video.jpg";
        // The camera itself wants the credentials before it redirects.
        ScriptServer camera([&](const ScriptedRequest& request) {
            // Without credentials the camera answers 401 Basic; with them, it redirects.
            if (request.Header("Authorization").empty())
                return HttpReply("401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"camera\"\r\n");
            return HttpReply("302 Found", "", "Location: " + location + "\r\n");
        });
        TypeSettings(camera.Port());
        const auto messages = Connect();
        std::string expected = c.message;
        // The other host's port is only known once its server exists, so the PORT placeholder is
        // replaced here.
        if (const std::size_t at = expected.find("PORT"); at != std::string::npos)
            expected.replace(at, 4, std::to_string(other.Port()));
        EXPECT_EQ(messages, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
        ASSERT_EQ(camera.Requests().size(), 2u);
        EXPECT_NE(camera.Requests()[1].Header("Authorization"), "");
        // Exactly one request reaches the other host, with no credentials. Even when it asks for
        // credentials, the client does not retry there with them.
        ASSERT_EQ(other.Requests().size(), 1u);
        EXPECT_EQ(other.Requests()[0].Header("Authorization"), "");
        EXPECT_EQ(other.Requests()[0].RequestLine(), "GET /cgi-bin/viewer/video.jpg HTTP/1.1");
        EXPECT_TRUE(form->Button1->Enabled());
        ExpectTheNextCameraWorks();
    }
}

// The endless body and the large pictures also measure the memory they take.
TEST_F(MisbehavingCameraTest, AnEndlessBodyIsCutAtTheLimitInBoundedMemory) {
    // An answer with no length whose body runs 2^40 bytes before closing. Only the 64 MiB response
    // limit can end it.
    ScriptServer camera(Always({.bytes = "HTTP/1.1 200 OK\r\n\r\n", .fill = std::size_t(1) << 40, .close = true}));
    TypeSettings(camera.Port());
    const PeakMemory peak;
    EXPECT_EQ(Connect(), std::vector<std::string>{"The response is larger than 64 MiB"});
    std::printf("endless body: peak memory rose by %lld MiB\n", peak.GrowthMiB());
    // The 64 MiB kept, and room for the allocator's own copies; not the endless rest.
    EXPECT_LT(peak.GrowthMiB(), 256);
    ExpectTheNextCameraWorks();
}

// Serves padded but valid JPEGs from lighttpd, one over the 64 MiB limit and one under it. Each
// checks the message, the shown picture and the peak memory growth.
TEST_F(MisbehavingCameraTest, LargeValidJpegsFromARealServer) {
    struct Case {
        const char* name;
        std::size_t size;
        std::string message;  // "" when the picture is shown
        // The peak memory growth each case must stay under, in MiB.
        long long maxGrowthMiB;
    } const cases[] = {
        {"a 100 MB valid JPEG", 100'000'000, "The response is larger than 64 MiB", 64},
        // Held twice while it is loaded: the response buffer and the picture's own copy.
        {"a 60 MB valid JPEG, under the limit", 60'000'000, "", 3 * 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = std::make_unique<LighttpdServer>(
            LighttpdServer::Options{.files = {{"cgi-bin/viewer/video.jpg", AsText(PaddedJpeg(kCameraJpeg, c.size))}}});
        TypeSettings(server->Port());
        // A refused picture must leave this width shown unchanged.
        const int before = ShownWidth();
        const PeakMemory peak;
        const auto messages = Connect();
        std::printf("%s: peak memory rose by %lld MiB\n", c.name, peak.GrowthMiB());
        EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        EXPECT_EQ(ShownWidth(), c.message.empty() ? 96 : before);
        EXPECT_LT(peak.GrowthMiB(), c.maxGrowthMiB);
        // Destroys the server before the good camera runs, so each case's server is gone before
        // the next check.
        server.reset();
        ExpectTheNextCameraWorks();
    }
}

}  // namespace
