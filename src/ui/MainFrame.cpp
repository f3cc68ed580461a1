/*
 * The station's main window. It builds the menus, tool bar and status bar from command symbols
 * whose texts are looked up in the current language, hosts the alarm list view and the modeless
 * dialogs, and runs the refresh timer and a once-a-second idle timer that drive the document. Each
 * alarm dialog the list opens gets a pop-up window of its own, kept in a map from the list's
 * dialog object to the window and placed by a shared placement helper. Core replies reach the
 * asking dialog by message kind. Closing asks the operator unless CloseWithoutAsking was used, and
 * ShutDown then stops everything once.
 */
#include "MainFrame.h"

#include "AboutDlg.h"
#include "AlertSound.h"
#include "DbResults.h"
#include "EditUserMsgDlg.h"
#include "EventMsgDlg.h"
#include "ExportObjectInfoDlg.h"
#include "GenerateP100MsgDlg.h"
#include "GuiFrontEnd.h"
#include "GuiText.h"
#include "MORADoc.h"
#include "MainView.h"
#include "MessageBox.h"
#include "MsgKinds.h"
#include "ObjectInfoDlg.h"
#include "PrintDlg.h"
#include "ReportsDlg.h"
#include "SendSmsDlg.h"
#include "SettingsSheet.h"
#include "SystemInformationDlg.h"
#include "Translate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

// The icons and the alert sound live in a static library; their registration must be pulled in.
static void InitUiResources() {
    Q_INIT_RESOURCE(ui);
}

namespace {

// Filter bits of the four filter commands, in menu order.
struct SFilterCommand {
    // The command symbol, also used as the action's object name.
    const char* command;
    // Bit position in the alarm list's filter mask.
    int bit;
    // Icon resource path for the menu and tool bar.
    const char* icon;
};
// UpdateCommandStates reads each bit back as 1 << bit to set the action's checkmark.
constexpr SFilterCommand FILTERS[] = {
    {"ID_ALARMLIST_FILTER_NEW", 0, ":/mora/disc-red.png"},
    {"ID_ALARMLIST_FILTER_ACKNOWLEDGED", 1, ":/mora/disc-yellow.png"},
    {"ID_ALARMLIST_FILTER_FINISHED", 2, ":/mora/disc-green.png"},
    {"ID_ALARMLIST_FILTER_INFOALARMS", 3, ":/mora/disc-cyan.png"},
};

// The commands with a tool bar button have a tool tip tag of their own.
const char* const TOOLTIP_COMMANDS[] = {
    "ID_FILE_NEW",
    "ID_FILE_OPEN",
    "ID_FILE_SAVE",
    "ID_FILE_PRINT",
    "ID_OPTIONS_REPORTS",
    "ID_ALARMLIST_VIEW",
    "ID_ALARMLIST_REFRESH",
    "ID_ALARMLIST_FILTER_NEW",
    "ID_ALARMLIST_FILTER_ACKNOWLEDGED",
    "ID_ALARMLIST_FILTER_FINISHED",
    "ID_ALARMLIST_FILTER_INFOALARMS",
    "ID_OPTIONS_UNATTENDED",
    "ID_OPTIONS_SYSTEMINFORMATION",
    "ID_APP_ABOUT",
};

// A command's menu text is the dictionary entry of its symbol prefixed with IDC_MENU_.
QString CommandText(const char* command) {
    return Gui::Q(Text::Tr(std::string("IDC_MENU_") + command));
}

} // namespace

