// Decode, first paint and repaint of each snapshot size, each beside its reference.
#include "bench/benches.h"

#include "bench/reference_decode.h"
#include "bench/timing.h"
#include "picture/jpeg_image.h"
#include "picture/picture_area.h"
#include "picture/stretch.h"

#include <QImage>
#include <QPainter>

#include <stdexcept>

namespace {

const QSize kArea(kPictureAreaWidth, kPictureAreaHeight);

// The snapshot as the Connect command leaves it: a new graphic holding the compressed bytes.
// The graphic before it is released first, as the window releases the picture it replaces.
struct Loaded {
    explicit Loaded(const Snapshot& s) { stream.Write(s.jpeg.data(), s.jpeg.size()); }
    TJPEGImage& Next() {
        jpeg.reset();
        stream.SetPosition(0);
        jpeg = std::make_unique<TJPEGImage>();
        jpeg->LoadFromStream(stream);
        return *jpeg;
    }
    TMemoryStream stream;
    std::unique_ptr<TJPEGImage> jpeg;
};

}  // namespace

void DecodeBenches(const std::vector<Snapshot>& snapshots, std::vector<BenchRow>& rows) {
    for (const Snapshot& s : snapshots) {
        const int runs = RunsFor(s.Pixels());
        ReferenceDecoder reference;
        if (!reference.Decode(s.jpeg)) throw std::runtime_error("reference decode failed");
        Loaded loaded(s);
        QImage target(kArea, QImage::Format_RGB32);
        // The area on a screen scaled 2x: 642 x 482 device pixels.
        QImage target2x(kArea * 2, QImage::Format_RGB32);
        target2x.setDevicePixelRatio(2);

        // 1. Decode into the bitmap, and the first paint (decode and stretch into the area) at
        // ratios 1 and 2, each of a graphic just loaded, interleaved with the reference decode.
        std::vector<double> decode, paint, paint2x, ref;
        for (int i = 0; i < runs; ++i) {
            TJPEGImage& forDecode = loaded.Next();
            double t0 = NowMs();
            forDecode.MakeBitmap();
            decode.push_back(NowMs() - t0);
            TJPEGImage& forPaint = loaded.Next();
            {
                QPainter painter(&target);
                t0 = NowMs();
                forPaint.Draw(painter, QRect(QPoint(0, 0), kArea));
                paint.push_back(NowMs() - t0);
            }
            TJPEGImage& forPaint2x = loaded.Next();
            {
                QPainter painter(&target2x);
                t0 = NowMs();
                forPaint2x.Draw(painter, QRect(QPoint(0, 0), kArea));
                paint2x.push_back(NowMs() - t0);
            }
            t0 = NowMs();
            reference.Decode(s.jpeg);
            ref.push_back(NowMs() - t0);
        }
        const double ours = MedianOf(decode), firstPaint = MedianOf(paint), firstPaint2x = MedianOf(paint2x),
                     refDecode = MedianOf(ref);
        rows.push_back({"decode", s.Name(), ours, "ms", refDecode, "libjpeg-turbo decode, reused buffer", 1.10});
        rows.push_back(
            {"first paint", s.Name(), firstPaint, "ms", refDecode, "reference decode", s.width >= 3840 ? 1.10 : 0});
        rows.push_back({"  stretch in it", s.Name(), firstPaint - ours, "ms", ours, "our decode", 0});
        rows.push_back({"first paint at 2x", s.Name(), firstPaint2x, "ms", refDecode, "reference decode",
                        s.width >= 3840 ? 1.10 : 0});
        rows.push_back({"  stretch in it", s.Name(), firstPaint2x - ours, "ms", ours, "our decode", 0});

        // 2. A draw at another size: the stretch alone, from the kept bitmap.
        TJPEGImage& decoded = loaded.Next();
        decoded.MakeBitmap();
        const QImage view = decoded.Bitmap()->View();
        const double stretch = Median(runs, [&] { (void)StretchPicture(view, kArea); });
        rows.push_back({"stretch alone", s.Name(), stretch, "ms", ours, "our decode", s.width >= 7680 ? 0.15 : 0});

        // 3. A repaint after the first: the kept 321x241 copy drawn again.
        {
            QPainter painter(&target);
            decoded.Draw(painter, QRect(QPoint(0, 0), kArea));
        }
        const double repaint = Median(runs * 5, [&] {
            QPainter painter(&target);
            decoded.Draw(painter, QRect(QPoint(0, 0), kArea));
        });
        BenchRow row{"repaint", s.Name(), repaint, "ms", 0, "", 1.0};
        row.limitIsRatio = false;
        rows.push_back(row);
    }
}
