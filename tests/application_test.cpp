// The application shell: start-up, the event loop's error reporting and the stored layout reader.
#include "app/entry.h"
#include "platform/str_to_int.h"
#include "platform/window/form.h"
#include "platform/window/image.h"
#include "platform/window/qt_start.h"
#include "tests/support/messages.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

// Texts in failure messages as text.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// A window with one button whose handler fails, built from a layout given in the test.
class TTestForm : public TForm {
public:
    // The table maps the OnClick names a layout may use to handlers, and a layout naming any other
    // method fails to load, as StoredLayout shows. Boom and Count both raise clicks, so a Boom
    // message's number is the running total of clicks on either button.
    TTestForm(TComponent* owner, std::string_view layout)
        : TForm(owner, layout,
                {{"Boom",
                  [this](TObject*) {
                      // The count is raised before the throw, so a click whose handler fails still
                      // counts and its message carries the new total.
                      ++clicks;
                      throw Exception("boom " + std::to_string(clicks));
                  }},
                 {"Count", [this](TObject*) { ++clicks; }},
                 {"CountOther", [this](TObject*) { ++otherClicks; }}}) {}
    // clicks is shared by Boom and Count, and otherClicks only by CountOther, so a test can tell
    // which of two buttons a key reached.
    int clicks = 0;
    int otherClicks = 0;
};

// Working sits at Top 40, so its widget does not overlap Failing's and each mouse click reaches
// the intended button.
constexpr std::string_view kButtons = R"(object F: TTestForm
  Caption = 'test'
  object Failing: TButton
    Caption = 'fail'
    OnClick = Boom
  end
  object Working: TButton
    Top = 40
    OnClick = Count
  end
end
)";

// The clicks go Failing, Working, Failing. The counter therefore reads 1, 2, 3, and the second
// failure reports "boom 3", not "boom 2".
TEST(ErrorReporter, HandlerErrorIsShownOnceAndTheWindowGoesOn) {
    TTestForm form(nullptr, kButtons);
    form.Show();
    auto* failing = static_cast<TButton*>(form.FindComponent("Failing"));
    auto* working = static_cast<TButton*>(form.FindComponent("Working"));
    QTest::mouseClick(failing->Widget(), Qt::LeftButton);
    // TakeMessages drains what has been reported so far. Exactly one entry means the failure was
    // reported once and nothing was left queued for the next check.
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"boom 1"});
    QTest::mouseClick(working->Widget(), Qt::LeftButton);
    EXPECT_EQ(form.clicks, 2);
    EXPECT_TRUE(TakeMessages().empty());
    QTest::mouseClick(failing->Widget(), Qt::LeftButton);
    // A second report after the error shows that the window kept handling events once a handler
    // had thrown.
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"boom 3"});
}

TEST(ErrorReporter, ErrorsThatAreNotOursAreReportedToo) {
    struct Case {
        std::function<void()> raise;
        std::string message;
    };
    // A library exception keeps its own text, std::bad_alloc becomes "Out of memory" and another
    // std::exception gives its what(). A thrown value that is no exception at all is still
    // reported, with an empty message.
    const Case cases[] = {
        {[] { throw EConvertError("'x' is not a valid integer value"); }, "'x' is not a valid integer value"},
        {[] { throw std::bad_alloc(); }, "Out of memory"},
        {[] { throw std::runtime_error("runtime"); }, "runtime"},
        {[] { throw 42; }, ""},
    };
    for (const Case& c : cases) {
        // The throw must not escape GuardedCall: the loop goes on to the next case, and each case
        // must leave exactly one message.
        GuardedCall(c.raise);
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{c.message});
    }
}

// No button here is Default, so Return in the field has nothing to click; kDefaultButton below
// adds one.
constexpr std::string_view kButtonAndField = R"(object F: TTestForm
  object Working: TButton
    OnClick = Count
  end
  object Field: TEdit
    Top = 40
  end
end
)";

