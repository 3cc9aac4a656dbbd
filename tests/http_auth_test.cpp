// The HTTP client's authentication: against a real lighttpd (Basic, Digest with MD5 and
// SHA-256), and against scripted cameras for what lighttpd cannot show: the first request, the
// choice of scheme, a camera that closes after its challenge, and credentials that try to break
// out of their header.
#include "camera/snapshot.h"
#include "platform/http/client.h"
#include "platform/net/resolver.h"
#include "tests/support/lighttpd_server.h"
#include "tests/support/name_server.h"
#include "tests/support/script_server.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <curl/curl.h>
#include <functional>
#include <map>

namespace {

// The whole message a 401 produces once credentials have been sent and refused; the tests compare
// it whole, so any change to its wording must be made here too.
const std::string kRefused = "HTTP/1.1 401 Unauthorized: the camera refused the user ID and password";
// A fixed body of known bytes that the servers return and Fetch must give back byte for byte; the
// first part's length is given explicitly rather than read up to a terminator.
const std::string kSnapshot = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(3000, '\x5A') + "\xFF\xD9";

// Builds the URL from `host`, or from client.Host when `host` is empty, and appends kSnapshotPath.
// Get fills a memory stream, and its bytes are returned as a string. Passing a host lets a test
// name a different host than the one the credentials were set up with.
std::string Fetch(TIdHTTP& client, const std::string& host = "") {
    TMemoryStream stream;
    client.Get("http://" + (host.empty() ? client.Host : host) + kSnapshotPath, stream);
    return std::string(reinterpret_cast<const char*>(stream.Memory()), stream.Size());
}

// Points the client at loopback with the given credentials. A test may call it again to re-aim the
// same client with another password, and the redirect test overrides Host after it.
void Aim(TIdHTTP& client, int port, const std::string& user, const std::string& password) {
    client.Host = "127.0.0.1";
    client.Port = port;
    client.Request->Username = user;
    client.Request->Password = password;
    client.ConnectTimeout = 2000;
    // The read timeout must outlast lighttpd's delay before it refuses a wrong password, or the
    // refusal would surface as a timeout instead of kRefused.
    client.ReadTimeout = 5000;  // lighttpd answers a wrong password after about a second
}

// Each case starts its own lighttpd server; the same client then fetches with the right password
// and must get the snapshot, and fetches again with a wrong one and must get exactly kRefused.
TEST(HttpAuthTest, LighttpdTakesTheRightCredentialsAndRefusesAWrongPassword) {
    const struct {
        const char* name;
        LighttpdServer::Auth auth;
        const char* algorithms;
        std::string password;
    } cases[] = {
        {"Basic", LighttpdServer::Auth::Basic, "", "secret"},
        {"Digest MD5", LighttpdServer::Auth::Digest, "MD5", "secret"},
        {"Digest SHA-256", LighttpdServer::Auth::Digest, "SHA-256", "secret"},
        {"Digest offering both", LighttpdServer::Auth::Digest, "SHA-256|MD5", "secret"},
        {"Digest, password with quotes and colons", LighttpdServer::Auth::Digest, "SHA-256|MD5", "p\"a:s@s#w\\rd"},
        {"Basic, password with quotes and colons", LighttpdServer::Auth::Basic, "", "p\"a:s@s#w\\rd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LighttpdServer::Options options;
        options.auth = c.auth;
        options.algorithms = c.algorithms;
        options.password = c.password;
        // The server serves this body at the snapshot path, so a successful fetch can be compared
        // whole with kSnapshot.
        options.files[kSnapshotPath] = kSnapshot;
        LighttpdServer server(options);
        TIdHTTP client(nullptr);

        Aim(client, server.Port(), "admin", c.password);
        client.Connect();
        // ErrorOf is expected to give "" here, meaning the fetch succeeded; the body itself is
        // checked inside the lambda.
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Fetch(client), kSnapshot); }), "");

        // The client is re-aimed and connected again, so the wrong password is tried on a fresh
        // Connect rather than on the state left by the first fetch.
        Aim(client, server.Port(), "admin", "wrong");
        client.Connect();
        EXPECT_EQ(ErrorOf([&] { Fetch(client); }), kRefused);
    }
}

