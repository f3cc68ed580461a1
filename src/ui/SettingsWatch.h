#pragma once

#include "SettingsSheet.h"

class QLineEdit;

// The Station watch page: when a silent telephone line counts as a fault, and when and to whom the
// daily sign of life goes.
class CSettingsWatch : public CSettingsPage {
    Q_OBJECT
public:
    explicit CSettingsWatch(QWidget* parent);

    QString Caption() const override;
    bool OnKillActive() override;

protected:
    void LoadPage(const SSettingsValues& values) override;
    void StorePage(SSettingsValues& values) const override;

private:
    QLineEdit* m_silenceHours = nullptr;
    QLineEdit* m_signOfLife = nullptr;
    QLineEdit* m_supervisor = nullptr;
};
