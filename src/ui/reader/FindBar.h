// The find bar over a message view: a search field on a small drop-down panel at the top right.
// Typing highlights the text in the host's messages, Return moves each message's selection to
// its next occurrence, Escape or a change of the selected message empties and hides it. The
// Find command ("webSearchShow" with the window's kind) opens and closes the bar of that kind.
// The messages are the host's: it answers, for the bar's kind, the find engines of the web views
// it shows at that moment. Main thread.
#pragma once

#include "platform/ui/KView.h"

#include <QList>

#include <functional>

class QLineEdit;

namespace skylark {

class FindEngine;

class FindBar : public KView {
  Q_OBJECT
 public:
  enum Body : qint64 { ReadingPane = 1, MessageWindow = 2, Composer = 3 };
  static constexpr double kFieldFromRight = 260;

  // `targets`: the engines to search for a kind, every message of the conversation shown in full.
  using Targets = std::function<QList<FindEngine*>(qint64 body)>;
  FindBar(const QRectF& frame, Targets targets, QWidget* parent = nullptr);
  ~FindBar() override;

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
  qint64 body_ = 0;
  bool clearing_ = false;
};

}  // namespace skylark
