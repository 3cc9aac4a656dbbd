/*
 * Lets a decode be ended from inside the library's progress callback. Each call checks the scan
 * count, then the monotonic deadline, then the serve hook. The first one that trips is recorded in
 * the error manager, and the callback leaves through the manager's error exit, so the step's
 * setjmp sees the failure.
 */
#include "picture/jpeg_monitor.h"

#include <time.h>

namespace {

void MonitorProgress(j_common_ptr cinfo) {
    const auto* monitor = reinterpret_cast<JpegProgressMonitor*>(cinfo->progress);
    JpegStop limit = kJpegNoLimit;
    // The order sets which stop is reported, and serve runs only while neither limit has tripped.
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > monitor->maxScans) limit = kJpegScanLimit;
    else if (JpegClockNow() >= monitor->deadline) limit = kJpegDeadline;
    else if (monitor->serve && !monitor->serve()) limit = kJpegGivenUp;
    if (limit == kJpegNoLimit) return;
    auto* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    error->limit = limit;
    // Cleared so that ErrorExit keeps the limit recorded here instead of setting the memory limit.
    error->pub.msg_code = 0;
    (*error->pub.error_exit)(cinfo);
}

}  // namespace

std::int64_t JpegClockNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void JpegAttachMonitor(j_decompress_ptr cinfo, JpegProgressMonitor* monitor, int maxScans, std::int64_t deadline,
                       bool (*serve)()) {
    monitor->pub.progress_monitor = MonitorProgress;
    monitor->maxScans = maxScans;
    monitor->deadline = deadline;
    monitor->serve = serve;
    cinfo->progress = &monitor->pub;
}
