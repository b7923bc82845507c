// The preference store's key table, its archive (reading, writing, keeping aside a file that
// cannot be read), loading with defaults and derived values, and the quit step.
#include "core/PreferenceModel.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <array>
#include <vector>

#include "core/Const.h"
#include "core/DefaultClientHelper.h"
#include "core/Info.h"
#include "core/LogSink.h"
#include "platform/foundation/BinaryPlistReader.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

namespace {

const QString kPrefsDomain = QStringLiteral("com.skylark.preferences");
const QString kAsideSuffix = QStringLiteral(".unreadable");

struct NoDefaultTag {};
constexpr NoDefaultTag kNoDefault;

PrefKeyInfo makeInfo(PrefKey key, const char* field, PrefKind kind, NoDefaultTag) { return {key, field, kind, false, {}}; }
PrefKeyInfo makeInfo(PrefKey key, const char* field, PrefKind kind, ArchiveValue def) {
  return {key, field, kind, true, std::move(def)};
}

const std::array<PrefKeyInfo, kPrefValueCount>& keyTable() {
  static const std::array<PrefKeyInfo, kPrefValueCount> table = {{
#define SKYLARK_PREF_INFO(field, kind, def) makeInfo(PrefKey::field, #field, PrefKind::kind, def),
      SKYLARK_PREFERENCE_KEYS(SKYLARK_PREF_INFO) SKYLARK_PREFERENCE_MEMORY_KEYS(SKYLARK_PREF_INFO)
#undef SKYLARK_PREF_INFO
  }};
  return table;
}

// A value whose class the program does not know: it stands in the decoded tree so the field it
// sat in can be told apart from one that held the archiver's null.
class ForeignObject : public Archivable {
 public:
  explicit ForeignObject(QString name) : name_(std::move(name)) {}
  QString archiveClassName() const override { return name_; }
  void encodeWithCoder(ArchiveWriter&) const override {}

 private:
  QString name_;
};

bool kindMatches(PrefKind kind, const ArchiveValue& v) {
  if (v.isNull()) return true;
  return kind == PrefKind::String ? v.type() == ArchiveValue::Type::String : v.isNumber();
}

// Reads every archived key; a value of another kind than the table's is left unset (and named).
std::shared_ptr<PreferenceModel> decodeFields(ArchiveReader& coder, QStringList* replaced) {
  auto prefs = std::make_shared<PreferenceModel>();
  for (int i = 0; i < kArchivedPrefCount; ++i) {
    const PrefKeyInfo& info = keyTable()[size_t(i)];
    const QString key = prefArchiveKey(info.key);
    ArchiveValue v = coder.decode(key);
    if (!kindMatches(info.kind, v)) {
      if (replaced) replaced->append(key);
      continue;
    }
    prefs->setValue(info.key, std::move(v));
  }
  return prefs;
}

QStringList classNamesIn(const BinaryPlistReader& plist) {
  QStringList names;
  for (uint64_t i = 0; i < plist.objectCount(); ++i) {
    BinaryPlistReader::Object o, name;
    uint64_t index = 0;
    if (plist.object(i, &o) && o.type == BinaryPlistReader::Type::Dictionary && plist.lookup(o, "$classname", &index) &&
        plist.object(index, &name) && name.isString()) {
      const QString n = BinaryPlistReader::string(name);
      if (!names.contains(n)) names.append(n);
    }
  }
  return names;
}

QString generalFolderOf(const std::shared_ptr<Logic>& logic) {
  return logic ? logic->basexGeneric() : DataFolder::path(DataFolder::Subfolder::General);
}

QString archivePathIn(const QString& folder) { return folder + QLatin1Char('/') + PreferenceModel::kArchiveName; }

// Moves an unreadable archive out of the way so that the next save does not destroy it.
void keepAside(const QString& path, const QString& reason) {
  QString aside = path + kAsideSuffix;
  for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n) aside = path + kAsideSuffix + QLatin1Char('-') + QString::number(n);
  if (QFile::rename(path, aside)) {
    SystemLog(kLogWordError, QStringLiteral("The preferences in %1 cannot be read (%2); kept as %3, starting from the defaults")
                                 .arg(path, reason, aside));
  } else {
    SystemLog(kLogWordError, QStringLiteral("The preferences in %1 cannot be read (%2) nor kept aside; starting from the defaults")
                                 .arg(path, reason));
  }
}