// The order matters. The menus must exist before the view gets its context menu, and
// UpdateCommandStates at the end needs every action. The print dialog is made only in
// StationStarted, so the print commands stay disabled until then.
CMainFrame::CMainFrame(CMORADoc& doc, CGuiFrontEnd& frontEnd) : m_doc(doc), m_frontEnd(frontEnd) {
    setObjectName(QStringLiteral("MainFrame"));
    InitUiResources();
    setWindowIcon(QIcon(QStringLiteral(":/mora/mora.png")));
    m_alert = new CAlertSound(this);
    // A missing audio device is reported as a system information line.
    m_alert->NoAudioDevice = [this] { AddSystemInfo(Text::Tr("IDS_MAINFRM_NO_AUDIO_DEVICE"), false); };

    m_view = new CMainView(doc.AlarmList(), doc.Settings(), this);
    setCentralWidget(m_view);
    BuildMenus();
    BuildToolBar();
    BuildStatusBar();
    m_view->SetContextMenu(m_alarmListMenu);
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this] { m_doc.AlarmList().View(); });
    m_view->ViewRequested = [this] { m_doc.AlarmList().View(); };
    m_view->SelectionChangedByOperator = [this] {
        if (m_printDlg != nullptr) {
            m_printDlg->SelectionChanged();
        }
    };

    // The modeless windows live as long as the main window and start hidden.
    m_objectDlg = new CObjectInfoDlg(doc, this);
    m_systemInfoDlg = new CSystemInformationDlg(this);
    m_exportDlg = new CExportObjectInfoDlg(doc, this);
    m_reportsDlg = new CReportsDlg(doc, this);
    m_p100Dlg = new CGenerateP100MsgDlg(doc, this);
    m_sendSmsDlg = new CSendSmsDlg(doc, this);
    // The GSM manager shows sends through this dialog until ShutDown removes it.
    doc.GsmMgr().SetSendSmsView(m_sendSmsDlg);
    // The P100 dialog has no menu entry; only this key combination opens it.
    auto* p100 = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_F1), this);
    connect(p100, &QShortcut::activated, this, [this] { m_p100Dlg->ShowDialog(); });

    m_refreshTimer = new QTimer(this);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] { m_doc.AlarmList().OnRefreshTimer(); });
    auto* idle = new QTimer(this);
    connect(idle, &QTimer::timeout, this, [this] { m_doc.OnIdle(); });
    // The document's idle work runs every 1000 ms for the life of the window.
    idle->start(1000);

    const QFontMetrics fm(font());
    // The width is at least 1000 pixels or 150 average characters, whichever is larger; for
    // example, a 9-pixel character gives 1350. The height starts at 640, and both are capped at
    // 95% of the screen's available area.
    QSize size(std::max(1000, fm.averageCharWidth() * 150), 640);
    // At a large scale the window must still fit the screen; the list's columns fit the window.
    if (const QScreen* s = screen(); s != nullptr && s->availableGeometry().isValid()) {
        size = size.boundedTo(s->availableGeometry().size() * 0.95);
    }
    resize(size);
    UpdateCommandStates();
}

// If closing already ran ShutDown, this call returns at once.
CMainFrame::~CMainFrame() {
    ShutDown();
}

// Each command symbol has one QAction, made on first use. Later calls, such as Print in the alarm
// list menu, reuse it and only add it to another menu, ignoring the shortcut and icon they pass.
// Actions are also added to the window, so their shortcuts work with no menu open.
QAction* CMainFrame::AddCommand(QMenu* menu, const char* command, const QKeySequence& shortcut,
                                const char* icon) {
    const QString id = QString::fromLatin1(command);
    QAction* action = nullptr;
    const auto it = m_actions.find(id);
    if (it != m_actions.end()) {
        action = it->second;
    } else {
        action = new QAction(CommandText(command), this);
        action->setObjectName(id);
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
        }
        if (icon != nullptr) {
            action->setIcon(QIcon(QString::fromLatin1(icon)));
        }
        // Prompts and tool tips are looked up when shown, so they follow the language at once.
        action->setStatusTip(id);
        m_actions[id] = action;
        addAction(action);
    }
    if (menu != nullptr) {
        menu->addAction(action);
    }
    return action;
}

// Returns null for a symbol never passed to AddCommand; the callers here use the result directly,
// so every symbol they ask for must be built first.
QAction* CMainFrame::Action(const QString& command) const {
    const auto it = m_actions.find(command);
    return it != m_actions.end() ? it->second : nullptr;
}

