// The decoded picture of a JPEG graphic: rows of 24-bit blue-green-red pixels, or of 8-bit
// palette indexes with the decoder's palette. The decoder writes straight into its rows.
#pragma once

#include <QImage>
#include <QRgb>
#include <QVector>

#include <cstddef>
#include <cstdint>

class TJPEGBitmap {
public:
    enum class Format { Bgr24, Indexed8 };

    /// An empty bitmap, 0 by 0.
    TJPEGBitmap() = default;
    ~TJPEGBitmap();
    TJPEGBitmap(const TJPEGBitmap&) = delete;
    TJPEGBitmap& operator=(const TJPEGBitmap&) = delete;

    /// Gives the bitmap its size and format, dropping any rows it had. The new rows hold
    /// whatever their memory held (it may have been another picture's): the caller writes
    /// every row or clears the rest with ClearRowsFrom. Returns false when the memory cannot
    /// be had; the bitmap is then empty. An empty size empties the bitmap and gives back the
    /// memory kept for the next bitmap too.
    bool Allocate(int width, int height, Format format);
    /// Sets every pixel of row `y` and the rows below it to 0 (black, or palette entry 0).
    void ClearRowsFrom(int y);

    int Width() const { return width_; }
    int Height() const { return height_; }
    Format PixelFormat() const { return format_; }
    /// Bytes from one row to the next. Rows start 4 bytes past a 32-byte boundary: see
    /// jpeg_bitmap.cpp.
    std::ptrdiff_t Stride() const { return stride_; }
    std::uint8_t* Bits() { return rows_; }
    const std::uint8_t* Row(int y) const { return rows_ + y * stride_; }

    const QVector<QRgb>& Palette() const { return palette_; }
    void SetPalette(QVector<QRgb> palette) { palette_ = std::move(palette); }

    /// A QImage over the bitmap's own rows, without copying them; valid while the bitmap lives.
    QImage View() const;

    /// The bytes a released bitmap left mapped for the next one; 0 when none.
    static std::size_t KeptBytes();

private:
    void Release();

    std::uint8_t* memory_ = nullptr;  // what was allocated
    std::size_t bytes_ = 0;
    bool mapped_ = false;           // mapped (and handed on when released), not malloc'd
    std::uint8_t* rows_ = nullptr;  // the first row, inside memory_
    int width_ = 0;
    int height_ = 0;
    std::ptrdiff_t stride_ = 0;
    Format format_ = Format::Bgr24;
    QVector<QRgb> palette_;
};
