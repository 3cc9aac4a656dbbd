// Where a window goes on the screen: at the place and size its layout stored, unless that would
// put part of it off the screen's free area (the desktop without its panels).
#pragma once

#include <QRect>
#include <QSize>

/// The outer rectangle for a window stored as `frame` (frame included) that may not be smaller
/// than `minimum` (frame included), on a screen whose free area is `available`. The window
/// keeps its stored place and size where they fit; otherwise it shrinks to the free area (not
/// below `minimum`) and moves into it. A window larger than the free area even at its minimum
/// keeps its top left corner in the area, where its title bar and first controls are.
QRect FitOnScreen(const QRect& frame, const QSize& minimum, const QRect& available);
