// Tells when anything in one folder changed: a file made, removed, renamed in or out, its
// attributes changed, or written and closed in place (which the toolkit's folder watch does not
// see), and when the folder itself went away. One watch for the folder, however many files it
// holds. Main thread (its notices come from the main loop).
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace skylark {

class FolderChanges final : public QObject {
 public:
  explicit FolderChanges(std::function<void()> changed, QObject* parent = nullptr);
  ~FolderChanges() override;

  // Watches `folder` instead of the one before (nothing when empty); false when it cannot be watched.
  bool watch(const QString& folder);
  // Whether the folder is watched now (false once it was removed or renamed away).
  bool watching() const { return wd_ >= 0; }

 private:
  void drain();

  std::function<void()> changed_;
  int fd_ = -1;
  int wd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace skylark
