// The data-line loop of the yEnc decoder.  The scalar loop is the reference;
// the vector forms decode whole blocks of 16, 32 or 64 input bytes at once
// and hand a block to the scalar loop whenever it holds something unusual:
// "=y" at a line start (a keyword line; an escape at a line start that the
// block's last byte leaves open counts too), a dot at a line start in
// dot-stuffed text, an escape that escapes an escape, or an escape before a
// line end.  Well-formed yEnc has these on a few lines in a thousand, so
// nearly every block takes the vector path; an escaped byte at a line start
// (one line in forty of random data) decodes there like any other.

#include "bodies/yEncDecoder.h"

#include <array>
#include <cstring>

#include <immintrin.h>

namespace varn {

namespace {

struct LoopState {
    const unsigned char* p;
    unsigned char* o;
    bool lineStart = true;
    bool escaped = false;
    bool escapeAtLineEnd = false;
};

enum StepAnswer { kStepDone, kStepStopped, kStepFull };

// Decodes the bytes of one line from p up to its LF or stop.  Checked:
// the output may fill before stop.
template <bool Checked>
inline StepAnswer LineBytes(LoopState& s, const unsigned char* stop, unsigned char* outEnd)
{
    const unsigned char* p = s.p;
    unsigned char* o = s.o;
    bool escaped = s.escaped;
    StepAnswer answer = kStepDone;
    while (p < stop) {
        const unsigned char c = *p++;
        if (c == '\n') {
            if (escaped) {
                s.escapeAtLineEnd = true;
                escaped = false;
            }
            s.lineStart = true;
            break;
        }
        if (c == '\r')
            continue;
        unsigned char decoded;
        if (escaped) {
            decoded = static_cast<unsigned char>(c - 106);
            escaped = false;
        } else if (c == '=') {
            escaped = true;
            continue;
        } else {
            decoded = static_cast<unsigned char>(c - 42);
        }
        if (Checked && o == outEnd) {
            answer = kStepFull;
            break;
        }
        *o++ = decoded;
    }
    s.p = p;
    s.o = o;
    s.escaped = escaped;
    return answer;
}

// Decodes bytes until p reaches stop.  The input ends with a LF, so a byte
// that is not a LF always has a byte after it.
StepAnswer ScalarSteps(LoopState& s, const unsigned char* stop, unsigned char* outEnd,
                       bool dotStuffed)
{
    while (s.p < stop) {
        if (s.lineStart) {
            if (s.p[0] == '=' && s.p[1] == 'y')
                return kStepStopped;  // a keyword line
            if (dotStuffed && s.p[0] == '.') {
                if (s.p[1] == '\r' || s.p[1] == '\n')
                    return kStepStopped;  // the end of the article
                if (s.p[1] == '.')
                    ++s.p;
            }
            s.lineStart = false;
        }
        // Output never outgrows input, so with room for all of it the
        // per-byte check goes.
        const StepAnswer answer = std::size_t(outEnd - s.o) >= std::size_t(stop - s.p)
                                      ? LineBytes<false>(s, stop, outEnd)
                                      : LineBytes<true>(s, stop, outEnd);
        if (answer != kStepDone)
            return answer;
    }
    return kStepDone;
}

YEncRun Finish(const LoopState& s, const unsigned char* in, unsigned char* out, StepAnswer answer)
{
    YEncRun run;
    run.consumed = std::size_t(s.p - in);
    run.written = std::size_t(s.o - out);
    run.escapeAtLineEnd = s.escapeAtLineEnd;
    run.outputFull = answer == kStepFull;
    return run;
}

// Whether a block needs the scalar loop.  eq, cr, lf, dot and y hold one bit
// per input byte; widthMask has one bit per byte of the block.  A keyword
// line is an escape at a line start with a 'y' after it; the block's last
// byte has no byte after it here, so an escape at a line start there counts
// as one.
// lineStart and escapedIn: whether the block starts a line, and whether its
// first byte is escaped (0 or 1).
inline std::uint64_t Unusual(std::uint64_t eq, std::uint64_t cr, std::uint64_t lf, std::uint64_t dot,
                             std::uint64_t y, std::uint64_t lineStart, std::uint64_t escapedIn,
                             std::uint64_t widthMask, bool dotStuffed, std::uint64_t* escapedBits)
{
    const std::uint64_t lineStarts = ((lf << 1) | lineStart) & widthMask;
    const std::uint64_t escaped = ((eq << 1) | escapedIn) & widthMask;
    const std::uint64_t lastByte = widthMask ^ (widthMask >> 1);
    const std::uint64_t yAfter = (y >> 1) | lastByte;
    *escapedBits = escaped;
    return (eq & escaped) | (escaped & (cr | lf)) | (lineStarts & eq & yAfter) |
           (dotStuffed ? (lineStarts & dot) : 0);
}

YEncRun RunScalar(const unsigned char* in, std::size_t length, unsigned char* out,
                  std::size_t capacity, bool dotStuffed)
{
    LoopState s{in, out};
    const StepAnswer answer = ScalarSteps(s, in + length, out + capacity, dotStuffed);
    return Finish(s, in, out, answer);
}

// For each 8-bit keep mask, the positions of its set bits, packed low.
struct ShuffleTable {
    std::array<std::uint64_t, 256> low{};
    std::array<std::uint64_t, 256> high{};  // the same, indexes raised by 8
    std::array<std::uint8_t, 256> count{};
    constexpr ShuffleTable()
    {
        for (unsigned m = 0; m < 256; ++m) {
            std::uint64_t v = 0;
            unsigned n = 0;
            for (unsigned bit = 0; bit < 8; ++bit)
                if (m & (1u << bit))
                    v |= std::uint64_t(bit) << (8 * n++);
            // Unused slots repeat index 0 (their bytes are overwritten later).
            low[m] = v;
            high[m] = v + 0x0808080808080808ull;
            count[m] = static_cast<std::uint8_t>(n);
        }
    }
};
constexpr ShuffleTable kShuffle;

// The block loop, one for every register width.  Blocks decodes one block
// of Blocks::kWidth input bytes when it holds nothing unusual, and after
// the loop may take the bytes left over (fewer than a block) itself.  The
// loop keeps its state in registers; the scalar loop is called only outside
// the inner loop, so that no call in it makes the constants be loaded again
// on every block.  Each width's entry point carries its instruction set, and
// this loop and the block's steps are inlined into it.
template <class Blocks>
[[gnu::always_inline]] inline YEncRun RunBlocks(const unsigned char* in, std::size_t length, unsigned char* out,
                                                std::size_t capacity, bool dotStuffed)
{
    constexpr std::ptrdiff_t kWidth = Blocks::kWidth;
    LoopState s{in, out};
    const unsigned char* end = in + length;
    unsigned char* outEnd = out + capacity;
    const Blocks blocks;
    while (true) {
        const unsigned char* p = s.p;
        unsigned char* o = s.o;
        std::uint64_t lineStart = s.lineStart ? 1 : 0, escapedIn = s.escaped ? 1 : 0;
        bool unusual = false;
        while (end - p >= kWidth && outEnd - o >= Blocks::kOutputRoom) {
            if (!blocks.Decode(p, o, lineStart, escapedIn, dotStuffed)) {
                unusual = true;
                break;
            }
            p += kWidth;
        }
        s.p = p;
        s.o = o;
        s.lineStart = lineStart != 0;
        s.escaped = escapedIn != 0;
        if (!unusual)
            break;
        const StepAnswer answer = ScalarSteps(s, s.p + kWidth, outEnd, dotStuffed);
        if (answer != kStepDone)
            return Finish(s, in, out, answer);
    }
    blocks.Rest(s, end, outEnd, dotStuffed);
    const StepAnswer answer = ScalarSteps(s, end, outEnd, dotStuffed);
    return Finish(s, in, out, answer);
}

// Blocks of 16 bytes.  A block's kept bytes are stored 8 at a time, so the
// output needs room beyond what the block writes.
struct SSSE3Blocks {
    static constexpr std::ptrdiff_t kWidth = 16;
    static constexpr std::ptrdiff_t kOutputRoom = 32;
    __m128i vEq, vCR, vLF, vDot, vY, v42, v64;

