// The window while Connect waits for a slow camera: it keeps answering the window system (a
// posted paint is served), input to its controls is dropped (keys and buttons let go of
// meanwhile still count as let go of), errors posted meanwhile are shown once the command has
// ended, and a close request or a signal that ends a session ends the program at once with exit
// code 0.
#include "app/entry.h"
#include "picture/jpeg_image.h"
#include "tests/support/camera_window.h"
#include "tests/support/jpeg_maker.h"
#include "tests/support/messages.h"
#include "tests/support/script_server.h"
#include "ui/Unit1.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <utility>
#include <unistd.h>

namespace {

// A JPEG whose last bytes come one every 20 ms: the request takes about a second.
ScriptedReply SlowJpegReply() {
    ScriptedReply reply = JpegReply(MakeJpeg({.width = 160, .height = 120}));
    reply.trickleMs = 20;
    reply.trickleFrom = reply.bytes.size() - 50;
    return reply;
}

// Counts the paints of a widget that came while a command ran.
// Calls `paint` each time `widget` is about to paint, for as long as it lives.
class OnPaint : public QObject {
public:
    OnPaint(QWidget* widget, std::function<void()> paint) : paint_(std::move(paint)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) paint_();
        return false;
    }

private:
    std::function<void()> paint_;
};

class WindowDuringConnectTest : public CameraWindowTest {
protected:
    void SetUp() override { ShowWindow(2000, 5000); }

    // Clicks Connect to a camera that sends its picture slowly and runs `meanwhile` 300 ms into
    // the wait, from a timer (timers run while the window is served); returns the messages.
    std::vector<std::string> ConnectSlowly(const std::function<void()>& meanwhile) {
        camera = std::make_unique<ScriptServer>(std::vector<ScriptedReply>{SlowJpegReply(), SlowJpegReply()});
        TypeSettings("127.0.0.1", camera->Port(), "user", "pass");
        bool ran = false, ranDuringCommand = false;
        QTimer::singleShot(300, [&] {
            ran = true;
            ranDuringCommand = CommandRunning();
            meanwhile();
        });
        const std::vector<std::string> messages = Connect();
        ProcessEvents(100);
        EXPECT_TRUE(ran && ranDuringCommand) << "the timer did not run during the wait";
        return messages;
    }

    std::unique_ptr<ScriptServer> camera;
};

TEST_F(WindowDuringConnectTest, APostedPaintIsServedDuringTheWait) {
    int buttonPaintsInCommand = 0;
    int areaPaintsInWait = 0;  // before the new picture came
    const OnPaint button(form->Button1->Widget(), [&] { buttonPaintsInCommand += CommandRunning(); });
    const OnPaint area(form->Image1->Widget(), [&] { areaPaintsInWait += CommandRunning() && !ShownGraphic(); });
    EXPECT_EQ(ConnectSlowly([&] {
                  // As the window system asks when a window moved away uncovers part of it.
                  form->Button1->Widget()->update();
                  form->Image1->Widget()->update();
              }),
              std::vector<std::string>{});
    // The button drawn disabled at the start, then again in the wait; the area in the wait.
    EXPECT_GE(buttonPaintsInCommand, 2);
    EXPECT_EQ(areaPaintsInWait, 1);
    EXPECT_NE(ShownGraphic(), nullptr);
    EXPECT_EQ(camera->Requests().size(), 1u);
}

