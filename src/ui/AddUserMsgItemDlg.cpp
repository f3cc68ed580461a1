/*
 * Asks for one message code in a field limited to four characters. Ask runs the dialog modally and
 * writes the code only when it is accepted. accept has CUserMsgEditor::CheckCode judge the typed
 * text; on failure a warning shows and the dialog stays open with the text selected.
 */
#include "AddUserMsgItemDlg.h"

#include "GuiText.h"
#include "MessageBox.h"
#include "UserMsgEditor.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CAddUserMsgItemDlg::CAddUserMsgItemDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AddUserMsgItemDlg"));
    setWindowTitle(Gui::Tr("IDC_ADD_USERMSG_ITEM_CAPTION"));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("codeField"));
    m_field->setMaxLength(4);
    auto* form = new QFormLayout;
    form->addRow(Gui::Tr("IDC_EDIT_USER_MSG_CODE1"), m_field);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Gui::Tr("IDS_IDOK"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("ok"));
    buttons->addButton(Gui::Tr("IDS_IDCANCEL"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancel"));
    // Connected to this class's accept so the code is checked before the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &CAddUserMsgItemDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    Gui::FitTitle(*this);
}

bool CAddUserMsgItemDlg::Ask(QWidget* parent, std::string& code) {
    CAddUserMsgItemDlg dialog(parent);
    // On cancel, code is left untouched and false is returned.
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    code = dialog.Code();
    return true;
}

void CAddUserMsgItemDlg::accept() {
    // CheckCode both judges the typed text and writes its result into m_code.
    if (!CUserMsgEditor::CheckCode(Gui::S(m_field->text()), m_code)) {
        CMessageBox::Show(this, CUserMsgEditor::InvalidCodeText(), IFrontEnd::EButtons::Ok,
                          IFrontEnd::EIcon::Warning);
        m_field->setFocus();
        m_field->selectAll();
        return;
    }
    QDialog::accept();
}

void CAddUserMsgItemDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
    // Focus goes to the field after activation, so typing lands there at once.
    m_field->setFocus();
}
