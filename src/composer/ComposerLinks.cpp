// The composer's files shared as links: the flow over the body's elements, the send check's
// question while uploads run, the close's, and files too large for the server offered as links.
#include "composer/ComposerController.h"
#include "composer/ComposerParts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "app/logic/ApplicationServices.h"
#include "composer/AttachmentController.h"
#include "core/KScheduler.h"
#include "core/Localized.h"
#include "model/AttachmentModel.h"
#include "platform/foundation/MainQueue.h"
#include "services/cloud/CloudLinkFlow.h"

namespace skylark {

// What the flow changes in the body goes to the editor while the window has it, and counts as
// an edit, so the draft saved next holds the progress line or the link.
class ComposerController::LinkRelay final : public cloud::EditorLinkPort {
 public:
  // Borrowed, not owned, and null while the editor takes no link elements. Calls are then dropped
  // whole: nothing is written and no edit is counted.
  cloud::EditorLinkPort* target = nullptr;
  std::function<void()> edited;

  void insertElement(const cloud::LinkElement& element) override {
    if (!target) return;
    target->insertElement(element);
    // Reported after the change, so whatever reads the body from here already finds the element in
    // it.
    if (edited) edited();
  }
  void changeElement(const cloud::LinkElement& element) override {
    if (!target) return;
    target->changeElement(element);
    if (edited) edited();
  }
  void removeElement(const QString& id) override {
    if (!target) return;
    target->removeElement(id);
    if (edited) edited();
  }
};

// One relay serves every editor: a later call only changes its target, so a flow that already
// holds the relay writes to the new editor. It has to run before the first share, because the flow
// copies the relay pointer when it is made.
void ComposerController::relayLinks(ComposerEditorPort* editor) {
  if (!linkRelay_) {
    linkRelay_ = std::make_shared<LinkRelay>();
    linkRelay_->edited = [this] {
      if (!closed_) Edited();
    };
  }
  // The cast gives null for a null editor or one that does not implement the link port.
  linkRelay_->target = dynamic_cast<cloud::EditorLinkPort*>(editor);
}

// Empty when no service is linked.
QString ComposerController::linkServiceName() const { return linkServiceNames().value(0); }

QStringList ComposerController::linkServiceNames() const {
  QStringList names;
  if (!ports_.linkServices) return names;
  for (const auto& client : ports_.linkServices()) {
    if (client) names << client->serviceName();
  }
  return names;
}

// True means only that the files were handed to the flow; the uploads end later. An empty
// `service` takes the first linked client, while a name must match exactly. False leaves
// everything as it was.
bool ComposerController::shareAsLinks(const QStringList& paths, const QString& service) {
  if (closed_ || sent_ || paths.isEmpty() || !ports_.linkServices) return false;
  std::shared_ptr<cloud::CloudClient> client;
  for (const auto& linked : ports_.linkServices()) {
    if (linked && (service.isEmpty() || linked->serviceName() == service)) {
      client = linked;
      break;
    }
  }
  if (!client) return false;
  // The flow is made once and kept, so later shares join the same list of pending uploads and use
  // the ports set here.
  if (!links_) {
    cloud::CloudLinkFlow::Ports p;
    p.editor = linkRelay_;
    std::weak_ptr<ComposerController> weak = weak_from_this();
    p.alert = [weak](const QString& title, const QString& why) {
      if (const auto self = weak.lock(); self && !self->closed_) self->tell(title, why);
    };
    // Without a temporary folder the flow gets no `zipFolder` at all.
    if (!ports_.tmpFolder.isEmpty()) {
      // Each archive in a folder of its own below Tmp, so it keeps the folder's name on the
      // server and nothing is ever written beside the user's folder.
      p.zipFolder = [tmp = ports_.tmpFolder, queue = fileQueue_](const QString& folder,
                                                                 std::function<void(const QString&, const QString&)> done) {
        // Zipping a large folder takes time, so it runs on the file queue, and `done` is called
        // back on the main queue. The job holds copies of its values and never touches the
        // controller.
        queue->async([tmp, folder, done = std::move(done)] {
          const QString into = QDir(tmp).filePath(QStringLiteral("link-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
          QString archive, why;
          if (!QDir().mkpath(into)) {
            why = L("The program's temporary folder cannot be written.");
          } else {
            archive = QDir(into).filePath(cloud::CloudLinkFlow::archiveName(folder));
            if (const Error e = ApplicationServices::Zip(folder, archive); !e.ok()) {
              // A failed run may leave half an archive. It is removed, and the empty path tells
              // `done` of the failure, with `why` as its text.
              QFile::remove(archive);
              archive.clear();
              why = e.description;
            }
          }
          MainQueue::shared()->async([done, archive, why] { done(archive, why); });
        });
      };
    }
    links_ = cloud::CloudLinkFlow::create(std::move(p));
  }
  // Names the service of the latest share, for the titles of the questions below.
  linkService_ = client->serviceName();
  links_->shareFiles(client, paths);
  return true;
}

qsizetype ComposerController::pendingLinks() const { return links_ ? links_->pending() : 0; }

QStringList ComposerController::pendingLinkNames() const { return links_ ? links_->pendingNames() : QStringList{}; }

void ComposerController::linksCheck(std::function<void()> next) {
  // With nothing pending, `next` runs before this call returns; otherwise it waits for the answer.
  if (pendingLinks() == 0) return next();
  // The check counts every upload still running, whichever service it goes to.
  std::weak_ptr<ComposerController> weak = weak_from_this();
  ask(AlertSpec{L("Upload in progress on %1").arg(linkService_),
                L("Please wait: %1 is not uploaded yet, and the message would carry its progress line instead of its link.")
                    .arg(pendingLinkNames().join(QStringLiteral(", "))),
                {L("Send Anyway"), L("Cancel")}},
      [weak, next = std::move(next)](int answer) {
        const auto self = weak.lock();
        if (!self) return;
        if (answer == 0) return next();
        self->sendStopped();
      });
}

// False means nothing is pending and neither callback was or will be called, so the caller goes on
// by itself. True means the question is up: `next` follows Stop Uploads, and `closing(false)` any
// other answer.
bool ComposerController::stopLinksFirst(std::function<void(bool)> closing, std::function<void()> next) {
  if (pendingLinks() == 0) return false;
  std::weak_ptr<ComposerController> weak = weak_from_this();
  ask(AlertSpec{L("Upload in progress on %1").arg(linkService_),
                L("Closing the message stops the upload of %1; its link is not written.").arg(pendingLinkNames().join(QStringLiteral(", "))),
                {L("Stop Uploads"), L("Cancel")}},
      [weak, closing = std::move(closing), next = std::move(next)](int answer) {
        const auto self = weak.lock();
        if (!self || answer != 0) return closing(false);
        self->stopLinks();
        next();
      });
  return true;
}

// False also when nothing was ever shared, as there is no flow yet.
bool ComposerController::stopLink(const QString& name) { return links_ && links_->cancel(name); }

void ComposerController::stopLinks() {
  if (links_) links_->cancelAll();
}

void ComposerController::offerAsLinks(quint64 estimate, quint64 limit) {
  const QString service = linkServiceName();
  std::weak_ptr<ComposerController> weak = weak_from_this();
  ask(AlertSpec{tooLargeText(estimate, limit),
                L("The attached files can go as links through your %1 server instead; the message is sent once you send it again.").arg(service),
                {L("Share Files as Links"), L("Cancel")}},
      [weak](int answer) {
        const auto self = weak.lock();
        if (!self) return;
        // This send ends whatever the answer is: even after sharing, the user has to send again.
        self->sendStopped();
        if (answer != 0) return;
        // The external files leave the message: each is moved into a folder of its own below
        // Tmp (its name kept for the server) before its record goes, then uploaded from there.
        QList<AttachmentPtr> records = self->attachments_->arrangedObjects();
        QStringList stored;
        // Keeps one entry per record, empty where there is no path, so index i means the same
        // attachment in both lists on the file queue.
        for (const AttachmentPtr& r : records) stored << (r && r->path() ? *r->path() : QString());
        const QString tmp = self->ports_.tmpFolder;
        self->fileQueue_->async([weak, records, stored, tmp] {
          QStringList moved;
          QList<AttachmentPtr> taken;
          for (qsizetype i = 0; i < records.size(); ++i) {
            const QString from = stored.value(i);
            // Skipped records stay attached: those with no stored path, and those whose path is
            // not an existing file.
            if (from.isEmpty() || tmp.isEmpty() || !QFileInfo(from).isFile()) continue;
            const QString into = QDir(tmp).filePath(QStringLiteral("link-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
            const QString to = QDir(into).filePath(QFileInfo(from).fileName());
            // A rename can fail, for example across volumes, and a copy is then tried. If both
            // fail the attachment stays in the message.
            if (!QDir().mkpath(into) || (!QFile::rename(from, to) && !QFile::copy(from, to))) continue;
            moved << to;
            // Filled in step with `moved`: of three records where the second has no path, both
            // lists hold the first and third, and only those two leave the message.
            taken << records[i];
          }
          MainQueue::shared()->async([weak, moved, taken] {
            const auto self = weak.lock();
            if (!self) return;
            // Records are removed back on the main queue, and only once their files stand in the
            // new place. If none could be moved, the share below gets an empty list and does
            // nothing.
            for (const AttachmentPtr& r : taken) self->attachments_->removeObject(r);
            self->shareAsLinks(moved);
          });
        });
      });
}

}  // namespace skylark