// Input of every kind made while Connect waits reaches no control, neither then nor after the
// command: no field changes, Disconnect does not run, Connect is not entered again.
TEST_F(WindowDuringConnectTest, InputMadeDuringTheWaitIsDropped) {
    QWindow* window = form->Window()->windowHandle();
    form->Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QPushButton* connect = static_cast<QPushButton*>(form->Button1->Widget());
    QPushButton* disconnect = static_cast<QPushButton*>(form->Button2->Widget());
    QLineEdit* address = form->Edit1->LineEdit();
    const struct {
        const char* what;
        std::function<void()> input;
    } cases[] = {
        {"keys typed into a field", [&] { QTest::keyClicks(address, "99"); }},
        {"keys sent to the window",
         [&] {
             address->setFocus();
             QTest::keyClick(window, Qt::Key_7);
         }},
        {"a click on Disconnect", [&] { QTest::mouseClick(disconnect, Qt::LeftButton); }},
        {"a click on Disconnect through the window",
         [&] { QTest::mouseClick(window, Qt::LeftButton, {}, disconnect->geometry().center()); }},
        {"Space on a focused Disconnect",
         [&] {
             disconnect->setFocus();
             QTest::keyClick(disconnect, Qt::Key_Space);
         }},
        {"a click on Connect", [&] { QTest::mouseClick(connect, Qt::LeftButton); }},
        {"Return for the default button", [&] { QTest::keyClick(window, Qt::Key_Return); }},
        {"a screen reader's press of Disconnect",
         [&] {
             QAccessibleInterface* button = QAccessible::queryAccessibleInterface(disconnect);
             button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int disconnects = 0;
        const TNotifyEvent handler = form->Button2->OnClick;
        form->Button2->OnClick = [&](TObject* sender) {
            ++disconnects;
            handler(sender);
        };
        ConnectSlowly(c.input);
        ProcessEvents(300);  // a screen reader's press clicks after 100 ms
        form->Button2->OnClick = handler;
        EXPECT_EQ(form->Edit1->Text(), "127.0.0.1");
        EXPECT_EQ(disconnects, 0);
        EXPECT_EQ(camera->Requests().size(), 1u);
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
        EXPECT_TRUE(form->Button1->Enabled());
    }
}

// An error posted while Connect waits (as a failed paint posts one) is shown once the command
// has ended, after the command's own error.
TEST_F(WindowDuringConnectTest, AnErrorPostedDuringTheWaitIsShownAfterTheCommand) {
    std::vector<std::pair<std::string, bool>> shown;  // message, shown during the command
    auto sink = std::exchange(Application->MessageSink,
                              [&](const std::string& message) { shown.emplace_back(message, CommandRunning()); });
    // A page that is no JPEG, its last bytes slow.
    ScriptedReply page = HttpReply("200 OK", std::string(100, 'x'));
    page.trickleMs = 20;
    page.trickleFrom = page.bytes.size() - 30;
    camera = std::make_unique<ScriptServer>(std::vector<ScriptedReply>{page});
    TypeSettings("127.0.0.1", camera->Port());
    QTimer::singleShot(200, [] { Application->PostException(std::make_exception_ptr(Exception("meanwhile"))); });
    Connect();
    ProcessEvents(100);
    Application->MessageSink = sink;
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, "JPEG error #53: the camera sent no Content-Type: \"" + std::string(100, 'x') + "\"");
    EXPECT_EQ(shown[1].first, "meanwhile");
    EXPECT_FALSE(shown[0].second);
    EXPECT_FALSE(shown[1].second);
}

// A key or the mouse, as the user works the window: each step waits until Connect waits, or
// until no command runs, and then goes to the window on top (an open message box, else the
// main window).
enum class When { Waiting, Idle };
enum class Input { Press, Release, ClickBoxButton };
struct InputStep {
    When when;
    Input input;
    quint64 time;  // ms, the platform's time of a key event, counted from the case's start
    bool autoRepeat = false;
    Qt::Key key = Qt::Key_Return;
};

// Sends `step` as the platform does, at `start` plus its time, to the open message box or else
// to `main`.
void SendStep(const InputStep& step, quint64 start, QWidget* main) {
    QWidget* top = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : main;
    if (step.input == Input::ClickBoxButton) {
        if (auto* box = qobject_cast<QMessageBox*>(top)) QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
        return;
    }
    const QEvent::Type type = step.input == Input::Press ? QEvent::KeyPress : QEvent::KeyRelease;
    QKeyEvent event(type, step.key, Qt::NoModifier, QString(), step.autoRepeat);
    event.setTimestamp(start + step.time);
    QApplication::sendEvent(top->windowHandle(), &event);
}

// A page that is no JPEG, its last bytes slow: the request fails after about half a second.
ScriptedReply SlowFailure() {
    ScriptedReply page = HttpReply("200 OK", std::string(100, 'x'));
    page.trickleMs = 20;
    page.trickleFrom = page.bytes.size() - 30;
    return page;
}

// Return in a field after Connects that took a second: every new press after a release fetches
// a picture, however long the command ran and whether the key was let go of during it or after;
// held down, it fetches once. After a slow failure, one new press of Return closes the message
// box, and once the box is closed in any way, the next Return in a field fetches again.
TEST_F(WindowDuringConnectTest, EveryNewPressOfReturnCountsAfterASlowConnect) {
    QWindow* window = form->Window()->windowHandle();
    form->Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto sink = std::exchange(Application->MessageSink, nullptr);  // a real message box
    constexpr auto kWaiting = When::Waiting, kIdle = When::Idle;
    constexpr auto kPress = Input::Press, kRelease = Input::Release;
    const ScriptedReply picture = SlowJpegReply(), failure = SlowFailure();
    const struct {
        const char* name;
        std::vector<ScriptedReply> replies;
        std::vector<InputStep> steps;
        std::size_t requests;
    } cases[] = {
        {"three taps, each released while Connect waits",
         {picture, picture, picture},
         {{kIdle, kPress, 0},
          {kWaiting, kRelease, 100},
          {kIdle, kPress, 3000},
          {kWaiting, kRelease, 3100},
          {kIdle, kPress, 6000},
          {kWaiting, kRelease, 6100}},
         3},
        {"held through the wait, repeats unmarked, let go of after it; then a tap",
         {picture, picture},
         {{kIdle, kPress, 0},
          {kWaiting, kRelease, 600},
          {kWaiting, kPress, 600},
          {kWaiting, kRelease, 640},
          {kWaiting, kPress, 640},
          {kIdle, kRelease, 680},
          {kIdle, kPress, 680},
          {kIdle, kRelease, 700},
          {kIdle, kPress, 3000},
          {kWaiting, kRelease, 3100}},
         2},
        {"held through the wait, repeats marked, let go of during it; then a tap",
         {picture, picture},
         {{kIdle, kPress, 0},
          {kWaiting, kRelease, 600, true},
          {kWaiting, kPress, 600, true},
          {kWaiting, kRelease, 700},
          {kIdle, kPress, 3000},
          {kWaiting, kRelease, 3100}},
         2},
        {"one new press closes the box after a slow failure",
         {failure, picture},
         {{kIdle, kPress, 0},
          {kWaiting, kRelease, 100},
          {kIdle, kPress, 3000},
          {kIdle, kRelease, 3100},
          {kIdle, kPress, 6000},
          {kWaiting, kRelease, 6100}},
         2},
        {"held through a slow failure: the box stays until a new press",
         {failure, picture},
         {{kIdle, kPress, 0},
          {kWaiting, kRelease, 600},
          {kWaiting, kPress, 600},
          {kIdle, kRelease, 640},
          {kIdle, kPress, 640},
          {kIdle, kRelease, 700},
          {kIdle, kPress, 3000},
          {kIdle, kRelease, 3100},
          {kIdle, kPress, 6000},
          {kWaiting, kRelease, 6100}},
         2},
        {"the box closed with Escape",
         {failure, picture},
         {{kIdle, kPress, 0},
          {kWaiting, kRelease, 100},
          {kIdle, kPress, 3000, false, Qt::Key_Escape},
          {kIdle, kRelease, 3100, false, Qt::Key_Escape},
          {kIdle, kPress, 6000},
          {kWaiting, kRelease, 6100}},
         2},
        {"the box closed with the mouse",
         {failure, picture},
         {{kIdle, kPress, 0},
          {kWaiting, kRelease, 100},
          {kIdle, Input::ClickBoxButton, 3000},
          {kIdle, kPress, 6000},
          {kWaiting, kRelease, 6100}},
         2},
    };
    quint64 start = 70000000;  // each case later than the one before, as the platform's times are
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera = std::make_unique<ScriptServer>(c.replies);
        TypeSettings("127.0.0.1", camera->Port());
        form->Edit1->LineEdit()->setFocus();
        // Every key up, whatever the case before left held: as after the program has lost and
        // got back the keyboard.
        QEvent deactivate(QEvent::ApplicationDeactivate);
        QApplication::sendEvent(qApp, &deactivate);
        // Each step from a timer of its own, made before the step is sent: a press that runs
        // Connect returns only once the command (and a message box after it) has ended.
        std::size_t sent = 0;
        int idlePolls = 0;
        bool done = false, boxLeftOpen = false;
        std::function<void()> next = [&] {
            if (sent == c.steps.size()) {
                if (CommandRunning()) return QTimer::singleShot(20, next);
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    boxLeftOpen = true;
                    box->reject();
                }
                done = true;
                return;
            }
            const InputStep& step = c.steps[sent];
            QTimer::singleShot(20, next);
            // A step meant for the wait goes anyway once no command has started for a second (the
            // press before it started none).
            if (step.when == When::Waiting && !CommandRunning() && ++idlePolls < 50) return;
            if (step.when == When::Idle && CommandRunning()) return;
            idlePolls = 0;
            ++sent;
            SendStep(step, start, form->Window());
        };
        QTimer::singleShot(0, next);
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        EXPECT_EQ(sent, c.steps.size());
        EXPECT_FALSE(boxLeftOpen);
        EXPECT_EQ(camera->Requests().size(), c.requests);
        start += 10000;
    }
    Application->MessageSink = sink;
}