    __attribute__((target("ssse3"))) SSSE3Blocks()
        : vEq(_mm_set1_epi8('=')), vCR(_mm_set1_epi8('\r')), vLF(_mm_set1_epi8('\n')), vDot(_mm_set1_epi8('.')),
          vY(_mm_set1_epi8('y')), v42(_mm_set1_epi8(42)), v64(_mm_set1_epi8(64))
    {
    }

    // Decodes the block at p to o and moves o on, with the line start and
    // escape the next block begins with; false (nothing written) when the
    // block holds something unusual.
    __attribute__((target("ssse3"))) bool Decode(const unsigned char* p, unsigned char*& o,
                                                 std::uint64_t& lineStart, std::uint64_t& escapedIn,
                                                 bool dotStuffed) const
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i isEq = _mm_cmpeq_epi8(v, vEq);
        const std::uint64_t eq = unsigned(_mm_movemask_epi8(isEq));
        const std::uint64_t cr = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vCR)));
        const std::uint64_t lf = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vLF)));
        const std::uint64_t dot = dotStuffed ? unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vDot))) : 0;
        const std::uint64_t y = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vY)));
        std::uint64_t escapedBits;
        if (Unusual(eq, cr, lf, dot, y, lineStart, escapedIn, 0xFFFF, dotStuffed, &escapedBits))
            return false;
        __m128i escapedBytes = _mm_slli_si128(isEq, 1);
        if (escapedIn)
            escapedBytes = _mm_or_si128(escapedBytes, _mm_cvtsi32_si128(0xFF));
        const __m128i decoded = _mm_sub_epi8(_mm_sub_epi8(v, v42), _mm_and_si128(escapedBytes, v64));
        const unsigned keep = unsigned(~(eq | cr | lf)) & 0xFFFF;
        const unsigned k0 = keep & 0xFF, k1 = keep >> 8;
        const __m128i shuffle = _mm_set_epi64x(std::int64_t(kShuffle.high[k1]), std::int64_t(kShuffle.low[k0]));
        const __m128i packed = _mm_shuffle_epi8(decoded, shuffle);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
        o += kShuffle.count[k0];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_srli_si128(packed, 8));
        o += kShuffle.count[k1];
        lineStart = (lf >> 15) & 1;
        escapedIn = (eq >> 15) & 1;
        return true;
    }

    // The bytes after the last whole block are the scalar loop's.
    void Rest(LoopState&, const unsigned char*, unsigned char*, bool) const {}
};

