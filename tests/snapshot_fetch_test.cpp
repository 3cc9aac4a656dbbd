// The Connect command end to end: the real window on the offscreen platform, typed into and
// clicked as a user does, against the demo camera and scripted misbehaving cameras.
#include "tests/support/area_average.h"
#include "tests/support/camera_window.h"
#include "tests/support/democam.h"
#include "tests/support/jpeg_maker.h"
#include "tests/support/jpeg_reference.h"
#include "tests/support/messages.h"
#include "tests/support/script_server.h"
#include "ui/Unit1.h"

#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <QTest>

#include <gtest/gtest.h>
#include <jerror.h>

#include <atomic>

namespace {

// Mean absolute difference per channel: small for the same picture, large for another.
double MeanDifference(const RgbPixels& a, const RgbPixels& b) {
    if (a.width != b.width || a.height != b.height) return 255;
    double total = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) total += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return total / a.rgb.size();
}

class SnapshotFetchTest : public CameraWindowTest {
protected:
    RgbPixels Shown() { return PixelsOf(form->Image1->Widget()->grab().toImage()); }

    // Shows `jpeg` through a good camera, so that a failing command has a picture to keep.
    void ShowFirstPicture(const Bytes& jpeg) {
        ScriptServer good({JpegReply(jpeg)});
        TypeSettings("127.0.0.1", good.Port());
        ASSERT_EQ(Connect(), std::vector<std::string>{});
        ASSERT_NE(form->Image1->Picture()->Graphic(), nullptr);
    }
};

TEST_F(SnapshotFetchTest, JpegIsShownStretchedAfterOneGet) {
    const Bytes jpeg = MakeJpeg({.width = 640, .height = 480});
    ScriptServer camera({JpegReply(jpeg)});
    TypeSettings("127.0.0.1", camera.Port(), "user", "pass");
    EXPECT_EQ(Connect(), std::vector<std::string>{});

    const auto requests = camera.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].RequestLine(), "GET /cgi-bin/viewer/video.jpg HTTP/1.1");
    EXPECT_EQ(camera.Connections(), 1);
    EXPECT_TRUE(form->Button1->Enabled());
    EXPECT_TRUE(form->Image1->Stretch());
    EXPECT_EQ(FirstDifference(Shown(), AreaAverage(Djpeg(jpeg, {"-dct", "float"}), 321, 241)), "");
}

// Records, on the window's thread, how the Connect button was last painted and whether the
// wait cursor was showing then.
class PaintWatch : public QObject {
public:
    std::atomic<int> disabledPaints{0};
    std::atomic<bool> waitCursor{false};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !static_cast<QWidget*>(watched)->isEnabled()) {
            ++disabledPaints;
            const QCursor* cursor = QGuiApplication::overrideCursor();
            waitCursor = cursor && cursor->shape() == Qt::WaitCursor;
        }
        return false;
    }
};

