/*
 * Dialog for entering a new customer or editing one: a name line, multi-line information and, only
 * when the caller passes an address, a report address line. When editing, the name is read-only
 * and focus starts on the information; otherwise it starts on the name. The getters turn widget
 * text back into stored form: information with CR LF line ends, the report address trimmed and
 * empty when there is no such field. accept validates the name and then the address through
 * CCustomerChoice, and keeps the dialog open on the first field that fails.
 */
#include "AddEditCustomerInfoDlg.h"

#include "CustomerChoice.h"
#include "GuiText.h"
#include "MessageBox.h"
#include "TextLimit.h"
#include "Translate.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CAddEditCustomerInfoDlg::CAddEditCustomerInfoDlg(bool editing, const std::string& name,
                                                 const std::string& info, QWidget* parent,
                                                 const std::string* reportAddress)
    : QDialog(parent) {
    setObjectName(QStringLiteral("AddEditCustomerInfoDlg"));
    setWindowTitle(
        Gui::Tr(editing ? "IDS_ADDEDITCUSTOMERINFODLG_MSG_1" : "IDS_ADDEDITCUSTOMERINFODLG_MSG_2"));
    m_name = new QLineEdit(Gui::Q(name), this);
    m_name->setObjectName(QStringLiteral("Name"));
    m_name->setReadOnly(editing);
    Gui::LimitChars(m_name, CCustomerChoice::NAME_CHARS);
    // At least forty widths of 'x', so typical names show whole.
    m_name->setMinimumWidth(m_name->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);
    // Stored information uses CR LF; FromCrLf converts it for the editor and Info converts it
    // back, so unedited text returns unchanged.
    m_info = new QPlainTextEdit(Gui::FromCrLf(info), this);
    m_info->setObjectName(QStringLiteral("Info"));
    // Tab moves focus to the next field instead of putting a tab into the text.
    m_info->setTabChangesFocus(true);
    Gui::LimitChars(m_info, CCustomerChoice::INFO_CHARS);
    auto* form = new QFormLayout;
    form->addRow(Gui::Tr("IDC_CUSTOMER_INFO_NAME"), m_name);
    form->addRow(Gui::Tr("IDC_CUSTOMER_INFO_INFO"), m_info);
    // A null reportAddress leaves m_reportAddress null, so no row is added and ReportAddress
    // returns an empty string.
    if (reportAddress != nullptr) {
        m_reportAddress = new QLineEdit(Gui::Q(*reportAddress), this);
        m_reportAddress->setObjectName(QStringLiteral("ReportAddress"));
        Gui::LimitChars(m_reportAddress, CCustomerChoice::REPORT_ADDRESS_CHARS);
        form->addRow(Gui::Tr("IDC_CUSTOMER_INFO_REPORT_ADDRESS"), m_reportAddress);
    }
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(Gui::Tr("IDS_IDOK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OK"));
    auto* cancel = buttons->addButton(Gui::Tr("IDS_IDCANCEL"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form, 1);
    layout->addWidget(buttons);
    if (editing) {
        m_info->setFocus();
    } else {
        m_name->setFocus();
    }
}

std::string CAddEditCustomerInfoDlg::Name() const {
    return Gui::S(m_name->text());
}

std::string CAddEditCustomerInfoDlg::ReportAddress() const {
    // Trimmed, so blanks around an address are neither checked nor stored.
    return m_reportAddress != nullptr ? Gui::S(m_reportAddress->text().trimmed()) : std::string();
}

std::string CAddEditCustomerInfoDlg::Info() const {
    return Gui::S(Gui::ToCrLf(m_info->toPlainText()));
}

void CAddEditCustomerInfoDlg::accept() {
    // The name is checked first, so a single OK press shows at most one warning.
    if (!CCustomerChoice::IsValidName(Name())) {
        CMessageBox::Show(this, Text::Tr("IDS_ADDEDITCUSTOMERINFODLG_MSG_3"), IFrontEnd::EButtons::Ok,
                          IFrontEnd::EIcon::Warning);
        m_name->selectAll();
        m_name->setFocus();
        return;
    }
    // The address is judged as ReportAddress gives it: trimmed, or empty when the field is absent.
    if (!CCustomerChoice::IsValidReportAddress(ReportAddress())) {
        CMessageBox::Show(this, Text::Tr("IDS_ADDEDITCUSTOMERINFODLG_REPORT_INVALID"),
                          IFrontEnd::EButtons::Ok, IFrontEnd::EIcon::Warning);
        m_reportAddress->selectAll();
        m_reportAddress->setFocus();
        return;
    }
    // Reached only when both checks pass; callers read the getters after exec returns Accepted.
    QDialog::accept();
}
