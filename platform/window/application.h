// The application object: owns the Qt application, the forms and the event loop, and reports
// every error that escapes a handler or a paint.
#pragma once

#include "platform/component.h"
#include "platform/exception.h"
#include "platform/window/controls.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class EndSignals;
class WindowGoneWatch;
class QApplication;
class QObject;
class QIcon;
class QString;
class QTranslator;
class TForm;

class TApplication : public TComponent, public ErrorReporter, public CommandHost {
public:
    /// `argc` and `argv` go to Qt (which keeps references to them); the program reads neither.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    /// Starts the windowing system, loads Qt's translations of its own texts for the user's
    /// language, gives the program's windows its icon and desktop entry name, sets up font
    /// substitutes and reads the screen's depth.
    void Initialize();

    /// Creates a form owned by the application; the first one becomes the main window.
    template <class T>
    void CreateForm(T** reference) {
        auto form = std::make_unique<T>(this);
        *reference = form.get();
        AddForm(std::move(form));
    }

    /// Shows the main window and runs the event loop until it closes. From then on, as long as
    /// the application object lives, SIGTERM, SIGHUP and SIGINT end the program as the end of
    /// the session does (EndSignals).
    void Run();

    /// Shows the error's message in a modal message box, as plain text that can be selected
    /// and copied, shortened by ShownMessage; returns when it is dismissed.
    void ShowException(const Exception& error);

    /// `message` as a message box shows it: each run of more than kMaxShownRun characters
    /// without a blank (an address, a number or a URL echoed back) cut in its middle to
    /// kMaxShownRun, then the whole cut in its middle to kMaxShownCharacters, so that the
    /// start and the end of the message, where it says what went wrong, stay. A cut is
    /// marked with "…", which counts.
    static QString ShownMessage(const QString& message);
    static constexpr int kMaxShownCharacters = 400;
    static constexpr int kMaxShownRun = 64;

    /// The program's icon: the icon theme's icon named after the program (installed with
    /// it), or else the one built into the program (none when it has none).
    static QIcon ProgramIcon();

    /// Handles the events that are waiting and returns (input among them is dropped during a
    /// command).
    void ProcessMessages();

    /// Shows `error` from the event loop once the current event has been handled, or, during a
    /// command, once the command has ended.
    void PostException(std::exception_ptr error) override;
    /// Shows `error` with ShowException; errors that are not Exceptions get a message of their
    /// own. EAbort (a command given up as the window closes) shows nothing, nor does anything
    /// once the window is closing.
    void HandleException(std::exception_ptr error) noexcept override;

    /// While a command runs, every wait of it (platform::SetWaitHook) serves the window system
    /// at least every platform::kServeInterval: pings are answered and the window repaints as it
    /// stands. Input to the window (keys, mouse, wheel, touch, drops, a screen reader's calls) is
    /// dropped as it comes, so no control changes; a close request (the title bar, Alt+F4, the
    /// window manager, the session's end) gives the command up with EAbort, and the window
    /// closes once it has unwound.
    void CommandStarted() override;
    void CommandEnded() noexcept override;
    void PostAfterCommand(std::function<void()> action) override;
    /// Whether a close request came during a command (the window then closes as it ends).
    bool Closing() const { return closing_; }

    /// Bits per pixel of the screen (times planes), read once by Initialize.
    int ScreenDepth() const { return screenDepth_; }
    TForm* MainForm() const { return mainForm_; }

    /// Where error messages go instead of a message box; for tests that watch the reporter.
    std::function<void(const std::string& message)> MessageSink;

private:
    void AddForm(std::unique_ptr<TForm> form);
    /// The wait hook of a command: handles the window system's events once; false once the
    /// window is to close.
    bool ServeDuringCommand();

    class InputGuard;

    int& argc_;
    char** argv_;
    std::unique_ptr<QApplication> qt_;
    std::unique_ptr<QTranslator> translator_;
    // From the event loop's start until the windows are gone: a signal that comes as they are
    // destroyed, after the loop, is one more request to end and must not kill the program then.
    std::unique_ptr<EndSignals> endSignals_;
    std::unique_ptr<WindowGoneWatch> windowGone_;  // the main window destroyed by another program
    TForm* mainForm_ = nullptr;
    int screenDepth_ = 24;
    TApplication* previous_;
    std::unique_ptr<InputGuard> guard_;        // while a command runs
    std::vector<std::function<void()>> held_;  // posted during the command
    bool serving_ = false;                     // inside the wait hook: it does not run nested
    bool closing_ = false;
    QPointer<QWidget> closed_;  // the window whose close request came during the command
};

extern TApplication* Application;

/// Shows the wait cursor over the program's windows while it lives: for commands that keep
/// the window from reacting. It is on the screen from the moment the object is made.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

/// Disables a button for a command and turns it back on when the command ends, however it
/// ends: the button is the user's sign that the command is under way. It is drawn disabled at
/// once, before the command's first wait serves the window. At the end the events waiting are
/// handled (a new picture's first decode and paint among them) while it is still disabled.
/// Input made meanwhile never reaches a control (a click runs as a command, during which the
/// window drops it), so one click is one command. A focused button hands the focus to no other
/// control meanwhile (disabling it would pass it on to the next one, which Return or Space
/// meant for this button would then press) and gets it back at the end.
class ButtonBusy {
public:
    explicit ButtonBusy(TButton* button);
    ~ButtonBusy();
    ButtonBusy(const ButtonBusy&) = delete;
    ButtonBusy& operator=(const ButtonBusy&) = delete;

private:
    TButton* button_;
    const bool focused_;
};
