#include "platform/window/form.h"

#include "platform/window/keyboard.h"
#include "platform/window/layout_reader.h"
#include "platform/window/placement.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace {

// Space the window keeps right of and below its lowest and rightmost controls.
constexpr int kMargin = 8;

// The form's window. Return and Enter that the focused control leaves unused (a field does)
// click the default button, as they do in a dialog. Held down, the key clicks once, however
// the platform marks its repeats; a disabled default button (its command still running) takes
// no click.
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm* form) : form_(form) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = (event->key() == Qt::Key_Return && event->modifiers() == Qt::NoModifier) ||
                           (event->key() == Qt::Key_Enter && event->modifiers() == Qt::KeypadModifier);
        TButton* button = enter ? form_->DefaultButton() : nullptr;
        if (!button) return QWidget::keyPressEvent(event);
        if (!Keyboard::IsRepeat(*event) && button->Enabled() && button->Widget()->isVisible()) button->Click();
    }

    // Moved by the user to a screen of another scale, the window keeps its device pixels
    // (X11 reports the new place, not a new size), which would make it smaller or larger than
    // it was: it takes its size in the window's own units back.
    void resizeEvent(QResizeEvent* event) override {
        const qreal ratio = devicePixelRatio();
        if (ratio_ > 0 && ratio != ratio_ && event->size() != size_) {
            ratio_ = ratio;
            resize(size_);
            return;
        }
        ratio_ = ratio;
        size_ = event->size();
        QWidget::resizeEvent(event);
    }

    // An X11 window manager frames the window once it is shown: by its first exposure, or
    // the move that makes room for the frame, the frame is known.
    void moveEvent(QMoveEvent* event) override {
        QWidget::moveEvent(event);
        form_->FrameKnown();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == windowHandle() && event->type() == QEvent::Expose) form_->FrameKnown();
        return QWidget::eventFilter(watched, event);
    }

private:
    TForm* form_;
    qreal ratio_ = 0;  // the screen's scale at the last resize, and the size it left
    QSize size_;
};

}  // namespace

TForm::TForm(TComponent* owner, std::string_view storedLayout, TMethodTable methods, const TClassTable& classes)
    : TComponent(owner), window_(std::make_unique<FormWindow>(this)), methods_(std::move(methods)) {
    Keyboard::Watch();
    // The controls sit on a client area that fills the window; where the screen is too small
    // for them all, the window is smaller and the client area scrolls.
    scroll_ = new QScrollArea(window_.get());
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    client_ = new QWidget;
    scroll_->setWidget(client_);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    window_->setFont(font_.ToQFont());
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    ReadLayout(storedLayout, *this, classes);
}

TForm::~TForm() {
    // The components' widgets are children of the window: let them go before it does.
    DestroyComponents();
}

std::string TForm::Caption() const {
    return window_->windowTitle().toStdString();
}

void TForm::Show() {
    // The window's frame is known once the window exists (on X11 only once a window manager
    // has framed the shown window: the window is then fitted again). Asking for its id makes it.
    (void)window_->winId();
    QWindow* handle = window_->windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    const QRect placed(window_->pos(), window_->size().grownBy(frame));
    QScreen* screen = QGuiApplication::screenAt(placed.center());
    if (!screen) screen = window_->screen();
    if (screen) {
        const QRect fitted = FitOnItsScreen(placed, frame, *screen);
        window_->move(fitted.topLeft());
        window_->resize(fitted.size().shrunkBy(frame));
    }
    framePending_ = frame.isNull() && handle != nullptr;
    if (framePending_) handle->installEventFilter(window_.get());
    window_->show();
    ShowRightSide();
}

QRect TForm::FitOnItsScreen(const QRect& framed, const QMargins& frame, const QScreen& screen) {
    // Never larger than the screen: what does not fit scrolls.
    const QRect available = screen.availableGeometry();
    window_->setMinimumSize(client_->minimumSize().boundedTo(available.size().shrunkBy(frame)));
    return FitOnScreen(framed, window_->minimumSize().grownBy(frame), available);
}

