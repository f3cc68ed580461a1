/*
 * Drives the telephone handler one step at a time on a fake clock, with two recording sinks
 * playing its owner and its serial link. Helpers feed link messages (status flags, modem replies,
 * time-outs, link failures) through PutMsg and HandlerStep. Each test then checks the frames
 * handed to the link, the status reports given to the owner, the handler's state and its log file.
 * SetUp starts the handler, which first asks the modem for its information, so most tests begin
 * with ToIdle, which answers that request with an accepted modem. SendReceive, SendRaw and
 * LineConnect are called directly, repeatedly, the way a protocol polls them until they stop
 * returning busy.
 */
#include "TelHandler.h"
#include "LogFile.h"
#include "MsgKinds.h"
#include "RecordingSink.h"
#include "TempDir.h"
#include "Translate.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Texts served by the translator installed in SetUp; reported and logged texts are compared
// against these, so the %02X formats print version bytes in hex, e.g. major 0x01 and minor 0x50
// become "01.50".
const std::map<std::string, std::string> TEXTS = {
    {"IDS_TELHANDLER_MSG_1", "Serial Transmission failure"},
    {"IDS_TELHANDLER_MSG_2", "Serial Reception failure"},
    {"IDS_TELHANDLER_MSG_3", "Modem Line Connect Error..."},
    {"IDS_TELHANDLER_MSG_4", "Modem TelComm Reset Error..."},
    {"IDS_TELHANDLER_MSG_5", "ModelId: %d"},
    {"IDS_TELHANDLER_MSG_6", "SwVersion: %02X.%02X"},
    {"IDS_TELHANDLER_MSG_7", "SwInfo: %02X"},
    {"IDS_TELHANDLER_MSG_8", "HwVersion: %d"},
    {"IDS_TELHANDLER_MSG_9", "InterfaceType: %d"},
    {"IDS_TELHANDLER_MSG_10", "Interface Type: Line"},
    {"IDS_TELHANDLER_MSG_11", "Interface Type: GSM"},
    {"IDS_TELHANDLER_MSG_12", "Interface Type: Unknown"},
    {"IDS_TELHANDLER_MSG_13", "HW Version: %d"},
    {"IDS_TELHANDLER_MSG_14", "SW Info: %02X"},
    {"IDS_TELHANDLER_MSG_15", "SW Version: %02X.%02X"},
    {"IDS_TELHANDLER_MSG_16", "B5100 Modem startup information:"},
    {"IDS_TELHANDLER_MSG_17", "Minimum ver. %02X.%02X required..."},
    {"IDS_TELHANDLER_MSG_18", "Modem type not supported, Brennvik 5100 required..."},
};

// One status report to the owner, copied out of a TEL_STATUS message by Statuses so tests compare
// plain values.
struct SStatus {
    std::uint16_t code;
    std::string text;
    std::uint16_t interfaceType;
    std::uint16_t signal;
};

