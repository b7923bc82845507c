/*
 * Shows the state of a ForwardDownload and turns clicks into calls on it. The constructor builds
 * the widgets, puts its own callback into the download's `changed` and calls follow once for the
 * state reached so far. Each later notice runs follow again, which redraws the sheet or closes it.
 * The buttons leave the sheet as it is: they call the download, and the sheet waits for the next
 * notice.
 */
#include "app/window/AppForwardSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/logic/ForwardDownload.h"
#include "core/Localized.h"

namespace skylark {

ForwardSheet::ForwardSheet(std::shared_ptr<ForwardDownload> download, QWidget* parent)
    : QDialog(parent), download_(std::move(download)) {
  setObjectName(QStringLiteral("forwardSheet"));
  setWindowTitle(L("Downloading Attachment"));
  // Without a parent there is no window to be modal to, so the whole application is blocked
  // instead.
  setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumWidth(420);
  auto* layout = new QVBoxLayout(this);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("forwardSheetStatus"));
  QFont bold = status_->font();
  bold.setBold(true);
  status_->setFont(bold);
  status_->setWordWrap(true);
  files_ = new QLabel(this);
  files_->setObjectName(QStringLiteral("forwardSheetFiles"));
  files_->setWordWrap(true);
  // Names come from mail: shown as text, never as markup.
  files_->setTextFormat(Qt::PlainText);
  status_->setTextFormat(Qt::PlainText);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 0);  // moving while the files come
  bar_->setTextVisible(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  without_ = new QPushButton(L("Forward without them"), this);
  without_->setObjectName(QStringLiteral("forwardWithout"));
  cancel_ = new QPushButton(L("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("forwardCancel"));
  buttons->addWidget(without_);
  buttons->addWidget(cancel_);
  layout->addWidget(status_);
  layout->addWidget(files_);
  layout->addWidget(bar_);
  layout->addLayout(buttons);
  connect(without_, &QPushButton::clicked, this, [this] { download_->forwardWithout(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { download_->cancel(); });
  QPointer<ForwardSheet> self(this);
  // The download is shared and may outlive the sheet. The guarded pointer turns null with the
  // sheet, so a late notice does nothing.
  download_->changed = [self] {
    if (self) self->follow();
  };
  follow();
}

ForwardSheet::~ForwardSheet() {
  if (download_) download_->changed = {};
}

void ForwardSheet::follow() {
  using State = ForwardDownload::State;
  const State state = download_->state();
  if (state == State::Forwarded || state == State::Cancelled) {
    // The sheet goes; Cancel has stopped a download still under way.
    if (state == State::Cancelled) download_->changed = {};
    close();
    return;
  }
  status_->setText(download_->statusText());
  const bool missing = state == State::Missing;
  // While files are missing the explanation stands here, and the names are left to the download's
  // status text.
  files_->setText(missing ? L("Forward the message without them, or cancel and try again later.") : download_->files().join(u'\n'));
  bar_->setVisible(!missing);
  without_->setVisible(missing);
  // Enter then chooses to forward without the files.
  if (missing) without_->setDefault(true);
}

ForwardSheet* openForwardSheet(const std::shared_ptr<ForwardDownload>& download, QWidget* parent) {
  if (!download) return nullptr;
  auto* sheet = new ForwardSheet(download, parent);
  // Shown before the download starts: if start ends at once, follow closes a sheet that is already
  // open, and no later open() brings it back.
  sheet->open();
  download->start();
  return sheet;
}

}  // namespace skylark
