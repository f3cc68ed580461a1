#pragma once

#include "EscalationPage.h"
#include "SettingsSheet.h"

#include <memory>
#include <string>
#include <vector>

class CDbConnection;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The Escalation page: when alarms nobody takes go to the on-call list, which types do, and the
// list itself, read from the station's database and written to it on OK.
class CSettingsEscalation : public CSettingsPage {
    Q_OBJECT
public:
    // database: the station's database in use, the file's path or the server's setting (empty:
    // none open; the list then cannot be edited).
    CSettingsEscalation(std::string database, QWidget* parent);
    ~CSettingsEscalation() override;

    QString Caption() const override;
    bool OnKillActive() override;
    bool OnApply() override;
    void OnSetActive() override;

protected:
    void LoadPage(const SSettingsValues& values) override;
    void StorePage(SSettingsValues& values) const override;

private:
    CEscalationPage::SForm Form() const;
    // A cell still being typed in counts: its text goes to the list before the list is checked.
    void CommitOpenEditor();
    // Tells the operator the problem and puts the focus where it is.
    void Show(const CEscalationPage::SProblem& problem);
    void ShowList(int selectRow);
    void UpdateButtons();
    int SelectedRow() const;

    std::string m_database;
    std::unique_ptr<CDbConnection> m_db;
    CEscalationPage m_logic;
    QCheckBox* m_enabled = nullptr;
    QLineEdit* m_first = nullptr;
    QLineEdit* m_repeat = nullptr;
    QLineEdit* m_rounds = nullptr;
    std::vector<QCheckBox*> m_types; // in the order of CEscalationPage::OfferedTypes()
    QTableWidget* m_table = nullptr;
    QLabel* m_listProblem = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_up = nullptr;
    QPushButton* m_down = nullptr;
    CEscalationPage::SProblem m_pending; // found by OnApply, told when the page is shown
    bool m_filling = false;
};
