// The proposed files' bar.
#include "composer/view/ComposerProposalBar.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/Localized.h"

namespace skylark {

// Builds one row per proposed file, each with a label and an Ignore button; Attach is offered only
// where no refusal came with the file. Both buttons end in `remove`, so a row goes once it is
// answered. With no files the bar is hidden.
ComposerProposalBar::ComposerProposalBar(QList<ProposedFile> files, std::function<void(const QString& path)> attach,
                                         QWidget* parent)
    : QWidget(parent), attach_(std::move(attach)) {
  setObjectName(QStringLiteral("composerProposalBar"));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(255, 248, 220));
  setPalette(p);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 4, 10, 4);
  layout->setSpacing(2);
  for (const ProposedFile& file : files) {
    Row row;
    row.file = file;
    row.box = new QWidget(this);
    auto* line = new QHBoxLayout(row.box);
    line->setContentsMargins(0, 0, 0, 0);
    const QString local = file.path.startsWith(QLatin1String("file:")) ? QUrl(file.path).toLocalFile() : file.path;
    // A path ending in a slash has no file name, so the whole path is shown instead.
    const QString name = QFileInfo(local).fileName().isEmpty() ? local : QFileInfo(local).fileName();
    // Plain text: the names come from a link.
    row.label = new QLabel(this);
    row.label->setTextFormat(Qt::PlainText);
    row.label->setToolTip(QString());
    row.label->setText(file.refusal.isEmpty() ? L("A link asks to attach \u201c%1\u201d (%2).").arg(name, local)
                                              : L("Not attached: \u201c%1\u201d: %2").arg(name, file.refusal));
    row.label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(row.label, 1);
    if (file.refusal.isEmpty()) {
      row.attach = new QPushButton(L("Attach"), row.box);
      line->addWidget(row.attach);
      // Captured instead of the row's index, which shifts as other rows are removed.
      QWidget* box = row.box;
      connect(row.attach, &QPushButton::clicked, this, [this, box, local] {
        if (attach_) attach_(local);
        remove(box);
      });
    }
    row.ignore = new QPushButton(L("Ignore"), row.box);
    line->addWidget(row.ignore);
    QWidget* box = row.box;
    connect(row.ignore, &QPushButton::clicked, this, [this, box] { remove(box); });
    layout->addWidget(row.box);
    rows_.append(row);
  }
  setVisible(!rows_.isEmpty());
}

void ComposerProposalBar::remove(QWidget* box) {
  for (qsizetype i = 0; i < rows_.size(); ++i) {
    if (rows_[i].box != box) continue;
    rows_.removeAt(i);
    box->hide();
    // This runs inside the click of a button in `box`, so the widget may only be deleted once
    // control is back in the event loop.
    box->deleteLater();
    break;
  }
  if (rows_.isEmpty()) hide();
  emit answered();
}

}  // namespace skylark
