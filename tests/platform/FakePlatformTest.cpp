/*
 * Exercises the fake platform that other tests run on. While it lives it installs itself as
 * Platform() and MainWindow(), and it keeps a simulated clock that only Advance and AdvanceTo move
 * forward. It fires timers by due time and simulates client and server sockets against scripted
 * peers, which are registered per host and port. Socket events are queued and delivered only when
 * ProcessEvents or Advance runs the loop, so each test drives the loop and then compares a log of
 * events with the sequence it expects. The memory registry store and the dial-up hang-up fake are
 * checked too.
 */
#include "fakes/FakePlatform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using TLog = std::vector<std::string>;

// A client socket whose every event is written to a log.
std::unique_ptr<TClientSocket> LoggedSocket(TFakePlatform& platform, TLog& log,
                                            const std::string& host, int port) {
  // The handlers hold the log by reference and the socket by raw pointer, so the log must outlive
  // the returned socket.
  auto socket = platform.CreateClientSocket();
  TClientSocket* raw = socket.get();
  raw->SetHost(host);
  raw->SetPort(port);
  raw->OnConnecting = [&log] { log.push_back("connecting"); };
  raw->OnConnect = [&log] { log.push_back("connect"); };
  // Each logged read holds only what arrived since the previous one, so the log shows one line per
  // chunk.
  raw->OnRead = [&log, raw] { log.push_back("read " + raw->ReceiveText()); };
  raw->OnDisconnect = [&log, raw] {
    // The text records whether the socket was already closed when the disconnect fired; every test
    // here expects plain "disconnect".
    log.push_back(raw->IsOpen() ? "disconnect (still open)" : "disconnect");
  };
  // This handler leaves the code non-zero, so errors on these sockets also land in
  // platform.UnhandledErrors.
  raw->OnError = [&log](TSocketErrorEvent event, int& code) {
    log.push_back("error " + std::to_string(code));
  };
  return socket;
}

TEST(FakePlatform, InstallsItselfAndAHeadlessWindow) {
  {
    TFakePlatform platform;
    // For the fake's lifetime, the global accessors return the fake and its headless window.
    EXPECT_EQ(&Platform(), &platform);
    EXPECT_EQ(&MainWindow(), &platform.Window);
    // The clock starts at a fixed instant, so times in the tests are repeatable.
    EXPECT_DOUBLE_EQ(platform.Now(), EncodeDateTime({2026, 1, 5, 10, 0, 0, 0}));
    platform.AdvanceTo(EncodeDateTime({2026, 1, 5, 11, 0, 0, 500}));
    // One hour and half a second later: 3 600 000 + 500 = 3 600 500 ms elapsed.
    EXPECT_EQ(platform.Elapsed(), 3600500);
    platform.AdvanceTo(EncodeDateTime({2026, 1, 5, 9, 0, 0, 0}));  // the past: no move
    EXPECT_EQ(platform.Elapsed(), 3600500);
    // The headless window answers without a user, here with mrNo, and keeps each message box it
    // was asked to show in Messages.
    EXPECT_EQ(MainWindow().ShowMessageBox(miQuestion, "", "NO", "YES NO", 30, "?"), mrNo);
    EXPECT_EQ(platform.Window.Messages.size(), 1u);
  }
  // Once the fake is destroyed no platform is installed, and Platform() dies with that message.
  EXPECT_DEATH(Platform(), "no platform installed");
}

TEST(FakeTimer, QuarterSecondTimerTicksFourTimesInOneSecond) {
  TFakePlatform platform;
  auto timer = platform.CreateTimer();
  std::vector<std::int64_t> ticks;
  timer->OnTimer = [&] { ticks.push_back(platform.Elapsed()); };
  timer->SetInterval(250);
  timer->SetEnabled(true);
  // A 250 ms interval ticks at each multiple up to and including the end of the advance: 250, 500,
  // 750 and 1000.
  platform.Advance(1000);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{250, 500, 750, 1000}));
  // Now() inside the handler is the due time, as a real clock would read it.
  const TCalendarFields last = DecodeDateTime(platform.Now());
  // The last tick is due 1000 ms after a start on a whole second, so the clock then reads second 1
  // and millisecond 0.
  EXPECT_EQ(last.Second, 1);
  EXPECT_EQ(last.Millisecond, 0);
}

// What a 250 ms timer's handler does on its first tick, and the ticks of one second that follow.
struct TTimerCase {
  const char* Name;
  // Runs inside the first tick's handler and gets the owning pointer, so it can also free the
  // timer.
  std::function<void(std::unique_ptr<TTimer>&)> FirstTick;
  // Elapsed times of all ticks expected during one second of advance.
  std::vector<std::int64_t> Ticks;
};

