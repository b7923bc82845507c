// The message an ".emlx" file holds: exactly the byte count its first line gives, never the
// property list after it. A ".partial.emlx" file lacks the bodies of its larger parts, which lie
// beside it as files (Attachments/<number>/<part>/<name>); they are put back when they are there.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace skylark {

class EmlxReader {
 public:
  static constexpr qint64 kPartCap = qint64(64) << 20;

  struct Result {
    std::optional<QByteArray> message;  // nothing: not an emlx message (or unreadable)
    int missingParts = 0;               // parts of a partial file whose files were not found
  };
  // The file at `path` (".emlx" or ".partial.emlx", any letter case), its bytes already read.
  static Result Read(const QString& path, const QByteArray& file);
  static bool IsPartial(const QString& path);
  static bool IsEmlx(const QString& path);
  // The parts that carry X-Apple-Content-Length and no body, each given the bytes `find` answers
  // for its part number ("2", "1.2"), encoded base64; `missing` counts the parts left without.
  using FindPart = std::function<std::optional<QByteArray>(const QString& part)>;
  static QByteArray Complete(const QByteArray& message, const FindPart& find, int* missing);
};

}  // namespace skylark