TEST(Keyboard, ReturnEnterAndSpaceClickAFocusedButtonButNotAField) {
    TTestForm form(nullptr, kButtonAndField);
    form.Show();
    QWidget* button = static_cast<TButton*>(form.FindComponent("Working"))->Widget();
    QWidget* field = static_cast<TEdit*>(form.FindComponent("Field"))->Widget();
    struct Case {
        const char* name;
        QWidget* target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        int clicks;
    };
    const Case cases[] = {
        {"Return", button, Qt::Key_Return, Qt::NoModifier, false, 1},
        {"keypad Enter", button, Qt::Key_Enter, Qt::KeypadModifier, false, 1},
        {"Space", button, Qt::Key_Space, Qt::NoModifier, false, 1},
        {"Return held down: its repeats", button, Qt::Key_Return, Qt::NoModifier, true, 0},
        {"Return in the field", field, Qt::Key_Return, Qt::NoModifier, false, 0},
        {"keypad Enter in the field", field, Qt::Key_Enter, Qt::KeypadModifier, false, 0},
    };
    // Each case focuses its target and sends a press and a release straight to that widget. It
    // then compares the change in clicks with the expected count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.target->setFocus();
        const int before = form.clicks;
        // Both events carry the case's autoRepeat flag. A marked repeat on its own must not click,
        // which the "held down" case checks with 0.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString(), c.autoRepeat);
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, QString(), c.autoRepeat);
        // sendEvent delivers synchronously, so the click count can be read right after the
        // release.
        QApplication::sendEvent(c.target, &press);
        QApplication::sendEvent(c.target, &release);
        EXPECT_EQ(form.clicks - before, c.clicks);
    }
}

// Working is the default button and Other sits beside it at Left 100 with its own counter. Field
// is below, at Top 40, so no two widgets overlap.
constexpr std::string_view kDefaultButton = R"(object F: TTestForm
  object Working: TButton
    Default = True
    OnClick = Count
  end
  object Other: TButton
    Left = 100
    OnClick = CountOther
  end
  object Field: TEdit
    Top = 40
  end
end
)";

// Return and Enter in a field click the default button once, as in a dialog; a focused button
// still clicks itself.
TEST(Keyboard, ReturnAndEnterInAFieldClickTheDefaultButton) {
    TTestForm form(nullptr, kDefaultButton);
    form.Show();
    auto* working = static_cast<TButton*>(form.FindComponent("Working"));
    QWidget* other = static_cast<TButton*>(form.FindComponent("Other"))->Widget();
    QWidget* field = static_cast<TEdit*>(form.FindComponent("Field"))->Widget();
    // A precondition: the layout's Default = True must have made Working the form's default
    // button, or the cases below would test nothing.
    ASSERT_EQ(form.DefaultButton(), working);
    struct Case {
        const char* name;
        QWidget* target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        bool enabled;
        int clicks, otherClicks;
    };
    const Case cases[] = {
        {"Return in the field", field, Qt::Key_Return, Qt::NoModifier, false, true, 1, 0},
        {"keypad Enter in the field", field, Qt::Key_Enter, Qt::KeypadModifier, false, true, 1, 0},
        {"Return held down in the field: its repeats", field, Qt::Key_Return, Qt::NoModifier, true, true, 0, 0},
        {"Shift+Return in the field", field, Qt::Key_Return, Qt::ShiftModifier, false, true, 0, 0},
        {"Return in the field, the default button disabled", field, Qt::Key_Return, Qt::NoModifier, false, false, 0, 0},
        {"Return on another button", other, Qt::Key_Return, Qt::NoModifier, false, true, 0, 1},
        {"Space in the field", field, Qt::Key_Space, Qt::NoModifier, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case sets the default button's state, so the disabled state of the fifth case does
        // not carry over into the ones after it.
        working->SetEnabled(c.enabled);
        c.target->setFocus();
        // Both counters are compared. "Return on another button" expects 0 and 1: the focused
        // Other clicks itself and the default button stays untouched.
        const int before = form.clicks, otherBefore = form.otherClicks;
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString(), c.autoRepeat);
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, QString(), c.autoRepeat);
        QApplication::sendEvent(c.target, &press);
        QApplication::sendEvent(c.target, &release);
        EXPECT_EQ(form.clicks - before, c.clicks);
        EXPECT_EQ(form.otherClicks - otherBefore, c.otherClicks);
    }
}

// A key event as the platform delivers it: to the window, at a time of its own.
void SendKey(QWidget* window, QEvent::Type type, bool autoRepeat, quint64 time) {
    // Always Return with no modifier. The timestamp lets the code under test compare when events
    // happened, rather than relying on when they were sent.
    QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, QString(), autoRepeat);
    event.setTimestamp(time);
    // The event goes to the QWindow, not to the widget, so Qt routes it to the focus widget. The
    // widget must be a shown top-level window, or windowHandle() is null.
    QApplication::sendEvent(window->windowHandle(), &event);
}

