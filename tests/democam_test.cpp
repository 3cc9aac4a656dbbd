// The demo camera (tools/democam): a real lighttpd on loopback serving the test card behind
// Digest authentication, fetched here with libcurl directly.
#include "camera/snapshot.h"
#include "tests/support/loopback.h"
#include "tests/support/democam.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <jpeglib.h>  // needs FILE and size_t declared first

namespace {

// Chooses what Fetch hands libcurl: None sets no credentials at all, so the server's first 401 is
// the final response; Digest and Basic each allow just that one scheme.
enum class Auth { None, Digest, Basic };

// Everything Fetch gathers from one transfer; status stays 0 when the transfer itself fails, so a
// test seeing 0 knows no answer arrived.
struct Response {
    long status = 0;
    std::string contentType;
    std::vector<std::string> challenges;  // WWW-Authenticate values of the final response
    std::string body;
};

// libcurl write callback: returning size * count reports every byte as taken, and any other count
// would make libcurl abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// libcurl header callback, called once per header line, the status line included. A Digest fetch
// sees two responses (the 401, then the answer to the retry), so clearing on each status line
// leaves only the final response's challenges.
size_t CollectChallenge(char* data, size_t size, size_t count, void* target) {
    auto* response = static_cast<Response*>(target);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) response->challenges.clear();  // a new response begins
    const std::string name = "WWW-Authenticate: ";
    // The name is matched case-insensitively but needs exactly one space after the colon. The
    // substring drops the line end: for "WWW-Authenticate: Basic\r\n" the last non-CR/LF character
    // is at 22, so 22 + 1 - 18 gives the five characters "Basic".
    if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0)
        response->challenges.push_back(line.substr(name.size(), line.find_last_not_of("\r\n") + 1 - name.size()));
    return size * count;
}

// One GET to loopback. When the handle cannot be made or the transfer fails, status and content
// type stay empty, though the header callback may already have stored challenges.
Response Fetch(int port, const std::string& path, Auth auth, const std::string& user = "",
               const std::string& password = "") {
    Response response;
    CURL* curl = curl_easy_init();
    if (!curl) return response;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // "*" turns off any proxy for every host, so a proxy set in the environment cannot come
    // between the test and the loopback server.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectChallenge);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
    if (auth != Auth::None) {
        // With only Digest allowed, libcurl first asks without credentials and answers the 401's
        // challenge on a second request; with only Basic it sends the user and password in the
        // clear on the first.
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, auth == Auth::Digest ? CURLAUTH_DIGEST : CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    }
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        const char* type = nullptr;
        // The string belongs to the handle and is freed by curl_easy_cleanup, so it is copied
        // before that call.
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        if (type) response.contentType = type;
    }
    curl_easy_cleanup(curl);
    return response;
}

// base comes first so that the jpeg_error_mgr pointer libjpeg passes to error_exit can be cast
// back to the whole struct and its jump buffer.
struct JpegFailure {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

/// Decodes the whole of `data`; the picture's width and height, or nullopt when libjpeg fails.
/// Only plain C data lives in this function, since a longjmp skips destructors.
std::optional<std::pair<int, int>> DecodeJpeg(const std::string& data) {
    jpeg_decompress_struct cinfo;
    JpegFailure failure;
    cinfo.err = jpeg_std_error(&failure.base);
    // libjpeg's default error_exit ends the process; this capture-less lambda, usable as a plain
    // function pointer, jumps back to the setjmp below instead, which turns any fatal decoding
    // error into nullopt.
    failure.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1); };
    // Keeps libjpeg's warnings out of the test output.
    failure.base.emit_message = [](j_common_ptr, int) {};
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // Static, so 64 KiB stays off the stack; one 640-pixel RGB row needs 1920 bytes. The check
    // below refuses a wider row, e.g. 30000 × 3 = 90000 bytes, rather than overrun it.
    static unsigned char row[1 << 16];
    JSAMPROW rows[1] = {row};
    if (cinfo.output_width * cinfo.output_components > sizeof row) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
    jpeg_finish_decompress(&cinfo);
    const std::pair<int, int> size(cinfo.output_width, cinfo.output_height);
    jpeg_destroy_decompress(&cinfo);
    return size;
}

}  // namespace

// One camera for the tests that only fetch from it.
class DemoCameraTest : public ::testing::Test {
protected:
    // One camera serves the whole suite and is deleted after its last test. SetUp fails each test
    // with the camera's announcement when it never started, rather than letting it fetch from a
    // dead port.
    static void SetUpTestSuite() { camera = new DemoCamera(); }
    static void TearDownTestSuite() { delete camera; }
    void SetUp() override { ASSERT_TRUE(camera->Started()) << "announced: " << camera->announcement; }
    static DemoCamera* camera;
};
DemoCamera* DemoCameraTest::camera = nullptr;

TEST_F(DemoCameraTest, AnnouncesTheDemoCredentials) {
    EXPECT_EQ(camera->user, "demo");
    EXPECT_EQ(camera->password, "camview");
}