// The mouse across a slow Connect: a button pressed during the wait and let go of after it
// clicks nothing; a press made before the wait (in a field, as a selection begins) whose release
// the wait drops leaves nothing held: moving the mouse afterwards selects nothing, and the next
// click on a button clicks it once.
TEST_F(WindowDuringConnectTest, TheMouseHoldsNothingOverAfterTheWait) {
    QWindow* window = form->Window()->windowHandle();
    form->Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QWidget* disconnect = form->Button2->Widget();
    QLineEdit* address = form->Edit1->LineEdit();
    const auto at = [&](QWidget* widget, QPoint point) { return widget->mapTo(form->Window(), point); };
    const QPoint onDisconnect = at(disconnect, disconnect->rect().center());
    int disconnects = 0;
    const TNotifyEvent handler = form->Button2->OnClick;
    form->Button2->OnClick = [&](TObject* sender) {
        ++disconnects;
        handler(sender);
    };

    // Disconnect pressed during the wait, let go of after it.
    ConnectSlowly([&] { QTest::mousePress(window, Qt::LeftButton, {}, onDisconnect); });
    QTest::mouseRelease(window, Qt::LeftButton, {}, onDisconnect);
    EXPECT_EQ(disconnects, 0);
    QTest::mouseClick(window, Qt::LeftButton, {}, onDisconnect);
    EXPECT_EQ(disconnects, 1);

    // A selection begun in the address field; Return runs Connect, and the button is let go of
    // during the wait.
    camera = std::make_unique<ScriptServer>(std::vector<ScriptedReply>{SlowJpegReply()});
    TypeSettings("127.0.0.1", camera->Port());
    address->setFocus();
    QTest::mousePress(window, Qt::LeftButton, {}, at(address, QPoint(4, address->height() / 2)));
    QTimer::singleShot(300, [&] {
        EXPECT_TRUE(CommandRunning());
        QTest::mouseRelease(window, Qt::LeftButton, {}, at(address, QPoint(4, address->height() / 2)));
    });
    QTest::keyPress(window, Qt::Key_Return);
    QTest::keyRelease(window, Qt::Key_Return);
    ProcessEvents(100);
    EXPECT_EQ(camera->Requests().size(), 1u);
    QTest::mouseMove(window, at(address, QPoint(address->width() - 4, address->height() / 2)));
    EXPECT_EQ(address->selectedText(), "");
    QTest::mouseClick(window, Qt::LeftButton, {}, onDisconnect);
    EXPECT_EQ(disconnects, 2);
    form->Button2->OnClick = handler;
}

