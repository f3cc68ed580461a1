// The Escalation page of the settings window, and an escalated alarm in the list and in its
// pop-up, driven offscreen on the station with its real database.
#include "AlertSound.h"
#include "Dictionary.h"
#include "EventMsgDlg.h"
#include "GuiTestStation.h"
#include "MORADoc.h"
#include "MainFrame.h"
#include "MainView.h"
#include "MsgKinds.h"
#include "SettingsSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <algorithm>

namespace {

CEventMsgDlg* WindowFor(const std::string& idCode) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<CEventMsgDlg*>(w);
        if (d != nullptr && d->isVisible() && d->Dialog() != nullptr && d->Dialog()->IdCode() == idCode) {
            return d;
        }
    }
    return nullptr;
}

template <class T> T* Child(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// The cell editor open in a table (closed ones linger until deleted).
QLineEdit* OpenEditor(QTableWidget* table) {
    const QList<QLineEdit*> editors = table->viewport()->findChildren<QLineEdit*>();
    const auto open =
        std::find_if(editors.begin(), editors.end(), [](QLineEdit* e) { return e->isVisible(); });
    return open != editors.end() ? *open : nullptr;
}

// Presses OK in the sheet, which refuses with a message box; returns its text.
QString PressOkRefused(CSettingsSheet& sheet) {
    QString text;
    CGuiTestStation::WhenModal([&text](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text();
            box->accept();
        }
    });
    Child<QPushButton>(&sheet, "ok")->click();
    CGuiTestStation::Pump([&text] { return !text.isEmpty(); });
    return text;
}

// One round already out and the next due a minute ago; the pulse then sends round two.
void EscalateNow(CGuiTestStation& t, std::uint32_t key) {
    CDbConnection& db = t.Doc().DatabaseMgr().Connection();
    // The station may have taken the alarm on already; its row gives way to this one.
    db.Prepare("DELETE FROM Escalation WHERE AlarmKey = ?1")
        .Bind(1, static_cast<std::int64_t>(key))
        .Execute();
    db.Prepare(
          "INSERT INTO Escalation (AlarmKey, Code, Rounds, NextDue, State) VALUES (?1, '48151', 1, ?2, 0)")
        .Bind(1, static_cast<std::int64_t>(key))
        .Bind(2, CDateTime::FromLocal(CSystemClock::Instance().Now()).AddMinutes(-1))
        .Execute();
    t.Doc().PostMsg(std::make_unique<CMsg>(MsgKind::UI_PULSE));
}

void Save(QWidget* window, const char* name) {
    if (const QByteArray dir = qgetenv("MORA_SCREENSHOTS"); !dir.isEmpty()) {
        window->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) +
                            QLatin1Char('-') + QString::fromStdString(CDictionary::Instance().GetLanguage()) +
                            QStringLiteral(".png"));
    }
}

} // namespace

class EscalationWindowsTest : public QObject {
    Q_OBJECT

private slots:
    // The operator sets escalation up: bad input is refused with its reason and saves nothing;
    // OK writes the settings and the on-call list.
    void theEscalationPageSavesTheSettingsAndTheOnCallList() {
        CGuiTestStation t;
        QVERIFY(t.Start());
        CDbConnection& db = t.Doc().DatabaseMgr().Connection();
        QVERIFY(CEscalation::SaveOnCall(db, {{"Anna", "+4670111", ""}}));
        CSettingsSheet sheet(t.Doc(), &t.Frame());
        sheet.show();
        auto* tabs = Child<QTabWidget>(&sheet, "settingsTabs");
        tabs->setCurrentIndex(4);
        QCOMPARE(tabs->tabText(4), QStringLiteral("Escalation"));
        QCOMPARE(Child<QLineEdit>(&sheet, "firstMinutes")->text(), QStringLiteral("5"));
        QVERIFY(Child<QCheckBox>(&sheet, "escalationType1")->isChecked()); // P100
        auto* list = Child<QTableWidget>(&sheet, "onCallList");
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("+4670111"));

