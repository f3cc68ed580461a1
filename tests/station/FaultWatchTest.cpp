// The fault watch step by step on a fake clock: each fault waits its own time, flapping within
// the two minutes' hold is one fault, and a notice avoids the road that is at fault.
#include "FaultWatch.h"

#include "GsmHandlerMsg.h"
#include "TelHandler.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t MINUTE = CFaultWatch::MINUTE_MS;

struct SRecorder : IFaultHost {
    std::vector<SFaultEvent> Events;
    void FaultChanged(const SFaultEvent& event) override { Events.push_back(event); }
};

// Time that moves while the watch works, as a real clock does between two reads.
struct SCreepingClock : CFakeClock {
    using CFakeClock::CFakeClock;
    std::uint32_t Tick() const override {
        if (Creep) {
            Advance(1);
        }
        return CFakeClock::Tick();
    }
    bool Creep = false;
};

class FaultWatchTest : public ::testing::Test {
protected:
    void Pass(std::uint32_t ms) {
        m_clock.Advance(ms);
        m_watch.Check();
    }
    SCreepingClock m_clock{1000};
    SRecorder m_host;
    CFaultWatch m_watch{m_host, m_clock};
};

} // namespace

TEST_F(FaultWatchTest, EachFaultWaitsItsTimeFlappingIsOneFaultAndNoticesAvoidTheFaultyRoad) {
    m_watch.SetEnabled(true, true, true);
    m_watch.OnTelStatus(TELSTATUS_LINE_OK);
    m_watch.OnGsmStatus(CGsmHandlerMsg::GHM_STATUS_NETWORK, 80);

    // The GSM modem loses its network: a fault after 10 minutes, told by mail only.
    m_watch.OnGsmStatus(CGsmHandlerMsg::GHM_STATUS_NETWORK, 0);
    Pass(9 * MINUTE);
    EXPECT_TRUE(m_host.Events.empty());
    m_clock.Creep = true;
    Pass(MINUTE);
    m_clock.Creep = false;
    ASSERT_EQ(m_host.Events.size(), 1u);
    EXPECT_EQ(m_host.Events[0].Kind, EStationFault::GsmNetwork);
    EXPECT_TRUE(m_host.Events[0].Start);
    EXPECT_TRUE(m_host.Events[0].ByMail);
    EXPECT_FALSE(m_host.Events[0].BySms);

    // The shared server goes away meanwhile: after 5 minutes, by mail, since the GSM is at fault.
    m_watch.SetServerAway(true);
    Pass(5 * MINUTE);
    ASSERT_EQ(m_host.Events.size(), 2u);
    EXPECT_EQ(m_host.Events[1].Kind, EStationFault::Server);
    EXPECT_FALSE(m_host.Events[1].BySms);

    // The network comes back and goes again within the hold, twice: no notice. Two quiet
    // minutes end it, and the end goes both ways again.
    for (int i = 0; i < 2; ++i) {
        m_watch.OnGsmStatus(CGsmHandlerMsg::GHM_STATUS_NETWORK, 60);
        Pass(MINUTE + MINUTE / 2);
        m_watch.OnGsmStatus(CGsmHandlerMsg::GHM_STATUS_COM_TIMEOUT, 0);
        Pass(MINUTE / 2);
    }
    EXPECT_EQ(m_host.Events.size(), 2u);
    m_watch.OnGsmStatus(CGsmHandlerMsg::GHM_STATUS_NETWORK, 60);
    Pass(2 * MINUTE - 1);
    EXPECT_EQ(m_host.Events.size(), 2u);
    Pass(1);
    ASSERT_EQ(m_host.Events.size(), 3u);
    EXPECT_EQ(m_host.Events[2].Kind, EStationFault::GsmNetwork);
    EXPECT_FALSE(m_host.Events[2].Start);
    EXPECT_TRUE(m_host.Events[2].ByMail && m_host.Events[2].BySms);

    // A full disk is a fault at once; a disk that was not measured is none. The day's history
    // has every start and end, the first too, told while the clock moved on.
    m_watch.SetDisks({{"/var/lib/mora", 500ull << 20, 100ull << 30}, {"/unmeasured", 0, 0}});
    Pass(0);
    ASSERT_EQ(m_host.Events.size(), 4u);
    EXPECT_EQ(m_host.Events[3].Kind, EStationFault::Disk);
    EXPECT_EQ(m_watch.History().size(), 4u);
}