// A first decode that takes a second or so: arithmetic-coded coefficients that are all large.
const Bytes& SlowToDecode() {
    static const Bytes jpeg = LargeCoefficients(2048, 2048, 16384);
    return jpeg;
}

// Whether the picture area holds a picture that is decoding now.
bool Decoding(TImage* image) {
    const TGraphic* graphic = image->Picture()->Graphic();
    return graphic && !graphic->Decoded();
}

// The new picture's first decode, after the transfer, serves the window too: the area repaints
// while it decodes, drawing what needs no decoding.
TEST_F(WindowDuringConnectTest, TheFirstDecodeServesTheWindow) {
    camera = std::make_unique<ScriptServer>(std::vector<ScriptedReply>{JpegReply(SlowToDecode())});
    TypeSettings("127.0.0.1", camera->Port());
    int paintsWhileDecoding = 0;
    QTimer repaint;
    const OnPaint counter(form->Image1->Widget(), [&] { paintsWhileDecoding += Decoding(form->Image1); });
    QObject::connect(&repaint, &QTimer::timeout, [&] { form->Image1->Widget()->update(); });
    repaint.start(50);
    EXPECT_EQ(Connect(), std::vector<std::string>{});
    repaint.stop();
    EXPECT_GE(paintsWhileDecoding, 1);
    const auto* jpeg = dynamic_cast<const TJPEGImage*>(ShownGraphic());
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->DecodeCount(), 1);
}

