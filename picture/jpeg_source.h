// The decoder's callback objects: the error manager that turns every fatal error into a jump
// back to the caller with the library's message code, the data source over the compressed
// bytes in memory, and the progress monitor that ends a decode at the scan limit or at its
// deadline. Plain C data only: they live inside the decoder state, which the library's
// longjmp may leave at any point.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

/// Which of the decoder's own limits ended a step, as opposed to an error of the library.
enum JpegLimit {
    kJpegNoLimit,
    kJpegScanLimit,    // the scan monitor's
    kJpegMemoryLimit,  // the library's memory limit (max_memory_to_use), with no backing store
    kJpegDeadline,     // the progress monitor's deadline
    kJpegGivenUp,      // the progress monitor's `serve` said to stop
};

/// Fatal errors jump to `jump` (the caller sets it with setjmp); the code is left in
/// `pub.msg_code`, and `limit` says whether one of the limits ended the step: with no backing
/// store, the library's JERR_NO_BACKING_STORE means a request past its memory limit. Warnings
/// and trace messages are discarded.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    JpegLimit limit;
};

/// Called by the library as it works: for every row of blocks it reads from each scan of a
/// multi-scan JPEG, for every row group of a two-pass quantizer's first pass, and for every
/// call that reads scanlines. Once the scan after number `maxScans` starts, or once the
/// monotonic clock reaches `deadline`, it records kJpegScanLimit or kJpegDeadline in the error
/// manager and leaves through the manager's jump. A progressive JPEG can hold thousands of
/// scans of a few bytes each, every scan a pass over the whole frame; and a few bytes of
/// arithmetic-coded data can stand for a large coefficient, some thirty steps of the decoder.
/// Each call also calls `serve` (when set), which must not throw; when it returns false the
/// monitor records kJpegGivenUp and leaves the same way.
struct JpegProgressMonitor {
    jpeg_progress_mgr pub;
    int maxScans;
    std::int64_t deadline;  // JpegClockNow() at which decoding ends
    bool (*serve)();
};

/// Feeds the decoder from `data` in blocks of kJpegSourceBlock bytes without copying them.
/// An empty first read is the library's input-empty error; running out of data later supplies
/// an end-of-image marker, so a cut stream decodes to the end from no data.
struct JpegMemorySource {
    jpeg_source_mgr pub;
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;    // of the next block to hand over
    bool startOfData;      // no read has happened yet
};

constexpr std::size_t kJpegSourceBlock = 4096;

/// Sets up `error` and returns the pointer to store in a decompression object's `err`.
jpeg_error_mgr* JpegInitErrorManager(JpegErrorManager* error);

/// The monotonic clock, in nanoseconds.
std::int64_t JpegClockNow();

/// Attaches `monitor` to `cinfo`, allowing `maxScans` scans until JpegClockNow() `deadline`.
void JpegAttachMonitor(j_decompress_ptr cinfo, JpegProgressMonitor* monitor, int maxScans, std::int64_t deadline,
                       bool (*serve)() = nullptr);

/// Attaches `source` over `size` bytes at `data` to `cinfo`; the bytes must outlive the decoding.
void JpegAttachMemorySource(j_decompress_ptr cinfo, JpegMemorySource* source,
                            const std::uint8_t* data, std::size_t size);