// One scripted event of a held-key sequence: its type, its repeat mark and its time relative to
// the case's start.
struct KeyStep {
    QEvent::Type type;
    bool autoRepeat;
    quint64 time;  // ms, counted from the case's start
};
constexpr QEvent::Type kPress = QEvent::KeyPress, kRelease = QEvent::KeyRelease;
// Not a key event: a step of this type is sent to the application as ApplicationDeactivate rather
// than through SendKey.
constexpr QEvent::Type kDeactivate = QEvent::ApplicationDeactivate;  // the program loses the keyboard

// Return held down is one press, however the platform sends its repeats: marked or not, as
// presses alone or as a release and a press at the same moment (as X11 does); also when the
// window first hears of the key from a repeat. In a field it clicks the default button, on a
// focused button the button itself.
TEST(Keyboard, ReturnHeldDownClicksOnceHoweverItsRepeatsCome) {
    TTestForm form(nullptr, kDefaultButton);
    form.Show();
    // SendKey needs the window's native handle, so the window must be exposed before any event is
    // sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Window()));
    QWidget* field = static_cast<TEdit*>(form.FindComponent("Field"))->Widget();
    QWidget* button = static_cast<TButton*>(form.FindComponent("Working"))->Widget();
    struct Case {
        const char* name;
        std::vector<KeyStep> steps;
        int clicks;
    };
    // A release and a press with the same time count as one repeat, while a release at 90 and a
    // press at 91 are two presses. In the "since before the focus" case the first event is a
    // release, so everything is a repeat and nothing clicks. In the last two cases the release at
    // 700 or the deactivation ends the hold, so the press at 900 clicks again.
    const Case cases[] = {
        {"pressed and released", {{kPress, false, 0}, {kRelease, false, 90}}, 1},
        {"pressed twice", {{kPress, false, 0}, {kRelease, false, 90}, {kPress, false, 200}, {kRelease, false, 290}}, 2},
        {"released and pressed again a moment later",
         {{kPress, false, 0}, {kRelease, false, 90}, {kPress, false, 91}, {kRelease, false, 180}},
         2},
        {"held: repeats marked, each a release and a press",
         {{kPress, false, 0},
          {kRelease, true, 600},
          {kPress, true, 600},
          {kRelease, true, 640},
          {kPress, true, 640},
          {kRelease, false, 700}},
         1},
        {"held: repeats unmarked, each a release and a press at one moment",
         {{kPress, false, 0},
          {kRelease, false, 600},
          {kPress, false, 600},
          {kRelease, true, 640},
          {kPress, true, 640},
          {kRelease, false, 680},
          {kPress, false, 680},
          {kRelease, false, 700}},
         1},
        {"held: repeats unmarked, presses alone",
         {{kPress, false, 0}, {kPress, false, 600}, {kPress, false, 640}, {kRelease, false, 700}},
         1},
        {"held since before the window had the focus: a repeat comes first",
         {{kRelease, false, 600},
          {kPress, false, 600},
          {kRelease, false, 640},
          {kPress, false, 640},
          {kRelease, false, 700}},
         0},
        {"held, then let go of in another program's window",
         {{kPress, false, 0}, {kDeactivate, false, 300}, {kPress, false, 900}, {kRelease, false, 960}},
         2},
        {"held, released, pressed again",
         {{kPress, false, 0},
          {kRelease, false, 600},
          {kPress, false, 600},
          {kRelease, false, 700},
          {kPress, false, 900},
          {kRelease, false, 960}},
         2},
    };
    // No case runs past 960 ms and each one starts 10000 later. The times therefore only grow
    // across all 18 runs, two targets times nine cases.
    quint64 start = 1000000;  // each case later than the one before, as the platform's times are
    // The table runs twice. Working is both the default button and the button target, so the one
    // clicks counter covers the field's route and the button's own.
    for (QWidget* target : {field, button}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (target == field ? " (in the field)" : " (on the button)"));
            target->setFocus();
            const int before = form.clicks;
            for (const KeyStep& step : c.steps) {
                // Deactivation goes to the application object, standing for the program losing the
                // keyboard partway through a hold.
                if (step.type == kDeactivate) {
                    QEvent deactivate(QEvent::ApplicationDeactivate);
                    QApplication::sendEvent(qApp, &deactivate);
                } else {
                    SendKey(form.Window(), step.type, step.autoRepeat, start + step.time);
                }
            }
            EXPECT_EQ(form.clicks - before, c.clicks);
            start += 10000;
        }
    }
}