// Members are declared in the order they are needed: the directory, clock and both sinks exist
// before the handler that is constructed with pointers and references to them.
class TelHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.Enter();
        // Any tag missing from TEXTS translates to Text::NOT_AVAILABLE.
        Text::SetTranslator([](const std::string& tag) {
            auto it = TEXTS.find(tag);
            return it != TEXTS.end() ? it->second : std::string(Text::NOT_AVAILABLE);
        });
        // Two ring signals before a call is taken, network selection 3 (later seen as the
        // parameter of frame 0x91) and CPC off.
        STelHandlerConfig config;
        config.RingSignals = 2;
        config.NetSelection = 3;
        config.CpcEnabled = 0;
        m_handler.Configure(config);
        // Every COM_TRANSMIT the handler emits lands in m_link, where Sent reads it back.
        m_handler.UseLink(&m_link);
        ASSERT_TRUE(m_handler.HandlerStart());
    }
    void TearDown() override {
        m_handler.HandlerEnd();
        // An empty translator is installed so this test's texts do not carry over into the next
        // one.
        Text::SetTranslator({});
    }

    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            m_handler.HandlerStep();
        }
    }
    // Lets time pass, one pass of the loop every 10 ms.
    void Pass(std::uint32_t ms) {
        // Each iteration advances the fake clock 9 ms and runs one step; with the 1 ms the step
        // sleeps, that makes 10 ms, so Pass(4300) runs 430 steps.
        for (std::uint32_t t = 0; t < ms; t += 10) {
            m_clock.Advance(9); // the pass itself sleeps 1 ms
            Step();
        }
    }
    // Exactly one step after queueing, so the message's effects are visible when this returns.
    void Deliver(MsgPtr msg) {
        m_handler.PutMsg(std::move(msg));
        Step();
    }
    void Flags(std::uint8_t flags) {
        // The flags byte sits in Data[1]; Data[0] carries the poll code 0x81 the flags arrive
        // with.
        auto msg = std::make_unique<CComMsg>(MsgKind::COM_STATUS_FLAGS);
        msg->Data[0] = 0x81;
        msg->Data[1] = flags;
        Deliver(std::move(msg));
    }
    void Reply(std::uint8_t code, std::uint8_t flags, const Bytes& params = {}) {
        auto msg = std::make_unique<CComMsg>(MsgKind::COM_REPLY);
        msg->Data[0] = code;
        msg->Data[1] = flags;
        // Parameters start at Data[2]; Length counts only them, not the code and flags bytes.
        std::copy(params.begin(), params.end(), msg->Data.begin() + 2);
        msg->Length = static_cast<std::uint16_t>(params.size());
        Deliver(std::move(msg));
    }
    // The first SendReceive of a listen or request only arms it, the second sends it; with `busy`
    // the modem then shows that it works on it, as it does before any report.
    void Start(std::uint16_t protocol, std::uint16_t param, bool busy = true) {
        // Kept so that Poll repeats the same protocol and parameter.
        m_protocol = protocol;
        m_param = param;
        Poll();
        Poll();
        if (busy) {
            Flags(0xD0);
            // This extra poll lets the handler see the busy flag before the test delivers a
            // report.
            Poll();
        }
    }
    std::uint16_t Poll() { return m_handler.SendReceive(m_protocol, m_param, m_record); }
    void Link(std::uint16_t kind) { Deliver(std::make_unique<CComMsg>(kind)); }
    // A failure of the link; `before` counts the failures of the same outage before it.
    void LinkFailure(std::uint16_t kind, std::uint16_t before) {
        // LinkValue 0 marks the first failure of an outage, which gives SERIAL_FAILURE with its
        // text; 1 gives only a LINK_DOWN status (see ALinkFailureIsToldOnce...).
        auto msg = std::make_unique<CComMsg>(kind);
        msg->LinkValue = before;
        Deliver(std::move(msg));
    }

    // The frames the handler gave the link since the last call, as command + data bytes.
    std::vector<Bytes> Sent() {
        std::vector<Bytes> out;
        for (auto& m : m_link.Take()) {
            // Anything the handler sends to the link must be a CComMsg of kind COM_TRANSMIT; a
            // wrong one fails the test but is skipped, so the rest are still returned.
            auto* f = dynamic_cast<CComMsg*>(m.get());
            EXPECT_NE(f, nullptr);
            EXPECT_EQ(m->Kind, MsgKind::COM_TRANSMIT);
            if (f != nullptr) {
                // Command byte, Data[1] and the Length parameter bytes, e.g. a listen with
                // parameter 1 gives {0x87, 0x00, 0x01}.
                out.emplace_back(f->Data.begin(), f->Data.begin() + 2 + f->Length);
            }
        }
        return out;
    }

    // What the handler reported to its owner since the last call.
    std::vector<SStatus> Statuses() {
        std::vector<SStatus> out;
        for (auto& m : m_owner.Take()) {
            if (m->Kind == MsgKind::TEL_STATUS) {
                auto* s = dynamic_cast<CTelHandlerMsg*>(m.get());
                out.push_back({s->Code, s->Text, s->InterfaceType, s->SignalLevel});
            } else {
                // Non-status messages, such as TEL_ALARM records, are kept in m_other, because
                // Take empties the sink.
                m_other.push_back(std::move(m));
            }
        }
        return out;
    }

    // Answers the start-up check with a modem of the given version and model.
    void AnswerInfo(std::uint8_t major, std::uint8_t minor, std::uint8_t model = 12, std::uint8_t iface = 1) {
        // Three steps take the handler from start to sending the information request 0x8A with no
        // parameters.
        Step(3);
        ASSERT_EQ(Sent(), (std::vector<Bytes>{{0x8A, 0x00}}));
        // Parameters of reply 0x8D in order: software major and minor, software info 0x07, model
        // id, hardware version 3, interface type; model 12 is accepted, while
        // AnotherModelIsRefused shows 11 refused.
        Reply(0x8D, 0x90, {major, minor, 0x07, model, 3, iface});
        Step();
    }

    void ToIdle() {
        // Version 01.45 is above the minimum of 01.42 checked below.
        AnswerInfo(0x01, 0x45);
        // Line-OK flags; then the start-up reports and frames are discarded, so each test sees
        // only its own.
        Flags(0x90);
        Statuses();
        Sent();
        ASSERT_EQ(m_handler.State(), CTelHandler::TELHND_ST_IDLE);
    }

    // Lines are counted, not occurrences: a line holding the text twice counts once.
    int LogCount(const std::string& text) const {
        CLogFile::Settle();
        std::istringstream in(CTempDir::ReadFile(m_dir.File("TelHandler.log")));
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            n += line.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    CTempDir m_dir;
    CFakeClock m_clock{10000};
    CRecordingSink m_owner;
    CRecordingSink m_link;
    CTelHandler m_handler{&m_owner, m_clock};
    std::vector<MsgPtr> m_other;
    std::uint16_t m_protocol = TELHND_PROTOCOL_P100;
    std::uint16_t m_param = 0;
    // SendReceive hands a decoded record out through this pointer; the tests expect it filled only
    // with RECEIVE_OK.
    std::unique_ptr<CTelHandlerMsg> m_record; // what the last exchange received
};

// ---- start-up check of the modem --------------------------------------------------------------

