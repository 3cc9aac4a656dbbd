#include "picture/jpeg_image.h"

#include "picture/jpeg_decoder.h"
#include "picture/stretch.h"
#include "platform/wait.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>

// The compressed bytes and what the header said about them, shared by graphics assigned from
// one another and freed with the last.
struct TJPEGImage::Data {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    int width = 0;
    int height = 0;
    bool grayscale = false;
};

namespace {
int screenDepthForOutput = 0;
int decodeDeadlineMs = TJPEGImage::kDecodeDeadlineMs;

// The decoder's progress monitor serves the window's wait hook; a hook that says to give up
// ends the decode (the monitor cannot let an exception through the library).
bool ServeWaitHook() {
    try {
        platform::ServeWaitHook();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (...) {
        return true;
    }
}

std::string Format(const char* format, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}
}  // namespace

EJPEG::EJPEG(int code) : Exception(Format("JPEG error #%d", code)), code_(code) {}
EJPEG::EJPEG(std::string message) : Exception(std::move(message)) {}

TJPEGImage::TJPEGImage() : pixelFormat_(DefaultPixelFormat()) {}
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::SetScreenDepthForOutput(int bitsPerPixel) {
    screenDepthForOutput = bitsPerPixel;
}
void TJPEGImage::SetDecodeDeadlineMs(int milliseconds) {
    decodeDeadlineMs = milliseconds;
}

TJPEGPixelFormat TJPEGImage::DefaultPixelFormat() {
    const int depth = screenDepthForOutput == 0 ? 24 : screenDepthForOutput;
    return depth <= 8 ? TJPEGPixelFormat::jf8Bit : TJPEGPixelFormat::jf24Bit;
}

int TJPEGImage::Width() const {
    return data_ ? data_->width : 0;
}
int TJPEGImage::Height() const {
    return data_ ? data_->height : 0;
}
bool TJPEGImage::Grayscale() const {
    return data_ && data_->grayscale;
}

void TJPEGImage::LoadFromStream(TStream& stream) {
    auto data = std::make_shared<Data>();
    const std::size_t size = stream.Size() > stream.Position() ? stream.Size() - stream.Position() : 0;
    // The one copy of the compressed bytes; left uninitialised, as Read fills it.
    data->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    data->size = stream.Read(data->bytes.get(), size);
    bool progressive = false;
    if (data->size > 0) {
        JpegDecoderGuard guard;
        JpegHeader header{};
        if (!JpegOpen(&guard.decoder, data->bytes.get(), data->size, &header))
            throw Noted(EJPEG(JpegErrorCode(&guard.decoder)));
        data->width = header.width;
        data->height = header.height;
        data->grayscale = header.grayscale;
        progressive = header.progressive;
    }
    data_ = std::move(data);
    progressive_ = progressive;
    bitmap_.reset();
    failed_ = false;
    stretched_ = QImage();
}

std::span<const std::uint8_t> TJPEGImage::CompressedBytes() const {
    if (!data_) return {};
    return {data_->bytes.get(), data_->size};
}

QImage TJPEGImage::DecodedPicture() const {
    if (!DecodedWhole()) return QImage();
    const QImage view = bitmap_->View();
    // The image's clean-up drops its hold on the bitmap, which is never changed once made.
    auto* hold = new std::shared_ptr<const TJPEGBitmap>(bitmap_);
    QImage picture(
        view.constBits(), view.width(), view.height(), view.bytesPerLine(), view.format(),
        [](void* held) { delete static_cast<std::shared_ptr<const TJPEGBitmap>*>(held); }, hold);
    if (view.format() == QImage::Format_Indexed8) picture.setColorTable(view.colorTable());
    return picture;
}

std::unique_ptr<TGraphic> TJPEGImage::Clone() const {
    auto copy = std::make_unique<TJPEGImage>();
    copy->data_ = data_;
    copy->progressive_ = progressive_;
    copy->bitmap_ = bitmap_;
    copy->failed_ = failed_;
    copy->stretched_ = stretched_;
    copy->note_ = note_;
    return copy;
}

EJPEG TJPEGImage::Noted(const EJPEG& error) const {
    return note_.empty() ? error : EJPEG(error.Code(), error.Message() + ": " + note_);
}

void TJPEGImage::MakeBitmap() {
    Decode(QSize());
}

void TJPEGImage::Decode(QSize size) {
    if (bitmap_ || !data_) return;
    // Attached before decoding, so that whatever an error leaves is what later draws show.
    bitmap_ = std::make_shared<TJPEGBitmap>();
    ++decodeCount_;
    // The scaled copy is kept also when an error came after the rows.
    std::exception_ptr failure;
    decoding_ = true;
    try {
        DecodeInto(*bitmap_, size, stretched_);
    } catch (const EJPEG& error) {
        failure = std::make_exception_ptr(Noted(error));
    } catch (...) {
        failure = std::current_exception();
    }
    decoding_ = false;
    failed_ = failure != nullptr;
    if (!stretched_.isNull()) ++stretchCount_;
    if (failure) std::rethrow_exception(failure);
}

namespace {

// What a failed step raises: one of the decoder's limits with its own message, or the
// library's error code.
EJPEG DecoderError(const JpegDecoder* decoder) {
    const jpeg_decompress_struct& cinfo = decoder->cinfo;
    switch (JpegStoppedBy(decoder)) {
    case kJpegScanLimit:
        return EJPEG(Format("The picture has too many scans to show (more than %d)", TJPEGImage::kMaxScans));
    case kJpegMemoryLimit:
        return EJPEG(Format("The picture needs too much memory to decode (%u x %u pixels; the limit is %ld MiB)",
                            cinfo.output_width, cinfo.output_height, TJPEGImage::kMaxDecoderMemory >> 20));
    case kJpegDeadline:
        return EJPEG(Format("The picture takes too long to decode (%u x %u pixels; the limit is %d ms)",
                            cinfo.output_width, cinfo.output_height, decodeDeadlineMs));
    case kJpegGivenUp:
    case kJpegNoLimit:
        break;
    }
    return EJPEG(JpegErrorCode(decoder));
}

// Until the decoder has written the rows (or they are cleared) they hold whatever their
// recycled memory held, maybe another picture: leaving before that empties the bitmap, which
// also gives back the memory the picture before kept for it.
class UnwrittenRows {
public:
    explicit UnwrittenRows(TJPEGBitmap& bitmap) : bitmap_(bitmap) {}
    ~UnwrittenRows() {
        if (!settled_) bitmap_.Allocate(0, 0, TJPEGBitmap::Format::Bgr24);
    }
    UnwrittenRows(const UnwrittenRows&) = delete;
    UnwrittenRows& operator=(const UnwrittenRows&) = delete;
    void Settled() { settled_ = true; }

private:
    TJPEGBitmap& bitmap_;
    bool settled_ = false;
};

}  // namespace

void TJPEGImage::DecodeInto(TJPEGBitmap& bitmap, QSize size, QImage& stretched) const {
    const std::int64_t deadline = JpegClockNow() + std::int64_t(decodeDeadlineMs) * 1000000;
    UnwrittenRows unwritten(bitmap);
    JpegDecoderGuard guard;
    JpegDecoder* decoder = &guard.decoder;
    auto check = [decoder](bool ok) {
        if (ok) return;
        if (JpegStoppedBy(decoder) == kJpegGivenUp) throw EAbort("Operation aborted");
        throw DecoderError(decoder);
    };
    JpegHeader header{};
    check(JpegOpen(decoder, data_->bytes.get(), data_->size, &header));
    check(JpegConfigure(decoder, pixelFormat_ == TJPEGPixelFormat::jf8Bit,
                        {kMaxScans, kMaxDecoderMemory, deadline, ServeWaitHook}));

    const jpeg_decompress_struct& cinfo = decoder->cinfo;
    const std::uint64_t pixels = std::uint64_t(cinfo.output_width) * cinfo.output_height;
    if (pixels > kMaxPicturePixels)
        throw EJPEG(Format("The picture is too large to show (%u x %u pixels; the limit is %llu pixels)",
                           cinfo.output_width, cinfo.output_height,
                           static_cast<unsigned long long>(kMaxPicturePixels)));

    // The bitmap is taken before the decoder's buffers, so that a recycled block too small for
    // this picture is handed back before they are allocated rather than held beside them.
    const bool quantized = cinfo.quantize_colors;
    if (!bitmap.Allocate(int(cinfo.output_width), int(cinfo.output_height),
                         quantized ? TJPEGBitmap::Format::Indexed8 : TJPEGBitmap::Format::Bgr24))
        throw EJPEG(
            Format("Not enough memory to show the picture (%u x %u pixels)", cinfo.output_width, cinfo.output_height));
    check(JpegStart(decoder));
    if (quantized) {
        // The palette is complete once decompression has started (a two-pass quantizer chose
        // it in its first pass), so rows that an error leaves are shown in their own colours.
        QVector<QRgb> palette(cinfo.actual_number_of_colors);
        const bool grey = cinfo.out_color_components == 1;
        for (int i = 0; i < cinfo.actual_number_of_colors; ++i) {
            const int r = cinfo.colormap[0][i];
            palette[i] = grey ? qRgb(r, r, r) : qRgb(r, cinfo.colormap[1][i], cinfo.colormap[2][i]);
        }
        bitmap.SetPalette(std::move(palette));
    }
    // The scaled copy is made as the rows come, each few rows added while they are still in the
    // cache. When its memory cannot be had, the draw scales afterwards and reports that.
    std::optional<RowStretch> stretch;
    if (!size.isEmpty() && bitmap.Width() > 0) {
        try {
            stretch.emplace(bitmap.View(), size);
        } catch (const std::bad_alloc&) {
        }
    }
    bool read = true;
    for (JDIMENSION done = 0; read && cinfo.output_scanline < cinfo.output_height;) {
        read = JpegReadRows(decoder, bitmap.Bits(), bitmap.Stride());
        if (cinfo.output_scanline == done) break;  // only a suspending source hands over nothing
        done = cinfo.output_scanline;
        if (stretch) stretch->RowsWritten(done);
    }
    // An error before the first row leaves nothing to show, as one before decompression does;
    // rows an error left unwritten below others show black, not what the memory held.
    if (cinfo.output_scanline == 0) check(read);
    bitmap.ClearRowsFrom(int(cinfo.output_scanline));
    unwritten.Settled();
    if (stretch) {
        stretch->RowsWritten(cinfo.output_height);
        stretched = stretch->Result();
    }
    check(read);
    check(JpegFinish(decoder));
}

bool TJPEGImage::DecodesWhole(const std::uint8_t* data, std::size_t size, int timeLimitMs) {
    if (size == 0) return false;
    const int limitMs = timeLimitMs >= 0 ? std::min(timeLimitMs, decodeDeadlineMs) : decodeDeadlineMs;
    const std::int64_t deadline = JpegClockNow() + std::int64_t(limitMs) * 1000000;
    JpegDecoderGuard guard;
    JpegDecoder* decoder = &guard.decoder;
    JpegHeader header{};
    const bool read = JpegOpen(decoder, data, size, &header) &&
                      JpegConfigureCheck(decoder, {kMaxScans, kMaxDecoderMemory, deadline, ServeWaitHook}) &&
                      JpegStart(decoder) && JpegDropRows(decoder) && JpegFinish(decoder);
    if (!read && JpegStoppedBy(decoder) == kJpegGivenUp) throw EAbort("Operation aborted");
    return read && !decoder->source.ranOut;
}

bool TJPEGImage::Painted() const {
    return painted_;
}

// The bitmap itself is drawn only where it is the device's size on a plain screen: the view
// over its rows cannot carry another ratio without being copied at every draw. Otherwise the
// picture is drawn from a copy, which a first draw makes as it decodes.
bool TJPEGImage::DrawnAsDecoded(const QSize& device, qreal ratio) const {
    return ratio == 1 && device == QSize(Width(), Height());
}

void TJPEGImage::Prepare(const QSize& device, qreal ratio) {
    Decode(device.isEmpty() || DrawnAsDecoded(device, ratio) ? QSize() : device);
}

void TJPEGImage::Draw(QPainter& painter, const QRect& dest) {
    painted_ = false;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    // The destination in the device's own pixels, as Qt snaps the area's edges: on a screen
    // scaled 2x the 321 x 241 picture area is 642 x 482 pixels; at a fractional scale it may be
    // a pixel more or less, depending on where it sits. A copy of the logical size would be
    // drawn doubled.
    const QRect deviceRect = dest.isEmpty() ? QRect() : DeviceRect(painter, dest);
    const QSize device = deviceRect.size();
    const bool asDecoded = DrawnAsDecoded(device, ratio);
    std::exception_ptr failure;
    try {
        Prepare(device, ratio);
    } catch (...) {
        failure = std::current_exception();
    }
    if (bitmap_ && bitmap_->Width() > 0 && !device.isEmpty()) {
        try {
            if (asDecoded) {
                painter.drawImage(dest.topLeft(), bitmap_->View());
            } else {
                // The kept copy is of the device's size: moved to a screen of another scale,
                // the picture is scaled again from the bitmap.
                if (stretched_.size() != device) {
                    stretched_ = StretchPicture(bitmap_->View(), device);
                    ++stretchCount_;
                }
                DrawAtDevicePixels(painter, deviceRect, stretched_);
            }
            painted_ = true;
        } catch (const std::bad_alloc&) {
            // When decoding failed too, its message says what is wrong with the picture.
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}
