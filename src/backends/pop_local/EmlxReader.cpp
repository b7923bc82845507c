// Emlx files: the counted message, and the parts of a partial one put back from their files.
#include "backends/pop_local/EmlxReader.h"

#include <QDir>
#include <QFileInfo>

#include "store/MessageFileImport.h"

namespace skylark {

namespace {

// Bounds the recursion in completePart: the message itself is depth 0, and a part nested deeper
// than 32 is handed back unchanged.
constexpr int kDepthCap = 32;

// head followed by body is the input byte for byte, so a part can be put together again without
// loss.
struct Part {
  QByteArray head;  // the header lines with their line ends, and the blank line
  QByteArray body;
};

// Cuts at the first blank line, whichever line end it uses. "A: b\n\nhi" has lf = 4, so cut = 5
// and skip = 1: the head is "A: b\n\n" and the body "hi".
Part splitPart(const QByteArray& data) {
  qsizetype cut = -1, skip = 0;
  // Data that opens with a blank line has no fields; its head is that line end alone.
  if (data.startsWith("\n")) {
    cut = 0;
    skip = 1;
  } else if (data.startsWith("\r\n")) {
    cut = 0;
    skip = 2;
  } else {
    const qsizetype lf = data.indexOf("\n\n"), crlf = data.indexOf("\r\n\r\n");
    if (crlf >= 0 && (lf < 0 || crlf < lf)) {
      cut = crlf + 2;
      skip = 2;
    } else if (lf >= 0) {
      cut = lf + 1;
      skip = 1;
    }
  }
  // Without a blank line everything is head. This happens to a bodiless part when the line end
  // that completePart leaves to the delimiter was its blank line.
  if (cut < 0) return {data, {}};
  return {data.left(cut + skip), data.mid(cut + skip)};
}

// The unfolded value of the header field, or nothing.
std::optional<QByteArray> field(const QByteArray& head, const QByteArray& name) {
  const QList<QByteArray> lines = head.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QByteArray& l = lines[i];
    // The colon must follow the name directly, so a longer field name with the same start does not
    // match. The first matching field wins.
    if (l.size() <= name.size() || l[name.size()] != ':' || qstrnicmp(l.constData(), name.constData(), name.size()) != 0) continue;
    QByteArray v = l.mid(name.size() + 1);
    // Continuation lines keep their leading blank, and a CR before the fold stays inside the
    // value; only the two ends are trimmed.
    for (qsizetype j = i + 1; j < lines.size() && (lines[j].startsWith(' ') || lines[j].startsWith('\t')); ++j) v += lines[j];
    return v.trimmed();
  }
  return std::nullopt;
}

// The lower-case copies serve the search only. The boundary is cut from the original value, since
// its letter case counts when delimiters are compared. An empty result makes completePart treat
// the data as a single part.
QByteArray boundaryOf(const QByteArray& head) {
  const auto type = field(head, "Content-Type");
  if (!type || !type->toLower().startsWith("multipart/")) return {};
  const qsizetype at = type->toLower().indexOf("boundary=");
  if (at < 0) return {};
  QByteArray b = type->mid(at + 9);
  if (b.startsWith('"')) {
    // A quoted boundary may hold a semicolon, so it ends at the closing quote; without one there
    // is no boundary.
    const qsizetype end = b.indexOf('"', 1);
    return end > 0 ? b.mid(1, end - 1) : QByteArray();
  }
  const qsizetype end = b.indexOf(';');
  return (end >= 0 ? b.left(end) : b).trimmed();
}

// The head without the fields named, the encoding set to base64.
QByteArray base64Head(const QByteArray& head) {
  const bool crlf = head.contains("\r\n");
  QList<QByteArray> kept;
  bool dropping = false;
  for (const QByteArray& l : head.split('\n')) {
    const QByteArray t = l.trimmed();
    // Blank lines are left out here because the one that ends the head is written again after the
    // new encoding field.
    if (t.isEmpty()) continue;
    if (l.startsWith(' ') || l.startsWith('\t')) {
      if (!dropping) kept << l;
      continue;
    }
    const QByteArray lower = l.toLower();
    // Continuation lines follow the field they belong to, so dropping stays set until the next
    // field starts.
    dropping = lower.startsWith("content-transfer-encoding:") || lower.startsWith("x-apple-content-length:");
    if (!dropping) kept << l;
  }
  const QByteArray eol = crlf ? "\r\n" : "\n";
  QByteArray out;
  for (QByteArray l : kept) {
    if (l.endsWith('\r')) l.chop(1);
    out += l + eol;
  }
  out += "Content-Transfer-Encoding: base64" + eol + eol;
  return out;
}

// 100 bytes become 136 base64 characters, written as lines of 76 and 60. The reserve allows two
// line-end bytes for every 76 characters.
QByteArray base64Lines(const QByteArray& data, bool crlf) {
  const QByteArray b = data.toBase64();
  QByteArray out;
  out.reserve(b.size() + b.size() / 38 + 2);
  for (qsizetype i = 0; i < b.size(); i += 76) out += b.mid(i, 76) + (crlf ? "\r\n" : "\n");
  return out;
}

// Rebuilds the data around its delimiters and calls itself for each part between two of them,
// passing down the part number. Parts that need nothing come back as they were, so the rest of the
// message keeps its bytes.
QByteArray completePart(const QByteArray& data, const QString& number, const EmlxReader::FindPart& find, int* missing, int depth) {
  if (depth > kDepthCap) return data;
  const Part part = splitPart(data);
  const QByteArray boundary = boundaryOf(part.head);
  if (!boundary.isEmpty()) {
    // The body as delimiter lines and what lies between them; only the parts change.
    const QByteArray delimiter = "--" + boundary;
    QByteArray out = part.head;
    qsizetype pos = 0;
    int index = 0;
    const QByteArray& body = part.body;
    for (;;) {
      // A delimiter counts only at the start of a line; the inner loop passes over the same text
      // found within one.
      qsizetype at = body.indexOf(delimiter, pos);
      while (at > 0 && body[at - 1] != '\n') at = body.indexOf(delimiter, at + 1);
      // With no further delimiter, the remainder is copied as it stands.
      if (at < 0) {
        out += body.mid(pos);
        break;
      }
      const QByteArray between = body.mid(pos, at - pos);
      if (index == 0) {
        out += between;  // the preamble
      } else {
        // The line end before a delimiter belongs to it.
        qsizetype keep = between.size();
        // The line end is held back from the part and added after it, so a filled-in body cannot
        // run into the delimiter.
        if (between.endsWith("\r\n")) keep -= 2;
        else if (between.endsWith('\n')) keep -= 1;
        // Numbers start at 1, as index 0 is the preamble. The second part of the message is "2",
        // and the first part inside that one is "2.1".
        const QString sub = number.isEmpty() ? QString::number(index) : number + QLatin1Char('.') + QString::number(index);
        out += completePart(between.left(keep), sub, find, missing, depth + 1) + between.mid(keep);
      }
      const qsizetype lineEnd = body.indexOf('\n', at);
      const QByteArray line = body.mid(at, lineEnd < 0 ? -1 : lineEnd - at + 1);
      out += line;
      pos = lineEnd < 0 ? body.size() : lineEnd + 1;
      ++index;
      // After the closing delimiter comes the epilogue, which is copied and not searched for
      // parts.
      if (line.trimmed() == delimiter + "--") {
        out += body.mid(pos);
        break;
      }
    }
    return out;
  }
  // Both signs are needed: a part that has the field but also a body already holds its content and
  // is left alone.
  if (!field(part.head, "X-Apple-Content-Length") || !part.body.trimmed().isEmpty()) return data;
  // A message that is not multipart has an empty number and is asked for as part "1".
  const std::optional<QByteArray> bytes = find(number.isEmpty() ? QStringLiteral("1") : number);
  if (!bytes) {
    // The part keeps its original head and empty body, so the message stays readable without it.
    ++*missing;
    return data;
  }
  // The new head names base64 whatever encoding the part had, because the file's bytes are encoded
  // afresh here.
  return base64Head(part.head) + base64Lines(*bytes, part.head.contains("\r\n"));
}

}  // namespace