// The lambdas hold the alarm list by reference; it belongs to the document, which the station
// destroys after this window.
void CMainFrame::BuildMenus() {
    CAlarmList& list = m_doc.AlarmList();
    QMenu* file = menuBar()->addMenu(Gui::Tr("IDC_MENU_POPUP_FILE"));
    connect(AddCommand(file, "ID_FILE_NEW", QKeySequence(Qt::CTRL | Qt::Key_N), ":/mora/new.png"),
            &QAction::triggered, this, [this] { m_objectDlg->FileNew(); });
    connect(AddCommand(file, "ID_FILE_OPEN", QKeySequence(Qt::CTRL | Qt::Key_O), ":/mora/open.png"),
            &QAction::triggered, this, [this] { m_objectDlg->FileOpen(); });
    connect(AddCommand(file, "ID_FILE_SAVE", QKeySequence(Qt::CTRL | Qt::Key_S), ":/mora/save.png"),
            &QAction::triggered, this, [this] { m_objectDlg->FileSave(); });
    file->addSeparator();
    // The print commands do nothing until StationStarted has made the print dialog.
    connect(AddCommand(file, "ID_FILE_PRINT", QKeySequence(Qt::CTRL | Qt::Key_P), ":/mora/print.png"),
            &QAction::triggered, this, [this] {
                if (m_printDlg != nullptr) {
                    m_printDlg->ShowDialog();
                }
            });
    connect(AddCommand(file, "ID_FILE_PRINT_PREVIEW"), &QAction::triggered, this, [this] {
        if (m_printDlg != nullptr) {
            m_printDlg->PrintPreview();
        }
    });
    connect(AddCommand(file, "ID_FILE_PRINT_SETUP"), &QAction::triggered, this, [this] {
        if (m_printDlg != nullptr) {
            m_printDlg->PrintSetup();
        }
    });
    file->addSeparator();
    // Exit goes through close(), so it asks the operator as the window's close button does.
    connect(AddCommand(file, "ID_APP_EXIT"), &QAction::triggered, this, &QWidget::close);

    QMenu* options = menuBar()->addMenu(Gui::Tr("IDC_MENU_POPUP_OPTIONS"));
    connect(AddCommand(options, "ID_OPTIONS_SETTINGS"), &QAction::triggered, this, &CMainFrame::OnSettings);
    connect(AddCommand(options, "ID_OPTIONS_SEND_SMS"), &QAction::triggered, this,
            [this] { m_doc.GsmMgr().ShowSendSmsDlg(); });
    connect(AddCommand(options, "ID_OPTIONS_CHANGE_OPERATOR"), &QAction::triggered, this,
            &CMainFrame::OnChangeOperator);
    connect(AddCommand(options, "ID_OPTIONS_EDIT_USER_MSG_FILE"), &QAction::triggered, this,
            [this] { CEditUserMsgDlg::Run(m_doc, this); });
    QMenu* exportMenu = options->addMenu(Gui::Tr("IDC_MENU_POPUP_EXPORT"));
    connect(AddCommand(exportMenu, "ID_OPTIONS_EXPORT_OBJECTINFO"), &QAction::triggered, this,
            [this] { m_exportDlg->ShowDialog(); });
    connect(AddCommand(options, "ID_OPTIONS_REPORTS", {}, ":/mora/report.png"), &QAction::triggered, this,
            [this] { m_reportsDlg->ShowDialog(); });
    connect(AddCommand(options, "ID_OPTIONS_SYSTEMINFORMATION", {}, ":/mora/info.png"), &QAction::triggered,
            this, [this] { m_systemInfoDlg->ShowDialog(); });
    QAction* unattended = AddCommand(options, "ID_OPTIONS_UNATTENDED", {}, ":/mora/eye.png");
    unattended->setCheckable(true);
    // After the toggle the checkmark is read back from the list rather than taken from the action.
    connect(unattended, &QAction::triggered, this, [this, &list] {
        list.ToggleUnattended();
        UpdateCommandStates();
    });

    m_alarmListMenu = menuBar()->addMenu(Gui::Tr("IDC_MENU_POPUP_ALARMLIST"));
    QAction* view = AddCommand(m_alarmListMenu, "ID_ALARMLIST_VIEW", {}, ":/mora/view.png");
    // Space and Return belong to the list (as shortcuts they would take the keys from every field).
    connect(view, &QAction::triggered, this, [&list] { list.View(); });
    connect(AddCommand(m_alarmListMenu, "ID_ALARMLIST_DELETE", QKeySequence(Qt::Key_Delete)),
            &QAction::triggered, this, [&list] { list.DeleteSelected(); });
    connect(
        AddCommand(m_alarmListMenu, "ID_ALARMLIST_REFRESH", QKeySequence(Qt::Key_F5), ":/mora/refresh.png"),
        &QAction::triggered, this, [&list] { list.Refresh(); });
    QMenu* filter = m_alarmListMenu->addMenu(Gui::Tr("IDC_MENU_POPUP_FILTER"));
    // The bit is copied for each filter, so each lambda toggles its own.
    for (const auto& f : FILTERS) {
        QAction* action = AddCommand(filter, f.command, {}, f.icon);
        action->setCheckable(true);
        const int bit = f.bit;
        connect(action, &QAction::triggered, this, [this, &list, bit] {
            list.ToggleFilter(bit);
            UpdateCommandStates();
        });
    }
    QMenu* setStatus = m_alarmListMenu->addMenu(Gui::Tr("IDC_MENU_POPUP_SET_STATUS"));
    connect(AddCommand(setStatus, "ID_ALARMLIST_SETSTATUS_ACKNOWLEDGED"), &QAction::triggered, this,
            [&list] { list.SetStatusOfSelection(CAlarmInfoMsg::ALARMSTATUS_ACKNOWLEDGED); });
    connect(AddCommand(setStatus, "ID_ALARMLIST_SETSTATUS_FINISHED"), &QAction::triggered, this,
            [&list] { list.SetStatusOfSelection(CAlarmInfoMsg::ALARMSTATUS_FINISHED); });
    // Print appears again in the alarm list menu, which is also the view's context menu, as the
    // same action.
    AddCommand(m_alarmListMenu, "ID_FILE_PRINT");

    QMenu* help = menuBar()->addMenu(Gui::Tr("IDC_MENU_POPUP_HELP"));
    connect(AddCommand(help, "ID_APP_ABOUT", {}, ":/mora/about.png"), &QAction::triggered, this,
            [this] { CAboutDlg::Run(this); });

    // Each menu refreshes its checks and enabled states every time it opens.
    for (QMenu* menu : {file, options, m_alarmListMenu, help}) {
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
    }
}

