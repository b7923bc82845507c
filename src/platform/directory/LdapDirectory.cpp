#include "platform/directory/LdapDirectory.h"

#include <mutex>
#include <optional>

#include "platform/foundation/ErrorReport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

// One lane: its queue and the connection only that queue touches, opened with the settings of
// the read it remembers.
struct LdapDirectory::Lane {
  std::shared_ptr<SerialQueue> queue;
  std::unique_ptr<LdapConnection> connection;
  int generation = -1;
};

// Shared by the lanes: the settings under a lock (read by whichever lane needs them first after
// a reload), each lane's connection touched on its own queue only.
struct LdapDirectory::Core {
  SettingsSource source;
  LdapConnection::Limits limits;
  Lane lanes[kLanes];
  std::mutex lock;
  std::optional<LdapSettings> settings;  // under the lock
  int generation = 0;                    // under the lock: bumped at every read
  std::atomic<bool> linked{false};
  // Reads asked for and reads done: they differ while a read is due.
  std::atomic<int> wanted{1};
  std::atomic<int> read{0};

  bool reading() const { return wanted != read; }
  // On the lane's queue: reads the settings when they were never read or a reload asked for it,
  // and opens the lane's connection anew when they changed since it was made.
  void refresh(Lane& lane) {
    std::optional<LdapSettings> now;
    int generation_ = 0;
    {
      std::lock_guard guard(lock);
      const int asked = wanted;
      if (asked != read || !settings) {
        LdapSettings::Loaded loaded = source ? source() : LdapSettings::Loaded{};
        reportError(loaded.error, QStringLiteral("Reading the directory's settings"));
        settings = loaded.error.ok() ? loaded.settings : LdapSettings{};
        linked = settings->linked();
        ++generation;
        read = asked;
      }
      now = settings;
      generation_ = generation;
    }
    if (lane.generation == generation_) return;
    lane.connection.reset();
    lane.generation = generation_;
    if (now->linked()) lane.connection = std::make_unique<LdapConnection>(*now, limits);
  }
};

LdapDirectory::LdapDirectory(SettingsSource source, LdapConnection::Limits limits)
    : core_(std::make_shared<Core>()), signInQueue_(SerialQueue::create(QStringLiteral("directory sign-in"), QueuePriority::Default)) {
  core_->source = std::move(source);
  core_->limits = limits;
  for (int i = 0; i < kLanes; ++i)
    core_->lanes[i].queue = SerialQueue::create(QStringLiteral("directory %1").arg(i + 1), QueuePriority::Default);
}

std::shared_ptr<LdapDirectory> LdapDirectory::create(SettingsSource source, LdapConnection::Limits limits) {
  return std::shared_ptr<LdapDirectory>(new LdapDirectory(std::move(source), limits));
}

LdapDirectory::~LdapDirectory() {
  // A search still running sees its flag at the next tick and abandons; each connection closes
  // on its lane with the last block there.
  for (const auto& flag : std::as_const(pending_)) *flag = true;
  // The goodbye to the server is sent from the lanes, never from the caller's thread.
  for (int i = 0; i < kLanes; ++i) {
    const auto queue = core_->lanes[i].queue;
    queue->async([core = core_, i] { core->lanes[i].connection.reset(); });
  }
}

void LdapDirectory::reload() {
  ++core_->wanted;
  for (int i = 0; i < kLanes; ++i) core_->lanes[i].queue->async([core = core_, i] { core->refresh(core->lanes[i]); });
}

bool LdapDirectory::linked() const { return core_->linked; }

void LdapDirectory::afterQueued(std::function<void()> block) {
  // Through each lane in turn: everything queued on any of them before has run.
  std::function<void()> chain = [block = std::move(block)]() mutable { MainQueue::shared()->async(std::move(block)); };
  for (int i = kLanes - 1; i >= 0; --i)
    chain = [queue = core_->lanes[i].queue, next = std::move(chain)]() mutable { queue->async(std::move(next)); };
  signInQueue_->async(std::move(chain));
}

void LdapDirectory::signIn(LdapSettings typed, Store store, std::function<void(Error)> done) {
  typed.server = typed.server.trimmed();
  typed.user = typed.user.trimmed();
  std::weak_ptr<LdapDirectory> weak = weak_from_this();
  signInQueue_->async([typed = std::move(typed), store = std::move(store), done = std::move(done), weak, limits = core_->limits]() mutable {
    Error error;
    if (!typed.linked()) {
      error = Error(kDirectoryErrorDomain, LdapConnection::Settings, QStringLiteral("A server, a user and a password are needed to sign in."));
    } else {
      // A connection of its own: the searches' stay as they are until the settings are stored.
      LdapConnection check(typed, limits);
      error = check.open();
    }
    if (error.ok() && store) error = store(typed);
    MainQueue::shared()->async([weak, error, done = std::move(done)] {
      if (const auto self = weak.lock(); self && error.ok()) self->reload();
      if (done) done(error);
    });
  });
}

void LdapDirectory::signOut(std::function<Error()> forget, std::function<void(Error)> done) {
  std::weak_ptr<LdapDirectory> weak = weak_from_this();
  signInQueue_->async([forget = std::move(forget), done = std::move(done), weak]() mutable {
    const Error error = forget ? forget() : Error();
    MainQueue::shared()->async([weak, error, done = std::move(done)] {
      // Read again even after a failed deletion: what is left stored is what the searches use.
      if (const auto self = weak.lock()) self->reload();
      if (done) done(error);
    });
  });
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
  int lane = 0;
  for (int i = 1; i < kLanes; ++i)
    if (busy_[i] < busy_[lane]) lane = i;
  ++busy_[lane];
  std::weak_ptr<LdapDirectory> weak = weak_from_this();
  core_->lanes[lane].queue->async([core = core_, lane, text, cancelled, done = std::move(done), weak, id]() mutable {
    Lane& own = core->lanes[lane];
    core->refresh(own);
    LdapConnection::Found found;
    if (!*cancelled && own.connection) found = own.connection->search(text, [cancelled] { return cancelled->load(); });
    MainQueue::shared()->async([found = std::move(found), cancelled, done = std::move(done), weak, id, lane] {
      const auto self = weak.lock();
      if (self) {
        self->pending_.remove(id);
        --self->busy_[lane];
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