Error writeArchive(const std::shared_ptr<PreferenceModel>& snapshot, const QString& path) {
  Error encoded;
  const QByteArray bytes = KeyedArchive::archive(ArchiveValue(snapshot), &encoded);
  if (!encoded.ok()) return encoded;
  // QSaveFile writes beside the target and renames over it, so a failure never leaves half a file.
  // Unbuffered, because a buffered flush lets a short write (a full disk) pass as success.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    return Error(kPrefsDomain, 1, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
  if (file.write(bytes) != bytes.size()) {
    const QString why = file.errorString();
    file.cancelWriting();
    return Error(kPrefsDomain, 2, QStringLiteral("cannot write %1: %2").arg(path, why));
  }
  if (!file.commit()) return Error(kPrefsDomain, 3, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
  return {};
}

}  // namespace

const PrefKeyInfo& prefKeyInfo(PrefKey key) { return keyTable()[size_t(key)]; }

QString prefArchiveKey(PrefKey key) {
  if (key == PrefKey::useInboxCount) return QStringLiteral("useInboxCountx");
  return QString::fromLatin1(prefKeyInfo(key).field);
}

struct PreferenceModel::PendingSave {
  std::mutex mutex;
  std::shared_ptr<PreferenceModel> snapshot;  // null once written
  QString path;
  bool queued = false;
  Error last;

  // On the store's queue: writes the newest snapshot, if one is still waiting.
  void write() {
    std::shared_ptr<PreferenceModel> values;
    QString target;
    {
      std::lock_guard lock(mutex);
      queued = false;
      values = std::move(snapshot);
      target = path;
    }
    if (!values) return;
    Error result = writeArchive(values, target);
    if (!result.ok()) SystemLog(kLogWordError, QStringLiteral("The preferences were not saved: %1").arg(result.description));
    std::lock_guard lock(mutex);
    last = std::move(result);
  }
};

PreferenceModel::PreferenceModel()
    : clientHelper_(std::make_shared<DefaultClientHelper>()), pending_(std::make_shared<PendingSave>()) {}

PreferenceModel::~PreferenceModel() = default;

ArchiveValue PreferenceModel::value(PrefKey key) const {
  std::lock_guard lock(mutex_);
  return values_[int(key)];
}

void PreferenceModel::setValue(PrefKey key, ArchiveValue value) {
  std::lock_guard lock(mutex_);
  values_[int(key)] = std::move(value);
}

std::shared_ptr<DefaultClientHelper> PreferenceModel::defaultClientHelper() const { return clientHelper_.get(); }

void PreferenceModel::setAnnounced(PrefKey key, ArchiveValue v) {
  setValue(key, std::move(v));
  announce(key);
}

quint64 PreferenceModel::addChangeObserver(ChangeObserver observer) {
  std::lock_guard lock(observersMutex_);
  const quint64 id = nextObserver_++;
  observers_[id] = std::make_shared<ChangeObserver>(std::move(observer));
  return id;
}

void PreferenceModel::removeChangeObserver(quint64 id) {
  std::lock_guard lock(observersMutex_);
  observers_.erase(id);
}

void PreferenceModel::announce(PrefKey key) {
  // Observers are called outside the lock: a control that follows may read the store, and one
  // may stop observing while it is told.
  auto deliver = [weak = weak_from_this(), key] {
    auto self = weak.lock();
    if (!self) return;
    std::vector<std::pair<quint64, std::shared_ptr<ChangeObserver>>> now;
    {
      std::lock_guard lock(self->observersMutex_);
      if (self->observers_.empty()) return;
      now.assign(self->observers_.begin(), self->observers_.end());
    }
    for (const auto& [id, observer] : now) {
      {
        std::lock_guard lock(self->observersMutex_);
        if (!self->observers_.count(id)) continue;
      }
      (*observer)(key);
    }
  };
  {
    std::lock_guard lock(observersMutex_);
    if (observers_.empty()) return;
  }
  if (MainQueue::isMainThread()) {
    deliver();
  } else {
    MainQueue::shared()->async(std::move(deliver));
  }
}

