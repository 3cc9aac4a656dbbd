/*
 * Hands libjpeg compressed bytes that already sit in memory, through the callbacks of a
 * JpegMemorySource's public jpeg_source_mgr. JpegAttachMemorySource must run before decoding: it
 * resets the offset and flags and points cinfo->src at the struct's pub member. The callbacks cast
 * that pointer back to the whole struct, so pub must stay its first member. FillInputBuffer lends
 * the decoder successive slices of data without copying them, and SkipInputData moves past bytes
 * within those slices, refilling as needed.
 */
#include "picture/jpeg_source.h"

#include <jerror.h>

namespace {

// Stands in for the rest of a cut stream, so the decoder meets an end marker instead of running
// dry.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    const bool first = source->startOfData;
    source->startOfData = false;
    // With size 10000, the calls hand over 4096, 4096 and 1808 bytes; the fourth call lands here.
    if (source->offset >= source->size) {
        // ERREXIT does not return, so an empty input never gets the marker.
        if (first) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        source->ranOut = true;
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->pub.next_input_byte = kEndOfImage;
        source->pub.bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    const std::size_t left = source->size - source->offset;
    const std::size_t block = left < kJpegSourceBlock ? left : kJpegSourceBlock;
    source->pub.next_input_byte = source->data + source->offset;
    source->pub.bytes_in_buffer = block;
    source->offset += block;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    auto* source = reinterpret_cast<JpegMemorySource*>(cinfo->src);
    jpeg_source_mgr* pub = &source->pub;
    std::size_t skip = static_cast<std::size_t>(count);
    // For example, with 100 bytes buffered and a skip of 5000, the 100 are dropped and a block of
    // 4096 is fetched; 4900 is still larger, so another block is fetched and 804 bytes of it are
    // skipped.
    while (skip > pub->bytes_in_buffer) {
        skip -= pub->bytes_in_buffer;
        // Past the end, whatever is left of the skip is dropped and the decoder reads the marker
        // next.
        if (source->offset >= source->size) {
            // Skipping past the end: what follows is the supplied end-of-image marker.
            FillInputBuffer(cinfo);
            return;
        }
        FillInputBuffer(cinfo);
    }
    pub->next_input_byte += skip;
    pub->bytes_in_buffer -= skip;
}

}  // namespace

void JpegAttachMemorySource(j_decompress_ptr cinfo, JpegMemorySource* source, const std::uint8_t* data,
                            std::size_t size) {
    source->pub.init_source = InitSource;
    source->pub.fill_input_buffer = FillInputBuffer;
    source->pub.skip_input_data = SkipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = TermSource;
    source->pub.next_input_byte = nullptr;
    source->pub.bytes_in_buffer = 0;
    source->data = data;
    source->size = size;
    source->offset = 0;
    source->startOfData = true;
    source->ranOut = false;
    cinfo->src = &source->pub;
}
