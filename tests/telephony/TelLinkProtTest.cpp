#include "TelLinkProt.h"
#include "PtyModem.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

class TelLinkProtTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_modem.IsOpen());
        ASSERT_TRUE(m_link.Open(1, 9600));
    }

    // Sends a frame given as CComMsg bytes (command, data...).
    Bytes Send(const Bytes& frame) {
        EXPECT_EQ(m_link.WriteFrame(frame.data(), static_cast<std::uint16_t>(frame.size() - 1)),
                  CTelLinkProt::TELLINK_TX_OK);
        return m_modem.Read();
    }

    // Steps reception until a result other than busy, or until a step found no byte waiting (such
    // a step sleeps 1 ms on the fake clock, which is how it shows).
    std::uint16_t Receive(std::uint16_t& count) {
        ::usleep(5000); // let the pty deliver what the test wrote
        for (int i = 0; i < 1000; ++i) {
            const std::uint32_t before = m_clock.Tick();
            const std::uint16_t r = m_link.ReadStep(m_buffer, count);
            if (r != CTelLinkProt::TELLINK_RX_BUSY || m_clock.Tick() != before) {
                return r;
            }
        }
        return CTelLinkProt::TELLINK_RX_BUSY;
    }

    CPtyModem m_modem{1};
    CFakeClock m_clock{1000};
    CTelLinkProt m_link{m_clock};
    std::uint8_t m_buffer[CTelLinkProt::FRAME_BUFFER_SIZE] = {};
};

} // namespace

TEST_F(TelLinkProtTest, FramesGoOnTheWireWithLengthAndCheckByte) {
    EXPECT_EQ(Send({0x81, 0x00}), (Bytes{0x81, 0x01, 0x00, 0x7F}));
    EXPECT_EQ(Send({0x81, 0x80}), (Bytes{0x81, 0x01, 0x80, 0xFF}));
    EXPECT_EQ(Send({0x82, 0x00, 0x01}), (Bytes{0x82, 0x02, 0x00, 0x01, 0x7E}));
    // Without bit 7 there is no length byte and exactly two data bytes.
    EXPECT_EQ(Send({0x05, 0x10, 0x20}), (Bytes{0x05, 0x10, 0x20, 0xFF ^ 0x05 ^ 0x10 ^ 0x20}));
}

TEST_F(TelLinkProtTest, AStatusReplyIsReadWithItsParameters) {
    m_modem.Write({0x81, 0x02, 0x90, 0x0E, 0xE2});
    std::uint16_t count = 99;
    ASSERT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(m_buffer[0], 0x81);
    EXPECT_EQ(m_buffer[1], 0x90);
    EXPECT_EQ(m_buffer[2], 0x0E);
    EXPECT_EQ(m_link.RxStateNow(), CTelLinkProt::RX_COMMAND);
}

TEST_F(TelLinkProtTest, AWrongCheckByteIsReportedAndTheNextFrameStillReads) {
    m_modem.Write({0x81, 0x02, 0x90, 0x0E, 0xE3});
    std::uint16_t count = 99;
    EXPECT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_CHECK_ERROR);
    EXPECT_EQ(count, 0);
    m_modem.Write(CPtyModem::Frame(0x86, 0x94, {0, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_EQ(count, 11);
    EXPECT_EQ(m_buffer[0], 0x86);
    EXPECT_EQ(m_buffer[11], 8);
}

TEST_F(TelLinkProtTest, ZeroLengthAndFullLengthFrames) {
    m_modem.Write({0x97, 0x00, 0xFF ^ 0x97});
    std::uint16_t count = 99;
    ASSERT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_EQ(count, 0);

    Bytes params(254);
    for (std::size_t i = 0; i < params.size(); ++i) {
        params[i] = static_cast<std::uint8_t>(i);
    }
    m_modem.Write(CPtyModem::Frame(0x8E, 0x94, params));
    ASSERT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_EQ(count, 255);
    EXPECT_EQ(m_buffer[255], 253);
}

TEST_F(TelLinkProtTest, AGapOfFiftyMillisecondsInsideAFrameDropsIt) {
    std::uint16_t count = 0;
    m_modem.Write({0x81, 0x02});
    EXPECT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_BUSY);
    EXPECT_EQ(m_link.RxStateNow(), CTelLinkProt::RX_DATA);
    m_clock.Advance(49); // 50 ms after the last byte, and the line is silent
    EXPECT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_BUSY);
    EXPECT_EQ(m_link.RxStateNow(), CTelLinkProt::RX_COMMAND);
    // What comes later is no longer that frame: 0x90 reads as a command, 0x0E as its length.
    m_modem.Write({0x90, 0x0E, 0xE2});
    EXPECT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_BUSY);
    EXPECT_EQ(m_link.RxStateNow(), CTelLinkProt::RX_DATA);
    m_link.DiscardInput();

    // 49 ms after the last byte is still one frame (the empty step of Receive took 1 ms).
    m_modem.Write({0x81, 0x02});
    EXPECT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_BUSY);
    m_clock.Advance(48);
    m_modem.Write({0x90, 0x0E, 0xE2});
    EXPECT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_FRAME);

    // A thread that was not running for longer than the gap finds the rest of the frame waiting:
    // it came in time and completes the frame.
    m_modem.Write({0x81, 0x02});
    EXPECT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_BUSY);
    m_modem.Write({0x90, 0x0E, 0xE2});
    ::usleep(5000);
    m_clock.Advance(80);
    EXPECT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_EQ(count, 2);
}

