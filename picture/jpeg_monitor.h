// The decoder's progress monitor: it ends a decode at the scan limit or at its deadline, and
// lets the window be served as the decode goes. Plain C data only, as the error manager.
#pragma once

#include "picture/jpeg_errors.h"

#include <cstdint>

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

/// The monotonic clock, in nanoseconds.
std::int64_t JpegClockNow();

/// Attaches `monitor` to `cinfo`, allowing `maxScans` scans until JpegClockNow() `deadline`.
void JpegAttachMonitor(j_decompress_ptr cinfo, JpegProgressMonitor* monitor, int maxScans, std::int64_t deadline,
                       bool (*serve)() = nullptr);
