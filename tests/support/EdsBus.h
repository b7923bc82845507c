// The desktop's address book and calendar servers on a private session bus of the test's own: a
// dbus-daemon whose home and XDG folders lie in the test's folder, which starts the installed
// registry and factories on demand from their service files (or, for a bus without them, from an
// empty folder). One bus a process, made at first use and pointed at through the environment
// before anything talks to D-Bus; the servers it started are stopped by their process ids, then
// the daemon. Fixture books are written through libebook on a thread of their own while the main
// thread runs the default GLib context the clients answer on. Suites that include this link the
// data server's libraries.
#pragma once

#pragma push_macro("signals")
#undef signals
#include "support/EndsWithTest.h"
#include <libebook/libebook.h>
#include <libecal/libecal.h>
#pragma pop_macro("signals")

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/eds/EdsWorker.h"
#include "platform/foundation/MainQueue.h"
#include "support/RequirePeer.h"

namespace skylark::testing {

// The worker's bounds for a loaded machine, where a factory started cold may take seconds to
// answer; a test of a bound sets that one itself.
inline EdsWorker::Options relaxedEdsOptions() {
  EdsWorker::Options o;
  o.registryTimeoutMs = 30000;
  o.connectTimeoutMs = 60000;
  o.readTimeoutMs = 120000;
  o.writeTimeoutMs = 60000;
  o.saveTimeoutMs = 60000;
  return o;
}

class EdsBus {
 public:
  static constexpr const char* kRegistryName = "org.gnome.evolution.dataserver.Sources5";
  static constexpr const char* kBooksName = "org.gnome.evolution.dataserver.AddressBook10";
  static constexpr const char* kCalendarsName = "org.gnome.evolution.dataserver.Calendar8";

  // The process's bus: with the data server's services, or without any. Stopped by the
  // environment below when the tests end.
  static EdsBus& shared(bool withServers = true) {
    static EdsBus* bus = [withServers] {
      auto* b = new EdsBus;
      b->start(withServers);
      made() = b;
      return b;
    }();
    return *bus;
  }
  static EdsBus*& made() {
    static EdsBus* bus = nullptr;
    return bus;
  }

