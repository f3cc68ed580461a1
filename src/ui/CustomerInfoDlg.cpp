/*
 * Dialog for choosing and maintaining customers on top of m_choice, a CCustomerChoice built with
 * the dialog itself and a function that hands its database requests to the document. The combo
 * box's index changes go to m_choice.Choose unless ShowCustomers is filling the box. New and Edit
 * open CAddEditCustomerInfoDlg and pass the result to m_choice, Delete goes to m_choice directly,
 * Select accepts and Close rejects. ShowCustomers refreshes every widget from m_choice's state.
 */
#include "CustomerInfoDlg.h"

#include "AddEditCustomerInfoDlg.h"
#include "GuiText.h"
#include "MORADoc.h"
#include "MessageBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

CCustomerInfoDlg::CCustomerInfoDlg(CMORADoc& doc, const std::string& currentName, QWidget* parent)
    : QDialog(parent), m_doc(doc),
      m_choice(*this, [this](MsgPtr request) { m_doc.DbRequest(std::move(request)); }) {
    setObjectName(QStringLiteral("CustomerInfoDlg"));
    // The report store is set before Open runs at the end of the constructor; HasReportStore then
    // decides whether the address row is offered.
    m_choice.SetReportStore(&m_doc.DatabaseMgr().Connection());
    setWindowTitle(Gui::Tr("IDS_CUSTOMERINFODLG_MSG_20"));

    auto* group = new QGroupBox(Gui::Tr("IDC_CUSTOMER_INFO_CUSTOMER"), this);
    m_customers = new QComboBox(group);
    m_customers->setObjectName(QStringLiteral("Customers"));
    m_customers->setToolTip(Gui::Tr("IDS_CUSTOMERINFODLG_MSG_12"));
    // Sized for at least forty characters, whatever the entries hold.
    m_customers->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_customers->setMinimumContentsLength(40);
    m_name = new QLineEdit(group);
    m_name->setObjectName(QStringLiteral("Name"));
    m_name->setReadOnly(true);
    m_name->setToolTip(Gui::Tr("IDS_CUSTOMERINFODLG_MSG_13"));
    m_info = new QPlainTextEdit(group);
    m_info->setObjectName(QStringLiteral("Info"));
    m_info->setReadOnly(true);
    m_info->setTabChangesFocus(true);
    m_info->setToolTip(Gui::Tr("IDS_CUSTOMERINFODLG_MSG_14"));
    auto* form = new QFormLayout(group);
    form->addRow(Gui::Tr("IDC_CUSTOMER_INFO_CUSTOMERS"), m_customers);
    form->addRow(Gui::Tr("IDC_CUSTOMER_INFO_NAME"), m_name);
    form->addRow(Gui::Tr("IDC_CUSTOMER_INFO_INFO"), m_info);
    connect(m_customers, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A change the dialog makes itself while showing must not come back as a choice.
        if (!m_showing) {
            m_choice.Choose(index);
        }
    });

    const auto button = [this](const char* name, const char* textTag, const char* tipTag) {
        auto* b = new QPushButton(Gui::Tr(textTag), this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(Gui::Tr(tipTag));
        // With auto-default off, Enter triggers only Select, the default button, not whichever
        // button has focus.
        b->setAutoDefault(false);
        return b;
    };
    auto* newButton = button("New", "IDC_CUSTOMER_INFO_NEW", "IDS_CUSTOMERINFODLG_MSG_16");
    m_edit = button("Edit", "IDC_CUSTOMER_INFO_EDIT", "IDS_CUSTOMERINFODLG_MSG_15");
    m_delete = button("Delete", "IDC_CUSTOMER_INFO_DELETE", "IDS_CUSTOMERINFODLG_MSG_17");
    auto* select = button("Select", "IDC_CUSTOMER_INFO_SELECT", "IDS_CUSTOMERINFODLG_MSG_18");
    auto* close = button("Close", "IDC_CUSTOMER_INFO_CLOSE", "IDS_CUSTOMERINFODLG_MSG_19");
    select->setDefault(true);
    connect(newButton, &QPushButton::clicked, this, &CCustomerInfoDlg::OnNew);
    connect(m_edit, &QPushButton::clicked, this, &CCustomerInfoDlg::OnEdit);
    connect(m_delete, &QPushButton::clicked, this, [this] { m_choice.OnDelete(); });
    connect(select, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {newButton, m_edit, m_delete}) {
        buttons->addWidget(b);
    }
    // The stretch pushes Select and Close to the bottom, below New, Edit and Delete.
    buttons->addStretch(1);
    buttons->addWidget(select);
    buttons->addWidget(close);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);

    // Called last, so every widget exists when the choice first shows its state.
    m_choice.Open(currentName);
}

void CCustomerInfoDlg::OnNew() {
    // An empty address as the starting value; it must outlive the dialog, which only holds the
    // pointer. Without a report store, nullptr hides the row.
    const std::string none;
    CAddEditCustomerInfoDlg dialog(false, {}, {}, this, m_choice.HasReportStore() ? &none : nullptr);
    if (dialog.exec() == QDialog::Accepted) {
        m_choice.AddCustomer(dialog.Name(), dialog.Info(), dialog.ReportAddress());
    }
}

void CCustomerInfoDlg::OnEdit() {
    // Does nothing when the current entry cannot be edited.
    if (!m_choice.CanEdit()) {
        return;
    }
    // Copied first, since the dialog keeps a pointer to it while it runs.
    const std::string address = m_choice.ReportAddress(m_choice.Name());
    CAddEditCustomerInfoDlg dialog(true, m_choice.Name(), m_choice.Info(), this,
                                   m_choice.HasReportStore() ? &address : nullptr);
    if (dialog.exec() == QDialog::Accepted) {
        // The name cannot change while editing, so both saves use the current name.
        m_choice.EditCustomer(dialog.Info());
        m_choice.SaveReportAddress(m_choice.Name(), dialog.ReportAddress());
    }
}

void CCustomerInfoDlg::ShowCustomers() {
    m_showing = true;
    {
        // Blocks currentIndexChanged while the box is refilled and its index set; signals come
        // back at the end of this block.
        const QSignalBlocker block(m_customers);
        // The first entry comes before the names, so the index given to Choose and taken from
        // Selection both count it.
        QStringList entries{Gui::Tr("IDS_CUSTOMERINFODLG_MSG_4")};
        for (const std::string& name : m_choice.Names()) {
            entries << Gui::Q(name);
        }
        // The box is rebuilt only when an entry differs. With the same names only the index is
        // set, and the items are not cleared.
        bool same = m_customers->count() == entries.size();
        for (int i = 0; same && i < entries.size(); ++i) {
            same = m_customers->itemText(i) == entries[i];
        }
        if (!same) {
            m_customers->clear();
            m_customers->addItems(entries);
        }
        m_customers->setCurrentIndex(m_choice.Selection());
    }
    m_name->setText(Gui::Q(m_choice.Name()));
    m_info->setPlainText(Gui::FromCrLf(m_choice.Info()));
    m_edit->setEnabled(m_choice.CanEdit());
    m_delete->setEnabled(m_choice.CanDelete());
    // Cleared only after every widget has been updated.
    m_showing = false;
}

IFrontEnd::EResult CCustomerInfoDlg::Ask(const std::string& text, IFrontEnd::EButtons buttons,
                                         IFrontEnd::EIcon icon) {
    // The message box is shown over this dialog, and its answer is returned unchanged.
    return CMessageBox::Show(this, text, buttons, icon, 0);
}