TEST(FakeTimer, NextTickCountsFromTheEndOfTheHandler) {
  // A new interval of 300 set at the 250 tick gives 550 and 850; the next tick, 1150, is past the
  // second. Disabling and then re-enabling inside the handler restarts from 250, which changes
  // nothing. Enabling an already enabled timer leaves it alone.
  const std::vector<TTimerCase> cases = {
      {"nothing", [](auto&) {}, {250, 500, 750, 1000}},
      {"new interval", [](auto& t) { t->SetInterval(300); }, {250, 550, 850}},
      {"disabled", [](auto& t) { t->SetEnabled(false); }, {250}},
      {"re-enabled",
       [](auto& t) {
         t->SetEnabled(false);
         t->SetEnabled(true);
       },
       {250, 500, 750, 1000}},
      {"enabled again", [](auto& t) { t->SetEnabled(true); }, {250, 500, 750, 1000}},
      {"freed", [](auto& t) { t.reset(); }, {250}},
  };
  for (const TTimerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakePlatform platform;
    std::unique_ptr<TTimer> timer = platform.CreateTimer();
    std::vector<std::int64_t> ticks;
    timer->OnTimer = [&] {
      ticks.push_back(platform.Elapsed());
      if (ticks.size() == 1) c.FirstTick(timer);
    };
    timer->SetInterval(250);
    timer->SetEnabled(true);
    platform.Advance(1000);
    EXPECT_EQ(ticks, c.Ticks);
    // A freed timer leaves the platform's list; a live one stays registered even when it is
    // disabled.
    EXPECT_EQ(platform.TimerCount(), timer ? 1 : 0);
  }
}

TEST(FakeTimer, EnablingLaterStartsTheIntervalThenAndTiesKeepArmingOrder) {
  TFakePlatform platform;
  auto first = platform.CreateTimer();
  auto second = platform.CreateTimer();
  TLog log;
  first->OnTimer = [&] { log.push_back("first " + std::to_string(platform.Elapsed())); };
  second->OnTimer = [&] { log.push_back("second " + std::to_string(platform.Elapsed())); };
  second->SetInterval(300);
  first->SetInterval(200);
  second->SetEnabled(true);  // due at 300
  platform.Advance(100);
  first->SetEnabled(true);  // due at 300 too, armed later
  platform.Advance(200);
  // Both are due at 300, and the one armed first fires first, even though it was created second.
  EXPECT_EQ(log, (TLog{"second 300", "first 300"}));
}

TEST(FakeSocket, EventsArriveThroughTheLoopInTheRealOrder) {
  TFakePlatform platform;
  // Host names match without regard to case: the peer is served as Example.COM and reached as
  // example.com.
  platform.Serve("Example.COM", 80, [](TFakeConnection& peer) {
    // Each of the peer's two sends arrives as its own read.
    peer.OnReceive = [](TFakeConnection& c, std::string_view) {
      c.Send("HTTP/1.1 2");
      c.Send("00 OK\r\n");
    };
  });
  TLog log;
  auto socket = LoggedSocket(platform, log, "example.com", 80);
  socket->OnConnect = [&log, s = socket.get()] {
    log.push_back("connect");
    EXPECT_EQ(s->SendText("GET"), 3);
  };
  // Sending before Open fails with -1; nothing is queued for later.
  EXPECT_EQ(socket->SendText("early"), -1);
  socket->Open();
  EXPECT_TRUE(log.empty());  // nothing happens inside Open
  EXPECT_TRUE(socket->IsOpen());
  // Open only starts connecting; the connect itself comes later, from the loop.
  EXPECT_FALSE(socket->IsConnected());

  platform.ProcessEvents();
  // One ProcessEvents runs the whole chain: connecting, connect (whose handler sends GET), then
  // the peer's two replies.
  EXPECT_EQ(log, (TLog{"connecting", "connect", "read HTTP/1.1 2", "read 00 OK\r\n"}));
  TFakeConnection* peer = platform.LastConnection();
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->Received(), "GET");
  EXPECT_EQ(socket->LocalAddress(), "127.0.0.1");
  EXPECT_GT(socket->LocalPort(), 0);
  // Without SetRemoteAddress, the remote end reads as 127.0.0.1.
  EXPECT_EQ(socket->RemoteAddress(), "127.0.0.1");

  log.clear();
  socket->Close();
  EXPECT_EQ(log, TLog{"disconnect"});  // fired before Close returned, socket already closed
  EXPECT_TRUE(peer->ClosedByClient());
  // A second Close fires no further disconnect, and later sends fail.
  socket->Close();
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(socket->SendText("late"), -1);
}

