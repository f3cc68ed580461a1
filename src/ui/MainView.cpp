/*
 * Shows CAlarmList as a read-only table through CAlarmListModel and keeps the two in step in both
 * directions. ListChanged reloads the model and copies the list's selection into the view while
 * m_syncing is set, so OnSelectionChanged ignores those echoes and only the operator's changes
 * reach CAlarmList::Select. Column widths start from the settings and are widened to fit the font
 * and any escalated marks. FitColumns then sizes column 3 to the viewport, while m_infoWanted
 * keeps the width the operator asked for, and ColumnWidths reports that wanted width.
 */
#include "MainView.h"

#include "AlarmListModel.h"
#include "GuiText.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

CMainView::CMainView(CAlarmList& list, const CSettings& settings, QWidget* parent)
    : QTableView(parent), m_list(list) {
    setObjectName(QStringLiteral("alarmList"));
    m_model = new CAlarmListModel(list, this);
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setIconSize(QSize(13, 13));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    const std::array<std::int32_t, CAlarmList::COLUMN_COUNT> widths = {
        settings.ColumnWidthStatus, settings.ColumnWidthType, settings.ColumnWidthIdCode,
        settings.ColumnWidthIdInfo, settings.ColumnWidthDateTime};
    // Stored widths are used by position in the order status, type, ID code, ID information, date
    // and time. Any stored width of 8 or less becomes 80: 0 gives 80, 120 stays 120.
    for (int c = 0; c < CAlarmList::COLUMN_COUNT; ++c) {
        // A stored width of 0 would hide the column for good.
        setColumnWidth(c, widths[static_cast<std::size_t>(c)] > 8 ? widths[static_cast<std::size_t>(c)] : 80);
    }
    // The status column must at least show its disc and text.
    setColumnWidth(0,
                   std::max(columnWidth(0), fontMetrics().horizontalAdvance(QStringLiteral("Undef")) + 34));
    // The type column must show the longest standard type text whole: the default width was made
    // for a smaller font than a Linux desktop's.
    int typeWidth = 0;
    // Every type value from ALARMTYPE_P100 through ALARMTYPE_STATION_FAULT is measured. The widest
    // text plus 16 pixels becomes the lower bound for column 1.
    for (int type = CAlarmInfoMsg::ALARMTYPE_P100; type <= CAlarmInfoMsg::ALARMTYPE_STATION_FAULT; ++type) {
        typeWidth = std::max(typeWidth, fontMetrics().horizontalAdvance(Gui::Q(CAlarmList::TypeText(type))));
    }
    setColumnWidth(1, std::max(columnWidth(1), typeWidth + 16));

    // The wanted width starts as the settings width, or its fallback, before FitColumns ever
    // narrows the column.
    m_infoWanted = columnWidth(3);
    // Only resizes of column 3 that FitColumns did not make count as the operator's wish;
    // otherwise fitting to a small window would overwrite the wanted width.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (column == 3 && !m_fitting) {
            m_infoWanted = width;
        }
    });
    // Header clicks go to the list's own sorting; the view never sorts the model itself.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { m_list.SortByColumn(column); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &CMainView::OnSelectionChanged);
    // Runs the first sync so rows, selection, sort mark and palette match the list from the start.
    ListChanged();
}

void CMainView::ListChanged() {
    // The flag stays set through the reload and the selection pass. Selection signals raised by
    // the model reset and by ApplySelection are then not written back into the list.
    m_syncing = true;
    m_model->Reload();
    ApplySelection();
    m_syncing = false;
    // An escalated alarm's mark is read whole: the status column widens for it (never narrows).
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    int statusWanted = 0;
    for (const SAlarmRow& row : m_list.Rows()) {
        // Only escalated rows are measured, in bold, with the same 34-pixel allowance as in the
        // constructor. A bold mark of 150 pixels wants 184; if column 0 is 120, it grows to 184
        // and FitColumns takes the width from column 3.
        if (row.escalated > 0) {
            statusWanted = std::max(
                statusWanted, boldMetrics.horizontalAdvance(CAlarmListModel::StatusColumnText(row)) + 34);
        }
    }
    if (statusWanted > columnWidth(0)) {
        setColumnWidth(0, statusWanted);
        FitColumns();
    }
    horizontalHeader()->setSortIndicator(m_list.SortColumn(), m_list.Descending(m_list.SortColumn())
                                                                  ? Qt::DescendingOrder
                                                                  : Qt::AscendingOrder);
    // The palette is rebuilt only when the unattended state flips. Base and AlternateBase both get
    // the list's background, so alternate rows show no other shade.
    const bool grey = m_list.Unattended();
    if (grey != m_grey) {
        m_grey = grey;
        QPalette p = palette();
        const QColor base = Gui::Colour(m_list.Background());
        p.setColor(QPalette::Base, base);
        p.setColor(QPalette::AlternateBase, base);
        p.setColor(QPalette::Text, Qt::black);
        setPalette(p);
    }
}