bool EmlxReader::IsEmlx(const QString& path) { return path.endsWith(QLatin1String(".emlx"), Qt::CaseInsensitive); }

// A partial file also passes IsEmlx, since its name ends in ".emlx" too.
bool EmlxReader::IsPartial(const QString& path) { return path.endsWith(QLatin1String(".partial.emlx"), Qt::CaseInsensitive); }

QByteArray EmlxReader::Complete(const QByteArray& message, const FindPart& find, int* missing) {
  // Stands in for the counter when the caller passes null, so completePart can count without a
  // check.
  int none = 0;
  return completePart(message, QString(), find, missing ? missing : &none, 0);
}

EmlxReader::Result EmlxReader::Read(const QString& path, const QByteArray& file) {
  Result r;
  r.message = MessageFileImport::MessageOfEmlx(file);
  // Only a partial file has its parts looked up; any other message is returned as it was read.
  if (!r.message || !IsPartial(path)) return r;
  // 123.partial.emlx in …/Messages keeps its parts in …/Attachments/123/<part>/.
  const QFileInfo info(path);
  const QString number = info.fileName().section(QLatin1Char('.'), 0, 0);
  // The folder beside the file's own folder is tried before one inside it.
  QStringList roots = {info.dir().filePath(QStringLiteral("../Attachments/") + number),
                       info.dir().filePath(QStringLiteral("Attachments/") + number)};
  const FindPart find = [roots](const QString& part) -> std::optional<QByteArray> {
    for (const QString& root : roots) {
      const QDir dir(root + QLatin1Char('/') + part);
      const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
      for (const QFileInfo& f : files) {
        // Files come in name order, and the first that is no symbolic link, is within kPartCap and
        // opens gives the part. If none does in either root, the part counts as missing.
        if (f.isSymLink() || f.size() > kPartCap) continue;
        QFile in(f.filePath());
        if (in.open(QIODevice::ReadOnly)) return in.readAll();
      }
    }
    return std::nullopt;
  };
  r.message = Complete(*r.message, find, &r.missingParts);
  return r;
}

}  // namespace skylark
