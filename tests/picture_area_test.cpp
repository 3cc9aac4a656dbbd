// The picture area of the main window: a JPEG fetched by the real Connect command from a
// scripted camera on loopback, stretched over the whole area, decoded once, errors shown once.
#include "platform/window/application.h"
#include "tests/support/area_average.h"
#include "tests/support/camera_window.h"
#include "tests/support/jpeg_reference.h"
#include "tests/support/messages.h"
#include "tests/support/script_server.h"
#include "ui/Unit1.h"

#include <jerror.h>

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <new>

namespace {

// A smooth colour picture, on which interpolating and averaging differ little.
Bytes SmoothJpeg(int width, int height) {
    Bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {std::uint8_t(x * 255 / (width - 1)), std::uint8_t(y * 255 / (height - 1)),
                                         std::uint8_t(128 + 60 * std::sin(x / 20.0))});
    return CompressPixels(pixels, {.width = width, .height = height, .hSampling = 1, .vSampling = 1, .quality = 95});
}

class PictureAreaTest : public CameraWindowTest {
protected:
    void SetUp() override {
        CameraWindowTest::SetUp();
        blank = Grab();
    }

    // Clicks Connect with a camera that answers with `body` as its picture; returns the
    // messages shown meanwhile (the first paint is part of the command).
    std::vector<std::string> Show(const Bytes& body) {
        ScriptServer camera({JpegReply(body)});
        TypeSettings("127.0.0.1", camera.Port());
        return Connect();
    }

    // Paints the area as the screen would and returns what it shows.
    RgbPixels Grab() { return PixelsOf(form->Image1->Widget()->grab().toImage()); }

    TJPEGImage* Shown() { return dynamic_cast<TJPEGImage*>(form->Image1->Picture()->Graphic()); }

    // The shown graphic's decoded bitmap, averaged over the area.
    RgbPixels Expected() { return AreaAverage(PixelsOf(Shown()->Bitmap()->View()), 321, 241); }

    RgbPixels blank;
};

TEST_F(PictureAreaTest, SnapshotsFillTheWholeAreaShrunkOrEnlarged) {
    struct Case {
        const char* name;
        Bytes jpeg;
        int tolerance;
    } const cases[] = {
        {"640x480 shrunk", MakeJpeg({.width = 640, .height = 480}), 1},
        {"160x120 enlarged", SmoothJpeg(160, 120), 2},
        {"1000x100 shrunk across, enlarged down", SmoothJpeg(1000, 100), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Show(c.jpeg), std::vector<std::string>{});
        ASSERT_NE(Shown(), nullptr);
        EXPECT_EQ(FirstDifference(Grab(), Expected(), c.tolerance), "");
    }
}

TEST_F(PictureAreaTest, RepaintsDrawTheKeptCopyWithoutDecodingOrScalingAgain) {
    ASSERT_EQ(Show(MakeJpeg({.width = 640, .height = 480})), std::vector<std::string>{});
    const RgbPixels first = Grab();
    // Covered by another window and uncovered, repainted, hidden and shown again.
    QWidget cover;
    cover.setGeometry(form->Window()->geometry());
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    cover.hide();
    form->Window()->repaint();
    form->Image1->Widget()->hide();
    form->Image1->Widget()->show();
    ProcessEvents(20);
    EXPECT_EQ(Grab(), first);
    EXPECT_EQ(Shown()->DecodeCount(), 1);
    EXPECT_EQ(Shown()->StretchCount(), 1);
}

TEST_F(PictureAreaTest, ANewPictureReplacesTheOldAndAFailedLoadKeepsIt) {
    ASSERT_EQ(Show(MakeJpeg({.width = 64, .height = 48})), std::vector<std::string>{});
    ASSERT_EQ(Show(MakeJpeg({.width = 642, .height = 482, .colour = JpegColour::Grayscale})),
              std::vector<std::string>{});
    const TJPEGImage* second = Shown();
    const RgbPixels secondShown = Grab();
    EXPECT_EQ(second->Width(), 642);
    EXPECT_EQ(FirstDifference(secondShown, Expected(), 1), "");
    for (std::size_t i = 0; i < secondShown.rgb.size(); i += 3)
        ASSERT_TRUE(secondShown.rgb[i] == secondShown.rgb[i + 1] && secondShown.rgb[i] == secondShown.rgb[i + 2])
            << "a grayscale JPEG is shown in grey";

    const std::string html = "<html><body>Not Found</body></html>";
    EXPECT_EQ(Show(Bytes(html.begin(), html.end())),
              std::vector<std::string>{"JPEG error #" + std::to_string(JERR_NO_SOI) +
                                       ": the camera sent image/jpeg: \"Not Found\""});
    EXPECT_EQ(Shown(), second);
    EXPECT_EQ(Grab(), secondShown);
    EXPECT_EQ(Shown()->DecodeCount(), 1);
}

