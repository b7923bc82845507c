// The rich body editor: our own document on the mail profile (JavaScript off in the page), whose
// body is not editable but holds three editing hosts, the user's part, the signature and the
// quote. Our script runs only in the isolated world, and every change the user may undo goes
// through execCommand, so the engine's own undo stack holds it. Edits come back as the document's
// title, which our script sets on each input: the page cannot speak to us itself. Main thread.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWebEngineView>

class QMimeData;

#include <functional>
#include <memory>
#include <vector>

#include "composer/ComposerEditorPort.h"
#include "platform/foundation/Error.h"
#include "platform/ui/KMenu.h"
#include "platform/ui/KResponder.h"
#include "platform/web/HtmlPrepass.h"
#include "platform/web/PolicyPage.h"
#include "services/cloud/EditorLinkPort.h"

namespace skylark {

class EditorFind;
class MailWebProfile;
class SerialQueue;


class EditorWebView final : public QWebEngineView, public ComposerEditorPort, public cloud::EditorLinkPort, public KMenuValidator {
  Q_OBJECT
 public:
  // The toolbar's and the menus' formatting commands, each one execCommand.
  enum class Command { Bold, Italic, Underline, Strike, AlignLeft, AlignCenter, AlignJustified, AlignRight,
                       Indent, Outdent, BulletList, NumberedList, RemoveFormat, Undo, Redo };

  // Its pages are of `web`'s profile, their documents served by its editor scheme.
  explicit EditorWebView(std::shared_ptr<MailWebProfile> web, QWidget* parent = nullptr);
  ~EditorWebView() override;

  void setOwner(EditorOwner* owner) override { owner_ = owner; }
  const std::shared_ptr<MailWebProfile>& web() const { return web_; }
  // Makes the page and its renderer now, on a blank document, so that the first load() is a
  // navigation in a running renderer rather than a new page's start. With
  // `documentWaitsForBlank`, a document given once the blank's load has started waits for that
  // load to end (a load of a page that is shown), so the document's own end is reported; else
  // it takes the blank's place at once (a spare, never shown, whose renderer may still start).
  void warm(bool documentWaitsForBlank = false);
  bool warmed() const { return warmed_; }
  void load(const EditorContent& content) override;
  bool ready() const override { return ready_; }
  // The text as the user sees it and the clean HTML of the three hosts.
  void snapshot(std::function<void(BodySnapshot)> done) override;
  void setTextOnly(bool textOnly) override { textOnly_ = textOnly; }
  void focusBody() override;
  // The last occurrence of the old signature's text becomes the new one's, by one undoable edit;
  // the new one goes at the end of the user's part when the old one is not there.
  void replaceSignature(const QString& old, const QString& now, const QString& nowHtml = {}) override;
  // A shared file's progress line or link, built in the page from its text and attributes only.
  void insertElement(const cloud::LinkElement& element) override;
  void changeElement(const cloud::LinkElement& element) override;
  void removeElement(const QString& id) override;
  // The body's text, escaped, becomes its only content on a page of its own, and the message
  // plain; the page before is kept whole, for the undo that gives it back as it was.
  bool switchToPlainText() override;
  bool textOnly() const { return textOnly_; }
  // Edit ▸ Undo and Redo in the body: the page's own steps first; with none left after the
  // plain-text switch, Undo gives the HTML page back ("Switch to Html"). `done` once it is done.
  Q_INVOKABLE void undo() { undoStep({}); }
  Q_INVOKABLE void redo() { run(Command::Redo); }
  void undoStep(std::function<void()> done);
  // What Undo would take back when the page has no steps of its own.
  QString undoName() const;
  // Edit ▸ Undo is named after the plain-text switch when that is what it takes back next.
  bool validateMenuItem(const KMenuItem& item) override;

