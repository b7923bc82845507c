/*
 * Turns D-Bus calls into changes to a map of outgoing messages and hands finished ones to the
 * ports. A call enters at handleMessage, which picks the object by its path and sends the reply;
 * application() makes messages, onMessage() fills them in, and both leave property access to
 * property(). Send and Compose only mark a message as pending and queue startSend, which checks
 * the files and calls a port; the port's answer comes back through finished, which signals the
 * outcome. objects_ and counts_ change together: a client's count equals the messages it owns and
 * is removed at zero.
 */
#include "scripting/ScriptingService.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace skylark {
namespace {

const QString kAppInterface = QStringLiteral("it.quill.Skylark.Application");
const QString kMessageInterface = QStringLiteral("it.quill.Skylark.Message");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString kErrorPrefix = QStringLiteral("it.quill.Skylark.Error.");

// Introspection of a virtual object comes from this text alone and nothing ties it to the code, so
// a change in application(), property() or onMessage() has to be made here too.
const QString kAppXml = QStringLiteral(
    "  <interface name=\"it.quill.Skylark.Application\">\n"
    "    <method name=\"NewOutgoingMessage\"><arg direction=\"out\" type=\"o\"/></method>\n"
    "    <property name=\"SelectedMessageUrl\" type=\"s\" access=\"read\"/>\n"
    "    <property name=\"SelectedMessages\" type=\"as\" access=\"read\"/>\n"
    "    <property name=\"OutgoingMessages\" type=\"ao\" access=\"read\"/>\n"
    "  </interface>\n");
// The readwrite properties are the ones textField() knows. SendFinished carries the outcome first
// and the error second, the order in which finished() streams them.
const QString kMessageXml = QStringLiteral(
    "  <interface name=\"it.quill.Skylark.Message\">\n"
    "    <method name=\"AddRecipient\"><arg direction=\"in\" name=\"kind\" type=\"s\"/>"
    "<arg direction=\"in\" name=\"address\" type=\"s\"/><arg direction=\"in\" name=\"name\" type=\"s\"/></method>\n"
    "    <method name=\"AddAttachment\"><arg direction=\"in\" name=\"path\" type=\"s\"/></method>\n"
    "    <method name=\"Send\"/>\n"
    "    <method name=\"Compose\"/>\n"
    "    <method name=\"Delete\"/>\n"
    "    <signal name=\"SendFinished\"><arg name=\"outcome\" type=\"s\"/><arg name=\"error\" type=\"s\"/></signal>\n"
    "    <property name=\"Subject\" type=\"s\" access=\"readwrite\"/>\n"
    "    <property name=\"Sender\" type=\"s\" access=\"readwrite\"/>\n"
    "    <property name=\"Content\" type=\"s\" access=\"readwrite\"/>\n"
    "    <property name=\"HtmlContent\" type=\"s\" access=\"readwrite\"/>\n"
    "    <property name=\"Signature\" type=\"s\" access=\"readwrite\"/>\n"
    "    <property name=\"To\" type=\"as\" access=\"read\"/>\n"
    "    <property name=\"Cc\" type=\"as\" access=\"read\"/>\n"
    "    <property name=\"Bcc\" type=\"as\" access=\"read\"/>\n"
    "    <property name=\"Attachments\" type=\"as\" access=\"read\"/>\n"
    "  </interface>\n");

// Only builds the reply; handleMessage sends it. The name is what a client can test for: "Busy"
// arrives as it.quill.Skylark.Error.Busy.
QDBusMessage refuse(const QDBusMessage& m, const char* name, const QString& why) {
  return m.createErrorReply(kErrorPrefix + QLatin1String(name), why);
}

// A recipient as one text: the address alone when no name was given, never a name made up from it.
QStringList shown(const QList<BusRecipient>& list) {
  QStringList out;
  // Both texts go into one arg() call, so a "%2" inside a name is not taken for the second
  // placeholder.
  for (const auto& r : list) out << (r.name.isEmpty() ? r.address : QStringLiteral("%1 <%2>").arg(r.name, r.address));
  return out;
}

// Null means the name is not one of the five settable texts; property() relies on this to tell
// writable fields from the rest. The pointer leads into m and is good only while that message
// exists.
QString* textField(BusMessage& m, const QString& name) {
  if (name == QLatin1String("Subject")) return &m.subject;
  if (name == QLatin1String("Sender")) return &m.sender;
  if (name == QLatin1String("Content")) return &m.content;
  if (name == QLatin1String("HtmlContent")) return &m.htmlContent;
  if (name == QLatin1String("Signature")) return &m.signature;
  return nullptr;
}

}  // namespace