// Blocks of 32 bytes, packed per 128-bit lane as in the SSSE3 form.
struct AVX2Blocks {
    static constexpr std::ptrdiff_t kWidth = 32;
    static constexpr std::ptrdiff_t kOutputRoom = 48;
    __m256i vEq, vCR, vLF, vDot, vY, v42, v64, firstByte;

    __attribute__((target("avx2"))) AVX2Blocks()
        : vEq(_mm256_set1_epi8('=')), vCR(_mm256_set1_epi8('\r')), vLF(_mm256_set1_epi8('\n')),
          vDot(_mm256_set1_epi8('.')), vY(_mm256_set1_epi8('y')), v42(_mm256_set1_epi8(42)),
          v64(_mm256_set1_epi8(64)), firstByte(_mm256_set_epi64x(0, 0, 0, 0xFF))
    {
    }

    __attribute__((target("avx2"))) bool Decode(const unsigned char* p, unsigned char*& o, std::uint64_t& lineStart,
                                                std::uint64_t& escapedIn, bool dotStuffed) const
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i isEq = _mm256_cmpeq_epi8(v, vEq);
        const std::uint64_t eq = unsigned(_mm256_movemask_epi8(isEq));
        const std::uint64_t cr = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, vCR)));
        const std::uint64_t lf = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, vLF)));
        const std::uint64_t dot = dotStuffed ? unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, vDot))) : 0;
        const std::uint64_t y = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, vY)));
        std::uint64_t escapedBits;
        if (Unusual(eq, cr, lf, dot, y, lineStart, escapedIn, 0xFFFFFFFFull, dotStuffed, &escapedBits))
            return false;
        // The escape marks moved one byte up, across the lane boundary.
        __m256i escapedBytes = _mm256_alignr_epi8(isEq, _mm256_permute2x128_si256(isEq, isEq, 0x08), 15);
        if (escapedIn)
            escapedBytes = _mm256_or_si256(escapedBytes, firstByte);
        const __m256i decoded = _mm256_sub_epi8(_mm256_sub_epi8(v, v42), _mm256_and_si256(escapedBytes, v64));
        const unsigned keep = unsigned(~(eq | cr | lf));
        const unsigned k0 = keep & 0xFF, k1 = (keep >> 8) & 0xFF;
        const unsigned k2 = (keep >> 16) & 0xFF, k3 = keep >> 24;
        const __m256i shuffle =
            _mm256_set_epi64x(std::int64_t(kShuffle.high[k3]), std::int64_t(kShuffle.low[k2]),
                              std::int64_t(kShuffle.high[k1]), std::int64_t(kShuffle.low[k0]));
        const __m256i packed = _mm256_shuffle_epi8(decoded, shuffle);
        const __m128i lane0 = _mm256_castsi256_si128(packed);
        const __m128i lane1 = _mm256_extracti128_si256(packed, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), lane0);
        o += kShuffle.count[k0];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_srli_si128(lane0, 8));
        o += kShuffle.count[k1];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), lane1);
        o += kShuffle.count[k2];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_srli_si128(lane1, 8));
        o += kShuffle.count[k3];
        lineStart = (lf >> 31) & 1;
        escapedIn = (eq >> 31) & 1;
        return true;
    }

    void Rest(LoopState&, const unsigned char*, unsigned char*, bool) const {}
};

