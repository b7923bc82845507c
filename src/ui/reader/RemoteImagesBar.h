// The strip above a message whose remote images were held back: "Load remote images from this
// user?" with "Once", "Always" and "Cancel". The answer goes into the sender's image permissions
// (for a message read from a file, into its own) and the row is reloaded, which makes a fresh page
// with the new decision. Main thread.
#pragma once

#include "platform/ui/KFont.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KView.h"
#include "ui/reader/ReaderPorts.h"

#include <QFontMetricsF>
#include <QStringList>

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
    // Drawn filled: the choice already made (the meeting bar's given answer).
    void setChosen(bool chosen);
    bool chosen() const { return chosen_; }

   protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

   private:
    QString title_;
    std::function<void()> action_;
    bool pressed_ = false;
    bool chosen_ = false;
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

  static QString question() { return QStringLiteral("Load remote images from this user?"); }
  // The question's lines in `width`: the whole question on one line of the wide face when it
  // fits; else in the narrow face (`wrapped` set), wrapped at words onto at most `maxLines`
  // lines, the last shortened by whole words and an ellipsis when the rest does not fit.
  static QStringList fitQuestion(const QString& question, const QFontMetricsF& wide, const QFontMetricsF& narrow, double width,
                                 int maxLines, bool* wrapped = nullptr);
  // The question on a line of its own above the buttons (a bar too narrow for both in a row).
  bool questionStacked() const { return stacked_; }
  // The lines drawn now, and whether in the narrow face.
  const QStringList& questionLines() const { return lines_; }
  bool questionWrapped() const { return wrapped_; }
  static KFont wideFont();
  static KFont narrowFont();

  static QColor barColor();
  void resizeSubviewsWithOldSize(QSizeF oldSize) override;
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  void answered();

  RemoteImagePermissions* permissions_;
  std::function<void()> reload_;
  ShownMessage message_;
  KView* field_ = nullptr;
  QStringList lines_;
  bool wrapped_ = false;
  bool stacked_ = false;
  Button* once_ = nullptr;
  Button* always_ = nullptr;
  Button* cancel_ = nullptr;
};

}  // namespace skylark
