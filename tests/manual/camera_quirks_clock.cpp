// Click to picture against the cameras tests/manual/quirk_camera.py serves: the real window on
// Qt's offscreen platform, the client's own limits (10 s to connect, 15 s without data, 60 s for
// the request), one Connect per port. Prints, per port, the time from the click to the end of
// the command (the picture area's first paint included) and the picture's size or the message.
// Not run by CTest: tests/manual/camera-quirks.sh starts the camera and runs it.
#include "tests/support/camera_window.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

class CameraQuirksClock : public CameraWindowTest {
protected:
    void SetUp() override { ShowWindow(10000, 15000); }
};

TEST_F(CameraQuirksClock, EachPort) {
    const char* ports = std::getenv("CAMVIEW_QUIRK_PORTS");
    if (!ports) GTEST_SKIP() << "CAMVIEW_QUIRK_PORTS names no ports";
    std::istringstream list(ports);
    for (std::string port; std::getline(list, port, ',');) {
        TypeSettings("127.0.0.1", std::stoi(port));
        form->IdHTTP1->TransferTimeout = 60000;
        QElapsedTimer timer;
        timer.start();
        const auto messages = Connect();
        const long long elapsed = timer.elapsed();
        const TGraphic* shown = ShownGraphic();
        std::string outcome = shown && shown->Width() > 0
                                  ? "picture " + std::to_string(shown->Width()) + "x" + std::to_string(shown->Height())
                                  : "no picture";
        for (const std::string& message : messages) outcome += "; message: " + message;
        std::printf("%s\t%lld ms\t%s\n", port.c_str(), elapsed, outcome.c_str());
        std::fflush(stdout);
        form->Image1->Picture()->Assign(nullptr);
    }
}

}  // namespace
