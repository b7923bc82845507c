// Find in page for one message page: the handle native code holds. Highlighting runs in our page
// script (isolated world) in slices of at most 8 ms, which this object starts 10 ms apart (the
// isolated world's own timers stay still while the page's scripts are off). The query goes over
// as one JSON argument, never as code. Moving the selection to the next occurrence is the
// engine's own find. Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <optional>

namespace skylark {

class PolicyPage;

class FindEngine : public QObject {
  Q_OBJECT
 public:
  static constexpr int kGapMs = 10;  // between two slices

  explicit FindEngine(PolicyPage* page, QObject* parent = nullptr);

  // Collects the page's text ahead of the first query, in slices.
  void prepare();
  // Brings the highlights to this query unless it is the current one.
  void highlightQuery(const QString& text, bool caseSensitive);
  // Moves the selection to the next occurrence (or the previous), highlighting the query first
  // when it is not the current one; `done` gets whether there was one. An empty text, or one not
  // found, clears the highlights and the current query. Without `wrap` the search stops at the
  // ends. The first move goes to the first occurrence after the selection.
  void searchFor(const QString& text, bool forward, bool caseSensitive, bool wrap, std::function<void(bool)> done = {});
  void startClearingHighlights();

  const QString& queryText() const { return query_; }
  bool caseSensitive() const { return caseSensitive_; }
  int matches() const { return matches_; }
  bool passDone() const { return done_; }
  bool prepared() const { return prepared_; }
  // Where the highlights lie, as fractions of the page's height, ascending.
  const QList<double>& marks() const { return marks_; }
  // The occurrence the selection is on, from 1; 0 before the first move.
  int activeMatch() const { return activeMatch_; }
  // The page script's last answer (phase, slices, longest slice): for tests and benchmarks.
  const QVariantMap& lastStatus() const { return status_; }

 signals:
  // The first highlights are in the page (`done` false), or the pass ended.
  void progressed(int matches, bool done);
  void marksChanged(const QList<double>& marks);
  // A move put the selection on a match lying from top to bottom in the document (page pixels).
  void matchShown(double top, double bottom);

 private:
  void send(const QString& function, const QJsonValue& argument);
  void answered(const QVariant& answer);
  void step();
  void move();
  struct Move {
    bool forward = true;
    bool wrap = true;
    std::function<void(bool)> done;
  };
  std::optional<Move> pendingMove_;

  QPointer<PolicyPage> page_;
  QTimer stepTimer_;
  QString query_;
  bool caseSensitive_ = false;
  bool hasQuery_ = false;
  int matches_ = 0;
  bool done_ = true;
  bool firstShown_ = false;
  bool prepared_ = false;
  bool collecting_ = false;  // prepare() asked for the text ahead of a query
  bool inFlight_ = false;
  double pass_ = -1;
  int activeMatch_ = 0;
  QList<double> marks_;
  QVariantMap status_;
};

}  // namespace skylark
