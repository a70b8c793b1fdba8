/*
 * Checks how NetworkManager's raw state, connectivity and metered numbers turn into offline and
 * metered flags. It then runs a TDBusSystemEvents watch on a private dbus-daemon, with standIn
 * playing logind and NetworkManager, to see which changes reach the TSystemEvents handlers.
 * TRecorded logs each handler call as a count or as a string of '1'/'0' characters. The fixture
 * sets those handlers before any watch exists, so every report made after construction is logged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "PrivateSystemBus.h"
#include "QtTestLoop.h"
#include "base/SystemEvents.h"
#include "qtplatform/DBusSystemEvents.h"

namespace {

// One table row: the two numbers handed to NetworkManagerOffline and the answer it must give.
struct TNetworkStateCase {
  std::uint32_t State;
  std::uint32_t Connectivity;
  bool Offline;
};

class NetworkManagerStateTest : public ::testing::TestWithParam<TNetworkStateCase> {};

TEST_P(NetworkManagerStateTest, OfflineOnlyWhenItSaysSo) {
  const TNetworkStateCase& c = GetParam();
  EXPECT_EQ(NetworkManagerOffline(c.State, c.Connectivity), c.Offline);
}

// Connectivity decides only some rows. With state 70, connectivity 1 is offline while 2 and 4 are
// online. State 20 stays offline even with connectivity 4.
INSTANTIATE_TEST_SUITE_P(
    Table, NetworkManagerStateTest,
    ::testing::Values(TNetworkStateCase{0, 0, false},    // nothing known
                      TNetworkStateCase{10, 0, true},    // asleep
                      TNetworkStateCase{20, 4, true},    // disconnected, an old connectivity
                      TNetworkStateCase{40, 0, true},    // still connecting
                      TNetworkStateCase{50, 0, false},   // a local network
                      TNetworkStateCase{70, 4, false},   // global
                      TNetworkStateCase{70, 1, true},    // connected, yet no connectivity
                      TNetworkStateCase{70, 2, false},   // a captive portal
                      TNetworkStateCase{60, 3, false}),  // limited
    [](const auto& test) {
      // Test names come from the pair, so {70, 1} becomes "State70Connectivity1". Each pair may
      // therefore appear only once in the table.
      return "State" + std::to_string(test.param.State) + "Connectivity" +
             std::to_string(test.param.Connectivity);
    });

TEST(NetworkManagerMetered, YesAndGuessedYesAreMetered) {
  // Indexed by the metered value, so only 1 and 3 must map to true.
  const bool expected[] = {false, true, false, true, false, false};  // NMMetered 0..5
  for (std::uint32_t value = 0; value < 6; ++value)
    EXPECT_EQ(NetworkManagerMetered(value), expected[value]) << value;
}

// What the watch reported, in order.
struct TRecorded {
  int Resumed = 0;
  int Sleeps = 0;
  // Each OnlineChanged call appends one character, so "010" reads as offline, then online, then
  // offline.
  std::string Online;  // "1" online, "0" offline
  std::string Metered;

  // The lambdas capture this, so the TRecorded must stay where it is while the handlers can still
  // be called.
  TSystemEventHandlers Handlers() {
    return {.Resumed = [this] { ++Resumed; },
            .AboutToSleep = [this] { ++Sleeps; },
            .OnlineChanged = [this](bool online) { Online += online ? '1' : '0'; },
            .MeteredChanged = [this](bool metered) { Metered += metered ? '1' : '0'; }};
  }
};

class QtSystemBusTest : public ::testing::Test {
 protected:
  // The ASSERTs end the test when no daemon address exists or standIn is not ready. Nothing after
  // them then touches a bus that isn't there.
  void SetUp() override {
    TestApplication();
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start (scripts/deps.sh)";
    standIn = std::make_unique<TSystemServicesStandIn>(bus.Address());
    ASSERT_TRUE(standIn->Ready());
    // The handlers are set before any watch is built, so the reports from the first read are
    // logged too.
    events.SetHandlers(recorded.Handlers());
  }

  TPrivateBus bus;
  std::unique_ptr<TSystemServicesStandIn> standIn;
  TSystemEvents events;
  TRecorded recorded;
};

TEST_F(QtSystemBusTest, FollowsLogindAndNetworkManagerOnTheBusTheEnvironmentNames) {
  // These are the answers to the first read: state 70 with connectivity 4 is online, and metered 3
  // counts as metered.
  standIn->Properties = {{"State", 70u}, {"Connectivity", 4u}, {"Metered", 3u}};
  // The variable is unset right after construction and the watch is still connected, so the
  // address is taken while it is built.
  qputenv("TVX_SYSTEM_BUS_ADDRESS", bus.Address().toUtf8());
  TDBusSystemEvents watch(events);
  qunsetenv("TVX_SYSTEM_BUS_ADDRESS");
  ASSERT_TRUE(watch.Connected());
  // Read at the start: online, and metered by NetworkManager's guess.
  ASSERT_TRUE(RunUntil([&] { return events.Metered(); }));
  // The first properties come from a single GetAll call.
  EXPECT_EQ(standIn->GetAllCalls, 1);
  EXPECT_FALSE(events.Offline());

  // Connectivity 1 with state 70 is offline, matching the table.
  standIn->NetworkPropertiesChanged({{"Connectivity", 1u}});
  ASSERT_TRUE(RunUntil([&] { return events.Offline(); }));
  // One signal carries both changes: back online, and metered 2 is not metered.
  standIn->NetworkPropertiesChanged({{"Connectivity", 4u}, {"Metered", 2u}});
  ASSERT_TRUE(RunUntil([&] { return !events.Offline() && !events.Metered(); }));
  standIn->NetworkStateChanged(20);
  ASSERT_TRUE(RunUntil([&] { return events.Offline(); }));
  // Online at the start is not reported, so the first '0' comes from connectivity 1. Metered at
  // the start is reported, so Metered begins with '1'. Reports therefore mark changes away from
  // not offline and not metered.
  EXPECT_EQ(recorded.Online, "010");
  EXPECT_EQ(recorded.Metered, "10");

  // true leads to AboutToSleep and false to Resumed, and neither fires the other.
  standIn->PrepareForSleep(true);
  ASSERT_TRUE(RunUntil([&] { return recorded.Sleeps == 1; }));
  EXPECT_EQ(recorded.Resumed, 0);
  standIn->PrepareForSleep(false);
  ASSERT_TRUE(RunUntil([&] { return recorded.Resumed == 1; }));
  EXPECT_EQ(recorded.Sleeps, 1);

  // NetworkManager gone: what it said no longer holds.
  standIn->StopNetworkManager();
  // Once NetworkManager stops, the offline flag is dropped, which appends a fourth character, '1'.
  ASSERT_TRUE(RunUntil([&] { return !events.Offline(); }));
  EXPECT_EQ(recorded.Online, "0101");
}

// The environment names a path that does not exist. Reaching the offline state 20 therefore shows
// that the explicit address was used.
TEST_F(QtSystemBusTest, AnAddressGivenToTheWatchWinsOverTheEnvironment) {
  standIn->Properties = {{"State", 20u}, {"Connectivity", 1u}, {"Metered", 0u}};
  qputenv("TVX_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  TDBusSystemEvents watch(events, bus.Address());
  qunsetenv("TVX_SYSTEM_BUS_ADDRESS");
  ASSERT_TRUE(RunUntil([&] { return events.Offline(); }));
  EXPECT_EQ(recorded.Online, "0");
}

// With no bus, the loop runs for 200 ms with a condition that never holds, so any queued report
// would have had a chance to arrive.
TEST(QtSystemBus, WithoutABusNothingIsReported) {
  TestApplication();
  TSystemEvents events;
  TRecorded recorded;
  events.SetHandlers(recorded.Handlers());
  TDBusSystemEvents watch(events, QStringLiteral("unix:path=/nonexistent/bus"));
  EXPECT_FALSE(watch.Connected());
  RunEventsUntil([] { return false; }, 200);
  EXPECT_FALSE(events.Offline());
  EXPECT_TRUE(recorded.Online.empty());
}

}  // namespace
