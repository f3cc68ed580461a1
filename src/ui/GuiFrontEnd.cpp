/*
 * Routes the station core's front-end calls into the Qt GUI. Questions become modal dialogs
 * parented to whichever window is active, pane texts and system information go to the main window,
 * and alarm-dialog events are passed on to it. Until Attach supplies a frame, pane texts and
 * information lines are queued and the title is kept, then replayed on attach; other calls that
 * need the frame or document do nothing without it. WakeUp posts one custom event per call, and
 * customEvent turns each into one OnUserMessage on the document in the thread this object lives
 * in.
 */
#include "GuiFrontEnd.h"

#include "DatabaseMgrDlg.h"
#include "DbResults.h"
#include "GuiText.h"
#include "MORADoc.h"
#include "MainFrame.h"
#include "MessageBox.h"
#include "MsgKinds.h"
#include "SelectOperatorDlg.h"
#include "SetComPort.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>

namespace {

// One posted event per message in the core's queue.
const QEvent::Type WAKE_UP_EVENT = static_cast<QEvent::Type>(QEvent::User + 1);

} // namespace

CGuiFrontEnd::CGuiFrontEnd() = default;

// Pops every override cursor this object pushed, one per false call, until the count reaches zero,
// so the application's cursor stack is left as it was.
CGuiFrontEnd::~CGuiFrontEnd() {
    while (m_waitCursor > 0) {
        SetWaitCursor(false);
    }
}

// May be called more than once. With a null frame only the pointers change and queued texts stay
// queued. With a frame, the kept title and the queued pane texts and info lines are replayed in
// arrival order, and the queues are emptied so a later call replays nothing twice.
void CGuiFrontEnd::Attach(CMORADoc* doc, CMainFrame* frame) {
    m_doc = doc;
    m_frame = frame;
    if (m_frame == nullptr) {
        return;
    }
    if (!m_title.empty()) {
        m_frame->setWindowTitle(Gui::Q(m_title));
    }
    for (auto& [pane, text] : m_pendingPanes) {
        m_frame->SetPaneText(pane, Gui::Q(text));
    }
    m_pendingPanes.clear();
    for (auto& [text, toFront] : m_pendingInfo) {
        m_frame->AddSystemInfo(text, toFront);
    }
    m_pendingInfo.clear();
}

// Picks the parent for a new dialog. An open modal dialog comes first, so the new one stacks above
// it, then the active window, and only then the main frame, which is still null before Attach.
QWidget* CGuiFrontEnd::DialogParent() const {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    return m_frame;
}

IFrontEnd::EResult CGuiFrontEnd::MessageBox(const std::string& text, EButtons buttons, EIcon icon,
                                            int defaultButton) {
    return CMessageBox::Show(DialogParent(), text, buttons, icon, defaultButton);
}

// Before a frame exists the text is queued; two texts for the same pane are both queued and
// replayed in order, so the later one wins.
void CGuiFrontEnd::SetPaneText(int pane, const std::string& text) {
    if (m_frame == nullptr) {
        m_pendingPanes.emplace_back(pane, text);
        return;
    }
    m_frame->SetPaneText(pane, Gui::Q(text));
}

// Queued like pane texts until a frame is attached, with each line's toFront kept beside it.
void CGuiFrontEnd::AddSystemInfo(const std::string& text, bool toFront) {
    if (m_frame == nullptr) {
        m_pendingInfo.emplace_back(text, toFront);
        return;
    }
    m_frame->AddSystemInfo(text, toFront);
}

// The beep kind is ignored; every kind gives the same system beep.
void CGuiFrontEnd::Beep(EBeep) {
    QApplication::beep();
}

// Created on the first question and reused afterwards, so later progress lines and the close
// request reach the same instance.
IFrontEnd::EDbMgrAnswer CGuiFrontEnd::DatabaseMgrDialog(int mode, const std::vector<std::string>& lines) {
    if (!m_dbMgrDlg) {
        // Owned here, not by the main window: it is asked at start-up and may outlive the frame.
        m_dbMgrDlg = std::make_unique<CDatabaseMgrDlg>(nullptr);
    }
    return m_dbMgrDlg->Ask(mode, lines);
}

// Progress lines sent before any question was asked are dropped.
void CGuiFrontEnd::DatabaseMgrProgress(const std::string& line) {
    if (m_dbMgrDlg) {
        m_dbMgrDlg->AddProgress(line);
    }
}

// Does nothing if the dialog was never created.
void CGuiFrontEnd::CloseDatabaseMgrDialog() {
    if (m_dbMgrDlg) {
        m_dbMgrDlg->CloseDialog();
    }
}

