// Commands: a control's handler or a picture's first decode, run one at a time by the
// application while it lives, and the error reporter that what they raise goes to.
#pragma once

#include <exception>
#include <functional>

/// Where the errors raised by the controls' event handlers and paints go: the application's
/// error reporter, which installs itself while it lives.
class ErrorReporter {
public:
    /// The reporter installed; null while there is none.
    static ErrorReporter* Current();

    /// Shows `error` now.
    virtual void HandleException(std::exception_ptr error) noexcept = 0;
    /// Shows `error` once the current event has been handled (for errors raised in a paint).
    virtual void PostException(std::exception_ptr error) = 0;

protected:
    ErrorReporter();
    virtual ~ErrorReporter();

private:
    ErrorReporter* previous_;
};

/// What runs a command (a control's handler, a picture's first decode) for the controls: the
/// application, which installs itself while it lives. While a command runs, its waits keep the
/// window answering the desktop, input to the window is held back and dropped, and errors
/// posted meanwhile wait until it has ended.
class CommandHost {
public:
    /// The host installed; null while there is none (commands then run bare).
    static CommandHost* Current();

    virtual void CommandStarted() = 0;
    virtual void CommandEnded() noexcept = 0;
    /// Runs `action` from the event loop once the current event has been handled and no
    /// command runs (one posted during a command waits until it has ended).
    virtual void PostAfterCommand(std::function<void()> action) = 0;

protected:
    CommandHost();
    virtual ~CommandHost();

private:
    CommandHost* previous_;
};

/// One command at a time: runs `action` as the command unless one is running already, in which
/// case it returns false and runs nothing (a screen reader's press of a button, which no input
/// filter sees, or a timer, must not start a second command inside the first one's wait). What
/// the action throws goes to the error reporter once the command has ended.
bool RunCommand(const std::function<void()>& action) noexcept;
/// Whether a command is running.
bool CommandRunning() noexcept;

/// Runs `action`, handing whatever it throws to the error reporter, as the event loop does.
template <class F>
void GuardedCall(F&& action) noexcept {
    try {
        action();
    } catch (...) {
        if (ErrorReporter* reporter = ErrorReporter::Current()) reporter->HandleException(std::current_exception());
    }
}
