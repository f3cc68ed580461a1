/*
 * Tests CDatabaseMgr, which probes the configured folder for the database file and asks the front
 * end through dialogs what to do when the file is missing, damaged, or replaced by version-1
 * files. It then creates or converts the database and starts the handler. Each test gets a
 * temporary data folder, a separate temporary settings folder, a recording front end with scripted
 * dialog and folder-picker answers, and a worker fake clock. Probe tests use a throwaway manager.
 * Start tests call Init and then Start, and read back the dialogs, progress lines, beeps and
 * message boxes the front end recorded, along with the files left on disk.
 */
#include "DatabaseMgr.h"
#include "DatabaseFixture.h"
#include "DbConvert.h"
#include "Settings.h"

#include <filesystem>
#include <fstream>
#include <sqlite3.h>

namespace fs = std::filesystem;

namespace {

using Answer = IFrontEnd::EDbMgrAnswer;

class DatabaseMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseEnglishDictionary();
        // The settings folder is redirected before anything loads or saves settings, so the save
        // checked in the path-change test lands in a temporary folder.
        m_settingsDir.UseAsSettingsFolder();
        m_settings.DatabasePath = Folder();
    }
    std::string Folder() const { return m_dir.Path() + "/"; }
    std::string File() const { return m_dir.File("MORA_10.mdb"); }
    void CreateDatabase(const std::string& folder) {
        CRecordingFrontEnd quiet;
        // A separate silent front end keeps creation's dialogs and progress out of m_frontEnd.
        CDbConvert convert(quiet, folder, "Tester");
        ASSERT_TRUE(convert.CreateDatabase());
    }
    CDatabaseMgr::EProbe Probe(const std::string& folder) {
        // A fresh manager per call, destroyed when Probe returns.
        CDatabaseMgr mgr(m_frontEnd, m_clock);
        return mgr.Probe(folder);
    }
    static std::string Bytes(const std::string& path) { return CTempDir::ReadFile(path); }

    CTempDir m_dir;
    CTempDir m_settingsDir;
    CRecordingFrontEnd m_frontEnd;
    CWorkerFakeClock m_clock;
    CSettings m_settings;
    CRecordingSink m_sink;
};

} // namespace

TEST_F(DatabaseMgrTest, ProbeTellsTheOutcomesApartAndNeverCreatesAFile) {
    // Neither a missing folder nor an empty folder may be created or filled by probing.
    EXPECT_EQ(Probe(m_dir.Path() + "/missing/"), CDatabaseMgr::PROBE_NO_FOLDER);
    EXPECT_FALSE(fs::exists(m_dir.Path() + "/missing"));
    EXPECT_EQ(Probe(Folder()), CDatabaseMgr::PROBE_NO_FILE);
    EXPECT_FALSE(fs::exists(File()));

    // Only one of the two version-1 files is not enough.
    CTempDir::WriteFile(m_dir.File("IdInfo.dat"), "00001234:Lift\n");
    EXPECT_EQ(Probe(Folder()), CDatabaseMgr::PROBE_NO_FILE);
    CTempDir::WriteFile(m_dir.File("EventSave.dat"), "");
    // Both version-1 files must exist, even if one is empty.
    EXPECT_EQ(Probe(Folder()), CDatabaseMgr::PROBE_VERSION1_FILES);
    EXPECT_FALSE(fs::exists(File()));

    CreateDatabase(Folder());
    EXPECT_EQ(Probe(Folder()), CDatabaseMgr::PROBE_OPENED);
}

