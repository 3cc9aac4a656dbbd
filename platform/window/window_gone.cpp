#include "platform/window/window_gone.h"

#include <QCoreApplication>
#include <QEvent>

#include <xcb/xcb.h>

WindowGoneWatch::WindowGoneWatch(QWidget* window) : window_(window) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installNativeEventFilter(this);
}

WindowGoneWatch::~WindowGoneWatch() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool WindowGoneWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !window_) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    // The program destroys its X window only as the window object goes, after the run.
    const WId id = window_->internalWinId();
    if (id == 0 || static_cast<const xcb_destroy_notify_event_t*>(message)->window != id) return false;
    window_ = nullptr;  // once
    // Posted: the window system's event is being handled; the Quit comes as the next event,
    // through the same filters as the session's end (a command's input guard included).
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
    return false;
}
