/*
 * Shows a table of report lines (text and time), newest first, kept in a CSystemInfoList that the
 * dialog owns and reads through a table model. Every change to the list goes through the model.
 * AddLine inserts a line, drops the oldest when the list is overfull, and can bring the window
 * forward with a beep. The Delete and Clear buttons change the list through the same model. The
 * close button only hides the window, so the list stays alive between showings.
 */
#include "SystemInformationDlg.h"

#include "AlarmDialog.h"
#include "GuiText.h"
#include "MessageBox.h"
#include "SystemInfoList.h"
#include "Translate.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

// The list as the table view reads it; every change of the list goes through here, so that the
// view is told row by row (the operator's selection survives new lines).
class CSystemInfoModel : public QAbstractTableModel {
public:
    // Holds the list by reference and does not own it; the dialog's m_list must exist before the
    // model is built.
    CSystemInfoModel(CSystemInfoList& list, QObject* parent) : QAbstractTableModel(parent), m_list(list) {}

    int rowCount(const QModelIndex& parent) const override {
        // A flat table: only the invisible root has rows, and any child index gets none.
        return parent.isValid() ? 0 : static_cast<int>(m_list.Size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override {
        // Guards against an index whose row no longer exists in the list, so such an index yields
        // an empty value instead of reading past the end.
        if (!index.isValid() || static_cast<std::size_t>(index.row()) >= m_list.Size()) {
            return {};
        }
        // Row 0 is the newest line, because Add announces each insertion as row 0.
        const auto& row = m_list.Rows()[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole) {
            // The text column is converted from its CR LF form for display; column 1 shows the
            // line's time.
            return index.column() == 0 ? Gui::FromCrLf(row.text) : Gui::Q(row.time);
        }
        // The tooltip repeats the whole text, so a line cut short by the column width can still be
        // read.
        if (role == Qt::ToolTipRole && index.column() == 0) {
            return Gui::FromCrLf(row.text);
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
            return {};
        }
        return Gui::Tr(section == 0 ? "IDS_SYSTEMINFORMATIONDLG_MSG_1" : "IDS_SYSTEMINFORMATIONDLG_MSG_2");
    }

    // The insertion is announced before the list grows, and only then is the list checked for
    // overflow. With a list already at its limit, it briefly holds one line too many before the
    // last row, which is the oldest, is removed.
    void Add(const std::string& text) {
        beginInsertRows(QModelIndex(), 0, 0);
        m_list.Insert(text);
        endInsertRows();
        if (m_list.Overfull()) {
            const int last = static_cast<int>(m_list.Size()) - 1;
            beginRemoveRows(QModelIndex(), last, last);
            m_list.DropOverflow();
            endRemoveRows();
        }
    }
    // Returns false for a row outside the list, so OnDelete can beep instead of removing anything.
    bool Delete(int row) {
        if (row < 0 || static_cast<std::size_t>(row) >= m_list.Size()) {
            return false;
        }
        beginRemoveRows(QModelIndex(), row, row);
        m_list.Delete(static_cast<std::size_t>(row));
        endRemoveRows();
        return true;
    }
    // A full reset rather than row removals; the view drops its selection.
    void Clear() {
        beginResetModel();
        m_list.Clear();
        endResetModel();
    }

private:
    CSystemInfoList& m_list;
};

CSystemInformationDlg::CSystemInformationDlg(QWidget* parent, const IClock& clock,
                                             const std::string& logFolder)
    : QDialog(parent), m_list(std::make_unique<CSystemInfoList>(clock, logFolder)) {
    setObjectName(QStringLiteral("SystemInformationDlg"));
    setWindowTitle(Gui::Tr("IDC_SYSTEM_INFO_CAPTION"));

    auto* panel = new QLabel(Gui::Tr("IDC_SYSTEM_INFO_MESSAGE_PANEL"), this);
    panel->setObjectName(QStringLiteral("messagePanel"));
    panel->setAlignment(Qt::AlignCenter);
    // Red banner with white, bold text at 1.4 times the dialog's point size.
    const QColor red = Gui::Colour(Colours::Red);
    panel->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; color: white; padding: 6px; }").arg(red.name()));
    QFont panelFont = panel->font();
    panelFont.setBold(true);
    panelFont.setPointSizeF(panelFont.pointSizeF() * 1.4);
    panel->setFont(panelFont);

    m_model = new CSystemInfoModel(*m_list, this);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("infoList"));
    m_view->setModel(m_model);
    // One whole row at a time and no editing; OnDelete relies on at most one selected row.
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A long report line is read whole: it wraps within its row.
    m_view->setWordWrap(true);
    m_view->setTextElideMode(Qt::ElideNone);
    // Rows grow to fit wrapped text, which works together with word wrap and no eliding.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_view->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_view->horizontalHeader()->setHighlightSections(false);