// Commands are added to the bar in this order, with a null making a separator; BuildMenus must
// have created each action first.
void CMainFrame::BuildToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("MORA"));
    bar->setObjectName(QStringLiteral("toolBar"));
    bar->setIconSize(QSize(16, 16));
    bar->setMovable(true);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    const char* const layout[] = {"ID_FILE_NEW",
                                  "ID_FILE_OPEN",
                                  "ID_FILE_SAVE",
                                  nullptr,
                                  "ID_FILE_PRINT",
                                  "ID_OPTIONS_REPORTS",
                                  nullptr,
                                  "ID_ALARMLIST_VIEW",
                                  "ID_ALARMLIST_REFRESH",
                                  "ID_ALARMLIST_FILTER_NEW",
                                  "ID_ALARMLIST_FILTER_ACKNOWLEDGED",
                                  "ID_ALARMLIST_FILTER_FINISHED",
                                  "ID_ALARMLIST_FILTER_INFOALARMS",
                                  nullptr,
                                  "ID_OPTIONS_UNATTENDED",
                                  nullptr,
                                  "ID_OPTIONS_SYSTEMINFORMATION",
                                  "ID_APP_ABOUT"};
    for (const char* command : layout) {
        if (command == nullptr) {
            bar->addSeparator();
        } else {
            bar->addAction(Action(QString::fromLatin1(command)));
            // A button does not take its prompt back when the pointer leaves it.
            if (QWidget* button = bar->widgetForAction(Action(QString::fromLatin1(command)))) {
                button->installEventFilter(this);
            }
        }
    }
}

// After the base handling, tool tips and the pop-up count are looked up again in the new language.
void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // The list's rows, type texts and open pop-ups hold texts of their own.
        m_doc.AlarmList().Retranslate(m_doc.WorkFolder());
        UpdateCommandStates();
        ShowPopUpCount();
    }
}

// Only tool buttons are watched: leaving one puts the idle prompt back into pane 0. The event is
// still passed on.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Leave && qobject_cast<QToolButton*>(watched) != nullptr) {
        SetPaneText(0, Gui::Tr("AFX_IDS_IDLEMESSAGE"));
    }
    return QMainWindow::eventFilter(watched, event);
}

