#include "platform/directory/LdapDirectory.h"

#include <optional>

#include "platform/foundation/ErrorReport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

// Lives on the directory's queue: every member but `linked` is touched there only.
struct LdapDirectory::Core {
  SettingsSource source;
  LdapConnection::Limits limits;
  std::optional<LdapSettings> settings;
  std::unique_ptr<LdapConnection> connection;
  std::atomic<bool> linked{false};
  // Reads asked for and reads done: they differ while a read is due.
  std::atomic<int> wanted{1};
  std::atomic<int> read{0};

  bool reading() const { return wanted != read; }
  // Reads the settings when they were never read or a reload asked for it.
  void refresh() {
    const int asked = wanted;
    if (asked == read && settings) return;
    connection.reset();
    LdapSettings::Loaded loaded = source ? source() : LdapSettings::Loaded{};
    reportError(loaded.error, QStringLiteral("Reading the directory's settings"));
    settings = loaded.error.ok() ? loaded.settings : LdapSettings{};
    linked = settings->linked();
    if (linked) connection = std::make_unique<LdapConnection>(*settings, limits);
    read = asked;
  }
};

LdapDirectory::LdapDirectory(SettingsSource source, LdapConnection::Limits limits)
    : core_(std::make_shared<Core>()), queue_(SerialQueue::create(QStringLiteral("directory"), QueuePriority::Default)) {
  core_->source = std::move(source);
  core_->limits = limits;
}

std::shared_ptr<LdapDirectory> LdapDirectory::create(SettingsSource source, LdapConnection::Limits limits) {
  return std::shared_ptr<LdapDirectory>(new LdapDirectory(std::move(source), limits));
}

LdapDirectory::~LdapDirectory() {
  // A search still running sees its flag at the next tick and abandons; the connection closes
  // on the queue with the last block.
  for (const auto& flag : std::as_const(pending_)) *flag = true;
  // The goodbye to the server is sent from the queue, never from the caller's thread.
  queue_->async([core = std::move(core_)] { core->connection.reset(); });
}

void LdapDirectory::reload() {
  ++core_->wanted;
  queue_->async([core = core_] { core->refresh(); });
}

bool LdapDirectory::linked() const { return core_->linked; }

void LdapDirectory::afterQueued(std::function<void()> block) {
  queue_->async([block = std::move(block)]() mutable { MainQueue::shared()->async(std::move(block)); });
}

std::uint64_t LdapDirectory::search(const QString& text, std::function<void(QList<DirectoryPerson>)> done) {
  // Nothing to ask: answered now, as the port allows. Settings not read yet count as linked, so
  // the first search after the start is not lost.
  if (text.trimmed().isEmpty() || (!core_->reading() && !core_->linked)) {
    if (done) done({});
    return 0;
  }
  const std::uint64_t id = ++next_;
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  pending_.insert(id, cancelled);
  std::weak_ptr<LdapDirectory> weak = weak_from_this();
  queue_->async([core = core_, text, cancelled, done = std::move(done), weak, id]() mutable {
    core->refresh();
    LdapConnection::Found found;
    if (!*cancelled && core->connection) found = core->connection->search(text, [cancelled] { return cancelled->load(); });
    MainQueue::shared()->async([found = std::move(found), cancelled, done = std::move(done), weak, id] {
      const auto self = weak.lock();
      if (self) {
        self->pending_.remove(id);
        if (found.error.code != LdapConnection::Cancelled) {
          // Each new failure is logged once, not at every pause in typing.
          if (found.error.description != self->lastError_.description) reportError(found.error, QStringLiteral("Searching the directory"));
          self->lastError_ = found.error;
        }
      }
      // A cancel that came while the answer was on its way wins as well.
      if (!self || *cancelled) return;
      if (done) done(found.people);
    });
  });
  return id;
}

void LdapDirectory::cancel(std::uint64_t id) {
  if (const auto flag = pending_.take(id)) *flag = true;
}

}  // namespace skylark