TEST(FakeSocket, UnreadChunksAccumulateAndPeerCloseDisconnects) {
  TFakePlatform platform;
  platform.Serve("10.0.0.7", 21, [](TFakeConnection& peer) {
    peer.Send("220 ");
    peer.Send("ready\r\n");
    peer.Close();
  });
  platform.SetRemoteAddress("10.0.0.7", 21, "10.0.0.7");
  TLog log;
  auto socket = LoggedSocket(platform, log, "10.0.0.7", 21);
  // Leaves the bytes waiting; the peer's close brings one more read, and the disconnect
  // waits until the reader has taken the last byte, however many reads that takes.
  socket->OnRead = [&log, s = socket.get()] {
    log.push_back("read " + std::to_string(s->ReceiveLength()));
  };
  socket->Open();
  platform.ProcessEvents();
  // Unread bytes pile up: 4 after "220 ", then 11 (4 + 7) after "ready\r\n". The peer's close
  // brings one more read of the same 11.
  EXPECT_EQ(log, (TLog{"connecting", "connect", "read 4", "read 11", "read 11"}));
  EXPECT_TRUE(socket->IsConnected());
  // Taking 6 of the 11 bytes leaves 5, and the socket stays connected while any byte is waiting.
  EXPECT_EQ(socket->ReceiveUpTo(6), "220 re");
  platform.ProcessEvents();
  EXPECT_TRUE(socket->IsConnected());
  EXPECT_EQ(socket->ReceiveUpTo(100), "ady\r\n");
  // The pending disconnect fires only once the buffer is empty.
  platform.ProcessEvents();
  EXPECT_EQ(log.back(), "disconnect");
  EXPECT_FALSE(socket->IsOpen());
  EXPECT_EQ(socket->ReceiveLength(), 0);
  EXPECT_EQ(socket->ReceiveText(), "");
}

// An error: the handler may clear the code; a code left non-zero reaches the platform's report.
// Either way the socket ends closed, without a disconnect event.
TEST(FakeSocket, ErrorsCloseTheSocketAndUnhandledCodesAreReported) {
  struct TCase {
    bool Handled;
    std::size_t Reports;
  };
  // Runs once with the handler clearing the code and once leaving it, and expects zero and one
  // report respectively.
  for (const TCase c : {TCase{true, 0}, TCase{false, 1}}) {
    SCOPED_TRACE(c.Handled);
    TFakePlatform platform;
    platform.Serve("example.com", 80, [](TFakeConnection&) {});
    TLog log;
    auto socket = LoggedSocket(platform, log, "example.com", 80);
    socket->OnError = [&log, &c, s = socket.get()](TSocketErrorEvent event, int& code) {
      log.push_back("error " + std::to_string(code));
      s->Close();  // closing inside the error handler fires nothing more
      if (c.Handled) code = 0;
    };
    socket->Open();
    platform.ProcessEvents();
    // The peer fails the connection during receive, so its later send must never reach the closed
    // socket.
    platform.LastConnection()->Fail(10053, TSocketErrorEvent::Receive);
    platform.LastConnection()->Send("never");
    platform.ProcessEvents();
    // No disconnect follows the error, and "never" is not read.
    EXPECT_EQ(log, (TLog{"connecting", "connect", "error 10053"}));
    EXPECT_FALSE(socket->IsOpen());
    ASSERT_EQ(platform.UnhandledErrors.size(), c.Reports);
    if (c.Reports != 0) {
      EXPECT_NE(platform.UnhandledErrors[0].find("10053"), std::string::npos);
    }
  }
}

TEST(FakeSocket, UnservedAddressRefusesAndOpenCanFailAtOnce) {
  TFakePlatform platform;
  TLog log;
  auto socket = LoggedSocket(platform, log, "nobody.example", 8080);
  socket->Open();
  platform.ProcessEvents();
  // An address nobody serves is refused after "connecting". The refusal is reported because the
  // handler keeps the code.
  EXPECT_EQ(log, (TLog{"connecting", "error 10061"}));
  EXPECT_FALSE(socket->IsOpen());
  EXPECT_EQ(platform.UnhandledErrors.size(), 1u);

  // FailOpen makes Open itself throw for that host and port, before any event is queued.
  platform.FailOpen("bad.example", 80, kFakeHostNotFound, "Host not found");
  socket->SetHost("bad.example");
  socket->SetPort(80);
  try {
    socket->Open();
    ADD_FAILURE() << "Open should have thrown";
  } catch (const TSocketError& error) {
    EXPECT_EQ(error.Code, kFakeHostNotFound);
  }
  EXPECT_FALSE(socket->IsOpen());
}