// A graphic whose drawing fails the first time, as a picture that cannot be decoded does.
class TFailingGraphic : public TGraphic {
public:
    // A fixed 10 by 10 size.
    int Width() const override { return 10; }
    int Height() const override { return 10; }
    // Clone returns a new object whose failed_ is false, so any copy fails on its own first draw.
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TFailingGraphic>(); }
    // Only the first call throws. failed_ is set before the throw, so every later draw returns
    // without painting.
    void Draw(QPainter&, const QRect&) override {
        if (!failed_) {
            failed_ = true;
            throw Exception("cannot draw");
        }
    }
    bool Painted() const override { return false; }

private:
    bool failed_ = false;
};

// The picture is repainted twice. Only the first repaint throws, and exactly one message must come
// of it: the error is reported once, not once per paint.
TEST(ErrorReporter, PaintErrorIsShownAfterThePaintOnce) {
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(nullptr);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Window()));
    TFailingGraphic graphic;
    form->Image1->Picture()->Assign(&graphic);
    // repaint() paints at once rather than scheduling, so the failing draw happens inside this
    // call.
    form->Image1->Widget()->repaint();
    form->Image1->Widget()->repaint();
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"cannot draw"});
}

// Long messages are shortened where they echo what was typed or received, keeping the start
// and the end, where the message says what went wrong.
TEST(ErrorReporter, LongMessagesAreShortenedInTheMiddleOfWhatTheyEcho) {
    // The 10-digit group repeated 100 times makes one unbroken run of 1,000 characters.
    const QString digits = QString("1234567890").repeated(100);  // a 1,000-digit port
    // The ellipsis is a single UTF-16 unit, counted as one character in the lengths below.
    const QString ellipsis(QChar(0x2026));
    const QString emoji = QString::fromUtf8("😀");         // two UTF-16 units
    const QString pasted = QString(5000, QChar(0x9023));  // 連, a page of it typed as the address
    struct Case {
        const char* name;
        QString message, shown;
    };
    // A run of 64 is kept whole. A longer run keeps its first 30 and last 31 characters around the
    // ellipsis: 1,000 digits become 30 + 1 + 31 = 62. Forty emoji are 80 units, and their end
    // keeps 30 units, not 31, so that no pair is split, which gives 15 + 1 + 15 emoji. With no
    // long run, the whole message of 6 + 1000 + 9 = 1015 characters is cut to 199 + 1 + 200.
    const Case cases[] = {
        {"short", "Port 0 is out of range (1 to 65535)", "Port 0 is out of range (1 to 65535)"},
        {"a run of exactly the limit", QString(64, 'x') + " is long", QString(64, 'x') + " is long"},
        {"an echoed 1,000-digit port", "'" + digits + "' is not a valid integer value",
         "'" + digits.left(30) + ellipsis + digits.right(31) + "' is not a valid integer value"},
        {"an echoed address, its cause after it", "Host '" + pasted + "' not found: the name server did not answer",
         "Host '" + QString(30, QChar(0x9023)) + ellipsis + QString(31, QChar(0x9023)) +
             "' not found: the name server did not answer"},
        {"two units kept together", "'" + emoji.repeated(40) + "' is bad",
         "'" + emoji.repeated(15) + ellipsis + emoji.repeated(15) + "' is bad"},
        {"many words: the whole cut in its middle", "start " + QString("word ").repeated(200) + "the cause",
         ("start " + QString("word ").repeated(200)).left(199) + ellipsis +
             (QString("word ").repeated(200) + "the cause").right(200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = TApplication::ShownMessage(c.message);
        EXPECT_EQ(shown, c.shown);
        // Whatever the case, the result must not exceed the limit, counted in QString units.
        EXPECT_LE(shown.size(), TApplication::kMaxShownCharacters);
    }
}

// The message box, as the user sees it when no recorder is installed.
class MessageBoxTest : public ::testing::Test {
protected:
    // With the sink set to null, ShowException opens a real message box instead of recording. The
    // previous sink is kept in sink and put back in TearDown for the tests that follow.
    void SetUp() override { sink = std::exchange(Application->MessageSink, nullptr); }
    void TearDown() override { Application->MessageSink = sink; }

    // Shows `message` as ShowException does; `inspect` runs on the open box, which then closes.
    void Show(const std::string& message, const std::function<void(QMessageBox&)>& inspect) {
        // The timer fires 50 ms later, inside the modal loop that ShowException is expected to
        // run. seen is checked only after that loop ends.
        bool seen = false;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // With no modal box open there is nothing to inspect or close; seen stays false and
            // the expectation below fails.
            if (!box) return;
            seen = true;
            inspect(*box);
            // Closing the box ends its modal loop, so ShowException returns and the test goes on.
            box->accept();
        });
        Application->ShowException(Exception(message));
        EXPECT_TRUE(seen);
    }

private:
    // The sink in place before SetUp, restored in TearDown.
    std::function<void(const std::string&)> sink;
};

