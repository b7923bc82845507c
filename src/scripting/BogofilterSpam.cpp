// Scoring and training through bogofilter: batches of files in a private folder, one child per
// batch, verdict lines read back by file name; the trained classes kept beside the word list.
#include "scripting/BogofilterSpam.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <optional>
#include <thread>
#include <vector>

#include "core/LogController.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/process/ProcessRunner.h"

namespace skylark {

namespace {

const QString kClassesFile = QStringLiteral("trained-classes");
// The limit holds for one child, that is for one batch, not for a whole call.
constexpr auto kTimeLimit = std::chrono::seconds(60);
// bogofilter's exit status: 0 spam, 1 good, 2 unsure; 3 is its error.
const QList<int> kVerdictExits{1, 2};

Error spamError(const QString& text) { return Error(kSkylarkErrorDomain, 42001, text); }

}  // namespace

// The object must be owned by a shared_ptr, because the training methods take a weak pointer to it
// from weak_from_this().
std::shared_ptr<BogofilterSpam> BogofilterSpam::create(Options options) {
  return std::shared_ptr<BogofilterSpam>(new BogofilterSpam(std::move(options)));
}

BogofilterSpam::BogofilterSpam(Options options)
    : options_(std::move(options)), queue_(SerialQueue::create(QStringLiteral("spam filter"), QueuePriority::Background)) {}

bool BogofilterSpam::installed(const QString& program) { return !ProcessRunner::find(program).isEmpty(); }

QString BogofilterSpam::missingReason() { return QObject::tr("Install the package bogofilter to filter spam"); }

// A verdict other than S or U counts as good and scores 0.
qint64 BogofilterSpam::scoreOfVerdict(QChar verdict) {
  if (verdict == QLatin1Char('S')) return 100;
  if (verdict == QLatin1Char('U')) return 50;
  return 0;
}

// Gives the SHA-256 in hex, 64 characters, under which a message's class is remembered. Two copies
// of a message that differ in other headers but share their Message-ID get the same key.
QByteArray BogofilterSpam::messageKey(const QByteArray& raw) {
  // The Message-ID of the header block (folded lines joined); the whole text when it has none.
  QByteArray id;
  // The header ends at whichever blank line comes first, so a Message-ID quoted in the body is not
  // taken. A text without a blank line is searched whole.
  const qsizetype end = [&] {
    const qsizetype crlf = raw.indexOf("\r\n\r\n"), lf = raw.indexOf("\n\n");
    if (crlf < 0) return lf < 0 ? raw.size() : lf;
    return lf < 0 ? crlf : std::min(crlf, lf);
  }();
  const QList<QByteArray> lines = raw.left(end).split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (!lines[i].toLower().startsWith("message-id:")) continue;
    // 11 is the length of "message-id:". The following lines that begin with a space or a tab
    // continue the value, and trimmed() drops the carriage return left by the split at the
    // newline.
    id = lines[i].mid(11);
    while (i + 1 < lines.size() && (lines[i + 1].startsWith(' ') || lines[i + 1].startsWith('\t'))) id += lines[++i];
    id = id.trimmed();
    break;
  }
  return QCryptographicHash::hash(id.isEmpty() ? raw : id, QCryptographicHash::Sha256).toHex();
}

// Writes each text to a file named by its index, so that the child's answer for "3" belongs to
// texts[3], and runs one child over them. The scoring and training callers hold mutex_ meanwhile.
Error BogofilterSpam::run(const QStringList& arguments, const QList<QByteArray>& texts, QByteArray* output) {
  QTemporaryDir batch;  // private (mode 0700), removed with its files
  if (!batch.isValid()) return spamError(QStringLiteral("No folder for the spam filter's messages"));
  QStringList args{QStringLiteral("-d"), options_.wordListFolder};
  // With -B the rest of the arguments are file names, so the options have to come before it.
  args << arguments << QStringLiteral("-B");
  for (qsizetype i = 0; i < texts.size(); ++i) {
    const QString name = QString::number(i);
    QFile file(batch.filePath(name));
    // A longer text is judged by its first kLargestMessage bytes. The file is closed at the end of
    // each turn, so its content is written out before the child starts.
    if (!file.open(QIODevice::WriteOnly) || file.write(texts[i].left(kLargestMessage)) < 0)
      return spamError(QStringLiteral("The spam filter's message file could not be written"));
    args << name;
  }
  ProcessCall call;
  call.program = options_.program;
  call.arguments = args;
  // The names are relative, so the child has to run inside the batch's folder.
  call.workingFolder = batch.path();
  call.timeLimit = kTimeLimit;
  // Room for 64 bytes per verdict line and one line to spare: three texts allow 256 bytes.
  call.maxOutput = 64 * (texts.size() + 1);
  ++children_;
  const ProcessOutcome outcome = ProcessRunner::run(call, kVerdictExits);
  if (output) *output = outcome.output;
  return outcome.error;
}

