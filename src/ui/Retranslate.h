#pragma once

#include <string>

class CDictionary;

namespace Gui {

// Carries the open windows over to the language just set: every text of a window, button, label,
// group, tab, menu, action, tool tip and list entry that is a dictionary text of the language
// `from` becomes the same tag's text in the current language. Then every window gets Qt's
// language-change event, so that those with texts of their own (lists, the alarm pop-ups, formats
// filled with values) renew them.
void RetranslateWindows(const CDictionary& dictionary, const std::string& from);

} // namespace Gui
