#include "picture/stretch.h"

#include <algorithm>
#include <cstring>
#include <new>

// The axes are worked out here; the loops over the rows are in stretch_kernels.cpp.
using Axis = RowStretch::Axis;

namespace {

using stretch_kernels::RowBatch;
// Source rows are added into the sums this many at a time (or all of an output row's, when
// it has fewer): rows handed over in smaller numbers wait for the next.
constexpr int kRowsPerBatch = 24;
static_assert(kRowsPerBatch <= stretch_kernels::kMaxFullRows);
// The column sums are 32 bits: at most 255 for each of these rows.
constexpr int kMaxSourceRows = 1 << 24;

// Shrinking: in units where a source sample is `dst` long and an output sample `src` long,
// each weight is the length of the overlap, which makes the averaging exact.
Axis AreaAxis(std::uint32_t src, std::uint32_t dst) {
    Axis axis;
    axis.total = src;
    axis.full = dst;
    for (std::uint64_t i = 0; i < dst; ++i) {
        const std::uint64_t lo = i * src, hi = lo + src;
        const std::uint64_t k0 = lo / dst, k1 = (hi - 1) / dst;
        axis.first.push_back(std::uint32_t(k0));
        axis.start.push_back(std::uint32_t(axis.weights.size()));
        for (std::uint64_t k = k0; k <= k1; ++k)
            axis.weights.push_back(std::uint32_t(std::min(hi, (k + 1) * dst) - std::max(lo, k * dst)));
    }
    axis.start.push_back(std::uint32_t(axis.weights.size()));
    return axis;
}

// Enlarging: linear interpolation between the two source samples whose centres surround the
// output sample's centre, in 1/256 steps; the edges repeat the outermost samples.
Axis LinearAxis(std::uint32_t src, std::uint32_t dst) {
    constexpr std::uint32_t kOne = 256;
    Axis axis;
    axis.total = kOne;
    for (std::int64_t i = 0; i < std::int64_t(dst); ++i) {
        // The centre of output i lies at (2i + 1) * src / (2 * dst) - 1/2 source samples.
        const std::int64_t num = (2 * i + 1) * std::int64_t(src) - std::int64_t(dst);
        const std::int64_t den = 2 * std::int64_t(dst);
        std::int64_t k = 0;
        std::uint32_t f = 0;
        if (num > 0) {
            k = num / den;
            f = std::uint32_t(((num % den) * kOne + dst) / den);
            if (f == kOne) ++k, f = 0;
        }
        if (k >= std::int64_t(src) - 1) k = src - 1, f = 0;
        axis.first.push_back(std::uint32_t(k));
        axis.start.push_back(std::uint32_t(axis.weights.size()));
        axis.weights.push_back(kOne - f);
        if (f) axis.weights.push_back(f);
    }
    axis.start.push_back(std::uint32_t(axis.weights.size()));
    return axis;
}

Axis CopyAxis(std::uint32_t n) {
    Axis axis;
    axis.full = 1;
    for (std::uint32_t i = 0; i <= n; ++i) axis.start.push_back(i);
    for (std::uint32_t i = 0; i < n; ++i) axis.first.push_back(i), axis.weights.push_back(1);
    return axis;
}

// Area averaging where `dst` < `src`, linear interpolation where it is larger, a plain copy
// where they are equal.
Axis MakeAxis(std::uint32_t src, std::uint32_t dst) {
    if (dst < src) return AreaAxis(src, dst);
    if (dst > src) return LinearAxis(src, dst);
    return CopyAxis(src);
}

}  // namespace

