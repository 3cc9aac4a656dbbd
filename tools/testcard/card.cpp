/*
 * Draws the demo camera's test card into an RGB canvas. Every band is painted with FillRect, which
 * clips to the canvas, and bands are placed as fractions of the canvas height, so any size keeps
 * the layout. DrawTestCard first clears to black, then stacks bars, marker, ramp and centred text.
 */
#include "card.h"

#include "font.h"

#include <algorithm>
#include <cstdio>

namespace {

// The classic 75% bars, so a viewer's colour handling can be judged by eye.
const Rgb kBars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                     {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kTrack{48, 48, 48};
constexpr int kMarkerSteps = 16;

void DrawBars(Canvas& canvas, int top, int height) {
    const int count = static_cast<int>(std::size(kBars));
    for (int i = 0; i < count; ++i) {
        // Edges come from integer division, so the bars meet without gaps and the last ends
        // exactly at the width; for 640 wide, lefts run 0, 91, 182, and so on.
        const int left = canvas.width * i / count;
        FillRect(canvas, left, top, canvas.width * (i + 1) / count - left, height, kBars[i]);
    }
}

void DrawMarker(Canvas& canvas, int top, int height, unsigned long counter) {
    FillRect(canvas, 0, top, canvas.width, height, kTrack);
    // For 640 wide, step is 40, so counter 17 lights x 40 to 79; leftover pixels past 16 steps
    // stay track grey.
    const int step = canvas.width / kMarkerSteps;
    FillRect(canvas, static_cast<int>(counter % kMarkerSteps) * step, top, step, height, kWhite);
}

void DrawRamp(Canvas& canvas, int top, int height) {
    for (int x = 0; x < canvas.width; ++x) {
        // The max guard avoids dividing by zero on a one-pixel canvas; x 320 of 640 gives 127.
        const auto level = static_cast<std::uint8_t>(255 * x / std::max(1, canvas.width - 1));
        FillRect(canvas, x, top, 1, height, {level, level, level});
    }
}

void DrawCentred(Canvas& canvas, int top, int scale, const char* text, Rgb colour) {
    DrawText(canvas, (canvas.width - TextWidth(text, scale)) / 2, top, scale, text, colour);
}

}  // namespace

void FillRect(Canvas& canvas, int x, int y, int width, int height, Rgb colour) {
    // Parts outside the canvas are dropped; a non-positive width or height draws nothing.
    const int left = std::max(x, 0), right = std::min(x + width, canvas.width);
    const int top = std::max(y, 0), bottom = std::min(y + height, canvas.height);
    for (int row = top; row < bottom; ++row) {
        std::uint8_t* pixel = &canvas.pixels[(std::size_t(row) * canvas.width + left) * 3];
        for (int column = left; column < right; ++column, pixel += 3) {
            pixel[0] = colour.r;
            pixel[1] = colour.g;
            pixel[2] = colour.b;
        }
    }
}

void DrawTestCard(Canvas& canvas, const CardState& state) {
    // Proportions of a 640x480 card; other sizes scale along.
    const int h = canvas.height;
    FillRect(canvas, 0, 0, canvas.width, h, kBlack);
    DrawBars(canvas, 0, h / 2);
    DrawMarker(canvas, h / 2, h / 16, state.counter);
    DrawRamp(canvas, h / 2 + h / 16, h / 16);

    // For height 480, scale is 8.
    const int scale = std::max(1, h / 60);
    char counter[16], time[16];
    std::snprintf(counter, sizeof counter, "#%06lu", state.counter % 1000000);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d.%03d", state.hours, state.minutes, state.seconds,
                  state.milliseconds);
    // For height 480 this is 300, exactly where the ramp ends.
    const int panel = h / 2 + h / 8;
    DrawCentred(canvas, panel + h / 48, scale, counter, kWhite);
    // For height 480, the time sits at 382, drawn at scale 6.
    DrawCentred(canvas, panel + h / 48 + 9 * scale, scale * 3 / 4, time, kWhite);
    // The footer uses a quarter of the scale, at least 1; for 480 that is scale 2 at 462.
    DrawCentred(canvas, h - 9 * std::max(1, scale / 4), std::max(1, scale / 4), "CAMVIEW DEMO", {160, 160, 160});
}
