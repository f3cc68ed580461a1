/*
 * Builds and runs the escalation page, which has three groups: the rounds (an enabled box and
 * three number fields), one check box per offered alarm type, and the on-call table with its four
 * buttons. Edits in the table go straight into m_logic through itemChanged. Each button first
 * commits any open cell editor, then changes m_logic, then redraws the table through ShowList.
 * LoadPage opens the database once and loads m_logic; OnKillActive checks the form. OnApply checks
 * again and writes the list to the database, keeping any problem in m_pending until OnSetActive
 * shows it. StorePage writes the settings members through Put.
 */
#include "SettingsEscalation.h"

#include "AlarmList.h"
#include "DbConnection.h"
#include "GuiText.h"
#include "MessageBox.h"

#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Type boxes are laid out row by row, four to a row: the box at index 5 goes to row 5 / 4 = 1,
// column 5 % 4 = 1.
constexpr int TYPE_COLUMNS = 4;
// Used only for the table's minimum height in the constructor.
constexpr int LIST_ROWS_SHOWN = 5;

// With autoDefault off, a focused list button does not become the dialog's default button, so
// Enter does not press Add, Remove, Up or Down.
QPushButton* ListButton(const char* tag, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(Gui::Tr(tag), parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoDefault(false);
    return button;
}

} // namespace

