// Where a picture's decoded rows live: the memory of the picture it replaces, so that a camera
// sending snapshots of about the same size does not pay for fresh pages every time, and back to
// the system when the next picture has no use for it.
#include "picture/jpeg_bitmap.h"
#include "tests/support/jpeg_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

// The process's mapped memory, in bytes.
long long MappedBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
    return 0;
}

TEST(BitmapMemory, ABitmapOfAboutTheSameSizeTakesTheRowsOfTheOneReleasedBeforeIt) {
    // The usual snapshot sizes, each asked for again as it was, a little smaller and a little
    // larger, once the first is released.
    for (const QSize size : {QSize(1920, 1080), QSize(3840, 2160), QSize(7680, 4320)}) {
        for (const double again : {1.0, 0.97, 1.02}) {
            SCOPED_TRACE(testing::Message()
                         << size.width() << "x" << size.height() << " then " << again << " times as high");
            const std::uint8_t* first;
            {
                TJPEGBitmap bitmap;
                ASSERT_TRUE(bitmap.Allocate(size.width(), size.height(), TJPEGBitmap::Format::Bgr24));
                first = bitmap.Row(0);
            }
            TJPEGBitmap next;
            ASSERT_TRUE(next.Allocate(size.width(), int(size.height() * again), TJPEGBitmap::Format::Bgr24));
            EXPECT_EQ(next.Row(0), first);
        }
    }
}

TEST(BitmapMemory, RowsKeptForANextBitmapThatDoesNotFitAreGivenBack) {
    // Half or twice the size: the memory kept is unmapped before the new rows are mapped, so
    // the process never holds both. (Each mapping has a little room to spare.)
    constexpr long long kSpare = 2 << 20;
    for (const int height : {540, 2160}) {
        SCOPED_TRACE(height);
        TJPEGBitmap().Allocate(1920, 1080, TJPEGBitmap::Format::Bgr24);
        const long long before = MappedBytes();
        TJPEGBitmap next;
        ASSERT_TRUE(next.Allocate(1920, height, TJPEGBitmap::Format::Bgr24));
        const long long grown = (long long)(next.Stride()) * (height - 1080);
        EXPECT_LE(MappedBytes() - before, std::max(grown, 0LL) + kSpare);
    }
    // A small picture takes its rows elsewhere, and the large one's kept rows go back at once.
    TJPEGBitmap().Allocate(1920, 1080, TJPEGBitmap::Format::Bgr24);
    const long long before = MappedBytes();
    TJPEGBitmap small;
    ASSERT_TRUE(small.Allocate(320, 240, TJPEGBitmap::Format::Bgr24));
    EXPECT_LE(MappedBytes() - before, -1920LL * 1080 * 3 + kSpare);
}

TEST(PictureMemory, AFailedFirstDrawGivesBackTheRowsKeptFromThePictureBefore) {
    // Each Connect releases the picture shown, whose rows are kept for the next one; a picture
    // whose first draw fails without rows of its own shows nothing and has no use for them.
    TJPEGImage::SetScreenDepthForOutput(24);
    const Bytes before = MakeJpeg({.width = 1920, .height = 1080});
    const Bytes colour = MakeJpeg({.width = 64, .height = 48, .progressive = true});
    struct Case {
        const char* name;
        Bytes jpeg;
    } const cases[] = {
        {"an empty body", {}},
        {"a picture above the size limit", HugeGrayscaleHeader(65000, 65000)},
        {"too many scans, as decompression starts",
         WithSize(EmptyScans(colour, TJPEGImage::kMaxScans + 1), 1920, 1080)},
        {"too much memory for the decoder", WithSize(EmptyScans(colour, 1), 16384, 16384)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadJpeg(before)->MakeBitmap();
        ASSERT_GE(TJPEGBitmap::KeptBytes(), 1920u * 1080 * 3);
        auto image = LoadJpeg(c.jpeg);
        EXPECT_THROW(image->MakeBitmap(), EJPEG);
        EXPECT_EQ(image->Bitmap()->Width(), 0);
        EXPECT_EQ(TJPEGBitmap::KeptBytes(), 0u);
    }
    TJPEGImage::SetScreenDepthForOutput(0);
}

TEST(PictureMemory, PicturesOfChangingSizesEachShowTheirOwnPixels) {
    // Memory handed on holds the picture before; every pixel of the next must be its own.
    TJPEGImage::SetScreenDepthForOutput(24);
    const JpegRecipe recipes[] = {
        {.width = 1000, .height = 750},  // 2.2 MB of rows, mapped and handed on
        {.width = 500, .height = 375, .quality = 50},
        {.width = 1001, .height = 750, .hSampling = 1, .vSampling = 1},
        {.width = 1000, .height = 749, .colour = JpegColour::Grayscale},
        {.width = 1000, .height = 750, .quality = 70},
    };
    for (const JpegRecipe& recipe : recipes) {
        SCOPED_TRACE(testing::Message() << recipe.width << "x" << recipe.height);
        const Bytes jpeg = MakeJpeg(recipe);
        auto image = LoadJpeg(jpeg);
        QStringList arguments{"-dct", "float"};
        if (recipe.colour == JpegColour::Grayscale)
            arguments << "-colors"
                      << "236"
                      << "-dither"
                      << "fs"
                      << "-onepass";
        EXPECT_EQ(FirstDifference(Decoded(*image), Djpeg(jpeg, arguments)), "");
    }
    TJPEGImage::SetScreenDepthForOutput(0);
}

}  // namespace
