// Decoded pixels: the graphic's bitmap against djpeg with the same settings, over JPEGs of every
// kind the tests can make, at 24-bit and at 8-bit output.
#include "tests/support/jpeg_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

namespace {

// Sets the screen depth that picks the pixel format for as long as it lives.
struct ScreenDepth {
    // Setting the depth back to 0 on destruction lets later tests see the default pixel format
    // again, which the last check of TheScreenDepthPicksThePixelFormat relies on.
    explicit ScreenDepth(int depth) { TJPEGImage::SetScreenDepthForOutput(depth); }
    ~ScreenDepth() { TJPEGImage::SetScreenDepthForOutput(0); }
};

// Each recipe names one kind of JPEG, and fields left out keep the JpegRecipe defaults. The name
// goes into the generated test name, so it must be unique and made only of letters, digits and
// underscores, as googletest requires.
const JpegRecipe kRecipes[] = {
    {.hSampling = 1, .vSampling = 1, .name = "Baseline444"},
    {.hSampling = 2, .vSampling = 1, .name = "Baseline422"},
    {.name = "Baseline420"},
    {.colour = JpegColour::Grayscale, .name = "Grayscale"},
    {.progressive = true, .name = "Progressive"},
    {.colour = JpegColour::Grayscale, .progressive = true, .name = "ProgressiveGrayscale"},
    {.width = 100, .height = 70, .restartRows = 1, .name = "RestartIntervals"},
    {.arithmetic = true, .name = "Arithmetic"},
    {.progressive = true, .arithmetic = true, .name = "ArithmeticProgressive"},
    {.width = 1, .height = 1, .name = "OnePixel"},
    {.width = 17, .height = 9, .name = "Size17x9"},
    {.width = 4095, .height = 3, .name = "Size4095x3"},
    {.width = 37, .height = 29, .colour = JpegColour::CmykAdobe, .name = "AdobeCmyk"},
    {.width = 37, .height = 29, .colour = JpegColour::Ycck, .progressive = true, .name = "Ycck"},
};

// The parameter pairs a recipe with a screen depth, so the fourteen recipes times the two depths
// give 28 cases.
class DecodeLikeDjpeg : public ::testing::TestWithParam<std::tuple<JpegRecipe, int>> {};

TEST_P(DecodeLikeDjpeg, PixelsEqualDjpegWithTheSameSettings) {
    const auto& [recipe, depth] = GetParam();
    // The depth must be set before the image is loaded, because a new TJPEGImage takes its pixel
    // format from the screen depth at that time.
    ScreenDepth screen(depth);
    const Bytes jpeg = MakeJpeg(recipe);
    auto image = LoadJpeg(jpeg);
    const RgbPixels ours = Decoded(*image);

    // Grayscale JPEGs are always quantized to grey levels, four-component ones never, colour
    // ones when the screen has 8 bits or fewer.
    const bool grey = recipe.colour == JpegColour::Grayscale;
    const bool fourComponents = recipe.colour == JpegColour::CmykAdobe || recipe.colour == JpegColour::Ycck;
    // Worked cases: Ycck at 8 bits has grey false and fourComponents true, so it is not quantized
    // and gives Bgr24. Baseline420 at 8 bits is quantized, which sends djpeg "-colors 236 -dither
    // fs".
    const bool quantized = grey || (depth <= 8 && !fourComponents);
    // The float DCT is passed every time, so djpeg's output can be compared pixel for pixel with
    // no tolerance.
    QStringList arguments{"-dct", "float"};
    if (quantized)
        arguments << "-colors"
                  << "236"
                  << "-dither"
                  << "fs";
    // Grey images use djpeg's one-pass quantizer, so the reference takes the same path as the
    // graphic.
    if (grey) arguments << "-onepass";

    EXPECT_EQ(image->Bitmap()->PixelFormat(), quantized ? TJPEGBitmap::Format::Indexed8 : TJPEGBitmap::Format::Bgr24);
    if (quantized) {
        // The palette may hold fewer than 236 entries, but never more than the count djpeg was
        // given.
        EXPECT_LE(image->Bitmap()->Palette().size(), 236);
    }
    // An empty string means no pixel differs from djpeg's output.
    EXPECT_EQ(FirstDifference(ours, Djpeg(jpeg, arguments)), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, DecodeLikeDjpeg,
                         ::testing::Combine(::testing::ValuesIn(kRecipes), ::testing::Values(24, 8)),
                         [](const auto& info) {
                             // This builds names such as "Baseline444_24bit" from the recipe name
                             // and the depth.
                             return std::get<0>(info.param).name + "_" + std::to_string(std::get<1>(info.param)) +
                                    "bit";
                         });

TEST(JpegHeader, LoadReadsSizeGrayscaleAndScans) {
    struct Case {
        JpegRecipe recipe;
        bool grayscale, progressive;
    } const cases[] = {
        {{.width = 640, .height = 480}, false, false},
        {{.width = 17, .height = 9, .colour = JpegColour::Grayscale}, true, false},
        {{.width = 33, .height = 65, .progressive = true}, false, true},
        {{.width = 8, .height = 8, .colour = JpegColour::Cmyk}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.recipe.width << "x" << c.recipe.height);
        auto image = LoadJpeg(MakeJpeg(c.recipe));
        EXPECT_EQ(image->Width(), c.recipe.width);
        EXPECT_EQ(image->Height(), c.recipe.height);
        EXPECT_EQ(image->Grayscale(), c.grayscale);
        EXPECT_EQ(image->ProgressiveEncoding(), c.progressive);
        EXPECT_FALSE(image->Empty());
        // The bitmap stays null until Decoded forces a decode.
        EXPECT_EQ(image->Bitmap(), nullptr) << "loading reads the header only";
    }
}

// A graphic counts as empty only until a load, even a zero-byte load, which leaves its size at 0
// by 0.
TEST(JpegHeader, ANewGraphicIsEmptyAZeroByteLoadIsNot) {
    TJPEGImage fresh;
    EXPECT_TRUE(fresh.Empty());
    auto zero = LoadJpeg({});
    EXPECT_FALSE(zero->Empty());
    EXPECT_EQ(zero->Width(), 0);
    EXPECT_EQ(zero->Height(), 0);
}

// Depths of 8 or less give the 8-bit format, and 15 or more give the 24-bit format.
TEST(JpegHeader, TheScreenDepthPicksThePixelFormat) {
    for (const auto& [depth, format] : {std::pair{1, TJPEGPixelFormat::jf8Bit},
                                        {8, TJPEGPixelFormat::jf8Bit},
                                        {15, TJPEGPixelFormat::jf24Bit},
                                        {32, TJPEGPixelFormat::jf24Bit}}) {
        ScreenDepth screen(depth);
        EXPECT_EQ(TJPEGImage().PixelFormat(), format) << depth;
    }
    // The offscreen screen the tests run on has 32 bits per pixel.
    EXPECT_EQ(TJPEGImage().PixelFormat(), TJPEGPixelFormat::jf24Bit);
}

// One clone is taken before the decode and one after it, so both the undecoded and the decoded
// state get copied.
TEST(JpegClone, SharesTheDataAndTheBitmapAndOutlivesTheOriginal) {
    auto original = LoadJpeg(MakeJpeg({.width = 40, .height = 30}));
    auto before = original->Clone();
    const RgbPixels pixels = Decoded(*original);
    auto after = original->Clone();
    // Dropping the original shows that the clones keep the shared data and bitmap alive on their
    // own.
    original.reset();

    auto* undecoded = dynamic_cast<TJPEGImage*>(before.get());
    auto* decoded = dynamic_cast<TJPEGImage*>(after.get());
    ASSERT_TRUE(undecoded && decoded);
    EXPECT_TRUE(undecoded->SharesDataWith(*decoded));
    EXPECT_EQ(undecoded->Bitmap(), nullptr);
    EXPECT_EQ(PixelsOf(decoded->Bitmap()->View()), pixels);
    EXPECT_EQ(Decoded(*undecoded), pixels);
    // The decoded clone got its pixels from the original's bitmap, so its own decode count stays
    // at 0.
    EXPECT_EQ(decoded->DecodeCount(), 0) << "the copy took the bitmap, it did not decode again";
}

// Four-component JPEGs are shown converted to red-green-blue: flat blocks of known ink amounts
// against the plain conversion R = 255 (1 - C/255)(1 - K/255), and likewise G from M, B from Y.
TEST(JpegCmyk, InkAmountsBecomeTheirColours) {
    // Each row of inks (C, M, Y, K) fills one 16-pixel-wide block, so the image is 96 by 16.
    const int kInks[][4] = {{0, 0, 0, 0},   {255, 0, 0, 0},     {0, 128, 255, 0},
                            {0, 0, 0, 255}, {40, 80, 120, 160}, {200, 30, 90, 60}};
    constexpr int kBlock = 16, kCount = 6;
    struct Case {
        JpegColour colour;
        bool storedInverted;  // Adobe-marked files store 255 - ink
        int tolerance;        // the YCCK transform rounds
    } const cases[] = {{JpegColour::Cmyk, false, 1}, {JpegColour::CmykAdobe, true, 1}, {JpegColour::Ycck, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.colour));
        Bytes pixels;
        for (int y = 0; y < kBlock; ++y)
            for (int x = 0; x < kBlock * kCount; ++x)
                for (int i = 0; i < 4; ++i) {
                    // The block is found by x / kBlock, so x = 40 falls in block 2 and gets inks
                    // {0, 128, 255, 0}.
                    const int ink = kInks[x / kBlock][i];
                    pixels.push_back(std::uint8_t(c.storedInverted ? 255 - ink : ink));
                }
        // Quality 100 keeps the flat blocks close to their exact ink values.
        const JpegRecipe recipe{.width = kBlock * kCount, .height = kBlock, .colour = c.colour, .quality = 100};
        auto image = LoadJpeg(CompressPixels(pixels, recipe));
        const RgbPixels ours = Decoded(*image);
        ASSERT_EQ(ours.width, recipe.width);
        // Away from the block edges, where smooth chroma upsampling blends neighbouring blocks.
        for (int y = 2; y < kBlock - 2; ++y)
            for (int x = 0; x < recipe.width; ++x) {
                // Two columns at each side of every block are skipped, and the loop bounds skip
                // two rows at the top and two at the bottom.
                if (x % kBlock < 2 || x % kBlock >= kBlock - 2) continue;
                const int* ink = kInks[x / kBlock];
                for (int i = 0; i < 3; ++i) {
                    // For example, inks {40, 80, 120, 160} give R = 215·95/255 ≈ 80.1, G =
                    // 175·95/255 ≈ 65.2 and B = 135·95/255 ≈ 50.3.
                    const double expected = 255.0 * (1 - ink[i] / 255.0) * (1 - ink[3] / 255.0);
                    // The pixels are packed as three bytes per pixel, row after row, so channel i
                    // of pixel (x, y) is at 3·(y·width + x) + i.
                    ASSERT_NEAR(ours.rgb[3 * (y * recipe.width + x) + i], expected, c.tolerance)
                        << "pixel (" << x << ", " << y << ") channel " << i;
                }
            }
    }
}

}  // namespace