TEST_F(DatabaseMgrTest, FilesThatAreNotDatabasesAreToldApartAndLeftAlone) {
    // Random bytes.
    std::string noise(8192, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) {
        // A fixed, repeatable pattern of byte values from 0 to 250, so the file can be compared
        // byte for byte afterwards.
        noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    }
    CTempDir::WriteFile(File(), noise);
    std::string error;
    {
        CDatabaseMgr mgr(m_frontEnd, m_clock);
        EXPECT_EQ(mgr.Probe(Folder(), &error), CDatabaseMgr::PROBE_NOT_A_DATABASE);
    }
    // The engine's own message comes back through the optional out-parameter.
    EXPECT_EQ(error, "file is not a database");
    EXPECT_EQ(Bytes(File()), noise);

    // An empty file is an empty database to the engine, but has none of our tables.
    CTempDir::WriteFile(File(), "");
    EXPECT_EQ(Probe(Folder()), CDatabaseMgr::PROBE_NOT_A_DATABASE);
    // Size 0 afterwards shows that probing wrote nothing into the empty file.
    EXPECT_EQ(fs::file_size(File()), 0u);

    // A real database cut short.
    fs::remove(File());
    CreateDatabase(Folder());
    {
        CSqliteDb db;
        ASSERT_EQ(db.Open(File()), SQLITE_OK);
        // In rollback-journal mode the whole database is in the one file with no -wal file beside
        // it, so cutting it to its first 100 bytes damages the database itself. The size check
        // ensures most of it is cut away.
        db.Exec("PRAGMA journal_mode=DELETE");
    }
    const std::string whole = Bytes(File());
    ASSERT_GT(whole.size(), 8192u);
    CTempDir::WriteFile(File(), whole.substr(0, 100));
    EXPECT_EQ(Probe(Folder()), CDatabaseMgr::PROBE_NOT_A_DATABASE);

    // A folder where the file should be: something else is wrong.
    fs::remove(File());
    // A directory at the file's path is neither missing nor a database, so it maps to the
    // other-error outcome.
    fs::create_directory(File());
    EXPECT_EQ(Probe(Folder()), CDatabaseMgr::PROBE_OTHER_ERROR);
}

TEST_F(DatabaseMgrTest, ALockedFileIsAnotherFailure) {
    CreateDatabase(Folder());
    // Another connection holds the file exclusively (as another process would).
    CSqliteDb other;
    ASSERT_EQ(other.Open(File()), SQLITE_OK);
    // In rollback-journal mode an exclusive transaction keeps other connections from reading,
    // which WAL mode would allow; exclusive locking mode keeps the lock held.
    other.Exec("PRAGMA journal_mode=DELETE");
    other.Exec("PRAGMA locking_mode=EXCLUSIVE");
    other.Exec("BEGIN EXCLUSIVE");
    std::string error;
    CDatabaseMgr mgr(m_frontEnd, m_clock);
    EXPECT_EQ(mgr.Probe(Folder(), &error), CDatabaseMgr::PROBE_OTHER_ERROR);
    EXPECT_EQ(error, "database is locked");
    other.Exec("COMMIT");
}

TEST_F(DatabaseMgrTest, MissingFileCreateEmptyAndStart) {
    // CreateEmpty answers the no-database dialog and Ok answers the created dialog, giving the two
    // dialogs checked below.
    m_frontEnd.dbAnswers = {Answer::CreateEmpty, Answer::Ok};
    m_settings.KeepAirMonths = 12;
    m_settings.UseCidPhoneNumber = 1;
    CDatabaseMgr mgr(m_frontEnd, m_clock);
    mgr.Init(m_settings, "Anna");
    ASSERT_TRUE(mgr.Start(&m_sink));
    ASSERT_EQ(m_frontEnd.dbDialogs.size(), 2u);
    EXPECT_EQ(m_frontEnd.dbDialogs[0].mode, CDatabaseMgr::DLG_NO_DATABASE);
    EXPECT_EQ(
        m_frontEnd.dbDialogs[0].lines,
        (std::vector<std::string>{"No Database found at the path:", Folder(),
                                  "Select action and click <OK>, or click <Cancel> to end the program"}));
    EXPECT_EQ(m_frontEnd.dbDialogs[1].mode, CDatabaseMgr::DLG_CREATED);
    ASSERT_GE(m_frontEnd.dbProgress.size(), 2u);
    EXPECT_EQ(m_frontEnd.dbProgress[0], "Click <OK> to start the program...");
    EXPECT_EQ(m_frontEnd.dbProgress[1], "Database successfully created...");
    EXPECT_EQ(m_frontEnd.beeps, (std::vector<IFrontEnd::EBeep>{IFrontEnd::EBeep::Plain}));

    EXPECT_TRUE(mgr.Handler().IsRunning());
    // The test expects 360 purge days from KeepAirMonths 12, and the caller-ID flag from the
    // setting value 1.
    EXPECT_EQ(mgr.Handler().PurgeDays(), 360u);
    EXPECT_TRUE(mgr.Handler().UseCidPhoneNumber());
    EXPECT_FALSE(mgr.Handler().TestAlarmFilter());
    for (const char* table : {"ObjectInfo", "CustomerInfo", "MailInfo", "SmsNumberInfo", "AlarmInfo"}) {
        EXPECT_TRUE(mgr.Database().HasTable(table)) << table;
    }
    // The handler serves requests on the opened database.
    auto object = std::make_unique<CObjectInfoMsg>(MsgKind::DB_OBJECT_ADD);
    object->IdCode = "1";
    mgr.Handler().ProcessRequest(std::move(object));
    // The reply comes through the running handler to m_sink, and Stop must then close the
    // database.
    ASSERT_TRUE(m_sink.WaitFor(1));
    EXPECT_TRUE(mgr.Stop());
    EXPECT_FALSE(mgr.Database().IsOpen());
    EXPECT_TRUE(m_frontEnd.messageBoxes.empty());
}