std::shared_ptr<SerialQueue> PreferenceModel::clientQueue() const {
  std::lock_guard lock(clientQueueMutex_);
  if (!clientQueue_) clientQueue_ = SerialQueue::create();
  return clientQueue_;
}

QString PreferenceModel::archivePath() const { return archivePathIn(generalFolderOf(logic())); }

qint64 PreferenceModel::osVersion() const {
  auto l = logic();
  return l ? l->OSXVERSION() : 3;
}

QString PreferenceModel::UserDownloadsFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

// ---- Archive ----

void PreferenceModel::encodeWithCoder(ArchiveWriter& coder) const {
  for (int i = 0; i < kArchivedPrefCount; ++i) coder.encode(prefArchiveKey(PrefKey(i)), value(PrefKey(i)));
}

std::shared_ptr<PreferenceModel> PreferenceModel::initWithCoder(ArchiveReader& coder) { return decodeFields(coder, nullptr); }

PreferenceModel::Decoded PreferenceModel::DecodeArchive(QByteArrayView bytes) {
  Decoded out;
  BinaryPlistReader plist;
  out.error = plist.open(bytes);
  if (!out.error.ok()) return out;
  // The codec refuses a whole archive for one unknown class; here such a value only loses its
  // own field, so every other class name the archive mentions decodes to a stand-in.
  ArchiveRegistry registry;
  QStringList* replaced = &out.replacedKeys;
  registry.registerClass(kClassName, [replaced](ArchiveReader& coder) -> std::shared_ptr<Archivable> {
    return decodeFields(coder, replaced);
  });
  for (const QString& name : classNamesIn(plist)) {
    if (name == kClassName) continue;
    registry.registerClass(name, [name](ArchiveReader&) -> std::shared_ptr<Archivable> {
      return std::make_shared<ForeignObject>(name);
    });
  }
  Unarchived u = KeyedArchive::unarchive(bytes, registry);
  if (!u.ok()) {
    out.error = u.error;
    out.replacedKeys.clear();
    return out;
  }
  out.prefs = u.value.objectAs<PreferenceModel>();
  if (!out.prefs) {
    const auto object = u.value.object();
    out.error = Error(kPrefsDomain, 4, QStringLiteral("the archive holds %1, not the preferences")
                                           .arg(object ? object->archiveClassName() : QStringLiteral("no object")));
    out.replacedKeys.clear();
  }
  return out;
}

std::shared_ptr<PreferenceModel> PreferenceModel::copy() const {
  auto other = std::make_shared<PreferenceModel>();
  for (int i = 0; i < kArchivedPrefCount; ++i) other->setValue(PrefKey(i), value(PrefKey(i)));
  other->setDefaultClientHelper(defaultClientHelper());
  return other;
}

// ---- Loading ----

std::shared_ptr<PreferenceModel> PreferenceModel::LoadPrefs(std::shared_ptr<Logic> logic) {
  const QString path = archivePathIn(generalFolderOf(logic));
  std::shared_ptr<PreferenceModel> prefs;
  if (QFileInfo::exists(path)) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      keepAside(path, file.errorString());
    } else {
      const QByteArray bytes = file.readAll();
      file.close();
      Decoded decoded = DecodeArchive(bytes);
      if (decoded.prefs) {
        prefs = decoded.prefs;
        if (!decoded.replacedKeys.isEmpty())
          SystemLog(kLogWordError, QStringLiteral("The preferences in %1 hold unreadable values, which start from their defaults: %2")
                                       .arg(path, decoded.replacedKeys.join(QStringLiteral(", "))));
      } else {
        keepAside(path, decoded.error.description);
      }
    }
  }
  if (!prefs) prefs = std::make_shared<PreferenceModel>();
  prefs->setLogic(logic);
  prefs->InitializePref();
  return prefs;
}