CSettingsEscalation::CSettingsEscalation(std::string database, QWidget* parent)
    : CSettingsPage(parent), m_database(std::move(database)) {
    setObjectName(QStringLiteral("SettingsEscalation"));

    auto* rounds = new QGroupBox(Gui::Tr("IDC_PP_SETTINGS_ESCALATION_ROUNDS_GROUP"), this);
    m_enabled = new QCheckBox(Gui::Tr("IDC_PP_SETTINGS_ESCALATION_ENABLED"), rounds);
    m_enabled->setObjectName(QStringLiteral("escalationEnabled"));
    // NumberField parents the field to the page; the grid moves it into the rounds group once it
    // is added.
    m_first = NumberField("firstMinutes", CEscalationPage::MINUTES);
    m_repeat = NumberField("repeatMinutes", CEscalationPage::MINUTES);
    m_rounds = NumberField("rounds", CEscalationPage::ROUNDS);
    auto* grid = new QGridLayout;
    const std::pair<const char*, QLineEdit*> numbers[] = {{"IDC_PP_SETTINGS_ESCALATION_FIRST", m_first},
                                                          {"IDC_PP_SETTINGS_ESCALATION_REPEAT", m_repeat},
                                                          {"IDC_PP_SETTINGS_ESCALATION_ROUNDS", m_rounds}};
    int line = 0;
    for (const auto& [tag, field] : numbers) {
        grid->addWidget(new QLabel(Gui::Tr(tag), rounds), line, 0);
        grid->addWidget(field, line, 1);
        // Only the rounds field has no unit label; the first and repeat delays get a "minutes"
        // label in column 2.
        if (field != m_rounds) {
            grid->addWidget(new QLabel(Gui::Tr("IDC_PP_SETTINGS_ESCALATION_MINUTES"), rounds), line, 2);
        }
        ++line;
    }
    // The empty column 3 takes all spare width, so labels, fields and units stay packed to the
    // left.
    grid->setColumnStretch(3, 1);
    auto* hint = new QLabel(Gui::Tr("IDC_PP_SETTINGS_ESCALATION_HINT"), rounds);
    hint->setWordWrap(true);
    auto* roundsColumn = new QVBoxLayout(rounds);
    roundsColumn->addWidget(m_enabled);
    roundsColumn->addLayout(grid);
    roundsColumn->addWidget(hint);

    auto* types = new QGroupBox(Gui::Tr("IDC_PP_SETTINGS_ESCALATION_TYPES"), this);
    auto* typeGrid = new QGridLayout(types);
    // m_types keeps the order of OfferedTypes(), so LoadPage and Form can pair box i with
    // OfferedTypes()[i]. The object name carries the type number.
    for (const int type : CEscalationPage::OfferedTypes()) {
        auto* box = new QCheckBox(Gui::Q(CAlarmList::TypeText(type)), types);
        box->setObjectName(QStringLiteral("escalationType%1").arg(type));
        // The count before push_back is the box's 0-based position.
        const int index = static_cast<int>(m_types.size());
        typeGrid->addWidget(box, index / TYPE_COLUMNS, index % TYPE_COLUMNS);
        m_types.push_back(box);
    }

    auto* list = new QGroupBox(Gui::Tr("IDC_PP_SETTINGS_ESCALATION_ONCALL"), this);
    // The table starts with no rows; ShowList sets the row count from m_logic.
    m_table = new QTableWidget(0, CEscalationPage::COLUMN_COUNT, list);
    m_table->setObjectName(QStringLiteral("onCallList"));
    m_table->setHorizontalHeaderLabels({Gui::Tr("IDC_PP_SETTINGS_ESCALATION_NAME"),
                                        Gui::Tr("IDC_PP_SETTINGS_ESCALATION_SMS"),
                                        Gui::Tr("IDC_PP_SETTINGS_ESCALATION_MAIL")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // With AnyKeyPressed, typing on a selected cell starts editing it at once.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of the font height plus 8 pixels.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 8);
    // A few people visible without scrolling; the header and frame on top.
    m_table->setMinimumHeight(m_table->verticalHeader()->defaultSectionSize() * LIST_ROWS_SHOWN +
                              m_table->horizontalHeader()->sizeHint().height() + 4);
    // Minimum width is 64 average characters, shared by the three stretched columns.
    m_table->setMinimumWidth(m_table->fontMetrics().averageCharWidth() * 64);
    m_add = ListButton("IDC_PP_SETTINGS_ESCALATION_ADD", "addPerson", list);
    m_remove = ListButton("IDC_PP_SETTINGS_ESCALATION_REMOVE", "removePerson", list);
    m_up = ListButton("IDC_PP_SETTINGS_ESCALATION_UP", "movePersonUp", list);
    m_down = ListButton("IDC_PP_SETTINGS_ESCALATION_DOWN", "movePersonDown", list);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {m_add, m_remove, m_up, m_down}) {
        buttons->addWidget(button);
    }
    buttons->addStretch();
    // Red, selectable text that LoadPage shows in place of the table when the list is not
    // available.
    m_listProblem = new QLabel(list);
    m_listProblem->setObjectName(QStringLiteral("onCallProblem"));
    m_listProblem->setWordWrap(true);
    m_listProblem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_listProblem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_listProblem->setStyleSheet(QStringLiteral("QLabel { color: rgb(192,0,0); }"));
    // A list that cannot be read gives its place to the reason, which may be a server's long words.
    m_listProblem->setMinimumSize(m_table->minimumSize());
    // The table and the problem label share the same stretch, and LoadPage makes only one of them
    // visible, so the visible one fills the space.
    auto* tableRow = new QHBoxLayout(list);
    tableRow->addWidget(m_table, 1);
    tableRow->addWidget(m_listProblem, 1);
    tableRow->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rounds);
    layout->addWidget(types);
    layout->addWidget(list, 1);

    // ShowList's setText and setItem also emit itemChanged. m_filling stops that redraw from being
    // written back into m_logic as if the operator had typed it.
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_filling) {
            m_logic.SetField(item->row(), item->column(), Gui::S(item->text()));
        }
    });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &CSettingsEscalation::UpdateButtons);
    // The open editor is committed first, so its text reaches the person it was opened on. A row
    // of 0 or more from Add is selected, and its name cell is opened for typing.
    connect(m_add, &QPushButton::clicked, this, [this] {
        CommitOpenEditor();
        const int row = m_logic.Add();
        ShowList(row);
        if (row >= 0) {
            m_table->setFocus();
            m_table->editItem(m_table->item(row, CEscalationPage::COL_NAME));
        }
    });
    // The selection stays at the same index, limited to the new last row. Removing row 2 of 3
    // leaves 2 people and selects min(2, 1) = 1. An emptied list gives -1, and ShowList clears the
    // selection.
    connect(m_remove, &QPushButton::clicked, this, [this] {
        CommitOpenEditor();
        const int row = SelectedRow();
        m_logic.Remove(row);
        ShowList(std::min(row, static_cast<int>(m_logic.People().size()) - 1));
    });
    // The selection follows the moved person to row - 1.
    connect(m_up, &QPushButton::clicked, this, [this] {
        CommitOpenEditor();
        const int row = SelectedRow();
        m_logic.MoveUp(row);
        ShowList(row - 1);
    });
    // The selection follows the moved person to row + 1.
    connect(m_down, &QPushButton::clicked, this, [this] {
        CommitOpenEditor();
        const int row = SelectedRow();
        m_logic.MoveDown(row);
        ShowList(row + 1);
    });
}

