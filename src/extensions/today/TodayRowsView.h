// The Today rows drawn in one view: each row's picture, sender (bold while unread), time and
// subject, its reply, archive and delete buttons, and a refusal under it. One layout pass places
// everything; painting, clicks and tips all read the same places. A click on a row outside its
// buttons opens the message.
#pragma once

#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include <vector>

#include "TodayList.h"

namespace skylark {

class TodayRowsView : public QWidget {
  Q_OBJECT
 public:
  enum class Button { Reply, Archive, Delete };
  static constexpr int kButtons = 3;

  explicit TodayRowsView(TodayList* list, QWidget* parent = nullptr);

  // Where each part is drawn, in this view's coordinates.
  int rowCount() const { return int(rows_.size()); }
  QRect rowRect(int row) const;
  QRect buttonRect(int row, Button button) const;
  // What a row shows, cut as it is drawn: the sender, the time, the subject and the refusal if any.
  QStringList drawnTexts(int row) const;
  // The tip at a point: a button's name, or the whole text of a line drawn cut.
  QString toolTipAt(QPoint point) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Row {
    QString key;
    QRect frame, avatar, sender, time, subject, refusal;
    QRect buttons[kButtons];
    QString senderText, fullSender, timeText, subjectText, fullSubject, refusalText;
    bool unread = false, enabled = true;
  };
  // A place under the mouse: a row, and a button of it or -1 for the row itself.
  struct Target {
    int row = -1, button = -1;
    bool operator==(const Target&) const = default;
  };

  void reload();
  void layoutRows();
  Target targetAt(QPoint point) const;
  void act(Target target);

  TodayList* list_;
  std::vector<Row> rows_;
  QHash<QString, QPixmap> avatars_;  // by row key, drawn once
  QIcon icons_[kButtons];
  Target hovered_, pressed_;
};

}  // namespace skylark
