/*
 * Edits the user message file through a CUserMsgEditor that this dialog owns. CUserMsgCodeModel
 * shows the editor's codes and keeps no copy, so every change to the entries is followed by a
 * model reset. Selecting, adding, saving and closing each pass the text field's content and its
 * modified flag to the editor, which can then take in an edit before it moves to another entry.
 * m_updating is set while the dialog changes the model or the selection itself, so OnListSelection
 * does not treat those changes as the operator's. ShowCurrent then loads the field from the
 * editor's current entry.
 */
#include "EditUserMsgDlg.h"

#include "AddUserMsgItemDlg.h"
#include "GuiText.h"
#include "TextLimit.h"
#include "MORADoc.h"
#include "MessageBox.h"
#include "Translate.h"
#include "UserMsgEditor.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The codes of the editor's list, in list order.
class CUserMsgCodeModel : public QAbstractListModel {
public:
    // Holds a reference to the editor and reads rows live from Entries(), so Reset must follow any
    // change to the entries before the view reads again.
    CUserMsgCodeModel(const CUserMsgEditor& editor, QObject* parent)
        : QAbstractListModel(parent), m_editor(editor) {}

    int rowCount(const QModelIndex& parent) const override {
        // A flat list: only the invisible root has rows.
        return parent.isValid() ? 0 : static_cast<int>(m_editor.Entries().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // A row past the end gives an empty value instead of indexing beyond Entries(), which
        // covers a view that asks between an editor change and Reset.
        if (role != Qt::DisplayRole || !index.isValid() ||
            static_cast<std::size_t>(index.row()) >= m_editor.Entries().size()) {
            return {};
        }
        return Gui::Q(m_editor.Entries()[static_cast<std::size_t>(index.row())].Code);
    }
    // An empty begin/end pair tells attached views that every row may have changed, so they drop
    // their indexes and read again.
    void Reset() {
        beginResetModel();
        endResetModel();
    }

private:
    const CUserMsgEditor& m_editor;
};

// An empty folder gives the bare file name; otherwise a '/' is added only when one is missing, so
// "C:/work" and "C:/work/" both give "C:/work/" followed by the file name.
std::string CEditUserMsgDlg::FilePath(const std::string& workFolder) {
    if (workFolder.empty()) {
        return CUserMessageList::FILE_NAME;
    }
    return workFolder + (workFolder.back() == '/' ? "" : "/") + CUserMessageList::FILE_NAME;
}

// The dialog lives on the stack for this one use; when Open fails the operator has already been
// told, so nothing is shown.
void CEditUserMsgDlg::Run(CMORADoc& doc, QWidget* parent) {
    CEditUserMsgDlg dialog(FilePath(doc.WorkFolder()), parent);
    if (!dialog.Open()) {
        return;
    }
    dialog.exec();
}

// m_editor is built in the initializer list because the model made below keeps a reference to
// *m_editor.
CEditUserMsgDlg::CEditUserMsgDlg(const std::string& path, QWidget* parent)
    : QDialog(parent), m_editor(std::make_unique<CUserMsgEditor>(path)) {
    setObjectName(QStringLiteral("EditUserMsgDlg"));
    setWindowTitle(Gui::Tr("IDC_EDIT_USER_MSG_CAPTION"));

    auto* codeGroup = new QGroupBox(Gui::Tr("IDC_EDIT_USER_MSG_CODE"), this);
    m_model = new CUserMsgCodeModel(*m_editor, this);
    m_list = new QListView(codeGroup);
    m_list->setObjectName(QStringLiteral("codeList"));
    m_list->setModel(m_model);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setToolTip(Gui::Tr("IDS_EDITUSERMSGDLG_MSG_7"));
    // Wide enough for about two codes of the width of "W0000".
    m_list->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("W0000")) * 2);
    auto* codeLayout = new QVBoxLayout(codeGroup);
    codeLayout->addWidget(m_list);

    auto* textGroup = new QGroupBox(Gui::Tr("IDC_EDIT_USER_MSG_MESSAGE_TEXT"), this);
    m_text = new QPlainTextEdit(textGroup);
    m_text->setObjectName(QStringLiteral("messageText"));
    m_text->setToolTip(Gui::Tr("IDS_EDITUSERMSGDLG_MSG_8"));
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setTabChangesFocus(true);
    m_text->setEnabled(false);
    const QFontMetrics metrics(m_text->font());
    // About 48 average characters wide and 12 lines tall.
    m_text->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('x')) * 48, metrics.height() * 12);
    auto* textLayout = new QVBoxLayout(textGroup);
    textLayout->addWidget(m_text);

    struct SButton {
        const char* label;
        const char* tip;
        const char* name;
    };
    const SButton kinds[] = {{"IDC_EDIT_USER_MSG_NEW", "IDS_EDITUSERMSGDLG_MSG_9", "newButton"},
                             {"IDC_EDIT_USER_MSG_DELETE", "IDS_EDITUSERMSGDLG_MSG_10", "deleteButton"},
                             {"IDC_EDIT_USER_MSG_SAVE", "IDS_EDITUSERMSGDLG_MSG_11", "saveButton"},
                             {"IDC_EDIT_USER_MSG_CLOSE", "IDS_EDITUSERMSGDLG_MSG_12", "closeButton"}};
    auto* buttonLayout = new QVBoxLayout;
    // Index order follows kinds: 0 New, 1 Delete, 2 Save, 3 Close; the connects below depend on
    // it.
    QPushButton* buttons[4] = {};
    for (int i = 0; i < 4; ++i) {
        buttons[i] = new QPushButton(Gui::Tr(kinds[i].label), this);
        buttons[i]->setToolTip(Gui::Tr(kinds[i].tip));
        buttons[i]->setObjectName(QString::fromLatin1(kinds[i].name));
        // Enter belongs to the text field: it starts a new line there.
        buttons[i]->setAutoDefault(false);
        buttonLayout->addWidget(buttons[i]);
    }
    buttonLayout->addStretch(1);
    connect(buttons[0], &QPushButton::clicked, this, &CEditUserMsgDlg::OnNew);
    connect(buttons[1], &QPushButton::clicked, this, &CEditUserMsgDlg::OnDelete);
    connect(buttons[2], &QPushButton::clicked, this, &CEditUserMsgDlg::OnSave);
    // Close takes the same path as Escape and the close box, so the unsaved-changes question
    // applies to all three.
    connect(buttons[3], &QPushButton::clicked, this, &CEditUserMsgDlg::reject);

    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CEditUserMsgDlg::OnListSelection);
    // Typed or pasted beyond the limit: what fits goes in at the cursor, the rest is refused.
    Gui::LimitChars(m_text, CUserMsgEditor::MAX_TEXT, 1);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(codeGroup);
    layout->addWidget(textGroup, 1);
    layout->addLayout(buttonLayout);
}