// While the request runs the window cannot react: the button shows it is disabled and the
// wait cursor shows over the window, and two more clicks on Connect made meanwhile, waiting
// as events when the command ends, start no second request.
TEST_F(SnapshotFetchTest, TheWindowShowsItIsBusyAndDropsClicksMadeMeanwhile) {
    std::atomic<int> enabledDuringGet{-1}, disabledPaintsDuringGet{-1};
    std::atomic<bool> waitCursorDuringGet{false};
    PaintWatch watch;
    QWidget* button = form->Button1->Widget();
    button->installEventFilter(&watch);
    const Bytes jpeg = MakeJpeg({});
    ScriptServer camera([&](const ScriptedRequest&) {
        // The window's thread is blocked in the request until this reply is sent.
        enabledDuringGet = form->Button1->Enabled() ? 1 : 0;
        disabledPaintsDuringGet = watch.disabledPaints.load();
        waitCursorDuringGet = watch.waitCursor.load();
        for (int i = 0; i < 2; ++i)
            QMetaObject::invokeMethod(
                button, [button] { QTest::mouseClick(button, Qt::LeftButton); }, Qt::QueuedConnection);
        return JpegReply(jpeg);
    });
    TypeSettings("127.0.0.1", camera.Port());
    EXPECT_EQ(Connect(), std::vector<std::string>{});
    ProcessEvents(100);
    EXPECT_EQ(enabledDuringGet, 0);
    EXPECT_EQ(disabledPaintsDuringGet, 1);
    EXPECT_TRUE(waitCursorDuringGet);
    EXPECT_EQ(camera.Requests().size(), 1u);
    EXPECT_TRUE(form->Button1->Enabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    button->removeEventFilter(&watch);
}

// Return on the focused Connect button fetches; Return pressed twice more while the window is
// frozen neither fetches again nor reaches Disconnect, and the focus is back on Connect, where
// the next Return fetches the next picture.
TEST_F(SnapshotFetchTest, AConnectFromTheKeyboardKeepsTheFocusAndDropsTheKeysMadeMeanwhile) {
    QWindow* window = form->Window()->windowHandle();
    form->Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    form->Button1->SetFocus();
    int disconnects = 0;
    QObject::connect(static_cast<QPushButton*>(form->Button2->Widget()), &QPushButton::clicked, [&] { ++disconnects; });
    const Bytes jpeg = MakeJpeg({});
    std::atomic<int> served{0};
    ScriptServer camera([&](const ScriptedRequest&) {
        if (served++ == 0)
            for (int i = 0; i < 2; ++i)
                QMetaObject::invokeMethod(
                    qApp, [window] { QTest::keyClick(window, Qt::Key_Return); }, Qt::QueuedConnection);
        return JpegReply(jpeg);
    });
    TypeSettings("127.0.0.1", camera.Port());
    form->Button1->SetFocus();
    QTest::keyClick(window, Qt::Key_Return);
    ProcessEvents(100);
    EXPECT_EQ(camera.Requests().size(), 1u);
    EXPECT_EQ(disconnects, 0);
    EXPECT_TRUE(form->Button1->Focused());
    QTest::keyClick(window, Qt::Key_Return);
    ProcessEvents(100);
    EXPECT_EQ(camera.Requests().size(), 2u);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
}

// Return in a field connects, as a click on Connect does; Return pressed twice more while the
// window is frozen is dropped with the clicks, the field keeps the focus, and the next Return
// (keypad Enter here) fetches the next picture.
TEST_F(SnapshotFetchTest, ReturnInAFieldConnectsOnce) {
    QWindow* window = form->Window()->windowHandle();
    form->Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const Bytes jpeg = MakeJpeg({});
    std::atomic<int> served{0};
    ScriptServer camera([&](const ScriptedRequest&) {
        if (served++ == 0)
            for (int i = 0; i < 2; ++i)
                QMetaObject::invokeMethod(
                    qApp, [window] { QTest::keyClick(window, Qt::Key_Return); }, Qt::QueuedConnection);
        return JpegReply(jpeg);
    });
    TypeSettings("127.0.0.1", camera.Port(), "user", "pass");
    form->Edit4->SetFocus();
    QTest::keyClick(window, Qt::Key_Return);
    ProcessEvents(100);
    EXPECT_EQ(camera.Requests().size(), 1u);
    EXPECT_NE(ShownGraphic(), nullptr);
    EXPECT_TRUE(form->Edit4->Focused());
    QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
    ProcessEvents(100);
    EXPECT_EQ(camera.Requests().size(), 2u);
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
}

TEST_F(SnapshotFetchTest, FailedFetchKeepsThePreviousPictureAndTheNextConnectWorks) {
    const Bytes first = MakeJpeg({.width = 160, .height = 120});
    RefusingPort refused;
    struct Case {
        const char* name;
        std::vector<ScriptedReply> replies;
        std::string message;  // the whole message, or its start when it ends in '*'
    };
    const Case cases[] = {
        {"html page",
         {HttpReply("200 OK", "<html><body>login</body></html>", "Content-Type: text/html\r\n")},
         "JPEG error #" + std::to_string(JERR_NO_SOI) + ": the camera sent text/html: \"login\""},
        {"not found", {HttpReply("404 Not Found", "")}, "HTTP/1.1 404 Not Found: the camera at 127.0.0.1 port *"},
        {"stalled camera", {ScriptedReply{.bytes = "", .stall = true}}, "Read timed out*"},
        {"refused port", {}, "Connection refused*"},
    };
    ShowFirstPicture(first);
    const TGraphic* before = form->Image1->Picture()->Graphic();
    const RgbPixels shownBefore = Shown();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer camera(c.replies);
        TypeSettings("127.0.0.1", c.replies.empty() ? refused.Port() : camera.Port());
        const auto messages = Connect();
        ASSERT_EQ(messages.size(), 1u);
        if (c.message.back() == '*')
            EXPECT_EQ(messages[0].substr(0, c.message.size() - 1), c.message.substr(0, c.message.size() - 1))
                << messages[0];
        else EXPECT_EQ(messages[0], c.message);
        EXPECT_TRUE(form->Button1->Enabled());
        EXPECT_EQ(form->Image1->Picture()->Graphic(), before);
        EXPECT_EQ(MeanDifference(Shown(), shownBefore), 0.0);
    }
    const Bytes next = MakeJpeg({.width = 320, .height = 240, .colour = JpegColour::Grayscale});
    ScriptServer good({JpegReply(next)});
    TypeSettings("127.0.0.1", good.Port());
    EXPECT_EQ(Connect(), std::vector<std::string>{});
    EXPECT_NE(form->Image1->Picture()->Graphic(), before);
}

