// Files shared as links from the composer: each gets a progress line in the body while it
// uploads, which becomes its link (with the expiry date the service gave) when it is done, or goes
// with an alert when it failed. The uploads still running are what the send check counts and what
// closing the composer cancels. Main thread only.
#pragma once

#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>

#include "platform/foundation/DispatchQueue.h"
#include "services/cloud/CloudReport.h"
#include "services/cloud/EditorLinkPort.h"

namespace skylark::cloud {

class CloudLinkFlow final : public std::enable_shared_from_this<CloudLinkFlow> {
 public:
  struct Ports {
    std::weak_ptr<EditorLinkPort> editor;
    // An upload that failed: "Cannot share NAME" and why.
    std::function<void(const QString& title, const QString& why)> alert;
    // A fresh element id (a UUID by default; tests give their own).
    std::function<QString()> newId;
    // The expiry date as the user reads it (the locale's short date by default).
    std::function<QString(const QDate&)> dateText;
    // Zips a folder into the program's Tmp (off the main thread) and answers on the main thread
    // with the archive's path or why it failed; none: folders are not shared.
    std::function<void(const QString& folder, std::function<void(const QString& archive, const QString& error)>)> zipFolder;
    // Where an archive is removed once its upload has ended (a serial queue of its own by default).
    std::shared_ptr<DispatchQueue> files;
  };
  static std::shared_ptr<CloudLinkFlow> create(Ports ports);

  // Starts each file's upload in order, its progress line put at the caret first; a folder goes
  // as a zip archive made in Tmp, which is removed when its upload has ended, however it ended.
  void shareFiles(const std::shared_ptr<CloudClient>& client, const QStringList& paths);
  // Uploads not ended yet, and their files' names in the order they began.
  qsizetype pending() const { return pending_.size(); }
  QStringList pendingNames() const;
  // Ends every upload still running, its progress line removed: nothing more is reported for
  // them (the composer closes).
  void cancelAll();
  // Ends the upload of the file named `name` that began first, its progress line removed and
  // nothing more reported for it (the user stopped it); false when none of that name runs.
  bool cancel(const QString& name);

  // The texts, as the body shows them.
  static QString placeholderText(const QString& service, const QString& name);
  static QString progressText(const QString& service, double percent, const QString& name);
  // Percent of `sent` in `total`, rounded down to hundredths (37.91).
  static double percentOf(qint64 sent, qint64 total);
  static bool isShareableLink(const QUrl& link);
  // A folder's archive name: its name without its extension, with "zip" (Photos.album: Photos.zip).
  static QString archiveName(const QString& folder);

 private:
  explicit CloudLinkFlow(Ports ports) : ports_(std::move(ports)) {}
  struct Pending {
    QString path, name, service;
    std::shared_ptr<CloudUpload> upload;
    qint64 order = 0;
    QString shown;    // the text last written, so an unchanged line is not written again
    QString archive;  // the zip made of a chosen folder, removed when the upload ends
  };
  void startUpload(const QString& id, const std::shared_ptr<CloudClient>& client, const QString& path);
  void zipped(const QString& id, const std::shared_ptr<CloudClient>& client, const QString& archive, const QString& error);
  void ended(const Pending& p);
  void reported(const QString& id, const CloudReport& report);
  void alert(const QString& name, const QString& why) const;

  Ports ports_;
  QHash<QString, Pending> pending_;
  qint64 next_ = 0;
};

}  // namespace skylark::cloud
