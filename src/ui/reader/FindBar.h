// The find bar over a message view: a search field on a small drop-down panel at the top right.
// Typing highlights the text in the host's messages, Return moves each message's selection to
// its next occurrence, Escape or a change of the selected message empties and hides it. The
// Find command ("webSearchShow" with the window's kind) opens and closes the bar of that kind.
// The messages are the host's: it answers, for the bar's kind, the find engines of the web views
// it shows at that moment. A bar may instead search one text target of its own (the composer's
// body), which highlights without changing the text and answers the number of matches, shown on
// the bar; Escape then clears its highlights. Main thread.
#pragma once

#include "platform/ui/KView.h"

#include <QList>

#include <functional>

class QLabel;
class QLineEdit;

namespace skylark {

class FindEngine;

class FindBar : public KView {
  Q_OBJECT
 public:
  // A text searched in place: `highlight` marks every match ("" clears) and answers their
  // number, `next` moves to the next one.
  class TextTarget {
   public:
    virtual ~TextTarget() = default;
    virtual void highlight(const QString& text, bool caseSensitive, std::function<void(int)> counted) = 0;
    virtual void next(const QString& text) = 0;
  };

  enum Body : qint64 { ReadingPane = 1, MessageWindow = 2, Composer = 3 };
  static constexpr double kFieldFromRight = 260;

  // `targets`: the engines to search for a kind, every message of the conversation shown in full.
  using Targets = std::function<QList<FindEngine*>(qint64 body)>;
  FindBar(const QRectF& frame, Targets targets, QWidget* parent = nullptr);
  ~FindBar() override;

  // The bar searches `target` alone from now on, in place of the engines.
  // `inFront` tells whether the Find command is this bar's (its window is the one in front).
  void setTextTarget(TextTarget* target, std::function<bool()> inFront) {
    textTarget_ = target;
    inFront_ = std::move(inFront);
  }
  // The matches of the text in the field, as last counted (-1 before any count).
  int matchCount() const { return count_; }
  QLabel* countLabel() const { return countLabel_; }

  qint64 body() const { return body_; }
  void setBody(qint64 body) { body_ = body; }
  QLineEdit* search() const { return search_; }

  // "webSearchShow": opens the bar of this kind, or closes it when open.
  void WebSearch(qint64 kind);
  void Highlight(const QString& text);
  void Search();
  void CancelSearchx();
  void HideSearch(bool hide);
  void FocusSearchField();

  void resizeSubviewsWithOldSize(QSizeF oldSize) override;
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Targets targets_;
  QLineEdit* search_ = nullptr;
  QLabel* countLabel_ = nullptr;
  TextTarget* textTarget_ = nullptr;
  std::function<bool()> inFront_;
  int count_ = -1;
  // Each count belongs to the text it was asked for: an older answer is dropped.
  int asked_ = 0;
  void showCount(int count);
  qint64 body_ = 0;
  bool clearing_ = false;
};

}  // namespace skylark
