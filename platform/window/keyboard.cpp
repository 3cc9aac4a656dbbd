#include "platform/window/keyboard.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>

#include <map>

namespace {

struct KeyState {
    bool down = false;
    bool released = false;   // a release has come since the program started watching
    quint64 releasedAt = 0;  // its time
    quint64 pressedAt = 0;   // the last press's time, and whether it was a repeat
    bool pressRepeated = false;
};

// Sees every key event once, where the platform delivers it: to a window, before the window
// hands it to the widget with the focus (which may pass it on to its parents).
class KeyWatch : public QObject {
public:
    using QObject::QObject;

    bool IsRepeat(const QKeyEvent& event) const {
        if (event.isAutoRepeat()) return true;
        const auto found = keys_.find(event.key());
        return found != keys_.end() && found->second.pressedAt == event.timestamp() && found->second.pressRepeated;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // Keys let go of in another program's window are released there: the program hears
        // nothing of it, and takes each key as up again until it hears otherwise.
        if (type == QEvent::ApplicationDeactivate) {
            keys_.clear();
            return false;
        }
        if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && qobject_cast<QWindow*>(watched)) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            KeyState& state = keys_[key->key()];
            if (type == QEvent::KeyPress) {
                state.pressRepeated =
                    key->isAutoRepeat() || state.down || (state.released && state.releasedAt == key->timestamp());
                state.pressedAt = key->timestamp();
                state.down = true;
            } else {
                state.down = false;
                state.released = true;
                state.releasedAt = key->timestamp();
            }
        }
        return false;
    }

private:
    std::map<int, KeyState> keys_;
};

QPointer<KeyWatch> watch;

}  // namespace

void Keyboard::Watch() {
    if (watch || !QCoreApplication::instance()) return;
    watch = new KeyWatch(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watch);
}

bool Keyboard::IsRepeat(const QKeyEvent& event) {
    return event.isAutoRepeat() || (watch && watch->IsRepeat(event));
}
