/*
 * Makes JPEG test files in memory with libjpeg and edits their bytes into broken or costly ones.
 * TestPixels gives a repeatable picture; MakeJpeg and CompressPixels feed it through a Compressor
 * that owns libjpeg's state and output buffer. FindSegment and FindScan locate markers by offset,
 * and the Cut and With functions copy or patch bytes at those offsets. Found and FindScan abort
 * the run when a marker is missing. LargeCoefficients writes coefficients directly, with no
 * pixels.
 */
#include "tests/support/jpeg_maker.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include <jpeglib.h>

namespace {

std::uint8_t Clamp(double v) {
    // Rounds and clamps: -3 gives 0, 300 gives 255, 127.5 gives 128.
    return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
}

int ComponentsOf(JpegColour colour) {
    switch (colour) {
    case JpegColour::Grayscale:
        return 1;
    case JpegColour::YCbCr:
        return 3;
    // Cmyk, CmykAdobe and Ycck all take four samples a pixel.
    default:
        return 4;
    }
}

// Compression errors here are mistakes in a test, not cases under test: the library's default
// handler prints the message and ends the run.
struct Compressor {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Compressor() {
        // The error manager must be set before jpeg_create_compress.
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_compress(&cinfo);
        // libjpeg allocates and grows `buffer` and sets `size` when compression finishes; the
        // destructor frees it.
        jpeg_mem_dest(&cinfo, &buffer, &size);
    }
    ~Compressor() {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
    }
};

// Big-endian, as JPEG lengths and sizes are: 16 gives 00 10.
void Put16(Bytes& out, int v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

}  // namespace

// Used by gtest to name a parameter, e.g. "JPEG 64x48" for an unnamed recipe.
void PrintTo(const JpegRecipe& recipe, std::ostream* out) {
    *out << (recipe.name.empty() ? "JPEG" : recipe.name) << " " << recipe.width << "x" << recipe.height;
}

Bytes TestPixels(int width, int height, int components) {
    Bytes out;
    out.reserve(std::size_t(width) * height * components);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A one-pixel side takes the middle value, avoiding a division by zero.
            const double fx = width > 1 ? double(x) / (width - 1) : 0.5;
            const double fy = height > 1 ? double(y) / (height - 1) : 0.5;
            const double detail = 40 * std::sin(x * 0.7) * std::cos(y * 0.45);
            const double r = 255 * fx + detail, g = 255 * fy - detail, b = 128 + 100 * std::sin(6 * fx + 4 * fy);
            if (components == 1) {
                out.push_back(Clamp(0.3 * r + 0.59 * g + 0.11 * b));
            } else if (components == 3) {
                out.insert(out.end(), {Clamp(r), Clamp(g), Clamp(b)});
            } else {
                // Ink amounts with some black in the darker parts.
                const double k = 120 * (1 - fx) * fy;
                // Black is 0 along the top row and right column and reaches 120 at the bottom-left
                // pixel.
                out.insert(out.end(),
                           {Clamp(255 - r - k / 2), Clamp(255 - g - k / 2), Clamp(255 - b - k / 2), Clamp(k)});
            }
        }
    }
    return out;
}

Bytes MakeJpeg(const JpegRecipe& recipe) {
    return CompressPixels(TestPixels(recipe.width, recipe.height, ComponentsOf(recipe.colour)), recipe);
}

