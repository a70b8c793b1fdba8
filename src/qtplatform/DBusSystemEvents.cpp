/*
 * Turns what the system bus says into calls on a TSystemEvents. The constructor opens the bus,
 * subscribes to logind's sleep signal and to NetworkManager's change signals, reads
 * NetworkManager's properties once, and asks for a delay sleep lock. Every bus call is
 * asynchronous, and its reply lands in a lambda that either feeds Apply or stores the lock. Apply
 * keeps the last State and Connectivity in state_ and connectivity_, so a change that brings only
 * one of them is judged together with the other's last value. A bus that cannot be reached leaves
 * the object silent.
 */
#include "qtplatform/DBusSystemEvents.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <utility>

#include "base/SystemEvents.h"

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kNetwork = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNetworkPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// NetworkManager's NMState and NMConnectivityState values that matter here.
constexpr std::uint32_t kStateConnectedLocal = 50;
constexpr std::uint32_t kConnectivityNone = 1;
// NMMetered.
constexpr std::uint32_t kMeteredYes = 1;
constexpr std::uint32_t kMeteredGuessYes = 3;

// An explicit address wins over the environment variable. Only a named address opens a private
// connection; the destructor closes every connection except Qt's default system bus.
QDBusConnection OpenBus(const QString& address) {
  const QString chosen =
      !address.isEmpty() ? address : qEnvironmentVariable("TVX_SYSTEM_BUS_ADDRESS");
  if (chosen.isEmpty()) return QDBusConnection::systemBus();
  return QDBusConnection::connectToBus(chosen, QStringLiteral("tvx-system-events"));
}

}  // namespace

// Connectivity 1 means offline whatever the state. Otherwise only a known state below 50 counts as
// offline: state 40 gives true, 70 gives false, and 0 (not known) gives false.
bool NetworkManagerOffline(std::uint32_t state, std::uint32_t connectivity) {
  if (connectivity == kConnectivityNone) return true;
  return state != 0 && state < kStateConnectedLocal;
}

bool NetworkManagerMetered(std::uint32_t metered) {
  return metered == kMeteredYes || metered == kMeteredGuessYes;
}

TDBusSystemEvents::TDBusSystemEvents(TSystemEvents& events, const QString& busAddress,
                                     QObject* parent)
    : QObject(parent), events_(events), bus_(OpenBus(busAddress)) {
  if (!bus_.isConnected()) return;  // a container, a minimal system: as if always online
  Subscribe();
  ReadNetworkManager();
  TakeSleepLock();
}

// The default system bus connection is shared by the whole process, so only a private connection
// opened by OpenBus is closed here.
TDBusSystemEvents::~TDBusSystemEvents() {
  if (bus_.name() != QLatin1String("qt_default_system_bus"))
    QDBusConnection::disconnectFromBus(bus_.name());
}

void TDBusSystemEvents::Subscribe() {
  bus_.connect(kLogin, kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"), this,
               SLOT(PrepareForSleep(bool)));
  bus_.connect(kNetwork, kNetworkPath, kProperties, QStringLiteral("PropertiesChanged"), this,
               SLOT(PropertiesChanged(QString, QVariantMap, QStringList)));
  bus_.connect(kNetwork, kNetworkPath, kNetwork, QStringLiteral("StateChanged"), this,
               SLOT(StateChanged(uint)));
  // NetworkManager restarted (an upgrade) or stopped: what it said before no longer holds.
  auto* watcher =
      new QDBusServiceWatcher(kNetwork, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
  // An empty new owner means the service went away, and the state falls back to online and not
  // metered. A new owner's properties are read afresh, because the values kept belong to the
  // previous owner.
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& newOwner) {
            if (newOwner.isEmpty())
              NetworkManagerGone();
            else
              ReadNetworkManager();
          });
}

void TDBusSystemEvents::ReadNetworkManager() {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kNetwork, kNetworkPath, kProperties, QStringLiteral("GetAll"));
  call << kNetwork;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<QVariantMap> reply = *w;
    // deleteLater, not delete, because the watcher is still inside its own finished signal.
    w->deleteLater();
    // No NetworkManager: nothing is known, and nothing is said.
    if (!reply.isError()) Apply(reply.value());
  });
}

void TDBusSystemEvents::NetworkManagerGone() {
  // Clearing both values means a later change that carries only one property is judged with the
  // other as not known (0), not with a stale value.
  state_ = 0;
  connectivity_ = 0;
  events_.ReportOnline(true);
  events_.ReportMetered(false);
}

void TDBusSystemEvents::Apply(const QVariantMap& properties) {
  // The field is written only when the property is in the map, so an absent property keeps its
  // earlier value. toUInt gives 0 for a value that does not convert.
  const auto number = [&properties](const char* name, std::uint32_t& field) {
    const auto found = properties.find(QLatin1String(name));
    if (found == properties.end()) return false;
    field = found->toUInt();
    return true;
  };
  const bool state = number("State", state_);
  const bool connectivity = number("Connectivity", connectivity_);
  // Online is reported only when at least one of the two came in; a change that carries only
  // Metered leaves it untouched.
  if (state || connectivity) events_.ReportOnline(!NetworkManagerOffline(state_, connectivity_));
  std::uint32_t metered = 0;
  if (number("Metered", metered)) events_.ReportMetered(NetworkManagerMetered(metered));
}

void TDBusSystemEvents::PropertiesChanged(const QString& interface, const QVariantMap& changed,
                                          const QStringList&) {
  // PropertiesChanged for any other interface on the same path is ignored.
  if (interface == kNetwork) Apply(changed);
}

void TDBusSystemEvents::StateChanged(uint state) {
  // The signal carries only the state, so it is wrapped as a map and goes through Apply.
  // Connectivity keeps its last value.
  Apply({{QStringLiteral("State"), state}});
}

void TDBusSystemEvents::PrepareForSleep(bool start) {
  // On wake-up the lock released before sleep is requested again, so that the next sleep is
  // delayed too.
  if (!start) {
    events_.ReportResumed();
    TakeSleepLock();
    return;
  }
  // The report comes first, while the held lock still delays sleep, so the reaction runs before
  // the machine sleeps.
  events_.ReportAboutToSleep();
  // What had to be written is written (its flush may still run): the machine may sleep now.
  sleepLock_ = QDBusUnixFileDescriptor();
}

void TDBusSystemEvents::TakeSleepLock() {
  // A lock already held is kept; no second Inhibit is sent.
  if (sleepLock_.isValid()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, QStringLiteral("Inhibit"));
  // Inhibit takes what to block, who blocks it, why, and the mode; "delay" only postpones sleep,
  // it does not refuse it.
  call << QStringLiteral("sleep") << QStringLiteral("Tarvex")
       << QStringLiteral("Saving the state of running downloads") << QStringLiteral("delay");
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
    w->deleteLater();
    // Without logind, or refused: the reaction to sleep still runs, only unwaited for.
    if (!reply.isError()) sleepLock_ = reply.value();
  });
}
