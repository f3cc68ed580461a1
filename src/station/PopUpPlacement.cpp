#include "PopUpPlacement.h"

#include <algorithm>
#include <vector>

namespace {

// Pointers stop a little short of a button's edge; so do the gaps kept between buttons.
constexpr int BUTTON_MARGIN = 6;
constexpr int MAX_CANDIDATES = 2000;

} // namespace

std::pair<int, int> CPopUpPlacement::Next(const SRequest& r) {
    const SScreenRect& area = r.area;
    const int w = std::min(r.width, area.w);
    const int h = std::min(r.height, area.h);
    const int step = std::max(r.step, 1);
    const int maxX = area.Right() - w;
    const int maxY = area.Bottom() - h;
    auto clampX = [&](int x) { return std::clamp(x, area.x, std::max(area.x, maxX)); };
    auto clampY = [&](int y) { return std::clamp(y, area.y, std::max(area.y, maxY)); };

    int x = 0;
    int y = 0;
    if (m_last) {
        x = m_last->first + step;
        y = m_last->second + step;
    } else {
        x = clampX(r.firstX);
        y = clampY(r.firstY);
    }
    auto wrap = [&] {
        if (y > maxY) { // a new column at the top, one step further right
            y = area.y;
            x += step;
        }
        if (x > maxX) { // the screen is full: start again at its top-left corner
            x = area.x;
            y = area.y;
        }
    };
    // How many of the open pop-ups' buttons the new one's buttons would cover.
    auto covered = [&](int px, int py) {
        int count = 0;
        for (const SScreenRect& b : r.buttons) {
            const SScreenRect placed{px + b.x - BUTTON_MARGIN, py + b.y - BUTTON_MARGIN,
                                     b.w + 2 * BUTTON_MARGIN, b.h + 2 * BUTTON_MARGIN};
            for (const SScreenRect& o : r.occupied) {
                count += placed.Intersects(o) ? 1 : 0;
            }
        }
        return count;
    };

    // The cascade first, until it has gone once over the screen; then every place of the grid
    // the steps span, row by row.
    std::vector<std::pair<int, int>> candidates;
    wrap();
    for (int i = 0; i < MAX_CANDIDATES; ++i) {
        const bool corner = x == area.x && y == area.y && i != 0;
        candidates.emplace_back(clampX(x), clampY(y));
        if (corner) {
            break;
        }
        x += step;
        y += step;
        wrap();
    }
    for (int gy = area.y; gy <= std::max(area.y, maxY) && candidates.size() < 2 * MAX_CANDIDATES;
         gy += step) {
        for (int gx = area.x; gx <= std::max(area.x, maxX); gx += step) {
            candidates.emplace_back(gx, gy);
        }
    }
    // A screen too full for a clear place: the place that covers fewest buttons (the pop-up's
    // first moment without clicks still guards them).
    std::pair<int, int> chosen = candidates.front();
    int fewest = -1;
    for (const auto& [cx, cy] : candidates) {
        const int n = covered(cx, cy);
        if (fewest < 0 || n < fewest) {
            fewest = n;
            chosen = {cx, cy};
        }
        if (fewest == 0) {
            break;
        }
    }
    m_last = chosen;
    return chosen;
}