  // The processes a factory runs as: its own and its children's (each book or calendar is served
  // by a child of its own).
  QList<qint64> processesOf(const char* name) {
    QList<qint64> out;
    const qint64 pid = pidOf(name);
    if (pid <= 0) return out;
    out << pid;
    QProcess p;
    p.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(pid)});
    p.waitForFinished(5000);
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
      if (const qint64 child = line.trimmed().toLongLong(); child > 0) out << child;
    return out;
  }
  // Signals a factory and its children; false when it does not run.
  bool signalAll(const char* name, int sig) {
    const QList<qint64> pids = processesOf(name);
    for (const qint64 pid : pids) ::kill(pid_t(pid), sig);
    return !pids.isEmpty();
  }

  bool ok() const { return ok_; }
  QString why() const { return why_; }
  QString home() const { return dir_.path() + QStringLiteral("/home"); }

  // Runs `fn` on a thread of its own while the main thread turns the default context (and the
  // Qt events); gives up after `limitMs`.
  template <class F>
  static auto offMain(F fn, int limitMs = 60000) -> decltype(fn()) {
    using R = decltype(fn());
    std::packaged_task<R()> task(std::move(fn));
    std::future<R> result = task.get_future();
    std::thread worker(std::move(task));
    MainQueue::shared()->pumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                   std::chrono::milliseconds(limitMs));
    worker.join();
    return result.get();
  }

  // The registry of the test's own (made on first use, on a side thread).
  ESourceRegistry* registry() {
    if (!registry_) registry_ = offMain([] { return e_source_registry_new_sync(nullptr, nullptr); });
    return registry_;
  }

  // A new enabled local address book; its uid. Empty on failure.
  QString makeBook(const QString& name) {
    const QString uid = QStringLiteral("fixture-") + QUuid::createUuid().toString(QUuid::Id128);
    ESourceRegistry* r = registry();
    if (!r) return {};
    const bool made = offMain([r, uid, name] {
      ESource* s = e_source_new_with_uid(uid.toUtf8().constData(), nullptr, nullptr);
      e_source_set_display_name(s, name.toUtf8().constData());
      e_source_set_parent(s, "local-stub");
      auto* ext = static_cast<ESourceBackend*>(e_source_get_extension(s, E_SOURCE_EXTENSION_ADDRESS_BOOK));
      e_source_backend_set_backend_name(ext, "local");
      GError* e = nullptr;
      const bool ok = e_source_registry_commit_source_sync(r, s, nullptr, &e);
      if (e) g_printerr("commit: %s\n", e->message), g_clear_error(&e);
      g_object_unref(s);
      return ok;
    });
    return made ? uid : QString();
  }

  // Takes the book out of the registry (and its contacts with it); false on failure.
  bool removeBook(const QString& uid) {
    ESourceRegistry* r = registry();
    if (!r) return false;
    return offMain([r, uid] {
      ESource* s = e_source_registry_ref_source(r, uid.toUtf8().constData());
      if (!s) return false;
      GError* e = nullptr;
      const bool ok = e_source_remove_sync(s, nullptr, &e);
      if (e) g_printerr("remove: %s\n", e->message), g_clear_error(&e);
      g_object_unref(s);
      return ok;
    });
  }

  // A connection to the book (the caller unrefs it).
  EBookClient* connectBook(const QString& uid) {
    ESourceRegistry* r = registry();
    return offMain([r, uid]() -> EBookClient* {
      ESource* s = nullptr;
      for (int i = 0; i < 100 && !(s = e_source_registry_ref_source(r, uid.toUtf8().constData())); ++i) g_usleep(50000);
      if (!s) return nullptr;
      GError* e = nullptr;
      EClient* c = e_book_client_connect_sync(s, 5, nullptr, &e);
      if (e) g_printerr("connect: %s\n", e->message), g_clear_error(&e);
      g_object_unref(s);
      return c ? E_BOOK_CLIENT(c) : nullptr;
    });
  }

  // Adds the vCards to the book in one call; false on failure.
  bool addCards(EBookClient* client, const QList<QByteArray>& cards) {
    return withContacts(cards, "add", [client](GSList* list, GError** e) {
      return bool(e_book_client_add_contacts_sync(client, list, E_BOOK_OPERATION_FLAG_NONE, nullptr, nullptr, e));
    });
  }

  // Puts these vCards (each with the UID of a contact the book holds) in place of the held ones.
  bool modifyCards(EBookClient* client, const QList<QByteArray>& cards) {
    return withContacts(cards, "modify", [client](GSList* list, GError** e) {
      return bool(e_book_client_modify_contacts_sync(client, list, E_BOOK_OPERATION_FLAG_NONE, nullptr, e));
    });
  }

  // The vCards made contacts, handed in their order to `call` off the main thread.
  template <class Call>
  static bool withContacts(const QList<QByteArray>& cards, const char* what, Call call) {
    return offMain([cards, what, call] {
      GSList* list = nullptr;
      for (const QByteArray& card : cards) list = g_slist_prepend(list, e_contact_new_from_vcard(card.constData()));
      list = g_slist_reverse(list);
      GError* e = nullptr;
      const bool ok = call(list, &e);
      if (e) g_printerr("%s: %s\n", what, e->message), g_clear_error(&e);
      g_slist_free_full(list, g_object_unref);
      return ok;
    });
  }

  // Takes the contacts of these UIDs out of the book.
  bool removeCards(EBookClient* client, const QStringList& uids) {
    return offMain([client, uids] {
      QList<QByteArray> bytes;
      for (const QString& uid : uids) bytes << uid.toUtf8();
      GSList* list = nullptr;
      for (const QByteArray& uid : bytes) list = g_slist_prepend(list, const_cast<char*>(uid.constData()));
      GError* e = nullptr;
      const bool ok = e_book_client_remove_contacts_sync(client, list, E_BOOK_OPERATION_FLAG_NONE, nullptr, &e);
      if (e) g_printerr("remove: %s\n", e->message), g_clear_error(&e);
      g_slist_free(list);
      return ok;
    });
  }

  // The mails of the default book's contacts with this address.
  int countInDefaultBook(const QString& mail) {
    ESourceRegistry* r = registry();
    return offMain([r, mail] {
      ESource* s = e_source_registry_ref_default_address_book(r);
      GError* e = nullptr;
      EClient* c = e_book_client_connect_sync(s, 5, nullptr, &e);
      g_clear_error(&e);
      g_object_unref(s);
      if (!c) return -1;
      EBookQuery* q = e_book_query_field_test(E_CONTACT_EMAIL, E_BOOK_QUERY_IS, mail.toUtf8().constData());
      gchar* sexp = e_book_query_to_string(q);
      e_book_query_unref(q);
      GSList* uids = nullptr;
      const bool ok = e_book_client_get_contacts_uids_sync(E_BOOK_CLIENT(c), sexp, &uids, nullptr, nullptr);
      g_free(sexp);
      const int n = ok ? int(g_slist_length(uids)) : -1;
      g_slist_free_full(uids, g_free);
      g_object_unref(c);
      return n;
    });
  }

  // The process id of a name's owner on the bus; 0 when nobody owns it.
  qint64 pidOf(const char* name) {
    QProcess p;
    p.start(QStringLiteral("dbus-send"), {QStringLiteral("--bus=") + address_, QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                                         QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                                         QStringLiteral("string:") + QString::fromLatin1(name)});
    p.waitForFinished(5000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const qsizetype at = out.indexOf(QStringLiteral("uint32 "));
    return at < 0 ? 0 : out.mid(at + 7).trimmed().toLongLong();
  }

  ~EdsBus() { stop(); }

  void stop() {
    if (registry_) g_object_unref(registry_);
    registry_ = nullptr;
    if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      // The daemon goes before this process ends: that must not end the process.
      g_dbus_connection_set_exit_on_close(c, FALSE);
      g_object_unref(c);
    }
    for (const char* name : {kBooksName, kCalendarsName, kRegistryName, "org.gnome.evolution.dataserver.UserPrompter0"}) {
      if (daemon_.state() != QProcess::Running) break;
      signalAll(name, SIGCONT);
      signalAll(name, SIGTERM);
    }
    if (daemon_.state() != QProcess::NotRunning) {
      daemon_.terminate();
      daemon_.waitForFinished(3000);
    }
  }

 private:
  EdsBus() = default;

  void start(bool withServers) {
    if (!dir_.isValid()) return fail("no temporary folder");
    const QString root = dir_.path();
    for (const char* sub : {"home", "home/.local/share", "home/.config", "home/.cache", "run", "services"}) QDir().mkpath(root + u'/' + QLatin1String(sub));
    QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString services = withServers ? QStringLiteral("/usr/share/dbus-1/services") : root + QStringLiteral("/services");
    QFile config(root + QStringLiteral("/bus.conf"));
    if (!config.open(QIODevice::WriteOnly)) return fail("cannot write the bus's configuration");
    config.write(QStringLiteral(
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:tmpdir=%1</listen><servicedir>%2</servicedir>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n")
                     .arg(root, services)
                     .toUtf8());
    config.close();
    const QString home = root + QStringLiteral("/home");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QList<std::pair<QString, QString>> vars = {{QStringLiteral("HOME"), home},
                                                     {QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share")},
                                                     {QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config")},
                                                     {QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache")},
                                                     {QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run")}};
    for (const auto& [k, v] : vars) env.insert(k, v);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    daemon_.setProcessEnvironment(env);
    skylark::testing::endsWithTest(daemon_);
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
    if (!daemon_.waitForReadyRead(5000)) return fail("dbus-daemon did not start");
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (address_.isEmpty()) return fail("dbus-daemon gave no address");
    // This process talks to that bus and keeps its own files in the same home.
    for (const auto& [k, v] : vars) qputenv(k.toUtf8().constData(), v.toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    ok_ = true;
  }

  void fail(const char* why) { why_ = QString::fromLatin1(why); }

  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  ESourceRegistry* registry_ = nullptr;
  bool ok_ = false;
  QString why_;
};

// Stops the process's bus, if one was made, once the tests have run: a suite registers it with
// ::testing::AddGlobalTestEnvironment.
class EdsBusEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (EdsBus* bus = EdsBus::made()) bus->stop();
  }
};

}  // namespace skylark::testing
