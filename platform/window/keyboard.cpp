#include "platform/window/keyboard.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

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
// hands it to the widget with the focus (which may pass it on to its parents). A filter that
// drops key events before this one sees them hands them on through Keyboard::NoteDropped.
class KeyWatch : public QObject {
public:
    using QObject::QObject;

    bool IsRepeat(const QKeyEvent& event) const {
        if (event.isAutoRepeat()) return true;
        const auto found = keys_.find(event.key());
        return found != keys_.end() && found->second.pressedAt == event.timestamp() && found->second.pressRepeated;
    }

    // A key event the platform delivers to a window: the key's press or release.
    void Note(const QObject& receiver, const QEvent& event) {
        const QEvent::Type type = event.type();
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !receiver.isWindowType()) return;
        const auto& key = static_cast<const QKeyEvent&>(event);
        KeyState& state = keys_[key.key()];
        if (type == QEvent::KeyPress) {
            state.pressRepeated =
                key.isAutoRepeat() || state.down || (state.released && state.releasedAt == key.timestamp());
            state.pressedAt = key.timestamp();
            state.down = true;
        } else {
            state.down = false;
            state.released = true;
            state.releasedAt = key.timestamp();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Keys let go of in another program's window are released there: the program hears
        // nothing of it, and takes each key as up again until it hears otherwise.
        if (event->type() == QEvent::ApplicationDeactivate) keys_.clear();
        else Note(*watched, *event);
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

void Keyboard::NoteDropped(const QObject& receiver, const QEvent& event) {
    if (watch) watch->Note(receiver, event);
}
