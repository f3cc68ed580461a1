#pragma once

#include "AlarmDialog.h"

#include <QColor>
#include <QIcon>
#include <QString>

#include <string>

class QWidget;

// Small conversions between the station's UTF-8 strings and Qt.
namespace Gui {

inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
inline std::string S(const QString& text) {
    return text.toStdString();
}
// The dictionary text of a tag in the current language.
QString Tr(const char* tag);
// The dictionary format of a tag filled printf-style; the arguments must match its conversions.
QString TrF(const char* tag, ...);
inline QColor Colour(SColour c) {
    return QColor(c.r, c.g, c.b);
}
// CR LF line ends as the station's texts have them, shown by Qt with LF only.
QString FromCrLf(const std::string& text);
// The station's icon, for every window (the resources live in a static library).
QIcon AppIcon();
// A small dialog is made wide enough for the window manager to show its whole title beside the
// title bar's icon and buttons (a box layout of the window keeps that width).
void FitTitle(QWidget& window);

} // namespace Gui