TEST_F(PictureAreaTest, AnEmptyBodyShowsTheInputEmptyErrorOnceAndNoPicture) {
    ASSERT_EQ(Show(MakeJpeg({.width = 64, .height = 48})), std::vector<std::string>{});
    // Loading raised nothing; the first paint did.
    EXPECT_EQ(Show({}), std::vector<std::string>{"JPEG error #" + std::to_string(JERR_INPUT_EMPTY) +
                                                 ": the camera sent an empty body (image/jpeg)"});
    EXPECT_EQ(Grab(), blank);
    form->Window()->repaint();
    EXPECT_EQ(Grab(), blank);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(PictureAreaTest, AnErrorAfterTheRowsShowsThePictureAndTheMessageOnce) {
    const Bytes good = MakeJpeg({.width = 800, .height = 600});
    Bytes jpeg(good.begin(), good.end() - 2);
    const Bytes frame = CutAfter(good, 0xC0);
    jpeg.insert(jpeg.end(), frame.begin() + std::ptrdiff_t(FindSegment(good, 0xC0)), frame.end());
    EXPECT_EQ(Show(jpeg), std::vector<std::string>{"JPEG error #" + std::to_string(JERR_SOF_DUPLICATE)});
    const RgbPixels shown = Grab();
    EXPECT_EQ(FirstDifference(shown, AreaAverage(Decoded(*LoadJpeg(good)), 321, 241), 1), "");
    EXPECT_EQ(Grab(), shown);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(PictureAreaTest, ADecodePastItsDeadlineShowsOneMessageAndTheWindowGoesOn) {
    struct Deadline {
        Deadline() { TJPEGImage::SetDecodeDeadlineMs(0); }
        ~Deadline() { TJPEGImage::SetDecodeDeadlineMs(TJPEGImage::kDecodeDeadlineMs); }
    };
    {
        const Deadline passed;
        EXPECT_EQ(Show(LargeCoefficients(96, 72, 16384)),
                  std::vector<std::string>{"The picture takes too long to decode (96 x 72 pixels; the limit is 0 ms)"});
        EXPECT_EQ(Grab(), blank);
        EXPECT_TRUE(form->Button1->Enabled());
        form->Window()->repaint();
        EXPECT_TRUE(TakeMessages().empty());
    }
    ASSERT_EQ(Show(MakeJpeg({.width = 640, .height = 480})), std::vector<std::string>{});
    EXPECT_EQ(FirstDifference(Grab(), Expected()), "");
}

TEST_F(PictureAreaTest, AJpegCutInItsDataIsShownWholeWithoutAMessage) {
    const Bytes good = MakeJpeg({.width = 640, .height = 480});
    EXPECT_EQ(Show(Bytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 3))), std::vector<std::string>{});
    const RgbPixels shown = Grab();
    EXPECT_EQ(Shown()->Bitmap()->Height(), 480);
    EXPECT_EQ(FirstDifference(shown, Expected(), 1), "");
    EXPECT_NE(shown, blank);
}

TEST(PictureDraw, ADrawThatCannotScaleCountsAsNothingPainted) {
    // The area then paints its background there, not leave what was on the screen before.
    // Whether the picture was decoded at a good size first or not, the next good draw shows it.
    for (const bool firstGood : {true, false}) {
        SCOPED_TRACE(firstGood ? "after a good draw" : "as the first draw");
        const auto image = LoadJpeg(MakeJpeg({.width = 64, .height = 48}));
        QImage target(321, 241, QImage::Format_RGB32);
        QPainter painter(&target);
        if (firstGood) {
            image->Draw(painter, QRect(0, 0, 321, 241));
            EXPECT_TRUE(image->Painted());
        }
        EXPECT_THROW(image->Draw(painter, QRect(0, 0, 20000, 20000)), std::bad_alloc);
        EXPECT_FALSE(image->Painted());
        image->Draw(painter, QRect(0, 0, 321, 241));
        EXPECT_TRUE(image->Painted());
        EXPECT_EQ(image->DecodeCount(), 1);
    }
}

