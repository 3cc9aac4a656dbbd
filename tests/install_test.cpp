// The installed files, checked with the tools the desktop and Debian check them with: an
// install of the build into a folder of the build tree.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

const fs::path kPrefix = CAMVIEW_BINARY_DIR "/tests/install";

struct Outcome {
    int status;
    std::string output;
};

/// Runs `command` through the shell; its exit status and what it printed on both outputs.
Outcome Shell(const std::string& command) {
    Outcome outcome{-1, ""};
    std::FILE* pipe = popen(("(" + command + ") 2>&1").c_str(), "r");
    if (!pipe) return outcome;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::error_code ignored;
        fs::remove_all(kPrefix, ignored);
        install = new Outcome(
            Shell("'" CAMVIEW_CMAKE_COMMAND "' --install '" CAMVIEW_BINARY_DIR "' --prefix " + Quoted(kPrefix)));
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(kPrefix, ignored);
        delete install;
    }
    void SetUp() override { ASSERT_EQ(install->status, 0) << install->output; }
    static Outcome* install;
};
Outcome* InstallTest::install = nullptr;

TEST_F(InstallTest, EveryProgramHasAManualPageThatManReadsWithoutAWarning) {
    int programs = 0;
    for (const auto& entry : fs::directory_iterator(kPrefix / "bin")) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ++programs;
        const fs::path page = kPrefix / "share/man/man1" / (name + ".1.gz");
        ASSERT_TRUE(fs::exists(page));
        // As lintian reads them: every warning of man and groff is on the error output.
        const Outcome man =
            Shell("LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z " + Quoted(page) + " >/dev/null");
        EXPECT_EQ(man.status, 0);
        EXPECT_EQ(man.output, "");
    }
    EXPECT_GE(programs, 1);
}

TEST_F(InstallTest, DesktopEntryIsValid) {
    const Outcome check = Shell("desktop-file-validate " + Quoted(kPrefix / "share/applications/camview.desktop"));
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.output, "");
}

TEST_F(InstallTest, MetainfoIsValidButForItsPlainId) {
    // The id is the desktop entry's name, not a reverse domain name: the project owns no domain.
    const Outcome check =
        Shell("appstreamcli validate --no-net " + Quoted(kPrefix / "share/metainfo/camview.metainfo.xml"));
    std::string issues;
    for (std::size_t at = 0; at < check.output.size();) {
        const std::size_t end = std::min(check.output.find('\n', at), check.output.size());
        const std::string line = check.output.substr(at, end - at);
        if (line.size() > 2 && line[1] == ':' && line.find("cid-desktopapp-is-not-rdns") == std::string::npos)
            issues += line + "\n";
        at = end + 1;
    }
    EXPECT_NE(check.status, 127) << check.output;
    EXPECT_EQ(issues, "") << check.output;
}

}  // namespace
