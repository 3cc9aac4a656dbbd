#include "tests/support/area_average.h"

#include <algorithm>
#include <cstdint>

namespace {

// In units where a source pixel is `to` long and an output pixel `from` long: how much of
// source pixel k the output pixel i covers, exactly.
std::int64_t Overlap(std::int64_t i, std::int64_t k, std::int64_t from, std::int64_t to) {
    return std::max<std::int64_t>(0, std::min((i + 1) * from, (k + 1) * to) - std::max(i * from, k * to));
}

}  // namespace

RgbPixels AreaAverage(const RgbPixels& source, int width, int height) {
    const std::int64_t sw = source.width, sh = source.height, dw = width, dh = height;
    const std::int64_t total = sw * sh;  // every output pixel's area in those units
    RgbPixels out{width, height, {}};
    out.rgb.reserve(std::size_t(width) * std::size_t(height) * 3);
    for (std::int64_t j = 0; j < dh; ++j)
        for (std::int64_t i = 0; i < dw; ++i) {
            std::int64_t sum[3] = {};
            for (std::int64_t y = j * sh / dh; y < std::min(sh, ((j + 1) * sh + dh - 1) / dh); ++y)
                for (std::int64_t x = i * sw / dw; x < std::min(sw, ((i + 1) * sw + dw - 1) / dw); ++x) {
                    const std::int64_t weight = Overlap(i, x, sw, dw) * Overlap(j, y, sh, dh);
                    const std::uint8_t* p = &source.rgb[3 * std::size_t(y * sw + x)];
                    for (int c = 0; c < 3; ++c) sum[c] += weight * p[c];
                }
            for (int c = 0; c < 3; ++c) out.rgb.push_back(std::uint8_t((sum[c] + total / 2) / total));
        }
    return out;
}
