// The render chain over the plug-in manager's calls.
#include "app/services/AppPluginRender.h"

#include <QCborArray>
#include <QTimer>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "plugins/SLPluginManager.h"

namespace skylark {

namespace {

const QString kUnique = QStringLiteral("slpUniqueMessageRender:");
const QString kStack = QStringLiteral("slpStackMessageRenderFromHtml:message:");
const QString kView = QStringLiteral("slpPileMessageView:");
const QString kIsEncrypted = QStringLiteral("slpPileIsEncrypted:");
const QString kDecrypt = QStringLiteral("slpStackDecrypt:");
const QString kVerify = QStringLiteral("slpPileVerifySignature:");
const QString kUniqueComposer = QStringLiteral("slpUniqueComposerRenderHtml:");
const QString kStackComposer = QStringLiteral("slpStackComposerRenderHtmlFromHtml:composerInfo:");

// The plug-in's name as the plug-ins window shows it, its id when it has none.
QString nameOf(const SLPluginManager& manager, const QString& id) {
  const SLPluginManager::Rows rows = manager.rows();
  if (rows)
    for (const PluginRow& row : *rows)
      if (row.info.id == id && !row.info.name.isEmpty()) return row.info.name;
  return id;
}

// One question for banners: each plug-in's lines in its place, until all answered or the limit.
struct BannerRun {
  std::vector<QList<MessageBanner>> answers;
  qsizetype waiting = 0;
  bool finished = false;
  std::function<void(QList<MessageBanner>)> done;

  void finish() {
    if (finished) return;
    finished = true;
    QList<MessageBanner> all;
    for (const QList<MessageBanner>& a : answers) all += a;
    if (done) done(std::move(all));
  }
};

// One line of plain text from whatever a plug-in sent: no controls, no line breaks, bounded.
QString oneLine(const QString& text, qsizetype most) {
  QString line;
  line.reserve(std::min(text.size(), most + 1));
  bool space = false;
  for (const QChar c : text.left(most * 4)) {
    const bool blank = c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    if (blank) {
      space = !line.isEmpty();
      continue;
    }
    if (space) line += u' ';
    space = false;
    line += c;
    if (line.size() > most) break;
  }
  if (line.size() > most) line = line.left(most - 1) + QChar(0x2026);
  return line;
}

// One render under way: the HTML so far and the renderers still to ask.
struct RenderRun {
  std::weak_ptr<SLPluginManager> manager;
  QCborMap args;
  QStringList stack;
  QString stackHook = kStack;
  QByteArray html;
  bool changed = false;
  bool finished = false;
  std::function<void(std::optional<QString>)> done;

  std::optional<QString> page() const { return changed ? std::optional<QString>(QString::fromUtf8(html)) : std::nullopt; }
  void finish(std::optional<QString> page) {
    if (finished) return;
    finished = true;
    if (done) done(std::move(page));
  }
};

bool usable(const PluginAnswer& answer) { return !answer.declined && answer.error.isEmpty() && !answer.payload.isEmpty(); }

// One message looked at: the plug-ins' crypto answers in their places, then the decryptions.
struct DecryptRun {
  std::weak_ptr<SLPluginManager> manager;
  QCborMap args;
  std::vector<std::optional<qint64>> answers;  // one a plug-in; nothing until it answered
  qsizetype waiting = 0;
  bool asked = false;  // the crypto question is over
  bool finished = false;
  qint64 crypto = 0;
  QStringList decrypters;
  QByteArray source;
  bool decrypted = false;
  int decryptLimitMs = 0;
  int verifyLimitMs = 0;
  bool verifying = false;  // the decryptions are over; the signature is being looked at
  int signature = 0;
  QString signer;
  QStringList partsToRemove;
  std::function<void()> decrypting;
  std::function<void(RenderPluginPort::Decryption)> done;

