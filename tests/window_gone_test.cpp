// The main window destroyed by another program on the X11 display (as `xdotool windowclose`
// does): the program ends at once with exit code 0, whether it is idle, waiting in Connect or
// showing a message box. Runs on an X server; on Qt's offscreen platform it is skipped.
#include "app/entry.h"
#include "tests/support/jpeg_maker.h"
#include "tests/support/script_server.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// What the other program does: destroys the window by its id, over a connection of its own.
void DestroyFromOutside(WId id) {
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(other)) {
        xcb_destroy_window(other, static_cast<xcb_window_t>(id));
        // A round trip: the server has destroyed the window before this connection goes.
        free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    }
    xcb_disconnect(other);
}

TEST(WindowDestroyedByAnotherProgram, TheProgramEndsAtOnceWithZero) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    ScriptedReply held = JpegReply(MakeJpeg({}));
    held.bytes.resize(held.bytes.size() / 2);
    held.stall = true;
    const struct {
        const char* what;
        bool connect;  // Connect clicked first, to a camera that holds its picture's body
        bool box;      // a message box open
    } cases[] = {
        {"idle", false, false},
        {"during Connect", true, false},
        {"with a message box open", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptServer camera({held});
        QElapsedTimer sinceDestroyed;
        // A program that runs on fails the case rather than the whole run.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        giveUp.start(10000);
        char name[] = "camview";
        char* argv[] = {name, nullptr};
        const int code = RunApplication(1, argv, &Form1, [&](TApplication& app) {
            app.MessageSink = nullptr;
            QTimer::singleShot(300, [&] {
                TForm1* form = Form1;
                const WId id = form->Window()->winId();
                QTimer::singleShot(300, [&, id] {
                    sinceDestroyed.start();
                    DestroyFromOutside(id);
                });
                if (c.box) Application->PostException(std::make_exception_ptr(Exception("a message")));
                if (c.connect) {
                    form->IdHTTP1->ReadTimeout = 20000;
                    form->Edit1->SetText("127.0.0.1");
                    form->Edit2->SetText(std::to_string(camera.Port()));
                    QTest::mouseClick(form->Button1->Widget(), Qt::LeftButton);
                }
            });
        });
        EXPECT_EQ(code, 0);
        ASSERT_TRUE(sinceDestroyed.isValid());
        EXPECT_LT(sinceDestroyed.elapsed(), 2000);
        if (c.connect) {
            EXPECT_TRUE(camera.WaitClosedByClient(0, 2000));
        }
    }
}

}  // namespace