// The box's text must equal ShownMessage, so it is shortened the same way as the 5,000-character
// address. It must also be modal and plain text, so the <b> tags show literally.
TEST_F(MessageBoxTest, TheMessageIsModalPlainTextShortened) {
    const QString pasted = QString(5000, QChar(0x9023));
    const QString messages[] = {
        "camera not found",
        // A camera's status text is shown as it stands, not as markup.
        "HTTP/1.1 503 <b>Busy</b>",
        "Host '" + pasted + "' not found",
    };
    for (const QString& message : messages) {
        Show(message.toStdString(), [&](QMessageBox& box) {
            EXPECT_EQ(box.text(), TApplication::ShownMessage(message));
            EXPECT_TRUE(box.isModal());
            EXPECT_EQ(box.textFormat(), Qt::PlainText);
        });
    }
}

// The text can be selected and copied: Ctrl+C copies what is selected, or with nothing
// selected (the OK button or the text itself has the focus) the whole message.
constexpr std::string_view kFailingDefaultButton = R"(object F: TTestForm
  object Failing: TButton
    Default = True
    OnClick = Boom
  end
  object Field: TEdit
    Top = 40
  end
end
)";

// Return held in a field whose command fails: the message box stays while the key repeats
// (the user has not read it), a new press dismisses it, and the repeats of that press, which
// reach the window once the box is gone, do not run the command again.
TEST_F(MessageBoxTest, ReturnHeldAcrossTheBoxNeitherDismissesItNorRunsTheCommandAgain) {
    // Field has the focus and Failing is Default, so Return in the field runs Boom, whose error
    // opens the box.
    TTestForm form(nullptr, kFailingDefaultButton);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Window()));
    static_cast<TEdit*>(form.FindComponent("Field"))->Widget()->setFocus();
    // Far above any time the other key test sends, so these timestamps do not fall before earlier
    // ones.
    const quint64 start = 50000000;
    bool openAfterRepeats = false, openAfterNewPress = true;
    // Set before the press: the press at start opens the box, and this lambda runs inside the
    // box's modal loop.
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // At 600, 650 and 700, a release and a press come at one moment, which counts as repeats
        // of a key still held. They and the marked repeat at 740 must leave the box open.
        for (quint64 t = 600; t <= 700; t += 50) {
            SendKey(box, kRelease, false, start + t);
            SendKey(box, kPress, false, start + t);
        }
        SendKey(box, kRelease, true, start + 740);
        SendKey(box, kPress, true, start + 740);
        openAfterRepeats = box->isVisible();
        // The release at 800 stands alone and ends the hold, so the press at 1000 is a new one and
        // must close the box.
        SendKey(box, kRelease, false, start + 800);
        SendKey(box, kPress, false, start + 1000);
        openAfterNewPress = box->isVisible();
        // The box is closed only if it is still open, so that the modal loop ends and the test
        // cannot hang.
        if (openAfterNewPress) box->accept();
    });
    // This call returns only once the box's loop has ended, so all three flags are set when they
    // are checked below.
    SendKey(form.Window(), kPress, false, start);
    EXPECT_EQ(form.clicks, 1);
    EXPECT_TRUE(openAfterRepeats);
    EXPECT_FALSE(openAfterNewPress);
    // The new press still held: its repeats reach the window.
    for (quint64 t = 1600; t <= 1700; t += 50) {
        // Repeats of the press that closed the box, now reaching the form's window.
        SendKey(form.Window(), kRelease, false, start + t);
        SendKey(form.Window(), kPress, false, start + t);
    }
    SendKey(form.Window(), kRelease, false, start + 1750);
    // Still 1: those repeats, and the lone release that ends them, must not run Boom again.
    EXPECT_EQ(form.clicks, 1);
    // No box may be left open by the repeats.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MessageBoxTest, TheMessageCanBeSelectedAndCopied) {
    const QString message = "'80x' is not a valid integer value";
    Show(message.toStdString(), [&](QMessageBox& box) {
        // The label's object name is the one QMessageBox gives its text label.
        auto* label = box.findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        QApplication::clipboard()->clear();
        // The OK button has the focus and nothing is selected, so Ctrl+C must copy the whole
        // message.
        QTest::keyClick(box.button(QMessageBox::Ok), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), message);

        label->setFocus();
        // Characters 1 to 3 of "'80x' is ..." are 80x, the text inside the quotes.
        label->setSelection(1, 3);
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), "80x");

        // Clicked into, the text has the focus and nothing selected: the whole message again.
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(2, label->height() / 2));
        ASSERT_TRUE(label->hasFocus());
        ASSERT_FALSE(label->hasSelectedText());
        QApplication::clipboard()->clear();
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), message);
    });
}

