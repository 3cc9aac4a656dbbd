#include "picture/stretch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace stretch_kernels {

namespace {

#if defined(__SSE2__)
// 16 columns at a time, all in registers. The full-weight rows are added up as 16-bit lanes
// (at most 128 rows of 255 keep them below 2^15); then each lane of that sum is paired with
// the same lane of the first partial row, so that one multiply-add step weights both, and the
// second partial row is weighted on its own. Needs every weight below 2^15.
std::size_t AddBatchSse2(std::uint32_t* acc, const RowBatch& batch, std::size_t n, bool add) {
    const __m128i zero = _mm_setzero_si128();
    // Without partial rows the sum is paired with a row at weight 0.
    const std::uint8_t* first = batch.parts > 0 ? batch.part[0] : batch.full[0];
    const __m128i sumAndFirst = _mm_set1_epi32(int((batch.parts > 0 ? batch.partWeight[0] << 16 : 0) | batch.fullWeight));
    const __m128i second = _mm_set1_epi32(int(batch.parts > 1 ? batch.partWeight[1] : 0));
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i s0 = zero, s1 = zero;
        for (int r = 0; r < batch.fulls; ++r) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(batch.full[r] + i));
            s0 = _mm_add_epi16(s0, _mm_unpacklo_epi8(v, zero));
            s1 = _mm_add_epi16(s1, _mm_unpackhi_epi8(v, zero));
        }
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i));
        const __m128i a0 = _mm_unpacklo_epi8(a, zero), a1 = _mm_unpackhi_epi8(a, zero);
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
#endif

}  // namespace

void AddBatch(std::uint32_t* acc, const RowBatch& batch, std::size_t n, bool add) {
    std::size_t i = 0;
#if defined(__SSE2__)
    bool small = batch.fulls <= kMaxFullRows && batch.fullWeight < 0x8000;
    for (int p = 0; p < batch.parts; ++p) small = small && batch.partWeight[p] < 0x8000;
    if (small) i = AddBatchSse2(acc, batch, n, add);
#endif
    for (; i < n; ++i) {
        std::uint32_t sum = 0;
        for (int r = 0; r < batch.fulls; ++r) sum += batch.full[r][i];
        sum *= batch.fullWeight;
        for (int p = 0; p < batch.parts; ++p) sum += batch.partWeight[p] * batch.part[p][i];
        acc[i] = add ? acc[i] + sum : sum;
    }
}

void MakeLine(const std::uint32_t* acc, const Columns& columns, std::uint32_t* line) {
    const double scale = columns.scale;
    auto quotient = [scale](std::uint64_t x) { return std::uint32_t(double(std::int64_t(x)) * scale + 0x1p-36); };
    for (const Columns::Span& s : columns.spans) {
        const std::uint32_t* a = acc + 3 * std::size_t(s.first);
        const std::uint64_t w0 = s.firstWeight;
        std::uint64_t b = w0 * a[0] + columns.half, g = w0 * a[1] + columns.half, r = w0 * a[2] + columns.half;
        if (s.count > 1) {
            // The columns of full weight are added up first and multiplied once.
            std::uint64_t mb = 0, mg = 0, mr = 0;
            const std::uint32_t* m = a + 3;
            for (std::uint32_t k = 2; k < s.count; ++k, m += 3) mb += m[0], mg += m[1], mr += m[2];
            b += columns.full * mb + std::uint64_t(s.lastWeight) * m[0];
            g += columns.full * mg + std::uint64_t(s.lastWeight) * m[1];
            r += columns.full * mr + std::uint64_t(s.lastWeight) * m[2];
        }
        *line++ = 0xFF000000u | quotient(r) << 16 | quotient(g) << 8 | quotient(b);
    }
}

}  // namespace stretch_kernels