void TForm::ShowRightSide() {
    // Scrolled, the window shows its right side first, where the fields and buttons are: the
    // empty margin on the left goes out of sight first, then the picture's left part.
    scroll_->horizontalScrollBar()->setValue(scroll_->horizontalScrollBar()->maximum());
}

void TForm::FrameKnown() {
    QWindow* handle = window_->windowHandle();
    if (!framePending_ || !handle || !handle->isExposed()) return;
    // While the window manager is still framing the window, Qt can report a frame that makes
    // no sense (larger than the window, or negative): it is known once it does.
    const QMargins frame = handle->frameMargins();
    const bool plausible = frame.left() >= 0 && frame.top() >= 0 && frame.right() >= 0 && frame.bottom() >= 0 &&
                           frame.left() + frame.right() < window_->width() &&
                           frame.top() + frame.bottom() < window_->height();
    if (frame.isNull() || !plausible) return;
    // Once only: after this, where the window goes is the user's and the window manager's.
    framePending_ = false;
    handle->removeEventFilter(window_.get());
    // The window's place with the frame around it (Qt's own frame geometry can lag behind the
    // window manager's framing).
    const QRect framed = window_->geometry().marginsAdded(frame);
    QScreen* screen = handle->screen();
    if (!screen || screen->availableGeometry().contains(framed)) return;
    window_->setGeometry(FitOnItsScreen(framed, frame, *screen).marginsRemoved(frame));
    ShowRightSide();
}

void TForm::Close() {
    window_->close();
}

TNotifyEvent TForm::MethodAddress(const std::string& name, int line) const {
    for (const auto& [method, handler] : methods_)
        if (method == name) return handler;
    RaiseLayoutError(line, "the form has no method " + name);
}

bool TForm::SetLayoutProperty(const std::string& name, const TLayoutValue& value, TComponent& root) {
    if (name == "Left") window_->move(value.AsInt(), window_->y());
    else if (name == "Top") window_->move(window_->x(), value.AsInt());
    else if (name == "Width") window_->resize(value.AsInt(), window_->height());
    else if (name == "Height") window_->resize(window_->width(), value.AsInt());
    else if (name == "Caption") window_->setWindowTitle(QString::fromStdString(value.AsString()));
    else if (name == "Color") (void)value.AsIdent();  // clBtnFace: the style's window colour
    else if (font_.SetLayoutProperty(name, value)) window_->setFont(font_.ToQFont());
    // Settings of the layout's own format, with no effect on how the window looks here.
    else if (name == "OldCreateOrder") (void)value.AsBool();
    else if (name == "PixelsPerInch" || name == "TextHeight") (void)value.AsInt();
    else return TComponent::SetLayoutProperty(name, value, root);
    return true;
}

void TForm::Loaded() {
    // Tab order: the controls that have a TabOrder, lowest first.
    std::vector<TControl*> tabbed;
    for (const auto& c : Components())
        if (auto* control = dynamic_cast<TControl*>(c.get()); control && control->TabOrder() >= 0)
            tabbed.push_back(control);
    std::stable_sort(tabbed.begin(), tabbed.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (std::size_t i = 1; i < tabbed.size(); ++i) QWidget::setTabOrder(tabbed[i - 1]->Widget(), tabbed[i]->Widget());
    for (TControl* c : tabbed) c->Widget()->setFocusPolicy(Qt::StrongFocus);

    QRect used;
    for (const auto& c : Components())
        if (auto* control = dynamic_cast<TControl*>(c.get()); control && !control->Widget()->isHidden())
            used |= control->Widget()->geometry();
    if (!used.isEmpty()) {
        client_->setMinimumSize(used.right() + 1 + kMargin, used.bottom() + 1 + kMargin);
        window_->setMinimumSize(client_->minimumSize());
    }
}

TButton* TForm::DefaultButton() const {
    for (const auto& c : Components())
        if (auto* button = dynamic_cast<TButton*>(c.get()); button && button->Default()) return button;
    return nullptr;
}
