// Telling a key's press from its repeats while it is held down. Not every platform marks
// repeats: X11 sends a held key as a release and a press at the same moment, and Qt flags only
// those pairs it happens to see together. The keyboard watches what the windows get and keeps
// each key's own state.
#pragma once

class QEvent;
class QKeyEvent;
class QObject;

namespace Keyboard {

/// Starts watching the keys the program's windows get (once; later calls do nothing). Needs
/// the Qt application.
void Watch();

/// Whether `event`, a key press, repeats a key held down rather than pressing it: it is marked
/// as a repeat, or the key had not been released since the press before it, or it came at the
/// very moment of that release (the pair a held key makes). Keys are taken as up whenever the
/// program loses the keyboard to another one. A press that did not come through
/// a window of the program (one sent to a widget directly) counts as pressed unless marked.
bool IsRepeat(const QKeyEvent& event);

/// Notes a key event that a filter ahead of the keyboard's own watch drops (as the window does
/// with input while a command runs): a release dropped unseen would leave its key down, so that
/// the key's next press would count as a repeat. Anything other than a key event that the
/// platform delivers to a window is left alone.
void NoteDropped(const QObject& receiver, const QEvent& event);

}  // namespace Keyboard