// Qt's toHex gives lower-case hex, which is the form a Digest response carries, so the result can
// be compared with the header value directly.
std::string Md5(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

std::string Sha256(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

/// The parameters of a Digest Authorization header, quoted values unescaped.
std::map<std::string, std::string> DigestParameters(const std::string& header) {
    // Parsing starts after the first space, which skips the scheme token; a header with no space
    // at all yields an empty map.
    std::map<std::string, std::string> values;
    std::size_t at = header.find(' ');
    // `at` becomes npos after an unquoted last value, and that ends the loop.
    while (at != std::string::npos && at < header.size()) {
        // Skips the commas and blanks between parameters, for example between `nonce="n1"` and `,
        // qop=auth`.
        at = header.find_first_not_of(", ", at);
        if (at == std::string::npos) break;
        const std::size_t equals = header.find('=', at);
        // A trailing token without '=' ends parsing; the parameters read before it are kept.
        if (equals == std::string::npos) break;
        const std::string name = header.substr(at, equals - at);
        std::string value;
        at = equals + 1;
        // A quoted value runs to the next unescaped quote. In `"a\"b"` the backslash is dropped
        // and the quote after it is kept, which gives a"b.
        if (at < header.size() && header[at] == '"') {
            for (++at; at < header.size() && header[at] != '"'; ++at) {
                if (header[at] == '\\') ++at;
                if (at < header.size()) value += header[at];
            }
            // Steps past the closing quote. If the header ends inside the quotes, `at` goes past
            // size and the loop condition stops.
            ++at;
        } else {
            const std::size_t end = header.find(',', at);
            value = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
            // No comma means npos, which makes this the last parameter.
            at = end;
        }
        // A name given twice keeps its last value.
        values[name] = value;
    }
    return values;
}

/// Whether a Digest answer proves `user` and `password` for `nonce`, as RFC 2069 or with qop.
bool DigestProves(const std::string& header, const std::string& user, const std::string& password,
                  const std::string& nonce, bool sha256) {
    // `p` is not const, so reading an absent parameter such as qop through p["..."] inserts an
    // empty string rather than failing. The qop test therefore uses count before any such read.
    auto p = DigestParameters(header);
    auto hash = [&](const std::string& text) { return sha256 ? Sha256(text) : Md5(text); };
    // The realm is taken from the answer rather than from the challenge; the hashes would still
    // mismatch if the client echoed a different realm, since the server computes with its own.
    const std::string ha1 = hash(user + ":" + p["realm"] + ":" + password);
    const std::string ha2 = hash("GET:" + p["uri"]);
    // With qop, the response is H(HA1:nonce:nc:cnonce:qop:HA2); without it, the RFC 2069 form
    // H(HA1:nonce:HA2) is used. The nonce hashed is the one the test passes in, not the one the
    // header claims.
    const std::string expected =
        p.count("qop") ? hash(ha1 + ":" + nonce + ":" + p["nc"] + ":" + p["cnonce"] + ":" + p["qop"] + ":" + ha2)
                       : hash(ha1 + ":" + nonce + ":" + ha2);
    // The user is compared with the unescaped username, so a user ID holding a quote proves
    // correctly only if the client escaped it in the header.
    return p["username"] == user && p["nonce"] == nonce && p["uri"] == kSnapshotPath && p["response"] == expected;
}

// Standard Base64 with padding. For example, Base64("admin:secret") gives YWRtaW46c2VjcmV0, so the
// expected header is "Basic YWRtaW46c2VjcmV0".
std::string Base64(const std::string& text) {
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

// Each challenge is a complete header line ending in CRLF, so a camera that offers several schemes
// is written by concatenating these strings.
const std::string kBasic = "WWW-Authenticate: Basic realm=\"camera\"\r\n";
const std::string kDigestMd5 =
    "WWW-Authenticate: Digest realm=\"camera\", nonce=\"n1\", qop=\"auth\", algorithm=MD5\r\n";
// Has no qop, so the answer must take the RFC 2069 form that DigestProves checks when qop is
// absent.
const std::string kDigest2069 = "WWW-Authenticate: Digest realm=\"camera\", nonce=\"n1\"\r\n";
const std::string kDigestSha =
    "WWW-Authenticate: Digest realm=\"camera\", nonce=\"n1\", qop=\"auth\", algorithm=SHA-256\r\n";

// Nothing goes out before the camera asks; then its strongest scheme answers, on the same
// connection when the camera keeps it open, on a new one when it closes after its challenge.
TEST(HttpAuthTest, AnswersTheChallengeWithTheStrongestSchemeOffered) {
    // `closes` makes the scripted camera drop the connection after its challenge; `sha256` tells
    // DigestProves which hash to check.
    const struct {
        const char* name;
        std::string challenge;
        bool closes;
        const char* scheme;
        bool sha256;
    } cases[] = {
        {"Basic only", kBasic, false, "Basic", false},
        {"Basic, then Digest", kBasic + kDigestMd5, false, "Digest", false},
        {"Digest, then Basic", kDigestMd5 + kBasic, false, "Digest", false},
        {"Digest without qop", kDigest2069, false, "Digest", false},
        {"Digest SHA-256", kDigestSha, false, "Digest", true},
        {"Digest, closing after the challenge", kDigestMd5, true, "Digest", false},
        {"Basic, closing after the challenge", kBasic, true, "Basic", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReply challenge = HttpReply("401 Unauthorized", "denied", c.challenge);
        challenge.close = c.closes;
        // The camera answers first with the challenge and then with the picture, so a second
        // challenge would never succeed.
        ScriptServer server({challenge, HttpReply("200 OK", kSnapshot)});
        TIdHTTP client(nullptr);
        Aim(client, server.Port(), "admin", "secret");
        client.Connect();
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Fetch(client), kSnapshot); }), "");

        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        // The first request carries no Authorization: credentials go out only after the camera
        // asks for them.
        EXPECT_TRUE(requests[0].Headers("Authorization").empty());
        ASSERT_EQ(requests[1].Headers("Authorization").size(), 1u);
        const std::string answer = requests[1].Header("Authorization");
        // The scheme is the token before the first space in the Authorization value.
        EXPECT_EQ(answer.substr(0, answer.find(' ')), c.scheme);
        if (std::string(c.scheme) == "Basic") EXPECT_EQ(answer, "Basic " + Base64("admin:secret"));
        else EXPECT_TRUE(DigestProves(answer, "admin", "secret", "n1", c.sha256)) << answer;
        // A camera that closes after its challenge must see the answer arrive on a second
        // connection, numbered 1 from 0; otherwise the same connection is reused.
        EXPECT_EQ(server.Connections(), c.closes ? 2 : 1);
        EXPECT_EQ(requests[1].connection, c.closes ? 1 : 0);
    }
}

