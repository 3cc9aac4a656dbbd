// The libjpeg calls, one small function per step. Each step sets its own jump point with setjmp
// and holds only plain C data, so the library's longjmp on a fatal error never crosses a C++
// frame; the step returns false and the caller, back in C++, raises the error. The caller owns
// the state and calls JpegClose on every path (JpegDecoderGuard does).
#pragma once

#include "picture/jpeg_errors.h"
#include "picture/jpeg_monitor.h"
#include "picture/jpeg_source.h"

#include <cstddef>
#include <cstdint>

struct JpegDecoder {
    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    JpegMemorySource source;
    JpegProgressMonitor monitor;
    bool created;
    bool cmyk;            // four-component output, turned into blue-green-red rows here
    JSAMPARRAY cmykRows;  // where the library writes four-component rows, once allocated
};

/// The decoder's own limits on one picture.
struct JpegBounds {
    int maxScans;           // scans read from the input; the next one ends the decode
    long maxMemory;         // bytes the library may hold for the picture (the caller's rows not counted)
    std::int64_t deadline;  // JpegClockNow() at which the decode ends
    bool (*serve)();        // called as the decode goes (may be null); false ends it
};

struct JpegHeader {
    int width;
    int height;
    bool grayscale;
    bool progressive;  // more than one scan
};

/// The library's message code of the fatal error that made the last step fail.
inline int JpegErrorCode(const JpegDecoder* decoder) {
    return decoder->error.pub.msg_code;
}
/// Which of the limits made the last step fail; kJpegNoLimit when the library's error did.
inline JpegStop JpegStoppedBy(const JpegDecoder* decoder) {
    return decoder->error.limit;
}

/// Creates the decompression object over `size` bytes at `data` and reads the header.
bool JpegOpen(JpegDecoder* decoder, const std::uint8_t* data, std::size_t size, JpegHeader* header);

/// Applies the display settings: full size, floating-point IDCT, block smoothing, the default
/// fancy upsampling; 236 colours with Floyd-Steinberg dithering for a grayscale JPEG (one
/// pass, grey levels) or, when `eightBit`, a colour one (two passes). Four-component JPEGs
/// (CMYK, YCCK) give 24-bit rows, never quantized. Computes the output size. Sets the limits:
/// the progress monitor's scans and deadline, and the library's memory limit without a backing
/// store, so that buffers for the whole picture (a progressive JPEG's coefficients, a two-pass
/// quantizer's samples) past it fail when decompression starts, before they are allocated.
bool JpegConfigure(JpegDecoder* decoder, bool eightBit, const JpegBounds& limits);

/// Applies the settings of a check that the data decodes to its end: output scaled to 1/8
/// (which still reads every coefficient), no colour quantizing, the limits as JpegConfigure.
bool JpegConfigureCheck(JpegDecoder* decoder, const JpegBounds& limits);

/// Starts decompression (a two-pass quantization or a multi-scan JPEG reads all data here).
bool JpegStart(JpegDecoder* decoder);

/// Reads the next few scanlines, as many as the library hands over in one call (up to 16; two
/// for a 4:2:0 picture), straight into their places in the rows at `rows`, `stride` bytes
/// apart: 3 bytes per pixel in blue-green-red order, or 1 palette index for quantized output.
/// The decoder's output_scanline tells how many rows are finished; it stays put when no row
/// is left.
bool JpegReadRows(JpegDecoder* decoder, std::uint8_t* rows, std::ptrdiff_t stride);

/// Reads and drops every scanline left, through a few rows of the library's own memory.
bool JpegDropRows(JpegDecoder* decoder);

bool JpegFinish(JpegDecoder* decoder);

/// Releases the library's object and all its memory; harmless when there is none.
void JpegClose(JpegDecoder* decoder);

/// Closes the decoder when it goes out of scope, whichever way.
class JpegDecoderGuard {
public:
    JpegDecoderGuard() : decoder{} {}
    ~JpegDecoderGuard() { JpegClose(&decoder); }
    JpegDecoderGuard(const JpegDecoderGuard&) = delete;
    JpegDecoderGuard& operator=(const JpegDecoderGuard&) = delete;

    JpegDecoder decoder;
};
