#include "PrivateSystemBus.h"

#include <QDBusMessage>
#include <QFile>
#include <QStringList>

namespace {

const char* const kConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The folder of a test is too long a path for a socket's name (108 bytes): the socket lies in
// /tmp, in Linux's abstract namespace where there is one.
constexpr int kStartMs = 10000;

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kNetwork = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNetworkPath = QStringLiteral("/org/freedesktop/NetworkManager");

}  // namespace

TPrivateBus::TPrivateBus() {
  const QString folder = QString::fromStdString(folder_.Path().string());
  const QString config = folder + "/bus.conf";
  QFile file(config);
  // If the configuration cannot be written, or the daemon does not start or print, the constructor
  // returns without an address.
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(kConfig);
  file.close();
  // --nofork keeps the daemon as this child process, so the destructor can stop it;
  // --print-address makes it write its address as a line of output.
  daemon_.start("dbus-daemon", {"--config-file=" + config, "--print-address", "--nofork"});
  if (!daemon_.waitForStarted(kStartMs)) return;
  // Waits up to kStartMs per chunk until a whole line has arrived, or gives up when no more comes.
  while (!daemon_.canReadLine() && daemon_.waitForReadyRead(kStartMs)) {
  }
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

TPrivateBus::~TPrivateBus() {
  // Asks the daemon to end first, and kills it only if it has not finished within kStartMs.
  if (daemon_.state() == QProcess::NotRunning) return;
  daemon_.terminate();
  if (!daemon_.waitForFinished(kStartMs)) daemon_.kill();
  daemon_.waitForFinished(kStartMs);
}

TSystemServicesStandIn::TSystemServicesStandIn(const QString& address)
    : bus_(QDBusConnection::connectToBus(address, QStringLiteral("system-services-stand-in"))) {
  // Each step runs only if the one before succeeded, and ready_ records whether all did.
  ready_ = bus_.isConnected() &&
           bus_.registerVirtualObject(QStringLiteral("/org/freedesktop"), this,
                                      QDBusConnection::SubPath) &&
           bus_.registerService(kLogin) && bus_.registerService(kNetwork);
}

TSystemServicesStandIn::~TSystemServicesStandIn() {
  // The tree is unregistered before the named connection is dropped.
  bus_.unregisterObject(QStringLiteral("/org/freedesktop"), QDBusConnection::UnregisterTree);
  QDBusConnection::disconnectFromBus(bus_.name());
}

void TSystemServicesStandIn::PrepareForSleep(bool start) {
  QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                                   QStringLiteral("PrepareForSleep"));
  signal << start;
  bus_.send(signal);
}

void TSystemServicesStandIn::NetworkPropertiesChanged(const QVariantMap& changed) {
  // Changes are merged into Properties first, so a later GetAll returns them.
  for (auto it = changed.begin(); it != changed.end(); ++it)
    Properties[it.key()] = it.value();
  QDBusMessage signal =
      QDBusMessage::createSignal(kNetworkPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"));
  // PropertiesChanged carries the interface name, the changed values and an empty list of
  // invalidated names.
  signal << kNetwork << changed << QStringList();
  bus_.send(signal);
}

void TSystemServicesStandIn::NetworkStateChanged(uint state) {
  // Kept in Properties as well, so GetAll agrees with the signal.
  Properties[QStringLiteral("State")] = state;
  QDBusMessage signal =
      QDBusMessage::createSignal(kNetworkPath, kNetwork, QStringLiteral("StateChanged"));
  signal << state;
  bus_.send(signal);
}

void TSystemServicesStandIn::StopNetworkManager() {
  // Only the name is released, so clients see the service as gone while the connection stays open.
  bus_.unregisterService(kNetwork);
}

QString TSystemServicesStandIn::introspect(const QString&) const {
  // Introspection answers with an empty description.
  return {};
}

bool TSystemServicesStandIn::handleMessage(const QDBusMessage& message,
                                           const QDBusConnection& connection) {
  // Only GetAll on the NetworkManager path is answered; any other message returns false and is
  // left to the bus connection.
  if (message.path() != kNetworkPath || message.member() != QLatin1String("GetAll")) return false;
  ++GetAllCalls;
  // Replies with the whole map, whatever interface was asked for.
  connection.send(message.createReply(QVariantList{QVariant::fromValue(Properties)}));
  return true;
}
