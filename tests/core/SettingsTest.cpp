/*
 * Tests CSettings, which loads its values from a JSON store in the settings folder and writes them
 * back. The tests cover defaults, tolerance of wrong or oversized values, whole and single-key
 * saves, failed writes and corrupt files. They also check which restart groups a change marks, the
 * string and number value wrapper over the same store, and the mapping of key paths and serial
 * ports to files. Each test gets its own temporary folder and reads or writes Settings.json
 * directly to see what was stored.
 */
#include "Settings.h"
#include "Paths.h"
#include "RegistryValue.h"
#include "SettingsStore.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Each test gets a fresh temporary folder, so no store file is left over from another test.
class SettingsTest : public ::testing::Test {
protected:
    // The temporary folder serves as both the settings folder and the working directory, and the
    // working directory is what the default DatabasePath resolves to.
    void SetUp() override {
        dir.UseAsSettingsFolder();
        dir.Enter();
    }
    std::string StoreFile() const { return dir.File("Settings.json"); }
    // Parsing throws when the file is missing or not valid JSON, which fails the test.
    json Stored() const { return json::parse(CTempDir::ReadFile(StoreFile())); }
    void Store(const json& j) const { CTempDir::WriteFile(StoreFile(), j.dump()); }

    CTempDir dir;
};

} // namespace

// Loading an empty store succeeds, and it must not create a file just by reading defaults.
TEST_F(SettingsTest, AnEmptyStoreGivesTheDefaultsAndWritesNothing) {
    CSettings s;
    EXPECT_TRUE(s.Load());
    SSettingsValues defaults;
    defaults.DatabasePath = Paths::WorkingDirectory();
    EXPECT_TRUE(s.Values() == defaults);
    EXPECT_EQ(s.DatabasePath.back(), '/');
    EXPECT_EQ(s.TelComPort, 1);
    EXPECT_EQ(s.GsmComPort, 2);
    EXPECT_EQ(s.GsmBaudrate, 9600);
    EXPECT_EQ(s.MailEnabled, 1);
    EXPECT_EQ(s.MailPortNumber, 25);
    EXPECT_EQ(s.MaxAlarmlistItems, 200);
    EXPECT_EQ(s.KeepAirMonths, 12);
    EXPECT_EQ(s.ColumnWidthIdInfo, 350);
    EXPECT_FALSE(fs::exists(StoreFile()));
}

// Each value is checked on its own: a value of the wrong JSON type falls back to its default,
// while a number of the right type is kept.
TEST_F(SettingsTest, NumbersKeepTheirLowBitsAndWrongTypesGiveTheDefault) {
    Store({{"TelRingSignals", 70000},
           {"TelComPort", "3"},
           {"GsmBaudrate", 19200},
           {"MailPortNumber", 65535},
           {"KeepAirMonths", -1},
           {"SendMailServer", 42},
           {"MailHeader1", "Brennvik Service"},
           {"DatabasePath", "/var/lib/mora/"}});
    CSettings s;
    s.Load();
    // A stored 70000 keeps only its low 16 bits: 70000 − 65536 = 4464.
    EXPECT_EQ(s.TelRingSignals, 4464);
    // The string "3" is the wrong type for a port, so the default of 1 stays.
    EXPECT_EQ(s.TelComPort, 1);
    EXPECT_EQ(s.GsmBaudrate, 19200);
    EXPECT_EQ(s.MailPortNumber, 65535);
    // The value stays -1, so this value is read as signed, without range checks.
    EXPECT_EQ(s.KeepAirMonths, -1);
    EXPECT_EQ(s.SendMailServer, "");
    EXPECT_EQ(s.MailHeader1, "Brennvik Service");
    EXPECT_EQ(s.DatabasePath, "/var/lib/mora/");
}

// Keys the table does not know, such as SomethingNewer, survive a SaveAll, and LastOperator is
// left out of it.
TEST_F(SettingsTest, SaveAllWritesEveryKeyButThreeAndKeepsUnknownValues) {
    Store({{"NORD", 2}, {"Language", "de"}, {"SomethingNewer", "keep me"}});
    CSettings s;
    s.Load();
    s.TelEnabled = 1;
    s.Operator[3] = "Åsa";
    s.LastOperator = "not saved by save-all";
    ASSERT_TRUE(s.SaveAll());
    const json j = Stored();
    EXPECT_EQ(j["TelEnabled"], 1);
    EXPECT_EQ(j["Operator[3]"], "Åsa");
    // Every operator slot is written under its indexed key, even an empty one.
    EXPECT_EQ(j["Operator[9]"], "");
    EXPECT_EQ(j["DatabasePath"], Paths::WorkingDirectory());
    EXPECT_EQ(j["NORD"], 2);
    EXPECT_EQ(j["Language"], "de");
    EXPECT_EQ(j["SomethingNewer"], "keep me");
    EXPECT_FALSE(j.contains("LastOperator"));
    EXPECT_EQ(j["DatabaseUrl"], "");
    // 58 keys in all.
    EXPECT_EQ(j.size(), 46u + 10u + 2u + 1u - 1u); // table keys minus NORD, plus the kept ones

    // Reloading gives back what was saved, except LastOperator, which SaveAll does not write.
    CSettings again;
    again.Load();
    EXPECT_TRUE(again.Values() == [&] {
        SSettingsValues v = s.Values();
        v.LastOperator.clear();
        return v;
    }());
}