// Widths are in average characters, and a label may shrink to three quarters of its width; for
// example, 35 characters of 8 pixels give 210 to 280 pixels. Pane 0 takes the free space, and a
// zero width on a later pane makes a label that starts hidden.
void CMainFrame::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(true);
    const int charWidth = fontMetrics().averageCharWidth();
    const int widths[PANE_COUNT] = {0, 35, 50, 50, 0};
    // In a busy minute: how many alarm pop-ups are open, some perhaps behind other windows.
    // A click brings them all to the front.
    m_popUpCount = new QToolButton(bar);
    m_popUpCount->setObjectName(QStringLiteral("popUpCount"));
    m_popUpCount->setAutoRaise(true);
    m_popUpCount->setToolTip(Gui::Tr("IDS_MAINFRM_POPUP_COUNT_TIP"));
    // Raises every open pop-up, restoring minimised ones, and gives the focus to the last one in
    // the map's order.
    connect(m_popUpCount, &QToolButton::clicked, this, [this] {
        CEventMsgDlg* newest = nullptr;
        for (const auto& [logic, window] : m_alarmDialogs) {
            if (window->isMinimized()) {
                window->showNormal();
            }
            window->raise();
            newest = window;
        }
        if (newest != nullptr) {
            newest->activateWindow();
        }
    });
    for (int pane = 0; pane < PANE_COUNT; ++pane) {
        // The count button sits before pane 1 among the permanent widgets and stays hidden until a
        // pop-up is open.
        if (pane == 1) {
            bar->addPermanentWidget(m_popUpCount);
            m_popUpCount->setVisible(false);
        }
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("pane%1").arg(pane));
        label->setTextFormat(Qt::PlainText);
        label->setContentsMargins(4, 0, 4, 0);
        if (pane == 0) {
            bar->addWidget(label, 1);
            label->setText(Gui::Tr("AFX_IDS_IDLEMESSAGE"));
        } else if (widths[pane] == 0) {
            // The shared database server's state: only stations on a server ever show it.
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            label->setVisible(false);
            bar->addPermanentWidget(label);
        } else {
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            label->setMinimumWidth(widths[pane] * charWidth * 3 / 4);
            label->setMaximumWidth(widths[pane] * charWidth);
            bar->addPermanentWidget(label);
        }
        m_panes[pane] = label;
    }
    // Pane 1 starts with a text that depends on whether mail is enabled in the settings.
    SetPaneText(1, Gui::Tr(m_doc.Settings().MailEnabled != 0 ? "IDS_MORADOC_MSG_1" : "IDS_MORADOC_MSG_2"));
}

// Status tips hold command symbols (see AddCommand), so each is turned into its prompt when shown,
// and an empty tip brings back the idle prompt. The event is consumed, so the bar never shows a
// raw symbol.
bool CMainFrame::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        // The tip carries the command symbol; its prompt is looked up in the current language.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        SetPaneText(0, tip.isEmpty() ? Gui::Tr("AFX_IDS_IDLEMESSAGE")
                                     : Gui::Q(Text::Tr("IDS_MAINFRM_STATUSBAR_" + tip.toStdString())));
        return true;
    }
    if (event->type() == QEvent::ToolTip) {
        return QMainWindow::event(event);
    }
    return QMainWindow::event(event);
}

// Reads every check and enabled state again from the document. It runs after each change the
// window makes and whenever a menu opens, and the print commands stay disabled until the print
// dialog exists.
void CMainFrame::UpdateCommandStates() {
    const CAlarmList& list = m_doc.AlarmList();
    for (const auto& f : FILTERS) {
        Action(QString::fromLatin1(f.command))->setChecked((list.FilterMask() & (1u << f.bit)) != 0);
    }
    QAction* unattended = Action(QStringLiteral("ID_OPTIONS_UNATTENDED"));
    unattended->setChecked(list.Unattended());
    unattended->setEnabled(list.UnattendedCommandEnabled());
    Action(QStringLiteral("ID_OPTIONS_SEND_SMS"))->setEnabled(m_doc.Settings().GsmEnabled != 0);
    const bool printing = m_printDlg != nullptr;
    for (const char* command : {"ID_FILE_PRINT", "ID_FILE_PRINT_PREVIEW", "ID_FILE_PRINT_SETUP"}) {
        Action(QString::fromLatin1(command))->setEnabled(printing);
    }
    // Tool tips follow the language of the moment.
    for (const char* command : TOOLTIP_COMMANDS) {
        Action(QString::fromLatin1(command))
            ->setToolTip(Gui::Q(Text::Tr(std::string("IDS_TOOLBAR_TOOLTIP_") + command)));
    }
}

