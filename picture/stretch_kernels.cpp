/*
 * Kernels of a two-pass weighted resampler that turns 8-bit rows into 32-bit pixels. AddBatch does
 * the vertical step: for each of n byte columns it adds a batch's full-weight rows, weights that
 * sum once, adds the partial rows at their own weights, and either stores the result in acc or
 * adds it to what acc holds. One call with add false followed by calls with add true therefore
 * builds one accumulator row from several batches. MakeLine does the horizontal step, reading acc
 * as three values per source pixel and turning each span into one opaque pixel. Both pick an AVX2,
 * SSE2 or plain loop, the AVX2 choice coming from one static flag.
 */
#include "picture/stretch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
// Set on every x86-64 build; whether the processor can run the AVX2 code is checked only at run
// time, in Avx2 and UseAvx2.
#define CAMVIEW_STRETCH_AVX2 1
#endif

namespace stretch_kernels {

namespace {

#if defined(CAMVIEW_STRETCH_AVX2)
// The AVX2 choice shared by both kernels, first taken from what the running processor reports;
// returned by reference so that UseAvx2 can overwrite it.
bool& Avx2() {
    static bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

#if defined(__SSE2__)
// 16 columns at a time, all in registers. The full-weight rows are added up as 16-bit lanes
// (at most 128 rows of 255 keep them below 2^15); then each lane of that sum is paired with
// the same lane of the first partial row, so that one multiply-add step weights both, and the
// second partial row is weighted on its own. Needs every weight below 2^15.
std::size_t AddBatchSse2(std::uint32_t* acc, const RowBatch& batch, std::size_t n, bool add) {
    const __m128i zero = _mm_setzero_si128();
    // Without partial rows the sum is paired with a row at weight 0.
    const std::uint8_t* first = batch.parts > 0 ? batch.part[0] : batch.full[0];
    // Each 32-bit lane holds fullWeight in its low 16 bits and the first partial weight in its
    // high 16, so _mm_madd_epi16 on a (sum, first row) pair gives sum*fullWeight +
    // first*partWeight[0]; e.g. weights 3 and 2 with sum 500 and pixel 10 give 1520.
    const __m128i sumAndFirst =
        _mm_set1_epi32(int((batch.parts > 0 ? batch.partWeight[0] << 16 : 0) | batch.fullWeight));
    // Low half partWeight[1], high half 0: paired with (second row, 0) it yields
    // second*partWeight[1].
    const __m128i second = _mm_set1_epi32(int(batch.parts > 1 ? batch.partWeight[1] : 0));
    std::size_t i = 0;
    // Only whole groups of 16 columns; the returned count tells AddBatch where its plain loop
    // takes over, so n = 40 leaves columns 32 to 39 to it.
    for (; i + 16 <= n; i += 16) {
        __m128i s0 = zero, s1 = zero;
        // Bytes are widened to 16 bits against zero, columns 0-7 into s0 and 8-15 into s1.
        for (int r = 0; r < batch.fulls; ++r) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(batch.full[r] + i));
            s0 = _mm_add_epi16(s0, _mm_unpacklo_epi8(v, zero));
            s1 = _mm_add_epi16(s1, _mm_unpackhi_epi8(v, zero));
        }
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i));
        const __m128i a0 = _mm_unpacklo_epi8(a, zero), a1 = _mm_unpackhi_epi8(a, zero);
        // Interleaving 16-bit lanes of s0 with a0 puts columns 0-3 in p0 and 4-7 in p1, and s1
        // with a1 gives 8-11 and 12-15 in p2 and p3, so the four results are already in column
        // order.
        __m128i p0 = _mm_madd_epi16(_mm_unpacklo_epi16(s0, a0), sumAndFirst);
        __m128i p1 = _mm_madd_epi16(_mm_unpackhi_epi16(s0, a0), sumAndFirst);
        __m128i p2 = _mm_madd_epi16(_mm_unpacklo_epi16(s1, a1), sumAndFirst);
        __m128i p3 = _mm_madd_epi16(_mm_unpackhi_epi16(s1, a1), sumAndFirst);
        if (batch.parts > 1) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(batch.part[1] + i));
            const __m128i b0 = _mm_unpacklo_epi8(b, zero), b1 = _mm_unpackhi_epi8(b, zero);
            p0 = _mm_add_epi32(p0, _mm_madd_epi16(_mm_unpacklo_epi16(b0, zero), second));
            p1 = _mm_add_epi32(p1, _mm_madd_epi16(_mm_unpackhi_epi16(b0, zero), second));
            p2 = _mm_add_epi32(p2, _mm_madd_epi16(_mm_unpacklo_epi16(b1, zero), second));
            p3 = _mm_add_epi32(p3, _mm_madd_epi16(_mm_unpackhi_epi16(b1, zero), second));
        }
        auto* out = reinterpret_cast<__m128i*>(acc + i);
        if (add) {
            p0 = _mm_add_epi32(p0, _mm_loadu_si128(out));
            p1 = _mm_add_epi32(p1, _mm_loadu_si128(out + 1));
            p2 = _mm_add_epi32(p2, _mm_loadu_si128(out + 2));
            p3 = _mm_add_epi32(p3, _mm_loadu_si128(out + 3));
        }
        _mm_storeu_si128(out, p0);
        _mm_storeu_si128(out + 1, p1);
        _mm_storeu_si128(out + 2, p2);
        _mm_storeu_si128(out + 3, p3);
    }
    return i;
}