// On an empty store, SaveLastOperator writes a file that holds only this one key.
TEST_F(SettingsTest, SaveLastOperatorWritesThatKeyAtOnce) {
    CSettings s;
    s.Load();
    ASSERT_TRUE(s.SaveLastOperator("Jörg"));
    EXPECT_EQ(s.LastOperator, "Jörg");
    const json j = Stored();
    EXPECT_EQ(j.size(), 1u);
    EXPECT_EQ(j["LastOperator"], "Jörg");
}

// A directory at Settings.json.tmp blocks the temporary file, so the save fails before the store
// is replaced.
TEST_F(SettingsTest, AFailingWriteReportsFalseAndLeavesTheStoreAsItWas) {
    Store({{"TelEnabled", 0}});
    fs::create_directory(StoreFile() + ".tmp"); // the new file cannot be written
    CSettings s;
    s.Load();
    s.TelEnabled = 1;
    EXPECT_FALSE(s.SaveAll());
    EXPECT_EQ(s.TelEnabled, 1); // memory keeps the value
    EXPECT_EQ(Stored()["TelEnabled"], 0);
    EXPECT_EQ(Stored().size(), 1u);
}

// The unreadable file is renamed, not deleted: its bytes survive unchanged under a
// Settings.json.corrupt- name, a note goes to stderr, and the values read as defaults.
TEST_F(SettingsTest, ACorruptFileIsMovedAsideAndReadsAsEmpty) {
    CTempDir::WriteFile(StoreFile(), "{\"TelEnabled\": 1, garbage");
    testing::internal::CaptureStderr();
    CSettings s;
    s.Load();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.TelEnabled, 0);
    EXPECT_NE(err.find("moved to"), std::string::npos);
    bool found = false;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        if (e.path().filename().string().rfind("Settings.json.corrupt-", 0) == 0) {
            found = true;
            EXPECT_EQ(CTempDir::ReadFile(e.path().string()), "{\"TelEnabled\": 1, garbage");
        }
    }
    EXPECT_TRUE(found);
    // After the corrupt file has been moved aside, a save writes a new, valid store.
    ASSERT_TRUE(s.SaveAll());
    EXPECT_EQ(Stored()["TelEnabled"], 0);
}

// Each change is made on default values, so a change counts only if it differs from the default:
// MailEnabled = 0 does, because its default is 1.
TEST_F(SettingsTest, EachGroupIsMarkedByItsOwnMembers) {
    const SSettingsValues base;
    auto groupsAfter = [&](auto change) {
        SSettingsValues v = base;
        change(v);
        return CSettings::ChangedGroups(base, v);
    };
    EXPECT_EQ(groupsAfter([](SSettingsValues&) {}), SETTINGS_GROUP_NONE);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.TelComPort = 4; }), SETTINGS_GROUP_TEL);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.TelEnabled = 1; }), SETTINGS_GROUP_TEL);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.TelRingSignals = 3; }), SETTINGS_GROUP_TEL);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.CpcEnabled = 1; }), SETTINGS_GROUP_TEL);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.WirelessNetSel = 2; }), SETTINGS_GROUP_TEL);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.VoiceCallEnabled = 1; }), SETTINGS_GROUP_TEL);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.ExtRelayCtrl = 0; }), SETTINGS_GROUP_TEL);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.GsmComPort = 5; }), SETTINGS_GROUP_GSM);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.GsmEnabled = 1; }), SETTINGS_GROUP_GSM);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.GsmBaudrate = 115200; }), SETTINGS_GROUP_GSM);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.GsmPinCode = "1234"; }), SETTINGS_GROUP_GSM);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.GsmWirelessNetSel = 6; }), SETTINGS_GROUP_GSM);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.AcceptCallerIdTestAlarms = 1; }), SETTINGS_GROUP_GSM);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.MailEnabled = 0; }), SETTINGS_GROUP_MAIL);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.MaxAlarmlistItems = 500; }), SETTINGS_GROUP_DB);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.UseCidPhoneNumber = 1; }), SETTINGS_GROUP_DB);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.TestAlarmFilter = 1; }), SETTINGS_GROUP_DB);
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) { v.KeepAirMonths = 24; }), SETTINGS_GROUP_DB);
    // Values that take effect when next used restart nothing.
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) {
                  v.AlarmListRefreshInterval = 60;
                  v.DatabasePath = "/elsewhere/";
                  v.SendMailServer = "smtp.example.com";
                  v.AlarmPopUpEnabled = 0;
                  v.ColumnWidthType = 10;
                  v.Operator[0] = "Eva";
              }),
              SETTINGS_GROUP_NONE);
    // Changes in several groups give the bitwise OR of their group flags.
    EXPECT_EQ(groupsAfter([](SSettingsValues& v) {
                  v.TelEnabled = 1;
                  v.GsmEnabled = 1;
                  v.MailEnabled = 0;
                  v.KeepAirMonths = 1;
              }),
              SETTINGS_GROUP_TEL | SETTINGS_GROUP_GSM | SETTINGS_GROUP_MAIL | SETTINGS_GROUP_DB);
}

