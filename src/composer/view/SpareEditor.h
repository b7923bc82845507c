// One body editor kept warm for the next composer: its page and renderer made while nobody waits
// (a while after start, and again after each one is taken, once the taker's page is drawn), so a
// composer opens on a running renderer instead of starting one. The root owns it; a composer
// window takes what it holds, or makes its own when nothing is warm. Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "composer/view/EditorWebView.h"

namespace skylark {

class SpareEditor final : public QObject {
  Q_OBJECT
 public:
  // The first editor is warmed this long after start(): the launch's own work comes first.
  static constexpr int kFirstDelayMs = 1500;
  // After one is taken, the next is warmed this long after the taker's first frame.
  static constexpr int kReplaceDelayMs = 300;

  // Its editors' pages are of `web`'s profile.
  explicit SpareEditor(std::shared_ptr<MailWebProfile> web, QObject* parent = nullptr);
  ~SpareEditor() override;

  // Warms the first editor after `delayMs`.
  void start(int delayMs = kFirstDelayMs);
  // The warm editor, now the caller's (reparent it), or null when none is warm; the next one
  // follows once the taken one is drawn (or gone).
  EditorWebView* take();
  bool holds() const { return bool(spare_); }
  // How many editors were warmed and how many taken (for the tests and benchmarks).
  int warmedCount() const { return warmed_; }
  int takenCount() const { return taken_; }

 private:
  void warmOne();

  std::shared_ptr<MailWebProfile> web_;

  QPointer<EditorWebView> spare_;
  QTimer timer_;
  bool stopped_ = true;
  int warmed_ = 0;
  int taken_ = 0;
};

}  // namespace skylark
