#include "GuiText.h"

#include "Translate.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QWidget>

#include <algorithm>
#include <cstdarg>

// The resources live in a static library; their registration must be pulled in (outside any
// namespace, where the registration function is).
static void InitUiResources() {
    Q_INIT_RESOURCE(ui);
}

namespace Gui {

QString Tr(const char* tag) {
    return Q(Text::Tr(tag));
}

QString TrF(const char* tag, ...) {
    const std::string format = Text::Tr(tag);
    va_list args;
    va_start(args, tag);
    std::string text = Text::VFormat(format.c_str(), args);
    va_end(args);
    return Q(text);
}

QIcon AppIcon() {
    InitUiResources();
    return QIcon(QStringLiteral(":/mora/mora.png"));
}

void FitTitle(QWidget& window) {
    QFont titleFont = window.font();
    titleFont.setBold(true);
    // The icon and three buttons of a title bar, and its margins.
    const int decoration = QFontMetrics(titleFont).height() * 8;
    const int needed = QFontMetrics(titleFont).horizontalAdvance(window.windowTitle()) + decoration;
    // Through the layout, whose size constraint would otherwise set the minimum back.
    if (auto* box = qobject_cast<QBoxLayout*>(window.layout())) {
        box->addStrut(needed);
    } else {
        window.setMinimumWidth(std::max(window.minimumWidth(), needed));
    }
}

QString FromCrLf(const std::string& text) {
    QString q = Q(text);
    q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return q;
}

} // namespace Gui
