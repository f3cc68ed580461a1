/*
 * Renames the texts of every open window from one language to the current one without rebuilding
 * any widget. CTextMap turns each dictionary tag's text in the old language into that tag's
 * current translation. RetranslateWidget runs each text property of a widget through that map.
 * RetranslateWindows walks all top-level windows and their descendants, sharing one set of handled
 * actions across the whole pass, and then sends each window a language-change event.
 */
#include "Retranslate.h"

#include "Dictionary.h"
#include "GuiText.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QTabBar>
#include <QWidget>

namespace {

// Lookup from a text in the old language to the same tag's text in the current one.
class CTextMap {
public:
    // A tag with no text in `from`, or an empty one, adds no entry. Each text is entered twice,
    // once as stored and once in its Gui::FromCrLf form, so a widget holding either form is found.
    CTextMap(const CDictionary& dictionary, const std::string& from) {
        for (const std::string& tag : dictionary.GetTagNames()) {
            std::string old;
            if (!dictionary.GetText(tag, from, old) || old.empty()) {
                continue;
            }
            const QString now = Gui::Q(dictionary.Translate(tag));
            // The first tag wins where two tags share a text; their translations agree as a rule.
            if (!m_map.contains(Gui::Q(old))) {
                m_map.insert(Gui::Q(old), now);
            }
            if (!m_map.contains(Gui::FromCrLf(old))) {
                m_map.insert(Gui::FromCrLf(old), Gui::FromCrLf(Gui::S(now)));
            }
        }
    }
    // The text in the current language, or the text itself when it is no dictionary text.
    QString operator()(const QString& text) const { return text.isEmpty() ? text : m_map.value(text, text); }

private:
    QHash<QString, QString> m_map;
};

// An action shows in several places (menu, tool bar, window) and is carried over once.
void RetranslateActions(QWidget* widget, const CTextMap& map, QSet<QAction*>& done) {
    for (QAction* action : widget->actions()) {
        // An action is marked done on its first visit. A second visit would look up the already
        // translated text, and that text could itself equal another tag's text in `from`.
        if (done.contains(action)) {
            continue;
        }
        done.insert(action);
        action->setText(map(action->text()));
        action->setToolTip(map(action->toolTip()));
        action->setIconText(map(action->iconText()));
    }
}

void RetranslateWidget(QWidget* w, const CTextMap& map, QSet<QAction*>& done) {
    w->setWindowTitle(map(w->windowTitle()));
    w->setToolTip(map(w->toolTip()));
    RetranslateActions(w, map, done);
    // The window title and tool tip above apply to every widget. The chain below is exclusive, so
    // only the first matching kind has its own texts mapped.
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(map(label->text()));
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(map(button->text()));
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(map(group->title()));
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setPlaceholderText(map(edit->placeholderText()));
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setTabText(i, map(tabs->tabText(i)));
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < combo->count(); ++i) {
            combo->setItemText(i, map(combo->itemText(i)));
        }
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        for (int i = 0; i < list->count(); ++i) {
            list->item(i)->setText(map(list->item(i)->text()));
        }
    }
}

} // namespace

namespace Gui {

void RetranslateWindows(const CDictionary& dictionary, const std::string& from) {
    const CTextMap map(dictionary, from);
    const QWidgetList windows = QApplication::topLevelWidgets();
    QSet<QAction*> done;
    for (QWidget* window : windows) {
        RetranslateWidget(window, map, done);
        // findChildren searches recursively, so widgets nested inside groups, tabs and other
        // containers are reached too.
        for (QWidget* child : window->findChildren<QWidget*>()) {
            RetranslateWidget(child, map, done);
        }
    }
    // sendEvent delivers synchronously, so every window has renewed its own texts by the time this
    // function returns.
    QEvent change(QEvent::LanguageChange);
    for (QWidget* window : windows) {
        QApplication::sendEvent(window, &change);
    }
}

} // namespace Gui