TEST_F(TelHandlerTest, AModemOfVersion150IsReportedAndGetsTheNetworkSelection) {
    // Delivered before the information reply so the line is already known to be up; the 1.42 test,
    // which sends no flags, gets NO_LINE instead.
    Flags(0x90); // the first flags come before the modem check
    Statuses();
    AnswerInfo(0x01, 0x50, 12, 2);
    const auto st = Statuses();
    // Five start-up lines with the heading last, then the line status again.
    ASSERT_EQ(st.size(), 6u);
    const std::vector<std::string> lines{"Interface Type: GSM", "HW Version: 3", "SW Info: 07",
                                         "SW Version: 01.50", "B5100 Modem startup information:"};
    // Interface type 2 is shown as GSM and carried on every start-up line.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(st[i].code, TELSTATUS_STARTUP_INFO);
        EXPECT_EQ(st[i].text, lines[i]);
        EXPECT_EQ(st[i].interfaceType, 2);
    }
    // Then the line's state again, now with the interface type known.
    EXPECT_EQ(st[5].code, TELSTATUS_LINE_OK);
    EXPECT_EQ(st[5].interfaceType, 2);
    // 01.50 is new enough for the network selection: frame 0x91 with parameters 0x03, 0x00.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x91, 0x00, 0x03, 0x00}}));
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_IDLE);
    EXPECT_EQ(LogCount("TelHandler::CheckSwHwInfo: ModelId: 12"), 1);
    EXPECT_EQ(LogCount("TelHandler::CheckSwHwInfo: SwVersion: 01.50"), 1);
    EXPECT_EQ(LogCount("TelHandler::CheckSwHwInfo: InterfaceType: 2"), 1);
}

TEST_F(TelHandlerTest, AModemOfVersion142GetsNoNetworkSelection) {
    AnswerInfo(0x01, 0x42);
    const auto st = Statuses();
    ASSERT_EQ(st.size(), 6u);
    // No flags were delivered, so the line status is NO_LINE; a 01.42 modem gets no 0x91 frame.
    EXPECT_EQ(st[5].code, TELSTATUS_NO_LINE);
    EXPECT_EQ(st[5].interfaceType, 1);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_IDLE);
}

TEST_F(TelHandlerTest, SoftwareOlderThan142IsRefusedAndCheckedAgainAfterTwentySeconds) {
    // 01.41 is one below the minimum: the five information lines still go out, then SW_TOO_OLD.
    AnswerInfo(0x01, 0x41);
    const auto st = Statuses();
    ASSERT_EQ(st.size(), 6u);
    EXPECT_EQ(st[4].code, TELSTATUS_STARTUP_INFO);
    EXPECT_EQ(st[5].code, TELSTATUS_SW_TOO_OLD);
    EXPECT_EQ(st[5].text, "Minimum ver. 01.42 required...");
    EXPECT_EQ(LogCount("Modem SW Version Error"), 1);
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_RETRY_WAIT);
    EXPECT_TRUE(Sent().empty());

    // No call handling meanwhile: rings are not counted.
    for (int i = 0; i < 3; ++i) {
        // Rings (0xB0) during the retry wait change nothing; the state stays RETRY_WAIT.
        Flags(0xB0);
        Flags(0x90);
    }
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_RETRY_WAIT);
    // After about 20 s the check starts over with a fresh information request.
    Pass(20000);
    Step(3);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x8A, 0x00}}));
}

TEST_F(TelHandlerTest, AnotherModelIsRefused) {
    AnswerInfo(0x02, 0x00, 11);
    const auto st = Statuses();
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].code, TELSTATUS_MODEL_NOT_SUPPORTED);
    EXPECT_EQ(st[0].text, "Modem type not supported, Brennvik 5100 required...");
    EXPECT_EQ(LogCount("TelHandler::CheckSwHwInfo: Modem type not supported"), 1);
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_RETRY_WAIT);
}

TEST_F(TelHandlerTest, NoAnswerToTheInformationRequestIsAComErrorThatWaitsBeforeTheNextTry) {
    // The request goes out; with no reply, by 4.3 s of passing the handler gives up with a
    // COM_ERROR status whose text is empty.
    Step(3);
    EXPECT_EQ(Sent().size(), 1u);
    Pass(4300);
    EXPECT_EQ(LogCount("TELHND_RSRET_COM_ERROR"), 1);
    auto st = Statuses();
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].code, TELSTATUS_COM_ERROR);
    EXPECT_EQ(st[0].text, "");
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_COM_ERROR_WAIT);
    // The wait before the next try is about 20 s: nothing after 19 s, the request again after 20.1
    // s.
    Pass(19000);
    EXPECT_TRUE(Sent().empty());
    Pass(1100);
    Step(2);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x8A, 0x00}}));
}

// ---- link messages ----------------------------------------------------------------------------

TEST_F(TelHandlerTest, FlagsAndSignalBecomeStatusReports) {
    ToIdle();
    // 0x80 maps to NO_LINE, 0x90 to LINE_OK and 0xB0 to RING, while ModemFlags keeps the last raw
    // byte.
    Flags(0x80);
    Flags(0x90);
    Flags(0xB0);
    auto st = Statuses();
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st[0].code, TELSTATUS_NO_LINE);
    EXPECT_EQ(st[1].code, TELSTATUS_LINE_OK);
    EXPECT_EQ(st[2].code, TELSTATUS_RING);
    EXPECT_EQ(m_handler.ModemFlags(), 0xB0);

    // Each raw level comes back as a LINE_OK status carrying a percent: 4 and 5 give 0, 12 gives
    // 45, 20 and 21 give 100, and 13 gives 50 below.
    for (auto [raw, percent] :
         std::vector<std::pair<int, int>>{{12, 45}, {4, 0}, {21, 100}, {5, 0}, {20, 100}}) {
        auto msg = std::make_unique<CComMsg>(MsgKind::COM_SIGNAL_LEVEL);
        msg->LinkValue = static_cast<std::uint16_t>(raw);
        Deliver(std::move(msg));
        st = Statuses();
        ASSERT_EQ(st.size(), 1u);
        EXPECT_EQ(st[0].code, TELSTATUS_LINE_OK);
        EXPECT_EQ(st[0].signal, percent) << raw;
    }
    EXPECT_EQ(CTelHandler::SignalPercent(13), 50);
}

