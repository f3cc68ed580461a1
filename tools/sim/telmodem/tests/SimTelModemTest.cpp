// The simulated modem over a real pseudo-terminal, driven with raw frames as the station would.

#include "SimTelModem.h"
#include "PtyClient.h"
#include "SimCpcPhone.h"
#include "SimP100Phone.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;

class SimTelModemTest : public ::testing::Test {
protected:
    // Timings are shortened before Start so that every line job in these tests ends within tens to
    // a few hundred milliseconds, well inside the 1000 ms limits of the polls below; the modem
    // then links its pseudo-terminal as "<dir>/COM3", which the client opens.
    void SetUp() override {
        SSimTiming t;
        t.LineMs = 40;
        t.ResetMs = 100;
        t.RawByteMs = 20;
        t.P100MessageMs = 150;
        t.P100NoStartMs = 120;
        t.P100RetryMs = 60;
        t.CpcAnswerMs = 80;
        t.CpcNoAnswerMs = 100;
        m_modem.SetTiming(t);
        std::string error;
        ASSERT_TRUE(m_modem.Start(m_dir.Path(), 3, error)) << error;
        ASSERT_TRUE(m_port.Open(m_dir.Path() + "/COM3"));
    }

    // Rings one short signal and lets the station take the line.
    void Answer(std::shared_ptr<CSimLiftPhone> phone) {
        // One ring signal of 60 ms followed by a 2000 ms pause; PollUntil keeps polling until a
        // status reply carries FLAG_RING.
        m_modem.Call(std::move(phone), SSimRingPlan{1, 60, 2000});
        ASSERT_TRUE(m_port.PollUntil(CSimTelModem::FLAG_RING, CSimTelModem::FLAG_RING, 1000));
        SSimFrame reply;
        // Command 0x82 with the flags byte 0 and then 1 asks to take the line; the same command
        // with 0 releases it.
        ASSERT_TRUE(m_port.Exchange(0x82, {0, 1}, reply));
        EXPECT_EQ(reply.Flags() & CSimTelModem::FLAG_ACCEPTED, CSimTelModem::FLAG_ACCEPTED);
        // Accepted does not mean connected: FLAG_CONNECTED only appears once the line change has
        // been applied, after LineMs (40 ms here).
        ASSERT_TRUE(m_port.PollUntil(CSimTelModem::FLAG_CONNECTED, CSimTelModem::FLAG_CONNECTED, 1000));
        EXPECT_TRUE(m_modem.CallActive());
    }

    // Members are destroyed in reverse order, so the client port goes first, then the modem, then
    // the temporary folder.
    CTempDir m_dir;
    CSimTelModem m_modem;
    CPtyClient m_port;
};

// Wire format is code, length, data, then a check byte equal to 0xFF XOR every byte before it; for
// the first frame 0xFF^0x81=0x7E, ^0x01=0x7F, ^0x00=0x7F.
TEST(SimFrameTest, WireFormatAndCheckByte) {
    EXPECT_EQ(SSimFrame::Hex(SSimFrame::Encode(0x81, {0x00})), "81 01 00 7F");
    EXPECT_EQ(SSimFrame::Hex(SSimFrame::Encode(0x81, {0x80})), "81 01 80 FF");
    EXPECT_EQ(SSimFrame::Hex(SSimFrame::Encode(0x82, {0x00, 0x01})), "82 02 00 01 7E");
    EXPECT_EQ(SSimFrame::Hex(SSimFrame::Encode(0x81, {0x90, 0x0E})), "81 02 90 0E E2");
}

