/*
 * Runs a search as an exchange of calls and answers with the page's script. highlightQuery() or
 * startClearingHighlights() sends the first call, answered() takes in the state that comes back,
 * and the timer has step() ask for the next slice until an answer says the pass is done.
 * searchFor() leaves its request in pendingMove_, and move() carries it out once the highlighting
 * has ended. Answers can arrive after the query has changed, so the query kept here decides which
 * of them may update the results.
 */
#include "platform/web/FindEngine.h"

#include "platform/web/PolicyPage.h"
#include "platform/web/WebDom.h"

#include <QJsonObject>
#include <QWebEngineFindTextResult>

#include <algorithm>
#include <cmath>
#include <utility>

namespace skylark {

namespace {
constexpr int kMaxMarks = 2000;
}

FindEngine::FindEngine(PolicyPage* page, QObject* parent) : QObject(parent), page_(page) {
  stepTimer_.setSingleShot(true);
  stepTimer_.setInterval(kGapMs);
  connect(&stepTimer_, &QTimer::timeout, this, &FindEngine::step);
}

void FindEngine::send(const QString& function, const QJsonValue& argument) {
  if (!page_) return;
  inFlight_ = true;
  QPointer<FindEngine> guard(this);
  WebDom(page_).call(function, argument, [guard](const QVariant& answer) {
    if (guard) guard->answered(answer);
  });
}

void FindEngine::step() {
  if (inFlight_) return;  // the answer to the last call starts the next
  send(QStringLiteral("findStep"), QJsonObject{{QStringLiteral("pass"), pass_}});
}

void FindEngine::answered(const QVariant& answer) {
  // Cleared before any return below: step() does nothing while it is set, so leaving it set after
  // a dropped answer would block later slices.
  inFlight_ = false;
  const QVariantMap s = answer.toMap();
  if (s.isEmpty()) return;  // the page is gone or was replaced
  // An answer about a query typed over since: the next answer is about the current one.
  const QVariant asked = s.value(QStringLiteral("query"));
  // With "ab" typed over "a", an answer still naming "a" changes nothing but inFlight_. After a
  // clear, only an answer without a query counts.
  const bool same = hasQuery_ ? (!asked.isNull() && asked.toString() == query_ && s.value(QStringLiteral("cs")).toBool() == caseSensitive_)
                              : asked.isNull();
  if (!same) return;
  status_ = s;
  pass_ = s.value(QStringLiteral("pass")).toDouble();
  prepared_ = s.value(QStringLiteral("collected")).toBool();
  const bool done = s.value(QStringLiteral("done")).toBool();
  const double m = s.value(QStringLiteral("matches")).toDouble();
  // Bounded before the cast, because converting a double outside int's range is undefined; NaN,
  // infinity and negative counts become 0.
  matches_ = std::isfinite(m) && m > 0 ? int(std::min(m, 1e9)) : 0;
  const bool shown = s.value(QStringLiteral("wrapped")).toDouble() > 0;
  if (done) {
    const bool wasDone = done_;
    done_ = true;
    QList<double> marks;
    for (const QVariant& v : s.value(QStringLiteral("marks")).toList()) {
      if (marks.size() >= kMaxMarks) break;
      const double f = v.toDouble();
      if (std::isfinite(f)) marks << std::clamp(f, 0.0, 1.0);
    }
    // Sorted so that the same marks in another order do not count as a change below.
    std::sort(marks.begin(), marks.end());
    // While text is being collected ahead, several answers in a row can say done; only the first
    // is reported.
    if (!wasDone) emit progressed(matches_, true);
    if (pendingMove_) move();
    if (marks != marks_) {
      marks_ = marks;
      emit marksChanged(marks_);
    }
    if (!prepared_ && collecting_) stepTimer_.start();
    return;
  }
  if (shown && !firstShown_) {
    firstShown_ = true;
    emit progressed(matches_, false);
  }
  stepTimer_.start();
}

void FindEngine::prepare() {
  if (prepared_ || !done_) return;
  collecting_ = true;
  step();
}

void FindEngine::highlightQuery(const QString& text, bool caseSensitive) {
  // A repeated query returns here, so its pass and activeMatch_ stay as they are for the next
  // move.
  if (hasQuery_ && text == query_ && caseSensitive == caseSensitive_) return;
  query_ = text;
  caseSensitive_ = caseSensitive;
  hasQuery_ = true;
  done_ = false;
  firstShown_ = false;
  activeMatch_ = 0;
  stepTimer_.stop();
  // A new pass replaces the old one in the page at once; answers to the old one's steps are
  // told apart by the pass number.
  send(QStringLiteral("findHighlight"), QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("caseSensitive"), caseSensitive}});
}

void FindEngine::startClearingHighlights() {
  hasQuery_ = false;
  query_.clear();
  activeMatch_ = 0;
  done_ = false;
  firstShown_ = false;
  stepTimer_.stop();
  if (page_) page_->findText(QString());
  send(QStringLiteral("findClear"), {});
}

void FindEngine::searchFor(const QString& text, bool forward, bool caseSensitive, bool wrap, std::function<void(bool)> done) {
  // A search that replaces a waiting one reports false to it. The request is emptied before its
  // callback runs, so a callback that starts another search does not find it again.
  if (pendingMove_ && pendingMove_->done) std::exchange(pendingMove_, std::nullopt)->done(false);
  if (text.isEmpty() || !page_) {
    startClearingHighlights();
    if (done) done(false);
    return;
  }
  pendingMove_ = Move{forward, wrap, std::move(done)};
  highlightQuery(text, caseSensitive);
  // Moves at once only when the query was already highlighted; for a new one done_ is false here,
  // and answered() makes the move later.
  if (done_ && !inFlight_) move();
}

void FindEngine::move() {
  if (!pendingMove_) return;
  if (matches_ == 0) {
    auto done = std::exchange(pendingMove_, std::nullopt)->done;
    startClearingHighlights();
    if (done) done(false);
    return;
  }
  const bool forward = pendingMove_->forward;
  const bool wrap = pendingMove_->wrap;
  QPointer<FindEngine> guard(this);
  WebDom(page_).call(QStringLiteral("findMove"), QJsonObject{{QStringLiteral("forward"), forward}, {QStringLiteral("wrap"), wrap}},
                     [guard](const QVariant& answer) {
                       if (!guard || !guard->pendingMove_) return;
                       const QVariantMap r = answer.toMap();
                       auto done = std::exchange(guard->pendingMove_, std::nullopt)->done;
                       const bool found = r.value(QStringLiteral("found")).toBool();
                       if (found) guard->activeMatch_ = std::max(0, r.value(QStringLiteral("active")).toInt());
                       if (found && r.contains(QStringLiteral("top")))
                         emit guard->matchShown(r.value(QStringLiteral("top")).toDouble(), r.value(QStringLiteral("bottom")).toDouble());
                       if (done) done(found);
                     });
}

}  // namespace skylark