  void finish() {
    if (finished) return;
    finished = true;
    RenderPluginPort::Decryption d;
    d.crypto = crypto;
    if (decrypted) d.source = std::move(source);
    d.signature = signature;
    d.signer = std::move(signer);
    d.partsToRemove = std::move(partsToRemove);
    if (done) done(std::move(d));
  }
};

// A verification answer: {"signatureVerify": 1} or {"signatureVerify": 2, "mimetoRemove": [types]}.
// Anything else tells nothing.
void readVerification(DecryptRun& run, const QString& plugin, const QCborValue& answer) {
  const qint64 told = answer.isMap() ? answer.toMap().value(QStringLiteral("signatureVerify")).toInteger(0) : 0;
  if (told != 1 && told != 2) return;
  run.signature = int(told);
  run.signer = plugin;
  if (told != 2) return;
  for (const QCborValue& type : answer.toMap().value(QStringLiteral("mimetoRemove")).toArray()) {
    if (run.partsToRemove.size() >= PluginMessageRender::kMaxPartsToRemove) break;
    const QString t = type.toString().trimmed().toLower();
    if (!t.isEmpty() && t.size() <= 255) run.partsToRemove << t;
  }
}

// The verifying plug-ins, asked together about the message as the decryptions left it: the first
// telling answer in the plug-ins' order wins; one that fails, declines or is late tells nothing.
void verifyThenFinish(const std::shared_ptr<DecryptRun>& run) {
  if (run->finished || run->verifying) return;
  run->verifying = true;
  const auto manager = run->manager.lock();
  const QStringList ids = manager && run->crypto > 0 ? manager->enabledFor(kVerify) : QStringList();
  if (ids.isEmpty()) {
    run->finish();
    return;
  }
  struct Asked {
    std::vector<std::optional<QCborValue>> answers;
    QStringList names;
    qsizetype waiting = 0;
    bool over = false;
  };
  auto asked = std::make_shared<Asked>();
  asked->answers.resize(size_t(ids.size()));
  asked->waiting = ids.size();
  for (const QString& id : ids) asked->names << nameOf(*manager, id);
  const auto over = [run, asked] {
    if (asked->over) return;
    asked->over = true;
    for (size_t i = 0; i < asked->answers.size() && !run->signature; ++i)
      if (asked->answers[i]) readVerification(*run, asked->names.value(qsizetype(i)), *asked->answers[i]);
    run->finish();
  };
  QCborMap args = run->args;
  QCborMap message = args.value(QStringLiteral("message")).toMap();
  message.insert(QStringLiteral("encrypted"), run->crypto | (run->decrypted ? 2 : 0));
  args.insert(QStringLiteral("message"), message);
  QTimer::singleShot(run->verifyLimitMs, manager.get(), over);
  for (qsizetype i = 0; i < ids.size(); ++i) {
    manager->call(ids[i], kVerify, args, run->source, [asked, i, over](PluginAnswer answer) {
      if (asked->over) return;
      if (!answer.declined && answer.error.isEmpty()) asked->answers[size_t(i)] = answer.value;
      if (--asked->waiting == 0) over();
    });
  }
}

void nextDecrypt(const std::shared_ptr<DecryptRun>& run) {
  if (run->finished || run->verifying) return;
  const auto manager = run->manager.lock();
  if (!manager || run->decrypters.isEmpty()) {
    verifyThenFinish(run);
    return;
  }
  // Every decrypting plug-in is asked, each given the message as the one before left it.
  const QString id = run->decrypters.takeFirst();
  QCborMap args = run->args;
  QCborMap message = args.value(QStringLiteral("message")).toMap();
  message.insert(QStringLiteral("encrypted"), run->crypto | (run->decrypted ? 2 : 0));
  args.insert(QStringLiteral("message"), message);
  manager->call(id, kDecrypt, args, run->source, [run](PluginAnswer answer) {
    // Past the decrypt limit the message stays as the ones that answered in time left it.
    if (run->finished || run->verifying) return;
    if (usable(answer) && answer.payload.size() <= PluginMessageRender::kMaxDecryptedBytes) {
      run->source = std::move(answer.payload);
      run->decrypted = true;
    }
    nextDecrypt(run);
  });
}

// The crypto question is over once every plug-in answered or the limit came: the first answer
// above 0, in the plug-ins' order, is the message's state.
void cryptoAsked(const std::shared_ptr<DecryptRun>& run) {
  if (run->asked || run->finished) return;
  run->asked = true;
  for (const std::optional<qint64>& a : run->answers)
    if (a && *a > 0) {
      run->crypto = *a;
      break;
    }
  const auto manager = run->manager.lock();
  if (run->crypto <= 0 || !manager) {
    run->finish();
    return;
  }
  run->decrypters = manager->enabledFor(kDecrypt);
  if (run->decrypters.isEmpty()) {
    verifyThenFinish(run);
    return;
  }
  // The decryptions share one limit, however many plug-ins decrypt: at the limit the message
  // shows as the ones that answered left it.
  QTimer::singleShot(run->decryptLimitMs, manager.get(), [run] { verifyThenFinish(run); });
  if (run->decrypting) run->decrypting();
  nextDecrypt(run);
}

void nextStack(const std::shared_ptr<RenderRun>& run) {
  if (run->finished) return;
  const auto manager = run->manager.lock();
  if (!manager || run->stack.isEmpty()) {
    run->finish(run->page());
    return;
  }
  const QString id = run->stack.takeFirst();
  manager->call(id, run->stackHook, run->args, run->html, [run](PluginAnswer answer) {
    if (usable(answer)) {
      run->html = std::move(answer.payload);
      run->changed = true;
    }
    nextStack(run);
  });
}

}  // namespace

// What the signature looks told, for the banners: a verified message's line, and the looks still
// running with the banner questions waiting for them. Main thread only.
struct PluginMessageRender::Signatures {
  using Key = std::pair<qint64, qint64>;  // account, row id
  static constexpr size_t kKept = 1000;
  std::map<Key, MessageBanner> verified;
  std::map<Key, std::vector<std::function<void()>>> looking;

