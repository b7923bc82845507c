// The open panel over QFileDialog::open.
#include "platform/ui/KOpenPanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPointer>

namespace skylark {

namespace {

// One filter per type, and before them one of every type at once, chosen: the panel opens showing
// every file it can take, not only those of the first type in the list.
void setTypeFilters(QFileDialog* dialog, const QStringList& mimeTypes) {
  dialog->setMimeTypeFilters(mimeTypes);
  if (mimeTypes.size() < 2) return;
  const QMimeDatabase db;
  QStringList patterns;
  for (const QString& name : mimeTypes) {
    const QMimeType type = db.mimeTypeForName(name);
    if (type.isValid()) patterns << type.globPatterns();
  }
  patterns.removeDuplicates();
  if (patterns.isEmpty()) return;
  QStringList filters = dialog->nameFilters();
  filters.prepend(QCoreApplication::translate("KOpenPanel", "All Supported Files (%1)").arg(patterns.join(QLatin1Char(' '))));
  dialog->setNameFilters(filters);
  dialog->selectNameFilter(filters.first());
}

}  // namespace

QFileDialog* KOpenPanel::begin(QWidget* parent, const Options& o, std::function<void(const QString&)> completion) {
  auto* dialog = new QFileDialog(parent, o.title, o.startFolder.isEmpty() ? QDir::homePath() : o.startFolder);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(o.directories ? QFileDialog::Directory : QFileDialog::ExistingFile);
  if (!o.prompt.isEmpty()) dialog->setLabelText(QFileDialog::Accept, o.prompt);
  if (!o.mimeTypes.isEmpty()) setTypeFilters(dialog, o.mimeTypes);
  auto answered = std::make_shared<bool>(false);
  auto answer = [answered, completion = std::move(completion)](const QString& path) {
    if (*answered) return;
    *answered = true;
    if (completion) completion(path);
  };
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, answer);
  QObject::connect(dialog, &QFileDialog::rejected, dialog, [answer] { answer(QString()); });
  dialog->open();
  return dialog;
}

QStringList KOpenPanel::imageMimeTypes() {
  QStringList out;
  for (const QByteArray& type : QImageReader::supportedMimeTypes()) out << QString::fromLatin1(type);
  return out;
}

}  // namespace skylark
