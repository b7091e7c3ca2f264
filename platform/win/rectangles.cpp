// Rectangle helpers. Right and bottom are exclusive; arithmetic wraps like the 32-bit
// originals rather than trapping.
#include "pxproc/gdi.h"

namespace {
// Goes through unsigned because signed overflow is undefined in C++; INT32_MAX + 1 comes out as
// INT32_MIN.
int32_t add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
// Inverted edges count as empty, just like zero width or height.
bool empty(const RECT &r) { return r.right <= r.left || r.bottom <= r.top; }
} // namespace

extern "C" BOOL SetRect(RECT *r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!r) return FALSE;
    *r = RECT{left, top, right, bottom};
    return TRUE;
}

extern "C" BOOL SetRectEmpty(RECT *r) { return SetRect(r, 0, 0, 0, 0); }

extern "C" BOOL CopyRect(RECT *destination, const RECT *source) {
    if (!destination || !source) return FALSE;
    *destination = *source;
    return TRUE;
}

// Negative amounts shrink, and the edges may cross: {0, 0, 4, 4} with dx -3 becomes {3, 0, 1, 4}.
// That is stored as it is, and empty() then reports it.
extern "C" BOOL InflateRect(RECT *r, int32_t dx, int32_t dy) {
    if (!r) return FALSE;
    *r = RECT{sub(r->left, dx), sub(r->top, dy), add(r->right, dx), add(r->bottom, dy)};
    return TRUE;
}

extern "C" BOOL OffsetRect(RECT *r, int32_t dx, int32_t dy) {
    if (!r) return FALSE;
    *r = RECT{add(r->left, dx), add(r->top, dy), add(r->right, dx), add(r->bottom, dy)};
    return TRUE;
}

extern "C" BOOL IntersectRect(RECT *destination, const RECT *a, const RECT *b) {
    if (!destination || !a || !b) return FALSE;
    // Built in a local, so destination may be a or b. Rectangles that merely touch, such as {0, 0,
    // 4, 4} and {4, 0, 8, 4}, give left = right = 4 and count as no overlap.
    RECT r{a->left > b->left ? a->left : b->left, a->top > b->top ? a->top : b->top,
           a->right < b->right ? a->right : b->right, a->bottom < b->bottom ? a->bottom : b->bottom};
    if (empty(r)) {
        *destination = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *destination = r;
    return TRUE;
}

extern "C" BOOL UnionRect(RECT *destination, const RECT *a, const RECT *b) {
    if (!destination || !a || !b) return FALSE;
    // Empty inputs are sorted out first so that they can't stretch the bounds: {0, 0, 0, 0} with
    // {5, 5, 8, 8} gives {5, 5, 8, 8}, not {0, 0, 8, 8}.
    const bool ea = empty(*a), eb = empty(*b);
    if (ea && eb) {
        *destination = RECT{0, 0, 0, 0};
        return FALSE;
    }
    if (ea || eb) {
        *destination = ea ? *b : *a;
        return TRUE;
    }
    *destination = RECT{a->left < b->left ? a->left : b->left, a->top < b->top ? a->top : b->top,
                        a->right > b->right ? a->right : b->right, a->bottom > b->bottom ? a->bottom : b->bottom};
    return TRUE;
}

// {0, 0, 4, 4} holds (3, 3) but not (4, 3), so rectangles side by side share no point.
extern "C" BOOL PtInRect(const RECT *r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

extern "C" BOOL IsRectEmpty(const RECT *r) { return !r || empty(*r); }

// Compares edges, so two empty rectangles with different edges are unequal, and so are two null
// pointers.
extern "C" BOOL EqualRect(const RECT *a, const RECT *b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
