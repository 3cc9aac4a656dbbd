// What a 401's WWW-Authenticate headers are read as, and the message a 401 that got no answer
// gives the user.
#include "platform/http/challenge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Listed(const std::vector<http::Challenge>& challenges) {
    std::string text;
    for (const http::Challenge& c : challenges)
        text += (text.empty() ? "" : " | ") + c.scheme + (c.algorithm.empty() ? "" : "/" + c.algorithm);
    return text;
}

TEST(ParseChallenges, ReadsSchemesAndDigestAlgorithmsAsWritten) {
    const struct {
        std::vector<std::string> values;
        const char* expected;
    } cases[] = {
        {{"Basic realm=\"camera\""}, "Basic"},
        {{"Digest realm=\"c\", nonce=\"n\", algorithm=SHA-256, qop=\"auth\""}, "Digest/SHA-256"},
        {{"Digest algorithm=\"MD5\", realm=\"c\""}, "Digest/MD5"},
        // Two challenges in one value, and one a value.
        {{"Digest realm=\"c\", algorithm=SHA-256, Basic realm=\"c\""}, "Digest/SHA-256 | Basic"},
        {{"Negotiate", "Basic realm=\"x\""}, "Negotiate | Basic"},
        // The first Digest challenge's parameters run to the value's end, as libcurl reads them;
        // one right after another scheme's name is no parameter of it, nor is one of another value.
        {{"Digest realm=\"c\", nonce=\"n\", Basic realm=\"x\", algorithm=SHA-512-256"}, "Digest/SHA-512-256 | Basic"},
        {{"Basic realm=\"x\", algorithm=SHA-512, Digest realm=\"c\""}, "Basic | Digest"},
        {{"Digest algorithm=MD5, Digest algorithm=SHA-512-256"}, "Digest/MD5 | Digest"},
        {{"Digest realm=\"c\", Basic algorithm=SHA-512"}, "Digest | Basic"},
        {{"Digest realm=\"c\"", "Basic realm=\"x\", algorithm=SHA-512"}, "Digest | Basic"},
        // A token68 after the scheme is no challenge of its own, padding included.
        {{"Negotiate abc==, Basic realm=\"x\""}, "Negotiate | Basic"},
        // Escapes and commas inside a quoted string belong to it.
        {{"Digest realm=\"a, \\\"b\\\" c\", algorithm=SHA-512"}, "Digest/SHA-512"},
        // Blanks and empty list elements around the commas.
        {{" ,\tBasic  realm = \"x\" , , Digest algorithm = MD5-sess "}, "Basic | Digest/MD5-sess"},
        // What is not the grammar is passed over up to the next comma.
        {{"\"junk\", Basic realm=\"x\""}, "Basic"},
        {{""}, ""},
        {{"Digest realm=\"unterminated"}, "Digest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.front());
        EXPECT_EQ(Listed(http::ParseChallenges(c.values)), c.expected);
    }
}

TEST(UnansweredReason, SaysWhyTheCredentialsWentUnsent) {
    const struct {
        const char* header;
        const char* username;
        const char* expected;
    } cases[] = {
        {"", "admin", "the camera asks for no authentication scheme, so the user ID and password were not sent"},
        {"Digest realm=\"c\", algorithm=SHA-512", "admin",
         "the camera asks for Digest with SHA-512, which this program cannot answer"},
        {"Digest realm=\"c\", algorithm=SHA-512, Basic realm=\"c\"", "admin",
         "the camera asks for Digest with SHA-512, which this program cannot answer (it offers Digest with "
         "SHA-512 or Basic)"},
        {"Basic realm=\"c\"", "ad:min", "the user ID contains ':', which Basic authentication cannot carry"},
        {"Negotiate", "admin", "the camera asks for Negotiate authentication, which this program cannot answer"},
        {"A, B, C, D, E", "admin",
         "the camera asks for A, B, C, D, … authentication, which this program cannot answer"},
        // An algorithm is shown only in a token's characters, and cut short.
        {"Digest algorithm=\"x\ty\"", "admin", "the camera asks for Digest with x?y, which this program cannot answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const auto offered = http::ParseChallenges({c.header});
        EXPECT_EQ(http::UnansweredReason(offered, c.username), c.expected);
    }
}

}  // namespace