// Every failure is logged, but exchange() lets only the first one through to the notice. It runs
// on the thread that failed, which for queued training is the queue's.
void BogofilterSpam::failed(const Error& error) {
  LogController::sharedcontroller().Log(QStringLiteral("Spam filter: %1").arg(error.description), LogErrorLevel, OpSync);
  if (!noticed_.exchange(true) && options_.notice) options_.notice(QObject::tr("The spam filter failed: %1").arg(error.description));
}

// Fills out only when the child succeeded; a text without a verdict line keeps the score 0.
Error BogofilterSpam::scoreBatch(const QList<QByteArray>& batch, QList<qint64>* out) {
  QByteArray output;
  if (Error e = run({QStringLiteral("-T")}, batch, &output)) return e;
  // "<file> <verdict> <spamicity>" per file, by name: a line for a file it could not read is missing.
  QList<qint64> scored(batch.size(), 0);
  for (const QByteArray& line : output.split('\n')) {
    const QList<QByteArray> words = line.split(' ');
    // The line "3 S 0.99" sets scored[3] to 100. The empty piece after the last newline has one
    // word and is dropped here.
    if (words.size() < 2 || words[1].size() != 1) continue;
    bool ok = false;
    const int index = words[0].toInt(&ok);
    // The index comes from the child's output, so it is checked before it is used to write.
    if (ok && index >= 0 && index < batch.size()) scored[index] = scoreOfVerdict(QLatin1Char(words[1][0]));
  }
  *out = std::move(scored);
  return {};
}

// Puts one score per text into out, in the order of raws, or leaves out empty and returns an
// error.
Error BogofilterSpam::scores(const QList<QByteArray>& raws, QList<qint64>* out) {
  out->clear();
  if (!QDir().mkpath(options_.wordListFolder)) return spamError(QStringLiteral("No folder for the spam filter's word list"));
  // Scorings may overlap each other, but training takes the same mutex exclusively, so the word
  // list is not trained in the middle of one.
  std::shared_lock lock(mutex_);
  // Rounded up: one text more than kBatch makes two batches.
  const qsizetype batches = (raws.size() + kBatch - 1) / kBatch;
  std::vector<QList<qint64>> scored;
  std::vector<Error> errors;
  scored.resize(size_t(batches));
  errors.resize(size_t(batches));
  // The batches go to at most kScoringChildren children at once, each taking the next one left.
  std::atomic<qsizetype> next{0};
  const auto work = [&] {
    // next++ gives each batch to exactly one thread, which writes only that batch's slots. The
    // vectors were sized beforehand and do not move, so the slots need no lock.
    for (qsizetype b = next++; b < batches; b = next++) errors[size_t(b)] = scoreBatch(raws.mid(b * kBatch, kBatch), &scored[size_t(b)]);
  };
  std::vector<std::thread> helpers;
  // Counts from 1 because the calling thread works as well: a single batch starts no helper.
  for (qsizetype i = 1; i < std::min<qsizetype>(batches, kScoringChildren); ++i) helpers.emplace_back(work);
  work();
  // The helpers use this function's locals by reference, so they must end before it goes on.
  for (std::thread& t : helpers) t.join();
  for (qsizetype b = 0; b < batches; ++b) {
    // One failed batch discards all scores; of several errors the one of the lowest batch is
    // returned.
    if (errors[size_t(b)]) {
      out->clear();
      return errors[size_t(b)];
    }
    *out << scored[size_t(b)];
  }
  return {};
}

qint64 BogofilterSpam::getScoreForMessage(const QByteArray& raw) {
  const QList<qint64> all = getScoresForMessages({raw});
  return all.isEmpty() ? 0 : all.first();
}

// Always answers with as many scores as texts. When the filter is off or fails they are all 0, so
// a failure never marks a message as spam.
QList<qint64> BogofilterSpam::getScoresForMessages(const QList<QByteArray>& raws) {
  QList<qint64> out;
  if (!enabled() || raws.isEmpty()) return QList<qint64>(raws.size(), 0);
  if (Error e = scores(raws, &out)) {
    failed(e);
    return QList<qint64>(raws.size(), 0);
  }
  return out;
}