  void told(const Key& key, const RenderPluginPort::Decryption& d) {
    verified.erase(key);
    if (d.signature == 1 || d.signature == 2) {
      if (verified.size() >= kKept) verified.erase(verified.begin());
      verified[key] = MessageBanner{d.signer, QStringLiteral("Signature verified"), MessageBanner::Tone::Good};
    }
    const auto waiting = looking.find(key);
    if (waiting == looking.end()) return;
    std::vector<std::function<void()>> then = std::move(waiting->second);
    looking.erase(waiting);
    for (auto& f : then)
      if (f) f();
  }
};

PluginMessageRender::PluginMessageRender(std::weak_ptr<SLPluginManager> manager, int limitMs, int cryptoLimitMs, int decryptLimitMs)
    : manager_(std::move(manager)),
      signatures_(std::make_shared<Signatures>()),
      limitMs_(limitMs),
      cryptoLimitMs_(cryptoLimitMs),
      decryptLimitMs_(decryptLimitMs) {}

bool PluginMessageRender::rendersMessages() const {
  const auto manager = manager_.lock();
  return manager && (manager->hasPluginsForHook(kUnique) || manager->hasPluginsForHook(kStack));
}

QCborMap PluginMessageRender::snapshotOf(const ShownMessage& message) {
  QCborMap m;
  m.insert(QStringLiteral("account"), message.account);
  m.insert(QStringLiteral("idx"), message.row);
  m.insert(QStringLiteral("revision"), message.revision);
  m.insert(QStringLiteral("senderAddress"), message.senderAddress);
  return m;
}

void PluginMessageRender::renderComposer(const std::weak_ptr<SLPluginManager>& weak, qint64 type, const QString& html,
                                         std::function<void(std::optional<QString>)> done, int limitMs) {
  const auto manager = weak.lock();
  const QStringList unique = manager ? manager->enabledFor(kUniqueComposer) : QStringList{};
  const QStringList stack = manager ? manager->enabledFor(kStackComposer) : QStringList{};
  if (unique.isEmpty() && stack.isEmpty()) {
    if (done) done(std::nullopt);
    return;
  }
  auto run = std::make_shared<RenderRun>();
  run->manager = manager;
  QCborMap info;
  info.insert(QStringLiteral("type"), type);
  info.insert(QStringLiteral("mode"), 0);
  run->args.insert(QStringLiteral("composer"), info);
  run->stack = stack;
  run->stackHook = kStackComposer;
  run->html = html.toUtf8();
  run->done = std::move(done);
  QTimer::singleShot(limitMs, manager.get(), [run] { run->finish(run->page()); });
  if (unique.isEmpty()) {
    nextStack(run);
    return;
  }
  manager->call(unique.first(), kUniqueComposer, run->args, run->html, [run](PluginAnswer answer) {
    if (usable(answer)) {
      run->html = std::move(answer.payload);
      run->changed = true;
    }
    nextStack(run);
  });
}

void PluginMessageRender::render(const QString& display, const QString& prefix, const ShownMessage& message,
                                 std::function<void(std::optional<QString>)> done) {
  const auto manager = manager_.lock();
  if (!manager || !rendersMessages()) {
    if (done) done(std::nullopt);
    return;
  }
  auto run = std::make_shared<RenderRun>();
  run->manager = manager;
  run->args.insert(QStringLiteral("message"), snapshotOf(message));
  run->stack = manager->enabledFor(kStack);
  run->done = std::move(done);
  // The whole chain has the render limit, however many renderers it asks: at the limit the page is
  // what the renderers that answered made of it.
  QTimer::singleShot(limitMs_, manager.get(), [run] { run->finish(run->page()); });
  const QStringList unique = manager->enabledFor(kUnique);
  if (unique.isEmpty()) {
    run->html = (prefix + display).toUtf8();
    nextStack(run);
    return;
  }
  manager->call(unique.first(), kUnique, run->args, display.toUtf8(), [run, prefix, display](PluginAnswer answer) {
    const bool made = usable(answer);
    run->html = (prefix + (made ? QString::fromUtf8(answer.payload) : display)).toUtf8();
    run->changed = made;
    nextStack(run);
  });
}

bool PluginMessageRender::showsBanners() const {
  const auto manager = manager_.lock();
  return manager && (manager->hasPluginsForHook(kView) || manager->hasPluginsForHook(kVerify));
}

QList<MessageBanner> PluginMessageRender::bannersFrom(const QString& plugin, const QCborValue& answer) {
  QList<QCborValue> items;
  if (answer.isMap()) items << answer;
  else if (answer.isArray())
    for (const QCborValue& v : answer.toArray()) {
      if (items.size() >= kBannersPerPlugin) break;
      items << v;
    }
  QList<MessageBanner> banners;
  const QString name = oneLine(plugin, 60);
  for (const QCborValue& item : items) {
    if (!item.isMap()) continue;
    const QCborMap m = item.toMap();
    const QString text = oneLine(m.value(QStringLiteral("text")).toString(), kBannerTextChars);
    if (text.isEmpty()) continue;
    MessageBanner b;
    b.plugin = name;
    b.text = text;
    const QString tone = m.value(QStringLiteral("tone")).toString();
    b.tone = tone == QLatin1String("good") ? MessageBanner::Tone::Good
             : tone == QLatin1String("warning") ? MessageBanner::Tone::Warning
                                                : MessageBanner::Tone::Note;
    banners << b;
  }
  return banners;
}

void PluginMessageRender::banners(const ShownMessage& message, std::function<void(QList<MessageBanner>)> done) {
  const Signatures::Key key{message.account, message.row};
  if (const auto looking = signatures_->looking.find(key); looking != signatures_->looking.end()) {
    looking->second.push_back([this, alive = std::weak_ptr<Signatures>(signatures_), message, done = std::move(done)]() mutable {
      if (alive.lock()) banners(message, std::move(done));
    });
    return;
  }
  // The verified signature's line comes first, then the plug-ins' own.
  QList<MessageBanner> first;
  if (const auto v = signatures_->verified.find(key); v != signatures_->verified.end()) first << v->second;
  if (!first.isEmpty())
    done = [first, done = std::move(done)](QList<MessageBanner> rest) {
      if (done) done(first + rest);
    };
  const auto manager = manager_.lock();
  const QStringList ids = manager ? manager->enabledFor(kView) : QStringList();
  if (ids.isEmpty()) {
    if (done) done({});
    return;
  }
  auto run = std::make_shared<BannerRun>();
  run->answers.resize(size_t(ids.size()));
  run->waiting = ids.size();
  run->done = std::move(done);
  QCborMap args;
  args.insert(QStringLiteral("message"), snapshotOf(message));
  QTimer::singleShot(kBannerLimitMs, manager.get(), [run] { run->finish(); });
  const SLPluginManager::Rows rows = manager->rows();
  for (qsizetype i = 0; i < ids.size(); ++i) {
    QString name = ids[i];
    for (const PluginRow& row : *rows)
      if (row.info.id == ids[i] && !row.info.name.isEmpty()) name = row.info.name;
    manager->call(ids[i], kView, args, {}, [run, i, name](PluginAnswer answer) {
      if (run->finished) return;
      if (!answer.declined && answer.error.isEmpty()) run->answers[size_t(i)] = bannersFrom(name, answer.value);
      if (--run->waiting == 0) run->finish();
    });
  }
}

}  // namespace skylark

