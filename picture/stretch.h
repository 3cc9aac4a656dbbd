// Scaling a decoded picture to the picture area, each direction on its own: area averaging
// where a direction shrinks (every source pixel counts by how much of it an output pixel
// covers, so fine patterns come out as their average, not as moiré), linear interpolation
// between pixel centres where it grows, and a plain copy where it keeps its size.
//
// The scaling follows the decoder down the picture: each batch of rows the decoder hands over
// is added into the column sums of the output row it belongs to while it is still in the
// processor's cache (the vertical pass), and an output row is made from its sums as soon as
// its last source row is in (the horizontal pass). So the first draw reads the decoded picture
// once, as it is made, instead of again from memory after the decode.
#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/// The most pixels a picture may have here, decoded or scaled: 2^28 (16384 by 16384).
constexpr std::uint64_t kMaxPicturePixels = std::uint64_t(1) << 28;

/// Scales `source` (any format; 24-bit blue-green-red and 8-bit indexed are read as they are)
/// to `size`; the result is a Format_RGB32 image ready to paint. An empty source or size gives
/// a null image. Raises std::bad_alloc when the memory cannot be had, and for sizes of more
/// than kMaxPicturePixels (a GiB of output), before taking any.
QImage StretchPicture(const QImage& source, QSize size);

/// The scaler's inner loops, for stretch.cpp (in stretch_kernels.cpp), over rows of `n`
/// samples: blue, green and red of each pixel.
namespace stretch_kernels {

/// The most full-weight rows one batch may hold: their 16-bit sums hold 128 rows of 255.
constexpr int kMaxFullRows = 128;

/// Source rows to be added into an output row's column sums: `fulls` rows that weigh the
/// axis' full weight, and up to two partly covered ones (an output row's first and last, or
/// the two rows an enlarged row lies between) with weights of their own.
struct RowBatch {
    const std::uint8_t* const* full;
    int fulls;
    std::uint32_t fullWeight;
    const std::uint8_t* part[2];
    std::uint32_t partWeight[2];
    int parts;
};

/// acc[i] = (add ? acc[i] : 0) + fullWeight * (the sum of the full rows' samples i)
///          + the sum of each partial row's weight * its sample i. At least one row.
void AddBatch(std::uint32_t* acc, const RowBatch& batch, std::size_t n, bool add);

/// How the horizontal pass makes an output row from a row of column sums.
struct Columns {
    // Output pixel i: `count` columns from `first`, the first and the last with their own
    // weights, those between with `full`.
    struct Span {
        std::uint32_t first, count, firstWeight, lastWeight;
    };
    std::vector<Span> spans;
    std::uint64_t full = 0;
    std::uint64_t half = 0;  // half the total weight of an output pixel, rounded down
    double scale = 0;        // 1 / that total
    // Every column sum, and the sum of the full-weight columns of any output pixel, is below
    // 2^31: they can be added as 32-bit lanes and turned into doubles as signed numbers.
    bool narrow = false;
};

/// Whether the loops use AVX2 where the processor has it, as they do unless told otherwise
/// (tests check the SSE2 ones on such processors too).
void UseAvx2(bool use);

/// Makes `line` (0xFFRRGGBB pixels) from the column sums `acc`, which has one readable element
/// past its end: each pixel is the weighted sum over its columns, divided by the total weight
/// and rounded half up.
void MakeLine(const std::uint32_t* acc, const Columns& columns, std::uint32_t* line);

}  // namespace stretch_kernels

/// One scaling made as the source's rows are written, top to bottom.
class RowStretch {
public:
    /// Scales `source`, Format_BGR888 or Format_Indexed8 with its colour table, to `size`
    /// (neither empty). The source's rows may still be unwritten: each is read only once
    /// RowsWritten says it is there. Raises as StretchPicture does.
    RowStretch(const QImage& source, QSize size);
    ~RowStretch();
    RowStretch(const RowStretch&) = delete;
    RowStretch& operator=(const RowStretch&) = delete;

    /// Source rows [0, rows) are written and will not change: adds the ones not yet added and
    /// makes every output row they complete. A few rows may be kept waiting for the next call,
    /// to be added together; the last call gives every row.
    void RowsWritten(std::uint32_t rows) noexcept;
    /// The scaled picture, once every source row is written.
    QImage Result() const { return out_; }

    /// How one direction maps onto the output: output i takes the weights
    /// weights[start[i]] .. weights[start[i+1] - 1] of the source samples from first[i] on.
    /// Every output's weights add up to `total`, and every weight but an output's first and
    /// last equals `full`.
    struct Axis {
        std::vector<std::uint32_t> first;
        std::vector<std::uint32_t> start;
        std::vector<std::uint32_t> weights;
        std::uint64_t total = 1;
        std::uint32_t full = 0;  // a source sample lying wholly inside one output
    };

private:
    const std::uint8_t* Row(std::uint32_t y, int slot);
    void AddRows(std::uint32_t from, std::uint32_t to);
    void MakeRow();

    QImage source_;
    QImage out_;
    bool indexed_;
    std::uint32_t sourceHeight_, height_;
    std::size_t n_;  // samples in a source row: 3 per pixel
    Axis vertical_;
    stretch_kernels::Columns columns_;
    std::vector<std::uint8_t> palette_;         // blue, green, red of each index
    std::unique_ptr<std::uint32_t[]> acc_;      // the column sums of the output row
    std::unique_ptr<std::uint8_t[]> expanded_;  // indexed rows turned into blue-green-red
    std::uint32_t row_ = 0;                     // the output row being made
    std::uint32_t next_ = 0;                    // the next source row it takes
    bool summing_ = false;                      // acc_ holds sums of some of its rows
};