// The link opens its port again by itself: the operator is told once per outage, the handler waits
// without time-out reports and checks the modem again when the link is back.
TEST_F(TelHandlerTest, ALinkFailureIsToldOnceAndTheModemCheckedAgainWhenTheLinkIsBack) {
    ToIdle();
    // The first failure of an outage is told with the reception text and moves the handler to
    // LINK_DOWN.
    LinkFailure(MsgKind::COM_RX_FAILURE, 0);
    auto st = Statuses();
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].code, TELSTATUS_SERIAL_FAILURE);
    EXPECT_EQ(st[0].text, "Serial Reception failure");
    EXPECT_EQ(LogCount("Serial Reception Failure"), 1);
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_LINK_DOWN);
    // Seventy seconds in LINK_DOWN produce neither a status nor a frame.
    Pass(70000);
    EXPECT_TRUE(Statuses().empty()) << "no time-out or error reports while the link restarts";
    EXPECT_TRUE(Sent().empty());

    // Back for a moment, then down again in the same outage: only the pane changes.
    Flags(0x90);
    // Flags show that the link is back: the modem check restarts and the information request goes
    // out.
    Step(3);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x8A, 0x00}}));
    // A second failure in the same outage gives LINK_DOWN without the failure text; the LINE_OK
    // before it came from the flags.
    LinkFailure(MsgKind::COM_TX_FAILURE, 1);
    st = Statuses();
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0].code, TELSTATUS_LINE_OK);
    EXPECT_EQ(st[1].code, TELSTATUS_LINK_DOWN);
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_LINK_DOWN);
    Pass(5000);
    EXPECT_TRUE(Statuses().empty()) << "the interrupted modem check reports nothing";

    // Flags end LINK_DOWN again, and answering the new check brings the handler to IDLE with
    // LinkDown cleared.
    Flags(0x90);
    AnswerInfo(0x01, 0x45);
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_IDLE);
    EXPECT_FALSE(m_handler.LinkDown());
}

TEST_F(TelHandlerTest, ACallInProgressEndsWhenTheLinkFails) {
    ToIdle();
    // Two rings of 1 s with 0.5 s gaps reach RingSignals = 2 and start the incoming call.
    for (int ring = 0; ring < 2; ++ring) {
        Flags(0xB0);
        Pass(1000);
        Flags(0x90);
        Pass(500);
    }
    Step(3);
    // The call takes the line: frame 0x82 with 1.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x82, 0x00, 0x01}}));
    Statuses();
    // A failure in the middle of a call ends the call, and LINK_DOWN takes precedence over the
    // return to idle, so no LINE_OK follows.
    LinkFailure(MsgKind::COM_RX_FAILURE, 0);
    Pass(500);
    EXPECT_EQ(LogCount("TELHND_ST_INCOMING: Incoming call done"), 1);
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_LINK_DOWN);
    const auto st = Statuses();
    ASSERT_EQ(st.size(), 1u) << "the pane keeps the failure, no line OK after the call";
    EXPECT_EQ(st[0].code, TELSTATUS_SERIAL_FAILURE);
}

TEST_F(TelHandlerTest, ARestartDropsWhatWaitedForTheHandlerButKeepsTheUnattendedMode) {
    ToIdle();
    // With the handler stopped, four messages wait in its queue: relay, abort, unattended mode and
    // flags 0x94.
    m_handler.HandlerEnd();
    auto relay = std::make_unique<CTelHandlerMsg>(MsgKind::TEL_SET_RELAY);
    relay->RelayNo = 1;
    relay->Flag = 1;
    m_handler.PutMsg(std::move(relay));
    m_handler.PutMsg(std::make_unique<CTelHandlerMsg>(MsgKind::TEL_ABORT_VOICE_CALL));
    auto unattended = std::make_unique<CTelHandlerMsg>(MsgKind::TEL_UNATTENDED_MODE);
    unattended->Flag = 1;
    m_handler.PutMsg(std::move(unattended));
    auto report = std::make_unique<CComMsg>(MsgKind::COM_STATUS_FLAGS);
    report->Data[1] = 0x94;
    m_handler.PutMsg(std::move(report));

    ASSERT_TRUE(m_handler.HandlerStart());
    // Unattended mode is applied at start, while the other three are dropped: no relay frame goes
    // out and the 0x94 flags never reach ModemFlags.
    EXPECT_EQ(m_handler.CallMgr().Unattended(), 1);
    Step(3);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x8A, 0x00}})) << "the modem check comes first, no old relay";
    EXPECT_EQ(m_handler.ModemFlags(), 0);
    EXPECT_EQ(LogCount("Dropped 3 messages of the previous run"), 1);
}