// One output pixel at a time, its three channels in the lanes of one register: the full-weight
// columns added up as 32-bit lanes, the weighted sum and the quotient in doubles, which hold
// every sum exactly (below 2^53) and give the same result as the plain code.
void MakeLineSse2(const std::uint32_t* acc, const Columns& columns, std::uint32_t* line) {
    const __m128d half = _mm_set1_pd(double(columns.half));
    const __m128d scale = _mm_set1_pd(columns.scale);
    const __m128d nudge = _mm_set1_pd(0x1p-36);
    const __m128d full = _mm_set1_pd(double(columns.full));
    for (const Columns::Span& s : columns.spans) {
        const std::uint32_t* a = acc + 3 * std::size_t(s.first);
        // The span's first pixel gives blue, green, red and the next value in acc; that fourth
        // lane is carried through but ends in the top byte, which the alpha mask overwrites.
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128d w0 = _mm_set1_pd(double(s.firstWeight));
        __m128d bg = _mm_add_pd(half, _mm_mul_pd(_mm_cvtepi32_pd(first), w0));
        // Moving the upper 64 bits down puts red (and the fourth value) into the lanes
        // _mm_cvtepi32_pd converts.
        __m128d r = _mm_add_pd(half, _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(first, first)), w0));
        if (s.count > 1) {
            __m128i middle = _mm_setzero_si128();
            const std::uint32_t* m = a + 3;
            // The pixels between the first and the last, count - 2 of them, all at columns.full;
            // e.g. count 3 adds only the pixel at first+1 and leaves m on first+2, the last.
            for (std::uint32_t k = 2; k < s.count; ++k, m += 3)
                middle = _mm_add_epi32(middle, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m)));
            const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
            const __m128d wl = _mm_set1_pd(double(s.lastWeight));
            bg = _mm_add_pd(
                bg, _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(middle), full), _mm_mul_pd(_mm_cvtepi32_pd(last), wl)));
            r = _mm_add_pd(r, _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(middle, middle)), full),
                                         _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(last, last)), wl)));
        }
        // The 2^-36 nudge lifts a product that rounding left just below a whole number back onto
        // it before truncation.
        const __m128i qbg = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(bg, scale), nudge));
        const __m128i qr = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(r, scale), nudge));
        // Packs blue, green, red and the fourth value to 16 bits and then to bytes with
        // saturation, so the low 32 bits read blue in bits 0-7, green 8-15, red 16-23.
        const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi64(qbg, qr), qr);
        *line++ = 0xFF000000u | std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    }
}
#endif

#if defined(CAMVIEW_STRETCH_AVX2)
// The same two loops with registers twice as wide, for processors that have AVX2: a picture
// drawn on a screen scaled 2x has twice the output rows, each a pass of both loops.

