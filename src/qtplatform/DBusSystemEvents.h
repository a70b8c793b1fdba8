#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

class TSystemEvents;

// NetworkManager's word on the network, as its properties "State" and "Connectivity" say it
// (0 in either: not known). Offline while it is asleep, disconnected or only connecting, or
// while it finds no connectivity at all; a limited or captive network counts as online, since
// a server on it may still answer.
bool NetworkManagerOffline(std::uint32_t state, std::uint32_t connectivity);
// NetworkManager's "Metered": yes (1) and guessed yes (3) are charged by the byte.
bool NetworkManagerMetered(std::uint32_t metered);

// Sleep and the network as the system bus tells them, reported to `events`:
// - logind's org.freedesktop.login1.Manager.PrepareForSleep(true) before sleep, (false) after
//   the wake-up; a "delay" sleep lock is held meanwhile, so that the reaction to the first runs
//   before the machine sleeps;
// - NetworkManager's properties State, Connectivity and Metered, read when it appears and then
//   followed through org.freedesktop.DBus.Properties.PropertiesChanged.
// Everything goes asynchronously; nothing waits on the bus. Without a bus or the services on
// it nothing is reported, and the state stays "online, not metered".
//
// The bus is the system bus, unless the environment variable TVX_SYSTEM_BUS_ADDRESS names
// another bus's address (as `dbus-daemon --print-address` prints it): both services are then
// looked for on that one. The tests point it at a private bus with stand-ins of the services;
// nothing else should set it.
class TDBusSystemEvents : public QObject {
  Q_OBJECT
 public:
  // An empty address: TVX_SYSTEM_BUS_ADDRESS when set, else the system bus.
  explicit TDBusSystemEvents(TSystemEvents& events, const QString& busAddress = {},
                             QObject* parent = nullptr);
  ~TDBusSystemEvents() override;
  TDBusSystemEvents(const TDBusSystemEvents&) = delete;
  TDBusSystemEvents& operator=(const TDBusSystemEvents&) = delete;

  // The bus could be reached (the services may still be missing).
  bool Connected() const { return bus_.isConnected(); }

 private slots:
  void PrepareForSleep(bool start);
  void PropertiesChanged(const QString& interface, const QVariantMap& changed,
                         const QStringList& invalidated);
  void StateChanged(uint state);

 private:
  void Subscribe();
  void ReadNetworkManager();
  void NetworkManagerGone();
  void Apply(const QVariantMap& properties);
  void TakeSleepLock();

  TSystemEvents& events_;
  QDBusConnection bus_;
  std::uint32_t state_ = 0;
  std::uint32_t connectivity_ = 0;
  QDBusUnixFileDescriptor sleepLock_;
};