Bytes CompressPixels(const Bytes& pixels, const JpegRecipe& recipe) {
    Compressor c;
    jpeg_compress_struct& cinfo = c.cinfo;
    const int components = ComponentsOf(recipe.colour);
    cinfo.image_width = JDIMENSION(recipe.width);
    cinfo.image_height = JDIMENSION(recipe.height);
    cinfo.input_components = components;
    // Every four-component colour is fed in as CMYK.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // Defaults depend on in_color_space, so they are set after it; the settings below override
    // them.
    jpeg_set_defaults(&cinfo);
    // For CMYK input the defaults write the Adobe marker, so CmykAdobe needs nothing and Cmyk
    // turns it off.
    if (recipe.colour == JpegColour::Ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
    if (recipe.colour == JpegColour::Cmyk) cinfo.write_Adobe_marker = FALSE;
    if (recipe.colour == JpegColour::YCbCr) {
        // Only luma's sampling changes; chroma stays 1x1, so 2x2 gives 4:2:0.
        cinfo.comp_info[0].h_samp_factor = recipe.hSampling;
        cinfo.comp_info[0].v_samp_factor = recipe.vSampling;
    }
    jpeg_set_quality(&cinfo, recipe.quality, TRUE);
    if (recipe.progressive) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = recipe.arithmetic ? TRUE : FALSE;
    cinfo.restart_in_rows = recipe.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = std::size_t(recipe.width) * components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // `pixels` must hold width × components × height bytes; rows are read from it in place.
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[cinfo.next_scanline * stride]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Copied out before the Compressor frees its buffer.
    return Bytes(c.buffer, c.buffer + c.size);
}

std::size_t FindSegment(const Bytes& jpeg, std::uint8_t code) {
    // Stops when fewer than four bytes remain or no marker starts at `at`.
    std::size_t at = 2;  // after the start-of-image marker
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        if (jpeg[at + 1] == code) return at;
        if (jpeg[at + 1] == 0xDA) break;  // the scan's data follows; no more headers to walk
        // The length counts itself but not the marker: a segment at 2 with length 0x0010 puts the
        // next at 20.
        at += 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    return std::string::npos;
}

namespace {
// For a scan header, its end is where the compressed data starts.
std::size_t SegmentEnd(const Bytes& jpeg, std::size_t at) {
    return at + 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
}
std::size_t Found(const Bytes& jpeg, std::uint8_t code) {
    const std::size_t at = FindSegment(jpeg, code);
    if (at == std::string::npos) {
        std::fprintf(stderr, "jpeg_maker: no segment FF %02X\n", code);
        std::abort();
    }
    return at;
}
}  // namespace

Bytes CutBefore(const Bytes& jpeg, std::uint8_t code) {
    return Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(Found(jpeg, code)));
}

Bytes CutAfter(const Bytes& jpeg, std::uint8_t code) {
    return Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(SegmentEnd(jpeg, Found(jpeg, code))));
}

std::size_t FindScan(const Bytes& jpeg, int scan) {
    // Compressed data never holds FF DA (an FF there is followed by 00 or a restart marker), so
    // the later scan headers are found by looking for it.
    std::size_t at = Found(jpeg, 0xDA);
    for (int i = 0; i < scan; ++i) {
        // Advances at least one byte, so the current scan header is not found again.
        do ++at;
        while (at + 1 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA));
        if (at + 1 >= jpeg.size()) {
            std::fprintf(stderr, "jpeg_maker: no scan %d\n", scan);
            std::abort();
        }
    }
    return at;
}

Bytes CutInScan(const Bytes& jpeg, std::size_t keep, int scan) {
    const std::size_t at = FindScan(jpeg, scan);
    const std::size_t data = SegmentEnd(jpeg, at);
    // A `keep` beyond the file's end keeps the whole file.
    return Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(std::min(jpeg.size(), data + keep)));
}

Bytes WithFrameType(Bytes jpeg, std::uint8_t code) {
    jpeg[Found(jpeg, 0xC0) + 1] = code;
    return jpeg;
}

Bytes WithPrecision(Bytes jpeg, int bits) {
    // Marker (2 bytes) and length (2) come first, so the precision byte is at 4.
    jpeg[Found(jpeg, 0xC0) + 4] = std::uint8_t(bits);
    return jpeg;
}

Bytes WithSize(Bytes jpeg, int width, int height) {
    // The first frame header of any kind: FF C0 to FF CF but for the table markers C4, C8, CC.
    std::size_t at = std::string::npos;
    // Tries codes from C0 upward and keeps the first that FindSegment finds.
    for (std::uint8_t code = 0xC0; code <= 0xCF && at == std::string::npos; ++code)
        if (code != 0xC4 && code != 0xC8 && code != 0xCC) at = FindSegment(jpeg, code);
    // With no frame header at all, Found reports and aborts.
    if (at == std::string::npos) at = Found(jpeg, 0xC0);
    // Height at 5 and 6, width at 7 and 8, big-endian.
    jpeg[at + 5] = std::uint8_t(height >> 8);
    jpeg[at + 6] = std::uint8_t(height);
    jpeg[at + 7] = std::uint8_t(width >> 8);
    jpeg[at + 8] = std::uint8_t(width);
    return jpeg;
}

