// The strip above a message whose remote images were held back: "Load remote images from this
// user?" with "Once", "Always" and "Cancel". The answer goes into the sender's image permissions
// (for a message read from a file, into its own) and the row is reloaded, which makes a fresh page
// with the new decision. Main thread.
#pragma once

#include "platform/ui/KTextCell.h"
#include "platform/ui/KView.h"
#include "ui/reader/ReaderPorts.h"

#include <functional>

namespace skylark {

class RemoteImagesBar : public KView {
  Q_OBJECT
 public:
  // A borderless outlined button that draws its title; the kit's block button stands in here.
  class Button : public KView {
   public:
    Button(const QString& title, const QRectF& frame, std::function<void()> action);
    QString title() const { return title_; }
    void performClick();
    void drawRect(KCanvas& canvas, const QRectF& dirty) override;

   protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

   private:
    QString title_;
    std::function<void()> action_;
    bool pressed_ = false;
  };

  RemoteImagesBar(const QRectF& frame, RemoteImagePermissions* permissions, std::function<void()> reload);

  // For a message read from a file "Always" is not offered and does nothing.
  void PopulateLoadImages(const ShownMessage& message);
  const ShownMessage& message() const { return message_; }

  void Once();
  void Always();
  void Cancel();

  KView* field() const { return field_; }
  Button* once() const { return once_; }
  Button* always() const { return always_; }
  Button* cancel() const { return cancel_; }

  static QColor barColor();
  void resizeSubviewsWithOldSize(QSizeF oldSize) override;
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  void answered();

  RemoteImagePermissions* permissions_;
  std::function<void()> reload_;
  ShownMessage message_;
  KView* field_ = nullptr;
  KTextCell question_;
  Button* once_ = nullptr;
  Button* always_ = nullptr;
  Button* cancel_ = nullptr;
};

}  // namespace skylark
