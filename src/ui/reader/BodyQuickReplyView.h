// The inline quick reply at the top of a message cell: the header (From, To, the reply's subject),
// the text box with its editor, and Discard, Send and Send and Archive. It shows one quick-reply
// session; the session keeps the text and its draft, so a reused cell loses nothing. It is 200
// high when shown and grows with its text (never shrinking while open). Main thread.
#pragma once

#include <QPointer>

#include <functional>

#include "platform/ui/KView.h"

namespace skylark {

class BlockBtn;
class KTextView;
class QuickReplySession;

class BodyQuickReplyView : public KView {
 public:
  static constexpr double kShownHeight = 200;

  struct Header {
    QString from, to, subject;
  };

  // `sendAndArchive`: PrefUseSendAndArchive when the view is made.
  BodyQuickReplyView(const QRectF& frame, bool sendAndArchive, QWidget* parent = nullptr);
  ~BodyQuickReplyView() override;

  // The session shown and the header drawn; a null session detaches.
  void attach(QuickReplySession* session, Header header);
  QuickReplySession* session() const { return session_; }
  // `takeFocus`: the editor takes the keyboard (a reply asked for, not one that comes back).
  void ShowQuickReplyView(bool takeFocus = true);
  void HideQuickReplyView();
  KTextView* textView() const { return text_; }
  BlockBtn* sendButton() const { return send_; }
  BlockBtn* sendAndArchiveButton() const { return sendArchive_; }
  BlockBtn* discardButton() const { return discard_; }
  double wantedHeight() const { return height_; }

  // The cell re-lays out its row at a new height; `closed` when the reply hides itself.
  void setHeightChanged(std::function<void(double)> block) { heightChanged_ = std::move(block); }
  void setClosed(std::function<void()> block) { closed_ = std::move(block); }
  void setCapitalize(bool on);

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;
  void resizeSubviewsWithOldSize(QSizeF oldSize) override;

 private:
  bool key(QKeyEvent* event);
  void typed();
  void send(bool archive);
  void refreshButtons();
  void close();

  QuickReplySession* session_ = nullptr;
  Header header_;
  KTextView* text_ = nullptr;
  BlockBtn* send_ = nullptr;
  BlockBtn* sendArchive_ = nullptr;
  BlockBtn* discard_ = nullptr;
  double height_ = 0;
  bool restoring_ = false;
  std::function<void(double)> heightChanged_;
  std::function<void()> closed_;
};

}  // namespace skylark