// Members such as m_editor are destroyed after this body but before the QDialog base deletes the
// child widgets, so without this the view would still be there after the editor it reads is gone.
CEditUserMsgDlg::~CEditUserMsgDlg() {
    delete m_list; // before the editor it reads
    m_list = nullptr;
}

// Brings the modal dialog to the front with keyboard focus each time it is shown.
void CEditUserMsgDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

// m_updating covers the load and the reset so that no selection signal hands the old field text to
// the editor. ShowCurrent runs even on failure so that the field matches the editor. Only
// Unreadable returns false; every other result opens the editor.
bool CEditUserMsgDlg::Open() {
    m_updating = true;
    const CUserMsgEditor::EOpen result = m_editor->Open();
    m_model->Reset();
    m_updating = false;
    ShowCurrent();
    if (result == CUserMsgEditor::EOpen::Unreadable) {
        CMessageBox::Show(parentWidget(), Text::TrF("IDS_EDITUSERMSGDLG_MSG_13", m_editor->Path().c_str()),
                          IFrontEnd::EButtons::Ok, IFrontEnd::EIcon::Warning);
        return false;
    }
    return true;
}

std::string CEditUserMsgDlg::FieldText() const {
    return Gui::S(m_text->toPlainText());
}

// The document's flag is set by typing and cleared by ShowCurrent, OnSave and reject.
bool CEditUserMsgDlg::FieldModified() const {
    return m_text->document()->isModified();
}