        Child<QCheckBox>(&sheet, "escalationEnabled")->setChecked(true);
        Child<QLineEdit>(&sheet, "repeatMinutes")->setText(QStringLiteral("300"));
        QCOMPARE(PressOkRefused(sheet), QStringLiteral("Please enter an integer between 1 and 240."));
        Child<QLineEdit>(&sheet, "repeatMinutes")->setText(QStringLiteral("15"));
        // Add opens the new person's name for typing.
        Child<QPushButton>(&sheet, "addPerson")->click();
        QLineEdit* editor = OpenEditor(list);
        QVERIFY(editor != nullptr);
        QTest::keyClicks(editor, QStringLiteral("Bo"));
        QTest::keyClick(editor, Qt::Key_Return);
        CGuiTestStation::PumpFor(20); // the table takes the typed name once the editor has closed
        QCOMPARE(PressOkRefused(sheet),
                 QStringLiteral(
                     "On-call list, row 2: Please enter an SMS number or an e-mail address (or both)."));
        QCOMPARE(CEscalation::LoadOnCall(db).size(), std::size_t{1});
        // The refusal left the number's cell open; typed there and not yet confirmed, it counts.
        QTest::keyClicks(OpenEditor(list), QStringLiteral("+46 70 222 33 44"));
        list->setCurrentCell(1, 0);
        Child<QPushButton>(&sheet, "movePersonUp")->click();
        Save(&sheet, "settings-escalation-edited");
        Child<QPushButton>(&sheet, "ok")->click();
        QCOMPARE(sheet.result(), int(QDialog::Accepted));

        CSettings stored;
        stored.Load();
        QCOMPARE(stored.EscalationEnabled, 1);
        QCOMPARE(stored.EscalationRepeatMinutes, std::int16_t{15});
        QCOMPARE(CEscalation::LoadOnCall(db),
                 (std::vector<SOnCallPerson>{{"Bo", "+46702223344", ""}, {"Anna", "+4670111", ""}}));
    }

    // Nobody took the alarm and its pop-up was closed: the round brings the pop-up back with the
    // alert sound, and the list and the pop-up say how many rounds went out.
    void anEscalatedAlarmComesBackToTheFront() {
        for (const char* language : {"en", "de", "fr", "se"}) {
            if (qEnvironmentVariableIsEmpty("MORA_SCREENSHOTS") && std::string(language) != "en") {
                break; // the other languages only for the pictures
            }
            CGuiTestStation t;
            t.Settings().EscalationEnabled = 1;
            UseDictionary(language);
            QVERIFY(t.Start());
            CMainFrame& frame = t.Frame();
            QVERIFY(CEscalation::SaveOnCall(t.Doc().DatabaseMgr().Connection(),
                                            {{"Anna", "", "anna@example.org"}}));
            t.PostNewAlarm(CAlarmInfoMsg::ALARMTYPE_P100, "12345678", "Lift 1, Storgatan 3");
            QVERIFY(
                t.Pump([] { return WindowFor("12345678") != nullptr && !WindowFor("12345678")->Guarded(); }));
            WindowFor("12345678")->reject();
            QVERIFY(t.Pump([] { return WindowFor("12345678") == nullptr; }));

            const int plays = frame.AlertSound().PlayCount();
            EscalateNow(t, t.Doc().AlarmList().Rows().front().key);
            QVERIFY(t.Pump([] { return WindowFor("12345678") != nullptr; }));
            QCOMPARE(frame.AlertSound().PlayCount(), plays + 1);
            auto* line = Child<QLabel>(WindowFor("12345678"), "escalationLine");
            QVERIFY(line->isVisible());
            const QModelIndex status = frame.View().model()->index(0, 0);
            QVERIFY(frame.View().columnWidth(0) >=
                    frame.View().fontMetrics().horizontalAdvance(status.data().toString()));
            if (std::string(language) == "en") {
                QCOMPARE(line->text(), QStringLiteral("Escalated: 2 rounds sent"));
                QCOMPARE(status.data().toString(), QStringLiteral("  1   Escalated (2)"));
            }
            QVERIFY(t.Pump([] { return !WindowFor("12345678")->Guarded(); }));
            Save(&frame, "main-window-escalated");
            Save(WindowFor("12345678"), "alarm-escalated");
            if (!qEnvironmentVariableIsEmpty("MORA_SCREENSHOTS")) {
                CSettingsSheet sheet(t.Doc(), &frame);
                sheet.show();
                Child<QTabWidget>(&sheet, "settingsTabs")->setCurrentIndex(4);
                CGuiTestStation::PumpFor(50);
                Save(&sheet, "settings-escalation");
                Child<QTabWidget>(&sheet, "settingsTabs")->setCurrentIndex(5);
                CGuiTestStation::PumpFor(50);
                Save(&sheet, "settings-watch");
            }
        }
        UseDictionary("en");
    }
};

QTEST_MAIN(EscalationWindowsTest)
#include "EscalationWindowsTest.moc"
