// What a camera's 401 answer says about the authentication it wants, for the message the user
// sees when no answer to it can be sent. libcurl answers the challenge; these functions know
// which challenges it takes: Basic, and the first Digest challenge of an answer when libcurl
// can hash its algorithm (it ignores any later Digest challenge, and answers nothing at all when
// the first one has an algorithm it does not know).
#pragma once

#include <string>
#include <vector>

namespace http {

/// One challenge of a WWW-Authenticate header: its scheme and, for Digest, the algorithm asked
/// for ("" when the challenge names none, which means MD5).
struct Challenge {
    std::string scheme;
    std::string algorithm;
};

/// The challenges of WWW-Authenticate header values (RFC 9110 §11.6.1: one or more a value,
/// separated by commas, each a scheme and its parameters), in order. A Digest challenge's
/// algorithm is the one libcurl answers it with: the last "algorithm" parameter after the
/// first Digest of its value, up to the value's end, other schemes between or not; no other
/// challenge has one.
std::vector<Challenge> ParseChallenges(const std::vector<std::string>& values);

/// Whether Basic authentication can carry `username`: its credentials are "user:password", and
/// a ':' in the user ID would move the split (RFC 7617 §2).
bool BasicCarries(const std::string& username);
/// Why it cannot: "the user ID contains ':', which Basic authentication cannot carry".
std::string BasicCannotCarry();

/// True when libcurl would answer `offered` with a Digest response hashed wrongly: libcurl
/// before 8.8 takes SHA-512-256 for SHA-256. Such an answer must not go out, as the camera
/// would take it for a wrong password.
bool AnsweredWrongly(const std::vector<Challenge>& offered);

/// Why `offered` got no answer although the user gave credentials, for the 401's message:
/// "the camera asks for Digest with SHA-512, which this program cannot answer". Basic is sent
/// only for a user ID without ':' (RFC 7617 §2 forbids one in it).
std::string UnansweredReason(const std::vector<Challenge>& offered, const std::string& username);

}  // namespace http
