// TJPEGImage: a JPEG picture held as its compressed bytes, decoded on its first draw and then
// drawn from the kept bitmap; EJPEG: what its decoder raises.
#pragma once

#include "picture/jpeg_bitmap.h"
#include "picture/stretch.h"
#include "platform/exception.h"
#include "platform/window/image.h"
#include "platform/memory_stream.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <span>

/// A decoder error ("JPEG error #<code>", the library's own message code), or one of the
/// graphic's own limits (a message of its own; Code() is then 0, which the library never raises).
class EJPEG : public Exception {
public:
    explicit EJPEG(int code);
    explicit EJPEG(std::string message);
    EJPEG(int code, std::string message) : Exception(std::move(message)), code_(code) {}
    int Code() const noexcept { return code_; }

private:
    int code_ = 0;
};

enum class TJPEGPixelFormat { jf24Bit, jf8Bit };

class TJPEGImage : public TGraphic {
public:
    // What a first draw may cost; each limit passed fails it with an EJPEG of its own, keeping
    // the rows made before (README's limits table has the figures behind them). The picture's
    // size (kMaxPicturePixels) bounds the bitmap, and is checked before anything is allocated.
    // Every scan is a pass over the frame, however few its bytes: kMaxScans bounds the passes
    // (encoders write about ten). A multi-scan JPEG keeps its coefficients for the whole frame,
    // and a colour picture on an 8-bit screen its samples: kMaxDecoderMemory bounds them, with
    // no backing store. None of these bounds what the data of a pass costs, which a few bytes
    // of arithmetic-coded data can make large: the deadline does.
    static constexpr int kMaxScans = 32;
    static constexpr long kMaxDecoderMemory = 128L << 20;
    static constexpr int kDecodeDeadlineMs = 10000;

    TJPEGImage();
    ~TJPEGImage() override;

    /// Words each error this graphic raises from now on ends with (": " and the note), saying
    /// where the data came from when it is no picture; "" for none. Copies keep it.
    void SetErrorNote(std::string note) { note_ = std::move(note); }

    /// Drops any decoded bitmap and takes every byte from the stream's position to its end as
    /// the new compressed data; with at least one byte, reads the header (and nothing more).
    /// Raises EJPEG for a header the decoder rejects; the graphic is then unchanged.
    void LoadFromStream(TStream& stream);

    int Width() const override;
    int Height() const override;
    /// True until something is loaded; a load of zero bytes is 0 by 0 but not empty.
    bool Empty() const { return !data_; }
    bool Grayscale() const;
    bool ProgressiveEncoding() const { return progressive_; }
    TJPEGPixelFormat PixelFormat() const { return pixelFormat_; }

    /// Shares the compressed data and the decoded bitmap (which is never changed once made);
    /// the copy has the default settings.
    std::unique_ptr<TGraphic> Clone() const override;
    /// The compressed bytes as they were loaded, unchanged; empty before a load.
    std::span<const std::uint8_t> CompressedBytes() const;
    /// Whether the picture has decoded whole: false before its first draw, while it decodes and
    /// when the decode ended in an error (a picture that failed keeps what rows it made).
    bool DecodedWhole() const { return Decoded() && bitmap_ && !failed_ && bitmap_->Width() > 0; }
    /// The decoded picture at its own size, over the bitmap's rows without copying them and
    /// keeping the bitmap alive while the image lives; null unless DecodedWhole.
    QImage DecodedPicture() const;
    /// True when both hold the same block of compressed data.
    bool SharesDataWith(const TJPEGImage& other) const { return data_ && data_ == other.data_; }

    /// Draws the picture scaled into `dest`, at the resolution of the painter's device (`dest`
    /// times its device pixel ratio). The first draw decodes; an error there is raised after
    /// drawing what was decoded before it, and the graphic never decodes again. When decoding
    /// fails and the scaling afterwards cannot have its memory, the decoder's error is raised.
    void Draw(QPainter& painter, const QRect& dest) override;
    bool Painted() const override;
    /// False until the first draw (or Prepare) has decoded, and while it decodes.
    bool Decoded() const override { return !data_ || (bitmap_ && !decoding_); }
    /// Decodes as the first Draw onto `device` device pixels of a device of `ratio` would (the
    /// scaled copy included), raising what it would. The decode serves the window's wait hook as it goes
    /// (platform::ServeWaitHook), and raises EAbort when the hook says to give up.
    void Prepare(const QSize& device, qreal ratio) override;

    /// Makes the bitmap if no draw has yet, raising what the first draw would.
    void MakeBitmap();
    /// The decoded bitmap; null before the first draw.
    const TJPEGBitmap* Bitmap() const { return bitmap_.get(); }
    /// The bitmap scaled to the last destination drawn, in device pixels; repaints draw this.
    const QImage& Stretched() const { return stretched_; }
    /// How many times this graphic has decoded and scaled its picture.
    int DecodeCount() const { return decodeCount_; }
    int StretchCount() const { return stretchCount_; }

    /// Whether `size` bytes at `data` are a whole JPEG: the decoder reads its main image to its
    /// end-of-image marker without running out of data (an end marker inside an embedded
    /// thumbnail does not count). Decodes at 1/8 scale, within the first draw's scan and memory
    /// limits and within `timeLimitMs` (at most the decode deadline); a limit passed or an error
    /// says no. Serves the window's wait hook as it goes, and raises EAbort when the hook says to
    /// give up.
    static bool DecodesWhole(const std::uint8_t* data, std::size_t size, int timeLimitMs);

    /// The pixel format a new graphic starts with: 8-bit when the screen has 8 or fewer bits
    /// per pixel, else 24-bit.
    static TJPEGPixelFormat DefaultPixelFormat();
    /// The screen depth behind DefaultPixelFormat, which the program gives once it has read it
    /// at start-up; tests and tools give their own. 0 (the default): 24 bits.
    static void SetScreenDepthForOutput(int bitsPerPixel);
    /// The deadline of the first draws that follow, kDecodeDeadlineMs unless a test gives a
    /// shorter one (0: every decode ends at its first check).
    static void SetDecodeDeadlineMs(int milliseconds);

private:
    struct Data;
    /// MakeBitmap; with a `size`, also the scaled copy of that size, made as the rows come.
    void Decode(QSize size);
    void DecodeInto(TJPEGBitmap& bitmap, QSize size, QImage& stretched) const;
    bool DrawnAsDecoded(const QSize& device, qreal ratio) const;
    /// `error` with the note added.
    EJPEG Noted(const EJPEG& error) const;

    std::shared_ptr<const Data> data_;
    bool progressive_ = false;
    TJPEGPixelFormat pixelFormat_;
    std::shared_ptr<TJPEGBitmap> bitmap_;
    QImage stretched_;
    int decodeCount_ = 0;
    int stretchCount_ = 0;
    bool painted_ = false;  // the last draw painted the whole of its destination
    bool decoding_ = false;
    std::string note_;
    bool failed_ = false;  // the decode raised
};
