#include "host/graphics/pixel_blit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace host::gfx {
namespace {

constexpr std::uint32_t kPelMask = 0x00FFFFFFu;
constexpr std::uint8_t kSrcCopy = 0xCC;

// Buffers reused by every transfer on this thread, so a transfer allocates only while they
// grow to the largest size seen.
struct Scratch {
    std::vector<std::uint32_t> sourceCopy;
    std::vector<std::uint32_t> row;
    std::vector<LONG> columns;
    std::vector<LONG> rows;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Fixed-size chunks compile to straight vector moves; for the lens's blocks that beats the
// library copy's start-up and string-move paths.
void copyPels(std::uint32_t* d, const std::uint32_t* s, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        std::memcpy(d + i, s + i, 16 * sizeof *d);
    if (i < n)
        std::memcpy(d + i, s + i, (n - i) * sizeof *d);
}

template <class Op>
void eachPel(std::uint32_t* d, const std::uint32_t* s, LONG n, Op op) {
    for (LONG i = 0; i < n; ++i)
        d[i] = op(s[i], d[i]) & kPelMask;
}

void fill(std::uint32_t* d, LONG n, std::uint32_t value) {
    std::fill(d, d + n, value);
}

// One row of a transfer: the common raster operations get their own loops, the rest go
// through the general combination. s never overlaps d (blit sets an aliased source aside),
// except that s may be d itself for operations that do not read it.
void applyRow(std::uint8_t rop, std::uint32_t* d, const std::uint32_t* s, LONG n, std::uint32_t p) {
    switch (rop) {
        case 0xCC:
            copyPels(d, s, static_cast<std::size_t>(n));
            return;
        case 0x00:
            fill(d, n, 0);
            return;
        case 0xFF:
            fill(d, n, kPelMask);
            return;
        case 0xF0:
            fill(d, n, p & kPelMask);
            return;
        case 0xEE:
            eachPel(d, s, n, [](auto S, auto D) { return S | D; });
            return;
        case 0x88:
            eachPel(d, s, n, [](auto S, auto D) { return S & D; });
            return;
        case 0x66:
            eachPel(d, s, n, [](auto S, auto D) { return S ^ D; });
            return;
        case 0x44:
            eachPel(d, s, n, [](auto S, auto D) { return S & ~D; });
            return;
        case 0x33:
            eachPel(d, s, n, [](auto S, auto) { return ~S; });
            return;
        case 0x11:
            eachPel(d, s, n, [](auto S, auto D) { return ~(S | D); });
            return;
        case 0x55:
            eachPel(d, s, n, [](auto, auto D) { return ~D; });
            return;
        case 0x5A:
            eachPel(d, s, n, [p](auto, auto D) { return p ^ D; });
            return;
        case 0xC0:
            eachPel(d, s, n, [p](auto S, auto) { return p & S; });
            return;
        case 0xBB:
            eachPel(d, s, n, [](auto S, auto D) { return ~S | D; });
            return;
        default:
            for (LONG i = 0; i < n; ++i)
                d[i] = applyRop(rop, p, s[i], d[i]);
    }
}

struct Span {
    LONG first = 0;  // target coordinates [first, last)
    LONG last = 0;
    const LONG* source = nullptr;  // source coordinate of target coordinate first + i
};

// Maps target coordinates t0..t1 onto source coordinates s0..s1. An enlargement by a whole
// factor k, the target k times the source plus fewer than k pels (a source sized by dividing
// the target by k, as the lens's is), repeats each source pel k times from the target's
// start: target pel i shows s0 + i / k, so a point on the target maps back by the same
// division, and the few pels left at the far edge show the pel just past the source's edge.
// Every other ratio takes the source pel under each target pel's centre,
// s0 + floor((2i + 1) * sw / (2 * tw)). Both are stepped without division. Keeps the targets
// inside [0, tLimit) whose source lies inside [0, sLimit); the mapping only grows, so what
// remains is one run.
bool mapAxis(LONG t0, LONG t1, LONG tLimit, LONG s0, LONG s1, LONG sLimit, std::vector<LONG>& map,
             Span& span) {
    const std::int64_t tw = std::int64_t{t1} - t0;
    const std::int64_t sw = std::int64_t{s1} - s0;
    const std::int64_t lo = std::max<std::int64_t>(t0, 0);
    const std::int64_t hi = std::min<std::int64_t>(t1, tLimit);
    if (tw <= 0 || sw <= 0 || lo >= hi)
        return false;

    const auto n = static_cast<std::size_t>(hi - lo);
    if (map.size() < n)
        map.resize(n);
    const std::int64_t k = tw / sw;
    if (k >= 2 && tw - k * sw < k) {
        std::int64_t q = (lo - t0) / k;
        std::int64_t r = (lo - t0) % k;
        for (std::size_t i = 0; i < n; ++i) {
            map[i] = static_cast<LONG>(s0 + q);
            if (++r == k) {
                r = 0;
                ++q;
            }
        }
    } else {
        const std::int64_t den = 2 * tw;
        const __int128 start = (2 * static_cast<__int128>(lo - t0) + 1) * sw;
        std::int64_t q = static_cast<std::int64_t>(start / den);
        std::int64_t r = static_cast<std::int64_t>(start % den);
        const std::int64_t stepQ = (2 * sw) / den;
        const std::int64_t stepR = (2 * sw) % den;
        for (std::size_t i = 0; i < n; ++i) {
            map[i] = static_cast<LONG>(s0 + q);
            q += stepQ;
            r += stepR;
            if (r >= den) {
                r -= den;
                ++q;
            }
        }
    }
    std::size_t a = 0;
    std::size_t b = n;
    while (a < b && map[a] < 0)
        ++a;
    while (b > a && map[b - 1] >= sLimit)
        --b;
    if (a == b)
        return false;
    span.first = static_cast<LONG>(lo + static_cast<std::int64_t>(a));
    span.last = static_cast<LONG>(lo + static_cast<std::int64_t>(b));
    span.source = map.data() + a;
    return true;
}

void copyEqual(const PixelView& target, const RECTL& tr, const PixelView& src, const RECTL& sr,
               std::uint8_t rop, std::uint32_t pattern) {
    const std::int64_t dx = std::int64_t{sr.xLeft} - tr.xLeft;
    const std::int64_t dy = std::int64_t{sr.yBottom} - tr.yBottom;
    const std::int64_t x0 = std::max<std::int64_t>({tr.xLeft, 0, -dx});
    const std::int64_t x1 = std::min<std::int64_t>({tr.xRight, target.width, src.width - dx});
    const std::int64_t y0 = std::max<std::int64_t>({tr.yBottom, 0, -dy});
    const std::int64_t y1 = std::min<std::int64_t>({tr.yTop, target.height, src.height - dy});
    if (x0 >= x1 || y0 >= y1)
        return;
    const auto n = static_cast<LONG>(x1 - x0);
    // Whole rows of two surfaces of one width are one run of memory.
    if (rop == kSrcCopy && n == target.stride && n == src.stride) {
        copyPels(target.row(static_cast<LONG>(y0)), src.row(static_cast<LONG>(y0 + dy)),
                 static_cast<std::size_t>(n) * static_cast<std::size_t>(y1 - y0));
        return;
    }
    for (auto y = static_cast<LONG>(y0); y < y1; ++y)
        applyRow(rop, target.row(y) + x0, src.row(static_cast<LONG>(y + dy)) + x0 + dx, n, pattern);
}

void stretch(const PixelView& target, const RECTL& tr, const PixelView& src, const RECTL& sr,
             std::uint8_t rop, std::uint32_t pattern) {
    Scratch& s = scratch();
    Span cols;
    Span rows;
    if (!mapAxis(tr.xLeft, tr.xRight, target.width, sr.xLeft, sr.xRight, src.width, s.columns,
                 cols) ||
        !mapAxis(tr.yBottom, tr.yTop, target.height, sr.yBottom, sr.yTop, src.height, s.rows, rows))
        return;
    const LONG n = cols.last - cols.first;
    if (rop != kSrcCopy && s.row.size() < static_cast<std::size_t>(n))
        s.row.resize(n);
    // A target row made from the same source row as the one before is the same row again,
    // unless the operation also reads the target.
    const bool repeatRows = !ropUsesTarget(rop);
    const std::uint32_t* previous = nullptr;
    LONG previousSource = -1;
    for (LONG y = rows.first; y < rows.last; ++y) {
        const LONG sy = rows.source[y - rows.first];
        std::uint32_t* d = target.row(y) + cols.first;
        if (repeatRows && previous && sy == previousSource) {
            copyPels(d, previous, static_cast<std::size_t>(n));
        } else {
            const std::uint32_t* line = src.row(sy);
            std::uint32_t* out = rop == kSrcCopy ? d : s.row.data();
            for (LONG i = 0; i < n; ++i)
                out[i] = line[cols.source[i]];
            if (rop != kSrcCopy)
                applyRow(rop, d, out, n, pattern);
        }
        previous = d;
        previousSource = sy;
    }
}

bool normalised(const RECTL& r) {
    return r.xRight >= r.xLeft && r.yTop >= r.yBottom;
}

}  // namespace

std::uint32_t applyRop(std::uint8_t rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    std::uint32_t result = 0;
    for (int m = 0; m < 8; ++m) {
        if (!((rop >> m) & 1))
            continue;
        result |= ((m & 4) ? p : ~p) & ((m & 2) ? s : ~s) & ((m & 1) ? d : ~d);
    }
    return result & kPelMask;
}

void blit(const PixelView& target, const RECTL& tr, const PixelView* source, const RECTL& sr,
          std::uint8_t rop, std::uint32_t pattern) {
    if (!normalised(tr) || tr.xLeft == tr.xRight || tr.yBottom == tr.yTop)
        return;
    if (!ropUsesSource(rop)) {
        copyEqual(target, tr, target, tr, rop, pattern);  // the source is never read
        return;
    }
    if (!source || !normalised(sr))
        return;

    PixelView src = *source;
    RECTL srect = sr;
    if (src.pels == target.pels) {
        // Reading and writing one surface: take the readable part of the source aside first.
        const LONG x0 = std::max<LONG>(sr.xLeft, 0);
        const LONG x1 = std::min<LONG>(sr.xRight, src.width);
        const LONG y0 = std::max<LONG>(sr.yBottom, 0);
        const LONG y1 = std::min<LONG>(sr.yTop, src.height);
        if (x0 >= x1 || y0 >= y1)
            return;
        std::vector<std::uint32_t>& copy = scratch().sourceCopy;
        const auto w = static_cast<std::size_t>(x1 - x0);
        copy.resize(w * static_cast<std::size_t>(y1 - y0));
        for (LONG y = y0; y < y1; ++y)
            std::memcpy(copy.data() + (y - y0) * w, src.row(y) + x0, w * sizeof(std::uint32_t));
        src = {copy.data(), x1 - x0, y1 - y0, static_cast<std::ptrdiff_t>(w)};
        srect = {sr.xLeft - x0, sr.yBottom - y0, sr.xRight - x0, sr.yTop - y0};
    }
    const std::int64_t tw = std::int64_t{tr.xRight} - tr.xLeft;
    const std::int64_t th = std::int64_t{tr.yTop} - tr.yBottom;
    const std::int64_t sw = std::int64_t{srect.xRight} - srect.xLeft;
    const std::int64_t sh = std::int64_t{srect.yTop} - srect.yBottom;
    if (tw == sw && th == sh)
        copyEqual(target, tr, src, srect, rop, pattern);
    else
        stretch(target, tr, src, srect, rop, pattern);
}

void line(const PixelView& target, POINTL a, POINTL b, std::uint32_t colour) {
    const std::int64_t dx = std::int64_t{b.x} - a.x;
    const std::int64_t dy = std::int64_t{b.y} - a.y;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    // Walk the major axis; the minor coordinate at step k is the nearest to the ideal line,
    // so only the steps whose major coordinate lies on the surface are visited.
    const std::int64_t major = xMajor ? dx : dy;
    const std::int64_t minor = xMajor ? dy : dx;
    const std::int64_t steps = major < 0 ? -major : major;
    const std::int64_t majorStart = xMajor ? a.x : a.y;
    const std::int64_t minorStart = xMajor ? a.y : a.x;
    const std::int64_t majorLimit = xMajor ? target.width : target.height;
    const int dir = major < 0 ? -1 : 1;
    std::int64_t k0 = 0;
    std::int64_t k1 = steps;
    if (dir > 0) {
        k0 = std::max<std::int64_t>(k0, -majorStart);
        k1 = std::min<std::int64_t>(k1, majorLimit - 1 - majorStart);
    } else {
        k0 = std::max<std::int64_t>(k0, majorStart - (majorLimit - 1));
        k1 = std::min<std::int64_t>(k1, majorStart);
    }
    const std::int64_t absMinor = minor < 0 ? -minor : minor;
    for (std::int64_t k = k0; k <= k1; ++k) {
        // Level and upright lines (a frame's edges) need no division.
        const std::int64_t offset = absMinor == 0 ? 0 : (2 * k * absMinor + steps) / (2 * steps);
        const std::int64_t m = majorStart + dir * k;
        const std::int64_t n = minorStart + (minor < 0 ? -offset : offset);
        const std::int64_t x = xMajor ? m : n;
        const std::int64_t y = xMajor ? n : m;
        if (x < 0 || y < 0 || x >= target.width || y >= target.height)
            continue;
        target.row(static_cast<LONG>(y))[x] = colour & kPelMask;
    }
}

}  // namespace host::gfx
