#pragma once

// A private D-Bus bus for the tests of the system bus watch, and stand-ins of logind and
// NetworkManager on it. The real system bus is never touched: the watch is pointed at this
// bus's address.

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>
#include <QVariantMap>

#include "fakes/TestPaths.h"

// A dbus-daemon of its own, started with a configuration (in a temporary folder) that lets anyone
// own any name; stopped when this goes.
class TPrivateBus {
 public:
  TPrivateBus();
  ~TPrivateBus();
  TPrivateBus(const TPrivateBus&) = delete;
  TPrivateBus& operator=(const TPrivateBus&) = delete;

  // The address the daemon printed; empty when it did not start.
  const QString& Address() const { return address_; }

 private:
  TTempFolder folder_;
  QProcess daemon_;
  QString address_;
};

// Owns org.freedesktop.login1 and org.freedesktop.NetworkManager on the bus, answers
// NetworkManager's Properties.GetAll with Properties, and sends the services' signals.
// Other calls (logind's Inhibit among them) get the bus's "unknown method" error.
class TSystemServicesStandIn : public QDBusVirtualObject {
 public:
  explicit TSystemServicesStandIn(const QString& address);
  ~TSystemServicesStandIn() override;
  TSystemServicesStandIn(const TSystemServicesStandIn&) = delete;
  TSystemServicesStandIn& operator=(const TSystemServicesStandIn&) = delete;

  // Both names are owned.
  bool Ready() const { return ready_; }

  // logind's PrepareForSleep(start).
  void PrepareForSleep(bool start);
  // NetworkManager's PropertiesChanged of its own interface; Properties take the values too.
  void NetworkPropertiesChanged(const QVariantMap& changed);
  // NetworkManager's own StateChanged(state).
  void NetworkStateChanged(uint state);
  // NetworkManager leaves the bus.
  void StopNetworkManager();

  QVariantMap Properties;
  int GetAllCalls = 0;

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  QDBusConnection bus_;
  bool ready_ = false;
};
