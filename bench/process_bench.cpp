// Figures that need a process of their own: peak memory while showing one snapshot, and the
// time from process start to the first painted window.
#include "bench/benches.h"

#include "bench/timing.h"
#include "camera/snapshot.h"
#include "picture/picture_area.h"
#include "tests/support/lighttpd_server.h"
#include "platform/window/application.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

// The parent's environment is passed on to every spawned child.
extern char** environ;

namespace {

// A field of /proc/self/status, in KiB.
long StatusKiB(const char* field) {
    // Returns the number after the field's name on the first line that starts with it; stol skips
    // the whitespace and stops at " kB", so "VmRSS:   123456 kB" gives 123456. It returns -1 when
    // no line matches.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// Runs `self` with `args` and returns what it printed.
std::string RunChild(const std::string& self, std::vector<std::string> args) {
    // The program's path becomes argv[0], so args[1] is the mode flag that the failure message
    // names.
    args.insert(args.begin(), self);
    std::vector<char*> argv;
    // The pointers point into the strings in args, which outlive the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and the child closes the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("spawn failed");
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so read returns 0 once the child has exited and closed its
    // copy; otherwise the loop below would never end.
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal or exiting with a nonzero code raises, and its output is
    // discarded.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("child failed: " + args[1]);
    return text;
}

std::string File(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

int MemoryChild(int width, int warmPort, int port) {
    int argc = 1;
    char name[] = "camview-bench";
    char* argv[] = {name, nullptr};
    TApplication application(argc, argv);
    application.Initialize();
    std::string error;
    // Connect's messages are kept instead of being shown; only the last one is reported.
    application.MessageSink = [&](const std::string& m) { error = m; };
    TForm1 form(nullptr);
    ShowExposed(form);
    // Each show sets the address and port, clicks Connect, forces a repaint so the decode happens,
    // and handles the events left waiting.
    auto show = [&](int from) {
        form.Edit1->SetText("127.0.0.1");
        form.Edit2->SetText(std::to_string(from));
        form.Button1->Click();
        form.Image1->Widget()->repaint();
        QApplication::processEvents();
    };
    // The program's steady state: a small snapshot already shown, every library initialised.
    show(warmPort);
    const long baseline = StatusKiB("VmRSS:");
    // Writing 5 to clear_refs resets the VmHWM peak to the current resident size, so the VmHWM
    // read later covers only the second snapshot.
    std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again from here
    show(port);
    if (!error.empty()) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    // The child fails without printing a figure if the graphic's width is not the one asked for or
    // the picture was not decoded.
    if (form.Image1->Picture()->Graphic()->Width() != width || !ShowsDecodedPicture(*form.Image1)) return 1;
    std::printf("%ld %ld\n", baseline, StatusKiB("VmHWM:"));
    return 0;
}

// The printed figure is the child's NowMs at its first paint minus the parent's NowMs taken just
// before the spawn.
int StartupChild(double parentStartMs) {
    int argc = 1;
    char name[] = "camview-bench";
    char* argv[] = {name, nullptr};
    TApplication application(argc, argv);
    application.Initialize();
    application.CreateForm(&Form1);
    // An event filter sees the first paint of the window or of any widget in it arrive (the
    // controls, in a scroll area, may cover the window whole); the timer fires once it is done.
    struct FirstPaint : QObject {
        double start;
        bool seen = false;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint && !seen && o->isWidgetType() &&
                static_cast<QWidget*>(o)->window() == Form1->Window()) {
                seen = true;
                // Printing waits on a zero timer so the paint event is handled first; quit then
                // ends Run.
                QTimer::singleShot(0, [this] {
                    std::printf("%.3f\n", NowMs() - start);
                    QApplication::quit();
                });
            }
            // Returning false passes every event, the paint included, on to its target.
            return false;
        }
    } watcher;
    watcher.start = parentStartMs;
    QCoreApplication::instance()->installEventFilter(&watcher);
    application.Run();
    // Form1 is cleared because the application object takes the window with it.
    Form1 = nullptr;
    return 0;
}

void ProcessBenches(const std::string& self, const std::vector<Snapshot>& snapshots, std::vector<BenchRow>& rows) {
    constexpr double kMiB = 1024.0 * 1024.0;
    LighttpdServer::Options warmOptions;
    // The warm server always serves a 640x480 snapshot, so each child reaches the same steady
    // state before it is measured.
    warmOptions.files[kSnapshotPath] = File(MakeSnapshots({"640x480"}).front().jpeg);
    LighttpdServer warm(warmOptions);
    for (const Snapshot& s : snapshots) {
        LighttpdServer::Options options;
        options.files[kSnapshotPath] = File(s.jpeg);
        LighttpdServer camera(options);
        long baseline = 0, peak = 0;
        const std::string out = RunChild(self, {"--memory-child", std::to_string(s.width), std::to_string(warm.Port()),
                                                std::to_string(camera.Port())});
        if (std::sscanf(out.c_str(), "%ld %ld", &baseline, &peak) != 2)
            throw std::runtime_error("memory child: " + out);
        const double compressed = s.jpeg.size() / kMiB;
        // The bitmap is estimated at 3 bytes per pixel; 7680x4320 gives 99,532,800 bytes, about
        // 94.9 MiB.
        const double bitmap = s.Pixels() * 3 / kMiB;
        const double copy = double(kPictureAreaWidth) * kPictureAreaHeight * 4 / kMiB;
        const double base = baseline / 1024.0;
        // The reference is the baseline plus the compressed bytes and the bitmap; the absolute
        // limit allows twice the compressed size, 1.1 times the bitmap and the 4-byte-per-pixel
        // area copy.
        BenchRow row{"peak memory",
                     s.Name(),
                     peak / 1024.0,
                     "MiB",
                     base + compressed + bitmap,
                     "baseline + compressed + bitmap",
                     base + 2 * compressed + 1.1 * bitmap + copy};
        row.limitIsRatio = false;
        rows.push_back(row);
    }

    std::vector<double> times;
    // Ten start-ups are sorted, and the element at index 5 becomes the figure against an absolute
    // 200 ms target.
    for (int i = 0; i < 10; ++i) {
        char start[32];
        std::snprintf(start, sizeof start, "%.3f", NowMs());
        times.push_back(std::stod(RunChild(self, {"--startup-child", start})));
    }
    std::sort(times.begin(), times.end());
    BenchRow row{"start-up to first paint", "window", times[times.size() / 2], "ms", 0, "", 200};
    row.limitIsRatio = false;
    rows.push_back(row);
}