TEST_F(TelLinkProtTest, WaitingEndsAfterTheTimeOutOnTheClock) {
    std::uint16_t count = 7;
    const std::uint32_t start = m_clock.Tick();
    EXPECT_EQ(m_link.WaitFrame(m_buffer, count, 180), CTelLinkProt::TELLINK_RX_TIMEOUT);
    EXPECT_EQ(count, 0);
    EXPECT_GE(m_clock.Tick() - start, 180u);
    EXPECT_LT(m_clock.Tick() - start, 200u);

    m_modem.Write({0x81, 0x01, 0x90, 0xFF ^ 0x81 ^ 0x01 ^ 0x90});
    ::usleep(5000);
    EXPECT_EQ(m_link.WaitFrame(m_buffer, count, 180), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_EQ(count, 1);
}

TEST_F(TelLinkProtTest, DiscardDropsWaitingBytesAndAHalfFrame) {
    std::uint16_t count = 0;
    m_modem.Write({0x86, 0x05, 0x90});
    EXPECT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_BUSY);
    m_modem.Write({1, 2, 3, 4, 5, 6, 7});
    ::usleep(5000);
    m_link.DiscardInput();
    EXPECT_EQ(m_link.RxStateNow(), CTelLinkProt::RX_COMMAND);
    m_modem.Write({0x81, 0x02, 0x90, 0x0E, 0xE2});
    EXPECT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_EQ(count, 2);
}

TEST_F(TelLinkProtTest, AVanishedDeviceGivesReadAndWriteErrors) {
    m_modem.HangUp();
    std::uint16_t count = 0;
    EXPECT_EQ(m_link.ReadStep(m_buffer, count), CTelLinkProt::TELLINK_RX_READ_ERROR);
    EXPECT_EQ(m_link.WaitFrame(m_buffer, count, 180), CTelLinkProt::TELLINK_RX_READ_ERROR);
    const Bytes poll{0x81, 0x00};
    EXPECT_EQ(m_link.WriteFrame(poll.data(), 1), CTelLinkProt::TELLINK_TX_ERROR);
}