// Called once the document has started: only then is the print dialog made and the refresh timer
// armed with the list's period.
void CMainFrame::StationStarted() {
    if (m_printDlg == nullptr) {
        m_printDlg = new CPrintDlg(m_doc, this);
    }
    ArmRefreshTimer();
    UpdateCommandStates();
}

// A period of zero leaves the timer stopped; otherwise the timer restarts, so a period changed in
// the settings takes effect at once.
void CMainFrame::ArmRefreshTimer() {
    const std::uint32_t period = m_doc.AlarmList().RefreshTimerPeriodMs();
    m_refreshTimer->stop();
    if (period != 0) {
        m_refreshTimer->start(static_cast<int>(period));
    }
}

// Out-of-range panes are ignored. Pane 0 gets no tool tip because it holds prompts; the database
// pane is shown only while it has text, so an empty text hides it.
void CMainFrame::SetPaneText(int pane, const QString& text) {
    if (pane >= 0 && pane < PANE_COUNT && m_panes[pane] != nullptr) {
        m_panes[pane]->setText(text);
        m_panes[pane]->setToolTip(pane == 0 ? QString() : text);
        if (pane == DATABASE_PANE) {
            m_panes[pane]->setVisible(!text.isEmpty());
        }
    }
}

QString CMainFrame::PaneText(int pane) const {
    return pane >= 0 && pane < PANE_COUNT && m_panes[pane] != nullptr ? m_panes[pane]->text() : QString();
}

// Lines go to the system information dialog whether or not it is showing.
void CMainFrame::AddSystemInfo(const std::string& text, bool toFront) {
    m_systemInfoDlg->AddLine(text, toFront);
}

void CMainFrame::ListChanged() {
    m_view->ListChanged();
    UpdateCommandStates();
    // The print dialog's counts follow the list, whoever changed it.
    if (m_printDlg != nullptr) {
        m_printDlg->SelectionChanged();
    }
}

// A minimised window is restored first, since raising alone leaves it minimised.
void CMainFrame::BringToFront() {
    if (isMinimized()) {
        showNormal();
    }
    raise();
    if (QApplication::activePopupWidget() == nullptr) { // an open menu stays open
        activateWindow();
    }
}

void CMainFrame::PlayAlertSound() {
    m_alert->Play();
}

// After ShutDown no pop-up opens. Each window is keyed by the list's dialog object it shows. Its
// position is chosen before it joins the map, so the placement sees only the other pop-ups.
void CMainFrame::OpenAlarmDialog(CAlarmDialog& dialog) {
    if (m_shutDown) {
        return; // alarms stored during the shut-down are in the log; no window opens any more
    }
    auto* window = new CEventMsgDlg(
        dialog, [this](const CAlarmDialog::SObjectRequest& request) { OpenObjectFromAlarm(request); }, this);
    window->move(PopUpPosition(*window));
    m_alarmDialogs[&dialog] = window;
    ShowPopUpCount();
    // A menu the operator has open stays open: the pop-up comes to the front without the focus.
    const bool menuOpen = QApplication::activePopupWidget() != nullptr;
    window->setAttribute(Qt::WA_ShowWithoutActivating, menuOpen);
    window->StartGuard();
    window->show();
    window->raise();
    if (!menuOpen) {
        window->activateWindow();
    }
}

