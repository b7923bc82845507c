// org.freedesktop.Notifications over QtDBus.
#include "accounts/DesktopNotifications.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMetaObject>
#include <QUuid>

#include "platform/foundation/MainQueue.h"

namespace skylark {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kCallTimeoutMs = 5000;

// The "image-data" hint: (iiibiiay) width, height, row stride, alpha, bits per sample,
// channels, bytes in RGBA order.
struct ImageData {
  QImage image;
};

QDBusArgument& operator<<(QDBusArgument& arg, const ImageData& d) {
  const QImage rgba = d.image.convertToFormat(QImage::Format_RGBA8888);
  arg.beginStructure();
  arg << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
      << QByteArray(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes());
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, ImageData&) { return arg; }  // never read

}  // namespace

}  // namespace skylark

Q_DECLARE_METATYPE(skylark::ImageData)

namespace skylark {

DesktopNotifications::DesktopNotifications(const QString& busAddress)
    : connectionName_(QStringLiteral("skylark-notifications-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  qDBusRegisterMetaType<ImageData>();
  QDBusConnection bus = busAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)
                                             : QDBusConnection::connectToBus(busAddress, connectionName_);
  connected_ = bus.isConnected();
  if (!connected_) return;
  bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
  bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
  bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationReplied"), this,
              SLOT(notificationReplied(uint, QString)));
}

DesktopNotifications::~DesktopNotifications() { QDBusConnection::disconnectFromBus(connectionName_); }

void DesktopNotifications::setActivationHandler(std::function<void(const Activation&)> handler) {
  std::lock_guard l(mutex_);
  handler_ = std::move(handler);
}

QString DesktopNotifications::bodyFor(const QString& text, bool markup) {
  // toHtmlEscaped leaves the apostrophe, which the markup subset does not need escaped.
  return markup ? text.toHtmlEscaped() : text;
}

QStringList DesktopNotifications::capabilities() {
  {
    std::lock_guard l(mutex_);
    if (capabilities_) return *capabilities_;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  const QDBusMessage reply = QDBusConnection(connectionName_).call(call, QDBus::Block, kCallTimeoutMs);
  // Without an answer the server is taken to read markup: escaped text shown raw is ugly,
  // markup from a stranger's subject read as markup is not safe. Nothing is kept, so the next
  // notification asks again.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {QStringLiteral("body-markup")};
  const QStringList list = reply.arguments().first().toStringList();
  std::lock_guard l(mutex_);
  capabilities_ = list;
  return list;
}

void DesktopNotifications::deliver(const UserNotification& n) {
  if (!connected_) return;
  const QStringList caps = capabilities();
  const bool markup = caps.contains(QStringLiteral("body-markup"));
  QStringList actions{QStringLiteral("default"), QStringLiteral("Open")};
  // One button: where the server takes typed answers, a reply setting's button is the answer field.
  const QString title = n.actionTitle.isEmpty() ? QStringLiteral("Open") : n.actionTitle;
  if (n.hasReplyField && caps.contains(kInlineReply)) actions << kInlineReply << title;
  else if (n.hasActionButton) actions << QStringLiteral("action") << title;
  QVariantMap hints{{QStringLiteral("category"), QStringLiteral("email.arrived")}};
  // Which message this is, for whoever reads the hints; the activation uses the kept user info.
  for (const QString& key : {QStringLiteral("idx"), QStringLiteral("accid")})
    if (n.userInfo.contains(key)) hints.insert(key, n.userInfo.value(key).toLongLong());
  if (n.userInfo.contains(UserNotification::kMessageIdKey))
    hints.insert(QStringLiteral("message-id"), n.userInfo.value(UserNotification::kMessageIdKey).toString());
  if (n.soundName == NewMailNotifier::kDefaultSound) hints.insert(QStringLiteral("sound-name"), kNewMailSoundName);
  else hints.insert(QStringLiteral("suppress-sound"), true);  // none, or one the program plays itself
  if (!n.contentImage.isNull()) hints.insert(QStringLiteral("image-data"), QVariant::fromValue(ImageData{n.contentImage}));

  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // The summary is plain text by the protocol; only the body may be read as markup.
  call << QStringLiteral("Skylark") << uint(0) << QStringLiteral("mail-unread") << n.title << bodyFor(n.informativeText, markup)
       << actions << hints << int(-1);
  const QDBusMessage reply = QDBusConnection(connectionName_).call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    // A desktop without a notification server answers every new message the same way: the
    // user is told once, and again only when the answer changes or after one went through.
    const QString why = reply.errorMessage();
    bool repeated = false;
    {
      std::lock_guard l(mutex_);
      repeated = lastFailure_ == why;
      lastFailure_ = why;
    }
    if (repeated) qDebug("Notify %s", qPrintable(why));
    else qWarning("[***ERROR***] Notify %s", qPrintable(why));
    return;
  }
  const uint id = reply.arguments().first().toUInt();
  std::lock_guard l(mutex_);
  lastFailure_.reset();
  if (!userInfo_.contains(id)) order_.push_back(id);
  userInfo_.insert(id, n.userInfo);
  // Only the latest few are kept: a desktop that never reports closing cannot grow this.
  while (order_.size() > kRemembered) {
    userInfo_.remove(order_.front());
    order_.pop_front();
  }
}

void DesktopNotifications::actionInvoked(uint id, const QString& action) {
  if (action == QStringLiteral("default")) activated(id, Kind::Clicked, {});
  else if (action == QStringLiteral("action")) activated(id, Kind::ActionButton, {});
  // "inline-reply" itself comes as NotificationReplied with the text.
}

void DesktopNotifications::notificationReplied(uint id, const QString& text) { activated(id, Kind::Replied, text); }

void DesktopNotifications::activated(uint id, Kind kind, const QString& response) {
  Activation a{id, {}, kind, response};
  std::function<void(const Activation&)> handler;
  {
    std::lock_guard l(mutex_);
    if (!userInfo_.contains(id)) return;  // another program's notification
    a.userInfo = userInfo_.value(id);
    handler = handler_;
  }
  if (handler) handler(a);
}

QList<DeliveredNotification> DesktopNotifications::delivered() const {
  std::lock_guard l(mutex_);
  QList<DeliveredNotification> out;
  out.reserve(qsizetype(order_.size()));
  for (uint id : order_) out.append({id, userInfo_.value(id)});
  return out;
}

void DesktopNotifications::remove(uint id) {
  {
    std::lock_guard l(mutex_);
    if (!userInfo_.remove(id)) return;  // never ours, or already gone
    order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
  call << id;
  QDBusConnection(connectionName_).send(call);  // no answer is awaited; a closed one is gone either way
}

void DesktopNotifications::notificationClosed(uint id, uint) {
  std::lock_guard l(mutex_);
  if (userInfo_.remove(id)) order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
}

}  // namespace skylark