TEST(SimFrameTest, ParserTakesFixedLengthCodesAndDropsAfterAGap) {
    CSimFrameParser parser;
    // A code without bit 7 has no length byte and two data bytes.
    const Bytes fixed{0x05, 0x11, 0x22, static_cast<std::uint8_t>(0xFF ^ 0x05 ^ 0x11 ^ 0x22)};
    CSimFrameParser::EResult result = CSimFrameParser::PARSE_MORE;
    for (std::uint8_t b : fixed) {
        // Feed takes the byte and the time in milliseconds; it reports PARSE_FRAME only on the
        // fourth byte, when the check byte matches.
        result = parser.Feed(b, 10);
    }
    ASSERT_EQ(result, CSimFrameParser::PARSE_FRAME);
    EXPECT_EQ(parser.Frame().Data, (Bytes{0x11, 0x22}));

    EXPECT_EQ(parser.Feed(0x81, 100), CSimFrameParser::PARSE_MORE);
    EXPECT_EQ(parser.Feed(0x01, 149), CSimFrameParser::PARSE_MORE);
    // 50 ms after the last byte the half frame is gone; the next byte starts a new frame.
    EXPECT_TRUE(parser.Expire(199));
    EXPECT_EQ(parser.Dropped(), (Bytes{0x81, 0x01}));
    for (std::uint8_t b : Bytes{0x81, 0x01, 0x00}) {
        EXPECT_EQ(parser.Feed(b, 300), CSimFrameParser::PARSE_MORE);
    }
    // The correct check byte for 81 01 00 is 0x7F, so a check byte of 0x00 completes the frame as
    // PARSE_BAD_CHECK.
    EXPECT_EQ(parser.Feed(0x00, 300), CSimFrameParser::PARSE_BAD_CHECK);
}

TEST_F(SimTelModemTest, AnswersPollsAndTheInformationRequest) {
    SSimFrame reply;
    ASSERT_TRUE(m_port.Exchange(0x81, {0x00}, reply));
    // With the default settings the flags byte is 0x10 (FLAG_LINE only) and, with the signal level
    // at -1, no signal byte follows; check 0xFF^0x81^0x01^0x10 = 0x6F.
    EXPECT_EQ(SSimFrame::Hex(reply.Wire), "81 01 10 6F");

    m_modem.SetSignalLevel(14);
    ASSERT_TRUE(m_port.Exchange(0x81, {0x00}, reply));
    // Params() leaves out the flags byte, so the one parameter is the signal level itself.
    EXPECT_EQ(reply.Params(), Bytes{14});

    SSimModemInfo info;
    info.SwMajor = 0x01;
    info.SwMinor = 0x41;
    info.SwInfo = 0x07;
    info.HwVersion = 3;
    info.InterfaceType = 2;
    m_modem.SetInfo(info);
    // 0x8A asks for the information record; the reply code 0x8D carries the six SSimModemInfo
    // bytes in declaration order, with ModelId left at its default of 12.
    ASSERT_TRUE(m_port.Exchange(0x8A, {0x00}, reply));
    EXPECT_EQ(reply.Code, 0x8D);
    EXPECT_EQ(reply.Flags() & 0x80, 0x80);
    EXPECT_EQ(reply.Params(), (Bytes{0x01, 0x41, 0x07, 12, 3, 2}));

    // Everything the station sent is on record.
    EXPECT_EQ(m_modem.Recorder().Count([](const SSimRecord& r) { return r.IsFrom(0x81); }), 2u);
    EXPECT_EQ(m_modem.Recorder().Count([](const SSimRecord& r) { return r.IsFrom(0x8A); }), 1u);
}

TEST_F(SimTelModemTest, IgnoresFramesWithAWrongCheckByteOrAGap) {
    SSimFrame reply;
    Bytes bad = SSimFrame::Encode(0x81, {0x00});
    bad.back() ^= 0x01;
    ASSERT_TRUE(m_port.Write(bad));
    // A frame with a wrong check byte gets no reply at all, so the read times out after 150 ms.
    EXPECT_FALSE(m_port.ReadFrame(reply, 150));

    const Bytes poll = SSimFrame::Encode(0x81, {0x00});
    ASSERT_TRUE(m_port.Write(Bytes(poll.begin(), poll.begin() + 2)));
    // 70 ms of silence is longer than the parser's 50 ms limit, so the first two bytes are
    // dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(70));
    // The tail 00 7F then starts a new frame: code 0x00 has bit 7 clear, so it is a fixed-length
    // frame that needs four bytes, gets only two and expires in turn.
    ASSERT_TRUE(m_port.Write(Bytes(poll.begin() + 2, poll.end())));
    EXPECT_FALSE(m_port.ReadFrame(reply, 150));
    EXPECT_TRUE(m_modem.Recorder().HasEvent("dropped after a pause"));
    EXPECT_EQ(
        m_modem.Recorder().Count([](const SSimRecord& r) { return r.Type == SSimRecord::FROM_STATION_BAD; }),
        3u); // the bad frame, the dropped half, and its tail dropped in turn

    // The line recovers at once.
    ASSERT_TRUE(m_port.Exchange(0x81, {0x00}, reply));
    EXPECT_EQ(reply.Code, 0x81);
}