// Two fetches with the right Digest credentials: each must be a 640×480 JPEG, and the two bodies
// must differ, which a server handing out one stored file would fail.
TEST_F(DemoCameraTest, ServesAFreshJpegTestCardForEachRequest) {
    std::vector<std::string> bodies;
    for (int i = 0; i < 2; ++i) {
        const Response r = Fetch(camera->port, kSnapshotPath, Auth::Digest, "demo", "camview");
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.contentType, "image/jpeg");
        EXPECT_EQ(DecodeJpeg(r.body), std::make_pair(640, 480));
        bodies.push_back(r.body);
    }
    EXPECT_NE(bodies[0], bodies[1]);
}

struct Refusal {
    const char* what;
    Auth auth;
    const char* user;
    const char* password;
};

// Basic carrying the right credentials must be refused as well. Every refusal must carry exactly
// two challenges in a fixed order, and its body must not decode as a JPEG.
TEST_F(DemoCameraTest, RefusesAnythingButDigestWithTheRightCredentials) {
    const Refusal cases[] = {
        {"no credentials", Auth::None, "", ""},
        {"wrong password", Auth::Digest, "demo", "wrong"},
        {"unknown user", Auth::Digest, "intruder", "camview"},
        {"right credentials in the clear", Auth::Basic, "demo", "camview"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        const Response r = Fetch(camera->port, kSnapshotPath, c.auth, c.user, c.password);
        EXPECT_EQ(r.status, 401);
        EXPECT_FALSE(DecodeJpeg(r.body));
        // Clients that pick the first challenge get SHA-256; MD5 stays on offer for older ones.
        ASSERT_EQ(r.challenges.size(), 2u);
        EXPECT_NE(r.challenges[0].find("Digest "), std::string::npos) << r.challenges[0];
        EXPECT_NE(r.challenges[0].find("algorithm=SHA-256"), std::string::npos) << r.challenges[0];
        EXPECT_NE(r.challenges[1].find("algorithm=MD5"), std::string::npos) << r.challenges[1];
    }
}

// The right credentials still get only 403 or 404 for any other path, whichever the server picks.
TEST_F(DemoCameraTest, ServesNothingButTheSnapshot) {
    // The server's own files (configuration, password file, counter) sit beside its document root.
    for (const char* path : {"/", "/lighttpd.conf", "/users", "/counter", "/cgi-bin/viewer/", "/video.jpg"}) {
        SCOPED_TRACE(path);
        const long status = Fetch(camera->port, path, Auth::Digest, "demo", "camview").status;
        EXPECT_TRUE(status == 403 || status == 404) << "status " << status;
    }
}

// The chosen user and password must replace the defaults, not join them: the default ones then get
// a 401. The announcement must match exactly.
TEST(DemoCameraOptions, PortUserAndPasswordCanBeChosen) {
    const int port = FreeLoopbackPort();
    DemoCamera camera({"--port", std::to_string(port), "--user", "alice", "--password", "s3cret"});
    ASSERT_TRUE(camera.Started()) << "announced: " << camera.announcement;
    EXPECT_EQ(camera.announcement,
              "democam: address 127.0.0.1 port " + std::to_string(port) + " user alice password s3cret");
    EXPECT_EQ(Fetch(port, kSnapshotPath, Auth::Digest, "alice", "s3cret").status, 200);
    EXPECT_EQ(Fetch(port, kSnapshotPath, Auth::Digest, "demo", "camview").status, 401);
}

// Holds a listening socket on a loopback port the kernel picks (sin_port left 0, then read back by
// getsockname). It stays open until the end, so the camera asked for that port must report failure
// and exit with a nonzero status.
TEST(DemoCameraOptions, ATakenPortIsAnErrorNotAHang) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(s, 1), 0);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);

    DemoCamera camera({"--port", std::to_string(ntohs(address.sin_port))});
    EXPECT_FALSE(camera.Started()) << "announced: " << camera.announcement;
    const std::optional<int> status = camera.Exit();
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    close(s);
}

// For each signal: files exist while the server runs; after Stop returns 0 the port refuses
// connections and the directory is empty. The directory must still exist, as is_empty throws for a
// missing path.
TEST(DemoCameraStop, ASignalStopsTheServerAndRemovesItsFiles) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        DemoCamera camera;
        ASSERT_TRUE(camera.Started()) << "announced: " << camera.announcement;
        EXPECT_FALSE(std::filesystem::is_empty(camera.TempDir()));
        EXPECT_EQ(camera.Stop(signal), 0);
        EXPECT_FALSE(LoopbackAccepts(camera.port));
        EXPECT_TRUE(std::filesystem::is_empty(camera.TempDir()));
    }
}

// Polls up to 60 times, 50 ms apart (about 3 s), for the port to close. The files must still be
// there while camera lives; the directory must be gone once camera is destroyed at the closing
// brace.
TEST(DemoCameraStop, AServerDoesNotOutliveAKilledScript) {
    std::string tmpdir;
    {
        DemoCamera camera;
        ASSERT_TRUE(camera.Started()) << "announced: " << camera.announcement;
        tmpdir = camera.TempDir();
        // Only a status is required here, not 0, since a killed script does not exit normally.
        ASSERT_TRUE(camera.Stop(SIGKILL).has_value());
        // The script could clean nothing up; its server is stopped by the system.
        bool stopped = false;
        for (int i = 0; i < 60 && !stopped; ++i) {
            stopped = !LoopbackAccepts(camera.port);
            if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(std::filesystem::is_empty(tmpdir));
    }
    // Nor do its files, the password among them, outlive the test.
    EXPECT_FALSE(std::filesystem::exists(tmpdir));
}