Bytes EmptyScans(const Bytes& jpeg, int scans) {
    const std::size_t at = FindScan(jpeg, 0);
    const Bytes header(jpeg.begin() + std::ptrdiff_t(at), jpeg.begin() + std::ptrdiff_t(SegmentEnd(jpeg, at)));
    Bytes out(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(at));
    out.reserve(out.size() + std::size_t(scans) * header.size() + 2);
    for (int i = 0; i < scans; ++i) out.insert(out.end(), header.begin(), header.end());
    // End-of-image marker.
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

Bytes WithComponentCount(int components) {
    Bytes out = {0xFF, 0xD8, 0xFF, 0xC0};
    // Frame length: 8 plus 3 per component, so 3 components give 17.
    Put16(out, 8 + 3 * components);
    // Precision 8, then height and width 16.
    out.push_back(8);
    Put16(out, 16);
    Put16(out, 16);
    out.push_back(std::uint8_t(components));
    // Component id i, sampling 1x1, quantization table 0.
    for (int i = 1; i <= components; ++i) out.insert(out.end(), {std::uint8_t(i), 0x11, 0});
    // Scan header of length 8: one component, id 1, tables 0, spectral range 0 to 63, no
    // approximation.
    out.insert(out.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0});
    // Two bytes of data, then end of image.
    out.insert(out.end(), {0x00, 0x00, 0xFF, 0xD9});
    return out;
}

Bytes HugeGrayscaleHeader(int width, int height) {
    JpegRecipe recipe;
    recipe.width = 16;
    recipe.height = 16;
    recipe.colour = JpegColour::Grayscale;
    // A 16x16 baseline file cut 8 bytes into its first scan, then given the asked-for size.
    return WithSize(CutInScan(MakeJpeg(recipe), 8), width, height);
}

Bytes MakeLargeJpeg(int width, int height) {
    Compressor c;
    jpeg_compress_struct& cinfo = c.cinfo;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    // The fast integer transform keeps large pictures quick to make.
    cinfo.dct_method = JDCT_IFAST;
    jpeg_start_compress(&cinfo, TRUE);
    // One row of two periods more than needed; each picture row starts one pixel further on.
    Bytes ramp(std::size_t(width + 512) * 3);
    for (int x = 0; x < width + 512; ++x) {
        ramp[3 * x] = std::uint8_t(x % 256);
        ramp[3 * x + 1] = std::uint8_t(255 - x % 256);
        ramp[3 * x + 2] = 128;
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        // Row 300 starts at pixel 44, so its pixel x has red (x + 44) % 256.
        JSAMPROW row = &ramp[3 * (cinfo.next_scanline % 256)];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return Bytes(c.buffer, c.buffer + c.size);
}

Bytes LargeCoefficients(int width, int height, int magnitude, int refinements) {
    Compressor c;
    jpeg_compress_struct& cinfo = c.cinfo;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);  // every quantizer 1
    cinfo.arith_code = TRUE;
    // A DC scan, an AC scan of bands 1 to 63 without the lowest bit, then that bit's refinement
    // scan.
    jpeg_scan_info scans[3] = {
        {1, {0}, 0, 0, 0, 0},
        {1, {0}, 1, 63, 0, 1},
        {1, {0}, 1, 63, 1, 0},
    };
    if (refinements > 0) {
        cinfo.scan_info = scans;
        cinfo.num_scans = 3;
    }
    const JDIMENSION blocksWide = (JDIMENSION(width) + 7) / 8, blocksHigh = (JDIMENSION(height) + 7) / 8;
    // One block per 8x8 area of the single component; jpeg_write_coefficients takes them in place
    // of pixels.
    jvirt_barray_ptr array = (*cinfo.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                               TRUE, blocksWide, blocksHigh, 1);
    jpeg_write_coefficients(&cinfo, &array);
    // A fixed seed gives the same signs, and so the same file, every run.
    std::uint32_t random = 12345;
    for (JDIMENSION y = 0; y < blocksHigh; ++y) {
        JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), array, y, 1, TRUE);
        for (JDIMENSION x = 0; x < blocksWide; ++x)
            for (int k = 1; k < DCTSIZE2; ++k) {
                random = random * 1103515245u + 12345u;
                row[0][x][k] = JCOEF((random >> 16) & 1 ? magnitude : -magnitude);
            }
    }
    jpeg_finish_compress(&cinfo);
    Bytes jpeg(c.buffer, c.buffer + c.size);
    if (refinements > 1) {
        // The refinement scan, header and data, up to the end-of-image marker.
        const std::size_t at = FindScan(jpeg, 2);
        // From the third scan's header up to the end-of-image marker.
        const Bytes scan(jpeg.begin() + std::ptrdiff_t(at), jpeg.end() - 2);
        // Each copy goes before the end-of-image marker, so the file holds `refinements`
        // refinement scans.
        for (int i = 1; i < refinements; ++i) jpeg.insert(jpeg.end() - 2, scan.begin(), scan.end());
    }
    return jpeg;
}