// Touches no bus; the service is out of reach until start() succeeds.
ScriptingService::ScriptingService(Ports ports) : ports_(std::move(ports)) {}

// A port may still call back after this. alive_ goes with the service, so the callbacks' weak
// pointers no longer lock and they return before touching it.
ScriptingService::~ScriptingService() {
  *alive_ = false;
  // Empty when start() was never called. A start() that failed leaves the name set, so whatever it
  // had registered by then is undone here too.
  if (!connectionName_.isEmpty()) {
    QDBusConnection bus(connectionName_);
    bus.unregisterObject(QLatin1String(kRoot), QDBusConnection::UnregisterTree);
    bus.unregisterService(QLatin1String(kService));
    QDBusConnection::disconnectFromBus(connectionName_);
  }
}

// Call it once: a second call would overwrite connectionName_, by which the destructor finds the
// connection to close.
Error ScriptingService::start(const QString& address) {
  // connectToBus hands back an existing connection when its name is already in use; the random
  // part gives each service its own, which it can close without cutting off other users of the bus
  // in this process.
  connectionName_ = QStringLiteral("skylark-scripting-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  QDBusConnection bus = address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)
                                          : QDBusConnection::connectToBus(address, connectionName_);
  if (!bus.isConnected())
    return Error(kSkylarkErrorDomain, 1, QStringLiteral("Scripts cannot reach the program: there is no session bus (%1)")
                                             .arg(bus.lastError().message()));
  // SubPath routes calls for paths below the root here as well, so messages need no registration
  // as they come and go. The object is made before the name is taken: whoever sees the name appear
  // finds something that answers.
  if (!bus.registerVirtualObject(QLatin1String(kRoot), this, QDBusConnection::SubPath))
    return Error(kSkylarkErrorDomain, 1, QStringLiteral("Scripts cannot reach the program: its object could not be made"));
  if (!bus.registerService(QLatin1String(kService)))
    return Error(kSkylarkErrorDomain, 1,
                 QStringLiteral("Scripts cannot reach the program: another program holds the name %1").arg(QLatin1String(kService)));
  watcher_ = new QDBusServiceWatcher(this);
  watcher_->setConnection(bus);
  // A client is known by its unique bus name, which the bus drops when the client disconnects. The
  // watch list starts empty; application() fills it.
  watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& client) { clientLeft(client); });
  return {};
}

// value() gives 0 for an unknown client and adds no entry.
int ScriptingService::objectCount(const QString& client) const {
  return client.isEmpty() ? int(objects_.size()) : counts_.value(client);
}

// Message 7 gets /it/quill/Skylark/Message/7. introspect() and handleMessage() parse the number
// back out after the same prefix, so the three must change together.
QString ScriptingService::pathOf(qint64 id) const { return QStringLiteral("%1/Message/%2").arg(QLatin1String(kRoot)).arg(id); }