// Blocks of 64 bytes, packed by one compress; the bytes after the last
// whole block go as one masked block.
struct AVX512Blocks {
    static constexpr std::ptrdiff_t kWidth = 64;
    static constexpr std::ptrdiff_t kOutputRoom = 64;
    __m512i vEq, vCR, vLF, vDot, vY, v42, v64;

    __attribute__((target("avx512f,avx512bw,avx512vbmi2"))) AVX512Blocks()
        : vEq(_mm512_set1_epi8('=')), vCR(_mm512_set1_epi8('\r')), vLF(_mm512_set1_epi8('\n')),
          vDot(_mm512_set1_epi8('.')), vY(_mm512_set1_epi8('y')), v42(_mm512_set1_epi8(42)),
          v64(_mm512_set1_epi8(64))
    {
    }

    __attribute__((target("avx512f,avx512bw,avx512vbmi2"))) bool Decode(const unsigned char* p, unsigned char*& o,
                                                                         std::uint64_t& lineStart,
                                                                         std::uint64_t& escapedIn,
                                                                         bool dotStuffed) const
    {
        const __m512i v = _mm512_loadu_si512(p);
        const std::uint64_t eq = _mm512_cmpeq_epi8_mask(v, vEq);
        const std::uint64_t cr = _mm512_cmpeq_epi8_mask(v, vCR);
        const std::uint64_t lf = _mm512_cmpeq_epi8_mask(v, vLF);
        // Unusual's test, with the rare parts asked only where they can be:
        // dots are compared at line starts alone, and the 'y' of a keyword
        // line only when an escape starts a line (about one block in a
        // hundred).
        const std::uint64_t lineStarts = (lf << 1) | lineStart;
        const std::uint64_t escapedBits = (eq << 1) | escapedIn;
        std::uint64_t odd = (eq & escapedBits) | (escapedBits & (cr | lf));
        if (dotStuffed)
            odd |= _mm512_mask_cmpeq_epi8_mask(lineStarts, v, vDot);
        if (const std::uint64_t startEq = lineStarts & eq; startEq != 0) [[unlikely]] {
            const std::uint64_t y = _mm512_cmpeq_epi8_mask(v, vY);
            odd |= startEq & ((y >> 1) | (1ull << 63));
        }
        if (odd != 0)
            return false;
        __m512i decoded = _mm512_sub_epi8(v, v42);
        decoded = _mm512_mask_sub_epi8(decoded, escapedBits, decoded, v64);
        const std::uint64_t keep = ~(eq | cr | lf);
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, decoded));
        o += __builtin_popcountll(keep);
        lineStart = lf >> 63;
        escapedIn = eq >> 63;
        return true;
    }

    // The last bytes, fewer than a block, as one masked block: a socket
    // piece ends in such a rest every time, and the line cut by it is short.
    __attribute__((target("avx512f,avx512bw,avx512vbmi2"))) void Rest(LoopState& s, const unsigned char* end,
                                                                       unsigned char* outEnd,
                                                                       bool dotStuffed) const
    {
        const std::size_t left = std::size_t(end - s.p);
        if (left == 0 || left >= 64)
            return;
        const std::uint64_t valid = (1ull << left) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(valid, s.p);
        const std::uint64_t eq = _mm512_cmpeq_epi8_mask(v, vEq) & valid;
        const std::uint64_t cr = _mm512_cmpeq_epi8_mask(v, vCR) & valid;
        const std::uint64_t lf = _mm512_cmpeq_epi8_mask(v, vLF) & valid;
        const std::uint64_t dot = dotStuffed ? _mm512_cmpeq_epi8_mask(v, vDot) & valid : 0;
        const std::uint64_t y = _mm512_cmpeq_epi8_mask(v, vY) & valid;
        std::uint64_t escapedBits;
        const std::uint64_t keep = ~(eq | cr | lf) & valid;
        const auto count = std::size_t(__builtin_popcountll(keep));
        if (Unusual(eq, cr, lf, dot, y, s.lineStart ? 1 : 0, s.escaped ? 1 : 0, valid, dotStuffed, &escapedBits) ||
            std::size_t(outEnd - s.o) < count)
            return;
        __m512i decoded = _mm512_sub_epi8(v, v42);
        decoded = _mm512_mask_sub_epi8(decoded, escapedBits, decoded, v64);
        const std::uint64_t stored = count == 64 ? ~0ull : (1ull << count) - 1;
        _mm512_mask_storeu_epi8(s.o, stored, _mm512_maskz_compress_epi8(keep, decoded));
        s.o += count;
        s.lineStart = (lf >> (left - 1)) & 1;
        s.escaped = (eq >> (left - 1)) & 1;
        s.p = end;
    }
};

