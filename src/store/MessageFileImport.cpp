// Dropped ".eml" and ".emlx" message files.
#include "store/MessageFileImport.h"

#include <QFile>
#include <QFileInfo>

#include "core/LogSink.h"

namespace skylark {

// Works on bytes alone, so NormalizeEmlx can pass it a file already read. "5\nHello" followed by a
// property list has its line end at 1, starts at 2 and gives "Hello".
std::optional<QByteArray> MessageFileImport::MessageOfEmlx(const QByteArray& file) {
  // The count line: digits (blanks around them allowed), ending in LF or CR LF, within the
  // first 20 bytes.
  const qsizetype lineEnd = file.left(20).indexOf('\n');
  if (lineEnd < 0) return std::nullopt;
  const QByteArray line = file.left(lineEnd).trimmed();
  bool ok = false;
  const qint64 count = line.toLongLong(&ok);
  // toLongLong accepts a sign, so the sign tests turn away "+5" and also "-0", which the test for
  // a negative count would let through. An empty line fails through `ok`.
  if (!ok || count < 0 || line.startsWith('+') || line.startsWith('-')) return std::nullopt;
  const qsizetype start = lineEnd + 1;
  // Compared by subtraction, because adding `start` to a count near the qint64 limit would
  // overflow.
  if (count > file.size() - start) return std::nullopt;
  return file.mid(start, count);
}

std::optional<QByteArray> MessageFileImport::NormalizeEmlx(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    SystemLog(kLogWordError, QStringLiteral("acceptDrop %1 %2").arg(path, file.errorString()));
    return std::nullopt;
  }
  QByteArray data;
  if (const qint64 size = file.size(); size > 0) {
    if (uchar* mapped = file.map(0, size)) {
      // This constructor copies the bytes, which must happen before the unmap makes the pointer
      // invalid.
      data = QByteArray(reinterpret_cast<const char*>(mapped), size);
      file.unmap(mapped);
    } else {
      data = file.readAll();
    }
  }
  // readAll reports a failure only through the file's error state; its bytes alone could pass for
  // a short or empty message.
  if (file.error() != QFileDevice::NoError) {
    SystemLog(kLogWordError, QStringLiteral("acceptDrop %1 %2").arg(path, file.errorString()));
    return std::nullopt;
  }
  if (QFileInfo(path).suffix().compare(QLatin1String("emlx"), Qt::CaseInsensitive) == 0) return MessageOfEmlx(data);
  return data;
}

bool MessageFileImport::ImportPath(const QString& path, const FolderPtr& folder, const ImportData& importData) {
  const auto data = NormalizeEmlx(path);
  // An empty message still counts as data and reaches the callback; only a missing optional or a
  // missing callback ends here.
  if (!data || !importData) return false;
  return importData(*data, folder);
}

}  // namespace skylark
