#pragma once

#include <optional>
#include <vector>

// A rectangle on the screen, in pixels.
struct SScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
    int Right() const { return x + w; }
    int Bottom() const { return y + h; }
    bool Intersects(const SScreenRect& o) const {
        return x < o.Right() && o.x < Right() && y < o.Bottom() && o.y < Bottom();
    }
    friend bool operator==(const SScreenRect&, const SScreenRect&) = default;
};

// Where each new alarm pop-up goes. Pop-ups cascade over the whole screen, one step right and
// down from the last; at the bottom a new column starts at the top, one step further right. A
// position is skipped while the new pop-up's buttons would lie on a button of a pop-up already
// open: a click on its way to that button must not land on the new one.
class CPopUpPlacement {
public:
    struct SRequest {
        SScreenRect area;                  // the screen's free area
        int width = 0, height = 0;         // the new pop-up with its frame
        int step = 0;                      // at least a title bar
        int firstX = 0, firstY = 0;        // where the first pop-up goes
        std::vector<SScreenRect> buttons;  // the new pop-up's buttons, from its top-left corner
        std::vector<SScreenRect> occupied; // the buttons of the open pop-ups, on the screen
    };

    // The top-left corner of the new pop-up.
    std::pair<int, int> Next(const SRequest& request);
    // No pop-up is open any more: the next one starts at the first position again.
    void Reset() { m_last.reset(); }

private:
    std::optional<std::pair<int, int>> m_last;
};