// Reads the file at most once per object and changes classes_, so the caller must hold mutex_
// exclusively. A file that cannot be opened leaves the map empty.
void BogofilterSpam::loadClasses() {
  if (classesLoaded_) return;
  classesLoaded_ = true;
  QFile file(QDir(options_.wordListFolder).filePath(kClassesFile));
  if (!file.open(QIODevice::ReadOnly)) return;
  // At most a few hundred thousand lines of "<digest> <S|G>"; anything else is skipped.
  for (const QByteArray& line : file.read(64 << 20).split('\n')) {
    const QList<QByteArray> words = line.split(' ');
    if (words.size() == 2 && words[0].size() == 64) classes_.insert(words[0], words[1] == "S" ? Kind::Spam : Kind::Good);
  }
}

// The lines go to a temporary file that replaces the old one in commit(), so a failed save leaves
// the previous classes in place.
Error BogofilterSpam::saveClasses() {
  QSaveFile file(QDir(options_.wordListFolder).filePath(kClassesFile));
  if (!file.open(QIODevice::WriteOnly)) return spamError(QStringLiteral("The spam filter's classes could not be kept"));
  for (auto it = classes_.cbegin(); it != classes_.cend(); ++it)
    file.write(it.key() + (it.value() == Kind::Spam ? " S\n" : " G\n"));
  return file.commit() ? Error() : spamError(QStringLiteral("The spam filter's classes could not be kept"));
}

std::optional<BogofilterSpam::Kind> BogofilterSpam::trainedAs(const QByteArray& raw) const {
  // Exclusive although this only looks something up: the first call may fill classes_.
  std::unique_lock lock(mutex_);
  const_cast<BogofilterSpam*>(this)->loadClasses();
  const auto it = classes_.constFind(messageKey(raw));
  if (it == classes_.cend()) return std::nullopt;
  return *it;
}

Error BogofilterSpam::train(const QList<QByteArray>& raws, Kind kind, int* changed) {
  if (changed) *changed = 0;
  if (!QDir().mkpath(options_.wordListFolder)) return spamError(QStringLiteral("No folder for the spam filter's word list"));
  std::unique_lock lock(mutex_);
  loadClasses();
  // New ones are registered; those trained as the other class are moved; the rest are left.
  QList<QByteArray> fresh, moved, freshKeys, movedKeys;
  // A message given twice in one call would otherwise be counted twice in the word list.
  QSet<QByteArray> seen;
  for (const QByteArray& raw : raws) {
    if (raw.isEmpty()) continue;
    const QByteArray key = messageKey(raw);
    if (seen.contains(key)) continue;
    seen.insert(key);
    const auto it = classes_.constFind(key);
    if (it == classes_.cend()) fresh << raw, freshKeys << key;
    else if (*it != kind) moved << raw, movedKeys << key;
  }
  const bool spam = kind == Kind::Spam;
  for (qsizetype at = 0; at < fresh.size(); at += kBatch) {
    if (Error e = run({spam ? QStringLiteral("-s") : QStringLiteral("-n")}, fresh.mid(at, kBatch), nullptr)) return e;
    // Recorded only after the child succeeded, so the messages of a failed batch are not taken for
    // trained.
    for (const QByteArray& key : freshKeys.mid(at, kBatch)) classes_.insert(key, kind);
    // The last batch may be shorter, so only the texts really left are counted.
    if (changed) *changed += int(std::min<qsizetype>(kBatch, fresh.size() - at));
  }
  for (qsizetype at = 0; at < moved.size(); at += kBatch) {
    // Out of the class it was in, into the new one, in one pass.
    if (Error e = run({spam ? QStringLiteral("-Ns") : QStringLiteral("-Sn")}, moved.mid(at, kBatch), nullptr)) return e;
    for (const QByteArray& key : movedKeys.mid(at, kBatch)) classes_.insert(key, kind);
    if (changed) *changed += int(std::min<qsizetype>(kBatch, moved.size() - at));
  }
  return fresh.isEmpty() && moved.isEmpty() ? Error() : saveClasses();
}

void BogofilterSpam::addToGoodMessages(const QList<QByteArray>& raws) {
  if (!enabled() || raws.isEmpty()) return;
  // The queued work holds no strong pointer while it waits; if the object is gone by its turn, the
  // training is dropped.
  std::weak_ptr<BogofilterSpam> weak = weak_from_this();
  queue_->async([weak, raws] {
    if (const auto self = weak.lock())
      if (Error e = self->train(raws, Kind::Good)) self->failed(e);
  });
}

void BogofilterSpam::addToSpamMessages(const QList<QByteArray>& raws) {
  if (!enabled() || raws.isEmpty()) return;
  std::weak_ptr<BogofilterSpam> weak = weak_from_this();
  queue_->async([weak, raws] {
    if (const auto self = weak.lock())
      if (Error e = self->train(raws, Kind::Spam)) self->failed(e);
  });
}

// An empty block run synchronously on the serial queue returns only after the training queued
// before it has ended.
void BogofilterSpam::drain() { queue_->sync([] {}); }

}  // namespace skylark
