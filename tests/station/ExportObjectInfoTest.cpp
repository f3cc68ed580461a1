/*
 * Tests the object-register export against a test database. Each test adds object records, then
 * the fixture's Next takes the export's request, runs it on the database and hands the reply back
 * to the export. Settings changed on m_export between calls (ticked fields, separator, record
 * count, line selection) apply to the next reply's lines. Texts reduces the built lines to their
 * text for comparison. The quoting test reads the written file back with Python's csv module, so
 * separators, quotes and line ends in values are checked as a spreadsheet would parse them.
 */
#include "ExportObjectInfo.h"
#include "DbResults.h"
#include "MsgKinds.h"
#include "ObjectInfoReqMsg.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

class ExportObjectInfoTest : public ::testing::Test {
protected:
    // English texts make the report strings compared below (no objects, write failed) come out as
    // written here.
    void SetUp() override { UseEnglishTexts(); }

    // Every exported field gets a fixed value so the all-fields test can see each column; only the
    // id code, info, address and days vary between objects.
    void AddObject(const std::string& idCode, const std::string& idInfo, const std::string& address,
                   std::uint16_t days = 0) {
        auto object = std::make_unique<CObjectInfoMsg>(MsgKind::DB_OBJECT_ADD);
        object->IdCode = idCode;
        object->IdInfo = idInfo;
        object->Address = address;
        object->Days = days;
        object->AlarmPopUpEnabled = true;
        object->MailAddrTech = "tech@example.com";
        object->SmsNumTech = "+4611111";
        object->MailAddrEmg = "emg@example.com";
        object->SmsNumEmg = "+4699999";
        object->Notes = "Door sticks\r\nat floor 3";
        object->ElevatorType = "Kone";
        object->Customer = "Brf Ekorren";
        auto reply = m_db.Request(std::move(object));
        // The add must come back ADD_DONE, or the later line counts would not match the objects
        // added.
        ASSERT_EQ(static_cast<CDatabaseMsg&>(*reply).Status, ObjectResult::ADD_DONE);
    }

    // Next, and the register's reply handed to the export.
    CExportObjectInfo::EReply Next() {
        // The export must ask for all objects and the register must answer with the export reply
        // kind before OnReply builds the lines from it.
        MsgPtr request = CExportObjectInfo::MakeRequest();
        auto* find = dynamic_cast<CObjectInfoReqMsg*>(request.get());
        EXPECT_NE(find, nullptr);
        EXPECT_EQ(find->Type, CObjectInfoReqMsg::ALL);
        MsgPtr reply = m_db.Request(std::move(request));
        EXPECT_EQ(reply->Kind, MsgKind::UI_EXPORT_OBJECT_REPLY);
        auto* objects = dynamic_cast<CObjectInfoMsg*>(reply.get());
        return m_export.OnReply(*objects);
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& line : m_export.Lines()) {
            out.push_back(line.text);
        }
        return out;
    }

    CTestDatabase m_db;
    CExportObjectInfo m_export;
};

// Days 7 comes out as "07", and the notes, holding CR LF, are quoted so they stay one value.
TEST_F(ExportObjectInfoTest, EveryFieldInItsColumnWithTheChosenSeparator) {
    AddObject("12345678", "Lift 1", "Storgatan 3", 7);
    m_export.SetAll();
    ASSERT_EQ(Next(), CExportObjectInfo::EReply::Lines);
    // Days with two digits at least, the flags as words, the notes on two lines quoted.
    EXPECT_EQ(Texts(),
              std::vector<std::string>{"12345678;Lift 1;Storgatan 3;07;FALSE;TRUE;tech@example.com;"
                                       "+4611111;emg@example.com;+4699999;\"Door sticks\r\nat floor 3\";"
                                       "Kone;Brf Ekorren"});

    // After SetDefault only the id code and id info are ticked, so toggling the customer on gives
    // three columns, here joined by commas.
    m_export.SetDefault();
    m_export.SetSeparator(CExportObjectInfo::ESeparator::Comma);
    m_export.Toggle(CExportObjectInfo::FIELD_CUSTOMER);
    ASSERT_EQ(Next(), CExportObjectInfo::EReply::Lines);
    EXPECT_EQ(Texts(), std::vector<std::string>{"12345678,Lift 1,Brf Ekorren"});
    EXPECT_EQ(CExportObjectInfo::FieldTag(CExportObjectInfo::FIELD_CUSTOMER),
              std::string("IDS_EXPORTOBJECTINFODLG_MSG_13"));
}

// A fresh export has no field ticked: each object still gives a line, just an empty one. An empty
// value keeps its separator, so the columns stay aligned.
TEST_F(ExportObjectInfoTest, NoFieldsGiveEmptyLinesAndAnEmptyValueKeepsItsColumn) {
    AddObject("1", "", "Storgatan 3");
    AddObject("2", "Lift 2", "");
    ASSERT_EQ(Next(), CExportObjectInfo::EReply::Lines);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"", ""}));

    m_export.SetChecked(CExportObjectInfo::FIELD_ID_INFO, true);
    m_export.SetChecked(CExportObjectInfo::FIELD_ADDRESS, true);
    ASSERT_EQ(Next(), CExportObjectInfo::EReply::Lines);
    EXPECT_EQ(Texts(), (std::vector<std::string>{";Storgatan 3", "Lift 2;"}));
}

