// The seam between the composer and its body editor: the first content and the text mode going
// in, the body coming out as snapshots, the editor's ready state and its edits coming back. A
// snapshot answers through a callback: an editor on a web page answers later, the plain form at
// once. The plain editor is the first form; the rich editor implements the same pair.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace skylark {

struct EditorContent {
  QString text;          // the first plain body, quotes and signature in place
  int cursor = 0;        // where typing starts
  bool textOnly = true;
  // Where the plain quote (its header and quoted lines) stands in `text`, if anywhere: a rich
  // editor shows `quoteHtml`, the answered message quoted as HTML, in its place (nothing when it
  // is empty). Without it, a rich editor puts `quoteHtml` in place of the text's quoted lines.
  qsizetype quoteFrom = -1;
  qsizetype quoteLength = 0;
  QString quoteHtml;
  // The signature the text ends with (a new message's default); a rich editor keeps it in a
  // block of its own, so that a signature chosen later replaces it there.
  QString signature;
  // The same signature as markup already cleaned of everything a page could run or fetch: a rich
  // editor shows it in the signature's block in place of its text's lines. Empty: the text's.
  QString signatureHtml;
  // The sending account's default family and pixel size for rich text; empty or 0: the editor's.
  QString fontFamily;
  double fontSize = 0;
  // The answered message's own decision let its remote images load; else the quote's are held.
  bool remoteAllowed = false;
  // The message's own HTML body (a draft's, a message sent again): a rich editor writes it as
  // the user's part in place of `text`, which stays its plain form. Empty: none.
  QString bodyHtml;
  // The composer's own folder: the draft's inline images, which a rich editor's page may show.
  QString imageFolder;
  // The sending account's compose format: 0 rich, 1 plain text, 2 Markdown (a rich editor that
  // opens in its Markdown mode).
  int format = 0;
  // The message answers another: a Markdown mode gives the keyboard to its text.
  bool reply = false;
};

struct BodySnapshot {
  QString text;
  std::optional<QString> html;
};

// What the editor calls back (main thread).
class EditorOwner {
 public:
  virtual ~EditorOwner() = default;
  // The first content is in and typing counts from now on.
  virtual void editorReady() = 0;
  virtual void bodyEdited() = 0;
  // Ctrl+Return in the body.
  virtual void sendFromEditor() = 0;
  // An image the user pasted or dropped, kept with the draft as an inline part: from bytes (named
  // after `name`) or a copy of a local file. `done` gets its stored path on the main thread, ""
  // when this owner takes no images. Both return at once: the bytes are written elsewhere.
  virtual void storeInlineImage(const QString& name, const QByteArray& bytes, std::function<void(QString)> done) {
    (void)name, (void)bytes;
    done({});
  }
  virtual void storeInlineImageFile(const QString& path, std::function<void(QString)> done) {
    (void)path;
    done({});
  }
  // A pasted or dropped file that is no inline image, as an attachment; false when this owner
  // takes no attachments (the editor then says so).
  virtual bool attachFile(const QString& path) {
    (void)path;
    return false;
  }
  // The image menu of a draft image: the folder Save Image starts in ("" the desktop's downloads),
  // and Show in Finder through the desktop; false when this owner cannot show files (the editor
  // then says so).
  virtual QString imageSaveFolder() { return {}; }
  virtual bool revealFile(const QString& path) {
    (void)path;
    return false;
  }
  // What a paste or drop did not carry in as the user may have expected (a file too large to be
  // inline became an attachment, a folder or file this owner cannot take was refused).
  virtual void pasteNotice(const QString& message, const QString& detail) { (void)message, (void)detail; }
  // A signature image the page shows, by its address: `done` gets the picture's MIME type and
  // bytes on the main thread, both empty when the address names no image of the sending
  // account's signatures or its file is no usable picture. Returns at once: the file is read
  // elsewhere.
  virtual void signatureImage(const QString& url, std::function<void(const QByteArray& type, const QByteArray& bytes)> done) {
    (void)url;
    done({}, {});
  }
  // The editor entered or left a source mode: 0 plain text, 1 rich text, 2 Markdown, 3 HTML.
  virtual void editorModeChanged(int mode) { (void)mode; }
};

class ComposerEditorPort {
 public:
  virtual ~ComposerEditorPort() = default;
  virtual void setOwner(EditorOwner* owner) = 0;
  virtual void load(const EditorContent& content) = 0;
  virtual bool ready() const = 0;
  virtual void snapshot(std::function<void(BodySnapshot)> done) = 0;
  virtual void setTextOnly(bool textOnly) = 0;
  virtual void focusBody() = 0;
  // Whether the first content may come in two parts: the body is ready for typing with the first
  // part, and the rest (a long quote) is put after it once it is made. An editor that says no is
  // loaded once, whole.
  virtual bool takesContentInParts() const { return false; }
  // The rest of the first content, put after what the body holds; what was typed meanwhile and
  // the cursor stay where they are, and it is no edit.
  virtual void appendFirstContent(const QString& text) { (void)text; }
  // Another signature: the last occurrence of the old one's text becomes the new one's, or the
  // new one goes at the end when the old one is not there. A rich editor writes `nowHtml` (the
  // new one's cleaned markup, as `EditorContent::signatureHtml`) when it is given, and takes the
  // old one's images with it when the old text is all its block holds. One edit like any other.
  virtual void replaceSignature(const QString& old, const QString& now, const QString& nowHtml = {}) {
    (void)old, (void)now, (void)nowHtml;
  }
  // The sending account's rich-text family and pixel size after an identity switch: what the
  // body is written in where the user chose no font of its own. No edit.
  virtual void setAccountFont(const QString& family, double pixelSize) { (void)family, (void)pixelSize; }
  // Make Plain Text: the body becomes its own text alone, and the message plain. False when the
  // editor writes plain text already (nothing changes).
  virtual bool switchToPlainText() { return false; }
};

}  // namespace skylark