// Defined here, where DbConnection.h is included, because the unique_ptr's deleter needs the
// complete CDbConnection type.
CSettingsEscalation::~CSettingsEscalation() = default;

QString CSettingsEscalation::Caption() const {
    return Gui::Tr("IDC_PP_SETTINGS_ESCALATION_CAPTION");
}

// The connection is opened only on the first load and kept for later loads and for OnApply. The
// error text from opening is handed to Load along with the connection.
void CSettingsEscalation::LoadPage(const SSettingsValues& values) {
    std::string error;
    if (!m_db) {
        m_db = CEscalationPage::Open(m_database, error);
    }
    m_logic.Load(values, m_db.get(), error);
    const CEscalationPage::SForm& form = m_logic.LoadedForm();
    m_enabled->setChecked(form.Enabled);
    m_first->setText(Gui::Q(form.FirstMinutes));
    m_repeat->setText(Gui::Q(form.RepeatMinutes));
    m_rounds->setText(Gui::Q(form.Rounds));
    for (std::size_t i = 0; i < m_types.size(); ++i) {
        // Each type is one bit at its own number: type 3 is checked when the mask has bit 1 << 3 =
        // 8.
        m_types[i]->setChecked((form.Types & (1 << CEscalationPage::OfferedTypes()[i])) != 0);
    }
    m_listProblem->setText(Gui::Q(m_logic.ListProblem()));
    // The table and the problem label are exclusive: exactly one shows, depending on
    // ListAvailable().
    m_listProblem->setVisible(!m_logic.ListAvailable());
    m_table->setVisible(m_logic.ListAvailable());
    // The first person is selected if there is anyone; otherwise there is no selection.
    ShowList(m_logic.People().empty() ? -1 : 0);
}

// A number outside its range writes nothing, so the loaded value stays. The type mask goes through
// m_logic.TypesToStore before Put. Put itself skips any value equal to what was loaded.
void CSettingsEscalation::StorePage(SSettingsValues& v) const {
    Put(v, &SSettingsValues::EscalationEnabled, m_enabled->isChecked() ? 1 : 0);
    int number = 0;
    if (ReadNumber(m_first, CEscalationPage::MINUTES, number)) {
        Put(v, &SSettingsValues::EscalationFirstMinutes, number);
    }
    if (ReadNumber(m_repeat, CEscalationPage::MINUTES, number)) {
        Put(v, &SSettingsValues::EscalationRepeatMinutes, number);
    }
    if (ReadNumber(m_rounds, CEscalationPage::ROUNDS, number)) {
        Put(v, &SSettingsValues::EscalationRounds, number);
    }
    Put(v, &SSettingsValues::EscalationTypes, m_logic.TypesToStore(Form().Types));
}

// Gathers the page's current state for Check and StorePage. The numbers stay as raw text and the
// checked boxes are ORed into a type bit mask.
CEscalationPage::SForm CSettingsEscalation::Form() const {
    CEscalationPage::SForm form;
    form.Enabled = m_enabled->isChecked();
    form.FirstMinutes = Gui::S(m_first->text());
    form.RepeatMinutes = Gui::S(m_repeat->text());
    form.Rounds = Gui::S(m_rounds->text());
    for (std::size_t i = 0; i < m_types.size(); ++i) {
        if (m_types[i]->isChecked()) {
            form.Types |= 1 << CEscalationPage::OfferedTypes()[i];
        }
    }
    return form;
}

