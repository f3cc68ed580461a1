/*
 * Edits the line-silence hours, the sign-of-life time and the supervisor's mail address. The hours
 * are checked against LINE_SILENCE_HOURS. The time and the address are checked together by
 * CSettingsPages::WatchProblem, whose atTime output tells which of the two fields to focus.
 * OnKillActive keeps the page while either check fails, and StorePage writes only values that
 * pass.
 */
#include "SettingsWatch.h"

#include "GuiText.h"
#include "MessageBox.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

QLabel* Label(const char* tag, QWidget* parent) {
    return new QLabel(Gui::Tr(tag), parent);
}

} // namespace

CSettingsWatch::CSettingsWatch(QWidget* parent) : CSettingsPage(parent) {
    setObjectName(QStringLiteral("SettingsWatch"));

    auto* group = new QGroupBox(Gui::Tr("IDC_PP_SETTINGS_WATCH_GROUP"), this);
    m_silenceHours = NumberField("lineSilenceHours", CSettingsPages::LINE_SILENCE_HOURS);
    m_signOfLife = new QLineEdit(group);
    m_signOfLife->setObjectName(QStringLiteral("signOfLifeTime"));
    // The validator allows only digits and colons, at most 5 characters, such as 07:30;
    // WatchProblem does the finer check.
    m_signOfLife->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9:]{0,5}")), m_signOfLife));
    // Wide enough for the text "00:000" plus 12 pixels.
    m_signOfLife->setMaximumWidth(m_signOfLife->fontMetrics().horizontalAdvance(QStringLiteral("00:000")) + 12);
    m_supervisor = new QLineEdit(group);
    m_supervisor->setObjectName(QStringLiteral("supervisorMailAddress"));
    // The address may be up to three times MAX_TEXT_CHARS long.
    m_supervisor->setMaxLength(CSettingsPages::MAX_TEXT_CHARS * 3);

    auto* grid = new QGridLayout(group);
    // Puts the label in column 0. The field goes alone in column 1, or, with a trailing label, the
    // two are packed left by a stretch.
    auto row = [&](int at, const char* tag, QLineEdit* field, const char* after) {
        grid->addWidget(Label(tag, group), at, 0);
        if (after == nullptr) {
            grid->addWidget(field, at, 1);
            return;
        }
        auto* line = new QHBoxLayout;
        line->addWidget(field);
        line->addWidget(Label(after, group));
        line->addStretch();
        grid->addLayout(line, at, 1);
    };
    row(0, "IDC_PP_SETTINGS_WATCH_SILENCE", m_silenceHours, "IDC_PP_SETTINGS_WATCH_HOURS");
    row(1, "IDC_PP_SETTINGS_WATCH_SIGN_OF_LIFE", m_signOfLife, "IDC_PP_SETTINGS_WATCH_TIME_HINT");
    row(2, "IDC_PP_SETTINGS_WATCH_SUPERVISOR", m_supervisor, nullptr);
    grid->setColumnStretch(1, 1);
    auto* hint = Label("IDC_PP_SETTINGS_WATCH_HINT", group);
    hint->setWordWrap(true);
    // The hint spans both columns on row 3.
    grid->addWidget(hint, 3, 0, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch();
}

QString CSettingsWatch::Caption() const {
    return Gui::Tr("IDC_PP_SETTINGS_WATCH_CAPTION");
}

void CSettingsWatch::LoadPage(const SSettingsValues& v) {
    SetNumber(m_silenceHours, v.LineSilenceHours);
    m_signOfLife->setText(Gui::Q(v.SignOfLifeTime));
    m_supervisor->setText(Gui::Q(v.SupervisorMailAddress));
}

// The hours are written only when inside their range. The trimmed time and address are written
// together, and only when WatchProblem finds nothing wrong with the pair. Put skips any value that
// equals the loaded one.
void CSettingsWatch::StorePage(SSettingsValues& v) const {
    int hours = 0;
    if (ReadNumber(m_silenceHours, CSettingsPages::LINE_SILENCE_HOURS, hours)) {
        Put(v, &SSettingsValues::LineSilenceHours, hours);
    }
    bool atTime = false;
    const std::string time = Gui::S(m_signOfLife->text().trimmed());
    const std::string supervisor = Gui::S(m_supervisor->text().trimmed());
    if (CSettingsPages::WatchProblem(time, supervisor, atTime).empty()) {
        Put(v, &SSettingsValues::SignOfLifeTime, time);
        Put(v, &SSettingsValues::SupervisorMailAddress, supervisor);
    }
}

// The hours are checked first and their failure is told by CheckNumber; only then are the time and
// the address checked.
bool CSettingsWatch::OnKillActive() {
    int hours = 0;
    if (!CheckNumber(m_silenceHours, CSettingsPages::LINE_SILENCE_HOURS, hours)) {
        return false;
    }
    bool atTime = false;
    const std::string problem = CSettingsPages::WatchProblem(Gui::S(m_signOfLife->text().trimmed()),
                                                             Gui::S(m_supervisor->text().trimmed()), atTime);
    if (problem.empty()) {
        return true;
    }
    CMessageBox::Show(this, problem, IFrontEnd::EButtons::Ok, IFrontEnd::EIcon::Warning);
    QLineEdit* field = atTime ? m_signOfLife : m_supervisor;
    field->setFocus();
    field->selectAll();
    return false;
}