RowStretch::RowStretch(const QImage& source, QSize size)
    : source_(source),
      indexed_(source.format() == QImage::Format_Indexed8),
      sourceHeight_(std::uint32_t(source.height())),
      height_(std::uint32_t(size.height())),
      n_(std::size_t(source.width()) * 3) {
    if (std::uint64_t(size.width()) * std::uint64_t(size.height()) > kMaxPicturePixels ||
        source.height() >= kMaxSourceRows)
        throw std::bad_alloc();
    vertical_ = MakeAxis(sourceHeight_, height_);
    const Axis columns = MakeAxis(std::uint32_t(source.width()), std::uint32_t(size.width()));
    for (std::size_t i = 0; i < columns.first.size(); ++i) {
        const std::uint32_t t0 = columns.start[i], t1 = columns.start[i + 1];
        columns_.spans.push_back({columns.first[i], t1 - t0, columns.weights[t0], columns.weights[t1 - 1]});
    }
    // Every weighted sum is a whole number below 2^53, exact in a double. Each quotient is then
    // taken as (x + half) * (1 / total) + 2^-36: within 2^-44 of the true quotient, which lies
    // either on a whole number or at least 1 / total below the next one, so with a total below
    // 2^35 the nudged value truncates to the true floor (rounding half up).
    const std::uint64_t total = columns.total * vertical_.total;
    if (total >= (std::uint64_t(1) << 35)) throw std::bad_alloc();
    columns_.full = columns.full;
    columns_.half = total / 2;
    columns_.scale = 1.0 / double(total);
    std::uint64_t widest = 1;
    for (const auto& span : columns_.spans) widest = std::max<std::uint64_t>(widest, span.count);
    columns_.narrow = 255 * vertical_.total * widest < (std::uint64_t(1) << 31);
    out_ = QImage(size, QImage::Format_RGB32);
    if (out_.isNull()) throw std::bad_alloc();
    // With one element to spare, which the horizontal pass may read (and ignores).
    acc_ = std::make_unique_for_overwrite<std::uint32_t[]>(n_ + 1);
    acc_[n_] = 0;
    if (indexed_) {
        const QList<QRgb> table = source.colorTable();
        palette_.assign(256 * 3, 0);
        for (int i = 0; i < table.size() && i < 256; ++i) {
            palette_[3 * i] = std::uint8_t(qBlue(table[i]));
            palette_[3 * i + 1] = std::uint8_t(qGreen(table[i]));
            palette_[3 * i + 2] = std::uint8_t(qRed(table[i]));
        }
        expanded_ = std::make_unique_for_overwrite<std::uint8_t[]>(n_ * (kRowsPerBatch + 2));
    }
    next_ = vertical_.first[0];
}

RowStretch::~RowStretch() = default;

// Source row y as blue-green-red samples; an indexed row is expanded into `slot`.
const std::uint8_t* RowStretch::Row(std::uint32_t y, int slot) {
    const std::uint8_t* row = source_.constScanLine(int(y));
    if (!indexed_) return row;
    std::uint8_t* bgr = expanded_.get() + n_ * std::size_t(slot);
    for (std::size_t x = 0; x < n_ / 3; ++x) std::memcpy(&bgr[3 * x], &palette_[3 * row[x]], 3);
    return bgr;
}

// A source row, seen from output row row_ (the one being made), is in one of four states:
//   unwritten  from `rows` on: the decoder has not made it yet;
//   waiting    written, from next_ on, but held back: fewer rows than a batch are waiting and
//              they do not end the output row, so they are added with the next call's;
//   summed     before next_: added into acc_, output row row_'s column sums, by its weight;
//   used       the output row is made (MakeRow). A source row that also counts in the next
//              output row (straddling the border when shrinking, or under several output rows
//              when enlarging) is summed again for it: next_ steps back to that row's first.
void RowStretch::RowsWritten(std::uint32_t rows) noexcept {
    rows = std::min(rows, sourceHeight_);
    while (row_ < height_) {
        const std::uint32_t end = vertical_.first[row_] + (vertical_.start[row_ + 1] - vertical_.start[row_]);
        const std::uint32_t upto = std::min(rows, end);
        if (upto < end && upto < next_ + kRowsPerBatch) return;
        AddRows(next_, upto);
        next_ = upto;
        if (upto < end) return;
        MakeRow();
        if (++row_ < height_) next_ = vertical_.first[row_];
    }
}

// Adds source rows [from, to) of the output row into its column sums, at most a batch at a
// time.
void RowStretch::AddRows(std::uint32_t from, std::uint32_t to) {
    const std::uint32_t* weight = &vertical_.weights[vertical_.start[row_] + (from - vertical_.first[row_])];
    while (from < to) {
        const std::uint8_t* full[kRowsPerBatch];
        RowBatch batch{full, 0, vertical_.full, {}, {}, 0};
        for (const std::uint32_t end = std::min(to, from + kRowsPerBatch); from < end; ++from, ++weight) {
            if (*weight == vertical_.full) {
                full[batch.fulls] = Row(from, batch.fulls);
                ++batch.fulls;
            } else {
                batch.part[batch.parts] = Row(from, kRowsPerBatch + batch.parts);
                batch.partWeight[batch.parts++] = *weight;
            }
        }
        stretch_kernels::AddBatch(acc_.get(), batch, n_, summing_);
        summing_ = true;
    }
}

void RowStretch::MakeRow() {
    stretch_kernels::MakeLine(acc_.get(), columns_, reinterpret_cast<std::uint32_t*>(out_.scanLine(int(row_))));
    summing_ = false;
}

QImage StretchPicture(const QImage& input, QSize size) {
    if (input.isNull() || size.isEmpty()) return QImage();
    if (std::uint64_t(size.width()) * std::uint64_t(size.height()) > kMaxPicturePixels) throw std::bad_alloc();
    const bool readable = input.format() == QImage::Format_Indexed8 || input.format() == QImage::Format_BGR888;
    RowStretch stretch(readable ? input : input.convertToFormat(QImage::Format_BGR888), size);
    stretch.RowsWritten(std::uint32_t(input.height()));
    return stretch.Result();
}
