// Visual controls over Qt widgets: the properties a stored layout sets and the code reads.
#pragma once

#include "platform/component.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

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

/// A font as a layout describes it. A negative Height is the character height in pixels.
struct TFont {
    /// The face of the layout's Chinese text; other faces fall back on it for Chinese.
    static constexpr const char* kChineseFace = "標楷體";

    std::string Name = "MS Sans Serif";
    int Height = -11;
    std::string Charset = "DEFAULT_CHARSET";
    std::string Color = "clWindowText";
    std::vector<std::string> Style;

    /// Handles "Font.*" properties; false for any other name.
    bool SetLayoutProperty(const std::string& name, const TLayoutValue& value);
    QFont ToQFont() const;
};

/// Base of everything placed on a form. Owns its widget (Qt may delete it first with its parent);
/// whoever places it gives the widget its parent.
class TControl : public TComponent {
public:
    TControl(TComponent* owner, QWidget* widget);
    ~TControl() override;

    QWidget* Widget() const { return widget_.data(); }
    int Left() const { return widget_->x(); }
    int Top() const { return widget_->y(); }
    int Width() const { return widget_->width(); }
    int Height() const { return widget_->height(); }
    bool Enabled() const { return widget_->isEnabled(); }
    void SetEnabled(bool enabled) { widget_->setEnabled(enabled); }
    /// Paints the control on the screen now, rather than when the event loop next runs.
    void Repaint();
    /// Whether the control has the keyboard focus; gives it the focus; takes it away, leaving
    /// the window with no control that keys go to.
    bool Focused() const { return widget_->hasFocus(); }
    void SetFocus() { widget_->setFocus(Qt::OtherFocusReason); }
    void ClearFocus() { widget_->clearFocus(); }
    int TabOrder() const { return tabOrder_; }
    const TFont& Font() const { return font_; }
    bool ParentFont() const { return parentFont_; }

    bool SetLayoutProperty(const std::string& name, const TLayoutValue& value, TComponent& root) override;
    void Loaded() override;

private:
    QPointer<QWidget> widget_;
    int tabOrder_ = -1;
    TFont font_;
    bool parentFont_ = true;
};

/// A caption. By default (AutoSize) it is as large as its text in its font, whatever size the
/// layout stored: the layout's sizes were measured with the fonts of the system it was made on.
/// Its left and bottom edges stay where the layout put them.
/// Its FocusControl is the control it names for screen readers and whose focus it stands for.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    bool AutoSize() const { return autoSize_; }
    TControl* FocusControl() const { return focusControl_; }
    void SetFocusControl(TControl* control);
    bool SetLayoutProperty(const std::string& name, const TLayoutValue& value, TComponent& root) override;
    /// Sizes the label and ties it to its FocusControl; raises when the layout named no control.
    void Loaded() override;

private:
    void AdjustSize();

    QLabel* label_;
    bool autoSize_ = true;
    bool loaded_ = false;
    TControl* focusControl_ = nullptr;
    // The layout names the FocusControl before it may have created it: looked up in Loaded.
    std::string focusControlName_;
    int focusControlLine_ = 0;
};

class TEdit : public TControl {
public:
    explicit TEdit(TComponent* owner);
    std::string Text() const;
    void SetText(const std::string& text);
    bool SetLayoutProperty(const std::string& name, const TLayoutValue& value, TComponent& root) override;
    QLineEdit* LineEdit() const { return edit_; }

private:
    QLineEdit* edit_;
};

class TButton : public TControl {
public:
    explicit TButton(TComponent* owner);
    std::string Caption() const;
    void SetCaption(const std::string& caption);
    /// Runs the click handler as a user's click does, as a command (see RunCommand), errors
    /// going to the error reporter.
    void Click();
    /// The window's default button: Return and Enter click it, unless the control that has the
    /// focus uses them itself (a focused button clicks itself).
    bool Default() const;
    void SetDefault(bool isDefault);
    bool SetLayoutProperty(const std::string& name, const TLayoutValue& value, TComponent& root) override;

    TNotifyEvent OnClick;

private:
    QPushButton* button_;
};