TEST_F(DatabaseMgrTest, CancelEndsTheProgram) {
    CDatabaseMgr mgr(m_frontEnd, m_clock);
    mgr.Init(m_settings, "Anna");
    // No answers are scripted. Start returns false without creating the file or starting the
    // handler.
    EXPECT_FALSE(mgr.Start(&m_sink));
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_FALSE(mgr.Handler().IsRunning());
}

TEST_F(DatabaseMgrTest, MissingFolderAndAPickedFolderWithADatabase) {
    CTempDir other;
    CreateDatabase(other.Path() + "/");
    m_settings.DatabasePath = m_dir.Path() + "/gone/";
    // The folder picker returns a path without a trailing '/', and the stored path must gain one.
    // Only one dialog appears because the picked folder already holds a database.
    m_frontEnd.dbAnswers = {Answer::ChangePath};
    m_frontEnd.browseAnswers = {other.Path()};
    CDatabaseMgr mgr(m_frontEnd, m_clock);
    mgr.Init(m_settings, "Anna");
    ASSERT_TRUE(mgr.Start(&m_sink));
    ASSERT_EQ(m_frontEnd.dbDialogs.size(), 1u);
    EXPECT_EQ(m_frontEnd.dbDialogs[0].mode, CDatabaseMgr::DLG_NO_FOLDER);
    EXPECT_EQ(m_frontEnd.dbDialogs[0].lines[0], "The current path:");
    EXPECT_EQ(m_frontEnd.dbDialogs[0].lines[2], "to the Database does not exist!");
    EXPECT_EQ(m_frontEnd.browseTitles, (std::vector<std::string>{"Select the folder for the Database file"}));
    EXPECT_EQ(m_settings.DatabasePath, other.Path() + "/");
    // And it was saved.
    CSettings reloaded;
    // A fresh CSettings loading from the redirected folder shows that Start saved the new path.
    reloaded.Load();
    EXPECT_EQ(reloaded.DatabasePath, other.Path() + "/");
    EXPECT_TRUE(mgr.Stop());
}

TEST_F(DatabaseMgrTest, ACancelledPickerAsksAgainForTheSameFolder) {
    m_frontEnd.dbAnswers = {Answer::ChangePath, Answer::Cancel};
    CDatabaseMgr mgr(m_frontEnd, m_clock);
    mgr.Init(m_settings, "Anna");
    EXPECT_FALSE(mgr.Start(&m_sink));
    ASSERT_EQ(m_frontEnd.dbDialogs.size(), 2u);
    EXPECT_EQ(m_frontEnd.dbDialogs[1].mode, CDatabaseMgr::DLG_NO_DATABASE);
    // After the cancelled picker, the same no-database dialog comes back with the unchanged folder
    // as its second line.
    EXPECT_EQ(m_frontEnd.dbDialogs[1].lines[1], Folder());
}

