#include "PopUpPlacement.h"

#include <gtest/gtest.h>

// A burst of pop-ups on a full-HD screen: each whole on the screen, none with a button on another's
// button, none at the place of another; after the last one closes the next starts again.
TEST(PopUpPlacement, ABurstCascadesOverTheScreenWithEveryButtonClear) {
    // The alarm pop-up's buttons: object, Silent and Ignore, Acknowledge and Finish, close.
    const std::vector<SScreenRect> buttons = {{470, 120, 90, 30}, {300, 380, 100, 30}, {410, 380, 100, 30},
                                              {13, 450, 100, 30}, {13, 488, 100, 30},  {471, 605, 80, 22}};
    const SScreenRect area{0, 0, 1920, 1050};
    CPopUpPlacement placement;
    std::vector<SScreenRect> occupied;
    std::vector<std::pair<int, int>> corners;
    for (int i = 0; i < 12; ++i) {
        const auto [x, y] = placement.Next({area, 564, 640, 30, 678, 205, buttons, occupied});
        EXPECT_TRUE(x >= 0 && y >= 0 && x + 564 <= 1920 && y + 640 <= 1050) << i;
        for (const SScreenRect& b : buttons) {
            const SScreenRect onScreen{x + b.x, y + b.y, b.w, b.h};
            for (const SScreenRect& o : occupied) {
                EXPECT_FALSE(onScreen.Intersects(o)) << "pop-up " << i;
            }
        }
        for (const SScreenRect& b : buttons) {
            occupied.push_back({x + b.x, y + b.y, b.w, b.h});
        }
        EXPECT_EQ(std::count(corners.begin(), corners.end(), std::make_pair(x, y)), 0);
        corners.emplace_back(x, y);
    }
    placement.Reset();
    EXPECT_EQ(placement.Next({area, 564, 640, 30, 678, 205, buttons, {}}), std::make_pair(678, 205));
}