// Placement restarts when no pop-up is open, so the first pop-up of a new burst takes the first
// position. Occupied areas are the buttons of every visible pop-up in screen coordinates. The new
// window borrows the button layout of a shown pop-up, offset by the frame, because a hidden window
// has not laid out its own. The first position centres the frame on the main window.
QPoint CMainFrame::PopUpPosition(CEventMsgDlg& window) {
    if (m_alarmDialogs.empty()) {
        m_popUpPlacement.Reset();
    }
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, a 1600 by 900 area is assumed.
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1600, 900);
    // The frame of a pop-up already shown tells how far its contents sit from its corner.
    QPoint contentOffset;
    CPopUpPlacement::SRequest request;
    const CEventMsgDlg* shown = nullptr;
    for (const auto& [logic, open] : m_alarmDialogs) {
        if (!open->isVisible()) {
            continue;
        }
        shown = open;
        contentOffset = open->geometry().topLeft() - open->frameGeometry().topLeft();
        const QPoint origin = open->mapToGlobal(QPoint(0, 0));
        for (const QRect& b : open->ButtonRects()) {
            request.occupied.push_back({origin.x() + b.x(), origin.y() + b.y(), b.width(), b.height()});
        }
    }
    // A hidden window lays out its buttons only when shown; a pop-up on the screen has the same
    // layout. With none shown there is nothing to keep clear of.
    if (shown != nullptr) {
        for (const QRect& b : shown->ButtonRects()) {
            request.buttons.push_back(
                {contentOffset.x() + b.x(), contentOffset.y() + b.y(), b.width(), b.height()});
        }
    }
    // Frame size from a shown pop-up's content offset: each side border is as wide as the left
    // offset, the top adds the title bar, and the bottom adds one side border. For example, an
    // offset of (4, 30) adds 8 to the width and 34 to the height; with no pop-up shown it adds
    // nothing.
    const QSize frame = window.size() + QSize(contentOffset.x() * 2, contentOffset.y() + contentOffset.x());
    request.area = {area.x(), area.y(), area.width(), area.height()};
    request.width = frame.width();
    request.height = frame.height();
    // A step smaller than a title bar would leave the title of the pop-up beneath hidden.
    request.step =
        std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this), fontMetrics().height() * 2);
    const QPoint first = geometry().center() - QPoint(frame.width() / 2, frame.height() / 2);
    request.firstX = first.x();
    request.firstY = first.y();
    const auto [x, y] = m_popUpPlacement.Next(request);
    return {x, y};
}

// The count text is formatted in the current language; with no pop-ups open the button is hidden.
void CMainFrame::ShowPopUpCount() {
    const int open = static_cast<int>(m_alarmDialogs.size());
    m_popUpCount->setText(Gui::Q(Text::TrF("IDS_MAINFRM_POPUP_COUNT", open)));
    m_popUpCount->setVisible(open > 0);
}

CEventMsgDlg* CMainFrame::AlarmDialogWindow(const CAlarmDialog& dialog) const {
    const auto it = m_alarmDialogs.find(&dialog);
    return it != m_alarmDialogs.end() ? it->second : nullptr;
}

void CMainFrame::AlarmDialogChanged(CAlarmDialog& dialog) {
    if (CEventMsgDlg* window = AlarmDialogWindow(dialog)) {
        window->Refresh();
    }
}

// An unknown dialog is ignored; otherwise the window is detached, dropped from the map and the
// count updated.
void CMainFrame::AlarmDialogClosing(CAlarmDialog& dialog) {
    const auto it = m_alarmDialogs.find(&dialog);
    if (it != m_alarmDialogs.end()) {
        it->second->Detach();
        m_alarmDialogs.erase(it);
        ShowPopUpCount();
    }
}

void CMainFrame::RaiseAlarmDialog(CAlarmDialog& dialog) {
    if (CEventMsgDlg* window = AlarmDialogWindow(dialog)) {
        if (window->isMinimized()) {
            // Back on the screen under the pointer: guarded like a new pop-up. A pop-up already
            // shown is not, or a window manager that refuses it the focus would leave it greyed
            // for most of every second while its call rings.
            window->showNormal();
            window->StartGuard();
        }
        window->raise();
        if (QApplication::activePopupWidget() == nullptr) {
            window->activateWindow();
        }
    }
}

// Only one object is open at a time. While the object window shows, the request is refused with a
// beep and that window is brought forward.
void CMainFrame::OpenObjectFromAlarm(const CAlarmDialog::SObjectRequest& request) {
    if (m_objectDlg->isVisible()) {
        QApplication::beep();
        m_objectDlg->raise();
        m_objectDlg->activateWindow();
        return;
    }
    m_objectDlg->OpenFromAlarm(request);
}

