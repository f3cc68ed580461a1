// Reports: the command line's files read back (CSV by Python's csv module, PDF by pdftotext) and
// its refusals, and the reports window over a database of known figures.

#include "WindowStoryHelpers.h"

#include "AddEditCustomerInfoDlg.h"
#include "AioSmtpServer.h"
#include "DbCustomerReport.h"
#include "DbSchema.h"
#include "GuiText.h"
#include "MailMgr.h"
#include "MainFrame.h"
#include "MonthlyReports.h"
#include "MsgSink.h"
#include "ReportPdf.h"
#include "ReportsDlg.h"
#include "Retranslate.h"
#include "SqliteDb.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <mutex>
#include <vector>

using namespace WindowStory;

namespace {

// The first day of the month the figures lie in: the window's station purges alarms older than
// a year, so its figures are of a recent month.
QDate g_first(2024, 6, 1);

// Day `day` of that month (32: the first of the next).
double Day(int day, int hour = 0, int minute = 0) {
    // Adds `day - 1` days to the month's first day and converts that local time to a count of
    // days, so one minute is 1/1440 and one hour is 1/24. For example, with June 2024, `Day(10,
    // 10, 2)` is 10 June at 10:02.
    const QDate date = g_first.addDays(day - 1);
    return CDateTime::FromLocal(date.year(), date.month(), date.day(), hour, minute).Days();
}

// Two lifts of a customer whose name needs quoting in CSV: L1 tests every three days but for a
// gap of ten days, L2 sends nothing; three voice alarms of L1 acknowledged after 1, 2 and 10
// minutes.
void MakeDatabase(const std::string& file) {
    CSqliteDb db;
    // On failure QCOMPARE returns from this helper only, so the calling test slot carries on with
    // whatever file exists.
    QCOMPARE(db.Open(file, true), 0);
    // The tables must exist before the inserts below, because they go straight to ObjectInfo and
    // AlarmInfo.
    CDbSchema::CreateMissingTables(db);
    for (const char* lift : {"L1", "L2"}) {
        // Days is 3 for each lift, which the PDF later shows as "test period 3 days". The quoted
        // IdInfo and the comma in the customer name both force quoting in the CSV.
        CDbStmt add =
            db.Prepare("INSERT INTO ObjectInfo (IdCode, IdInfo, Days, Customer) VALUES (?1, ?2, 3, ?3)");
        add.Bind(1, lift).Bind(2, std::string("Lift \"") + lift + "\"").Bind(3, "Åkerlund & Söner, Malmö");
        add.Execute();
    }
    // An `ack` of zero or less leaves AckTime NULL, as for the test alarms, which are never
    // acknowledged.
    auto alarm = [&db](int type, int status, double time, double ack) {
        CDbStmt add =
            db.Prepare("INSERT INTO AlarmInfo (IdCode, AlarmSource, AlarmType, OpFailType, AlarmStatus, "
                       "AlarmTime, AckTime, Text) VALUES ('L1', 1, ?1, 0, ?2, ?3, ?4, '')");
        add.Bind(1, type).Bind(2, status).Bind(3, time);
        if (ack > 0) {
            add.Bind(4, ack);
        } else {
            add.BindNull(4);
        }
        add.Execute();
    };
    // Test alarms (type 6, status 4) at 06:00. The step from day 7 to day 17 is the ten-day gap,
    // seen in the CSV as 8 tests and a longest gap of 10.0 from 2024-06-07 06:00 to 2024-06-17
    // 06:00.
    for (int day : {1, 4, 7, 17, 20, 23, 26, 29}) {
        alarm(6, 4, Day(day, 6), 0);
    }
    const int minutes[] = {1, 2, 10};
    // Voice alarms (type 3, status 2) at 10:00, 11:00 and 12:00 on day 10, acknowledged 1, 2 and
    // 10 minutes later. This gives the median of 2 minutes and the 90th percentile and worst of 10
    // that the handling report is checked for.
    for (int i = 0; i < 3; ++i) {
        alarm(3, 2, Day(10, 10 + i), Day(10, 10 + i, minutes[i]));
    }
}

// For the pictures of the user guide: thirty lifts of three customers over June, a few with a
// gap in their tests, and a month of alarms of several types.
void AddPictureData(const std::string& file) {
    CSqliteDb db;
    // Opens the file MakeDatabase has just filled, so these rows are added to L1 and L2.
    QCOMPARE(db.Open(file, false), 0);
    const char* streets[] = {"Storgatan", "Kungsgatan", "Hamngatan", "Södra vägen", "Östra Hamngatan"};
    const char* customers[] = {"Brf Solbacken", "Fastighets AB Norrport", "Åkerlund & Söner"};
    // A linear congruential generator with a fixed seed, so each run yields the same pictures. It
    // takes the bits above the sixteenth, reduced modulo `range`.
    unsigned seed = 7;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    // All inserts go into one transaction, committed only at the end of the function.
    CDbTransaction batch(db);
    for (int i = 1; i <= 30; ++i) {
        // Lift codes run from 1001 to 1030, and their streets and customers cycle by `i % 5` and
        // `i % 3`.
        const std::string lift = std::to_string(1000 + i);
        db.Prepare("INSERT INTO ObjectInfo (IdCode, IdInfo, Days, Customer) VALUES (?1, ?2, 3, ?3)")
            .Bind(1, lift)
            .Bind(2, std::string(streets[i % 5]) + " " + std::to_string(i))
            .Bind(3, customers[i % 3])
            .Execute();
        // Tests start at a random hour of day 1 and repeat every three days until Day(31). For
        // lift 1005 the condition is false at once, so it gets no tests at all.
        for (double t = Day(1, static_cast<int>(next(24))); t < Day(31) && i != 5; t += 3.0) {
            // Lifts 1003 and 1011 skip their tests between day 8 and day 16, which leaves a gap
            // longer than the test period.
            if ((i == 3 || i == 11) && t > Day(8) && t < Day(16)) {
                continue;
            }
            db.Prepare("INSERT INTO AlarmInfo (IdCode, AlarmSource, AlarmType, OpFailType, AlarmStatus, "
                       "AlarmTime, "
                       "Text) VALUES (?1, 1, 6, 0, 4, ?2, '')")
                .Bind(1, lift)
                .Bind(2, t)
                .Execute();
        }
    }
    // Picked by `next(9)`, so type 3 comes up three times as often as a single entry and type 8
    // twice as often.
    const int types[] = {3, 3, 3, 8, 8, 4, 7, 2, 1};
    for (int n = 0; n < 250; ++n) {
        // A random whole minute within the 43200 minutes (30 × 1440) that follow Day(1).
        const double t = Day(1) + next(30 * 1440) / 1440.0;
        // Acknowledged 20 to 919 seconds after the alarm. The ExecTime bound below is a further 60
        // to 3659 seconds after that.
        const double ack = t + (20 + next(900)) / 86400.0;
        db.Prepare(
              "INSERT INTO AlarmInfo (IdCode, AlarmSource, AlarmType, OpFailType, AlarmStatus, AlarmTime, "
              "AckTime, ExecTime, Text) VALUES (?1, 1, ?2, 0, 3, ?3, ?4, ?5, '')")
            .Bind(1, std::to_string(1001 + next(30)))
            .Bind(2, types[next(9)])
            .Bind(3, t)
            .Bind(4, ack)
            .Bind(5, ack + (60 + next(3600)) / 86400.0)
            .Execute();
    }
    batch.Commit();
}

// `code` stays -1 when the program timed out, and RunMora sets it to -2 when the program crashed.
// Neither can match an expected exit code of 0, 1 or 2.
struct SRun {
    int code = -1;
    QString errors;
};

// Runs the program with MORA_CONFIG_DIR set in its environment to the temporary folder's path, and
// returns its exit code and everything it wrote to standard error.
SRun RunMora(const QStringList& arguments, const CTempDir& dir) {
    QProcess mora;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MORA_CONFIG_DIR"), QString::fromStdString(dir.Path()));
    mora.setProcessEnvironment(environment);
    mora.start(QStringLiteral(MORA_BINARY), arguments);
    // After 60 seconds the process is killed and waited for before the QProcess goes out of scope.
    // The run is then reported with the default code -1.
    if (!mora.waitForFinished(60000)) {
        mora.kill();
        mora.waitForFinished();
        return {};
    }
    return {mora.exitStatus() == QProcess::NormalExit ? mora.exitCode() : -2,
            QString::fromUtf8(mora.readAllStandardError())};
}

// Returns only standard output. The exit code is not looked at, and a run that takes longer than
// 30 seconds gives an empty string.
QString Output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class ReportsTest : public QObject {
    Q_OBJECT
private slots:
    // The checks below compare English texts, so the dictionary must be English before any test
    // runs.
    void initTestCase() { QVERIFY(UseEnglish()); }
    void CommandLineWritesCsvAndPdfAndRefusesBadArguments();
    void WindowShowsTablesAndChartsExportsAndCancels();
    void MonthlyReportIsMailedWithItsPdfAndRetriedAfterAFailure();
};

void ReportsTest::CommandLineWritesCsvAndPdfAndRefusesBadArguments() {
    // Set again because the window test moves `g_first` to a recent month. The expected CSV and
    // PDF figures assume June 2024.
    g_first = QDate(2024, 6, 1);
    CTempDir dir;
    const std::string db = dir.File("MORA_10.mdb");
    MakeDatabase(db);
    const QString database = QString::fromStdString(db);
    const QStringList june = {"--from", "2024-06-01", "--to", "2024-06-30", "--database", database};

    // CSV in German, read back by Python's csv module: quoting, UTF-8, the exact figures.
    const QString csv = QString::fromStdString(dir.File("compliance.csv"));
    // With `--language de` the header comes out in German, while the data rows stay as checked
    // below.
    SRun run = RunMora(QStringList{"--report", "compliance", "--csv", csv, "--language", "de"} + june, dir);
    QCOMPARE(run.code, 0);
    // `utf-8-sig` strips a leading byte order mark, and `newline=''` lets the csv module handle
    // quoted fields itself. Joined with '|', the quotes and comma in the names come back exactly
    // as stored.
    const QString rows = Output(QStringLiteral("/usr/bin/python3"),
                                {"-c",
                                 "import csv,sys\n"
                                 "for r in csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline='')):\n"
                                 "  print('|'.join(r))",
                                 csv});
    const QStringList lines = rows.split('\n', Qt::SkipEmptyParts);
    // One header row and one row per lift.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith(QStringLiteral("ID-Code|")), qPrintable(lines[0]));
    QVERIFY2(lines[0].contains(QStringLiteral("Längste Lücke (Tage)")), qPrintable(lines[0]));
    // L2 sent no tests, so its longest gap covers the whole period: 30.0 days from 2024-06-01
    // 00:00 to 2024-07-01 00:00.
    QCOMPARE(lines[1], QStringLiteral("L2|Lift \"L2\"|Åkerlund & Söner, Malmö|3|0|30.0|2024-06-01 00:00|"
                                      "2024-07-01 00:00|0|10.0"));
    QCOMPARE(lines[2], QStringLiteral("L1|Lift \"L1\"|Åkerlund & Söner, Malmö|3|8|10.0|2024-06-07 06:00|"
                                      "2024-06-17 06:00|0|76.7"));

    // PDF: the charts as pages of their own, headed and numbered, then the table.
    const QString pdf = QString::fromStdString(dir.File("handling.pdf"));
    run = RunMora(QStringList{"--report", "handling", "--pdf", pdf, "--customer", "Åkerlund & Söner, Malmö"} +
                      june,
                  dir);
    QCOMPARE(run.code, 0);
    const QString text = Output(QStringLiteral("pdftotext"), {"-layout", pdf, "-"});
    // pdftotext ends each page with a form feed, so two of them mean two pages.
    QCOMPARE(text.count('\f'), 2);
    QVERIFY2(text.contains(QStringLiteral("Minutes to acknowledgement by alarm type")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Page 1 of 2")));
    QVERIFY(text.contains(QStringLiteral("Page 2 of 2")));
    QVERIFY(text.contains(QStringLiteral("Period: 2024-06-01 to 2024-06-30")));
    QVERIFY(text.contains(QStringLiteral("Customer: Åkerlund & Söner, Malmö")));
    // Voice: three alarms, median 2 minutes, 90th percentile and worst 10.
    QVERIFY2(text.contains(
                 QRegularExpression(QStringLiteral("Alarm type +Voice +3 +0 +0:02:00 +0:10:00 +0:10:00"))),
             qPrintable(text));
    const QString compliancePdf = QString::fromStdString(dir.File("compliance.pdf"));
    QCOMPARE(RunMora(QStringList{"--report", "compliance", "--pdf", compliancePdf} + june, dir).code, 0);
    const QString timelines = Output(QStringLiteral("pdftotext"), {"-layout", compliancePdf, "-"});
    QVERIFY(timelines.contains(QStringLiteral("Test alarms of L1 (Lift \"L1\"), test period 3 days")));
    QVERIFY(timelines.contains(QStringLiteral("Gap longer than the test period")));

    // Refusals: exit code 2 with the reason, and no file.
    const QString refused = QString::fromStdString(dir.File("refused.csv"));
    struct SCase {
        QStringList arguments;
        int code;
        const char* reason;
    };
    // Each case should be refused with exit code 2: the period runs backwards, ten years is too
    // long, 31 June is no date, the lift is unknown, or the report kind is unknown.
    const SCase cases[] = {
        {{"--report", "compliance", "--from", "2024-06-30", "--to", "2024-06-01"},
         2,
         "ends before it begins"},
        {{"--report", "activity", "--from", "2014-01-01", "--to", "2023-12-31"}, 2, "too long"},
        {{"--report", "activity", "--from", "2024-06-01", "--to", "2024-06-31"}, 2, "not a date"},
        {{"--report", "activity", "--from", "2024-06-01", "--to", "2024-06-30", "--lift", "NOPE"}, 2, "NOPE"},
        {{"--report", "speed", "--from", "2024-06-01", "--to", "2024-06-30"}, 2, "unknown report"},
    };
    for (const SCase& c : cases) {
        run = RunMora(c.arguments + QStringList{"--database", database, "--csv", refused}, dir);
        QVERIFY2(run.code == c.code && run.errors.contains(QLatin1String(c.reason)), qPrintable(run.errors));
        // Checked after every case, so a file left by one case cannot hide behind a later one.
        QVERIFY(!QFile::exists(refused));
    }
    // A file that cannot be written gives exit code 1, unlike the argument refusals above, which
    // give 2.
    run = RunMora(QStringList{"--report", "activity", "--csv", "/nonexistent/folder/a.csv"} + june, dir);
    QVERIFY2(run.code == 1 && run.errors.contains(QStringLiteral("could not be written")),
             qPrintable(run.errors));
    run =
        RunMora(QStringList{"--report", "activity", "--from", "2024-06-01", "--to", "2024-06-30",
                            "--database", QString::fromStdString(dir.File("missing.mdb")), "--csv", refused},
                dir);
    // A missing database file also exits with 1 and leaves no CSV.
    QVERIFY2(run.code == 1 && !QFile::exists(refused), qPrintable(run.errors));
}

void ReportsTest::WindowShowsTablesAndChartsExportsAndCancels() {
    // The first day of the month two months back, so the alarms still lie inside the station's
    // one-year purge limit.
    g_first = QDate::currentDate().addMonths(-2);
    g_first.setDate(g_first.year(), g_first.month(), 1);
    CStationFolder folder;
    const std::string db = folder.Dir().File("MORA_10.mdb");
    MakeDatabase(db);
    // Only when this variable names a folder does the test add the picture data and save
    // screenshots there.
    const QString pictures = QString::fromLocal8Bit(qgetenv("MORA_REPORT_WINDOW_PNG"));
    if (!pictures.isEmpty()) {
        AddPictureData(db);
    }
    QVERIFY(folder.Start());
    // The dialog already exists as a child of the main frame before the menu command shows it.
    auto* window = folder.Station().Frame().findChild<CReportsDlg*>();
    QVERIFY(window != nullptr);
    // Opened from the Options menu, as the operator does (the tool bar button is the same action).
    QAction* command = folder.Station().Frame().findChild<QAction*>(QStringLiteral("ID_OPTIONS_REPORTS"));
    QVERIFY(command != nullptr);
    command->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->findChild<QDateEdit*>(QStringLiteral("fromDate"))->setDate(g_first);
    window->findChild<QDateEdit*>(QStringLiteral("toDate"))->setDate(g_first.addDays(29));
    auto* table = window->findChild<QTableView*>(QStringLiteral("reportTable"));
    auto* chart = window->findChild<QChartView*>(QStringLiteral("reportChart"));
    auto* show = window->findChild<QPushButton*>(QStringLiteral("showButton"));
    auto* kind = window->findChild<QComboBox*>(QStringLiteral("reportKind"));
    // The window takes a finished run in on its own timer, and shows it at once.
    auto done = [window] { return window->Run().CanStart(); };

    show->click();
    QVERIFY(WaitFor([&] { return done() && table->model()->rowCount() > 0; }));
    // The two lifts of MakeDatabase, plus 30 more when the picture data is present.
    const int liftRows = pictures.isEmpty() ? 2 : 32;
    QCOMPARE(table->model()->rowCount(), liftRows);
    // In both data sets the first row is the lift that sent no tests: L2, or 1005.
    QCOMPARE(table->model()->index(0, 0).data().toString(),
             pictures.isEmpty() ? QStringLiteral("L2") : "1005");
    // The chosen lift's timeline: its gap of ten days in red beside the test points.
    table->selectRow(1);
    // Selecting a row starts a new run, so the wait is for `done` as well as for both series.
    QVERIFY(WaitFor([&] { return done() && chart->chart()->series().size() == 2; }));
    QVERIFY(chart->chart()->title().contains(table->model()->index(1, 0).data().toString()));

    kind->setCurrentIndex(static_cast<int>(EReportKind::Activity));
    show->click();
    // Waiting for the request kind keeps the finished compliance result from passing for the
    // activity one.
    QVERIFY(WaitFor([&] { return done() && window->Run().Data().Request.Kind == EReportKind::Activity; }));
    QCOMPARE(chart->chart()->series().size(), 1);
    // Without picture data, activity falls on 9 days: the eight test days plus day 10 with the
    // voice alarms. With the picture data, each of the 30 days has some.
    QCOMPARE(table->model()->rowCount(), pictures.isEmpty() ? 9 : 30);
    const QString csv = QString::fromStdString(folder.Dir().File("activity.csv"));
    QVERIFY(window->ExportCsv(csv));
    const std::string written = CTempDir::ReadFile(Gui::S(csv));
    // A UTF-8 byte order mark, CRLF line ends, and on the first day the single 06:00 test of L1
    // with no voice alarm.
    const std::string first = "\xEF\xBB\xBF"
                              "Date,Voice,Test,Total\r\n" +
                              Gui::S(g_first.toString(Qt::ISODate)) + ",0,1,1\r\n";
    // The first line is checked only without picture data, because the random alarms change day
    // one's counts.
    QVERIFY2(written.rfind(first, 0) == 0 || !pictures.isEmpty(), written.c_str());
    QVERIFY(window->ExportPdf(QString::fromStdString(folder.Dir().File("activity.pdf"))));

    // One lift, not yet named: nothing to show, rather than every lift.
    auto* scope = window->findChild<QComboBox*>(QStringLiteral("scope"));
    // Scope 1 asks for a single lift, and with its key still empty the Show button is disabled.
    scope->setCurrentIndex(1);
    QVERIFY(!show->isEnabled());
    // A key padded with spaces is enough to enable Show again.
    window->findChild<QLineEdit*>(QStringLiteral("scopeKey"))->setText(QStringLiteral(" L2 "));
    QVERIFY(show->isEnabled());
    // Set back to every lift before the next run.
    scope->setCurrentIndex(0);

    // Cancelled at once, the window is free again and keeps what it showed.
    kind->setCurrentIndex(static_cast<int>(EReportKind::Handling));
    show->click();
    // Cancelled straight after the click, before the run can finish. The checks below rely on the
    // window then keeping the Activity result.
    window->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    QVERIFY(show->isEnabled());
    QCOMPARE(window->Run().Data().Request.Kind, EReportKind::Activity);

    if (pictures.isEmpty()) {
        return;
    }
    // The pictures: each report in each language.
    window->resize(1200, 760);
    std::string language = "en";
    // `language` still holds the language being left when RetranslateWindows is called, and only
    // then becomes the new one used in the file names.
    for (const char* next : {"en", "de", "fr", "se"}) {
        CDictionary::Instance().SetLanguage(next);
        Gui::RetranslateWindows(CDictionary::Instance(), language);
        language = next;
        for (EReportKind report : {EReportKind::Compliance, EReportKind::Handling, EReportKind::Activity}) {
            kind->setCurrentIndex(static_cast<int>(report));
            // Waits for any earlier run to end before clicking Show.
            QVERIFY(WaitFor(done));
            show->click();
            QVERIFY(WaitFor([&] { return done() && window->Run().Data().Request.Kind == report; }));
            if (report == EReportKind::Compliance) {
                // The compliance picture shows a lift's timeline, so the wait is for more than the
                // single series.
                table->selectRow(3);
                QVERIFY(WaitFor([&] { return done() && chart->chart()->series().size() > 1; }));
            }
            // Gives the event loop 200 ms before the window is grabbed.
            QTest::qWait(200);
            const char* names[] = {"compliance", "handling", "activity"};
            window->grab().save(pictures + QStringLiteral("/report-%1-%2.png")
                                               .arg(QLatin1String(names[static_cast<int>(report)]),
                                                    QString::fromStdString(language)));
        }
        const std::string address = "owner@example.com; facility@example.com";
        // The customer dialog is shown with two addresses separated by a semicolon and saved as a
        // picture for each language.
        CAddEditCustomerInfoDlg customer(true, "Åkerlund & Söner", "Malmö", window, &address);
        customer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&customer));
        customer.grab().save(pictures +
                             QStringLiteral("/customer-dialog-%1.png").arg(QString::fromStdString(language)));
    }
    // Set back to English for the test that follows.
    CDictionary::Instance().SetLanguage("en");
}

namespace {

// The mail handler's results, as the user-interface queue would get them.
class CResultSink : public IMsgSink {
public:
    // Guarded by the mutex because NextResult reads the list inside WaitFor while messages are
    // being put.
    void PutMsg(MsgPtr msg) override {
        std::lock_guard guard(m_lock);
        m_msgs.push_back(std::move(msg));
    }
    // The next result of a report mail, waiting for it.
    std::unique_ptr<CMailHandlerMsg> NextResult() {
        std::unique_ptr<CMailHandlerMsg> result;
        WaitFor([&] {
            std::lock_guard guard(m_lock);
            for (auto it = m_msgs.begin(); it != m_msgs.end(); ++it) {
                auto* mail = dynamic_cast<CMailHandlerMsg*>(it->get());
                if (mail != nullptr && !mail->Sender.empty() &&
                    mail->Code >= CMailHandlerMsg::MHM_STATUS_SEND_OK) {
                    // Released first so that erasing the vector entry does not delete the message
                    // that `result` now owns.
                    it->release();
                    result.reset(mail);
                    m_msgs.erase(it);
                    return true;
                }
            }
            return false;
        });
        return result;
    }

private:
    std::mutex m_lock;
    std::vector<MsgPtr> m_msgs;
};

} // namespace

void ReportsTest::MonthlyReportIsMailedWithItsPdfAndRetriedAfterAFailure() {
    g_first = QDate(2024, 6, 1);
    CTempDir dir;
    const std::string file = dir.File("MORA_10.mdb");
    MakeDatabase(file);
    CSqliteDb db;
    QCOMPARE(db.Open(file), 0);
    const std::string customer = "Åkerlund & Söner, Malmö";
    // One customer with both lifts and one customer with none, so that only one mail is due.
    CDbCustomerReport(db).SetAddress(customer, "owner@example.com");
    CDbCustomerReport(db).SetAddress("No Lifts AB", "nolifts@example.com");

    SSettingsValues settings;
    settings.MonthlyReportEnabled = 1;
    settings.SendMailServer = "127.0.0.1";
    // Port 1 makes the first send fail, which exercises the retry path.
    settings.MailPortNumber = 1; // nothing listens: the first try fails
    settings.MailAccountName = "mora.example.com";
    settings.MailSenderAddress = "mora@example.com";
    settings.MailHeader1 = "Brennvik Larmcentral";
    CRecordingFrontEnd frontEnd;
    CMailMgr mail;
    mail.Init(frontEnd, settings);
    CResultSink results;
    QVERIFY(mail.Start(&results));
    CFakeClock clock;
    // Half past midnight on 1 July, so June 2024 is the month whose reports are due.
    clock.SetNow(SLocalTime{2024, 7, 1, 0, 30, 0, 0, 0});
    CMonthlyReports monthly(frontEnd, clock);
    CReportPdfMaker maker;
    monthly.SetPdfMaker(&maker);

    monthly.OnHourlyTick(db, settings, mail.Handler());
    // Pending counts one mail, because the customer without lifts is not sent one.
    QCOMPARE(monthly.Pending(), 1u); // the customer without lifts gets nothing
    std::unique_ptr<CMailHandlerMsg> result = results.NextResult();
    QVERIFY(result && monthly.OnMailResult(db, *result));
    QVERIFY2(frontEnd.systemInfo.back().text.find("tried again at the next hour") != std::string::npos,
             frontEnd.systemInfo.back().text.c_str());
    // After the failure both customers are still due for 202406 (year × 100 + month).
    QCOMPARE(CDbCustomerReport(db).Due(202406).size(), 2u);

    // The next hour the server is there.
    CAioSmtpServer server(dir.Path());
    QVERIFY2(server.Running(), server.Error().c_str());
    settings.MailPortNumber = server.Port();
    // An hour later, with the port now pointing at the running server.
    clock.SetNow(SLocalTime{2024, 7, 1, 1, 30, 0, 0, 0});
    monthly.OnHourlyTick(db, settings, mail.Handler());
    result = results.NextResult();
    QVERIFY(result && monthly.OnMailResult(db, *result));
    QCOMPARE(result->Code, CMailHandlerMsg::MHM_STATUS_SEND_OK);
    // The mail arrives as JSON, with fields for recipients, subject, body and base64 attachments.
    const nlohmann::json received = server.WaitMail(1);
    QVERIFY(!received.is_null());
    QCOMPARE(received["rcpt_tos"][0].get<std::string>(), std::string("owner@example.com"));
    QCOMPARE(received["subject"].get<std::string>(),
             std::string("Brennvik Larmcentral: test-alarm compliance of your lifts, 2024-06"));
    QVERIFY(received["body"].get<std::string>().find("your 2 lifts for 2024-06") != std::string::npos);
    QCOMPARE(received["attachments"].size(), 1u);
    const auto& attachment = received["attachments"][0];
    QCOMPARE(attachment["filename"].get<std::string>(), std::string("compliance-2024-06.pdf"));
    QCOMPARE(attachment["content_type"].get<std::string>(), std::string("application/pdf"));
    const QString pdf = QString::fromStdString(dir.File("received.pdf"));
    QFile out(pdf);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The attachment is decoded to a file so that pdftotext can read it back like the command-line
    // PDFs.
    out.write(QByteArray::fromBase64(QByteArray::fromStdString(attachment["base64"].get<std::string>())));
    out.close();
    const QString text = Output(QStringLiteral("pdftotext"), {"-layout", pdf, "-"});
    QVERIFY2(text.contains(QStringLiteral("Brennvik Larmcentral \u2014 Test-alarm compliance")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Period: 2024-06-01 to 2024-06-30")));
    QVERIFY(text.contains(QStringLiteral("Customer: Åkerlund & Söner, Malmö")));
    // The L1 row with its longest gap of 10.0 days starting 2024-06-07 06:00.
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("L1 +Lift \"L1\" .* 10\\.0 +2024-06-07 06:00"))));

    // Sent once: a later tick of the month sends nothing more.
    QVERIFY(CDbCustomerReport(db).Due(202406).size() == 1u); // the customer without lifts
    clock.SetNow(SLocalTime{2024, 7, 1, 2, 30, 0, 0, 0});
    monthly.OnHourlyTick(db, settings, mail.Handler());
    // Another tick in the same month queues nothing.
    QCOMPARE(monthly.Pending(), 0u);
    mail.Stop();
    // The mail manager is stopped before counting, and the server holds exactly the one mail.
    QCOMPARE(server.StoredCount(), 1);
}

QTEST_MAIN(ReportsTest)
#include "ReportsTest.moc"
