// Find in the body being written: the engine's own find highlights every match and steps through
// them without changing the document (no spans put in, nothing for Undo to trip over), and
// answers their number. A read-only pass of the page script gives the matches' heights, drawn as
// marks beside the scroll bar. An empty text clears the highlights and the marks. Main thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include "ui/reader/FindBar.h"
#include "ui/reader/ScrollbarMarksView.h"

namespace skylark {

class EditorWebView;

class EditorFind final : public QObject, public FindBar::TextTarget {
  Q_OBJECT
 public:
  explicit EditorFind(EditorWebView* view);
  ~EditorFind() override;

  void highlight(const QString& text, bool caseSensitive, std::function<void(int)> counted) override;
  void next(const QString& text) override;

  // The marks of the last search, top first, as fractions of the page; the view drawing them.
  const QList<double>& fractions() const { return fractions_; }
  ScrollbarMarksView* marks() const { return marks_; }
  // The width of the engine's scroll bar, which the marks lie over.
  static constexpr int kTrackWidth = 15;

 signals:
  // The read-only pass is through: `count` marks stand beside the scroll bar.
  void marked(int count);
  // The body changed its size or place: what lies over it follows.
  void viewResized();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void pass(const QString& text, bool caseSensitive, int gen, int from);
  void showMarks();

  QPointer<EditorWebView> view_;
  int gen_ = 0;
  QList<double> fractions_;
  QPointer<ScrollbarMarksView> marks_;
};

}  // namespace skylark
