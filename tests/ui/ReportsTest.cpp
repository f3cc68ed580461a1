// Reports: the command line's files read back (CSV by Python's csv module, PDF by pdftotext) and
// its refusals, and the reports window over a database of known figures.

#include "WindowStoryHelpers.h"

#include "DbSchema.h"
#include "SqliteDb.h"

#include <QProcess>
#include <QtTest>

using namespace WindowStory;

namespace {

double Day(int month, int day, int hour = 0, int minute = 0) {
    return CDateTime::FromLocal(2024, month, day, hour, minute).Days();
}

// Two lifts of a customer whose name needs quoting in CSV: L1 tests every three days but for a
// gap of ten days, L2 sends nothing; three voice alarms of L1 acknowledged after 1, 2 and 10
// minutes.
void MakeDatabase(const std::string& file) {
    CSqliteDb db;
    QCOMPARE(db.Open(file, true), 0);
    CDbSchema::CreateMissingTables(db);
    for (const char* lift : {"L1", "L2"}) {
        CDbStmt add =
            db.Prepare("INSERT INTO ObjectInfo (IdCode, IdInfo, Days, Customer) VALUES (?1, ?2, 3, ?3)");
        add.Bind(1, lift).Bind(2, std::string("Lift \"") + lift + "\"").Bind(3, "Åkerlund & Söner, Malmö");
        add.Execute();
    }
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
    for (int day : {1, 4, 7, 17, 20, 23, 26, 29}) {
        alarm(6, 4, Day(6, day, 6), 0);
    }
    const int minutes[] = {1, 2, 10};
    for (int i = 0; i < 3; ++i) {
        alarm(3, 2, Day(6, 10, 10 + i), Day(6, 10, 10 + i, minutes[i]));
    }
}

struct SRun {
    int code = -1;
    QString errors;
};

SRun RunMora(const QStringList& arguments, const CTempDir& dir) {
    QProcess mora;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MORA_CONFIG_DIR"), QString::fromStdString(dir.Path()));
    mora.setProcessEnvironment(environment);
    mora.start(QStringLiteral(MORA_BINARY), arguments);
    if (!mora.waitForFinished(60000)) {
        mora.kill();
        mora.waitForFinished();
        return {};
    }
    return {mora.exitStatus() == QProcess::NormalExit ? mora.exitCode() : -2,
            QString::fromUtf8(mora.readAllStandardError())};
}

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
    void initTestCase() { QVERIFY(UseEnglish()); }
    void CommandLineWritesCsvAndPdfAndRefusesBadArguments();
};

void ReportsTest::CommandLineWritesCsvAndPdfAndRefusesBadArguments() {
    CTempDir dir;
    const std::string db = dir.File("MORA_10.mdb");
    MakeDatabase(db);
    const QString database = QString::fromStdString(db);
    const QStringList june = {"--from", "2024-06-01", "--to", "2024-06-30", "--database", database};

    // CSV in German, read back by Python's csv module: quoting, UTF-8, the exact figures.
    const QString csv = QString::fromStdString(dir.File("compliance.csv"));
    SRun run = RunMora(QStringList{"--report", "compliance", "--csv", csv, "--language", "de"} + june, dir);
    QCOMPARE(run.code, 0);
    const QString rows = Output(QStringLiteral("/usr/bin/python3"),
                                {"-c",
                                 "import csv,sys\n"
                                 "for r in csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline='')):\n"
                                 "  print('|'.join(r))",
                                 csv});
    const QStringList lines = rows.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith(QStringLiteral("ID-Code|")), qPrintable(lines[0]));
    QVERIFY2(lines[0].contains(QStringLiteral("Längste Lücke (Tage)")), qPrintable(lines[0]));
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
        QVERIFY(!QFile::exists(refused));
    }
    run = RunMora(QStringList{"--report", "activity", "--csv", "/nonexistent/folder/a.csv"} + june, dir);
    QVERIFY2(run.code == 1 && run.errors.contains(QStringLiteral("could not be written")),
             qPrintable(run.errors));
    run =
        RunMora(QStringList{"--report", "activity", "--from", "2024-06-01", "--to", "2024-06-30",
                            "--database", QString::fromStdString(dir.File("missing.mdb")), "--csv", refused},
                dir);
    QVERIFY2(run.code == 1 && !QFile::exists(refused), qPrintable(run.errors));
}

QTEST_MAIN(ReportsTest)
#include "ReportsTest.moc"
