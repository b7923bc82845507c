// The open panel over QFileDialog::open.
#include "platform/ui/KOpenPanel.h"

#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QPointer>

namespace skylark {

QFileDialog* KOpenPanel::begin(QWidget* parent, const Options& o, std::function<void(const QString&)> completion) {
  auto* dialog = new QFileDialog(parent, o.title, o.startFolder.isEmpty() ? QDir::homePath() : o.startFolder);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(o.directories ? QFileDialog::Directory : QFileDialog::ExistingFile);
  if (!o.prompt.isEmpty()) dialog->setLabelText(QFileDialog::Accept, o.prompt);
  if (!o.mimeTypes.isEmpty()) dialog->setMimeTypeFilters(o.mimeTypes);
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