TEST_F(SnapshotFetchTest, EmptyBodyReplacesThePictureAndFailsOnceAtItsFirstPaint) {
    ShowFirstPicture(MakeJpeg({}));
    ScriptServer camera({JpegReply({})});
    TypeSettings("127.0.0.1", camera.Port());
    QTest::mouseClick(form->Button1->Widget(), Qt::LeftButton);
    EXPECT_TRUE(form->Button1->Enabled());
    form->Image1->Widget()->repaint();
    form->Image1->Widget()->repaint();
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"JPEG error #" + std::to_string(JERR_INPUT_EMPTY) +
                                                       ": the camera sent an empty body (image/jpeg)"});
    // The area shows no picture: only the window's background.
    const QImage area = form->Image1->Widget()->grab().toImage();
    const QColor background = form->Window()->palette().color(QPalette::Window);
    EXPECT_EQ(area.pixelColor(160, 120), background);
    EXPECT_EQ(area.pixelColor(5, 5), background);
}

TEST_F(SnapshotFetchTest, EmptyAddressAsksForAUrlWithoutHost) {
    TypeSettings("", 0);
    const auto messages = Connect();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "No camera address: the URL http:///cgi-bin/viewer/video.jpg names no host");
    EXPECT_TRUE(form->Button1->Enabled());
}

TEST_F(SnapshotFetchTest, ConnectTwiceShowsTwoPictures) {
    const Bytes a = MakeJpeg({.width = 64, .height = 48}),
                b = MakeJpeg({.width = 64, .height = 48, .colour = JpegColour::Grayscale});
    ScriptServer camera({JpegReply(a), JpegReply(b)});
    TypeSettings("127.0.0.1", camera.Port());
    EXPECT_EQ(Connect(), std::vector<std::string>{});
    const RgbPixels first = Shown();
    EXPECT_EQ(Connect(), std::vector<std::string>{});
    EXPECT_EQ(camera.Requests().size(), 2u);
    EXPECT_GT(MeanDifference(Shown(), first), 1.0);
}

TEST_F(SnapshotFetchTest, DemoCameraWithDigestShowsItsTestCard) {
    DemoCamera camera;
    ASSERT_TRUE(camera.Started()) << camera.announcement;
    form->IdHTTP1->ReadTimeout = 5000;  // the server answers a wrong password after a pause
    TypeSettings("127.0.0.1", camera.port, camera.user, camera.password + "x");
    EXPECT_EQ(Connect(),
              std::vector<std::string>{"HTTP/1.1 401 Unauthorized: the camera refused the user ID and password"});
    EXPECT_EQ(form->Image1->Picture()->Graphic(), nullptr);

    TypeSettings("127.0.0.1", camera.port, camera.user, camera.password);
    EXPECT_EQ(Connect(), std::vector<std::string>{});
    const TGraphic* shown = form->Image1->Picture()->Graphic();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Width(), 640);
    EXPECT_EQ(shown->Height(), 480);
    EXPECT_TRUE(form->Button1->Enabled());
}

}  // namespace
