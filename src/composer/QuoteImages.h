// The pictures a reply's or forward's quote names by "cid:": each one the answered message carries
// is copied into the composer's folder and named by the editor's image address, so the composer
// draws it and it leaves as a related part under its own Content-ID; one whose part cannot be had
// is taken out, its alt text left in its place. A quote never keeps a "cid:" it does not carry.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace skylark {

class AttachmentModel;

struct QuoteImage {
  QString path;         // the copy in the composer's folder
  QString sourcePath;   // the answered message's part it was copied from
  QString fileName;
  QString contentType;
  QString contentId;    // as the quote named it, without brackets
};

struct QuoteImagesTaken {
  QString html;
  QList<QuoteImage> images;
  int removed = 0;      // pictures without their part, taken out
};

class QuoteImages {
 public:
  // The editor's image address the quote is given before its editor knows its own host; the
  // editor puts its host in place of this one.
  static constexpr char kAnyHost[] = "skylark-edit://quote/img/";

  // Off the main thread (it copies files). `folder` is the composer's Attachments folder, made
  // when a picture goes into it.
  static QuoteImagesTaken take(const QString& quoteHtml, const QList<std::shared_ptr<AttachmentModel>>& parts,
                               const QString& folder);
  // The Content-ID a "cid:" address names, as parts are matched by it.
  static QString contentIdOf(const QString& cidUrl);
};

}  // namespace skylark