__attribute__((target("ssse3"))) YEncRun RunSSSE3(const unsigned char* in, std::size_t length, unsigned char* out,
                                                  std::size_t capacity, bool dotStuffed)
{
    return RunBlocks<SSSE3Blocks>(in, length, out, capacity, dotStuffed);
}

__attribute__((target("avx2"))) YEncRun RunAVX2(const unsigned char* in, std::size_t length, unsigned char* out,
                                                std::size_t capacity, bool dotStuffed)
{
    return RunBlocks<AVX2Blocks>(in, length, out, capacity, dotStuffed);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi2"))) YEncRun RunAVX512(const unsigned char* in,
                                                                          std::size_t length, unsigned char* out,
                                                                          std::size_t capacity, bool dotStuffed)
{
    return RunBlocks<AVX512Blocks>(in, length, out, capacity, dotStuffed);
}

YEncKernel DetectBest()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi2"))
        return YEncKernel::AVX512;
    if (__builtin_cpu_supports("avx2"))
        return YEncKernel::AVX2;
    if (__builtin_cpu_supports("ssse3"))
        return YEncKernel::SSSE3;
    return YEncKernel::Scalar;
}

}  // namespace

YEncKernel YEncBestKernel()
{
    static const YEncKernel best = DetectBest();
    return best;
}

bool YEncKernelAvailable(YEncKernel kernel)
{
    switch (kernel) {
    case YEncKernel::Auto:
    case YEncKernel::Scalar:
        return true;
    default:
        return kernel <= YEncBestKernel();
    }
}

YEncRun YEncDecodeRun(YEncKernel kernel, const unsigned char* in, std::size_t length,
                      unsigned char* out, std::size_t capacity, bool dotStuffed)
{
    if (kernel == YEncKernel::Auto || !YEncKernelAvailable(kernel))
        kernel = YEncBestKernel();
    switch (kernel) {
    case YEncKernel::AVX512: return RunAVX512(in, length, out, capacity, dotStuffed);
    case YEncKernel::AVX2: return RunAVX2(in, length, out, capacity, dotStuffed);
    case YEncKernel::SSSE3: return RunSSSE3(in, length, out, capacity, dotStuffed);
    default: return RunScalar(in, length, out, capacity, dotStuffed);
    }
}

}  // namespace varn
