// Replays what the fuzzers found (tests/fixtures/fuzz/) and their seeds through the same code
// the fuzz targets run, in the ordinary and the sanitizer builds.
#define FUZZ_INPUTS_THROW
#include "tests/fuzz/fuzz_inputs.h"
#include "tests/fuzz/jpeg_seeds.h"
#include "tests/fuzz/name_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// A folder that is missing or empty fails the test: it would replay nothing and pass.
std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    EXPECT_FALSE(files.empty()) << "no files in " << folder;
    std::sort(files.begin(), files.end());
    return files;
}

void ReplayOne(const std::string& name, const std::string& bytes, void (*target)(const std::uint8_t*, std::size_t)) {
    SCOPED_TRACE(name);
    try {
        target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } catch (const fuzz::BrokenPromise& broken) {
        ADD_FAILURE() << broken.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "escaped: " << error.what();
    }
}

void Replay(const std::vector<fs::path>& files, void (*target)(const std::uint8_t*, std::size_t)) {
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        ReplayOne(file.string(), {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, target);
    }
}

const fs::path kSource = CAMVIEW_SOURCE_DIR;

TEST(FuzzRegression, JpegFindingsAndSeedsLoadAndPaintWithoutHarm) {
    Replay(FilesIn(kSource / "tests/fixtures/fuzz/jpeg"), fuzz::FuzzJpeg);
    for (const auto& [name, jpeg] : JpegSeeds()) ReplayOne(name, std::string(jpeg.begin(), jpeg.end()), fuzz::FuzzJpeg);
}

TEST(FuzzRegression, HttpFindingsAndSeedsAreHandledWithoutHarm) {
    auto files = FilesIn(kSource / "tests/fixtures/fuzz/http");
    const auto seeds = FilesIn(kSource / "tests/fuzz/corpus/http");
    files.insert(files.end(), seeds.begin(), seeds.end());
    Replay(files, fuzz::FuzzHttp);
}

// The name readers' seeds and findings, read here without glibc's side (the fuzz targets
// compare with it in a namespace of their own; what it found is in name_services_test's tables).
TEST(FuzzRegression, NameReaderFindingsAndSeedsAreReadWithoutHarm) {
    const std::pair<const char*, void (*)(const std::uint8_t*, std::size_t)> targets[] = {
        {"resolv_conf", fuzz::FuzzResolvConf}, {"nsswitch", fuzz::FuzzNsswitch},    {"hosts", fuzz::FuzzHostsFile},
        {"address", fuzz::FuzzAddressText},    {"challenge", fuzz::FuzzChallenges},
    };
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(name);
        auto files = FilesIn(kSource / "tests/fuzz/corpus" / name);
        if (fs::is_directory(kSource / "tests/fixtures/fuzz" / name)) {
            const auto findings = FilesIn(kSource / "tests/fixtures/fuzz" / name);
            files.insert(files.end(), findings.begin(), findings.end());
        }
        Replay(files, target);
    }
}

// A fuzz finding: libcurl decodes %XX in a host name, so a host with a percent sign would have
// been looked up under another name than the one the credentials were matched against. An
// IPv6 zone keeps its percent sign.
TEST(FuzzRegression, AUrlHostWithAPercentSignIsRefused) {
    EXPECT_THROW(http::ParseUrl("http://%63amera/cgi-bin/viewer/video.jpg", true), Exception);
    EXPECT_EQ(http::ParseUrl("http://fe80::1%eth0/cgi-bin/viewer/video.jpg", true).host, "fe80::1%eth0");
}

}  // namespace
