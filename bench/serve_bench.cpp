// How long the window goes unserved while Connect waits: a click on Connect to a camera that
// holds the last bytes of its JPEG for 12 s, and to one whose JPEG takes about 5 s to decode.
// A 1 ms timer runs meanwhile; timers fire only when the window's events are handled, so the
// longest gap between two of its ticks is the longest the window system went unanswered.
#include "bench/benches.h"

#include "bench/timing.h"
#include "picture/jpeg_image.h"
#include "platform/memory_stream.h"
#include "platform/window/application.h"
#include "tests/support/jpeg_maker.h"
#include "tests/support/script_server.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QTimer>

#include <cmath>
#include <stdexcept>

namespace {

struct Served {
    double longestGapMs = 0;
    double totalMs = 0;
};

// Clicks Connect on `form` to `camera` and returns the longest gap between the timer's ticks
// from the click to the picture's first paint.
Served LongestGap(TForm1& form, const ScriptServer& camera) {
    form.Edit1->SetText("127.0.0.1");
    form.Edit2->SetText(std::to_string(camera.Port()));
    std::vector<std::string> errors;
    auto sink = std::exchange(Application->MessageSink, [&](const std::string& m) { errors.push_back(m); });
    double last = 0, longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = NowMs();
        if (last > 0) longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(1);
    const double start = NowMs();
    last = start;
    form.Button1->Click();
    const double total = NowMs() - start;
    tick.stop();
    QApplication::processEvents();
    Application->MessageSink = sink;
    if (!errors.empty()) throw std::runtime_error("Connect failed: " + errors.front());
    if (!ShowsDecodedPicture(*form.Image1)) throw std::runtime_error("Connect ended without its first paint");
    return {longest, total};
}

// A JPEG whose decode takes about `ms` on this machine: arithmetic-coded coefficients that are
// all large cost the decoder the same for every pixel, so a small one measures the rate.
Bytes SlowToDecode(double ms) {
    const int probe = 512;
    Bytes small = LargeCoefficients(probe, probe, 16384);
    TMemoryStream stream;
    stream.Write(small.data(), small.size());
    stream.SetPosition(0);
    TJPEGImage image;
    image.LoadFromStream(stream);
    const double start = NowMs();
    image.MakeBitmap();
    const double perPixel = (NowMs() - start) / (double(probe) * probe);
    const int side = std::min(16384, int(std::sqrt(ms / perPixel)) / 16 * 16);
    return LargeCoefficients(side, side, 16384);
}

}  // namespace

void ServeBenches(std::vector<BenchRow>& rows) {
    TForm1 form(nullptr);
    ShowExposed(form);

    // The camera sends all but the last 60 bytes at once, then one every 200 ms.
    ScriptedReply held = JpegReply(MakeJpeg({.width = 640, .height = 480}));
    held.trickleMs = 200;
    held.trickleFrom = held.bytes.size() - 60;
    ScriptServer slowCamera({held});
    const Served fetch = LongestGap(form, slowCamera);
    rows.push_back({"window unserved, fetch", "12 s", fetch.longestGapMs, "ms", 0, "", 100, false});
    rows.push_back({"  the fetch", "12 s", fetch.totalMs, "ms", 0, "", 0});

    ScriptServer slowPicture({JpegReply(SlowToDecode(5000))});
    const Served decode = LongestGap(form, slowPicture);
    rows.push_back({"window unserved, decode", "5 s", decode.longestGapMs, "ms", 0, "", 1000, false});
    rows.push_back({"  the fetch and decode", "5 s", decode.totalMs, "ms", 0, "", 0});
}