namespace skylark {

bool PluginMessageRender::decryptsMessages() const {
  const auto manager = manager_.lock();
  return manager && manager->hasPluginsForHook(kIsEncrypted) &&
         (manager->hasPluginsForHook(kDecrypt) || manager->hasPluginsForHook(kVerify));
}

void PluginMessageRender::decrypt(const ShownMessage& message, const QByteArray& source, std::function<void()> decrypting,
                                  std::function<void(Decryption)> done) {
  const auto manager = manager_.lock();
  const QStringList askers = manager ? manager->enabledFor(kIsEncrypted) : QStringList();
  if (askers.isEmpty() || source.isEmpty()) {
    if (done) done({});
    return;
  }
  auto run = std::make_shared<DecryptRun>();
  run->manager = manager;
  run->args.insert(QStringLiteral("message"), snapshotOf(message));
  run->answers.resize(size_t(askers.size()));
  run->waiting = askers.size();
  run->source = source;
  run->decrypting = std::move(decrypting);
  run->decryptLimitMs = decryptLimitMs_;
  run->verifyLimitMs = cryptoLimitMs_;
  // The message's banners wait for what its signature look tells.
  const Signatures::Key key{message.account, message.row};
  signatures_->looking[key];
  run->done = [signatures = std::weak_ptr<Signatures>(signatures_), key, done = std::move(done)](Decryption d) {
    Decryption signature;
    signature.signature = d.signature;
    signature.signer = d.signer;
    // The message first, then the banners that waited for it.
    if (done) done(std::move(d));
    if (const auto s = signatures.lock()) s->told(key, signature);
  };
  // A plug-in that has not answered the question by its limit counts as a plain answer.
  QTimer::singleShot(cryptoLimitMs_, manager.get(), [run] { cryptoAsked(run); });
  for (qsizetype i = 0; i < askers.size(); ++i) {
    manager->call(askers[i], kIsEncrypted, run->args, source, [run, i](PluginAnswer answer) {
      if (run->asked) return;
      if (!answer.declined && answer.error.isEmpty() && answer.value.isInteger())
        run->answers[size_t(i)] = answer.value.toInteger();
      if (--run->waiting == 0) cryptoAsked(run);
    });
  }
}

}  // namespace skylark