TEST(HttpAuthTest, EachGetStartsAFreshHandshake) {
    auto challenge = [](const char* nonce) {
        return HttpReply(
            "401 Unauthorized", "",
            "WWW-Authenticate: Digest realm=\"camera\", nonce=\"" + std::string(nonce) + "\", qop=\"auth\"\r\n");
    };
    // Four replies are consumed in order across the two Gets, and each Get meets its own nonce.
    ScriptServer server({challenge("first"), HttpReply("200 OK", "1"), challenge("second"), HttpReply("200 OK", "2")});
    TIdHTTP client(nullptr);
    Aim(client, server.Port(), "admin", "secret");
    client.Connect();
    EXPECT_EQ(Fetch(client), "1");
    client.Connect();
    EXPECT_EQ(Fetch(client), "2");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // The second Get begins without an Authorization header rather than reusing the "first" nonce,
    // and its answer must prove the "second" nonce.
    EXPECT_TRUE(requests[2].Headers("Authorization").empty());
    EXPECT_TRUE(DigestProves(requests[3].Header("Authorization"), "admin", "secret", "second", false));
}

// Sent unasked, Basic credentials that get a 401 were refused; a user ID with ':' is never sent.
TEST(HttpAuthTest, BasicGoesUpFrontOnlyWhenTheRequestSaysSo) {
    // `requests` is how many requests the server must see. It is 0 when the user ID is refused
    // before anything is sent.
    const struct {
        const char* user;
        ScriptedReply reply;
        std::string message;
        int requests;
    } cases[] = {
        {"admin", HttpReply("200 OK", "a"), "", 1},
        {"admin", HttpReply("401 Unauthorized", "", kBasic), kRefused, 1},
        {"ad:min", HttpReply("200 OK", "a"), "The user ID contains ':', which Basic authentication cannot carry", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ScriptServer server({c.reply});
        TIdHTTP client(nullptr);
        Aim(client, server.Port(), c.user, "secret");
        // Makes the client send Basic credentials with the very first request, before any
        // challenge.
        client.Request->BasicAuthentication = true;
        EXPECT_EQ(ErrorOf([&] { Fetch(client); }), c.message);
        // In the 401 case a single request is expected: upfront credentials that are refused are
        // not tried again.
        ASSERT_EQ(static_cast<int>(server.Requests().size()), c.requests);
        if (c.requests) {
            EXPECT_EQ(server.Requests()[0].Header("Authorization"), "Basic " + Base64("admin:secret"));
        }
    }
}

// A camera may ask again once, when the nonce it gave went stale meanwhile; one that keeps
// asking has refused the credentials, however it says so.
TEST(HttpAuthTest, ACameraThatKeepsAskingHasRefusedTheCredentials) {
    // Reply n carries nonce "n<n>", and any reply after the first marks it stale when `stale` is
    // set.
    auto digest = [](int nonce, bool stale) {
        return HttpReply("401 Unauthorized", "",
                         "WWW-Authenticate: Digest realm=\"camera\", nonce=\"n" + std::to_string(nonce) +
                             "\", qop=\"auth\"" + (stale ? ", stale=true" : "") + "\r\n");
    };
    const struct {
        const char* name;
        std::function<ScriptedReply(int)> reply;  // to the request of that number, from 0
        std::string message;
        int requests;
    } cases[] = {
        {"stale once, then the picture",
         [&](int n) { return n < 2 ? digest(n, n == 1) : HttpReply("200 OK", kSnapshot); }, "", 3},
        {"stale every time", [&](int n) { return digest(n, n > 0); }, kRefused, 3},
        {"a new Digest challenge every time", [&](int n) { return digest(n, false); }, kRefused, 2},
        {"Basic every time", [&](int) { return HttpReply("401 Unauthorized", "", kBasic); }, kRefused, 2},
        {"stale every time, closing after each",
         [&](int n) {
             ScriptedReply r = digest(n, n > 0);
             r.close = true;
             return r;
         },
         kRefused, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbers the requests in arrival order for c.reply, starting at 0.
        std::atomic<int> count{0};
        ScriptServer server([&](const ScriptedRequest&) { return c.reply(count++); });
        TIdHTTP client(nullptr);
        Aim(client, server.Port(), "admin", "secret");
        client.Connect();
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Fetch(client), kSnapshot); }), c.message);
        const auto requests = server.Requests();
        ASSERT_EQ(static_cast<int>(requests.size()), c.requests);
        // Request i answers reply i-1, so a Digest answer must prove nonce "n<i-1>"; otherwise it
        // must be the Basic answer.
        for (std::size_t i = 1; i < requests.size(); ++i)
            EXPECT_TRUE(DigestProves(requests[i].Header("Authorization"), "admin", "secret",
                                     "n" + std::to_string(i - 1), false) ||
                        requests[i].Header("Authorization") == "Basic " + Base64("admin:secret"));
    }
}