// Last takes the first Count objects of the reply, here 1 to 3, in the register's order. Count 0
// gives no lines; -5 clamps to 0; 2^40 clamps to MAX_COUNT, which still takes all 5. With All, the
// count is ignored.
TEST_F(ExportObjectInfoTest, LastCountsTheFirstObjectsOfTheReply) {
    for (int i = 1; i <= 5; ++i) {
        AddObject(std::to_string(i), "Lift " + std::to_string(i), "");
    }
    m_export.SetDefault();
    EXPECT_FALSE(m_export.CountEnabled());
    m_export.SetRecords(CExportObjectInfo::ERecords::Last);
    EXPECT_TRUE(m_export.CountEnabled());
    m_export.SetCount(3);
    ASSERT_EQ(Next(), CExportObjectInfo::EReply::Lines);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"1;Lift 1", "2;Lift 2", "3;Lift 3"}));

    m_export.SetCount(0);
    ASSERT_EQ(Next(), CExportObjectInfo::EReply::Lines);
    EXPECT_TRUE(Texts().empty());

    m_export.SetCount(-5);
    EXPECT_EQ(m_export.Count(), 0);
    m_export.SetCount(std::int64_t(1) << 40);
    EXPECT_EQ(m_export.Count(), CExportObjectInfo::MAX_COUNT);
    ASSERT_EQ(Next(), CExportObjectInfo::EReply::Lines);
    EXPECT_EQ(Texts().size(), 5u);

    m_export.SetRecords(CExportObjectInfo::ERecords::All);
    m_export.SetCount(1);
    ASSERT_EQ(Next(), CExportObjectInfo::EReply::Lines);
    EXPECT_EQ(Texts().size(), 5u);
}

// A failed reply reports Failed but leaves the lines of the previous reply in place.
TEST_F(ExportObjectInfoTest, AnEmptyRegisterIsReportedAndTheLinesStay) {
    ASSERT_EQ(Next(), CExportObjectInfo::EReply::NoObjects);
    EXPECT_EQ(CExportObjectInfo::NoObjectsText(), "The Database contains no 'ObjectInfo' records!");

    AddObject("1", "Lift 1", "");
    m_export.SetDefault();
    ASSERT_EQ(Next(), CExportObjectInfo::EReply::Lines);
    CObjectInfoMsg failed(MsgKind::UI_EXPORT_OBJECT_REPLY, ObjectResult::FIND_ERROR);
    EXPECT_EQ(m_export.OnReply(failed), CExportObjectInfo::EReply::Failed);
    EXPECT_EQ(Texts(), std::vector<std::string>{"1;Lift 1"});
}

// A spreadsheet reads the file back into the same columns: Python's csv module stands in for it.
TEST_F(ExportObjectInfoTest, ValuesWithSeparatorsQuotesAndLineEndsReadBackIntoTheirColumns) {
    AddObject("1", "Hus \"Ekorren\"; hiss 2, plan 3", "Storgatan 3\r\n2 tr");
    AddObject("2", "Lift 2", "\"");
    m_export.SetChecked(CExportObjectInfo::FIELD_ID_CODE, true);
    m_export.SetChecked(CExportObjectInfo::FIELD_ID_INFO, true);
    m_export.SetChecked(CExportObjectInfo::FIELD_ADDRESS, true);
    const std::string script = m_db.Folder() + "/read.py";
    CTempDir::WriteFile(
        script, "import csv, json, sys\n"
                "rows = csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), delimiter=sys.argv[2])\n"
                "print(json.dumps(list(rows)))\n");
    // The same values are written and read back once per separator, because which characters force
    // quoting depends on the separator.
    for (const auto& [separator, mark] : {std::pair{CExportObjectInfo::ESeparator::Semicolon, ";"},
                                          std::pair{CExportObjectInfo::ESeparator::Comma, ","}}) {
        m_export.SetSeparator(separator);
        ASSERT_EQ(Next(), CExportObjectInfo::EReply::Lines);
        const std::string path = m_db.Folder() + "/export.txt";
        ASSERT_TRUE(m_export.WriteFile(path));
        // The separator is passed single-quoted so the shell hands the semicolon to the script
        // instead of ending the command there.
        FILE* reader = popen(("/usr/bin/python3 " + script + " " + path + " '" + mark + "'").c_str(), "r");
        ASSERT_NE(reader, nullptr);
        std::string out;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, reader) != nullptr) {
            out += buffer;
        }
        // A non-zero exit means the script failed to parse the file; its output is shown with the
        // failure.
        ASSERT_EQ(pclose(reader), 0) << out;
        EXPECT_EQ(nlohmann::json::parse(out),
                  nlohmann::json::parse(R"([["1", "Hus \"Ekorren\"; hiss 2, plan 3",
                                                    "Storgatan 3\r\n2 tr"], ["2", "Lift 2", "\""]])"))
            << mark;
    }
}

TEST_F(ExportObjectInfoTest, TheFileHoldsTheSelectedLinesWithCrLf) {
    for (int i = 1; i <= 3; ++i) {
        AddObject(std::to_string(i), "Lift " + std::to_string(i), "");
    }
    m_export.SetDefault();
    ASSERT_EQ(Next(), CExportObjectInfo::EReply::Lines);
    m_export.SelectLine(1, false);
    m_export.SelectLine(99, false); // no such line: nothing happens
    const std::string path = m_db.Folder() + "/export.txt";
    // The longer old content must be replaced completely, not just overwritten at the start, which
    // the exact comparison below checks.
    CTempDir::WriteFile(path, "an older and much longer export that must go entirely\r\n");
    ASSERT_TRUE(m_export.WriteFile(path));
    EXPECT_EQ(CTempDir::ReadFile(path), "1;Lift 1\r\n3;Lift 3\r\n");

    EXPECT_FALSE(m_export.WriteFile(m_db.Folder() + "/no/such/folder/export.txt"));
    EXPECT_EQ(CExportObjectInfo::WriteFailedText("/x/export.txt"),
              "The file could not be written: /x/export.txt");
}

} // namespace