// Keeps one entry per path, in order: a refused file stays in the list with its reason so that the
// confirmation can show it. The first test that fails gives the reason, and size is set for
// accepted files only.
QList<BusAttachment> ScriptingService::checkAttachments(const QStringList& paths, const QString& dataFolder) {
  const QString store = dataFolder.isEmpty() ? QString() : QFileInfo(dataFolder).canonicalFilePath();
  QList<BusAttachment> out;
  for (const QString& path : paths) {
    BusAttachment a;
    a.path = path;
    const QFileInfo info(path);
    // Resolves links and dots, and is empty when the file does not exist. The later tests use this
    // real path, so a link that points into the data folder is refused like the file it leads to.
    const QString real = info.canonicalFilePath();
    // The slash belongs to the folder test: with the store at /d/mail, /d/mail/x is refused but
    // /d/mail-old/x is not. store is empty when no data folder is set or it does not exist, and
    // that test is then skipped.
    if (!QDir::isAbsolutePath(path)) a.refused = QStringLiteral("Not a full path");
    else if (real.isEmpty()) a.refused = QStringLiteral("There is no such file");
    else if (!QFileInfo(real).isFile()) a.refused = QStringLiteral("Not a regular file");
    else if (!store.isEmpty() && (real == store || real.startsWith(store + QLatin1Char('/'))))
      a.refused = QStringLiteral("Inside the program's own data folder");
    else if (!QFileInfo(real).isReadable()) a.refused = QStringLiteral("Not readable");
    else a.size = QFileInfo(real).size();
    out << a;
  }
  return out;
}

QString ScriptingService::introspect(const QString& path) const {
  if (path == QLatin1String(kRoot)) return kAppXml;
  static const QString prefix = QLatin1String(kRoot) + QStringLiteral("/Message/");
  // Text that is not a number parses as 0, and ids start at 1, so it matches no message.
  if (path.startsWith(prefix) && objects_.count(path.mid(prefix.size()).toLongLong())) return kMessageXml;
  return {};
}

// False tells Qt that the call was not handled here; true means it was, and that the reply has
// been sent if one was wanted.
bool ScriptingService::handleMessage(const QDBusMessage& m, const QDBusConnection& connection) {
  if (m.type() != QDBusMessage::MethodCallMessage) return false;
  if (m.interface() == kIntrospectable) return false;  // answered from introspect()
  QDBusMessage reply;
  static const QString prefix = QLatin1String(kRoot) + QStringLiteral("/Message/");
  if (m.path() == QLatin1String(kRoot)) {
    reply = application(m);
  } else if (m.path().startsWith(prefix)) {
    // Tells a real number from a failed parse: Message/x goes straight to end() and gets the same
    // answer as an id nobody holds.
    bool number = false;
    const qint64 id = m.path().mid(prefix.size()).toLongLong(&number);
    const auto it = number ? objects_.find(id) : objects_.end();
    // Another client's message is answered as if it did not exist.
    if (it == objects_.end() || it->second.owner != m.service())
      reply = refuse(m, "NoSuchMessage", QStringLiteral("There is no such message."));
    else
      reply = onMessage(m, id, it->second);
  } else {
    return false;
  }
  // A caller may ask for no reply; its call has done its work above all the same.
  if (!m.isReplyRequired()) return true;
  connection.send(reply);
  return true;
}

QDBusMessage ScriptingService::application(const QDBusMessage& m) {
  const QList<QVariant> args = m.arguments();
  if (m.interface() == kProperties && m.member() == QLatin1String("Get") && args.size() == 2)
    return property(m, args[0].toString(), args[1].toString(), nullptr, nullptr);
  if (m.interface() == kProperties && m.member() == QLatin1String("GetAll")) {
    QVariantMap all;
    for (const char* name : {"SelectedMessageUrl", "SelectedMessages", "OutgoingMessages"}) {
      // Going through property() keeps GetAll and Get in agreement. Each value is unwrapped
      // because the map wraps its values in variants again when it is sent.
      const QDBusMessage one = property(m, kAppInterface, QLatin1String(name), nullptr, nullptr);
      if (!one.arguments().isEmpty()) all.insert(QLatin1String(name), qvariant_cast<QDBusVariant>(one.arguments()[0]).variant());
    }
    return m.createReply(QVariant::fromValue(all));
  }
  if ((m.interface().isEmpty() || m.interface() == kAppInterface) && m.member() == QLatin1String("NewOutgoingMessage")) {
    const QString client = m.service();
    // With 1000 messages held the next one is refused, until one is deleted or finished. value()
    // keeps a refused call from adding an entry.
    if (counts_.value(client) >= kMaxObjects)
      return refuse(m, "Limit", QStringLiteral("A program may hold at most %1 messages here.").arg(kMaxObjects));
    // Ids only grow and are never reused, so a late answer for a message that is gone cannot hit a
    // newer one.
    const qint64 id = next_++;
    objects_[id].owner = client;
    // The step from 0 to 1 is when the client must be watched; without it, its messages would stay
    // after it left.
    if (counts_[client]++ == 0 && watcher_) watcher_->addWatchedService(client);
    return m.createReply(QVariant::fromValue(QDBusObjectPath(pathOf(id))));
  }
  return refuse(m, "UnknownMethod", QStringLiteral("There is no method %1 here.").arg(m.member()));
}

