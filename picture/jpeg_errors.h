// The decoder's error manager: every fatal error of the library becomes a jump back to the
// caller with the library's message code, and records which of the decoder's own limits, if
// any, ended the step. Plain C data only: it lives inside the decoder state, which the
// library's longjmp may leave at any point.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

/// Which of the decoder's own limits ended a step, as opposed to an error of the library.
enum JpegStop {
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
    JpegStop limit;
};

/// Sets up `error` and returns the pointer to store in a decompression object's `err`.
jpeg_error_mgr* JpegInitErrorManager(JpegErrorManager* error);
