/*
 * Keeps the text of quick replies, one session per message, through typing, hiding, sending and
 * failure. A session holds the text and its state in memory and mirrors the text to a draft file,
 * whose reads and writes run on the io queue and answer on the main queue. Typing goes through
 * scheduleWrite to writeNow, while send stores the text first and removes the draft only on
 * success. Callbacks hold alive_ weakly and check it before touching the session, which may be
 * gone by then. The addressing part works out the recipients by way of the shared reply rules.
 */
#include "ui/reader/QuickReplySession.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QSaveFile>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MainQueue.h"
#include "send/ReplyRules.h"

#include <algorithm>

namespace skylark {

namespace {
QString tr(const char* text) { return QCoreApplication::translate("QuickReply", text); }
}  // namespace

// ---- Drafts ----

QuickReplyDrafts::QuickReplyDrafts(QString folder, std::shared_ptr<DispatchQueue> io)
    : folder_(std::move(folder)), io_(std::move(io)) {}

// Account 3 and row 120 give "3-120.txt", so equal row numbers in two accounts do not collide.
QString QuickReplyDrafts::pathFor(const MessageKey& key) const {
  return QDir(folder_).filePath(QStringLiteral("%1-%2.txt").arg(key.account).arg(key.rowid));
}

// A missing or unreadable file gives an empty text, the same answer as no draft. At most 1 << 20
// bytes (1,048,576) are read. The path is worked out before queueing, so the task does not need
// this object.
void QuickReplyDrafts::load(const MessageKey& key, std::function<void(QString)> done) {
  io_->async([path = pathFor(key), done = std::move(done)] {
    QFile file(path);
    QString text;
    if (file.open(QIODevice::ReadOnly)) text = QString::fromUtf8(file.read(1 << 20));
    MainQueue::shared()->async([done, text] { done(text); });
  });
}

void QuickReplyDrafts::write(const MessageKey& key, const QString& text, std::function<void(Error)> done) {
  ++writes_;
  io_->async([folder = folder_, path = pathFor(key), bytes = text.toUtf8(), done = std::move(done)] {
    Error error;
    if (!QDir().mkpath(folder)) {
      error = Error(kSkylarkErrorDomain, 1, tr("The draft folder cannot be made."));
    } else {
      // Set again at every write, so a folder that existed before with wider rights is narrowed to
      // its owner as well.
      QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      // QSaveFile writes to a temporary file and replaces the draft only at commit, so a failed
      // write leaves the previous draft whole.
      QSaveFile file(path);
      if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        error = Error(kSkylarkErrorDomain, 2, tr("The draft cannot be saved: %1").arg(file.errorString()));
    }
    if (done) MainQueue::shared()->async([done, error] { done(error); });
  });
}

void QuickReplyDrafts::remove(const MessageKey& key, std::function<void(Error)> done) {
  io_->async([path = pathFor(key), done = std::move(done)] {
    Error error;
    // A file that is not there counts as removed, so callers may remove without knowing whether a
    // draft was ever written.
    if (QFile::exists(path) && !QFile::remove(path))
      error = Error(kSkylarkErrorDomain, 3, tr("The draft cannot be removed."));
    if (done) MainQueue::shared()->async([done, error] { done(error); });
  });
}

// ---- Sending ----

QString NoQuickReplySending::notYetText() { return tr("Quick replies cannot be sent yet: use Reply to send from a new message."); }

// The refusal is queued, like the answer of the draft store, and not given inside the call. The
// session then goes from Sending back to Open with its text kept and this message as its problem.
void NoQuickReplySending::send(const QuickReplyOutgoing&, std::function<void(Error)> done) {
  const Error error(kSkylarkErrorDomain, 10, notYetText());
  if (done) MainQueue::shared()->async([done, error] { done(error); });
}

// ---- Session ----

QuickReplySession::QuickReplySession(MessageKey key, LightModelPtr message, Ports ports)
    : key_(key), message_(std::move(message)), ports_(std::move(ports)) {}

QuickReplySession::~QuickReplySession() { *alive_ = false; }

void QuickReplySession::notify() {
  if (ports_.changed) ports_.changed();
}

void QuickReplySession::show(std::function<void(const QString&)> restored) {
  state_ = State::Open;
  problem_.clear();
  // Once something was typed, the text in memory is newer than the file, so it is handed back at
  // once without a load.
  if (typed_ || !ports_.drafts) {
    if (restored) restored(text_);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  ports_.drafts->load(key_, [this, alive, restored = std::move(restored)](const QString& text) {
    if (alive.expired()) return;
    // Typing that started before the draft arrived wins.
    if (!typed_) text_ = text;
    // Passes text_ and not the loaded text, so the editor gets whichever of the two won.
    if (restored) restored(text_);
    notify();
  });
}

void QuickReplySession::textChanged(const QString& text) {
  // An editor that is given the restored text may report it back as a change. Being equal, it does
  // not count as typing and causes no write.
  if (text == text_) return;
  text_ = text;
  typed_ = true;
  dirty_ = true;
  scheduleWrite();
}

void QuickReplySession::scheduleWrite() {
  if (!ports_.drafts) return;
  if (!ports_.after) {
    writeNow();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // Sending already has its text stored, and after Sent or Discarded the draft is gone: a late
  // timer writing then would bring it back. A timer that finds dirty_ false has nothing to do,
  // because another write came first.
  const auto due = [this, alive] {
    if (!alive.expired() && dirty_ && (state_ == State::Open || state_ == State::Hidden)) writeNow();
  };
  // Written once the typing pauses...
  ports_.after(kDraftQuiet, [this, alive, due, change = ++changes_] {
    if (!alive.expired() && change == changes_) due();
  });
  // ...and during long typing at least every kDraftInterval.
  if (waiting_) return;
  // One interval timer runs at a time. Changes made while it waits are covered by it, and the
  // first change after it fires starts the next.
  waiting_ = true;
  ports_.after(kDraftInterval, [this, alive, due] {
    if (alive.expired()) return;
    waiting_ = false;
    due();
  });
}

void QuickReplySession::writeNow() {
  // Cleared before the write is queued, so typing that arrives while the file is being written
  // marks the text dirty again and is not lost.
  dirty_ = false;
  if (!ports_.drafts) return;
  if (text_.trimmed().isEmpty()) {
    removeDraft();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  ports_.drafts->write(key_, text_, [this, alive](const Error& error) {
    if (alive.expired()) return;
    // Ordinary successful writes come often, so the owner is told only when a problem appears,
    // changes or goes away.
    const QString before = problem_;
    problem_ = error.ok() ? QString() : error.description;
    if (problem_ != before) notify();
  });
}

void QuickReplySession::removeDraft() {
  // With the flag cleared, timers still pending write nothing after the removal. No callback is
  // passed, so a failed removal is not reported to the session.
  dirty_ = false;
  if (ports_.drafts) ports_.drafts->remove(key_);
}

void QuickReplySession::flush() {
  if (dirty_) writeNow();
}

void QuickReplySession::hide() {
  // A reply being sent keeps its Sending state, and one already sent or discarded is not turned
  // back into a hidden one.
  if (state_ != State::Open) return;
  state_ = State::Hidden;
  // Text of nothing but spaces and line breaks is treated as no reply: it is cleared and its draft
  // removed.
  if (text_.trimmed().isEmpty()) {
    text_.clear();
    removeDraft();
  } else {
    flush();
  }
  notify();
}

void QuickReplySession::discard() {
  state_ = State::Discarded;
  text_.clear();
  typed_ = true;  // what was stored is gone: nothing to bring back
  removeDraft();
  notify();
}

bool QuickReplySession::canSend() const { return !text_.trimmed().isEmpty() && state_ != State::Sending; }

// False means that nothing was started and done will not be called. Archiving is refused while
// offline, but a plain send is not.
bool QuickReplySession::send(bool archive, std::function<void(Error)> done) {
  if (!canSend() || (archive && !online_)) return false;
  if (!ports_.sending) return false;
  flush();  // the draft holds the text until the send succeeded
  state_ = State::Sending;
  problem_.clear();
  notify();
  QuickReplyOutgoing reply{message_, type_, text_, htmlForText(text_)};
  std::weak_ptr<bool> alive = alive_;
  ports_.sending->send(reply, [this, alive, archive, done = std::move(done)](const Error& error) {
    // Only the session's own part is skipped when it is gone; done at the end is called either
    // way.
    if (!alive.expired()) {
      if (error.ok()) {
        state_ = State::Sent;
        text_.clear();
        removeDraft();
        // Archived only once the reply is on its way: a failed send leaves the conversation be.
        if (archive && ports_.archive) ports_.archive(message_);
      } else {
        // The text was never cleared, and its draft is still stored, so the user can try again
        // from the same words.
        state_ = State::Open;
        problem_ = error.description;
      }
      notify();
    }
    if (done) done(error);
  });
  return true;
}

void QuickReplySession::restore(const QString& text) {
  if (state_ != State::Open) state_ = State::Hidden;  // the editor shows it when it opens again
  text_ = text;
  typed_ = true;  // the stored draft, written when it was sent, is older than this
  problem_.clear();
  // Written at once and not through the timers; a blank text removes the stored draft instead.
  writeNow();
  notify();
}

void QuickReplySession::setOnline(bool online) {
  // The change matters to the owner because it alters sendTitle and whether send accepts
  // archiving.
  if (online_ == online) return;
  online_ = online;
  notify();
}

QString QuickReplySession::sendTitle() const { return online_ ? tr("Send") : tr("Outbox"); }

QString QuickReplySession::htmlForText(const QString& text, const QString& fontFamily, double fontSize) {
  // Escaping comes first, otherwise the line-break tags added below would be escaped too. Windows
  // line ends are reduced before the replacement, so "a\r\nb" gets one break and no stray carriage
  // return.
  QString body = text.toHtmlEscaped();
  body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  body.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  if (fontFamily.isEmpty() && fontSize <= 0) return body;
  QString style;
  if (!fontFamily.isEmpty()) {
    QString family = fontFamily.toHtmlEscaped();
    family.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    style += QStringLiteral("font-family: '%1';").arg(family);
  }
  if (fontSize > 0) style += QStringLiteral(" font-size: %1px;").arg(fontSize);
  // With no family and a size of 14 the style starts as " font-size: 14px;", and trimmed() takes
  // off the leading space. One arg call fills both places, so a "%1" typed in the reply stays as
  // it is.
  return QStringLiteral("<span style=\"%1\">%2</span>").arg(style.trimmed(), body);
}

// ---- Book ----

QuickReplySession& QuickReplyBook::sessionFor(const MessageKey& key, const LightModelPtr& message) {
  // The message is used only when the session is first made; later calls with the same key return
  // that session unchanged. Sessions are held by shared pointer, so a returned reference stays
  // good when the table grows.
  auto& slot = sessions_[key];
  if (!slot) slot = std::make_shared<QuickReplySession>(key, message, ports_);
  return *slot;
}

// Unlike sessionFor, this never creates a session: null means that none was asked for yet.
QuickReplySession* QuickReplyBook::find(const MessageKey& key) const {
  const auto it = sessions_.constFind(key);
  return it == sessions_.cend() ? nullptr : it->get();
}

void QuickReplyBook::setOnline(bool online) {
  for (const auto& s : sessions_) s->setOnline(online);
}

// ---- Addressing ----

QuickReplyAddresses QuickReplyAddressing::recipients(qint64 type) const {
  // The reply rules read address records; each keeps the text it was made from, to answer with.
  QHash<const AddressModel*, QString> texts;
  // Texts are found again by the record's pointer, so the rules must hand back these same records:
  // an unknown one would come out as an empty string. Entries that give no record are left out.
  const auto records = [&texts](const QStringList& list) {
    QList<AddressPtr> out;
    for (const QString& a : list) {
      AddressPtr r = AddressModel::initWithMailName(a.trimmed(), QString());
      if (!r) continue;
      texts.insert(r.get(), a.trimmed());
      out << std::move(r);
    }
    return out;
  };
  ReplyMessage answered;
  // The member needs this-> because the local list of the same name is already in scope in its own
  // initializer. A sender that gives no record leaves the answered message with a null one.
  const QList<AddressPtr> sender = records({this->sender});
  answered.sender = sender.isEmpty() ? nullptr : sender.first();
  answered.replyTo = records(replyTo);
  answered.to = records(to);
  answered.cc = records(cc);
  answered.bcc = records(bcc);
  answered.inSentFolder = inSentFolder;
  QStringList ownLower;
  for (const QString& o : own) ownLower << o.trimmed().toLower();
  QList<AddressPtr> ccList = reply_rules::FillCc(ownLower, answered, type);
  QList<AddressPtr> bccList = reply_rules::FillBcc(answered);
  const QList<AddressPtr> toList = reply_rules::FillTo(ownLower, answered, &answered, type);
  // The automatic copy joins the list it names, unless that list holds it already.
  if (const QList<AddressPtr> a = records({automatic}); !a.isEmpty())
    reply_rules::AddAuto(AutoAddress{automaticSel, a.first()}, &ccList, &bccList);
  const auto strings = [&texts](const QList<AddressPtr>& list) {
    QStringList out;
    for (const AddressPtr& a : list) out << texts.value(a.get());
    return out;
  };
  return {strings(toList), strings(ccList), strings(bccList)};
}

// Uses the rule for a plain reply, whatever type recipients is asked for.
QString QuickReplyAddressing::subject(const QString& subject) { return reply_rules::SubjectFor(composer_type::kReply, subject); }

}  // namespace skylark
