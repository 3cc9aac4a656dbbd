// The picture area on a scaled screen: CTest runs this test as it is and again with
// QT_SCALE_FACTOR 1.5 and 2. The area's 321 x 241 logical pixels are then more device pixels,
// and each of them shows the exact average of the part of the snapshot it covers.
#include "tests/support/area_average.h"
#include "tests/support/camera_window.h"
#include "tests/support/jpeg_reference.h"
#include "tests/support/script_server.h"
#include "ui/Unit1.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using PictureScaledTest = CameraWindowTest;

TEST_F(PictureScaledTest, TheAreaShowsTheSnapshotAtTheScreensResolution) {
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    const qreal ratio = form->Image1->Widget()->devicePixelRatio();
    EXPECT_EQ(ratio, factor ? std::atof(factor) : 1.0);

    const Bytes jpeg = MakeJpeg({.width = 1280, .height = 960});
    ScriptServer camera({JpegReply(jpeg)});
    TypeSettings("127.0.0.1", camera.Port());
    ASSERT_EQ(Connect(), std::vector<std::string>{});
    // Painted as the screen paints it, at the screen's ratio.
    const QImage shown = form->Image1->Widget()->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(qRound(321 * ratio), qRound(241 * ratio)));
    EXPECT_EQ(FirstDifference(PixelsOf(shown), AreaAverage(Decoded(*LoadJpeg(jpeg)), shown.width(), shown.height())), "");
}

}  // namespace
