// The picture area on a scaled screen: CTest runs this test as it is and again with
// QT_SCALE_FACTOR 1.5, 1.6, 2 and 2.6, and on an X server (Xvfb) at 97 dpi. The area's 321 x 241
// logical pixels are then more device pixels, and each of them shows the exact average of the
// part of the snapshot it covers. At 1.6, 2.6 and 97/96 the area's size times the ratio is not a
// whole number of pixels: Qt rounds each edge of the area where it sits in the window, so the
// area is a pixel wider or narrower than its size times the ratio, rounded, depending on its
// place. On X11 the pixels checked are those the X server holds, as Qt sent them to it.
#include "tests/support/area_average.h"
#include "tests/support/camera_window.h"
#include "tests/support/jpeg_reference.h"
#include "tests/support/script_server.h"
#include "ui/Unit1.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using PictureScaledTest = CameraWindowTest;

TEST_F(PictureScaledTest, TheAreaShowsTheSnapshotAtTheScreensResolution) {
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    const char* dpi = std::getenv("QT_FONT_DPI");
    const qreal ratio = form->Image1->Widget()->devicePixelRatio();
    EXPECT_NEAR(ratio, (factor ? std::atof(factor) : 1.0) * (dpi ? std::atof(dpi) / 96 : 1.0), 1e-4);

    const Bytes jpeg = MakeJpeg({.width = 1280, .height = 960});
    ScriptServer camera({JpegReply(jpeg)});
    TypeSettings("127.0.0.1", camera.Port());
    ASSERT_EQ(Connect(), std::vector<std::string>{});
    // Painted as the screen paints it: the whole window at the screen's ratio, the area at its
    // place in it, its edges where Qt puts them. An X server shows what Qt sent it once the
    // repaints asked for have run.
    QImage window;
    if (QGuiApplication::platformName() == "xcb") {
        QCoreApplication::processEvents();
        window = form->Window()->screen()->grabWindow(form->Window()->winId()).toImage();
    } else {
        window = form->Window()->grab().toImage();
    }
    window = window.convertToFormat(QImage::Format_RGB32);
    const QPoint at = form->Image1->Widget()->mapTo(form->Window(), QPoint(0, 0));
    ASSERT_EQ(at, QPoint(48, 40));
    const QRect device(QPoint(qRound(48 * ratio), qRound(40 * ratio)),
                       QPoint(qRound(369 * ratio) - 1, qRound(281 * ratio) - 1));
    const QImage shown = window.copy(device);
    EXPECT_EQ(FirstDifference(PixelsOf(shown), AreaAverage(Decoded(*LoadJpeg(jpeg)), shown.width(), shown.height())),
              "");
    // Around it, the window's background: the picture reaches no further.
    const QRgb background = form->Window()->palette().color(QPalette::Window).rgb();
    for (int x = device.left() - 1; x <= device.right() + 1; ++x) {
        EXPECT_EQ(window.pixel(x, device.top() - 1), background) << "above, at " << x;
        EXPECT_EQ(window.pixel(x, device.bottom() + 1), background) << "below, at " << x;
    }
    for (int y = device.top(); y <= device.bottom(); ++y) {
        EXPECT_EQ(window.pixel(device.left() - 1, y), background) << "left, at " << y;
        EXPECT_EQ(window.pixel(device.right() + 1, y), background) << "right, at " << y;
    }
}

}  // namespace
