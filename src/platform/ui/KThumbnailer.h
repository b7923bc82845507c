// Thumbnails of files, made off the main thread: an image decoded straight at its thumbnail size
// (the JPEG decoder scales while it decodes) under the reader's allocation limit, a PDF's first
// page, else the icon of the file's type from the theme. At most kMaxJobs run at once; a job
// cancelled or whose receiver is gone gives nothing. Nothing is ever run or opened: the file is
// only read.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace skylark {

class KThumbnailer {
 public:
  static constexpr int kMaxJobs = 2;
  static constexpr int kStripSize = 360;

  // Blocking: any thread. A null image only when not even an icon could be had.
  static QImage thumbnail(const QString& path, int size);
  // Whether the file reads as an image or a PDF (and so gets a picture of its own).
  static bool hasOwnPicture(const QString& path);
  // The theme's icon for the file's type at the size, else a plain document picture.
  static QImage iconFor(const QString& path, int size);

  // A job: cancel() stops a waiting job and drops a running one's result.
  class Job {
   public:
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

   private:
    std::atomic<bool> cancelled_{false};
  };
  // `done` runs on the main thread with the picture, unless the job was cancelled or `receiver`
  // went away meanwhile.
  static std::shared_ptr<Job> request(const QString& path, int size, QObject* receiver, std::function<void(const QImage&)> done);
  // Jobs running now, and the most that ever ran at once (for the benchmark and tests).
  static int running();
  static int runningMax();
};

}  // namespace skylark