  // Runs one command on the selection; `done` once the page has done it.
  void run(Command command, std::function<void()> done = {});
  // The commands that take a value: one of execCommand's seven sizes ("1" to "7"), a family.
  // The colour of the text, as "#rrggbb".
  enum class ValueCommand { FontSize, FontName, ForeColor };
  void runWithValue(ValueCommand command, const QString& value, std::function<void()> done = {});
  // The selection becomes a link to `address` (http, https, mailto or ftp; others are refused);
  // with nothing selected, the address goes in at the caret as its own link text.
  void insertLink(const QString& address, std::function<void()> done = {});
  // Quotes, each one undoable step: the selection in a quote; the selection, or else the caret's
  // line, one level deeper; one level less at the caret (nothing outside a quote); Return in a
  // quote, which breaks it around an empty paragraph for an answer.
  enum class QuoteCommand { QuoteSelection, IncreaseQuote, DecreaseQuote, BreakQuote };
  void runQuote(QuoteCommand command, std::function<void()> done = {});
  // Whether the caret stood inside a quote at the last state asked for.
  bool caretInQuote() const { return inQuote_; }
  // Find in the body, for the find bar.
  EditorFind* find();
  // The context menu's suggestions for the word under it; applying one replaces it, undoably.
  QStringList spellingSuggestions() const;
  void replaceMisspelledWord(const QString& word);
  // The context menu while it is open (tests choose in it).
  KMenu* contextMenu() const { return menu_; }
  // The first web address in the selection, "" when there is none: what the link sheet offers.
  void suggestedLink(std::function<void(const QString&)> done);
  // The body's HTML without our editing attributes, held image sources given back.
  void finalHtml(std::function<void(const QString&)> done);
  // The same with held sources still held: the body as this editor's own page may show it again.
  void keptHtml(std::function<void(const QString&)> done);
  // The source modes' body: `html` (sanitised by the caller) becomes the whole content in place,
  // the signature and the quote inside it; an edit. Whether the body is still what that left;
  // whether the user may type into it.
  void replaceContent(const QString& html, std::function<void()> done = {});
  void unchangedSinceReplace(std::function<void(bool)> done);
  // A rendered Markdown body brought up to date in place: each op names a Markdown block (0 the
  // one above the kept body, 2 the one below), the first child replaced, how many, and the new
  // markup. `done(false)` when the body is not such a render any more.
  struct Patch {
    int part = 0;
    int from = 0;
    int remove = 0;
    QString html;
  };
  void patchContent(const std::vector<Patch>& patches, std::function<void(bool)> done);
  void setEditable(bool on, std::function<void()> done = {});
  // Runs before the body is read for a snapshot or the final HTML: a source mode puts what its
  // text holds into the body first, then calls on.
  void setReadHook(std::function<void(std::function<void()>)> hook) { readHook_ = std::move(hook); }
  // The first content's compose format (0 rich, 1 plain text, 2 Markdown) and whether it answers
  // a message.
  int format() const { return format_; }
  bool isReply() const { return reply_; }
  EditorOwner* owner() const { return owner_; }
  // What the window adds to the body's context menu (the source sheet's item), and the menu last
  // shown (tests choose in it).
  void setContextMenuAdditions(std::function<void(QMenu*)> add) { menuAdditions_ = std::move(add); }
  QMenu* lastContextMenu() const { return lastMenu_; }
  // The commands in effect at the caret (bold, italic, underline...), as the toolbar shows them.
  void state(std::function<void(const QStringList&)> done);
  PolicyPage* policyPage() const { return page_; }
  // The account's default family and pixel size, for the next load.
  void setDefaultFont(const QString& family, double pixelSize) {
    fontFamily_ = family;
    fontSize_ = pixelSize;
  }
  // The same on the page shown now (an identity switch): the text with no font of its own takes it.
  void setAccountFont(const QString& family, double pixelSize) override;
  // The draft's inline images, served to the next load's page from this folder alone.
  void setImageFolder(const QString& folder) { imageFolder_ = folder; }
  // The family and pixel size the body is written in where nothing else is applied.
  QString fontFamily() const { return fontFamily_.isEmpty() ? QStringLiteral("Liberation Sans") : fontFamily_; }
  double fontSize() const { return fontSize_ > 0 ? fontSize_ : 13; }
  // Who opens the links the user clicks (the desktop's handler unless set).
  void setLinkOpener(std::function<void(const QUrl&)> opener) { opener_ = std::move(opener); }
  // The schemes a clicked link may open outside: http, https, mailto and ftp.
  static bool opensOutside(const QUrl& url);

  // The document for a first content: escaped text, the user's part, signature and quote apart.
  static QString documentFor(const EditorContent& content, const QString& fontFamily = {}, double fontSize = 13);

  // The Composer menu's actions, reached through the responder chain from the focus.
  Q_INVOKABLE void bold() { run(Command::Bold); }
  Q_INVOKABLE void italic() { run(Command::Italic); }
  Q_INVOKABLE void underline() { run(Command::Underline); }
  Q_INVOKABLE void alignLeft() { run(Command::AlignLeft); }
  Q_INVOKABLE void alignCenter() { run(Command::AlignCenter); }
  Q_INVOKABLE void alignJustified() { run(Command::AlignJustified); }
  Q_INVOKABLE void alignRight() { run(Command::AlignRight); }
  // Edit > Cut, Copy and Select All: the page's own, on its selection.
  Q_INVOKABLE void cut() { triggerPageAction(QWebEnginePage::Cut); }
  Q_INVOKABLE void copy() { triggerPageAction(QWebEnginePage::Copy); }
  Q_INVOKABLE void selectAll() { triggerPageAction(QWebEnginePage::SelectAll); }
  // Edit > Paste and Paste and Match Style: the clipboard read by us, never written.
  Q_INVOKABLE void paste();
  Q_INVOKABLE void pasteAsPlainText();