// A camera whose schemes the client cannot answer gets no credentials, and the message names
// what it asked for instead of reading like a wrong password.
TEST(HttpAuthTest, NamesTheSchemesItCannotAnswer) {
    // The shared beginning of every message about a scheme the client cannot answer; each case
    // adds the scheme it names.
    const std::string unanswered = "HTTP/1.1 401 Unauthorized: the camera asks for ";
    const std::string digestSha512 =
        "WWW-Authenticate: Digest realm=\"camera\", nonce=\"n1\", qop=\"auth\", algorithm=SHA-512\r\n";
    // libcurl before 8.8 would answer SHA-512-256 with a SHA-256 hash, which no camera takes.
    const bool sha512256 = curl_version_info(CURLVERSION_NOW)->version_num >= 0x080800;
    const struct {
        const char* name;
        std::string challenge;
        std::string message;
    } cases[] = {
        {"Digest with SHA-512", digestSha512, unanswered + "Digest with SHA-512, which this program cannot answer"},
        {"Digest with SHA-512, then Basic", digestSha512 + kBasic,
         unanswered + "Digest with SHA-512, which this program cannot answer (it offers Digest with SHA-512 or Basic)"},
        {"an algorithm in quotes, with text no message should show",
         "WWW-Authenticate: Digest realm=\"c\", nonce=\"n\", algorithm=\"SHA-3\\\"<b>\"\r\n",
         unanswered + "Digest with SHA-3??b?, which this program cannot answer"},
        {"schemes it does not know", "WWW-Authenticate: Negotiate\r\nWWW-Authenticate: NTLM\r\n",
         unanswered + "Negotiate or NTLM authentication, which this program cannot answer"},
        {"several in one header, with a token68",
         "WWW-Authenticate: Negotiate abc/+==, Bearer realm=\"x\", error=\"y\"\r\n",
         unanswered + "Negotiate or Bearer authentication, which this program cannot answer"},
        {"no scheme at all", "",
         "HTTP/1.1 401 Unauthorized: the camera asks for no authentication scheme, so the user ID and password were "
         "not sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server({HttpReply("401 Unauthorized", "", c.challenge), HttpReply("200 OK", kSnapshot)});
        TIdHTTP client(nullptr);
        Aim(client, server.Port(), "admin", "secret");
        EXPECT_EQ(ErrorOf([&] { Fetch(client); }), c.message);
        // Only the challenge request reaches the camera, so credentials the client cannot answer
        // with are never sent.
        ASSERT_EQ(server.Requests().size(), 1u);
    }
    // These cases apply only with a libcurl older than 8.8, where SHA-512-256 is refused instead
    // of answered.
    const struct {
        const char* challenge;
        const char* offers;
    } sha512256Cases[] = {
        {"WWW-Authenticate: Digest realm=\"camera\", nonce=\"n1\", qop=\"auth\", algorithm=SHA-512-256\r\n", ""},
        // libcurl reads the Digest challenge's parameters over the Basic one to the line's end.
        {"WWW-Authenticate: Digest realm=\"c\", nonce=\"n\", Basic realm=\"x\", algorithm=SHA-512-256\r\n",
         " (it offers Digest with SHA-512-256 or Basic)"},
    };
    for (const auto& c : sha512256Cases) {
        // `break` skips the whole table at once when libcurl can hash SHA-512-256.
        if (sha512256) break;
        SCOPED_TRACE(c.challenge);
        ScriptServer server({HttpReply("401 Unauthorized", "", c.challenge), HttpReply("200 OK", kSnapshot)});
        TIdHTTP client(nullptr);
        Aim(client, server.Port(), "admin", "secret");
        EXPECT_EQ(ErrorOf([&] { Fetch(client); }),
                  unanswered + "Digest with SHA-512-256, which this program cannot answer" + c.offers);
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

// A user ID or password is carried inside one header whatever it holds, or refused before
// anything is sent.
TEST(HttpAuthTest, CredentialsCannotAddHeadersOrBreakTheirOwn) {
    // "Name: value" with a name of letters and dashes and a value without a line break.
    auto isHeaderLine = [](const std::string& line) {
        // A line that starts with ": " or has no ": " at all is not a header line.
        const std::size_t colon = line.find(": ");
        if (colon == 0 || colon == std::string::npos) return false;
        for (std::size_t i = 0; i < colon; ++i)
            if (!std::isalpha(static_cast<unsigned char>(line[i])) && line[i] != '-') return false;
        // Lines are split at CRLF, so a bare CR or LF still inside a line shows that a credential
        // broke its header.
        return line.find_first_of("\r\n") == std::string::npos;
    };
    // `refused` cases hold a control character. The NUL case's length is given explicitly so that
    // the byte and "ret" stay in the password.
    const struct {
        std::string user;
        std::string password;
        bool refused;
    } cases[] = {
        {"ad\"min", "se\"cret", false},
        {"ad\\\"min", "\"", false},
        {"ad:min", "se:cr:et", false},
        {"admin@camera", "p@ss#word", false},
        {"admin#1", "#", false},
        {"admin\r\nX-Injected: 1", "secret", true},
        {"admin", "secret\r\nX-Injected: 1", true},
        {"admin\n", "secret", true},
        {"admin", std::string("sec\0ret", 7), true},
    };
    const std::string colonRefused =
        "HTTP/1.1 401 Unauthorized: the user ID contains ':', which Basic authentication cannot carry";
    // Each case runs against both a Basic and a Digest camera, since each scheme carries the
    // credentials differently.
    for (const std::string& challenge : {kBasic, kDigestMd5}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(challenge + c.user + " / " + c.password);
            ScriptServer server({HttpReply("401 Unauthorized", "", challenge), HttpReply("200 OK", "in")});
            TIdHTTP client(nullptr);
            Aim(client, server.Port(), c.user, c.password);
            const std::string error = ErrorOf([&] { Fetch(client); });
            const auto requests = server.Requests();
            if (c.refused) {
                EXPECT_NE(error.find("contains a line break or other control character"), std::string::npos) << error;
                // Refused credentials stop the fetch before any connection is made.
                EXPECT_EQ(server.Connections(), 0);
                continue;
            }
            // Basic's "user:password" would be split at the user ID's own ':' (RFC 7617 §2).
            if (challenge == kBasic && c.user.find(':') != std::string::npos) {
                // Against Basic, a user ID with ':' still gets its first request out, but no
                // credentials follow it.
                EXPECT_EQ(error, colonRefused);
                ASSERT_EQ(requests.size(), 1u);
                EXPECT_TRUE(requests[0].Headers("Authorization").empty());
                continue;
            }
            EXPECT_EQ(error, "");
            ASSERT_EQ(requests.size(), 2u);
            const std::string& raw = requests[1].raw;
            std::size_t at = raw.find("\r\n") + 2;
            std::vector<std::string> names;
            // Walks the header lines after the request line until the empty line that ends the
            // headers.
            for (std::size_t end; (end = raw.find("\r\n", at)) != at; at = end + 2) {
                const std::string line = raw.substr(at, end - at);
                EXPECT_TRUE(isHeaderLine(line)) << line;
                names.push_back(line.substr(0, line.find(':')));
            }
            // The order and the count are both fixed: exactly these four lines, so no credential
            // can have added one.
            EXPECT_EQ(names, (std::vector<std::string>{"Host", "Authorization", "User-Agent", "Accept"}));
            const std::string answer = requests[1].Header("Authorization");
            if (challenge == kBasic) EXPECT_EQ(answer, "Basic " + Base64(c.user + ":" + c.password));
            else EXPECT_TRUE(DigestProves(answer, c.user, c.password, "n1", false)) << answer;
        }
    }
}

TEST(HttpAuthTest, CredentialsGoOnlyToTheCamerasHost) {
    // These two 401s answer first the redirected request and then the direct fetch to localhost.
    ScriptServer elsewhere({HttpReply("401 Unauthorized", "", kBasic), HttpReply("401 Unauthorized", "", kBasic)});
    ScriptServer camera(
        {HttpReply("401 Unauthorized", "", kBasic),
         HttpReply("302 Found", "", "Location: http://localhost:" + std::to_string(elsewhere.Port()) + "/x\r\n")});
    TIdHTTP client(nullptr);
    Aim(client, camera.Port(), "admin", "secret");
    // A redirect to another host takes no credentials along, and the message says why.
    EXPECT_EQ(ErrorOf([&] { Fetch(client); }),
              "HTTP/1.1 401 Unauthorized: the camera asks for a user ID and password, which are not sent to localhost "
              "port " +
                  std::to_string(elsewhere.Port()) + ", another host or port than the one they were typed for");
    ASSERT_EQ(camera.Requests().size(), 2u);
    // Credentials did reach the camera's own host, which proves that the refusal afterwards is
    // about the other host.
    EXPECT_EQ(camera.Requests()[1].Header("Authorization"), "Basic " + Base64("admin:secret"));
    // Nor does a URL naming another host than the one the credentials were given with.
    client.Port = elsewhere.Port();
    EXPECT_EQ(ErrorOf([&] { Fetch(client, "localhost"); }),
              "HTTP/1.1 401 Unauthorized: the camera asks for a user ID and password, which are not sent to localhost "
              "port " +
                  std::to_string(elsewhere.Port()) + ", another host or port than the one they were typed for");
    const auto requests = elsewhere.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Neither the redirected request nor the direct one carried credentials to the other server.
    for (const auto& r : requests) EXPECT_TRUE(r.Headers("Authorization").empty()) << r.raw;
}

// A redirect on the camera's own host keeps its credentials and its cookies, however the address
// was typed: the redirect names the host as libcurl writes it (a name in its ASCII form, an
// address in its shortest form), which is the same host all the same.
TEST(HttpAuthTest, ARedirectOnTheCamerasOwnHostKeepsItsCredentialsAndCookies) {
    NameServer names;
    // The test name server answers this ASCII name with loopback; each typed spelling of the name
    // must end up here.
    names.Set("xn--kmera-gra.example", {.ipv4 = {"127.0.0.1"}});
    // The resolver now asks the test server; this is undone at the end of the test.
    net::SetNameServers(names.Address());
    const auto camera = [](const std::string& location) {
        // A request that is not for /moved.jpg gets a redirect that sets a cookie. /moved.jpg
        // without credentials gets a Basic challenge, and with them the picture, which makes three
        // requests in all.
        return ScriptServer::Responder([location](const ScriptedRequest& request) {
            if (request.RequestLine().find("/moved.jpg") == std::string::npos)
                return HttpReply("302 Found", "", "Location: " + location + "\r\nSet-Cookie: session=1; Path=/\r\n");
            if (request.Header("Authorization").empty()) return HttpReply("401 Unauthorized", "", kBasic);
            return HttpReply("200 OK", "picture");
        });
    };
    const struct {
        std::string typed;
        bool ipv6;
        std::string location;  // "PORT" stands for the camera's port
    } cases[] = {
        {"127.0.0.1", false, "/moved.jpg"},
        {"127.1", false, "/moved.jpg"},
        {"0x7f.0.0.1", false, "/moved.jpg"},
        {"127.1", false, "http://127.0.0.1:PORT/moved.jpg"},
        {"k\u00e4mera.example", false, "/moved.jpg"},
        {"K\u00c4MERA.example", false, "http://xn--kmera-gra.example:PORT/moved.jpg"},
        {"::1", true, "/moved.jpg"},
        {"0:0::1", true, "/moved.jpg"},
        {"[0:0:0:0:0:0:0:1]", true, "/moved.jpg"},
    };
    for (const auto& c : cases) {
        // Each case runs both with Connect before Get and with Get alone.
        for (const bool connectFirst : {true, false}) {
            SCOPED_TRACE(c.typed + " to " + c.location + (connectFirst ? ", Connect" : ", Get alone"));
            std::string location = c.location;
            // The responder reads `location` by reference, so the PORT substitution made just
            // below, once the server's port is known, is seen by the requests that come later.
            ScriptServer server(
                ScriptServer::Responder([&](const ScriptedRequest& request) { return camera(location)(request); }),
                c.ipv6);
            if (location.find("PORT") != std::string::npos)
                location.replace(location.find("PORT"), 4, std::to_string(server.Port()));
            TIdHTTP client(nullptr);
            Aim(client, server.Port(), "admin", "secret");
            // Replaces Aim's loopback host with the spelling under test, so the redirect's host
            // must be matched against that spelling.
            client.Host = c.typed;
            EXPECT_EQ(ErrorOf([&] {
                          if (connectFirst) client.Connect();
                          EXPECT_EQ(Fetch(client), "picture");
                      }),
                      "");
            const auto requests = server.Requests();
            EXPECT_EQ(requests.size(), 3u);
            // Skips the indexed checks that follow when fewer than three requests arrived, since
            // they would read past the end.
            if (requests.size() != 3) continue;
            EXPECT_EQ(requests[2].Header("Authorization"), "Basic " + Base64("admin:secret"));
            // The redirected request carries the cookie set with the redirect, and the retry with
            // credentials carries it too.
            EXPECT_EQ(requests[1].Header("Cookie"), "session=1");
            EXPECT_EQ(requests[2].Header("Cookie"), "session=1");
        }
    }
    // Clears the name servers set above, so later tests in this process do not ask this test's
    // server.
    net::SetNameServers("");
}

}  // namespace
