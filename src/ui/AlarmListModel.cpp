/*
 * Table model that shows CAlarmList rows to Qt views, reading the list on every call instead of
 * keeping rows. Column 0 holds the status text with a coloured disc; an escalated row shows that
 * column in red bold with a tooltip about the escalation. UserRole gives the row's key. The discs
 * are drawn once and cached, and Reload resets the whole model after any change to the list.
 */
#include "AlarmListModel.h"

#include "AlarmDialog.h"
#include "AlarmList.h"
#include "GuiText.h"
#include "Translate.h"

#include <QPainter>

namespace {

// Disc side in logical pixels.
constexpr int DISC_SIZE = 13;

QPixmap DrawDisc(const QColor& fill, const QColor& mark) {
    // Drawn at twice the size with device pixel ratio 2: a 26 by 26 pixmap shown as 13 by 13.
    const qreal dpr = 2.0; // sharp on high-DPI screens too
    QPixmap pixmap(static_cast<int>(DISC_SIZE * dpr), static_cast<int>(DISC_SIZE * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(fill);
    // Inset half a pixel and one pixel smaller, so the 1-pixel outline runs from 0.5 to 12.5 and
    // stays inside the pixmap.
    p.drawEllipse(QRectF(0.5, 0.5, DISC_SIZE - 1, DISC_SIZE - 1));
    // An invalid colour means no mark; otherwise a vertical stroke and a dot are drawn on the
    // centre line x = 6.5.
    if (mark.isValid()) {
        p.setPen(QPen(mark, 2));
        p.drawLine(QPointF(6.5, 3), QPointF(6.5, 7.5));
        p.drawPoint(QPointF(6.5, 10));
    }
    return pixmap;
}

} // namespace

CAlarmListModel::CAlarmListModel(const CAlarmList& list, QObject* parent)
    : QAbstractTableModel(parent), m_list(list) {}

int CAlarmListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_list.Rows().size());
}

int CAlarmListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : CAlarmList::COLUMN_COUNT;
}

QPixmap CAlarmListModel::StatusDisc(int status) {
    // Static, so the discs are drawn on the first call and shared after that. Index 0 is the white
    // disc with the red mark; 1 to 4 are red, yellow, green and cyan.
    static const std::array<QPixmap, 5> discs = {
        DrawDisc(Qt::white, Qt::red),    DrawDisc(QColor(255, 0, 0), {}),   DrawDisc(QColor(255, 255, 0), {}),
        DrawDisc(QColor(0, 200, 0), {}), DrawDisc(QColor(0, 255, 255), {}),
    };
    // Any status outside 1 to 4, such as 0, 7 or -1, gets the marked white disc.
    return discs[status >= 1 && status <= 4 ? static_cast<std::size_t>(status) : 0];
}

QVariant CAlarmListModel::data(const QModelIndex& index, int role) const {
    const auto& rows = m_list.Rows();
    // A row index beyond the list's current size returns nothing, for a view asking between a
    // change to the list and Reload.
    if (!index.isValid() || index.row() >= static_cast<int>(rows.size())) {
        return {};
    }
    const SAlarmRow& row = rows[static_cast<std::size_t>(index.row())];
    // Escalation styling applies only to column 0 and only when the escalation count is positive.
    const bool escalated = index.column() == 0 && row.escalated > 0;
    switch (role) {
    case Qt::DisplayRole:
        // Other columns take their text from the row by column number.
        return index.column() == 0 ? StatusColumnText(row) : Gui::Q(row.Column(index.column()));
    case Qt::DecorationRole:
        return index.column() == 0 ? QVariant(StatusDisc(row.Status())) : QVariant();
    case Qt::ToolTipRole:
        return escalated ? QVariant(Gui::Q(CAlarmDialog::EscalationText(row.escalated))) : QVariant();
    case Qt::ForegroundRole:
        return escalated ? QVariant(QColor(176, 0, 0)) : QVariant();
    case Qt::FontRole: {
        if (!escalated) {
            return {};
        }
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    case Qt::UserRole:
        return QVariant::fromValue(row.key);
    default:
        return {};
    }
}

QVariant CAlarmListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    static const char* const tags[CAlarmList::COLUMN_COUNT] = {"IDS_MAINVIEW_MSG_11", "IDS_MAINVIEW_MSG_12",
                                                               "IDS_MAINVIEW_MSG_13", "IDS_MAINVIEW_MSG_14",
                                                               "IDS_MAINVIEW_MSG_15"};
    // A section outside the column range returns an empty value.
    return section >= 0 && section < CAlarmList::COLUMN_COUNT ? Gui::Tr(tags[section]) : QVariant();
}

QString CAlarmListModel::StatusColumnText(const SAlarmRow& row) {
    if (row.escalated <= 0) {
        return Gui::Q(row.statusText);
    }
    // Three spaces separate the status from the translated escalation text, which is given the
    // escalation count.
    return Gui::Q(row.statusText + "   " + Text::TrF("IDS_ALARMLIST_ESCALATED", row.escalated));
}

void CAlarmListModel::Reload() {
    // The list has already changed; the empty reset pair makes views drop what they hold and ask
    // for everything again.
    beginResetModel();
    endResetModel();
}