TEST_F(DatabaseMgrTest, DamagedDatabaseOffersOnlyAnotherPath) {
    CTempDir::WriteFile(File(), std::string(4096, 'x'));
    // A create answer is not offered here: the dialog asks again.
    m_frontEnd.dbAnswers = {Answer::CreateEmpty, Answer::Cancel};
    CDatabaseMgr mgr(m_frontEnd, m_clock);
    mgr.Init(m_settings, "Anna");
    EXPECT_FALSE(mgr.Start(&m_sink));
    ASSERT_EQ(m_frontEnd.dbDialogs.size(), 2u);
    EXPECT_EQ(m_frontEnd.dbDialogs[0].mode, CDatabaseMgr::DLG_DAMAGED);
    EXPECT_EQ(m_frontEnd.dbDialogs[0].lines[0],
              "The Database Manager has found an error in the Database at the path:");
    // The damaged file must be left byte for byte as it was.
    EXPECT_EQ(Bytes(File()), std::string(4096, 'x'));
}

TEST_F(DatabaseMgrTest, VersionOneFilesAreCopiedIntoANewDatabase) {
    CTempDir::WriteFile(m_dir.File("IdInfo.dat"), "00001234:Lift one\x1f"
                                                  "7\n");
    CTempDir::WriteFile(m_dir.File("EventSave.dat"), "1\n2\n00001234\nLift one\n0\n\n1700000000\n1\nHelp\n");
    m_frontEnd.dbAnswers = {Answer::CreateAndCopy, Answer::Ok};
    CDatabaseMgr mgr(m_frontEnd, m_clock);
    mgr.Init(m_settings, "Anna");
    ASSERT_TRUE(mgr.Start(&m_sink));
    EXPECT_EQ(m_frontEnd.dbDialogs[0].mode, CDatabaseMgr::DLG_VERSION1);
    EXPECT_EQ(m_frontEnd.dbProgress[0], "Click <OK> to start the program...");
    EXPECT_EQ(m_frontEnd.dbProgress[1], "Database successfully created and copied...");
    // The checks fix the order of the recorded progress lines, with the AlarmInfo line recorded
    // before the ObjectInfo line.
    EXPECT_EQ(m_frontEnd.dbProgress[2], "Copying AlarmInfo Data...");
    EXPECT_EQ(m_frontEnd.dbProgress[3], "Copying ObjectInfo Data...");
    {
        // The copied alarm row must carry the operator name given to Init as its ExecOperator.
        CDbStmt stmt =
            mgr.Database().Prepare("SELECT count(*) FROM AlarmInfo WHERE ExecOperator = 'Anna'");
        ASSERT_TRUE(stmt.Step());
        EXPECT_EQ(stmt.Int(0), 1);
    }
    EXPECT_TRUE(mgr.Stop());
}

TEST_F(DatabaseMgrTest, AFailedCopyIsReportedAndOfferedAgainAtTheNextStart) {
    const std::string objects = "00001234:Lift one\n";
    CTempDir::WriteFile(m_dir.File("IdInfo.dat"), objects);
    // The alarm history cannot be read to its end (a name that opens but cannot be read).
    fs::create_directory(m_dir.File("EventSave.dat"));
    m_frontEnd.dbAnswers = {Answer::CreateAndCopy, Answer::Ok};
    {
        CDatabaseMgr mgr(m_frontEnd, m_clock);
        mgr.Init(m_settings, "Anna");
        EXPECT_FALSE(mgr.Start(&m_sink));
    }
    ASSERT_EQ(m_frontEnd.dbDialogs.size(), 2u);
    EXPECT_EQ(m_frontEnd.dbDialogs[1].mode, CDatabaseMgr::DLG_FAILED);
    EXPECT_EQ(m_frontEnd.dbProgress[0], "Click <OK> to end the program...");
    EXPECT_EQ(m_frontEnd.dbProgress[1], "Error Creating Database and copying data...");
    EXPECT_EQ(m_frontEnd.beeps, (std::vector<IFrontEnd::EBeep>{IFrontEnd::EBeep::Exclamation}));
    ASSERT_EQ(m_frontEnd.messageBoxes.size(), 1u);
    EXPECT_EQ(m_frontEnd.messageBoxes[0].text, m_dir.File("EventSave.dat") + ": Is a directory");
    // No half-filled database is left to open silently; the old files are as they were.
    EXPECT_FALSE(fs::exists(File()));
    EXPECT_FALSE(fs::exists(File() + "-wal"));
    EXPECT_EQ(Bytes(m_dir.File("IdInfo.dat")), objects);
    EXPECT_EQ(Probe(Folder()), CDatabaseMgr::PROBE_VERSION1_FILES);
}

