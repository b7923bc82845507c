// The body of the link sheet: "Link", the address field, Cancel and Done. Done completes an
// address without a scheme with "http://", takes only web, mail and ftp addresses, and hands the
// result to the delegate; Done stays disabled while the field is empty.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>

#include "platform/ui/KView.h"

namespace skylark {

class KButton;
class KTextField;
class KWindow;
class Panel;

namespace quill {

// The address the link sheet hands over, or an empty string when it refuses the text: the text
// trimmed, "http://" put in front when it holds no "://", then taken only as a valid absolute
// URL with the scheme http, https, mailto or ftp.
QString completedLinkAddress(const QString& typed);

// The anchor an editor puts in place of its selection: the address escaped as an attribute,
// around the selection's own markup, or around the escaped address when nothing is selected.
QString linkAnchorHtml(const QString& address, const QString& selectionMarkup);

}  // namespace quill

class AlertWWWView : public KView {
 public:
  using LinkDone = std::function<void(const QString& address)>;

  // Sheet codes: Done ends with 1, Cancel and Escape with 0.
  static constexpr int kDone = 1, kCancelled = 0;

  AlertWWWView(const QRectF& frame, LinkDone delegatex, const QString& href);

  // The editor's link command: a 500 × 100 one-shot panel with this view, begun as a sheet on
  // the window; the panel is ordered out and released when the sheet ends, whatever the code.
  static Panel* showLinkSheet(KWindow* window, LinkDone delegatex, const QString& href);

  KTextField* linkField() const { return link_; }
  KTextField* errorLabel() const { return linkErr_; }
  KButton* doneButton() const { return done_; }
  KButton* cancelButton() const { return cancel_; }

  void Done();
  void Cancel();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void updateDone();
  void endSheet(int code);

  LinkDone delegatex_;
  KTextField* link_ = nullptr;
  KTextField* linkErr_ = nullptr;
  KButton* cancel_ = nullptr;
  KButton* done_ = nullptr;
};

}  // namespace skylark