void PreferenceModel::InitializePref() {
  if (value(PrefKey::customDownloadPath).isNull()) {
    const QString downloads = UserDownloadsFolder();
    setValue(PrefKey::customDownloadPath, downloads.isEmpty() ? QStringLiteral("") : downloads);
  }
  for (const PrefKeyInfo& info : keyTable())
    if (info.hasDefault && value(info.key).isNull()) setValue(info.key, info.defaultValue);
  if (!font()) setFont(PrefFont{});

  // A subject grouping chosen before the last run ended, by a quit or by a crash, is the one in
  // force now; then the pending choice starts from it again.
  if (const ArchiveValue pending = value(PrefKey::subjectThreadingPreValue); !pending.isNull())
    setValue(PrefKey::useSubjThreading, pending.toBool(false));
  setValue(PrefKey::subjectThreadingPreValue, value(PrefKey::useSubjThreading).toBool(false));
  setQueue(SerialQueue::create());

  auto l = logic();
  auto themes = l ? l->MakeThemeController() : nullptr;
  setThemeControllerx(themes);
  if (themes) themes->SelectTheme(value(PrefKey::themeTag).toInt64());

  UpdateInvertArchive();

  // The link-reputation check starts off at every launch, whatever was stored.
  setValue(PrefKey::showWOT, false);
  const QString model = Info::sharedInfo().system();
  if (!model.isEmpty() && model.toLower() == kSlowGpuModel) {
    setValue(PrefKey::usegGpu, false);
    setValue(PrefKey::showWOT, false);
  }

  if (auto spam = l ? l->sharedSpam() : nullptr) {
    spam->setEnabled(PrefUseSpamSieve());
    spam->ActivateSpamSieve();
  }

  setValue(PrefKey::useVibrancy, osVersion() >= 3 && PrefUseGPU());

  if (PrefUseExtendedLog()) Const::sharedConst().setLoggy(true);
}

// ---- Saving and quitting ----

void PreferenceModel::takeSelectedTheme() {
  // What the save reads of the theme list is read here, on the caller's thread; the queue only
  // writes a snapshot.
  if (auto themes = themeControllerx(); themes && themes->hasSelectedTheme())
    setValue(PrefKey::themeTag, themes->selectedThemeCode());
}

Error PreferenceModel::SavePrefs() {
  takeSelectedTheme();
  const std::shared_ptr<PreferenceModel> snapshot = copy();
  const QString path = archivePath();
  {
    // This write carries the newest values: a save still queued has nothing left to write.
    std::lock_guard lock(pending_->mutex);
    pending_->snapshot = nullptr;
  }
  Error result;
  const auto write = [&] { result = writeArchive(snapshot, path); };
  auto q = queue();
  if (!q || q->isCurrent()) {
    write();
  } else {
    q->sync(write);
  }
  if (!result.ok()) SystemLog(kLogWordError, QStringLiteral("The preferences were not saved: %1").arg(result.description));
  std::lock_guard lock(pending_->mutex);
  pending_->last = result;
  return result;
}

void PreferenceModel::SavePrefsSoon() {
  auto q = queue();
  if (!q) {
    // A store without a queue (a copy, a test's) has nobody to write later.
    // A failure is logged by SavePrefs, and memory keeps the values for the next save.
    (void)SavePrefs();
    return;
  }
  takeSelectedTheme();
  std::shared_ptr<PreferenceModel> snapshot = copy();
  const QString path = archivePath();
  {
    std::lock_guard lock(pending_->mutex);
    pending_->snapshot = std::move(snapshot);
    pending_->path = path;
    if (pending_->queued) return;  // the write already queued takes these values
    pending_->queued = true;
  }
  q->async([pending = pending_] { pending->write(); });
}

Error PreferenceModel::flushSaves() {
  auto q = queue();
  if (q && !q->isCurrent()) q->sync([] {});
  std::lock_guard lock(pending_->mutex);
  return pending_->last;
}

void PreferenceModel::ExitPreferences() {
  const ArchiveValue pending = value(PrefKey::subjectThreadingPreValue);
  if (!pending.isNull()) setValue(PrefKey::useSubjThreading, pending);
  (void)SavePrefs();  // a failure is logged by SavePrefs; there is no later save to retry it
}

void PreferenceModel::UpdateInvertArchive() {
  auto l = logic();
  auto menu = l ? l->mainMenu() : nullptr;
  if (!menu) return;
  const bool invert = PrefUseInvertedArchive();
  if (menu->hasItemWithTag(MainMenu::kTagMoveToTrash))
    menu->SetKeyEquivalent(MainMenu::kTagMoveToTrash, MainMenu::kBackspace, !invert);
  if (menu->hasItemWithTag(MainMenu::kTagArchive)) menu->SetKeyEquivalent(MainMenu::kTagArchive, MainMenu::kBackspace, invert);
}

}  // namespace skylark