TEST_F(SimTelModemTest, RingsAndHandsTheLineToTheP100TelephoneWithReportsUntilAcknowledged) {
    auto phone = std::make_shared<CSimP100Phone>();
    phone->AddTrouble(SSimP100Step::CHECKSUM);
    ASSERT_TRUE(phone->AddMessage(CSimP100Phone::CODE_ALARM, "12345678"));
    Answer(phone);

    SSimFrame reply;
    // 0x87 starts a P100 listen; 0xC0 is FLAG_ACCEPTED together with FLAG_BUSY, and busy lasts
    // until the job's final step.
    ASSERT_TRUE(m_port.Exchange(0x87, {0x00, 0x01}, reply));
    EXPECT_EQ(reply.Flags() & 0xC0, 0xC0) << "accepted and busy";
    // A second request while busy is not accepted.
    ASSERT_TRUE(m_port.Exchange(0x87, {0x00, 0x02}, reply));
    EXPECT_EQ(reply.Flags() & 0x80, 0);

    SSimFrame report;
    // The scripted CHECKSUM trouble comes first as report 0x8A while the modem is still busy
    // retrying by itself; the message follows.
    ASSERT_TRUE(m_port.PollForReport(0x8A, 1000, report));
    EXPECT_EQ(report.Flags() & CSimTelModem::FLAG_BUSY, CSimTelModem::FLAG_BUSY) << "still retrying";
    ASSERT_TRUE(m_port.PollForReport(0x86, 1000, report));
    // The eight characters of "12345678" come back as the byte values 1 to 8 after two leading
    // bytes, and the busy flag is cleared because this is the final report.
    EXPECT_EQ(report.Params(), (Bytes{0, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(report.Flags() & CSimTelModem::FLAG_BUSY, 0);

    // A poll without the acknowledgement gets the same report again; with it, a status reply.
    m_port.Discard();
    // SendFrame writes a plain poll without the acknowledgement that PollForReport adds; flags
    // byte 0x00 leaves bit 7 clear, so the report stays at the head.
    ASSERT_TRUE(m_port.SendFrame(0x81, {0x00}));
    ASSERT_TRUE(m_port.ReadFrame(reply, 300));
    EXPECT_EQ(reply.Code, 0x86);
    // Flags byte 0x80 sets bit 7, which acknowledges the report and lets the next reply be a plain
    // status.
    ASSERT_TRUE(m_port.SendFrame(0x81, {0x80}));
    ASSERT_TRUE(m_port.ReadFrame(reply, 300));
    EXPECT_EQ(reply.Code, 0x81);

    // The next listen hears nothing: the telephone's script is used up.
    ASSERT_TRUE(m_port.Exchange(0x87, {0x00, 0x02}, reply));
    // Report 0x87 means no start was heard.
    ASSERT_TRUE(m_port.PollForReport(0x87, 1000, report));

    // The disconnect command makes the telephone hang up; then the station releases the line.
    ASSERT_TRUE(m_port.Exchange(0x84, {0x80, 0x0F}, reply));
    EXPECT_EQ(reply.Flags() & 0xC0, 0xC0);
    ASSERT_TRUE(m_port.PollUntil(CSimTelModem::FLAG_BUSY, 0, 1000));
    EXPECT_TRUE(phone->HungUp());
    EXPECT_TRUE(m_modem.Recorder().HasEvent("disconnect"));
    ASSERT_TRUE(m_port.Exchange(0x82, {0x00, 0x00}, reply));
    ASSERT_TRUE(m_port.PollUntil(CSimTelModem::FLAG_CONNECTED, 0, 1000));
    EXPECT_FALSE(m_modem.CallActive());
}

TEST_F(SimTelModemTest, CpcTelephoneAnswersByTheDigitTablesAndNegativeReportsAlternate) {
    auto phone = std::make_shared<CSimCpcPhone>();
    ASSERT_TRUE(phone->Configure(5, 17, "1234567"));
    // The first two ID requests get no answer, and the first ACK request is refused.
    phone->AddTrouble(CSimCpcPhone::REQ_ID, CSimCpcPhone::TROUBLE_SILENT, 2);
    phone->AddTrouble(CSimCpcPhone::REQ_ACK, CSimCpcPhone::TROUBLE_REFUSE);
    Answer(phone);

    SSimFrame reply;
    SSimFrame report;
    ASSERT_TRUE(m_port.Exchange(0x8F, {0, 0, 2, 1}, reply));
    // Each of the two silent ID requests ends in a negative report, first 0x8F and then 0x90, so
    // consecutive negatives alternate between the two codes.
    ASSERT_TRUE(m_port.PollForReport(0x8F, 1000, report)) << "first negative report";
    ASSERT_TRUE(m_port.Exchange(0x8F, {0, 0, 2, 1}, reply));
    ASSERT_TRUE(m_port.PollForReport(0x90, 1000, report)) << "second negative report";
    ASSERT_TRUE(m_port.Exchange(0x8F, {0, 0, 2, 1}, reply));
    ASSERT_TRUE(m_port.PollForReport(0x8E, 1000, report));
    // The third ID request is answered, and the report carries the 5 that was given to Configure.
    EXPECT_EQ(report.Params(), (Bytes{0, 2, 5}));

    ASSERT_TRUE(m_port.Exchange(0x8F, {0, 0, 3}, reply));
    ASSERT_TRUE(m_port.PollForReport(0x8E, 1000, report));
    // The seven digits of "1234567" come back as the byte values 1 to 7.
    EXPECT_EQ(report.Params(), (Bytes{0, 4, 1, 7, 1, 2, 3, 4, 5, 6, 7}));

    ASSERT_TRUE(m_port.Exchange(0x8F, {0, 0, 5, 2}, reply));
    ASSERT_TRUE(m_port.PollForReport(0x8E, 1000, report));
    EXPECT_EQ(report.Params(), (Bytes{0, 1, 0})) << "scripted refusal";
    ASSERT_TRUE(m_port.Exchange(0x8F, {0, 0, 5, 2}, reply));
    ASSERT_TRUE(m_port.PollForReport(0x8E, 1000, report));
    EXPECT_EQ(report.Params(), (Bytes{0, 1, 1}));

    ASSERT_TRUE(m_port.Exchange(0x8F, {0, 0, 6, 0, 1}, reply));
    ASSERT_TRUE(m_port.PollForReport(0x8E, 1000, report));
    EXPECT_EQ(report.Params(), (Bytes{0, 1, 1}));
    EXPECT_TRUE(phone->HungUp());
    // Three ID requests reached the telephone: the two silent ones and the one it answered.
    EXPECT_EQ(phone->Requests(CSimCpcPhone::REQ_ID), 3);

    // A P100 listen on a CPC telephone hears no start.
    ASSERT_TRUE(m_port.Exchange(0x87, {0, 1}, reply));
    ASSERT_TRUE(m_port.PollForReport(0x87, 1000, report));
}

TEST_F(SimTelModemTest, VoiceCallRingsTheOperatorWhoPicksUpAndPutsDownOnTime) {
    m_modem.SetOperatorPlan(SSimOperatorPlan{200, 500});
    SSimFrame reply;
    const auto start = std::chrono::steady_clock::now();
    // Command 0x8D with 1 starts the voice call, and the same command with 0 ends it.
    ASSERT_TRUE(m_port.Exchange(0x8D, {0, 1}, reply));
    EXPECT_EQ(reply.Code, 0x81) << "a command reply, not the information record";
    EXPECT_TRUE(m_modem.VoiceCallOn());
    ASSERT_TRUE(m_port.PollUntil(CSimTelModem::FLAG_OFF_HOOK, CSimTelModem::FLAG_OFF_HOOK, 1000));
    // FLAG_OFF_HOOK rises once AnswerMs (200 ms) has passed since the voice call started, and
    // falls at HangUpMs (500 ms).
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    ASSERT_TRUE(m_port.PollUntil(CSimTelModem::FLAG_OFF_HOOK, 0, 1000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(490));
    ASSERT_TRUE(m_port.Exchange(0x8D, {0, 0}, reply));
    EXPECT_FALSE(m_modem.VoiceCallOn());

    // An operator who has not picked up when the voice call ends never does.
    m_modem.SetOperatorPlan(SSimOperatorPlan{300, -1});
    ASSERT_TRUE(m_port.Exchange(0x8D, {0, 1}, reply));
    ASSERT_TRUE(m_port.Exchange(0x8D, {0, 0}, reply));
    // The voice call ends before the 300 ms pick-up is due, so the off-hook flag stays clear for
    // the whole 500 ms poll.
    EXPECT_FALSE(m_port.PollUntil(CSimTelModem::FLAG_OFF_HOOK, CSimTelModem::FLAG_OFF_HOOK, 500));
}

TEST_F(SimTelModemTest, RelaysNetworkSelectionResetAndStuckLine) {
    SSimFrame reply;
    // The relay command carries the flags byte, then the relay number, then the state; only relays
    // 0 and 1 exist, so number 2 is refused.
    ASSERT_TRUE(m_port.Exchange(0x90, {0, 1, 1}, reply));
    EXPECT_EQ(reply.Flags() & 0x80, 0x80);
    EXPECT_TRUE(m_modem.Relay(1));
    EXPECT_FALSE(m_modem.Relay(0));
    ASSERT_TRUE(m_port.Exchange(0x90, {0, 2, 1}, reply));
    EXPECT_EQ(reply.Flags() & 0x80, 0) << "there is no relay 2";
    ASSERT_TRUE(m_port.Exchange(0x91, {0, 3, 0}, reply));
    EXPECT_EQ(m_modem.NetworkSelection(), 3);

    // The modem holding the line on its own is cleared by a reset of the line interface...
    m_modem.SeizeLine(true);
    ASSERT_TRUE(m_port.Exchange(0x8B, {0}, reply));
    // 0xC4 is accepted, busy and connected: the reply is sent before the ResetMs of 100 ms has
    // passed, so the line is still held at that point.
    EXPECT_EQ(reply.Flags() & 0xC4, 0xC4);
    ASSERT_TRUE(m_port.PollUntil(CSimTelModem::FLAG_CONNECTED | CSimTelModem::FLAG_BUSY, 0, 1000));
    // ... unless the line relay is stuck.
    m_modem.SetLineStuck(true);
    m_modem.SeizeLine(true);
    ASSERT_TRUE(m_port.Exchange(0x8B, {0}, reply));
    ASSERT_TRUE(m_port.PollUntil(CSimTelModem::FLAG_BUSY, 0, 1000, &reply));
    // With the relay stuck, the reset still ends (busy clears) but the connected flag stays set.
    EXPECT_EQ(reply.Flags() & CSimTelModem::FLAG_CONNECTED, CSimTelModem::FLAG_CONNECTED);

    // An unknown command is answered, but not accepted.
    ASSERT_TRUE(m_port.Exchange(0x99, {0}, reply));
    EXPECT_EQ(reply.Code, 0x81);
    EXPECT_EQ(reply.Flags() & 0x80, 0);
}

TEST_F(SimTelModemTest, InjectedFaultsDamageTheRepliesAsScripted) {
    SSimFrame reply;
    bool badCheck = false;

    // Faults are queued in order, and each one is used up by Count replies; here two silences,
    // then a normal reply.
    m_modem.InjectFault({ESimFault::SILENCE, 2, 0});
    EXPECT_FALSE(m_port.Exchange(0x81, {0}, reply, 150));
    EXPECT_FALSE(m_port.Exchange(0x81, {0}, reply, 150));
    EXPECT_TRUE(m_port.Exchange(0x81, {0}, reply, 150));

    m_modem.InjectFault({ESimFault::BAD_CHECK, 1, 0});
    m_port.Discard();
    ASSERT_TRUE(m_port.SendFrame(0x81, {0}));
    EXPECT_FALSE(m_port.ReadFrame(reply, 150, &badCheck));
    EXPECT_TRUE(badCheck);

    m_modem.InjectFault({ESimFault::INVALID_CODE, 1, 0x80});
    // Two faults are queued: the first uses Value 0x80 as the reply code, and the second has Value
    // 0, so it falls back to the default code 0x98.
    m_modem.InjectFault({ESimFault::INVALID_CODE, 1, 0});
    ASSERT_TRUE(m_port.Exchange(0x81, {0}, reply));
    EXPECT_EQ(reply.Code, 0x80);
    ASSERT_TRUE(m_port.Exchange(0x81, {0}, reply));
    EXPECT_EQ(reply.Code, 0x98);

    m_modem.InjectFault({ESimFault::REPLY_97, 1, 0});
    ASSERT_TRUE(m_port.Exchange(0x81, {0}, reply));
    EXPECT_EQ(reply.Code, 0x97);

    // A pause inside the reply: a receiver that drops frames after 50 ms of silence loses it, and
    // the rest of the bytes come afterwards. The pause is long enough that a reader that a busy
    // machine wakes late still sees it.
    m_modem.InjectFault({ESimFault::GAP, 1, 200});
    m_port.Discard();
    ASSERT_TRUE(m_port.SendFrame(0x81, {0}));
    // ReadFrame gives up on a frame whose bytes pause for longer than 50 ms, as the comment above
    // notes, so the damaged reply is never read.
    EXPECT_FALSE(m_port.ReadFrame(reply, 300));
    EXPECT_TRUE(m_modem.Recorder().HasEvent("fault: pause of 200 ms"));

    m_modem.InjectFault({ESimFault::TRUNCATE, 1, 0});
    // Discard removes the bytes still arriving after the pause, so they cannot spill into the next
    // read.
    m_port.Discard();
    ASSERT_TRUE(m_port.SendFrame(0x81, {0}));
    // The plain status reply is 81 01 10 6F (four bytes), so the first half is two bytes.
    EXPECT_EQ(m_port.ReadAll(100).size(), 2u);

    m_modem.InjectFault({ESimFault::GARBAGE, 1, 9});
    m_port.Discard();
    ASSERT_TRUE(m_port.SendFrame(0x81, {0}));
    EXPECT_EQ(m_port.ReadAll(100).size(), 9u);
    EXPECT_TRUE(m_modem.Recorder().HasEvent("fault: garbage"));

    // All injected faults are used up by now, so the next poll is answered normally.
    EXPECT_TRUE(m_port.Exchange(0x81, {0}, reply));
}

TEST_F(SimTelModemTest, DeviceThatVanishesFailsTheStationsWrites) {
    m_modem.InjectFault({ESimFault::HANG_UP, 1, 0});
    SSimFrame reply;
    EXPECT_FALSE(m_port.Exchange(0x81, {0}, reply, 200));
    EXPECT_TRUE(m_modem.Recorder().WaitForEvent("device hung up", 1000));
    // After the hang-up both ends of the pseudo-terminal are closed, so the station's next write
    // fails.
    EXPECT_FALSE(m_port.SendFrame(0x81, {0}));
}

TEST_F(SimTelModemTest, AnUnpluggedDeviceLosesItsLinkAndComesBackUnderTheSameName) {
    const std::string link = m_dir.Path() + "/COM3";
    m_modem.Unplug();
    EXPECT_FALSE(m_modem.Plugged());
    // The line drops once the simulator's thread leaves the poll() that still holds the device,
    // which on a busy machine can take a while.
    bool writeFailed = false;
    // The loop tries up to 200 writes 10 ms apart, about two seconds in all, before the test gives
    // up on the line dropping.
    for (int i = 0; i < 200 && !writeFailed; ++i) {
        writeFailed = !m_port.SendFrame(0x81, {0});
        if (!writeFailed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(writeFailed);
    m_port.Close();
    CPtyClient gone;
    // With the link removed, a fresh client cannot open the old name.
    EXPECT_FALSE(gone.Open(link)) << "no device under the name";

    std::string error;
    ASSERT_TRUE(m_modem.Plug(error)) << error;
    EXPECT_TRUE(m_modem.Plugged());
    // Plug makes a new pseudo-terminal, so the old client must be reopened on the same link.
    ASSERT_TRUE(m_port.Open(link));
    SSimFrame reply;
    ASSERT_TRUE(m_port.Exchange(0x81, {0}, reply));
    EXPECT_EQ(reply.Code, CSimTelModem::REP_STATUS);
    EXPECT_TRUE(m_modem.Recorder().HasEvent("device unplugged"));
    EXPECT_TRUE(m_modem.Recorder().HasEvent("device plugged in"));

    // A hung-up device comes back the same way.
    m_modem.HangUp();
    m_port.Close();
    ASSERT_TRUE(m_modem.Plug(error)) << error;
    ASSERT_TRUE(m_port.Open(link));
    EXPECT_TRUE(m_port.Exchange(0x81, {0}, reply));
}

TEST_F(SimTelModemTest, UnansweredCallGivesUpAfterItsSignals) {
    // Two ring signals of 50 ms with 50 ms between them; nobody takes the line, so the caller
    // gives up and the waiting queue is empty afterwards.
    m_modem.Call(std::make_shared<CSimP100Phone>(), SSimRingPlan{2, 50, 50});
    EXPECT_TRUE(m_modem.Recorder().WaitForEvent("caller gave up after 2", 2000));
    EXPECT_EQ(m_modem.CallsWaiting(), 0u);
    EXPECT_TRUE(m_modem.Recorder().HasEvent("ring signal 2"));
}

} // namespace