// Routed by kind: object, customer and recipient replies go to the object window, export replies
// to the export dialog, and alarm records to the print dialog. Any other kind, and alarm records
// before StationStarted, go back to the caller.
MsgPtr CMainFrame::DeliverReply(MsgPtr reply) {
    switch (reply->Kind) {
    case MsgKind::UI_OBJECT_REPLY:
    case MsgKind::UI_CUSTOMER_REPLY:
    case MsgKind::UI_MAILREC_REPLY:
    case MsgKind::UI_SMSNUM_REPLY:
        return m_objectDlg->OnReply(std::move(reply));
    case MsgKind::UI_EXPORT_OBJECT_REPLY:
        return m_exportDlg->OnReply(std::move(reply));
    case MsgKind::UI_ALARM_RECORD:
        return m_printDlg != nullptr ? m_printDlg->OnReply(std::move(reply)) : std::move(reply);
    default:
        return reply;
    }
}

// Run returns the groups of settings that changed. The document reacts first, then the timer is
// armed again, since its period may have changed.
void CMainFrame::OnSettings() {
    const unsigned groups = CSettingsSheet::Run(m_doc, this);
    m_doc.OnSettingsChanged(groups);
    ArmRefreshTimer();
    UpdateCommandStates();
}

void CMainFrame::OnChangeOperator() {
    m_doc.SelectOperator(false);
}

// Unless CloseWithoutAsking set m_closing, the operator is asked, with default button 1, and any
// answer but Yes keeps the window open. On closing, the quit is queued because open pop-ups are
// windows of their own.
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!m_closing) {
        const auto answer = CMessageBox::Show(this, Text::Tr("IDS_MAINFRM_MSG_1"), IFrontEnd::EButtons::YesNo,
                                              IFrontEnd::EIcon::Warning, 1);
        if (answer != IFrontEnd::EResult::Yes) {
            event->ignore();
            return;
        }
    }
    ShutDown();
    event->accept();
    // Alarm pop-ups are windows of their own; the program ends with the main window.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void CMainFrame::CloseWithoutAsking() {
    m_closing = true;
    close();
}

// One step of an orderly stop, repeated until it returns true. Each call closes at most one active
// pop-up menu or modal window and returns false, or waits while nested event loops above
// outerLoopLevel unwind, and only then closes the main window. A dialog is rejected first; if it
// is still the active modal at the next step, it is ended with done.
bool CMainFrame::StopStep(int outerLoopLevel) {
    if (m_shutDown) {
        return true;
    }
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        return false;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr) {
            modal->close();
        } else if (modal == m_stopRejected) {
            // Its own reject() kept it open (it asked a question that was cancelled): end it.
            dialog->done(QDialog::Rejected);
        } else {
            m_stopRejected = modal;
            dialog->reject();
        }
        return false;
    }
    if (QThread::currentThread()->loopLevel() > outerLoopLevel) {
        return false; // a dialog's event loop is still unwinding
    }
    CloseWithoutAsking();
    return m_shutDown;
}

// Runs once, and later calls, including the destructor's, return at once. Pop-ups are detached
// before the list closes and the SMS view is unhooked before its dialog is hidden. The list then
// saves the view's column widths, and the document shuts down last.
void CMainFrame::ShutDown() {
    if (m_shutDown) {
        return;
    }
    m_shutDown = true;
    m_refreshTimer->stop();
    // The windows go first, then the list saves its columns, then the core stops in order.
    for (auto& [dialog, window] : m_alarmDialogs) {
        window->Detach();
    }
    m_alarmDialogs.clear();
    m_doc.GsmMgr().SetSendSmsView(nullptr);
    for (QDialog* dialog : std::initializer_list<QDialog*>{
             m_objectDlg, m_systemInfoDlg, m_exportDlg, m_p100Dlg, m_sendSmsDlg, m_printDlg, m_reportsDlg}) {
        if (dialog != nullptr) {
            dialog->hide();
        }
    }
    m_doc.AlarmList().Close(m_view->ColumnWidths());
    m_doc.Shutdown();
}
