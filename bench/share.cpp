// A share of three 10-MB files, as `skylark --share` makes it and the program takes it: the
// request folder made with its copies, read back by the program and turned into the new
// message's record with its three files (share_3x10mb_to_composer_ms), against
// anchor_copy_30mb_ms, the same three files copied with QFile::copy into a folder, same run.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "BenchStats.h"
#include "app/logic/ComposerCommands.h"
#include "shared/extension_data/ShareRequest.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"

using namespace skylark;
using namespace skylark::bench;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  QStringList files;
  for (int i = 0; i < 3; ++i) {
    const QString path = dir.filePath(QStringLiteral("part%1.bin").arg(i));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    QByteArray block(1 << 20, char('a' + i));
    for (int m = 0; m < 10; ++m) f.write(block);
    files << path;
  }
  const QString root = dir.filePath(QStringLiteral("SharedData/Share"));
  ComposerCommands commands{ComposerCommands::Hooks{}};
  std::vector<double> anchor, share;
  for (int r = 0; r < 9; ++r) {
    const QString plain = dir.filePath(QStringLiteral("plain%1").arg(r));
    QElapsedTimer t;
    t.start();
    QDir().mkpath(plain);
    for (const QString& f : files) QFile::copy(f, plain + QLatin1Char('/') + QFileInfo(f).fileName());
    anchor.push_back(double(t.nsecsElapsed()) / 1e6);
    t.restart();
    const ShareRequest request = ShareRequest::make(root, files, "Three parts");
    const ShareRequest::Read read = ShareRequest::read(request.folder, root);
    const LightModelPtr message = commands.MessageForFiles(read.files);
    share.push_back(double(t.nsecsElapsed()) / 1e6);
    if (message->extReal()->attachments.get().value_or(QList<AttachmentPtr>()).size() != 3) return 1;
    QDir(plain).removeRecursively();
    QDir(request.folder).removeRecursively();
  }
  std::printf("anchor_copy_30mb_ms: %.2f\n", median(anchor));
  std::printf("share_3x10mb_to_composer_ms: %.2f\n", median(share));
  std::printf("share_limit_ms: %.2f\n", 2 * median(anchor) + 300);
  return 0;
}
