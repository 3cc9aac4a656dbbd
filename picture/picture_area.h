// The size of the main window's picture area, as its stored layout (ui/Unit1.layout) gives it,
// for the tools and benchmarks that draw a picture as the window does without making the window.
#pragma once

constexpr int kPictureAreaWidth = 321;
constexpr int kPictureAreaHeight = 241;
