#include "platform/window/application.h"

#include "platform/wait.h"
#include "platform/window/end_signals.h"
#include "platform/window/form.h"
#include "platform/window/keyboard.h"
#include "platform/window/qt_start.h"
#include "platform/window/window_gone.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QTranslator>

#include <new>

namespace {

// `text` cut in its middle to `keep` characters, "…" included; a character that takes two
// UTF-16 units is kept whole or left out whole.
QString CutInMiddle(QStringView text, qsizetype keep) {
    if (text.size() <= keep) return text.toString();
    qsizetype head = (keep - 1) / 2, tail = keep - 1 - head;
    if (head > 0 && text[head - 1].isHighSurrogate()) --head;
    if (tail > 0 && text[text.size() - tail].isLowSurrogate()) --tail;
    return text.first(head).toString() + QChar(0x2026) + text.last(tail).toString();
}

// A message box whose text can be selected with the mouse (or, once clicked, the keyboard)
// and copied; Ctrl+C with nothing selected copies the whole message, as its text cannot be
// reached with Tab.
class MessageBox : public QMessageBox {
public:
    MessageBox(const QString& title, const QString& text, QWidget* parent)
        : QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, parent) {
        // A camera's status text is shown as it stands, not as markup.
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setWindowModality(Qt::ApplicationModal);
        // Clicked into, the text has the focus and takes Ctrl+C itself, copying only what is
        // selected: with nothing selected it would copy nothing.
        if (auto* label = findChild<QLabel*>("qt_msgbox_label")) label->installEventFilter(this);
        // The focused button takes Return before the box sees it.
        for (QAbstractButton* button : buttons()) button->installEventFilter(this);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (HeldReturn(event)) event->accept();
        else if (event->matches(QKeySequence::Copy)) CopyAll();
        else QMessageBox::keyPressEvent(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (HeldReturn(event)) return true;
        auto* label = qobject_cast<QLabel*>(watched);
        if (label && event->type() == QEvent::KeyPress && !label->hasSelectedText() &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
            CopyAll();
            return true;
        }
        return QMessageBox::eventFilter(watched, event);
    }

private:
    // Return held down since before the box came (the press whose command failed) does not
    // dismiss it: the user has not read it yet. Only a new press does; that press's repeats then
    // reach the window below, where they are no presses either.
    static bool HeldReturn(QEvent* event) {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && Keyboard::IsRepeat(*key);
    }
    void CopyAll() { QGuiApplication::clipboard()->setText(text()); }
};

}  // namespace

// While a command runs: input meant for the program's windows is dropped as it comes (the
// command's waits handle every event, so that pings are answered and the window repaints), and
// a request to close the window or to quit is noted instead of carried out inside the wait.
class TApplication::InputGuard : public QObject {
public:
    InputGuard(bool& closing, QPointer<QWidget>& closed) : closing_(closing), closed_(closed) {
        qApp->installEventFilter(this);
    }
    ~InputGuard() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Dropped, but still counted: a key let go of meanwhile is up once the command
            // has ended, and its next press is a press, not a repeat.
            Keyboard::NoteDropped(*watched, *event);
            return true;
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
        case QEvent::Gesture:
        case QEvent::ContextMenu:
        // Text dragged from another program would land in a field.
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        case QEvent::Close:
            // The window system's close of a window (the title bar, Alt+F4, the window manager).
            if (QWidget* window = WindowOf(watched)) {
                // A window the main one owns (the picture at full size) closes as usual: that
                // is no request to end the program.
                if (window->parentWidget()) return false;
                closing_ = true;
                closed_ = window;
                return true;
            }
            return false;
        case QEvent::Quit:
            // The end of the session: the session manager's, or a signal (EndSignals).
            closing_ = true;
            return true;
        case QEvent::MetaCall:
            // A screen reader's call (read the tree, press a button, set a field's text) comes
            // from the D-Bus thread as a call on the accessibility bridge's object; dropped, the
            // caller gets an error at once.
            return watched->inherits("QDBusVirtualObject") || watched->inherits("QDBusAbstractAdaptor");
        default:
            return false;
        }
    }

private:
    // The top-level widget that `object` is, or whose window it is; null for anything else.
    static QWidget* WindowOf(QObject* object) {
        if (object->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(object);
            return widget->isWindow() ? widget : nullptr;
        }
        if (object->isWindowType())
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->windowHandle() == object) return widget;
        return nullptr;
    }

    bool& closing_;
    QPointer<QWidget>& closed_;
};

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv)
    : TComponent(nullptr), argc_(argc), argv_(argv), previous_(Application) {
    Application = this;
}

TApplication::~TApplication() {
    // Forms (and their widgets) go before the Qt application they live in.
    windowGone_.reset();
    DestroyComponents();
    endSignals_.reset();
    if (Application == this) Application = previous_;
}