// As AddBatchSse2, 32 columns at a time. The unpacking works within each 16-byte half, so the
// halves of the four results are put back in column order before they are stored.
__attribute__((target("avx2"))) std::size_t AddBatchAvx2(std::uint32_t* acc, const RowBatch& batch, std::size_t n,
                                                         bool add) {
    const __m256i zero = _mm256_setzero_si256();
    const std::uint8_t* first = batch.parts > 0 ? batch.part[0] : batch.full[0];
    const __m256i sumAndFirst =
        _mm256_set1_epi32(int((batch.parts > 0 ? batch.partWeight[0] << 16 : 0) | batch.fullWeight));
    const __m256i second = _mm256_set1_epi32(int(batch.parts > 1 ? batch.partWeight[1] : 0));
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i s0 = zero, s1 = zero;
        for (int r = 0; r < batch.fulls; ++r) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(batch.full[r] + i));
            s0 = _mm256_add_epi16(s0, _mm256_unpacklo_epi8(v, zero));
            s1 = _mm256_add_epi16(s1, _mm256_unpackhi_epi8(v, zero));
        }
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + i));
        const __m256i a0 = _mm256_unpacklo_epi8(a, zero), a1 = _mm256_unpackhi_epi8(a, zero);
        __m256i p0 = _mm256_madd_epi16(_mm256_unpacklo_epi16(s0, a0), sumAndFirst);
        __m256i p1 = _mm256_madd_epi16(_mm256_unpackhi_epi16(s0, a0), sumAndFirst);
        __m256i p2 = _mm256_madd_epi16(_mm256_unpacklo_epi16(s1, a1), sumAndFirst);
        __m256i p3 = _mm256_madd_epi16(_mm256_unpackhi_epi16(s1, a1), sumAndFirst);
        if (batch.parts > 1) {
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(batch.part[1] + i));
            const __m256i b0 = _mm256_unpacklo_epi8(b, zero), b1 = _mm256_unpackhi_epi8(b, zero);
            p0 = _mm256_add_epi32(p0, _mm256_madd_epi16(_mm256_unpacklo_epi16(b0, zero), second));
            p1 = _mm256_add_epi32(p1, _mm256_madd_epi16(_mm256_unpackhi_epi16(b0, zero), second));
            p2 = _mm256_add_epi32(p2, _mm256_madd_epi16(_mm256_unpacklo_epi16(b1, zero), second));
            p3 = _mm256_add_epi32(p3, _mm256_madd_epi16(_mm256_unpackhi_epi16(b1, zero), second));
        }
        // p0 holds columns 0-3 and 16-19, p1 4-7 and 20-23, p2 8-11 and 24-27, p3 12-15 and 28-31.
        __m256i o0 = _mm256_permute2x128_si256(p0, p1, 0x20), o1 = _mm256_permute2x128_si256(p2, p3, 0x20);
        // Selector 0x20 joins the low halves of its two inputs and 0x31 the high halves: o0 holds
        // columns 0-7, o1 8-15, o2 16-23, o3 24-31.
        __m256i o2 = _mm256_permute2x128_si256(p0, p1, 0x31), o3 = _mm256_permute2x128_si256(p2, p3, 0x31);
        auto* out = reinterpret_cast<__m256i*>(acc + i);
        if (add) {
            o0 = _mm256_add_epi32(o0, _mm256_loadu_si256(out));
            o1 = _mm256_add_epi32(o1, _mm256_loadu_si256(out + 1));
            o2 = _mm256_add_epi32(o2, _mm256_loadu_si256(out + 2));
            o3 = _mm256_add_epi32(o3, _mm256_loadu_si256(out + 3));
        }
        _mm256_storeu_si256(out, o0);
        _mm256_storeu_si256(out + 1, o1);
        _mm256_storeu_si256(out + 2, o2);
        _mm256_storeu_si256(out + 3, o3);
    }
    return i;
}

// As MakeLineSse2, with all three channels in the four doubles of one register.
__attribute__((target("avx2"))) void MakeLineAvx2(const std::uint32_t* acc, const Columns& columns,
                                                  std::uint32_t* line) {
    const __m256d half = _mm256_set1_pd(double(columns.half));
    const __m256d scale = _mm256_set1_pd(columns.scale);
    const __m256d nudge = _mm256_set1_pd(0x1p-36);
    const __m256d full = _mm256_set1_pd(double(columns.full));
    // A pixel's three values and the next one fill four 32-bit lanes, which _mm256_cvtepi32_pd
    // turns into the register's four doubles.
    auto load = [](const std::uint32_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    for (const Columns::Span& s : columns.spans) {
        const std::uint32_t* a = acc + 3 * std::size_t(s.first);
        __m256d sum =
            _mm256_add_pd(half, _mm256_mul_pd(_mm256_cvtepi32_pd(load(a)), _mm256_set1_pd(double(s.firstWeight))));
        if (s.count > 1) {
            __m128i middle = _mm_setzero_si128();
            const std::uint32_t* m = a + 3;
            for (std::uint32_t k = 2; k < s.count; ++k, m += 3) middle = _mm_add_epi32(middle, load(m));
            const __m256d wl = _mm256_set1_pd(double(s.lastWeight));
            sum = _mm256_add_pd(sum, _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(middle), full),
                                                   _mm256_mul_pd(_mm256_cvtepi32_pd(load(m)), wl)));
        }
        // Truncates all four lanes at once; the packs below lay blue, green and red in the low
        // three bytes as in MakeLineSse2.
        const __m128i q = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(sum, scale), nudge));
        const __m128i words = _mm_packs_epi32(q, q);
        *line++ = 0xFF000000u | std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    }
}
#endif

}  // namespace

