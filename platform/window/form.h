// A window built from its stored layout. Derived forms name their components as members
// (looked up once, by name and class) and hand their click handlers over by name.
#pragma once

#include "platform/window/controls.h"
#include "platform/exception.h"

#include <memory>
#include <string_view>
#include <utility>

class QMargins;
class QRect;
class QScreen;
class QScrollArea;

/// A component class a stored layout may name, beside the window's own controls.
struct TComponentClass {
    std::string_view name;
    std::unique_ptr<TComponent> (*make)(TComponent* owner);

    template <class T>
    static TComponentClass Of(std::string_view name) {
        return {name, [](TComponent* owner) -> std::unique_ptr<TComponent> { return std::make_unique<T>(owner); }};
    }
};

class TForm : public TComponent {
public:
    using TMethodTable = std::vector<std::pair<std::string, TNotifyEvent>>;
    using TClassTable = std::vector<TComponentClass>;

    ~TForm() override;

    QWidget* Window() const { return window_.get(); }
    /// What the controls sit on: the window's inside, which scrolls where the window is smaller
    /// than the controls need.
    QWidget* Client() const { return client_; }
    std::string Caption() const;
    const TFont& Font() const { return font_; }
    /// Shows the window at its stored place and size, or, where part of it would be off the
    /// screen, moved and shrunk onto the screen: not below the size its controls need where the
    /// screen has room for that, else to the screen's size, with its inside scrolled to the
    /// right, where the fields and buttons are.
    void Show();
    void Close();
    /// Called by the window when it moves: where the window manager adds the frame only once
    /// the window is shown, the window is fitted again with it, once.
    void FrameKnown();

    /// The handler named in the layout's event properties; raises when the form has none.
    TNotifyEvent MethodAddress(const std::string& name, int line) const override;

    /// The button Return and Enter click (the one whose Default is on); null when there is none.
    TButton* DefaultButton() const;

    bool SetLayoutProperty(const std::string& name, const TLayoutValue& value, TComponent& root) override;
    /// Sets the tab order and the smallest size of the inside that shows every control.
    void Loaded() override;

protected:
    /// Creates the window and every component of `storedLayout`; raises when it cannot be read.
    /// The layout may name the window's controls (TLabel, TEdit, TButton, TImage) and `classes`.
    TForm(TComponent* owner, std::string_view storedLayout, TMethodTable methods, const TClassTable& classes = {});

    /// The component called `name`, which must exist and be a T.
    template <class T>
    T* Field(const char* name) const {
        TComponent* found = FindComponent(name);
        if (!found) throw Exception(std::string("Layout: component ") + name + " is missing");
        T* typed = dynamic_cast<T*>(found);
        if (!typed) throw Exception(std::string("Layout: component ") + name + " has the wrong class");
        return typed;
    }

private:
    /// Where the window, covering `framed` with its frame `frame`, goes on `screen`: moved and
    /// shrunk onto it, not below the size the controls need where it has room for that. Sets
    /// the window's smallest size to match.
    QRect FitOnItsScreen(const QRect& framed, const QMargins& frame, const QScreen& screen);
    /// Scrolls the inside to its right side, where the fields and buttons are.
    void ShowRightSide();

    std::unique_ptr<QWidget> window_;
    bool framePending_ = false;      // shown before its frame was known
    QScrollArea* scroll_ = nullptr;  // the window's; holds client_
    QWidget* client_ = nullptr;
    TMethodTable methods_;
    TFont font_;
};