// Serves both kinds of object, for reading and writing: out is null for the application, value is
// null for a read. application() passes null for both, so its properties cannot be written.
QDBusMessage ScriptingService::property(const QDBusMessage& m, const QString& interface, const QString& name,
                                        const QVariant* value, Outgoing* out) {
  // The standard Get answers with a variant, hence the wrapping.
  auto answer = [&m](const QVariant& v) { return m.createReply(QVariant::fromValue(QDBusVariant(v))); };
  if (!out) {
    if (!interface.isEmpty() && interface != kAppInterface) return refuse(m, "UnknownProperty", QStringLiteral("No such interface."));
    const QStringList selected = ports_.selectedMessageUrls ? ports_.selectedMessageUrls() : QStringList();
    // value(0) is an empty text when nothing is selected, so the answer still has the declared
    // type.
    if (name == QLatin1String("SelectedMessageUrl")) return answer(selected.value(0));
    if (name == QLatin1String("SelectedMessages")) return answer(selected);
    if (name == QLatin1String("OutgoingMessages")) {
      QList<QDBusObjectPath> mine;
      for (const auto& [id, o] : objects_)
        if (o.owner == m.service()) mine << QDBusObjectPath(pathOf(id));
      return answer(QVariant::fromValue(mine));
    }
    return refuse(m, "UnknownProperty", QStringLiteral("There is no property %1 here.").arg(name));
  }
  if (!interface.isEmpty() && interface != kMessageInterface) return refuse(m, "UnknownProperty", QStringLiteral("No such interface."));
  BusMessage& msg = out->message;
  // Reads are answered even while the message is pending; only writes are held back, so the text
  // cannot change while the user decides. A refused write leaves the old text in place.
  if (QString* field = textField(msg, name)) {
    if (!value) return answer(*field);
    if (out->pending) return refuse(m, "Busy", QStringLiteral("The message is waiting for the user's answer."));
    // Without this test toString() would quietly turn a number such as 5 into text.
    if (value->typeId() != QMetaType::QString) return refuse(m, "InvalidArgs", QStringLiteral("%1 takes a text.").arg(name));
    const QString text = value->toString();
    if (text.size() > kMaxTextChars) return refuse(m, "Limit", QStringLiteral("%1 is longer than %2 characters.").arg(name).arg(kMaxTextChars));
    *field = text;
    return m.createReply();
  }
  // The name is none of the five texts by now, so every write ends here and the lines below serve
  // reads alone.
  if (value) return refuse(m, "ReadOnly", QStringLiteral("%1 cannot be set; use AddRecipient or AddAttachment.").arg(name));
  if (name == QLatin1String("To")) return answer(shown(msg.to));
  if (name == QLatin1String("Cc")) return answer(shown(msg.cc));
  if (name == QLatin1String("Bcc")) return answer(shown(msg.bcc));
  if (name == QLatin1String("Attachments")) return answer(msg.attachments);
  return refuse(m, "UnknownProperty", QStringLiteral("There is no property %1 here.").arg(name));
}