// Whether the picture area shows a picture, decoded, and no command runs.
bool Idle() {
    const TGraphic* graphic = Form1->Image1->Picture()->Graphic();
    return graphic && graphic->Decoded() && !CommandRunning();
}

// What the window system does for the title bar's close button or Alt+F4.
void CloseWindow() {
    Form1->Window()->windowHandle()->close();
}

// What the session's end (SIGTERM, SIGHUP) or Ctrl+C in a terminal does.
template <int Signal>
void SendSignal() {
    kill(getpid(), Signal);
}

// The whole program, its event loop included: the window is asked to close, or the program gets
// a signal that ends a session, while Connect waits (for a camera that holds its picture's body,
// or for the picture's first decode) or once the picture is shown; the window goes at once, the
// run ends with 0 and shows nothing, and the connection to the camera is closed.
TEST(WindowClosedDuringConnect, TheProgramEndsAtOnceWithZero) {
    ScriptedReply held = JpegReply(MakeJpeg({}));
    held.bytes.resize(held.bytes.size() / 2);
    held.stall = true;
    const ScriptedReply shown = JpegReply(MakeJpeg({}));
    const struct {
        const char* what;
        ScriptedReply reply;
        bool (*closeNow)();  // checked every 20 ms once Connect has been clicked
        void (*close)();
    } cases[] = {
        {"a close during the request", held, [] { return true; }, CloseWindow},
        {"a close during the first decode", JpegReply(SlowToDecode()), [] { return Decoding(Form1->Image1); },
         CloseWindow},
        {"SIGTERM during the request", held, [] { return true; }, SendSignal<SIGTERM>},
        {"SIGHUP during the request", held, [] { return true; }, SendSignal<SIGHUP>},
        {"SIGINT during the first decode", JpegReply(SlowToDecode()), [] { return Decoding(Form1->Image1); },
         SendSignal<SIGINT>},
        {"SIGTERM with the picture shown", shown, Idle, SendSignal<SIGTERM>},
        {"SIGHUP with the picture shown", shown, Idle, SendSignal<SIGHUP>},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // As the program is started from a desktop: no signal ignored.
        for (const int signal : {SIGTERM, SIGHUP, SIGINT}) std::signal(signal, SIG_DFL);
        ScriptServer camera({c.reply});
        std::vector<std::string> shown;
        QElapsedTimer sinceClose;
        qint64 closedAfterMs = -1;
        QTimer poll;
        char name[] = "camview";
        char* argv[] = {name, nullptr};
        const int code = RunApplication(1, argv, &Form1, [&](TApplication& app) {
            app.MessageSink = [&](const std::string& m) { shown.push_back(m); };
            QTimer::singleShot(100, [&] {
                TForm1* form = Form1;
                form->IdHTTP1->ReadTimeout = 20000;
                form->Edit1->SetText("127.0.0.1");
                form->Edit2->SetText(std::to_string(camera.Port()));
                QObject::connect(&poll, &QTimer::timeout, [&, form] {
                    if (sinceClose.isValid() || !c.closeNow()) return;
                    QObject::connect(form->Window()->windowHandle(), &QWindow::visibleChanged, [&](bool visible) {
                        if (!visible) closedAfterMs = sinceClose.elapsed();
                    });
                    sinceClose.start();
                    c.close();
                });
                poll.start(20);
                QTest::mouseClick(form->Button1->Widget(), Qt::LeftButton);
            });
        });
        poll.stop();
        const qint64 endedAfterMs = sinceClose.isValid() ? sinceClose.elapsed() : -1;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(shown, std::vector<std::string>{});
        EXPECT_GE(closedAfterMs, 0);
        EXPECT_LT(closedAfterMs, 500);
        EXPECT_GE(endedAfterMs, 0);
        EXPECT_LT(endedAfterMs, 500);
        EXPECT_TRUE(camera.WaitClosedByClient(0, 2000));
        EXPECT_EQ(camera.Requests().size(), 1u);
    }
}

}  // namespace