TEST_F(TelHandlerTest, RequestsOfTheUserInterface) {
    ToIdle();
    auto relay = std::make_unique<CTelHandlerMsg>(MsgKind::TEL_SET_RELAY);
    relay->RelayNo = 1;
    relay->Flag = 1;
    // Relay 1 on becomes frame 0x90 with the relay number and the flag.
    Deliver(std::move(relay));
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x90, 0x00, 0x01, 0x01}}));

    auto unattended = std::make_unique<CTelHandlerMsg>(MsgKind::TEL_UNATTENDED_MODE);
    unattended->Flag = 1;
    Deliver(std::move(unattended));
    EXPECT_EQ(m_handler.CallMgr().Unattended(), 1);

    // A P100 message typed by hand is decoded as if the modem had reported it.
    auto raw = std::make_unique<CComMsg>(MsgKind::TEL_RAW_P100);
    // Code 0x86 with type 3 and eight digits decodes as a test alarm and reaches the owner as
    // TEL_ALARM.
    raw->Data[0] = 0x86;
    const Bytes payload{3, 8, 1, 2, 3, 4, 5, 6, 7, 8};
    std::copy(payload.begin(), payload.end(), raw->Data.begin() + 2);
    raw->Length = static_cast<std::uint16_t>(payload.size());
    Deliver(std::move(raw));
    auto bad = std::make_unique<CComMsg>(MsgKind::TEL_RAW_P100);
    // A single parameter byte does not decode; the failure is logged and nothing reaches the
    // owner, so m_other holds only the first record.
    bad->Data[2] = 9;
    bad->Length = 1;
    Deliver(std::move(bad));
    Statuses();
    ASSERT_EQ(m_other.size(), 1u);
    auto* record = dynamic_cast<CTelHandlerMsg*>(m_other[0].get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Kind, MsgKind::TEL_ALARM);
    EXPECT_EQ(record->MsgType, CTelHandlerMsg::MSGTYPE_TESTALARM);
    EXPECT_EQ(record->ID, "12345678");
    EXPECT_EQ(LogCount("P100 test message could not be decoded"), 1);
}

// ---- primitives (the modem does not hold the line here, or idle would reset it) ----------------

TEST_F(TelHandlerTest, SendReceiveMapsEveryReportOfTheModem) {
    ToIdle();
    // Report codes with the result SendReceive gives for each; 0x8C yields 0 and the exchange
    // later fails on its time-out.
    const std::vector<std::pair<std::uint8_t, std::uint16_t>> reports{
        {0x87, TELHND_SRRET_START_TIMEOUT},
        {0x88, TELHND_SRRET_RETRIES_EXCEEDED},
        {0x8C, 0}, // no meaning: decodes to nothing, the wait goes on
    };
    for (auto [code, expected] : reports) {
        // Parameter 2 goes out as the listen frame 0x87 with 2, only on the second call.
        EXPECT_EQ(m_handler.SendReceive(TELHND_PROTOCOL_P100, 2, m_record), TELHND_SRRET_BUSY);
        EXPECT_TRUE(Sent().empty()); // the first call only arms
        EXPECT_EQ(m_handler.SendReceive(TELHND_PROTOCOL_P100, 2, m_record), TELHND_SRRET_BUSY);
        EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x87, 0x00, 0x02}}));
        Flags(0xD0); // busy listening
        EXPECT_EQ(m_handler.SendReceive(TELHND_PROTOCOL_P100, 2, m_record), TELHND_SRRET_BUSY);
        Reply(code, 0x90);
        const std::uint16_t r = m_handler.SendReceive(TELHND_PROTOCOL_P100, 2, m_record);
        EXPECT_EQ(r, expected) << int(code);
        Flags(0x90);
        if (r == 0) {
            // With no meaningful report, the exchange ends in COM_ERROR within 6.3 s of passing.
            Pass(6300);
            EXPECT_EQ(m_handler.SendReceive(TELHND_PROTOCOL_P100, 2, m_record), TELHND_SRRET_COM_ERROR);
        }
        // None of these results fills the record.
        EXPECT_FALSE(m_record);
    }
}