// The blocker keeps setPlainText and clear from emitting the field's signals; modified is cleared
// last so that loaded text does not count as an edit.
void CEditUserMsgDlg::ShowCurrent() {
    QSignalBlocker block(m_text);
    if (m_editor->Current()) {
        m_text->setPlainText(Gui::Q(m_editor->CurrentFieldText()));
        m_text->setEnabled(true);
        m_text->setFocus();
    } else {
        m_text->clear();
        m_text->setEnabled(false);
    }
    m_text->document()->setModified(false);
}

// A negative row only clears the selection. m_updating stops OnListSelection from passing the
// field to the editor as the edit of the row being left; callers have already done that.
void CEditUserMsgDlg::SelectRow(int row) {
    m_updating = true;
    m_list->selectionModel()->clearSelection();
    if (row >= 0) {
        const QModelIndex index = m_model->index(row, 0);
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_list->scrollTo(index);
    }
    m_updating = false;
}

// With single selection at most one index is selected; none gives an empty row. The field's text
// and flag go with the new row, so the editor can keep the edit of the entry being left before the
// field shows the new current one.
void CEditUserMsgDlg::OnListSelection() {
    if (m_updating) {
        return;
    }
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    std::optional<std::size_t> row;
    if (!selected.isEmpty()) {
        row = static_cast<std::size_t>(selected.front().row());
    }
    m_editor->Select(row, {FieldText(), FieldModified()});
    ShowCurrent();
}

// An existing code gets a warning and changes nothing. Otherwise the list is reset and the row the
// editor made current is selected and shown.
void CEditUserMsgDlg::OnNew() {
    std::string code;
    if (!CAddUserMsgItemDlg::Ask(this, code)) {
        return;
    }
    if (m_editor->New(code, {FieldText(), FieldModified()}) == CUserMsgEditor::ENew::Exists) {
        CMessageBox::Show(this, CUserMsgEditor::ExistsText(code), IFrontEnd::EButtons::Ok,
                          IFrontEnd::EIcon::Warning);
        return;
    }
    m_updating = true;
    m_model->Reset();
    m_updating = false;
    SelectRow(static_cast<int>(*m_editor->Current()));
    ShowCurrent();
}

// No selection passes an empty row; when the editor refuses, the only feedback is a beep. Unlike
// the other actions, the field's text is not passed here.
void CEditUserMsgDlg::OnDelete() {
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    std::optional<std::size_t> row;
    if (!selected.isEmpty()) {
        row = static_cast<std::size_t>(selected.front().row());
    }
    if (!m_editor->Delete(row)) {
        QApplication::beep();
        return;
    }
    m_updating = true;
    m_model->Reset();
    m_updating = false;
    ShowCurrent();
}

// The modified flag is cleared whether or not the write succeeded, since the text is now held by
// the editor. The result lets reject close only after a successful save.
bool CEditUserMsgDlg::OnSave() {
    const bool saved = m_editor->Save({FieldText(), FieldModified()});
    m_text->document()->setModified(false);
    if (!saved) {
        // Changes that did not reach the file must not pass for saved.
        CMessageBox::Show(this, Text::TrF("IDS_EDITUSERMSGDLG_MSG_14", m_editor->Path().c_str()),
                          IFrontEnd::EButtons::Ok, IFrontEnd::EIcon::Warning);
    }
    return saved;
}

// The window closes at once only when Close reports nothing pending. Otherwise the operator
// chooses: Yes saves and closes only if the save succeeded, No closes without saving, and Cancel
// or any other answer keeps the dialog open.
void CEditUserMsgDlg::reject() {
    const bool modified = FieldModified();
    if (m_editor->Close({FieldText(), modified}) == CUserMsgEditor::EClose::Close) {
        QDialog::reject();
        return;
    }
    // Leaving the entry took the field's text in; it counts as unsaved until written.
    m_text->document()->setModified(false);
    switch (CMessageBox::Show(this, Text::Tr("IDS_EDITUSERMSGDLG_MSG_5"), IFrontEnd::EButtons::YesNoCancel,
                              IFrontEnd::EIcon::Question)) {
    case IFrontEnd::EResult::Yes:
        if (OnSave()) {
            QDialog::reject();
        }
        break;
    case IFrontEnd::EResult::No:
        QDialog::reject();
        break;
    default:
        break;
    }
}
