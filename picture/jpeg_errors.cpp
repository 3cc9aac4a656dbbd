#include "picture/jpeg_errors.h"

#include <jerror.h>

namespace {

void ErrorExit(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    if (error->pub.msg_code == JERR_NO_BACKING_STORE) error->limit = kJpegMemoryLimit;
    std::longjmp(error->jump, 1);
}

// Warnings (a premature end of data, corrupt entropy data) and trace messages show nothing:
// the decoder goes on and the picture shows what it made.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* JpegInitErrorManager(JpegErrorManager* error) {
    jpeg_error_mgr* pub = jpeg_std_error(&error->pub);
    pub->error_exit = ErrorExit;
    pub->emit_message = EmitMessage;
    pub->output_message = OutputMessage;
    error->limit = kJpegNoLimit;
    return pub;
}
