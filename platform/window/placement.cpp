#include "platform/window/placement.h"

#include <algorithm>

namespace {
// The start of a span of `length` placed at `start` and kept inside [low, low + room).
int FitSpan(int start, int length, int low, int room) {
    return std::max(low, std::min(start, low + room - length));
}
}  // namespace

QRect FitOnScreen(const QRect& frame, const QSize& minimum, const QRect& available) {
    const QSize size = frame.size().boundedTo(available.size()).expandedTo(minimum);
    return {FitSpan(frame.x(), size.width(), available.x(), available.width()),
            FitSpan(frame.y(), size.height(), available.y(), available.height()), size.width(), size.height()};
}
