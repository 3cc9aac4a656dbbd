// Opening the full-size window of a picture the area has painted, beside that first paint.
#include "bench/benches.h"

#include "bench/timing.h"
#include "picture/full_size_window.h"
#include "picture/jpeg_image.h"
#include "picture/picture_area.h"

#include <QApplication>
#include <QPainter>
#include <QThread>
#include <QWindow>

#include <stdexcept>

void FullSizeBenches(const std::vector<Snapshot>& snapshots, std::vector<BenchRow>& rows) {
    const QSize area(kPictureAreaWidth, kPictureAreaHeight);
    for (const Snapshot& s : snapshots) {
        // Only snapshots at least 1920 pixels wide get a row; smaller ones are skipped.
        if (s.width < 1920) continue;
        const int runs = RunsFor(s.Pixels());
        std::vector<double> paint, open;
        for (int i = 0; i < runs; ++i) {
            // Each run loads a new graphic from its own stream, so the paint timed below always
            // includes a decode rather than reusing a bitmap from an earlier run.
            TMemoryStream stream;
            stream.Write(s.jpeg.data(), s.jpeg.size());
            stream.SetPosition(0);
            TJPEGImage jpeg;
            jpeg.LoadFromStream(stream);
            QImage target(area, QImage::Format_RGB32);
            double t0 = NowMs();
            {
                QPainter painter(&target);
                jpeg.Draw(painter, QRect(QPoint(), area));
            }
            paint.push_back(NowMs() - t0);
            // From the double-click's handler to the window's first paint on the screen, the
            // picture shared with the area's decode.
            t0 = NowMs();
            FullSizeWindow window;
            // The window is given the picture the area's Draw has just decoded, so opening it
            // should cost no second decode.
            window.SetPicture(jpeg.DecodedPicture(), "bench");
            window.show();
            const double deadline = t0 + 5000;
            // Polls for up to 5 s after t0, handling events in 10 ms slices, until the window is
            // exposed.
            while (!(window.windowHandle() && window.windowHandle()->isExposed()) && NowMs() < deadline) {
                QApplication::processEvents(QEventLoop::AllEvents, 10);
                QThread::msleep(1);
            }
            if (!window.windowHandle()->isExposed()) throw std::runtime_error("the full-size window did not appear");
            // Forcing the viewport's repaint makes the window's first paint happen inside the
            // timed span.
            window.viewport()->repaint();
            open.push_back(NowMs() - t0);
            // The run fails if opening the window decoded the JPEG again.
            if (jpeg.DecodeCount() != 1) throw std::runtime_error("the full-size window decoded again");
        }
        // The median open time is held against the median first paint in the area, with no target
        // (limit 0).
        rows.push_back(
            {"full-size window open", s.Name(), MedianOf(open), "ms", MedianOf(paint), "the area's first paint", 0});
    }
}