// Qt's own texts follow the user's language: the message box's button under zh_TW. The window
// keeps its left-to-right layout, also in a language written right to left.
TEST(Platform, QtsOwnTextsAreInTheUsersLanguage) {
    // Qt's installed translation catalogues live in this folder. Without the zh_TW one, the test
    // cannot run.
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(translations + "/qtbase_zh_TW.qm"))
        GTEST_SKIP() << "Qt's translations are not installed in " << translations.toStdString()
                     << " (package qt6-translations-l10n)";
    struct Case {
        const char* locale;
        QString ok;
    };
    // The Arabic case also checks that a right-to-left language leaves the layout left to right.
    const Case cases[] = {{"zh_TW", QString::fromUtf8("確定")}, {"ar", QString::fromUtf8("حسنًا")}};
    // The translation in effect before any locale is loaded, compared again after the loop.
    const QString okBefore = QCoreApplication::translate("QPlatformTheme", "OK");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // The locale is set before the application object is built, so it is the one Initialize
        // finds.
        QLocale::setDefault(QLocale(c.locale));
        {
            // QApplication keeps a reference to argc, so argc and argv must outlive application;
            // all three end at this block's close.
            int argc = 1;
            char name[] = "camview";
            char* argv[] = {name, nullptr};
            TApplication application(argc, argv);
            application.Initialize();
            QString button;
            QTimer::singleShot(50, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    button = box->button(QMessageBox::Ok)->text();
                    box->accept();
                }
            });
            application.ShowException(Exception("camera not found"));
            // Removing '&' drops the mnemonic marker from the button text before comparing.
            EXPECT_EQ(button.remove('&'), c.ok);
            EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
        }
        // Restores the system locale so later cases and tests do not inherit this one.
        QLocale::setDefault(QLocale::system());
    }
    // The translation goes with the application object that loaded it.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), okBefore);
}

// The window's icon: the icon theme's camview icon where one is installed, else the one built
// into the program; desktops find the desktop entry by the name the windows carry.
TEST(Platform, TheProgramsIconComesFromTheThemeElseFromTheProgram) {
    // The desktop-file name must be camview whether or not the icon test below runs.
    EXPECT_EQ(QGuiApplication::desktopFileName(), "camview");
    // The built-in icon is read from the :/icon resource folder; when that folder is empty, the
    // rest is skipped.
    if (QDir(":/icon").isEmpty()) GTEST_SKIP() << "this build has no icon of its own (rsvg-convert was not found)";

    const QIcon builtIn = TApplication::ProgramIcon();  // the offscreen platform has no icon theme
    ASSERT_FALSE(builtIn.isNull());
    EXPECT_TRUE(builtIn.availableSizes().contains(QSize(32, 32)));
    // The PNG rendered into the build folder at 32 by 32 is the reference for the built-in icon.
    const QImage rendered(CAMVIEW_BINARY_DIR "/icons/32x32/camview.png");
    ASSERT_FALSE(rendered.isNull());
    // Compared premultiplied, as a pixmap holds it.
    EXPECT_EQ(builtIn.pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              rendered.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_FALSE(QApplication::windowIcon().isNull());

    // A theme with its own camview icon: a red square.
    QTemporaryDir themes;
    // A minimal hicolor theme in a temporary folder: one directory of fixed 32-pixel application
    // icons.
    ASSERT_TRUE(QDir(themes.path()).mkpath("hicolor/32x32/apps"));
    QFile index(themes.path() + "/hicolor/index.theme");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n");
    index.close();
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(themes.path() + "/hicolor/32x32/apps/camview.png"));
    // The search paths and theme name are saved here and restored after the check, so later tests
    // see the original theme.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName("hicolor");
    const QIcon themed = TApplication::ProgramIcon();
    // The icon's name and its red center show it came from the theme, not from the program.
    EXPECT_EQ(themed.name(), "camview");
    EXPECT_EQ(themed.pixmap(32).toImage().pixelColor(16, 16), QColor(Qt::red));
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(theme);
}

