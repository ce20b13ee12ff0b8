// A rectangle of pixels, x0..x1 by y0..y1, as the surfaces keep what was written since they last
// showed it: empty until a pixel is added, then grown to hold each pixel added (two compares an
// axis, no branch on emptiness: a write adds its pixel).
#pragma once

#include <algorithm>

struct DirtyRect {
    static constexpr int none = 1 << 30;
    int x0 = none, y0 = none, x1 = -1, y1 = -1; // empty while x1 < x0

    bool empty() const { return x1 < x0 || y1 < y0; }
    void clear() { *this = DirtyRect(); }
    void add(int x, int y) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    bool operator==(const DirtyRect &) const = default;
};

// The rectangle x0..x1 by y0..y1 (empty where x1 < x0 or y1 < y0).
inline DirtyRect rectOf(int x0, int y0, int x1, int y1) {
    DirtyRect r;
    r.x0 = x0;
    r.y0 = y0;
    r.x1 = x1;
    r.y1 = y1;
    return r;
}