TEST_F(DatabaseMgrTest, AFailedCreationEndsTheProgram) {
    // A folder that exists but where no file can be made, even by root.
    m_settings.DatabasePath = "/proc/";
    m_frontEnd.dbAnswers = {Answer::CreateEmpty, Answer::Ok};
    CDatabaseMgr mgr(m_frontEnd, m_clock);
    mgr.Init(m_settings, "Anna");
    EXPECT_FALSE(mgr.Start(&m_sink));
    ASSERT_EQ(m_frontEnd.dbDialogs.size(), 2u);
    EXPECT_EQ(m_frontEnd.dbDialogs[1].mode, CDatabaseMgr::DLG_FAILED);
    EXPECT_EQ(m_frontEnd.dbProgress[0], "Click <OK> to end the program...");
    EXPECT_EQ(m_frontEnd.dbProgress[1], "Error Creating Database...");
    // The same error line is recorded twice.
    EXPECT_EQ(m_frontEnd.dbProgress[2], "Error Creating Database...");
    EXPECT_EQ(m_frontEnd.beeps, (std::vector<IFrontEnd::EBeep>{IFrontEnd::EBeep::Exclamation}));
}

TEST_F(DatabaseMgrTest, AnUnusableFileIsExplainedBeforeTheProgramEnds) {
    fs::create_directory(File());
    CDatabaseMgr mgr(m_frontEnd, m_clock);
    mgr.Init(m_settings, "Anna");
    EXPECT_FALSE(mgr.Start(&m_sink));
    EXPECT_TRUE(m_frontEnd.dbDialogs.empty());
    ASSERT_EQ(m_frontEnd.messageBoxes.size(), 1u);
    // rfind with position 0 is a starts-with test: the text begins with "CDatabaseMgr::Start: ",
    // then the file path and ": ".
    EXPECT_EQ(m_frontEnd.messageBoxes[0].text.rfind("CDatabaseMgr::Start: " + File() + ": ", 0), 0u);
}

TEST_F(DatabaseMgrTest, AFolderWithoutItsTrailingSeparatorStillHoldsTheFile) {
    CreateDatabase(m_dir.Path()); // typed in by hand, without the '/'
    EXPECT_TRUE(fs::exists(File()));
    // The file must land inside the folder, not beside it under the folder name joined to the file
    // name.
    EXPECT_FALSE(fs::exists(m_dir.Path() + "MORA_10.mdb"));
    EXPECT_EQ(Probe(m_dir.Path()), CDatabaseMgr::PROBE_OPENED);
}

TEST_F(DatabaseMgrTest, VersionOneFilesAreFoundAndCopiedInAFolderTypedWithoutItsSeparator) {
    CTempDir::WriteFile(m_dir.File("IdInfo.dat"), "00001234:Lift one\n");
    CTempDir::WriteFile(m_dir.File("EventSave.dat"), "1\n2\n00001234\nLift one\n0\n\n1700000000\n1\nHelp\n");
    m_settings.DatabasePath = m_dir.Path();
    m_frontEnd.dbAnswers = {Answer::CreateAndCopy, Answer::Ok};
    CDatabaseMgr mgr(m_frontEnd, m_clock);
    mgr.Init(m_settings, "Anna");
    ASSERT_TRUE(mgr.Start(&m_sink));
    EXPECT_EQ(m_frontEnd.dbDialogs[0].mode, CDatabaseMgr::DLG_VERSION1);
    EXPECT_EQ(m_frontEnd.dbProgress[1], "Database successfully created and copied...");
    // Both tables hold exactly one row after copying from the folder typed without its separator.
    for (const char* table : {"ObjectInfo", "AlarmInfo"}) {
        CDbStmt stmt = mgr.Database().Prepare(std::string("SELECT count(*) FROM ") + table);
        ASSERT_TRUE(stmt.Step());
        EXPECT_EQ(stmt.Int(0), 1) << table;
    }
    EXPECT_TRUE(mgr.Stop());
    EXPECT_TRUE(fs::exists(File()));
}
