#pragma once

#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cardenor {

// The index of the first byte of [text, text + size) that a JSON string
// cannot hold as it is (a quote, a backslash or a control character), or
// `size`; `nonAscii` is set when a byte before it is above 0x7F. Sixteen
// bytes at a time where SSE2 is there: catalogue texts are mostly long
// paths.
inline std::size_t firstSpecialJsonByte(const char* text, std::size_t size, bool& nonAscii)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    const __m128i controlBits = _mm_set1_epi8(char(0xE0)), zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                             _mm_cmpeq_epi8(_mm_and_si128(bytes, controlBits), zero));
        const unsigned found = unsigned(_mm_movemask_epi8(special));
        const unsigned high = unsigned(_mm_movemask_epi8(bytes));
        if (found) {
            const int plain = std::countr_zero(found);
            if (high & ((1u << plain) - 1)) nonAscii = true;
            return i + std::size_t(plain);
        }
        if (high) nonAscii = true;
    }
#endif
    for (; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\') return i;
        if (c >= 0x80) nonAscii = true;
    }
    return size;
}

}  // namespace cardenor