// Every visible direct child of the viewport is taken to be an open editor. The delegate's
// commitData makes the view write the text into its item. That fires itemChanged, which reaches
// m_logic because m_filling is false outside ShowList.
void CSettingsEscalation::CommitOpenEditor() {
    // Closed as well: an editor left open would later write its text into whichever person the
    // list has moved to its row.
    QAbstractItemDelegate* delegate = m_table->itemDelegate();
    for (QWidget* editor :
         m_table->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (editor->isVisible()) {
            emit delegate->commitData(editor);
            emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
}

// If the check fails, the problem is shown with focus on its field, and the sheet keeps this page.
bool CSettingsEscalation::OnKillActive() {
    CommitOpenEditor();
    CEscalationPage::SProblem problem;
    if (m_logic.Check(Form(), problem)) {
        return true;
    }
    Show(problem);
    return false;
}

bool CSettingsEscalation::OnApply() {
    // The sheet shows this page when it refuses; the problem is told once it is on the screen.
    CommitOpenEditor();
    if (!m_logic.Check(Form(), m_pending)) {
        return false;
    }
    // Cleared before saving, so a save failure leaves only its message in m_pending, with the
    // field and row left at their defaults.
    m_pending = {};
    if (!m_logic.SaveList(m_db.get(), m_pending.Message)) {
        return false;
    }
    // Redraws the table from m_logic after the save, keeping the selected row.
    ShowList(SelectedRow());
    return true;
}

// Only a problem with a message is shown. std::exchange empties m_pending first, so the problem is
// told once.
void CSettingsEscalation::OnSetActive() {
    if (!m_pending.Message.empty()) {
        const CEscalationPage::SProblem problem = std::exchange(m_pending, {});
        Show(problem);
    }
}

// The number fields get focus with their text selected. Types focuses the first type box. A person
// problem with a row opens that cell for editing. A person problem without a row, such as an empty
// list, focuses Add.
void CSettingsEscalation::Show(const CEscalationPage::SProblem& problem) {
    CMessageBox::Show(this, problem.Message, IFrontEnd::EButtons::Ok, IFrontEnd::EIcon::Warning);
    using EField = CEscalationPage::EField;
    QLineEdit* field = problem.Field == EField::FirstMinutes    ? m_first
                       : problem.Field == EField::RepeatMinutes ? m_repeat
                       : problem.Field == EField::Rounds        ? m_rounds
                                                                : nullptr;
    if (field != nullptr) {
        field->setFocus();
        field->selectAll();
    } else if (problem.Field == EField::Types) {
        m_types.front()->setFocus();
    } else if (problem.Field == EField::Person && problem.Row >= 0) {
        m_table->setFocus();
        m_table->setCurrentCell(problem.Row, problem.Column);
        m_table->editItem(m_table->item(problem.Row, problem.Column));
    } else if (problem.Field == EField::Person) {
        m_add->setFocus();
    }
}

// Existing items are reused and missing ones are created; setRowCount drops rows beyond the list.
// A selectRow outside 0 to rowCount - 1, such as -1, clears the selection. The buttons are updated
// last, for the new selection.
void CSettingsEscalation::ShowList(int selectRow) {
    m_filling = true;
    const auto& people = m_logic.People();
    m_table->setRowCount(static_cast<int>(people.size()));
    for (int row = 0; row < static_cast<int>(people.size()); ++row) {
        for (int column = 0; column < CEscalationPage::COLUMN_COUNT; ++column) {
            const QString text =
                Gui::Q(CEscalationPage::FieldOf(people[static_cast<std::size_t>(row)], column));
            if (QTableWidgetItem* item = m_table->item(row, column)) {
                item->setText(text);
            } else {
                m_table->setItem(row, column, new QTableWidgetItem(text));
            }
        }
    }
    m_filling = false;
    if (selectRow >= 0 && selectRow < m_table->rowCount()) {
        m_table->setCurrentCell(selectRow, CEscalationPage::COL_NAME);
    } else {
        m_table->clearSelection();
    }
    UpdateButtons();
}

// With single selection, the first range's top row is the selected row; -1 means no selection.
int CSettingsEscalation::SelectedRow() const {
    const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.front().topRow();
}

// Add and Remove depend only on the list being available, Remove also on a selection. Up and Down
// are left to m_logic for the row, which may be -1.
void CSettingsEscalation::UpdateButtons() {
    const int row = SelectedRow();
    m_add->setEnabled(m_logic.ListAvailable());
    m_remove->setEnabled(m_logic.ListAvailable() && row >= 0);
    m_up->setEnabled(m_logic.CanMoveUp(row));
    m_down->setEnabled(m_logic.CanMoveDown(row));
}
