// The main window destroyed by another program on the X11 display (a tool that destroys windows,
// such as `xdotool windowclose`): the window system only says that the window is gone. Left to
// itself, the program would run on without a window.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

/// While it lives, the destruction of `window` by another client ends the program as the
/// session's end does: a Quit is sent to the application, so a command under way is given up
/// first, an open message box goes too, and the run returns as usual. Other platforms send
/// nothing it knows, and it does nothing there.
class WindowGoneWatch : public QAbstractNativeEventFilter {
public:
    explicit WindowGoneWatch(QWidget* window);
    ~WindowGoneWatch() override;
    WindowGoneWatch(const WindowGoneWatch&) = delete;
    WindowGoneWatch& operator=(const WindowGoneWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QPointer<QWidget> window_;
};