  // What the editor makes of a clipboard's or a drop's contents, in this order: local files
  // (images inline, others attached, folders refused), image data (inline), HTML (through the
  // allow-list, remote images held), text (escaped lines). The data is copied at once; the work
  // runs off the main thread and goes in by one undoable insert per item, in order. `done` once
  // everything is in.
  void insertFrom(const QMimeData* data, bool plainOnly, std::function<void()> done = {});
  // Whether a drag of `data` is refused at once: a folder in it, or a text-only body.
  bool refusesDrag(const QMimeData* data) const;
  // The context menu: for one of the draft's own images "Save Image" and "Show in Finder" first,
  // then the editing items. Any other image (held, remote, a leftover file URL) gets no item that
  // reads or shows a file.
  struct MenuTarget {
    QUrl mediaUrl;
    bool isImage = false;
    bool hasSelection = false;
  };
  QStringList contextMenuTitles(const MenuTarget& target) const;
  // The draft's stored file an image address of this editor's page names: a regular file of its
  // image folder, no link; "" for any other address.
  QString draftImageFile(const QUrl& url) const;
  // The name Save Image proposes: the stored file's, with the extension of the type its bytes
  // have (a JPEG named ".png" is proposed as ".jpg").
  static QString proposedImageName(const QString& file);
  // Copies the image to `destination` through a temporary file beside it, renamed over whatever
  // is there (the save dialog asked about replacing it). Any thread.
  static Error saveImageCopy(const QString& file, const QString& destination);
  // Save Image of a draft image: the dialog, then the copy off the main thread; a failure is said.
  void saveImageAs(const QString& file);
  // The largest image that goes in inline; a larger file becomes an attachment.
  static constexpr qint64 kMaxInlineImageBytes = 25ll * 1024 * 1024;
  // The largest HTML or text a paste takes.
  static constexpr qsizetype kMaxPasteBytes = 16 * 1024 * 1024;
  // One paste or drop on its way.
  struct PasteJob;

 signals:
  void pageReady();
  // A link the user clicked, opened outside.
  void linkOpened(const QUrl& url);
  // The user changed the body's text in the page.
  void typed();
  // The caret moved or the text changed: what the toolbar shows may be different now.
  void stateMayHaveChanged();
  // Shift+Tab in the body: the keyboard goes back to the field before it.
  void backtabbed();
  // The default family or size changed on the page shown.
  void defaultFontChanged();
  // A paste or drop is in (or was refused as a whole).
  void pasted();
  // Something of a paste or drop was refused or went in otherwise than inline; said to the user.
  void pasteNotice(const QString& message, const QString& detail);

 protected:
  bool event(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::shared_ptr<MailWebProfile> web_;
  // Shows a whole page: `html` as it is served (after the pre-pass), `firstPart` its bytes before
  // the quote (-1 all).
  void showPage(QByteArray html, qsizetype firstPart, bool remoteAllowed);
  // A new token for the next page (the last one's document goes), and the pre-pass under it.
  void renewToken();
  PrepassOptions prepassOptions(bool remoteAllowed) const;
  // The page for a body: our style over the hosts.
  static QString pageFor(const QString& fontFamily, double fontSize, const QString& hosts);
  // Takes a new page as this view's page, with its reports connected once for its life.
  void adopt(PolicyPage* page);
  void script(const QString& source, std::function<void(const QVariant&)> done);
  void bodyHtml(bool restoreHeld, std::function<void(const QString&)> done);
  void snapshotNow(std::function<void(BodySnapshot)> done);
  void edited();
  // Asks the page whether it has steps of its own to undo, for the Undo item's name.
  void refreshUndoState();
  void openLink(const QUrl& url);
  // Runs `then` once the whole document is in (the quote may still be on its way after ready).
  void whenComplete(std::function<void()> then);

  void runPaste(std::shared_ptr<PasteJob> job);
  void showContextMenu(const QPoint& position);
  void notice(const QString& message, const QString& detail);
  bool dragEvent(QEvent* event);

  EditorOwner* owner_ = nullptr;
  std::shared_ptr<SerialQueue> pasteQueue_;
  int imageVersion_ = 0;
  QString token_;
  QString host_;
  // The next page's host is taken already (its document names its images under it).
  bool hostTaken_ = false;
  bool warmed_ = false;
  // The warmed page's blank document has started loading and not ended: a document given
  // meanwhile waits for its end (the engine would report one load's end for both, the blank's),
  // at most kBlankWaitMs.
  bool waitsForBlank_ = false;
  bool blankLoading_ = false;
  QUrl blankUrl_;
  std::function<void()> afterBlank_;
  static constexpr int kBlankWaitMs = 3000;
  QPointer<PolicyPage> page_;
  bool ready_ = false;
  bool textOnly_ = false;
  bool complete_ = false;
  std::vector<std::function<void()>> afterComplete_;
  QString fontFamily_;
  QString imageFolder_;
  double fontSize_ = 13;
  bool remoteAllowed_ = false;
  bool switching_ = false;
  bool pageCanUndo_ = false;  // the page's answer, as of its last edit or undo
  // The pages before each plain-text switch, newest last: what Undo gives back.
  std::vector<QByteArray> richPages_;
  std::function<void(const QUrl&)> opener_;
  std::function<void(std::function<void()>)> readHook_;
  std::function<void(QMenu*)> menuAdditions_;
  QPointer<QMenu> lastMenu_;
  int format_ = 0;
  bool reply_ = false;
  bool inQuote_ = false;
  EditorFind* find_ = nullptr;
  QPointer<KMenu> menu_;
};

}  // namespace skylark
