// Banners at the bottom of the message list: the filter banner ("Filtering:" and the name of the
// quick filter that is on, with a cross that switches them all off), the error banner that slides
// up with a one-line error and back down when it is over, and the first fetch's notice.
#pragma once

#include <functional>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "ui/appearance/FlippedView.h"
#include "ui/list/FilterBannerText.h"

namespace skylark {

class BlockBtn;

class MessageFilterLogView : public FlippedView {
 public:
  static constexpr double kHeight = 30;
  struct Hooks {
    std::function<FilterBannerInputs()> filters;  // the list controller's switches now
    std::function<void()> clearFilters;            // every switch off, then the reload
  };

  explicit MessageFilterLogView(const QRectF& frame);
  Hooks& hooks() { return hooks_; }
  const QString& scopeText() const { return scope_; }
  QRectF scopeLabelFrame() const;
  BlockBtn* clearButton() const { return clear_; }

  void renameFilter();  // "filterAnimation"
  void scopeText(const std::optional<QString>& senderMail);  // "scopetext"
  void clearFilter();
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  Hooks hooks_;
  QString scope_;
  BlockBtn* clear_ = nullptr;
  NotificationCenter::Token filterAnimation_, scopeNote_;
};

class MessageErrorView : public FlippedView {
 public:
  static constexpr double kHeight = 30;
  explicit MessageErrorView(const QRectF& frame);

  const QString& errorText() const { return text_; }
  // On the main thread. Without a text the previous one stays.
  void ShowErrorMessage(const std::optional<QString>& text);
  void HideErrorMessage();
  // Where the banner stands shown and hidden in its superview.
  QRectF shownFrame() const;
  QRectF hiddenFrame() const;
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  void slideTo(const QRectF& target);  // with the animator's default duration
  QString text_;
  NotificationCenter::Token show_, hide_;
};

// The first fetch's progress of the selected account ("Fetch 1200/5000"). The list's layout of
// the banners decides where it stands; nothing drives it yet.
class MessageNotyView : public FlippedView {
 public:
  static constexpr double kHeight = 30;
  struct Hooks {
    std::function<std::pair<qint64, qint64>()> selectedAccountCounts;  // stored, on the server
    std::function<void()> filterAnimation;                              // the banners' layout, on the main thread
  };
  explicit MessageNotyView(const QRectF& frame) : FlippedView(frame) { setAutoresizingMask(kViewWidthSizable | kViewMinYMargin); }
  Hooks& hooks() { return hooks_; }
  bool visible() const { return visible_; }
  void setVisible(bool v) { visible_ = v; }
  const QString& updateText() const { return text_; }

  // For the account's ShowFetchProgress.
  void notyView(bool showFetchProgress);
  void ShowNoty();
  void HideNoty();
  void RefreshNoty();
  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  Hooks hooks_;
  bool visible_ = false;
  QString text_;
};

}  // namespace skylark
