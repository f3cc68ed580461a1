/*
 * Lets the operator choose a serial port when the configured one could not be opened.
 * CSerialPortCombo keeps the chosen port number apart from its list, rescans the ports each time
 * its list opens, and reselects by number. A port missing from the scan stays chosen and shows as
 * placeholder text. CSetComPort wraps the combo with explanatory labels and a note for a port the
 * scan marks as not accessible, and Run returns the choice only on OK.
 */
#include "SetComPort.h"

#include "GuiText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CSerialPortCombo::CSerialPortCombo(QWidget* parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setMinimumContentsLength(6);
    // activated fires only on the operator's choice. The index is checked against the scanned list
    // before its port number is taken.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(m_ports.size())) {
            m_port = m_ports[static_cast<std::size_t>(index)].Number;
            emit PortChosen();
        }
    });
}

// An IndexOf below zero leaves the combo with no current item, and that is when Qt shows the
// placeholder.
void CSerialPortCombo::SetPort(int port) {
    m_port = port;
    // Shown while the stored port is not present: the operator sees which port OK keeps.
    setPlaceholderText(port > 0 ? QStringLiteral("COM%1").arg(port) : QString());
    setCurrentIndex(CSerialPortList::IndexOf(m_ports, m_port));
}

const CSerialPortList::SPort* CSerialPortCombo::ChosenEntry() const {
    const int index = CSerialPortList::IndexOf(m_ports, m_port);
    return index < 0 ? nullptr : &m_ports[static_cast<std::size_t>(index)];
}

// Items are rebuilt from a fresh scan and reselected by port number, since a port's index can
// shift between scans.
void CSerialPortCombo::Rebuild() {
    m_ports = CSerialPortList::Scan();
    clear();
    for (const auto& port : m_ports) {
        addItem(Gui::Q(port.Label), port.Number);
    }
    setCurrentIndex(CSerialPortList::IndexOf(m_ports, m_port));
}

// Rescanning here lists a port plugged in after the dialog opened.
void CSerialPortCombo::showPopup() {
    Rebuild();
    QComboBox::showPopup();
}

CSetComPort::CSetComPort(QWidget* parent, const std::string& title, int port) : QDialog(parent) {
    setObjectName(QStringLiteral("SetComPort"));
    setWindowTitle(Gui::Q(title));

    auto* layout = new QVBoxLayout(this);
    for (const char* tag : {"IDC_SET_COMPORT_UNABLE_TO_OPEN", "IDC_SET_COMPORT_TRY_CHANGING",
                            "IDC_SET_COMPORT_SELECT_CANCEL"}) {
        layout->addWidget(new QLabel(Gui::Tr(tag), this));
    }
    layout->addSpacing(6);
    m_ports = new CSerialPortCombo(this);
    m_ports->setObjectName(QStringLiteral("ports"));
    layout->addWidget(m_ports);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("noAccessNote"));
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_note->setMinimumWidth(m_note->fontMetrics().averageCharWidth() * 50);
    m_note->hide();
    layout->addWidget(m_note);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Gui::Tr("IDS_IDOK"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("ok"));
    buttons->addButton(Gui::Tr("IDS_IDCANCEL"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    // A fixed size makes the dialog grow and shrink as the note is shown or hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Gui::FitTitle(*this);

    connect(m_ports, &CSerialPortCombo::PortChosen, this, &CSetComPort::UpdateNote);
    // SetPort runs on a still empty list, so Rebuild redoes its selection. SetPort also sets the
    // placeholder and the m_port that Rebuild reselects by.
    m_ports->SetPort(port);
    m_ports->Rebuild();
    UpdateNote();
}

void CSetComPort::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    activateWindow();
}

int CSetComPort::Port() const {
    return m_ports->Port();
}

void CSetComPort::UpdateNote() {
    const CSerialPortList::SPort* port = m_ports->ChosenEntry();
    if (port != nullptr && port->NoAccess) {
        m_note->setText(Gui::Q(CSerialPortList::NoAccessExplanation(*port)));
        m_note->show();
    } else {
        m_note->clear();
        m_note->hide();
    }
}

// On Cancel, port is left untouched and false is returned.
bool CSetComPort::Run(QWidget* parent, const std::string& title, int& port) {
    CSetComPort dialog(parent, title, port);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    port = dialog.Port();
    return true;
}
