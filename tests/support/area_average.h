// The picture a shrinking scaler must make, worked out directly in two dimensions: each output
// pixel is the mean of the source area it covers, partly covered source pixels counting by the
// part covered.
#pragma once

#include "tests/support/jpeg_reference.h"

/// `source` averaged onto `width` x `height` pixels, each mean rounded half up. Where a
/// direction grows, an output pixel takes the one or two source pixels it lies on, by the part
/// of each it covers.
RgbPixels AreaAverage(const RgbPixels& source, int width, int height);
