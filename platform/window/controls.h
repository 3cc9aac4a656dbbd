// Visual controls over Qt widgets: the properties a stored layout sets and the code reads.
#pragma once

#include "platform/component.h"
#include "platform/window/commands.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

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