// A missing store reads as empty with CannotOpenKey. A string of 99 characters is kept, but one of
// 120 reads back as empty. A number where a string is expected reads as empty with WrongType.
TEST_F(SettingsTest, RegistryStringsAreLimitedAndFailuresReadEmpty) {
    RegistryValueStr language(MORA_SETTINGS_KEY, "Language");
    EXPECT_FALSE(language.Exists());
    EXPECT_EQ(language.Get(), "");
    EXPECT_EQ(language.LastError(), RegistryValue::EError::CannotOpenKey);
    EXPECT_STREQ(RegistryValue::ErrorTag(language.LastError()), "IDS_REGISTRYVALUE_MSG_2");

    ASSERT_TRUE(language.Set("se"));
    EXPECT_TRUE(language.Exists());
    EXPECT_EQ(language.Get(), "se");

    ASSERT_TRUE(language.Set(std::string(99, 'x')));
    EXPECT_EQ(language.Get(), std::string(99, 'x'));
    ASSERT_TRUE(language.Set(std::string(120, 'x')));
    EXPECT_EQ(language.Get(), "");

    Store({{"Language", 5}});
    EXPECT_EQ(language.Get(), "");
    EXPECT_EQ(language.LastError(), RegistryValue::EError::WrongType);

    RegistryValue number(MORA_SETTINGS_KEY, "NORD", RegistryValue::EType::Number);
    std::int32_t nord = 0;
    EXPECT_FALSE(number.ReadNumber(nord));
    // The store file exists by now, so a missing number reports QueryFailed rather than
    // CannotOpenKey.
    EXPECT_EQ(number.LastError(), RegistryValue::EError::QueryFailed);
    ASSERT_TRUE(number.WriteNumber(3));
    EXPECT_TRUE(number.ReadNumber(nord));
    EXPECT_EQ(nord, 3);
}

// The settings key path resolves to Settings.json in the folder set up for this test.
TEST_F(SettingsTest, KeyPathsMapToFilesInTheSettingsFolder) {
    EXPECT_EQ(CSettingsStore::FileForKeyPath(MORA_SETTINGS_KEY), StoreFile());
    EXPECT_EQ(CSettingsStore(MORA_SETTINGS_KEY).FilePath(), StoreFile());
    EXPECT_EQ(Paths::SettingsFolder(), dir.Path());
}

// The variable is cleared at the start and at the end, so neither the outside environment nor this
// test affects other tests.
TEST_F(SettingsTest, SerialPortsMapToDevices) {
    unsetenv("MORA_SERIAL_DIR");
    // COM ports count from 1 and devices from 0, so port 1 maps to ttyS0.
    EXPECT_EQ(Paths::SerialDevice(1), "/dev/ttyS0");
    fs::create_directory(dir.File("serial"));
    fs::create_symlink("/dev/null", dir.File("serial/COM3"));
    // An entry named COMn under the folder's serial directory is used in place of the system
    // device.
    EXPECT_EQ(Paths::SerialDevice(3), dir.File("serial/COM3"));
    setenv("MORA_SERIAL_DIR", "/tmp/ptys", 1);
    // When MORA_SERIAL_DIR is set, the device is looked up in that folder instead.
    EXPECT_EQ(Paths::SerialDevice(3), "/tmp/ptys/COM3");
    unsetenv("MORA_SERIAL_DIR");
}