TEST(FakeSocket, SocketFreedInsideItsHandlerDropsItsPendingEvents) {
  TFakePlatform platform;
  platform.Serve("example.com", 80, [](TFakeConnection& peer) {
    peer.Send("one");
    peer.Send("two");
    peer.Close();
  });
  int reads = 0;
  auto socket = platform.CreateClientSocket();
  socket->SetHost("example.com");
  socket->SetPort(80);
  socket->OnRead = [&] {
    ++reads;
    // Freeing the socket inside its own read handler drops the queued second read and the close,
    // so the handler runs once. The freed socket still closes its connection.
    socket.reset();
  };
  socket->Open();
  platform.ProcessEvents();
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(platform.LastConnection()->ClosedByClient());
}

TEST(FakeSocket, ReopenedSocketGetsNoEventsOfItsPreviousConnection) {
  TFakePlatform platform;
  platform.Serve("example.com", 80, [](TFakeConnection& peer) { peer.Send("old"); });
  TLog log;
  auto socket = LoggedSocket(platform, log, "example.com", 80);
  socket->OnConnect = [&log, s = socket.get()] {
    log.push_back("connect");
    if (log.size() == 2) {  // first connection: start over before the greeting arrives
      s->Close();
      s->Open();
    }
  };
  socket->Open();
  platform.ProcessEvents();
  // The first connection's pending greeting is discarded. "read old" comes from the second
  // connection's peer, which sends the same greeting.
  EXPECT_EQ(log,
            (TLog{"connecting", "connect", "disconnect", "connecting", "connect", "read old"}));
  // Each Open makes a new peer connection.
  EXPECT_EQ(platform.Connections().size(), 2u);
}

TEST(FakeSocket, SocketEventsComeBeforeATimerDueAtTheSameInstant) {
  TFakePlatform platform;
  platform.Serve("example.com", 80, [](TFakeConnection&) {});
  TLog log;
  auto socket = LoggedSocket(platform, log, "example.com", 80);
  socket->Open();
  platform.ProcessEvents();
  log.clear();
  auto sender = platform.CreateTimer();
  auto watcher = platform.CreateTimer();
  sender->SetInterval(100);
  watcher->SetInterval(100);
  // Both timers are due at 100, with sender armed first. Its send is delivered as a read before
  // watcher's tick at that same instant.
  sender->OnTimer = [&] {
    sender->SetEnabled(false);
    platform.LastConnection()->Send("data");
  };
  watcher->OnTimer = [&] {
    log.push_back("watcher " + std::to_string(platform.Elapsed()));
    watcher->SetEnabled(false);
  };
  sender->SetEnabled(true);
  watcher->SetEnabled(true);
  platform.Advance(100);
  EXPECT_EQ(log, (TLog{"read data", "watcher 100"}));
}

TEST(FakeServerSocket, AcceptsReadsAndRefusesATakenPort) {
  TFakePlatform platform;
  auto server = platform.CreateServerSocket();
  TLog log;
  server->OnClientConnect = [&](TClientSocket& client) {
    log.push_back("accept from " + client.RemoteAddress());
    EXPECT_EQ(client.SendText("hello"), 5);
  };
  server->OnClientRead = [&](TClientSocket& client) {
    log.push_back("read " + client.ReceiveText());
  };
  server->OnClientDisconnect = [&](TClientSocket&) { log.push_back("disconnect"); };
  server->SetPort(2121);
  server->Activate();
  // Nothing listens on 2122, so connecting there gives null.
  EXPECT_EQ(platform.ConnectToListener(2122), nullptr);

  // The second argument sets the remote address that the server sees for this client.
  TFakeConnection* peer = platform.ConnectToListener(2121, "10.1.2.3");
  ASSERT_NE(peer, nullptr);
  peer->Send("LIST");
  // One pass accepts the client, sends it the greeting and delivers LIST.
  platform.ProcessEvents();
  EXPECT_EQ(server->ActiveConnections(), 1);
  EXPECT_EQ(peer->Received(), "hello");
  peer->Close();
  platform.ProcessEvents();
  EXPECT_EQ(log, (TLog{"accept from 10.1.2.3", "read LIST", "disconnect"}));
  EXPECT_EQ(server->ActiveConnections(), 0);

  auto rival = platform.CreateServerSocket();
  rival->SetPort(2121);
  // A port held by another active server, or reserved by TakePort, makes Activate throw and leaves
  // the server inactive.
  EXPECT_THROW(rival->Activate(), TSocketError);
  platform.TakePort(3000);
  rival->SetPort(3000);
  EXPECT_THROW(rival->Activate(), TSocketError);
  EXPECT_FALSE(rival->Active());

  TFakeConnection* second = platform.ConnectToListener(2121);
  platform.ProcessEvents();
  // Deactivating closes each accepted connection from the platform's side, which frees the port
  // for the rival.
  server->Deactivate();
  EXPECT_TRUE(second->ClosedByClient());
  EXPECT_EQ(server->ActiveConnections(), 0);
  rival->SetPort(2121);
  EXPECT_NO_THROW(rival->Activate());
}

