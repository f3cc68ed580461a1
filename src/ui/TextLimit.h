#pragma once

#include <QString>

#include <cstddef>

class QLineEdit;
class QPlainTextEdit;

// Field limits in characters (code points, as the station counts them), not in UTF-16 units or
// bytes, and line ends of multi-line texts as the station stores them (CR LF).
namespace Gui {

std::size_t CharCount(const QString& text);
// Typing or a paste that would make the field longer than `chars` characters inserts only what
// fits at the cursor and beeps; the text that was there stays.
void LimitChars(QLineEdit* edit, std::size_t chars);
// The same for a multi-line field; a line break counts as the two characters it is stored as
// (CR LF) unless told otherwise.
void LimitChars(QPlainTextEdit* edit, std::size_t chars, std::size_t newlineCost = 2);
// A multi-line text as stored (CR LF) and back as shown (LF).
QString ToCrLf(const QString& text);

} // namespace Gui
