// The composer's drafts: the snapshot, autosave, Save as Draft and the questions on closing.
#include "composer/ComposerController.h"
#include "composer/ComposerParts.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMimeDatabase>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "accounts/AccountModel.h"
#include "accounts/SignatureHtml.h"
#include "accounts/SignatureList.h"
#include "composer/AddressIndex.h"
#include "composer/AttachmentController.h"
#include "composer/InlineImageRefs.h"
#include "core/FileSystemHelper.h"
#include "composer/CompletionController.h"
#include "core/HtmlText.h"
#include "core/KScheduler.h"
#include "core/Localized.h"
#include "core/PasteSanitizer.h"
#include "core/QuillHtml.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/FolderModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/ErrorReport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/mail/MCOAttachment.h"
#include "platform/mail/SLProxy.h"
#include "send/LocalController.h"

namespace skylark {

namespace ct = composer_type;
using namespace composer_parts;

void ComposerController::takeSnapshot(std::function<void(DraftSnapshot)> done) {
  DraftSnapshot s;
  s.rowid = rowid_;
  s.generation = generation_;
  const HeaderSnapshot h = header_ ? header_->snapshot() : HeaderSnapshot{};
  // The identity the composer holds is the one picked; the fields' address only when it names
  // another (fields that know no identity objects).
  std::optional<AccountNameMail> chosen = identity_;
  if (!h.identityAddress.isEmpty() && (!chosen || chosen->mail.compare(h.identityAddress, Qt::CaseInsensitive) != 0))
    if (auto id = identityFor(h.identityAddress, h.identityIsAlias)) chosen = id;
  if (chosen) {
    s.accRowId = chosen->acc ? chosen->acc->rowid() : 0;
    s.identityName = chosen->name;
    s.identityAddress = chosen->mail;
    s.identityIsAlias = chosen->isAlias;
  }
  if (h.recipientsParsed) {
    s.to = h.toAddresses;
    s.cc = h.ccAddresses;
    s.bcc = h.bccAddresses;
    s.pendingTo = h.toInvalid.join(QStringLiteral(", "));
    s.pendingCc = h.ccInvalid.join(QStringLiteral(", "));
    s.pendingBcc = h.bccInvalid.join(QStringLiteral(", "));
  } else {
    const ParsedField to = parseField(h.to), cc = parseField(h.cc), bcc = parseField(h.bcc);
    s.to = to.addresses;
    s.cc = cc.addresses;
    s.bcc = bcc.addresses;
    s.pendingTo = to.pending;
    s.pendingCc = cc.pending;
    s.pendingBcc = bcc.pending;
  }
  s.subject = h.subject;
  s.priority = h.priority;
  s.textOnly = true;
  s.composerType = type_;
  s.repliedByRowid = repliedRowid_;
  s.threadid = threadid_;
  s.inReplyTo = inReplyTo_;
  s.references = references_;
  s.serverDraftMessageId = serverDraftMessageId_;
  s.serverDraftUid = serverDraftUid_;
  // The draft keeps its files in the composer's folder, under that folder's name.
  if (!folder_.isEmpty()) s.signId = QFileInfo(folder_).fileName();
  s.attachmentPaths = attachmentPaths();
  if (!editor_) {
    done(std::move(s));
    return;
  }
  editor_->snapshot([s = std::move(s), done = std::move(done)](BodySnapshot body) mutable {
    s.text = body.text;
    s.html = body.html;
    s.textOnly = !s.html.has_value();
    done(std::move(s));
  });
}

void ComposerController::autosaveTick() {
  // Nothing new, or a save still on its way: the next tick looks again.
  if (!initialized_ || closed_ || sending_ || saving_ || quotePending_ || !edited()) return;
  saveWith(false, {});
}

void ComposerController::SaveDraft(std::function<void(Error)> done) {
  // A draft is saved with its quote.
  std::weak_ptr<ComposerController> later = weak_from_this();
  if (waitForQuote([later, done] {
        if (const auto self = later.lock()) self->SaveDraft(done);
      }))
    return;
  if (header_) header_->setUploading(true);
  std::weak_ptr<ComposerController> weak = weak_from_this();
  saveWith(true, [weak, done = std::move(done)](Error error) {
    const auto self = weak.lock();
    // Every outcome gives the Save button back; a failure also says what went wrong.
    if (self && self->header_) self->header_->setUploading(false);
    if (self && !error.ok() && !self->closed_) self->tell(L("The draft was not saved to the server"), error.description);
    if (done) done(error);
  });
}

void ComposerController::saveWith(bool upload, std::function<void(Error)> done) {
  if (!ports_.outbox) {
    if (done) done(Error(kComposerDomain, 4, L("Drafts cannot be saved here")));
    return;
  }
  if (saving_) {
    // One save at a time: the row of the first is the row of the next.
    std::weak_ptr<ComposerController> weak = weak_from_this();
    KScheduler::shared().after(std::chrono::milliseconds(50), MainQueue::shared(), [weak, upload, done] {
      if (const auto self = weak.lock()) self->saveWith(upload, done);
    });
    return;
  }
  saving_ = true;
  std::shared_ptr<ComposerController> self = shared_from_this();
  takeSnapshot([self, upload, done = std::move(done)](DraftSnapshot snapshot) mutable {
    auto answered = [self, upload, done = std::move(done)](DraftSaved saved) {
      self->saving_ = false;
      if (saved.rowid) self->rowid_ = saved.rowid;
      // The mark clears only when what was committed is what the window holds now. A failed
      // upload may still have committed the row here: it counts as saved locally.
      if (saved.generation > self->savedGeneration_) {
        self->savedGeneration_ = saved.generation;
        self->savedWhere_ = 1;
      }
      if (saved.error.ok()) self->savedWhere_ = upload ? 2 : 1;
      if (done) done(saved.error);
    };
    if (upload) self->ports_.outbox->uploadDraft(std::move(snapshot), std::move(answered));
    else self->ports_.outbox->saveDraft(std::move(snapshot), std::move(answered));
  });
}

void ComposerController::startAutosave() {
  if (autosave_ || closed_) return;
  std::weak_ptr<ComposerController> weak = weak_from_this();
  autosave_ = KScheduler::shared().startTimer(ports_.autosaveInterval, MainQueue::shared(), [weak] {
    if (const auto self = weak.lock()) self->autosaveTick();
  });
}

void ComposerController::stopAutosave() {
  if (autosave_) autosave_->cancel();
  autosave_.reset();
}

// ---- Closing ----

std::optional<ComposerController::CloseCode> ComposerController::closeDecision() const {
  if (discarded_) return CloseCode::Delete;
  if (sent_) return CloseCode::Leave;
  if (!everEdited_ && !restored_) return type_ == ct::kEditDraft ? CloseCode::Leave : CloseCode::Delete;
  if (edited() || savedWhere_ == 1) return std::nullopt;
  return CloseCode::Save;
}

void ComposerController::requestClose(std::function<void(bool)> closing) {
  if (closed_) {
    closing(true);
    return;
  }
  if ((sending_ || sendAsked_) && !closeAfterSend_) {
    // Never a message dropped by its window closing: the close waits for the hand-over.
    closeAfterSend_ = std::move(closing);
    return;
  }
  if (sending_ || sendAsked_ || asking_) {
    closing(false);
    return;
  }
  std::shared_ptr<ComposerController> self = shared_from_this();
  if (waitForQuote([self, closing] { self->requestClose(closing); })) return;
  // Uploads of files shared as links: the user agrees to stop them first, then the draft's question.
  if (stopLinksFirst(closing, [self, closing] { self->requestClose(closing); })) return;
  const auto finish = [self, closing](CloseCode code) {
    self->stopAutosave();
    if (code == CloseCode::Save) {
      self->saveWith(true, [self, closing](Error error) {
        if (error.ok()) {
          self->closed_ = true;
          closing(true);
          return;
        }
        // Never a draft lost without a word: the user decides whether the window goes.
        self->ask(AlertSpec{L("The draft could not be saved"), error.description, {L("Close Anyway"), L("Cancel")}},
                  [self, closing](int answer) {
                    if (answer == 0) self->closed_ = true;
                    else self->startAutosave();
                    closing(answer == 0);
                  });
      });
      return;
    }
    self->closed_ = true;
    if (code == CloseCode::Delete) return self->discardOnceSaved([closing] { closing(true); });
    closing(true);
  };
  if (const auto code = closeDecision()) return finish(*code);
  ask(AlertSpec{L("Do you want to save your draft?"), L("Your draft will be discarded if you don't save it."),
                {L("Save"), L("Cancel"), L("Discard")}},
      [self, closing, finish](int answer) {
        if (answer == 0) return finish(CloseCode::Save);
        if (answer == 2) return finish(CloseCode::Delete);
        closing(false);
      });
}

void ComposerController::discardOnceSaved(std::function<void()> then) {
  if (saving_) {
    // A save on its way names, or makes, the draft's row only when it answers: the discard goes
    // after it, and the window (and a quit waiting for it) only once the discard is handed over.
    std::shared_ptr<ComposerController> self = shared_from_this();
    KScheduler::shared().after(std::chrono::milliseconds(50), MainQueue::shared(), [self, then = std::move(then)] {
      self->discardOnceSaved(then);
    });
    return;
  }
  if (ports_.outbox && rowid_) {
    ports_.outbox->discardDraft(rowid_, savedWhere_ == 2, [](Error error) {
      if (!error.ok()) reportError(error, QStringLiteral("A discarded draft"));
    });
  } else if (!folder_.isEmpty()) {
    // After the copies still on their way, which would otherwise write into it again.
    fileQueue_->async([folder = folder_] { QDir(folder).removeRecursively(); });
  }
  then();
}

void ComposerController::keepAndClose(std::function<void(Error)> done) {
  // The session ends: uploads still running stop, their progress lines leave the body.
  stopLinks();
  if (closed_ || sending_ || !everEdited_ || !edited()) {
    // A send being handed over ends as it would; nothing new is lost otherwise.
    if (!sending_) closed_ = true;
    if (done) done({});
    return;
  }
  stopAutosave();
  std::shared_ptr<ComposerController> self = shared_from_this();
  saveWith(false, [self, done = std::move(done)](Error error) {
    self->closed_ = true;
    if (done) done(error);
  });
}

void ComposerController::discard() {
  discarded_ = true;
  stopLinks();
  if (ports_.close) ports_.close();
}

void ComposerController::ask(const AlertSpec& alert, std::function<void(int)> done) {
  if (!ports_.ask) {
    done(1);  // nobody to ask: the question's refusal
    return;
  }
  asking_ = true;
  std::weak_ptr<ComposerController> weak = weak_from_this();
  ports_.ask(alert, [weak, done = std::move(done)](int answer) {
    if (const auto self = weak.lock()) self->asking_ = false;
    done(answer);
  });
}

void ComposerController::tell(const QString& message, const QString& informative) {
  ask(AlertSpec{message, informative, {L("OK")}}, [](int) {});
}

}  // namespace skylark