    auto* buttons = new QDialogButtonBox(this);
    auto* remove = buttons->addButton(Gui::Tr("IDC_SYSTEM_INFO_DELETE"), QDialogButtonBox::ActionRole);
    remove->setObjectName(QStringLiteral("deleteButton"));
    auto* clear = buttons->addButton(Gui::Tr("IDC_SYSTEM_INFO_CLEAR"), QDialogButtonBox::ActionRole);
    clear->setObjectName(QStringLiteral("clearButton"));
    auto* close = buttons->addButton(Gui::Tr("IDC_SYSTEM_INFO_CLOSE"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("closeButton"));
    // No button takes Enter by default, so pressing Enter cannot delete or clear by accident.
    for (QPushButton* button : {remove, clear, close}) {
        button->setAutoDefault(false);
    }
    connect(remove, &QPushButton::clicked, this, &CSystemInformationDlg::OnDelete);
    connect(clear, &QPushButton::clicked, this, &CSystemInformationDlg::OnClear);
    // Hiding keeps the dialog and its list, so a later AddLine can show it again with all its
    // lines.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(m_view, 1);
    layout->addWidget(buttons);

    // Room for a long report line and its time, and for fifteen lines; the window can grow.
    const QFontMetrics metrics(font());
    // For example, a line spacing of 16 gives 24-pixel rows (unless the header's default is
    // larger), so fifteen rows need 360 pixels plus the header height plus 4.
    const int rowHeight = std::max(m_view->verticalHeader()->defaultSectionSize(), metrics.lineSpacing() + 8);
    m_view->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('x')) * 100,
                           rowHeight * 15 + m_view->horizontalHeader()->sizeHint().height() + 4);
}

CSystemInformationDlg::~CSystemInformationDlg() {
    // The view goes before the list it reads; the list writes the shut-down line.
    delete m_view;
    m_view = nullptr;
}

// A line is always stored; only toFront brings the window up and beeps, so a hidden dialog still
// collects lines.
void CSystemInformationDlg::AddLine(const std::string& text, bool toFront) {
    m_model->Add(text);
    if (toFront) {
        ShowDialog();
        QApplication::beep();
    }
}

// A minimized window is restored first, because show alone leaves it minimized; raise and activate
// then bring it to the front.
void CSystemInformationDlg::ShowDialog() {
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
}

// Beeps when no row is selected or the row is no longer valid.
void CSystemInformationDlg::OnDelete() {
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    if (rows.isEmpty() || !m_model->Delete(rows.front().row())) {
        QApplication::beep();
    }
}

// An empty list beeps without asking; otherwise the list is cleared only when the operator answers
// Yes to the warning.
void CSystemInformationDlg::OnClear() {
    if (m_list->Size() == 0) {
        QApplication::beep();
        return;
    }
    if (CMessageBox::Show(this, Text::Tr("IDS_SYSTEMINFORMATIONDLG_MSG_3"), IFrontEnd::EButtons::YesNo,
                          IFrontEnd::EIcon::Warning) == IFrontEnd::EResult::Yes) {
        m_model->Clear();
    }
}