TEST(StoredLayout, UnreadableLayoutsNameTheLine) {
    struct Case {
        const char* layout;
        const char* message;
    };
    const Case cases[] = {
        {"", "Layout line 0: the layout is empty"},
        // Shorter than "object ": the first line must still be named.
        {"F\nend\n", "Layout line 1: 'object Name: Class' expected"},
        {"// a comment\n\nobject\nend\n", "Layout line 3: 'object Name: Class' expected"},
        {"object F TTestForm\nend\n", "Layout line 1: 'object Name: Class' expected"},
        {"object F: TTestForm\n  Caption = 'x'\n", "Layout line 2: 'end' of F is missing"},
        {"object F: TTestForm\n  Colour = clRed\nend\n", "Layout line 2: unknown property Colour of F (TTestForm)"},
        {"object F: TTestForm\n  object B: TFoo\n  end\nend\n", "Layout line 2: unknown component class TFoo"},
        {"object F: TTestForm\n  object B: TButton\n    Left = 'ten'\n  end\nend\n",
         "Layout line 3: an integer expected"},
        {"object F: TTestForm\n  object B: TButton\n    OnClick = Missing\n  end\nend\n",
         "Layout line 3: the form has no method Missing"},
        {"object F: TTestForm\n  Caption = 'unterminated\nend\n", "Layout line 2: unterminated text"},
        {"object F: TTestForm\n  object B: TButton\n  end\n  object B: TEdit\n  end\nend\n",
         "Layout line 4: a second component named B"},
        {"object F: TTestForm\nend\nend\n", "Layout line 3: text after the end of the layout"},
        {"object F: TTestForm\n  object L: TLabel\n    FocusControl = Missing\n  end\nend\n",
         "Layout line 3: FocusControl Missing of L is not a control of the window"},
        {"object F: TTestForm\n  object B: TButton\n    Default = 1\n  end\nend\n",
         "Layout line 3: True or False expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        try {
            // Building the form must throw an Exception carrying the message. An error of another
            // type is not caught here and escapes the test.
            TTestForm form(nullptr, c.layout);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(StoredLayout, QuotesAndSetsAreRead) {
    // Inside quotes, '' stands for one quote, and text beyond ASCII is kept. A bracketed set
    // becomes its names in order.
    TTestForm form(nullptr, "object F: TTestForm\n  Caption = 'it''s 連線'\n  Font.Style = [fsBold, fsItalic]\nend\n");
    EXPECT_EQ(form.Caption(), "it's 連線");
    EXPECT_EQ(form.Font().Style, (std::vector<std::string>{"fsBold", "fsItalic"}));
}

// Main windows whose start-up fails.
class TBrokenLayoutForm : public TForm {
public:
    explicit TBrokenLayoutForm(TComponent* owner) : TForm(owner, "object Form1: TForm1\n  Width = wide\nend\n", {}) {}
};
class TThrowingForm : public TForm {
public:
    // The base loads a valid layout, and then the constructor throws a value that is no exception.
    explicit TThrowingForm(TComponent* owner) : TForm(owner, "object Form1: TForm1\nend\n", {}) { throw 7; }
};
class TOutOfMemoryForm : public TForm {
public:
    explicit TOutOfMemoryForm(TComponent* owner) : TForm(owner, "object Form1: TForm1\nend\n", {}) {
        throw std::bad_alloc();
    }
};

// Runs the whole program with T as its main window. The callback records messages instead of
// showing boxes and optionally schedules whileRunning 100 ms into the run. Returns the exit code
// and the recorded messages.
template <class T>
std::pair<int, std::vector<std::string>> RunToEnd(std::function<void()> whileRunning = {}) {
    std::vector<std::string> shown;
    T* form = nullptr;
    char name[] = "camview";
    char* argv[] = {name, nullptr};
    const int code = RunApplication(1, argv, &form, [&](TApplication& app) {
        app.MessageSink = [&](const std::string& m) { shown.push_back(m); };
        if (whileRunning) QTimer::singleShot(100, whileRunning);
    });
    // Whether construction failed or the window was closed, RunApplication must leave the form
    // pointer null.
    EXPECT_EQ(form, nullptr);
    return {code, shown};
}

TEST(Startup, BrokenLayoutIsReportedAndTheProgramEndsWithZero) {
    auto [code, shown] = RunToEnd<TBrokenLayoutForm>();
    EXPECT_EQ(code, 0);
    // The layout error is recorded with its line, and the program still exits with 0.
    EXPECT_EQ(shown, std::vector<std::string>{"Layout line 2: an integer expected"});
}

TEST(Startup, ForeignThrowIsReportedWithAnEmptyMessage) {
    auto [code, shown] = RunToEnd<TThrowingForm>();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(shown, std::vector<std::string>{""});
}

TEST(Startup, OutOfMemoryIsReportedAsInTheEventLoop) {
    auto [code, shown] = RunToEnd<TOutOfMemoryForm>();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(shown, std::vector<std::string>{"Out of memory"});
}

TEST(Startup, ClosingTheMainWindowEndsTheRunWithZero) {
    bool wasVisible = false;
    auto [code, shown] = RunToEnd<TForm1>([&] {
        // The timer fires only once the main window is showing; closing it must end the run with 0
        // and no messages.
        wasVisible = Application->MainForm()->Window()->isVisible();
        Application->MainForm()->Close();
    });
    EXPECT_TRUE(wasVisible);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(shown.empty());
}

// The program started where no window can be opened, as from a cron job or an ssh session:
// no abort and no core dump, but what is missing on stderr and an exit status of its own.
TEST(Startup, WithoutAGraphicalSessionTheProgramSaysWhatIsMissing) {
    const struct {
        const char* what;
        // Extra variables for the case, placed on the env command line.
        std::string environment;  // besides PATH and the runtime folder
        std::vector<std::string> said;
    } cases[] = {
        {"no session at all",
         "",
         {"camview: cannot open its window: there is no graphical session (DISPLAY and WAYLAND_DISPLAY are not set).\n",
          "xvfb-run camview\n"}},
        {"an X display that is not there",
         "DISPLAY=:987",
         {"camview: cannot open its window in the graphical session (DISPLAY=:987, WAYLAND_DISPLAY is not set, "
          "QT_QPA_PLATFORM is not set).\n",
          "Qt said:\n  could not connect to display :987\n", "xvfb-run camview\n"}},
        {"a Wayland display that is not there",
         "WAYLAND_DISPLAY=camview-none QT_QPA_PLATFORM=wayland",
         {"(DISPLAY is not set, WAYLAND_DISPLAY=camview-none, QT_QPA_PLATFORM=wayland)", "xvfb-run camview\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // env -i clears the environment, so only the listed variables reach the program. "2>&1
        // >/dev/null" points stderr at the pipe before stdout is discarded, so the pipe carries
        // only stderr.
        const std::string command = "env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR=" CAMVIEW_BINARY_DIR "/tests/runtime " +
                                    c.environment + " " CAMVIEW_PROGRAM " 2>&1 >/dev/null";
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string stderrText;
        char buffer[4096];
        // Reads until end of file, so all of stderr is collected before pclose.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) stderrText.append(buffer, n);
        const int status = pclose(pipe);
        // pclose returns the wait status. Not exiting normally means a signal, such as an abort,
        // ended the program.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << stderrText;
        EXPECT_EQ(WEXITSTATUS(status), kExitNoDisplay);
        // Each expected fragment must appear somewhere in stderr, in any order.
        for (const std::string& words : c.said) EXPECT_NE(stderrText.find(words), std::string::npos) << stderrText;
        // "Reinstalling" is text from Qt's own message for a platform plugin that fails to load,
        // so it must not appear.
        EXPECT_EQ(stderrText.find("Reinstalling"), std::string::npos) << stderrText;
    }
}

TEST(StrToInt, AcceptsDecimalIntegersOnly) {
    EXPECT_EQ(StrToInt("80"), 80);
    EXPECT_EQ(StrToInt("-1"), -1);
    EXPECT_EQ(StrToInt("+443"), 443);
    EXPECT_EQ(StrToInt("2147483647"), 2147483647);
    // Rejected are leading and trailing blanks, hex, an inner blank, anything above 2147483647, a
    // sign alone and full-width digits.
    for (const char* bad : {"", "abc", " 80", "80 ", "0x50", "8 0", "99999999999", "2147483648", "+", "-", "８０"}) {
        SCOPED_TRACE(bad);
        try {
            StrToInt(bad);
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& e) {
            // The message quotes the input exactly as given, blanks included.
            EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
        }
    }
}

}  // namespace