// handleMessage has checked that the caller owns this message, so m.service() is the owner
// throughout.
QDBusMessage ScriptingService::onMessage(const QDBusMessage& m, qint64 id, Outgoing& out) {
  const QList<QVariant> args = m.arguments();
  const QString member = m.member();
  if (m.interface() == kProperties) {
    if (member == QLatin1String("Get") && args.size() == 2) return property(m, args[0].toString(), args[1].toString(), nullptr, &out);
    if (member == QLatin1String("Set") && args.size() == 3) {
      const QVariant value = qvariant_cast<QDBusVariant>(args[2]).variant();
      return property(m, args[0].toString(), args[1].toString(), &value, &out);
    }
    if (member == QLatin1String("GetAll")) {
      QVariantMap all;
      // A name property() does not know would put an invalid value into the map, so this list has
      // to match it.
      for (const char* name : {"Subject", "Sender", "Content", "HtmlContent", "Signature", "To", "Cc", "Bcc", "Attachments"}) {
        const QDBusMessage one = property(m, kMessageInterface, QLatin1String(name), nullptr, &out);
        all.insert(QLatin1String(name), qvariant_cast<QDBusVariant>(one.arguments().value(0)).variant());
      }
      return m.createReply(QVariant::fromValue(all));
    }
    return refuse(m, "InvalidArgs", QStringLiteral("A property call needs its interface and name."));
  }
  if (!m.interface().isEmpty() && m.interface() != kMessageInterface)
    return refuse(m, "UnknownMethod", QStringLiteral("There is no method %1 here.").arg(member));
  if (member == QLatin1String("Delete")) {
    if (out.pending) return refuse(m, "Busy", QStringLiteral("The message is waiting for the user's answer."));
    // out refers into objects_ and is gone after this line; what follows may use only m.
    objects_.erase(id);
    if (--counts_[m.service()] == 0) counts_.remove(m.service());
    return m.createReply();
  }
  // A second Send during the first would otherwise open a second confirmation for the same
  // message.
  if (out.pending) return refuse(m, "Busy", QStringLiteral("The message is waiting for the user's answer."));
  if (member == QLatin1String("AddRecipient") && args.size() == 3) {
    const QString kind = args[0].toString().toLower();
    QList<BusRecipient>* list = kind == QLatin1String("to") ? &out.message.to
                                : kind == QLatin1String("cc") ? &out.message.cc
                                : kind == QLatin1String("bcc") ? &out.message.bcc : nullptr;
    if (!list) return refuse(m, "InvalidArgs", QStringLiteral("A recipient is \"to\", \"cc\" or \"bcc\"."));
    if (list->size() >= kMaxRecipients) return refuse(m, "Limit", QStringLiteral("At most %1 recipients a list.").arg(kMaxRecipients));
    // Trimmed before the test, so an address of blanks counts as empty.
    const QString address = args[1].toString().trimmed(), name = args[2].toString().trimmed();
    if (address.isEmpty() || address.size() > 998 || name.size() > 998)
      return refuse(m, "InvalidArgs", QStringLiteral("A recipient needs an address (and a name of at most 998 characters)."));
    list->append({address, name});
    return m.createReply();
  }
  if (member == QLatin1String("AddAttachment") && args.size() == 1) {
    if (out.message.attachments.size() >= kMaxAttachments)
      return refuse(m, "Limit", QStringLiteral("At most %1 files a message.").arg(kMaxAttachments));
    const QString path = args[0].toString();
    // Only the length is judged here; whether the file exists and may be attached is decided by
    // checkAttachments in startSend.
    if (path.isEmpty() || path.size() > 4096) return refuse(m, "InvalidArgs", QStringLiteral("A file is given by its full path."));
    out.message.attachments << path;
    return m.createReply();
  }
  if (member == QLatin1String("Send") || member == QLatin1String("Compose")) {
    // Answered at once; the outcome comes as SendFinished once the user (or the composer) has it.
    out.pending = true;
    // Queued so that the reply leaves first: handleMessage sends it after this returns, while
    // startSend may fail at once and signal SendFinished. The id is captured, not the entry, which
    // may be gone by then.
    QMetaObject::invokeMethod(this, [this, id, ask = member == QLatin1String("Send")] { startSend(id, ask); }, Qt::QueuedConnection);
    return m.createReply();
  }
  return refuse(m, "UnknownMethod", QStringLiteral("There is no method %1 here.").arg(member));
}