// Takes effect for later calls; asking for AVX2 on a processor without it keeps the SSE2 code.
// Without the AVX2 build the call does nothing, hence the unused parameter.
void UseAvx2([[maybe_unused]] bool use) {
#if defined(CAMVIEW_STRETCH_AVX2)
    Avx2() = use && __builtin_cpu_supports("avx2");
#endif
}

void AddBatch(std::uint32_t* acc, const RowBatch& batch, std::size_t n, bool add) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // The SIMD loops add full rows as 16-bit lanes and use weights as signed 16-bit multipliers,
    // so they run only when the row count is within kMaxFullRows and every weight is below 0x8000;
    // otherwise the plain loop does every column.
    bool small = batch.fulls <= kMaxFullRows && batch.fullWeight < 0x8000;
    for (int p = 0; p < batch.parts; ++p) small = small && batch.partWeight[p] < 0x8000;
    if (small) {
#if defined(CAMVIEW_STRETCH_AVX2)
        i = Avx2() ? AddBatchAvx2(acc, batch, n, add) : AddBatchSse2(acc, batch, n, add);
#else
        i = AddBatchSse2(acc, batch, n, add);
#endif
    }
#endif
    // Finishes the columns the SIMD loop left (fewer than 16 or 32), or all n when it did not run;
    // full rows are summed before one multiply, as in the SIMD code.
    for (; i < n; ++i) {
        std::uint32_t sum = 0;
        for (int r = 0; r < batch.fulls; ++r) sum += batch.full[r][i];
        sum *= batch.fullWeight;
        for (int p = 0; p < batch.parts; ++p) sum += batch.partWeight[p] * batch.part[p][i];
        acc[i] = add ? acc[i] + sum : sum;
    }
}

void MakeLine(const std::uint32_t* acc, const Columns& columns, std::uint32_t* line) {
#if defined(__SSE2__)
    // The SIMD versions add middle columns in 32-bit lanes and run only for columns marked narrow;
    // the loop below sums in 64 bits.
    if (columns.narrow) {
#if defined(CAMVIEW_STRETCH_AVX2)
        if (Avx2()) return MakeLineAvx2(acc, columns, line);
#endif
        return MakeLineSse2(acc, columns, line);
    }
#endif
    const double scale = columns.scale;
    // Scales a 64-bit sum by columns.scale and truncates, with the same 2^-36 nudge as the SIMD
    // versions.
    auto quotient = [scale](std::uint64_t x) { return std::uint32_t(double(std::int64_t(x)) * scale + 0x1p-36); };
    for (const Columns::Span& s : columns.spans) {
        const std::uint32_t* a = acc + 3 * std::size_t(s.first);
        const std::uint64_t w0 = s.firstWeight;
        // Channels are read blue, green, red from acc; the weight is 64-bit, so w0 * a[0] cannot
        // wrap at 32 bits.
        std::uint64_t b = w0 * a[0] + columns.half, g = w0 * a[1] + columns.half, r = w0 * a[2] + columns.half;
        if (s.count > 1) {
            // The columns of full weight are added up first and multiplied once.
            std::uint64_t mb = 0, mg = 0, mr = 0;
            const std::uint32_t* m = a + 3;
            for (std::uint32_t k = 2; k < s.count; ++k, m += 3) mb += m[0], mg += m[1], mr += m[2];
            // After the loop m points at the span's last pixel, which takes lastWeight.
            b += columns.full * mb + std::uint64_t(s.lastWeight) * m[0];
            g += columns.full * mg + std::uint64_t(s.lastWeight) * m[1];
            r += columns.full * mr + std::uint64_t(s.lastWeight) * m[2];
        }
        *line++ = 0xFF000000u | quotient(r) << 16 | quotient(g) << 8 | quotient(b);
    }
}

}  // namespace stretch_kernels