bool CGuiFrontEnd::SerialPortErrorDialog(const std::string& title, int& port) {
    return CSetComPort::Run(DialogParent(), title, port);
}

// An empty choice means the operator cancelled: folder is left unchanged and false returned.
bool CGuiFrontEnd::BrowseForFolder(const std::string& title, const std::string& startFolder,
                                   std::string& folder) {
    const QString chosen =
        QFileDialog::getExistingDirectory(DialogParent(), Gui::Q(title), Gui::Q(startFolder));
    if (chosen.isEmpty()) {
        return false;
    }
    folder = Gui::S(chosen);
    return true;
}

void CGuiFrontEnd::ListChanged() {
    if (m_frame != nullptr) {
        m_frame->ListChanged();
    }
}

// Counts the override cursors pushed here; a false call at zero is ignored, so it cannot pop a
// cursor that other code pushed.
void CGuiFrontEnd::SetWaitCursor(bool wait) {
    if (wait) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++m_waitCursor;
    } else if (m_waitCursor > 0) {
        QApplication::restoreOverrideCursor();
        --m_waitCursor;
    }
}

void CGuiFrontEnd::RaiseMainWindow() {
    if (m_frame != nullptr) {
        m_frame->BringToFront();
    }
}

void CGuiFrontEnd::DialogOpened(CAlarmDialog& dialog) {
    if (m_frame != nullptr) {
        m_frame->OpenAlarmDialog(dialog);
    }
}

void CGuiFrontEnd::DialogChanged(CAlarmDialog& dialog) {
    if (m_frame != nullptr) {
        m_frame->AlarmDialogChanged(dialog);
    }
}

void CGuiFrontEnd::DialogClosing(CAlarmDialog& dialog) {
    if (m_frame != nullptr) {
        m_frame->AlarmDialogClosing(dialog);
    }
}

void CGuiFrontEnd::RaiseDialog(CAlarmDialog& dialog) {
    if (m_frame != nullptr) {
        m_frame->RaiseAlarmDialog(dialog);
    }
}

void CGuiFrontEnd::PlayAlertSound() {
    if (m_frame != nullptr) {
        m_frame->PlayAlertSound();
    }
}

// Raises every dialog of the list whose key matches the alarm's primary key and is not closed
// (none, one or several), then plays the alert once even when none matched. round and names are
// not used here.
void CGuiFrontEnd::AlarmEscalated(const CAlarmInfoMsg& alarm, int /*round*/, const std::string& /*names*/) {
    if (m_frame == nullptr || m_doc == nullptr) {
        return;
    }
    for (const auto& dialog : m_doc->AlarmList().Dialogs()) {
        if (dialog->Key() == alarm.PrimaryKey && !dialog->Closed()) {
            m_frame->RaiseAlarmDialog(*dialog);
        }
    }
    m_frame->PlayAlertSound();
}

void CGuiFrontEnd::WakeUp() {
    // Any thread: postEvent is thread-safe and the event is served on the GUI thread.
    QCoreApplication::postEvent(this, new QEvent(WAKE_UP_EVENT));
}

// Wake-ups that arrive after Attach(nullptr, nullptr) are dropped.
void CGuiFrontEnd::customEvent(QEvent* event) {
    if (event->type() == WAKE_UP_EVENT && m_doc != nullptr) {
        m_doc->OnUserMessage();
    }
}

// The title is kept so that an Attach made later can apply it.
void CGuiFrontEnd::SetTitle(const std::string& title) {
    m_title = title;
    if (m_frame != nullptr) {
        m_frame->setWindowTitle(Gui::Q(title));
    }
}

// Without a document there are no settings to offer, so the answer is false and name is untouched.
bool CGuiFrontEnd::SelectOperator(bool startup, std::string& name) {
    if (m_doc == nullptr) {
        return false;
    }
    return CSelectOperatorDlg::Run(DialogParent(), m_doc->Settings(), startup, name);
}

// The close is queued, so it runs only after the current call into the front end has returned.
void CGuiFrontEnd::RequestClose() {
    if (m_frame != nullptr) {
        QMetaObject::invokeMethod(
            m_frame, [frame = m_frame] { frame->CloseWithoutAsking(); }, Qt::QueuedConnection);
    }
}

// Without a frame, or with an empty reply, the reply goes back to the caller unchanged.
MsgPtr CGuiFrontEnd::DeliverReply(MsgPtr reply) {
    if (m_frame == nullptr || !reply) {
        return reply;
    }
    return m_frame->DeliverReply(std::move(reply));
}
