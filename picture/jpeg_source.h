// The decoder's data source over the compressed bytes in memory. Plain C data only, as the
// error manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

/// Feeds the decoder from `data` in blocks of kJpegSourceBlock bytes without copying them.
/// An empty first read is the library's input-empty error; running out of data later supplies
/// an end-of-image marker, so a cut stream decodes to the end from no data.
struct JpegMemorySource {
    jpeg_source_mgr pub;
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;  // of the next block to hand over
    bool startOfData;    // no read has happened yet
    bool ranOut;         // the decoder asked for more than there is, and got the supplied marker
};

constexpr std::size_t kJpegSourceBlock = 4096;

/// Attaches `source` over `size` bytes at `data` to `cinfo`; the bytes must outlive the decoding.
void JpegAttachMemorySource(j_decompress_ptr cinfo, JpegMemorySource* source, const std::uint8_t* data,
                            std::size_t size);
