// The main window's three-pane split: folder column, message list and reading pane side by side.
// It alone decides the pane frames, widens or narrows the window so the panes fit, shows and
// hides the folder column and reading pane by their preferences, and keeps the widths.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

#include "ui/main/TolmSplitLayout.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KSplitView.h"

namespace skylark {

class KWindow;
class PreferenceModel;
class UserDefaults;

inline const QString kFolderViewKey = QStringLiteral("FOLDERVIEW");
inline const QString kMessageViewKey = QStringLiteral("MESSAGEVIEW");
inline const QString kBodyViewKey = QStringLiteral("BODYVIEW");
inline const QString kSplitSaveKey = QStringLiteral("KEYSPLITSAVEX");
inline const QString kSplitResizeNotification = QStringLiteral("splitResize");

class TolmSplit : public KSplitView, public KSplitViewDelegate {
 public:
  TolmSplit(const QRectF& frame, std::shared_ptr<PreferenceModel> prefs, UserDefaults& defaults);
  ~TolmSplit() override;

  // Files the pane under its key (replacing an earlier one) and adds it as the next pane.
  void addSubview(KView* view, const QString& key);
  KView* viewForKey(const QString& key) const;
  // Once the three panes are in and the split is its own delegate.
  void Initialize();

  qint64 minBodySize() const;
  void FolderResize();
  void BodyResize();
  // The layout pass; answers true.
  bool ResizeX();
  // Posts "splitResize" with the split as object.
  void SplitResized();
  void hideShowFolderView();
  void hideShowBodyview();

  // The stored widths of the folder column, list and reading pane (210, 360, 700 at first).
  static QList<float> LoadSplit(const UserDefaults& defaults);
  void SaveSplit();
  void SaveViewPositionForKey(const QString& key);
  QRectF GetViewPositionForKey(const QString& key) const;

  const SplitLimits& limits() const { return limits_; }
  bool bodyPastPresent() const { return bodyPastPresent_; }
  bool resizing() const { return resizing_; }
  // Saves 1 s after the last change of the pane widths are pending.
  bool saveScheduled() const { return saveId_ != 0; }

  bool mouseDownCanMoveWindow() const override { return false; }
  void drawDividerInRect(KCanvas& canvas, const QRectF& rect) override;

  // Delegate answers.
  double constrainMinCoordinate(KSplitView&, double proposedMin, int dividerIndex) override;
  double constrainMaxCoordinate(KSplitView&, double proposedMax, int dividerIndex) override;
  bool canCollapseSubview(KSplitView&, KView* subview) override;
  bool shouldAdjustSizeOfSubview(KSplitView&, KView*) override { return false; }
  bool shouldHideDividerAtIndex(KSplitView&, int) override { return false; }
  bool resizeSubviewsWithOldSize(KSplitView&, QSizeF oldSize) override;
  void splitViewDidResizeSubviews(KSplitView&) override;

 private:
  KWindow* kwindow() const;
  SplitFrames paneFrames() const;
  void applyFrames(const SplitFrames& frames);
  void scheduleSave();
  void armSave(KScheduler::Duration delay);
  SplitPrefs prefs() const;

  std::shared_ptr<PreferenceModel> prefs_;
  UserDefaults& defaults_;
  QHash<QString, KView*> dictViews_;
  bool bodyPastPresent_ = true;
  SplitLimits limits_;
  QRectF secondRectX_, thirdRectX_;
  bool resizing_ = false;
  // A window width asked for and not granted: not asked for again until the panes want another.
  double refusedWidth_ = -1;
  std::uint64_t saveId_ = 0;
  KScheduler::Duration saveDue_{};
};

}  // namespace skylark