TEST_F(TelLinkProtTest, QuietFramesReadAsTheyComeWhateverTheirLength) {
    m_link.SetQuietFrame(0x81);
    std::uint16_t count = 99;
    // The first quiet frame in two pieces: the reader waits for the rest without losing it.
    m_modem.Write({0x81, 0x01});
    EXPECT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_BUSY);
    m_modem.Write({0x10, 0xFF ^ 0x81 ^ 0x01 ^ 0x10});
    ASSERT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_EQ(count, 1);
    // A longer one than the last (the signal level added) and a frame with news after it.
    m_modem.Write({0x81, 0x02, 0x90, 0x0E, 0xE2});
    ASSERT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(m_buffer[2], 0x0E);
    m_modem.Write(CPtyModem::Frame(0x86, 0x94, {0, 8, 1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_EQ(count, 11);
    // A shorter quiet frame than the last still completes, and a broken one is still dropped.
    m_modem.Write({0x81, 0x01, 0x10, 0xFF ^ 0x81 ^ 0x01 ^ 0x10});
    ASSERT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_EQ(count, 1);
    m_modem.Write({0x81, 0x02, 0x90});
    EXPECT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_BUSY);
    m_clock.Advance(60);
    EXPECT_EQ(Receive(count), CTelLinkProt::TELLINK_RX_BUSY);
    EXPECT_EQ(m_link.RxStateNow(), CTelLinkProt::RX_COMMAND);
}

namespace {

// A fake clock on which the modem's bytes come at set ticks, one per millisecond as a 9600 bit/s
// line carries them, and which counts the waits on a descriptor (the port: a reader outside a
// worker thread has no queue to wait on).
class CLineClock : public CFakeClock {
public:
    explicit CLineClock(CPtyModem& modem) : CFakeClock(1000), m_modem(modem) {}

    void ReplyAt(std::uint32_t tick, const Bytes& frame) {
        for (std::size_t i = 0; i < frame.size(); ++i) {
            m_due.push_back({tick + static_cast<std::uint32_t>(i), frame[i]});
        }
    }
    void Sleep(std::uint32_t milliseconds) const override {
        for (std::uint32_t i = 0; i < milliseconds; ++i) {
            CFakeClock::Sleep(1);
            while (!m_due.empty() && m_due.front().first <= Tick()) {
                const int before = Waiting();
                m_modem.Write({m_due.front().second});
                m_due.erase(m_due.begin());
                // The pty delivers in the background: the byte is on the line once the port has it.
                for (int i = 0; i < 1000 && Waiting() <= before; ++i) {
                    ::usleep(100);
                }
            }
        }
    }
    int Poll(pollfd* fds, std::size_t count, std::uint32_t timeoutMs) const override {
        if (count > 0) {
            ++m_portWaits;
            m_portFd = fds[count - 1].fd;
        }
        return CFakeClock::Poll(fds, count, timeoutMs);
    }

    mutable int m_portWaits = 0;

private:
    // Bytes the port has and its reader has not taken; the port is known from the first wait on it.
    int Waiting() const {
        int n = 0;
        return m_portFd >= 0 && ::ioctl(m_portFd, FIONREAD, &n) == 0 ? n : 0;
    }

    CPtyModem& m_modem;
    mutable std::vector<std::pair<std::uint32_t, std::uint8_t>> m_due;
    mutable int m_portFd = -1;
};

} // namespace

TEST(TelLinkProtTimedLook, AfterAQuietReplyTheNextIsTakenInOneLookAndNewsIsNotDelayed) {
    CPtyModem modem{1};
    ASSERT_TRUE(modem.IsOpen());
    CLineClock clock(modem);
    CTelLinkProt link(clock);
    link.SetQuietFrame(0x81);
    ASSERT_TRUE(link.Open(1, 9600));
    std::uint8_t buffer[CTelLinkProt::FRAME_BUFFER_SIZE] = {};
    std::uint16_t count = 0;
    const Bytes quiet = CPtyModem::Frame(0x81, 0x10, {0x0E});
    const auto exchange = [&](const Bytes& reply, std::uint32_t replyAfter) {
        clock.m_portWaits = 0;
        if (!reply.empty()) {
            clock.ReplyAt(clock.Tick() + replyAfter, reply);
        }
        return link.WaitFrame(buffer, count, 180);
    };

    // The first quiet reply is waited for on the port; it ends 9 ms after the send.
    ASSERT_EQ(exchange(quiet, 5), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_GT(clock.m_portWaits, 0);
    // The next ones are taken in one look, without a wait on the port, and at most a millisecond
    // after their last byte.
    for (int i = 0; i < 10; ++i) {
        const std::uint32_t sent = clock.Tick();
        ASSERT_EQ(exchange(quiet, 5), CTelLinkProt::TELLINK_RX_FRAME) << i;
        EXPECT_EQ(clock.m_portWaits, 0) << i;
        EXPECT_LE(clock.Tick() - sent, 11u) << i;
        EXPECT_EQ(count, 2);
    }
    // A report in a quiet reply's place is read whole, the moment its last byte comes.
    const Bytes report = CPtyModem::Frame(0x86, 0x94, {0, 8, 1, 2, 3, 4, 5, 6, 7, 8});
    std::uint32_t sent = clock.Tick();
    ASSERT_EQ(exchange(report, 5), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_EQ(count, 11);
    EXPECT_LE(clock.Tick() - sent, 5u + report.size());
    // After news the next reply is waited for on the port again; a reply later than the learned
    // time still comes, and after a time-out the reader waits on the port again.
    ASSERT_EQ(exchange(quiet, 5), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_GT(clock.m_portWaits, 0);
    ASSERT_EQ(exchange(quiet, 5), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_EQ(clock.m_portWaits, 0);
    sent = clock.Tick();
    ASSERT_EQ(exchange(quiet, 40), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_LE(clock.Tick() - sent, 40u + quiet.size() + 1);
    sent = clock.Tick();
    EXPECT_EQ(exchange({}, 0), CTelLinkProt::TELLINK_RX_TIMEOUT);
    EXPECT_GE(clock.Tick() - sent, 180u);
    ASSERT_EQ(exchange(quiet, 5), CTelLinkProt::TELLINK_RX_FRAME);
    EXPECT_GT(clock.m_portWaits, 0);
}