TEST_F(TelHandlerTest, AfterAMessageTimeOutTheListenIsNotSentAgain) {
    ToIdle();
    Start(TELHND_PROTOCOL_P100, 1, false);
    EXPECT_EQ(Sent().size(), 1u);
    Flags(0xD0);
    Poll();
    Reply(0x89, 0xD0);
    // 0x89 gives MESSAGE_TIMEOUT but keeps the listen running: the later reports are taken without
    // a new 0x87 frame, as Sent stays empty.
    EXPECT_EQ(Poll(), TELHND_SRRET_MESSAGE_TIMEOUT);
    // The next report may come at once, before the protocol calls again.
    Reply(0x8A, 0xD0);
    // A report already waiting is returned by the next Poll, and a Poll with none pending is BUSY.
    EXPECT_EQ(Poll(), TELHND_SRRET_CHECKSUM_ERROR);
    EXPECT_EQ(Poll(), TELHND_SRRET_BUSY);
    Reply(0x8B, 0xD0);
    EXPECT_EQ(Poll(), TELHND_SRRET_TIMING_ERROR);
    Reply(0x86, 0x90, {0, 8, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(Poll(), TELHND_SRRET_RECEIVE_OK);
    ASSERT_TRUE(m_record);
    EXPECT_EQ(m_record->ID, "12345678");
    EXPECT_EQ(m_record->MsgType, CTelHandlerMsg::MSGTYPE_ALARM);
    EXPECT_TRUE(Sent().empty());
    // The primitive is free again: the next call arms anew.
    EXPECT_EQ(m_handler.SendReceive(TELHND_PROTOCOL_P100, 2, m_record), TELHND_SRRET_BUSY);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(TelHandlerTest, AReportBeforeTheModemWasSeenBusyIsNotLost) {
    ToIdle();
    Start(TELHND_PROTOCOL_P100, 1, false);
    // The flags never showed busy, yet the report is returned; type 3 with digits 8 down to 1
    // gives ID 87654321.
    Reply(0x86, 0x90, {3, 8, 8, 7, 6, 5, 4, 3, 2, 1});
    EXPECT_EQ(Poll(), TELHND_SRRET_RECEIVE_OK);
    ASSERT_TRUE(m_record);
    EXPECT_EQ(m_record->ID, "87654321");
}

// A busy machine can get the report of a CPC request only after the call has gone over to P100.
// Taken for the listen's answer, it released the line over the message the modem had confirmed.
TEST_F(TelHandlerTest, ALateReportOfTheOtherProtocolIsNotTakenForTheAnswer) {
    ToIdle();
    Start(TELHND_PROTOCOL_P100, 1, false);
    // 0x8F and 0x90 answer CPC requests; during a P100 listen they are logged and ignored, busy or
    // not.
    Reply(0x8F, 0x90);
    EXPECT_EQ(Poll(), TELHND_SRRET_BUSY);
    Flags(0xD0);
    Reply(0x90, 0xD0);
    EXPECT_EQ(Poll(), TELHND_SRRET_BUSY);
    // The eight digits 2, 0, 0, 0, 3, 5, 9, 9 become the ID "20003599".
    Reply(0x86, 0x90, {0, 8, 2, 0, 0, 0, 3, 5, 9, 9});
    EXPECT_EQ(Poll(), TELHND_SRRET_RECEIVE_OK);
    ASSERT_TRUE(m_record);
    EXPECT_EQ(m_record->ID, "20003599");
    EXPECT_EQ(LogCount("Report 0x8F of the other protocol ignored"), 1);
    EXPECT_EQ(LogCount("Report 0x90 of the other protocol ignored"), 1);

    // And the other way round: a P100 report does not answer a CPC request.
    m_record.reset();
    Start(TELHND_PROTOCOL_CPC, 0, false);
    // 0x88 is a P100 report, so the CPC request ignores it and waits for its 0x8E.
    Reply(0x88, 0x90);
    EXPECT_EQ(Poll(), TELHND_SRRET_BUSY);
    Reply(0x8E, 0x90, {0, 2, 5});
    EXPECT_EQ(Poll(), TELHND_SRRET_RECEIVE_OK);
    ASSERT_TRUE(m_record);
    EXPECT_EQ(m_record->MsgType, CTelHandlerMsg::MSGTYPE_MODELCODE);
}

TEST_F(TelHandlerTest, ARejectedP100MessageCountsAsAStartTimeOut) {
    ToIdle();
    Start(TELHND_PROTOCOL_P100, 1);
    // Nine digits where eight are expected are rejected and reported as START_TIMEOUT, with both
    // lengths logged.
    Reply(0x86, 0x90, {0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(Poll(), TELHND_SRRET_START_TIMEOUT);
    EXPECT_FALSE(m_record);
    EXPECT_EQ(LogCount("Invalid P100 Message length, received: 9, expected: 8"), 1);
}

TEST_F(TelHandlerTest, CpcRequestsAndReports) {
    ToIdle();
    Start(TELHND_PROTOCOL_CPC, 0, false);
    // A CPC request with parameter 0 goes out as 0x8F with bytes 0, 2, 1.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x8F, 0x00, 0, 2, 1}}));
    Flags(0xD0);
    Poll();
    Reply(0x8E, 0x90, {0, 2, 5});
    EXPECT_EQ(Poll(), TELHND_SRRET_RECEIVE_OK);
    ASSERT_TRUE(m_record);
    EXPECT_EQ(m_record->MsgType, CTelHandlerMsg::MSGTYPE_MODELCODE);
    EXPECT_EQ(m_record->Value, 5);
    m_record.reset();

    // For CPC, 0x8F means RETRIES_EXCEEDED and 0x90 START_TIMEOUT.
    for (auto [code, expected] : std::vector<std::pair<std::uint8_t, std::uint16_t>>{
             {0x8F, TELHND_SRRET_RETRIES_EXCEEDED}, {0x90, TELHND_SRRET_START_TIMEOUT}}) {
        Start(TELHND_PROTOCOL_CPC, 1);
        Reply(code, 0x90);
        EXPECT_EQ(Poll(), expected);
        Flags(0x90);
    }

    // Digits the decoder rejects give no report: the exchange ends in its time-out.
    Start(TELHND_PROTOCOL_CPC, 1);
    Reply(0x8E, 0x90, {0, 1, 2});
    std::uint16_t r = 0;
    // Up to 700 polls 10 ms apart, 7 s in all, stopping at the first nonzero result.
    for (int i = 0; i < 700 && r == 0; ++i) {
        r = Poll();
        m_clock.Advance(10);
    }
    EXPECT_EQ(r, TELHND_SRRET_COM_ERROR);
}

TEST_F(TelHandlerTest, SendReceiveEndsInAComErrorWhenTheModemNeverGetsBusyOrTheLinkGivesUp) {
    ToIdle();
    Start(TELHND_PROTOCOL_P100, 1, false);
    // The busy flag must come within 1.7 s: at 1699 ms the result is still BUSY, at 1700 ms it is
    // COM_ERROR.
    m_clock.Advance(1699);
    EXPECT_EQ(Poll(), TELHND_SRRET_BUSY);
    m_clock.Advance(1);
    EXPECT_EQ(Poll(), TELHND_SRRET_COM_ERROR);

    Start(TELHND_PROTOCOL_P100, 1);
    // COM_TIMEOUT from the link sets ComError, and the pending exchange ends in COM_ERROR.
    Link(MsgKind::COM_TIMEOUT);
    EXPECT_TRUE(m_handler.ComError());
    EXPECT_EQ(Poll(), TELHND_SRRET_COM_ERROR);
    // A report that comes late is not taken for a later exchange.
    Reply(0x86, 0x90, {0, 8, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_FALSE(m_handler.ComError());
    Start(TELHND_PROTOCOL_P100, 1, false);
    Flags(0xD0);
    EXPECT_EQ(Poll(), TELHND_SRRET_BUSY);
    EXPECT_FALSE(m_record);
}

TEST_F(TelHandlerTest, SendRawWaitsForTheModemToBeBusyAndDone) {
    ToIdle();
    CBufferMsg bytes;
    bytes.Data[0] = 0x03;
    bytes.Data[1] = 0x10;
    bytes.Data[2] = 0x0F;
    bytes.Length = 3;
    // The first call arms and the second sends 0x84 followed by the raw bytes; SENT comes only
    // once the modem has been busy and is idle again.
    EXPECT_EQ(m_handler.SendRaw(bytes), TELHND_RAWRET_BUSY);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(m_handler.SendRaw(bytes), TELHND_RAWRET_BUSY);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x84, 0x00, 0x03, 0x10, 0x0F}}));
    Flags(0xD0);
    EXPECT_EQ(m_handler.SendRaw(bytes), TELHND_RAWRET_BUSY);
    EXPECT_EQ(m_handler.SendRaw(bytes), TELHND_RAWRET_BUSY);
    Flags(0x90);
    EXPECT_EQ(m_handler.SendRaw(bytes), TELHND_RAWRET_SENT);

    // Never busy: a communication error after 1.7 s.
    m_handler.SendRaw(bytes);
    m_handler.SendRaw(bytes);
    // No busy flag within 1.7 s gives COM_ERROR.
    m_clock.Advance(1700);
    EXPECT_EQ(m_handler.SendRaw(bytes), TELHND_RAWRET_COM_ERROR);
    // Busy for longer than 6.2 s: also an error.
    m_handler.SendRaw(bytes);
    m_handler.SendRaw(bytes);
    Flags(0xD0);
    m_handler.SendRaw(bytes);
    // Busy for 6.2 s also gives COM_ERROR.
    m_clock.Advance(6200);
    EXPECT_EQ(m_handler.SendRaw(bytes), TELHND_RAWRET_COM_ERROR);
}

TEST_F(TelHandlerTest, LineControlFollowsTheConnectedFlag) {
    ToIdle();
    // Unlike SendReceive, LineConnect sends 0x82 on its first call; OK comes once the flags show
    // the line held (0x94).
    EXPECT_EQ(m_handler.LineConnect(1), TELHND_LCRET_BUSY);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x82, 0x00, 0x01}}));
    EXPECT_EQ(m_handler.LineConnect(1), TELHND_LCRET_BUSY);
    m_handler.PutMsg([] {
        auto m = std::make_unique<CComMsg>(MsgKind::COM_STATUS_FLAGS);
        m->Data[1] = 0x94;
        return m;
    }());
    m_handler.HandlerStep();
    EXPECT_EQ(m_handler.LineConnect(1), TELHND_LCRET_OK);

    EXPECT_EQ(m_handler.LineConnect(0), TELHND_LCRET_BUSY);
    // A release with no change of the flags fails after 1.7 s, and so does one that meets a link
    // COM_TIMEOUT.
    m_clock.Advance(1700);
    EXPECT_EQ(m_handler.LineConnect(0), TELHND_LCRET_COM_ERROR);

    EXPECT_EQ(m_handler.LineConnect(0), TELHND_LCRET_BUSY);
    Link(MsgKind::COM_TIMEOUT);
    EXPECT_EQ(m_handler.LineConnect(0), TELHND_LCRET_COM_ERROR);
}

