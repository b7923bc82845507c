// Reading what the compose companion starts with.
#include "ComposeStart.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include "shared/extension_data/ShareRequest.h"

namespace skylark {

QStringList ComposeStart::attached(const QStringList& arguments, const QString& workingDirectory) {
  return ShareRequest::named(arguments, workingDirectory, kAttach);
}

ComposeForm::Setup ComposeStart::read(const QString& exchangeFolder, const QStringList& files, const QByteArray& text) {
  ComposeForm::Setup setup;
  // Without files no request is made and requestFolder stays empty, which tells cancel() that
  // there is nothing to remove.
  if (!files.isEmpty()) {
    const ShareRequest request = ShareRequest::make(QDir(exchangeFolder).filePath(kShareRoot), files, {});
    setup.requestFolder = request.folder;
    setup.attachments = request.files;
    setup.problems = request.problems;
  }
  // The limit counts bytes, so it is applied before decoding.
  setup.body = QString::fromUtf8(text.left(ShareRequest::kMaxText));
  Error error;
  setup.accounts = ExtensionReaders::Accounts(exchangeFolder, &error);
  // A failed account list does not stop the form; the reason joins the other problems in its
  // status line.
  if (!error.ok()) setup.problems << error.description;
  return setup;
}

QByteArray ComposeStart::standardInput() {
  struct stat info {};
  // Terminals, devices such as /dev/null, sockets and a closed descriptor all give an empty text,
  // so a start from a shell does not wait for typing.
  if (::isatty(STDIN_FILENO) || ::fstat(STDIN_FILENO, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode)))
    return {};
  QFile in;
  if (!in.open(STDIN_FILENO, QIODevice::ReadOnly)) return {};
  QByteArray out;
  while (out.size() < ShareRequest::kMaxText) {
    // A pipe may deliver less than asked for, so reading goes on with the remaining allowance
    // until an empty chunk marks the end or an error.
    const QByteArray chunk = in.read(ShareRequest::kMaxText - out.size());
    if (chunk.isEmpty()) break;
    out += chunk;
  }
  return out;
}

}  // namespace skylark
