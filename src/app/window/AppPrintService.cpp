#include "app/window/AppPrintService.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>

#include "accounts/AccountModel.h"
#include "core/Datex.h"
#include "model/AddressModel.h"
#include "model/LightModel.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SafePath.h"

namespace skylark {

namespace {

// The job between its gathering and its print: what the controller hands back to runPrint.
struct PrintJob {
  PrintView::Message message;
};

void systemDialog(QPrinter& printer, const QString& title, std::function<void(bool)> chosen) {
  QWidget* parent = QApplication::activeWindow();
  auto* dialog = new QPrintDialog(&printer, parent);
  dialog->setWindowTitle(title.isEmpty() ? QObject::tr("Print") : QObject::tr("Print “%1”").arg(title));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Shown without a nested event loop: the answer comes back through `finished`.
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [chosen = std::move(chosen)](int result) { chosen(result == QDialog::Accepted); });
  dialog->open();
}

}  // namespace

std::shared_ptr<AppPrintService> AppPrintService::create(Hooks hooks, std::shared_ptr<MailWebProfile> web) {
  return std::shared_ptr<AppPrintService>(new AppPrintService(std::move(hooks), std::move(web)));
}

AppPrintService::AppPrintService(Hooks hooks, std::shared_ptr<MailWebProfile> web) : hooks_(std::move(hooks)), web_(std::move(web)) {
  if (!hooks_.choosePrinter) hooks_.choosePrinter = systemDialog;
}

AppPrintService::~AppPrintService() = default;

PrintView::Message AppPrintService::gather(const LightModelPtr& message, bool remoteAllowed) {
  PrintView::Message m;
  if (!message) return m;
  m.subject = message->subjectString();
  m.sender = message->GetSender();
  m.receivers = message->GetReceiver();
  m.date = Datex::sharedDate().RightDateExt(message->senderDate());
  m.displayHtml = message->Contentx();
  const AccountPtr account = message->acc();
  m.account = account ? account->rowid() : 0;
  m.row = message->rowid();
  m.remoteAllowed = remoteAllowed;
  return m;
}

void AppPrintService::Populate(const LightModelPtr& message) {
  if (!message) return;
  if (busy_) {
    if (hooks_.alert) hooks_.alert(QObject::tr("A message is being printed"), QObject::tr("Try again once it is done."));
    return;
  }
  busy_ = true;
  std::weak_ptr<AppPrintService> weak = weak_from_this();
  // The body and the sender are read from the store: never on the main thread.
  ConcurrentQueue::global(QueuePriority::High)->async([weak, message] {
    auto job = std::make_shared<PrintJob>();
    job->message = gather(message, false);
    const AddressPtr sender = message->addr();
    const QString senderMail = sender ? sender->mail().value_or(QString()) : QString();
    MainQueue::shared()->async([weak, job, message, senderMail] {
      const auto self = weak.lock();
      if (!self) return;
      // The decision is the reading pane's, taken here on the main thread like its own.
      job->message.remoteAllowed = self->hooks_.remoteAllowed && self->hooks_.remoteAllowed(message, senderMail);
      if (!self->hooks_.printMessageView) {
        self->finish(false, QObject::tr("nothing is connected to print it"));
        return;
      }
      self->hooks_.printMessageView(job, job->message.subject);
    });
  });
}

void AppPrintService::runPrint(const std::shared_ptr<void>& job, const PrintSettings&, const QString& jobTitle) {
  // The controller calls this under its print lock: the dialog comes on the next turn, so the
  // lock is free again before anything else can ask for a print.
  std::weak_ptr<AppPrintService> weak = weak_from_this();
  MainQueue::shared()->async([weak, job, jobTitle] {
    if (const auto self = weak.lock()) self->choose(job, jobTitle);
  });
}

void AppPrintService::choose(const std::shared_ptr<void>& job, const QString& title) {
  if (!job) {
    finish(false, QObject::tr("the message could not be read"));
    return;
  }
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // The dialog offers the document's name as the PDF's file name: the subject comes from mail,
  // so it goes in as one safe path component (no folders, no "..", no control characters).
  printer_->setDocName(SafePathComponent(title, 120));
  std::weak_ptr<AppPrintService> weak = weak_from_this();
  hooks_.choosePrinter(*printer_, title, [weak, job](bool chosen) {
    const auto self = weak.lock();
    if (!self) return;
    if (!chosen) {
      // The user's own choice: nothing to tell.
      self->printer_.reset();
      self->busy_ = false;
      return;
    }
    self->start(job);
  });
}

void AppPrintService::start(const std::shared_ptr<void>& job) {
  const auto* j = static_cast<const PrintJob*>(job.get());
  if (!view_) {
    view_ = std::make_unique<PrintView>(web_);
    QObject::connect(view_.get(), &PrintView::finished, view_.get(),
                     [this](bool ok, const QString& error) { finish(ok, error); });
  }
  const bool toPdf = printer_->outputFormat() == QPrinter::PdfFormat && !printer_->outputFileName().isEmpty();
  const QString pdf = toPdf ? printer_->outputFileName() : QString();
  if (!view_->Populate(j->message, pdf, toPdf ? nullptr : printer_.get()))
    finish(false, QObject::tr("another print is under way"));
}

void AppPrintService::finish(bool ok, const QString& error) {
  busy_ = false;
  printer_.reset();
  if (ok) {
    if (hooks_.printed) hooks_.printed();
    return;
  }
  if (hooks_.alert) hooks_.alert(QObject::tr("The message could not be printed"), error);
}

}  // namespace skylark