// ---- recovery states --------------------------------------------------------------------------

TEST_F(TelHandlerTest, ALineHeldWithoutACallIsReset) {
    ToIdle();
    // A line held in idle with no call gives COM_ERROR with the connect text, and a reset frame
    // 0x8B two steps later.
    Flags(0x94);
    auto st = Statuses();
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[1].code, TELSTATUS_COM_ERROR);
    EXPECT_EQ(st[1].text, "Modem Line Connect Error...");
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_LINE_RESET);
    Step(2);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x8B, 0x00}}));
    Flags(0x90); // the reset let the line go
    // The line has been let go, so the handler is back in IDLE within about 4.3 s.
    Pass(4300);
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_IDLE);
    EXPECT_EQ(LogCount("Modem Line Connect Error"), 1);
}

TEST_F(TelHandlerTest, ALineThatStaysHeldAfterTheResetIsRetriedAfterTwentySeconds) {
    ToIdle();
    Flags(0x94);
    // The line is still held after the reset: the reset-error text and the 20 s retry wait.
    Pass(4300);
    auto st = Statuses();
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st[2].text, "Modem TelComm Reset Error...");
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_RETRY_WAIT);
    EXPECT_EQ(LogCount("Modem TelComm Reset Error"), 1);
    // The check starts over, and a line still held belongs to no call: it is released first.
    Pass(20000);
    // The restarted check first releases the held line with 0x82 and 0, then sends the information
    // request about 1.8 s later.
    Step(3);
    auto sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), (Bytes{0x82, 0x00, 0x00}));
    EXPECT_EQ(LogCount("TELHND_ST_START: Line held by an earlier call, released"), 1);
    Pass(1800);
    Step(3);
    sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), (Bytes{0x8A, 0x00}));
}

