// What the client makes of a body beside storing it: the first picture of a multipart answer,
// however the camera spells its boundary and however the bytes are split as they come, and the
// words of a page the camera sent instead of a picture.
#include "platform/http/excerpt.h"
#include "platform/http/multipart.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MultipartBoundary, TakesTheSpellingsCamerasUse) {
    struct Case {
        const char* type;
        const char* boundary;
    } const cases[] = {
        {"multipart/x-mixed-replace;boundary=myboundary", "myboundary"},
        {"multipart/x-mixed-replace; boundary=\"--frame\"", "frame"},
        {"multipart/x-mixed-replace ; boundary = --frame ", "frame"},
        {"Multipart/Mixed; charset=utf-8; BOUNDARY=abc", "abc"},
        {"multipart/x-mixed-replace; boundary=\"a b\"; x=1", "a b"},
        {"multipart/x-mixed-replace", ""},
        {"multipart/x-mixed-replace; boundary=", ""},
        {"multipart/x-mixed-replace; boundary=--", ""},
        {"image/jpeg; boundary=x", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(http::MultipartBoundary(c.type), c.boundary) << c.type;
}

// The first picture part of `body`, fed in pieces of `piece` bytes; "failed: …" when refused.
std::string FirstPicture(const std::string& boundary, const std::string& body, std::size_t piece) {
    std::size_t headerBytes = 0;
    http::FirstPart part(boundary, headerBytes, false);
    TMemoryStream out;
    std::string failure;
    for (std::size_t at = 0; at < body.size(); at += piece) {
        if (!part.Feed(body.data() + at, std::min(piece, body.size() - at), out, failure)) break;
    }
    if (!failure.empty()) return "failed: " + failure;
    if (!part.Done()) part.Settle(out);
    return std::string(reinterpret_cast<const char*>(out.Memory()), out.Size());
}

TEST(FirstPart, FindsThePictureHoweverTheBytesAreSplit) {
    const std::string picture = "\xFF\xD8 picture with \r\n--framed and\n--frame-like bytes \xFF\xD9";
    struct Case {
        const char* name;
        std::string boundary;
        std::string body;
        std::string expected;
    } const cases[] = {
        {"parts with lengths", "frame",
         "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(picture.size()) + "\r\n\r\n" +
             picture + "\r\n--frame\r\nContent-Length: 3\r\n\r\nxyz\r\n",
         picture},
        {"parts without lengths, bare LF and more dashes", "frame",
         "preamble\n----frame\nContent-Type: image/jpeg\n\n" + picture + "\n----frame\n\nnext\n", picture},
        {"a text part first", "b",
         "--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b\r\nContent-Type: image/jpeg\r\n\r\n" + picture +
             "\r\n--b--\r\n",
         picture},
        {"a bare JPEG under the multipart type", "b", picture, picture},
        {"the closing delimiter before any picture", "b", "--b\r\nContent-Type: text/xml\r\n\r\n<a/>\r\n--b--\r\n",
         "failed: The camera's multipart answer ended without a picture"},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(7), c.body.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(FirstPicture(c.boundary, c.body, piece), c.expected);
        }
    }
}

TEST(WordsExcerpt, SaysWhatThePageSays) {
    struct Case {
        const char* name;
        std::string body;
        std::string words;
    } const cases[] = {
        {"markup stripped", "<html><head><title>Login required</title></head><body><p>User</p></body></html>",
         "Login required User"},
        {"scripts, styles and comments dropped",
         "<style>p{}</style><script>if (a < b) x = '</p>';</script><!-- <b>hidden</b> -->shown", "shown"},
        {"entities read", "a&amp;b &lt;c&gt; &quot;d&quot;&nbsp;e", "a&b <c> \"d\" e"},
        {"control characters and line breaks as blanks", "Device\r\n\tBusy\x01!", "Device Busy !"},
        {"UTF-8 kept, stray bytes dropped", "Kamera \xC3\xA4 \xFF\xFEok", "Kamera \xC3\xA4 ok"},
        {"a long text cut at a blank", std::string(100, 'a') + " " + std::string(100, 'b'),
         std::string(100, 'a') + "…"},
        {"a long word cut", std::string(200, 'w'), std::string(120, 'w') + "…"},
        {"nothing but markup", "<html><body></body></html>", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(http::WordsExcerpt(c.body), c.words) << c.name;
}

TEST(DescribeBody, NamesTheTypeAndQuotesWords) {
    EXPECT_EQ(http::DescribeBody("application/xml; charset=UTF-8", "<a><b>Device Busy</b></a>"),
              "application/xml: \"Device Busy\"");
    EXPECT_EQ(http::DescribeBody("", "failed!\r\n"), "no Content-Type: \"failed!\"");
    EXPECT_EQ(http::DescribeBody("image/jpeg", "<html>Not Found</html>"), "image/jpeg: \"Not Found\"");
    EXPECT_EQ(http::DescribeBody("application/octet-stream", std::string("\x1f\x8b\x08\x00", 4)),
              "application/octet-stream");
    EXPECT_EQ(http::DescribeBody("", std::string("\x00\x01", 2)), "no Content-Type");
}

}  // namespace