void TApplication::Initialize() {
    if (!QApplication::instance()) qt_ = StartQt(argc_, argv_);
    QApplication::setApplicationName("camview");
    // Qt's own texts (the message box's button, a field's context menu) in the user's language.
    // The window itself keeps its stored left-to-right layout whatever the language.
    translator_ = std::make_unique<QTranslator>();
    if (translator_->load(QLocale(), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator_.get());
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    // The desktop entry's name: desktops match the windows to the entry, and so to its icon,
    // by it (on Wayland by it alone).
    QGuiApplication::setDesktopFileName("camview");
    QApplication::setWindowIcon(ProgramIcon());
    // The layout names the typefaces of the system it was designed on; these are the faces
    // that stand in for them here, best first.
    QFont::insertSubstitutions(
        "標楷體", {"AR PL UKai TW", "AR PL UKai TW MBE", "AR PL UKai CN", "AR PL UKai HK", "AR PL UMing TW",
                   "Noto Serif CJK TC", "Noto Sans CJK TC", "WenQuanYi Zen Hei"});
    QFont::insertSubstitutions("MS Sans Serif", {"DejaVu Sans", "Liberation Sans", "Sans Serif"});
    if (QScreen* screen = QGuiApplication::primaryScreen()) screenDepth_ = screen->depth();
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
    TForm* added = static_cast<TForm*>(InsertComponent(std::move(form)));
    if (!mainForm_) mainForm_ = added;
}

void TApplication::Run() {
    if (!mainForm_) return;
    // The session's end, a terminal gone and Ctrl+C close the window too, and the run ends.
    if (!endSignals_) endSignals_ = std::make_unique<EndSignals>();
    // So does the main window destroyed by another program.
    if (!windowGone_) windowGone_ = std::make_unique<WindowGoneWatch>(mainForm_->Window());
    mainForm_->Show();
    QApplication::exec();
}

void TApplication::ShowException(const Exception& error) {
    if (MessageSink) {
        MessageSink(error.Message());
        return;
    }
    QWidget* parent = mainForm_ ? mainForm_->Window() : nullptr;
    // Shortened: a page of text pasted as the address would otherwise give a box larger than
    // the screen.
    MessageBox box(QApplication::applicationName(), ShownMessage(QString::fromStdString(error.Message())), parent);
    box.exec();
}

QString TApplication::ShownMessage(const QString& message) {
    QString shown;
    qsizetype run = 0;  // start of the current run of characters other than blanks
    for (qsizetype i = 0; i <= message.size(); ++i) {
        if (i < message.size() && !message[i].isSpace()) continue;
        shown += CutInMiddle(QStringView(message).sliced(run, i - run), kMaxShownRun);
        if (i < message.size()) shown += message[i];
        run = i + 1;
    }
    return CutInMiddle(shown, kMaxShownCharacters);
}

QIcon TApplication::ProgramIcon() {
    const QString name = QCoreApplication::applicationName();
    if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    // Read only when the theme has none: reading the built-in bitmaps would slow every start.
    QIcon builtIn;
    for (const QString& file : QDir(":/icon").entryList(QDir::Files)) builtIn.addFile(":/icon/" + file);
    return builtIn;
}

void TApplication::HandleException(std::exception_ptr error) noexcept {
    // Nothing to tell a user who is closing the window.
    if (closing_) return;
    try {
        try {
            std::rethrow_exception(error);
        } catch (const EAbort&) {
            // Given up on purpose; nothing went wrong.
        } catch (const Exception& e) {
            ShowException(e);
        } catch (const std::bad_alloc&) {
            ShowException(EOutOfMemory());
        } catch (const std::exception& e) {
            ShowException(Exception(e.what()));
        } catch (...) {
            ShowException(Exception(""));
        }
    } catch (...) {
        // Showing the message failed too; there is nobody left to tell.
    }
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
}

WaitCursor::WaitCursor() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}
WaitCursor::~WaitCursor() {
    QGuiApplication::restoreOverrideCursor();
}

ButtonBusy::ButtonBusy(TButton* button) : button_(button), focused_(button->Focused()) {
    if (focused_) button_->ClearFocus();
    button_->SetEnabled(false);
    button_->Repaint();
}

ButtonBusy::~ButtonBusy() {
    Application->ProcessMessages();
    button_->SetEnabled(true);
    if (focused_) button_->SetFocus();
}

void TApplication::PostException(std::exception_ptr error) {
    // A message box inside a command's wait would be a second wait inside the first, and a
    // second run of the loop inside the command: it waits until the command has ended.
    PostAfterCommand([this, error] { HandleException(error); });
}

void TApplication::PostAfterCommand(std::function<void()> action) {
    if (CommandRunning()) held_.push_back(std::move(action));
    else QTimer::singleShot(0, qApp, std::move(action));
}

void TApplication::CommandStarted() {
    if (!QCoreApplication::instance()) return;
    guard_ = std::make_unique<InputGuard>(closing_, closed_);
    platform::SetWaitHook([this] { return ServeDuringCommand(); });
}

bool TApplication::ServeDuringCommand() {
    if (!serving_ && !closing_) {
        serving_ = true;
        // Input is handled too, and dropped by the guard: held back instead, it would reach the
        // controls after the command; and on X11 a close request counts as input.
        // Events posted before the wait began (a repaint asked for) are sent first: a wait
        // inside the handling of a posted event (a picture's first decode) would otherwise not
        // see them, the loop only looking at posted events again when a new one comes.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        serving_ = false;
    }
    return !closing_;
}

void TApplication::CommandEnded() noexcept {
    platform::SetWaitHook({});
    if (!guard_) return;
    // Input made since the last serving is waiting as events: handled while the guard is up,
    // it is dropped.
    ServeDuringCommand();
    guard_.reset();
    // Closing, nothing posted meanwhile (a message, a picture's first decode) is wanted any more.
    if (closing_) held_.clear();
    for (std::function<void()>& action : held_) QTimer::singleShot(0, qApp, std::move(action));
    held_.clear();
    if (!closing_) return;
    // The session's end names no window: it closes the main one, and so the program.
    if (!closed_ && mainForm_) closed_ = mainForm_->Window();
    QTimer::singleShot(0, qApp, [this] {
        closing_ = false;
        if (QWidget* window = closed_.data()) window->close();
        closed_ = nullptr;
    });
}