TEST_F(TelHandlerTest, RingsWhileTheModemHoldsTheLineAreNotCounted) {
    ToIdle();
    // Rings during the reset are not counted toward RingSignals.
    Flags(0xB4); // ringing, but the line is held: the reset comes first
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_LINE_RESET);
    Flags(0x94);
    Pass(1000);
    Flags(0xB4);
    Pass(1000);
    Flags(0x90); // the reset let the line go
    Pass(2300);
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_IDLE);
    // One more signal is not enough: the ones during the reset did not count.
    Flags(0xB0);
    Pass(1000);
    Flags(0x90);
    Pass(500);
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_IDLE);
    Flags(0xB0);
    Pass(1000);
    Flags(0x90);
    Step(2);
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_INCOMING);
}

TEST_F(TelHandlerTest, ACommunicationTimeOutIsReportedAndEndsWithTheNextFlags) {
    ToIdle();
    // COM_TIMEOUT in idle gives a COM_TIMEOUT status and COM_WAIT; the next flags restart the
    // modem check.
    Link(MsgKind::COM_TIMEOUT);
    Step(2);
    EXPECT_EQ(LogCount("TELHND_ST_IDLE: Com Timeout"), 1);
    auto st = Statuses();
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].code, TELSTATUS_COM_TIMEOUT);
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_COM_WAIT);
    Flags(0x90);
    Step(3);
    // Back to the start: the modem is checked again.
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x8A, 0x00}}));
}

TEST_F(TelHandlerTest, ATimeOutLastingSixtySecondsBecomesAComErrorUntilTheLinkRecovers) {
    ToIdle();
    Link(MsgKind::COM_TIMEOUT);
    // After 60 s without flags the time-out turns into COM_ERROR with an empty text, and another
    // 100 s bring no further change.
    Pass(60100);
    auto st = Statuses();
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0].code, TELSTATUS_COM_TIMEOUT);
    EXPECT_EQ(st[1].code, TELSTATUS_COM_ERROR);
    EXPECT_EQ(st[1].text, "");
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_COM_ERROR_WAIT);
    Pass(100000);
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_COM_ERROR_WAIT);
    Flags(0x90);
    Step(3);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x8A, 0x00}}));
}

// ---- a whole call through the handler, with the real P100 protocol -----------------------------

TEST_F(TelHandlerTest, AP100AlarmCallFromRingToRelease) {
    ToIdle();
    // Two rings reach RingSignals = 2, giving INCOMING_CALL.
    for (int ring = 0; ring < 2; ++ring) {
        Flags(0xB0);
        Pass(1000);
        Flags(0x90);
        Pass(500);
    }
    auto st = Statuses();
    ASSERT_FALSE(st.empty());
    EXPECT_EQ(st.back().code, TELSTATUS_INCOMING_CALL);
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_INCOMING);
    EXPECT_EQ(LogCount("TELHND_ST_IDLE: No of ring signals accepted"), 1);

    Step(3);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x82, 0x00, 0x01}}));
    // The line is held; after the pre-delay the listen 0x87 with 1 goes out.
    Flags(0x94);
    Pass(1100); // pre-delay
    Step(3);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x87, 0x00, 0x01}}));
    // Busy while listening, then the 0x86 report with type 0 reaches the owner as a P100
    // TEL_ALARM.
    Flags(0xD4);
    Step(2);
    Reply(0x86, 0x94, {0, 8, 1, 2, 3, 4, 5, 6, 7, 8});
    Flags(0x94);
    Step(2);
    Statuses();
    ASSERT_EQ(m_other.size(), 1u);
    auto* record = dynamic_cast<CTelHandlerMsg*>(m_other[0].get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Kind, MsgKind::TEL_ALARM);
    EXPECT_EQ(record->ID, "12345678");
    EXPECT_EQ(record->Protocol, CTelHandlerMsg::PROTOCOL_P100);

    // After the post-delay the line is released with 0x82 and 0, and the next flags bring LINE_OK
    // and IDLE.
    Pass(2100); // post-delay
    EXPECT_EQ(Sent(), (std::vector<Bytes>{{0x82, 0x00, 0x00}}));
    Flags(0x90);
    Step(2);
    st = Statuses();
    ASSERT_FALSE(st.empty());
    EXPECT_EQ(st.back().code, TELSTATUS_LINE_OK);
    EXPECT_EQ(m_handler.State(), CTelHandler::TELHND_ST_IDLE);
    EXPECT_EQ(LogCount("TELHND_ST_INCOMING: Incoming call done"), 1);
    EXPECT_EQ(m_other.size(), 1u);
}

} // namespace