TEST(FakeServerSocket, ClosingTheNewConnectionInsideTheAcceptHandlerIsSafe) {
  TFakePlatform platform;
  auto server = platform.CreateServerSocket();
  TLog log;
  server->OnClientConnect = [&](TClientSocket& client) {
    client.Close();
    log.push_back(client.IsOpen() ? "still open" : "closed");
  };
  server->OnClientDisconnect = [&](TClientSocket&) { log.push_back("disconnect"); };
  // Port 0 asks for any free port; Port() then gives the one picked.
  server->SetPort(0);
  server->Activate();
  ASSERT_GT(server->Port(), 0);
  TFakeConnection* peer = platform.ConnectToListener(server->Port());
  peer->Send("ignored");
  platform.ProcessEvents();
  // Close inside the accept handler fires the disconnect at once, before the handler goes on, and
  // the peer's data is never read.
  EXPECT_EQ(log, (TLog{"disconnect", "closed"}));
  EXPECT_TRUE(peer->ClosedByClient());
  EXPECT_EQ(server->ActiveConnections(), 0);
}

TEST(MemoryRegistryStore, KeyPathsIgnoreCaseAndOuterSeparatorsValueNamesDoNot) {
  TMemoryRegistryStore store;
  const auto user = TRegistryRoot::CurrentUser;
  // Leading and trailing backslashes of the key path are dropped.
  ASSERT_TRUE(store.WriteValue(user, "\\Software\\Orvel\\Tarvex\\", "AddingURL",
                               {TRegistryValueKind::String, "http://a/b"}));
  // Key paths match in any case.
  EXPECT_EQ(store.ReadString(user, "software\\ORVEL\\tarvex", "AddingURL"), "http://a/b");
  // Value names must match exactly, so "addingurl" is missing.
  EXPECT_EQ(store.ReadValue(user, "Software\\Orvel\\Tarvex", "addingurl").Kind,
            TRegistryValueKind::Missing);
  EXPECT_FALSE(store.KeyExists(TRegistryRoot::LocalMachine, "Software\\Orvel"));
  // SubKeys gives names as they were first written.
  EXPECT_EQ(store.SubKeys(user, "SOFTWARE"), std::vector<std::string>{"Orvel"});

  store.WriteValue(user, "Software\\Orvel\\Tarvex", "MaxNumberSections",
                   {TRegistryValueKind::Integer, "4"});
  EXPECT_EQ(store.ReadValue(user, "Software\\Orvel\\Tarvex", "MaxNumberSections").Kind,
            TRegistryValueKind::Integer);
  // ReadString gives an empty string for an Integer value; kinds are not converted.
  EXPECT_EQ(store.ReadString(user, "Software\\Orvel\\Tarvex", "MaxNumberSections"), "");

  store.ReadOnly = true;
  // While ReadOnly is set, a delete fails.
  EXPECT_FALSE(store.DeleteKey(user, "Software\\Orvel"));
  store.ReadOnly = false;
  // Deleting a key removes its subkeys but leaves its parent.
  EXPECT_TRUE(store.DeleteKey(user, "software\\orvel"));
  EXPECT_FALSE(store.KeyExists(user, "Software\\Orvel\\Tarvex"));
  EXPECT_TRUE(store.KeyExists(user, "Software"));
}

TEST(FakePlatform, HangUpDropsTheConnectionOnlyWhenItSucceeds) {
  TFakePlatform platform;
  platform.ActiveConnectionList = {"Modem", "DSL"};
  platform.HangUpResult = false;
  // A failed hang-up is still recorded in HangUps, but the connection stays listed.
  EXPECT_FALSE(platform.HangUp("Modem"));
  platform.HangUpResult = true;
  EXPECT_TRUE(platform.HangUp("Modem"));
  EXPECT_EQ(platform.HangUps, (std::vector<std::string>{"Modem", "Modem"}));
  // Only the successful hang-up removed "Modem".
  EXPECT_EQ(platform.ActiveDialUpConnections(), std::vector<std::string>{"DSL"});
}

}  // namespace