// Turns the per-row selected flags into runs of rows spanning every column. The loop goes one past
// the last row so that a run reaching the end is closed. Flags 0,1,1,0,1 give the ranges 1–2 and
// 4–4, and row 1 becomes current and is scrolled into view.
void CMainView::ApplySelection() {
    const auto& rows = m_list.Rows();
    QItemSelection selection;
    int first = -1;
    int start = -1;
    const int last = m_model->columnCount() - 1;
    for (int r = 0; r <= static_cast<int>(rows.size()); ++r) {
        const bool selected = r < static_cast<int>(rows.size()) && rows[static_cast<std::size_t>(r)].selected;
        if (selected && start < 0) {
            start = r;
            if (first < 0) {
                first = r;
            }
        } else if (!selected && start >= 0) {
            selection.select(m_model->index(start, 0), m_model->index(r - 1, last));
            start = -1;
        }
    }
    // ClearAndSelect replaces the whole view selection, so with no flags set the view ends up with
    // nothing selected.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (first >= 0) {
        // NoUpdate moves the current index without disturbing the selection just applied.
        selectionModel()->setCurrentIndex(m_model->index(first, 0), QItemSelectionModel::NoUpdate);
        scrollTo(m_model->index(first, 0), QAbstractItemView::EnsureVisible);
    }
}

// Each row in the changed ranges is written to the list one at a time, and then the callback, if
// set, fires once for the whole signal.
void CMainView::OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (m_syncing) {
        return;
    }
    for (const QItemSelectionRange& range : deselected) {
        for (int r = range.top(); r <= range.bottom(); ++r) {
            m_list.Select(static_cast<std::size_t>(r), false);
        }
    }
    for (const QItemSelectionRange& range : selected) {
        for (int r = range.top(); r <= range.bottom(); ++r) {
            m_list.Select(static_cast<std::size_t>(r), true);
        }
    }
    if (SelectionChangedByOperator) {
        SelectionChangedByOperator();
    }
}

std::array<std::int32_t, CAlarmList::COLUMN_COUNT> CMainView::ColumnWidths() const {
    std::array<std::int32_t, CAlarmList::COLUMN_COUNT> widths{};
    for (int c = 0; c < CAlarmList::COLUMN_COUNT; ++c) {
        widths[static_cast<std::size_t>(c)] = columnWidth(c);
    }
    // The saved width of column 3 is the wanted one, so a width narrowed only for a small window
    // never becomes the new setting.
    widths[3] = m_infoWanted;
    return widths;
}

void CMainView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Only unmodified Space, Return or Enter are taken, and only while ViewRequested is set;
    // anything else, such as Shift+Space, keeps the table's normal handling.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && ViewRequested) {
        ViewRequested();
        return;
    }
    QTableView::keyPressEvent(event);
}

void CMainView::resizeEvent(QResizeEvent* event) {
    // The base class runs first so the viewport already has its new width when FitColumns measures
    // it.
    QTableView::resizeEvent(event);
    FitColumns();
}

void CMainView::FitColumns() {
    constexpr int INFO_COLUMN = 3;
    // Space is kept for the date and time column, measured from a sample text plus 16 pixels,
    // together with columns 0 to 2.
    int others = fontMetrics().horizontalAdvance(QStringLiteral("00-00-00     00:00:00")) + 16;
    for (int c = 0; c < INFO_COLUMN; ++c) {
        others += columnWidth(c);
    }
    const int room = viewport()->width() - others;
    const int least = fontMetrics().averageCharWidth() * 20;
    m_fitting = true;
    // Column 3 gets min(room, wanted) but never less than 20 average characters. With room 300 and
    // wanted 400 it gets 300. With room 100 and a 7-pixel average character it gets 140, and only
    // then does the list scroll sideways.
    setColumnWidth(INFO_COLUMN, std::max(least, std::min(room, m_infoWanted)));
    m_fitting = false;
}

void CMainView::contextMenuEvent(QContextMenuEvent* event) {
    // Without a menu set, a right-click does nothing, because the table's default handling is not
    // called.
    if (m_contextMenu != nullptr) {
        m_contextMenu->exec(event->globalPos());
    }
}
