#pragma once

#include "AlarmDialog.h"

#include <QDialog>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QGroupBox;
class QTimer;

// The alarm pop-up: draws one CAlarmDialog and forwards the operator's buttons to it. Modeless;
// one per alarm; deletes itself when its dialog logic closes.
class CEventMsgDlg : public QDialog {
    Q_OBJECT
public:
    using ObjectHandler = std::function<void(const CAlarmDialog::SObjectRequest&)>;

    CEventMsgDlg(CAlarmDialog& dialog, ObjectHandler openObject, QWidget* parent);

    CAlarmDialog* Dialog() const { return m_dialog; }
    // Redraws from the dialog logic.
    void Refresh();
    // The dialog logic is closing: forget it and go.
    void Detach();

    void reject() override;

    // A pop-up that has just come up in front ignores clicks and keys for a moment, greyed, so
    // that a click on its way to the window beneath does not land on it.
    static constexpr int GUARD_MS = 700;
    void StartGuard();
    bool Guarded() const { return m_guarded; }
    // Its push buttons, from the window's top-left corner (for placing the next pop-up).
    std::vector<QRect> ButtonRects() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    void OnBlinkTimer();
    void EndGuard();

    CAlarmDialog* m_dialog;
    ObjectHandler m_openObject;
    QLabel* m_title = nullptr;
    QLineEdit* m_source = nullptr;
    QLineEdit* m_idCode = nullptr;
    QLineEdit* m_idInfo = nullptr;
    QLineEdit* m_date = nullptr;
    QLineEdit* m_time = nullptr;
    QPushButton* m_objectButton = nullptr;
    QPlainTextEdit* m_message = nullptr;
    QGroupBox* m_voiceGroup = nullptr;
    QLabel* m_voicePanel = nullptr;
    QLabel* m_timeLeftLabel = nullptr;
    QLineEdit* m_timeLeft = nullptr;
    QPushButton* m_silent = nullptr;
    QPushButton* m_ignore = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_escalation = nullptr;
    QPushButton* m_ack = nullptr;
    QLabel* m_ackLine = nullptr;
    QLineEdit* m_ackTime = nullptr;
    QPushButton* m_finish = nullptr;
    QLabel* m_finishLine = nullptr;
    QLineEdit* m_finishTime = nullptr;
    QPushButton* m_close = nullptr;
    QTimer* m_blink = nullptr;
    QTimer* m_guard = nullptr;
    bool m_guarded = false;
};
