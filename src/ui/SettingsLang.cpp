/*
 * Shows the dictionary's languages in a combo box and switches the language as soon as the button
 * is pressed, without waiting for the sheet's OK. After a successful switch, every open window is
 * retranslated and a confirmation is shown; after a failure, the returned message is shown.
 */
#include "SettingsLang.h"

#include "Dictionary.h"
#include "GuiText.h"
#include "MessageBox.h"
#include "Retranslate.h"
#include "Translate.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CSettingsLang::CSettingsLang(CDictionary& dictionary, QWidget* parent)
    : CSettingsPage(parent), m_dictionary(dictionary) {
    setObjectName(QStringLiteral("SettingsLang"));

    auto* group = new QGroupBox(Gui::Tr("IDC_PP_SETTINGS_LANG_SELECT_LANGUAGE"), this);
    m_languages = new QComboBox(group);
    m_languages->setObjectName(QStringLiteral("languages"));
    // The drop-down shows 5 languages at a time, and the box is at least 6 characters wide.
    m_languages->setMaxVisibleItems(5);
    m_languages->setMinimumContentsLength(6);
    auto* set = new QPushButton(Gui::Tr("IDS_IDOK"), group);
    set->setObjectName(QStringLiteral("setLanguage"));
    connect(set, &QPushButton::clicked, this, &CSettingsLang::SetSelectedLanguage);

    auto* row = new QHBoxLayout;
    row->addWidget(m_languages);
    row->addWidget(set);
    row->addStretch();
    auto* column = new QVBoxLayout(group);
    column->addWidget(new QLabel(Gui::Tr("IDC_PP_SETTINGS_LANG_SELECT_YOUR_PREFERED"), group));
    column->addLayout(row);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch();
}

QString CSettingsLang::Caption() const {
    return Gui::Tr("IDC_PP_SETTINGS_LANG_CAPTION");
}

// The combo is refilled each time the page is shown, with the dictionary's current language
// selected.
void CSettingsLang::OnSetActive() {
    m_languages->clear();
    for (const std::string& code : CSettingsPages::Languages(m_dictionary)) {
        m_languages->addItem(Gui::Q(code));
    }
    m_languages->setCurrentIndex(CSettingsPages::CurrentLanguageIndex(m_dictionary));
}

void CSettingsLang::SetSelectedLanguage() {
    bool done = false;
    // The old language is taken before the switch because RetranslateWindows needs it.
    const std::string from = m_dictionary.GetLanguage();
    const std::string text =
        CSettingsPages::SetLanguage(m_dictionary, Gui::S(m_languages->currentText()), done);
    // On failure, the returned text is the message to show; on success, it is not used, and a
    // fixed confirmation is shown instead.
    if (!done) {
        CMessageBox::Show(this, text);
        return;
    }
    // Every open window takes the new language at once: nothing waits for a restart.
    Gui::RetranslateWindows(m_dictionary, from);
    CMessageBox::Show(this, Text::Tr("IDS_SETTINGS_TAB_LANGUAGE_MSG_3"));
}