// Paints `image` into the area's 321 x 241 logical pixels on a device of `ratio` device pixels
// per logical one, and returns the device's pixels.
RgbPixels PaintAtRatio(TJPEGImage& image, qreal ratio) {
    QImage target(qRound(321 * ratio), qRound(241 * ratio), QImage::Format_RGB32);
    target.setDevicePixelRatio(ratio);
    target.fill(Qt::magenta);
    QPainter painter(&target);
    image.Draw(painter, QRect(0, 0, 321, 241));
    painter.end();
    return PixelsOf(target);
}

TEST(PictureDraw, TheCopyIsMadeAtTheDevicesResolution) {
    // On a scaled screen the area is round(321 * ratio) x round(241 * ratio) device pixels, each
    // the exact average of the part of the picture it covers; the first draw still scales as
    // the rows come, also when the picture is of the device's size (a copy).
    struct Case {
        qreal ratio;
        int width, height;
        int stretches;  // copies made: none where the bitmap itself is drawn
    } const cases[] = {
        {1.0, 1280, 960, 1}, {1.5, 1280, 960, 1}, {2.0, 1280, 960, 1},
        {1.5, 1001, 749, 1}, {2.0, 642, 482, 1},  {1.0, 321, 241, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at ratio " << c.ratio);
        const auto image = LoadJpeg(MakeJpeg({.width = c.width, .height = c.height}));
        const RgbPixels shown = PaintAtRatio(*image, c.ratio);
        EXPECT_EQ(image->StretchCount(), c.stretches);
        EXPECT_EQ(FirstDifference(shown, AreaAverage(Decoded(*image), shown.width, shown.height)), "");
    }
}

TEST(PictureDraw, TheKeptCopyServesOneDeviceSizeAndAnotherScaleMakesANewOne) {
    const auto image = LoadJpeg(MakeJpeg({.width = 1280, .height = 960}));
    const RgbPixels once = PaintAtRatio(*image, 1);
    EXPECT_EQ(PaintAtRatio(*image, 1), once);
    EXPECT_EQ(image->StretchCount(), 1);
    // Moved to a screen scaled 2x, and back.
    const RgbPixels twice = PaintAtRatio(*image, 2);
    EXPECT_EQ(FirstDifference(twice, AreaAverage(Decoded(*image), 642, 482)), "");
    EXPECT_EQ(PaintAtRatio(*image, 2), twice);
    EXPECT_EQ(image->StretchCount(), 2);
    EXPECT_EQ(PaintAtRatio(*image, 1), once);
    EXPECT_EQ(image->StretchCount(), 3);
    EXPECT_EQ(image->DecodeCount(), 1);
}

TEST(PictureDraw, ScalingAsTheRowsComeGivesWhatScalingAfterTheDecodeGives) {
    struct Case {
        JpegRecipe recipe;
        int screenDepth = 24;
        std::size_t cut = 0;  // bytes kept, when not all
    } const cases[] = {
        {{.width = 640, .height = 480, .name = "colour"}},
        {{.width = 100, .height = 75, .name = "enlarged"}},
        {{.width = 640, .height = 480, .colour = JpegColour::Grayscale, .name = "grey"}},
        {{.width = 640, .height = 480, .name = "8-bit screen"}, 8},
        {{.width = 400, .height = 300, .colour = JpegColour::CmykAdobe, .name = "cmyk"}},
        {{.width = 640, .height = 480, .progressive = true, .name = "progressive"}},
        {{.width = 640, .height = 480, .name = "cut in its data"}, 24, 20000},
    };
    // Puts the process-wide setting back however the test ends.
    struct Settings {
        ~Settings() { TJPEGImage::SetScreenDepthForOutput(0); }
    } const restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recipe.name);
        Bytes jpeg = MakeJpeg(c.recipe);
        if (c.cut) jpeg.resize(c.cut);
        TJPEGImage::SetScreenDepthForOutput(c.screenDepth);
        auto image = LoadJpeg(jpeg);
        QImage target(321, 241, QImage::Format_RGB32);
        target.fill(Qt::black);
        QPainter painter(&target);
        image->Draw(painter, QRect(0, 0, 321, 241));
        EXPECT_EQ(image->StretchCount(), 1);
        const QImage after = StretchPicture(image->Bitmap()->View(), QSize(321, 241));
        EXPECT_EQ(image->Stretched(), after);
        EXPECT_EQ(target, after);
    }
}

}  // namespace