void ScriptingService::startSend(qint64 id, bool ask) {
  const auto it = objects_.find(id);
  // The client may have left the bus while this call was queued.
  if (it == objects_.end()) return;
  const QList<BusAttachment> files = checkAttachments(it->second.message.attachments, ports_.dataFolder);
  BusMessage message = it->second.message;
  // Only the copy loses its refused files. The stored message keeps its full list, so after a
  // failure the next Send checks them anew.
  message.attachments.clear();
  for (const auto& f : files)
    if (f.refused.isEmpty()) message.attachments << f.path;
  // Makes the callback a port gets: handOn("sent") reports "sent" on success, and "failed" with
  // the error's description otherwise.
  auto handOn = [this, id, alive = std::weak_ptr<bool>(alive_)](const QString& outcome) {
    return [this, id, alive, outcome](Error e) {
      if (alive.lock()) finished(id, e.ok() ? outcome : QStringLiteral("failed"), e.description);
    };
  };
  if (!ask) {
    // Even this early end goes through finished, which tells the client and clears pending;
    // otherwise the message would stay busy.
    if (!ports_.compose) return finished(id, QStringLiteral("failed"), QStringLiteral("There is no composer to open."));
    return ports_.compose(message, handOn(QStringLiteral("composed")));
  }
  if (!ports_.confirm || !ports_.send)
    return finished(id, QStringLiteral("failed"), QStringLiteral("Nothing here can ask the user, so nothing is sent."));
  ports_.confirm(message, files, [this, message, handOn, id, alive = std::weak_ptr<bool>(alive_)](SendChoice choice) {
    // The alive test must come first, because objects_ belongs to the service. If the client left
    // while the user was deciding, the message is gone and nothing is sent.
    if (!alive.lock() || !objects_.count(id)) return;
    if (choice == SendChoice::Send) return ports_.send(message, handOn(QStringLiteral("sent")));
    if (choice == SendChoice::OpenInComposer && ports_.compose) return ports_.compose(message, handOn(QStringLiteral("composed")));
    // Reached by DontSend, and by OpenInComposer when there is no composer port.
    finished(id, QStringLiteral("not sent"), QString());
  });
}

// The one place where a pending message ends. If its client has left meanwhile there is no entry,
// and no signal goes out.
void ScriptingService::finished(qint64 id, const QString& outcome, const QString& error) {
  const auto it = objects_.find(id);
  if (it == objects_.end()) return;
  QDBusMessage signal = QDBusMessage::createSignal(pathOf(id), kMessageInterface, QStringLiteral("SendFinished"));
  signal << outcome << error;
  QDBusConnection(connectionName_).send(signal);
  it->second.pending = false;
  // A message sent, composed or declined is done with; a failed one stays for the client to mend.
  if (outcome == QLatin1String("failed")) return;
  // Copied because erase() destroys the entry that holds it.
  const QString owner = it->second.owner;
  objects_.erase(it);
  if (--counts_[owner] == 0) counts_.remove(owner);
}

void ScriptingService::clientLeft(const QString& client) {
  // erase() returns the next element, since an erased iterator cannot be advanced. Pending
  // messages go too; their later answers find no id and stop.
  for (auto it = objects_.begin(); it != objects_.end();) it = it->second.owner == client ? objects_.erase(it) : std::next(it);
  counts_.remove(client);
  if (watcher_) watcher_->removeWatchedService(client);
}

}  // namespace skylark
