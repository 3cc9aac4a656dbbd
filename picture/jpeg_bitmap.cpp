#include "picture/jpeg_bitmap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

// Where the rows live. libjpeg-turbo writes a row that starts on a 32-byte boundary (16 on a
// processor without AVX2) with non-temporal stores, which go around the processor's cache
// straight to memory; the scaling that follows the decoder would then read every row back from
// memory. Rows that start 4 bytes past a 32-byte boundary (with a stride of whole 32-byte
// blocks) are written through the cache, where the scaling finds them.
//
// A bitmap of at least a huge page is mapped for it, asking for huge pages (one page fault per
// 2 MiB instead of one per 4 KiB, and far fewer address translations while the rows are
// written and read), and handed on to the next bitmap when released: each Connect makes a new
// graphic, and the one it replaces is released before the new one decodes, so a camera sending
// pictures of about the same size gets memory whose pages are already there. (malloc maps
// blocks this large afresh each time: 25,000 page faults for an 8K picture.) Smaller bitmaps
// come from malloc, which keeps and reuses such blocks itself.
namespace {

constexpr std::size_t kRowOffset = 4;
constexpr std::size_t kRowAlignment = 32;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

struct Block {
    std::uint8_t* start = nullptr;
    std::size_t bytes = 0;
};

// The block the last mapped bitmap left; never destroyed, so that a bitmap released by a
// static destructor still finds it.
Block& Kept() {
    static auto* kept = new Block;
    return *kept;
}

// How much is mapped for a request of `bytes`: a little room to spare, since a camera's next
// snapshot is often a little larger, and whole huge pages where they add little (a partial huge
// page at the end is made of small pages).
std::size_t MappedLength(std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t length = (bytes + bytes / 32 + page - 1) / page * page;
    const std::size_t whole = (length + kHugePage - 1) / kHugePage * kHugePage;
    return whole - length <= length / 16 ? whole : length;
}

Block Map(std::size_t length) {
    // Reserved with a huge page to spare, so that the block can start on a huge page.
    const std::size_t reserved = length + kHugePage;
    void* raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return {};
    auto* start = static_cast<std::uint8_t*>(raw);
    const std::size_t misalign = reinterpret_cast<std::uintptr_t>(start) % kHugePage;
    const std::size_t head = misalign ? kHugePage - misalign : 0;
    if (head) munmap(start, head);
    munmap(start + head + length, reserved - head - length);
    madvise(start + head, length, MADV_HUGEPAGE);
    return {start + head, length};
}

// A block of at least `bytes`: the kept one when it fits and is not much larger than a new
// one would be, else a new mapping (the kept one unmapped first, so that the two never add
// up). Empty when there is no memory.
Block Take(std::size_t bytes) {
    const Block kept = std::exchange(Kept(), Block{});
    if (kept.start && kept.bytes >= bytes && kept.bytes <= MappedLength(bytes + bytes / 16)) return kept;
    if (kept.start) munmap(kept.start, kept.bytes);
    return Map(MappedLength(bytes));
}

void Give(Block block) {
    const Block old = std::exchange(Kept(), block);
    if (old.start) munmap(old.start, old.bytes);
}

}  // namespace

TJPEGBitmap::~TJPEGBitmap() {
    Release();
}

std::size_t TJPEGBitmap::KeptBytes() {
    return Kept().bytes;
}

void TJPEGBitmap::Release() {
    if (mapped_) Give({memory_, bytes_});
    else std::free(memory_);
    memory_ = rows_ = nullptr;
    bytes_ = 0;
    mapped_ = false;
    width_ = height_ = 0;
    stride_ = 0;
}

bool TJPEGBitmap::Allocate(int width, int height, Format format) {
    Release();
    if (width <= 0 || height <= 0) {
        // Emptied, as a failed decode leaves it: the picture shows nothing and nothing is
        // worth keeping memory for until the next one.
        Give({});
        return true;
    }
    const std::size_t bytesPerPixel = format == Format::Bgr24 ? 3 : 1;
    const std::size_t stride = (std::size_t(width) * bytesPerPixel + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    if (stride > (std::numeric_limits<std::size_t>::max() - kRowAlignment) / std::size_t(height)) return false;
    const std::size_t bytes = stride * std::size_t(height) + kRowAlignment;
    if (bytes >= kHugePage) {
        const Block block = Take(bytes);
        memory_ = block.start, bytes_ = block.bytes, mapped_ = true;
    } else {
        // A small picture has no use for a large one's block: its memory goes back now.
        Give({});
        memory_ = static_cast<std::uint8_t*>(std::aligned_alloc(kRowAlignment, bytes));
        bytes_ = bytes, mapped_ = false;
    }
    if (!memory_) {
        mapped_ = false;
        return false;
    }
    rows_ = memory_ + kRowOffset;
    width_ = width;
    height_ = height;
    stride_ = static_cast<std::ptrdiff_t>(stride);
    format_ = format;
    return true;
}

void TJPEGBitmap::ClearRowsFrom(int y) {
    if (y < 0) y = 0;
    if (y >= height_) return;
    std::memset(Bits() + std::ptrdiff_t(y) * stride_, 0, std::size_t(height_ - y) * std::size_t(stride_));
}

QImage TJPEGBitmap::View() const {
    if (!rows_) return QImage();
    const QImage::Format format = format_ == Format::Bgr24 ? QImage::Format_BGR888 : QImage::Format_Indexed8;
    // The const constructor keeps QImage from ever writing to (or detaching from) our rows.
    QImage view(static_cast<const uchar*>(rows_), width_, height_, qsizetype(stride_), format);
    if (format_ == Format::Indexed8) view.setColorTable(palette_);
    return view;
}
