/*
 * The Database settings page: the folder of the database, a server setting whose password is kept
 * out of view, and how many months alarms are kept. LoadPage fills the fields from the settings
 * values and remembers the server setting as stored. StorePage writes back what the fields give,
 * but keeps the stored server setting when its masked form was left untouched. OnKillActive holds
 * the operator on the page until the months pass their range check and every question about the
 * change is accepted.
 */
#include "SettingsDatabase.h"

#include "GuiText.h"
#include "MessageBox.h"
#include "PasswordMask.h"
#include "Translate.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CSettingsDatabase::CSettingsDatabase(QWidget* parent) : CSettingsPage(parent) {
    setObjectName(QStringLiteral("SettingsDatabase"));

    auto* pathGroup = new QGroupBox(Gui::Tr("IDC_PP_SETTINGS_DATABASE_PATH"), this);
    m_path = new QLineEdit(pathGroup);
    m_path->setObjectName(QStringLiteral("databasePath"));
    m_path->setMinimumWidth(m_path->fontMetrics().averageCharWidth() * 60);
    // A long path shows its beginning, and whole in the tool tip.
    connect(m_path, &QLineEdit::textChanged, m_path, [this](const QString& text) {
        m_path->setToolTip(text);
        if (!m_path->hasFocus()) {
            m_path->setCursorPosition(0);
        }
    });
    auto* browse = new QPushButton(Gui::Tr("IDC_PP_SETTINGS_DATABASE_BROWSE_DB_PATH"), pathGroup);
    browse->setObjectName(QStringLiteral("browse"));
    connect(browse, &QPushButton::clicked, this, &CSettingsDatabase::Browse);
    auto* pathRow = new QHBoxLayout(pathGroup);
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(browse);

    auto* serverGroup = new QGroupBox(Gui::Tr("IDC_PP_SETTINGS_DATABASE_SERVER"), this);
    m_url = new QLineEdit(serverGroup);
    m_url->setObjectName(QStringLiteral("databaseUrl"));
    m_url->setPlaceholderText(QStringLiteral("postgresql://mora@server/mora?sslmode=verify-full"));
    auto* hint = new QLabel(Gui::Tr("IDC_PP_SETTINGS_DATABASE_SERVER_HINT"), serverGroup);
    hint->setWordWrap(true);
    auto* serverRows = new QVBoxLayout(serverGroup);
    serverRows->addWidget(m_url);
    serverRows->addWidget(hint);

    auto* records = new QGroupBox(Gui::Tr("IDC_PP_SETTINGS_DATABASE_ALARM_INFORMATION"), this);
    // The months field carries the KEEP_MONTHS range that ReadNumber and CheckNumber check against
    // below.
    m_months = NumberField("keepMonths", CSettingsPages::KEEP_MONTHS);
    auto* monthsRow = new QHBoxLayout(records);
    monthsRow->addWidget(new QLabel(Gui::Tr("IDC_PP_SETTINGS_DATABASE_KEEP_ALARMS_IN"), records));
    monthsRow->addWidget(m_months);
    monthsRow->addWidget(new QLabel(Gui::Tr("IDC_PP_SETTINGS_DATABASE_MONTHS"), records));
    monthsRow->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pathGroup);
    layout->addWidget(serverGroup);
    layout->addWidget(records);
    layout->addStretch();
}

QString CSettingsDatabase::Caption() const {
    return Gui::Tr("IDC_PP_SETTINGS_DATABASE_CAPTION");
}

void CSettingsDatabase::LoadPage(const SSettingsValues& v) {
    m_path->setText(Gui::Q(v.DatabasePath));
    // The password of the server setting is never shown; untouched, the stored setting is kept.
    m_storedUrl = v.DatabaseUrl;
    // The field shows only the masked form, and StorePage compares the field against that same
    // masked form.
    m_url->setText(Gui::Q(MaskPassword(v.DatabaseUrl, v.DatabaseUrl)));
    SetNumber(m_months, v.KeepAirMonths);
}

void CSettingsDatabase::StorePage(SSettingsValues& v) const {
    Put(v, &SSettingsValues::DatabasePath,
        CSettingsPages::FolderWithSeparator(Gui::S(m_path->text().trimmed())));
    const std::string url = Gui::S(m_url->text().trimmed());
    // Example: a stored setting with a password loads as its masked form. If the field is left as
    // is, it equals MaskPassword of the stored setting, and the stored setting, password included,
    // is written back. Any edit writes the typed text instead.
    Put(v, &SSettingsValues::DatabaseUrl, url == MaskPassword(m_storedUrl, m_storedUrl) ? m_storedUrl : url);
    int months = 0;
    // A months value that does not read is not written, which leaves that setting as it was.
    if (ReadNumber(m_months, CSettingsPages::KEEP_MONTHS, months)) {
        Put(v, &SSettingsValues::KeepAirMonths, months);
    }
}

bool CSettingsDatabase::OnKillActive() {
    int months = 0;
    if (!CheckNumber(m_months, CSettingsPages::KEEP_MONTHS, months)) {
        return false;
    }
    // The questions depend on the months the page was loaded with and on the new value. Each must
    // be answered OK; the first Cancel puts focus on the months field, selects it, and keeps the
    // page active.
    for (const std::string& tag : CSettingsPages::MonthsQuestions(Loaded().KeepAirMonths, months)) {
        if (CMessageBox::Show(this, Text::Tr(tag), IFrontEnd::EButtons::OkCancel,
                              IFrontEnd::EIcon::Warning) != IFrontEnd::EResult::Ok) {
            m_months->setFocus();
            m_months->selectAll();
            return false;
        }
    }
    return true;
}

void CSettingsDatabase::Browse() {
    const QString chosen =
        QFileDialog::getExistingDirectory(this, Gui::Tr(CSettingsPages::BROWSE_TITLE_TAG), m_path->text());
    // An empty result means the picker was cancelled, and the field is left as it was.
    if (chosen.isEmpty()) {
        return;
    }
    // The folder is given the same trailing separator that StorePage adds.
    m_path->setText(Gui::Q(CSettingsPages::FolderWithSeparator(Gui::S(chosen))));
    CMessageBox::Show(this, Text::Tr(CSettingsPages::NEW_PATH_TAG), IFrontEnd::EButtons::Ok,
                      IFrontEnd::EIcon::Warning);
}
