// One composer's logic, without widgets: it loads the message being written for its type (new,
// reply, reply all, forward, a draft, a prefilled message), holds the sending identity, numbers
// the edits and saves drafts by those numbers, runs the checks before Send as a sequence of
// window-modal questions and hands the message to the outbox. The header fields and the body
// editor are reached through their ports; the outbox, the questions and the window through Ports.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "accounts/AccountReferences.h"
#include "app/logic/Dialogs.h"
#include "composer/ComposerEditorPort.h"
#include "composer/ComposerHeaderPort.h"
#include "composer/QuoteImages.h"
#include "composer/RecipientWriter.h"
#include "platform/foundation/DispatchTimer.h"
#include "send/DraftSnapshot.h"
#include "send/OutgoingMessage.h"
#include "send/ReplyRules.h"

namespace skylark {

class AddressCompletionSource;
class AddressIndexKeeper;
class AttachmentController;
class CompletionController;
class DirectorySearchPort;
struct SignatureModel;

class DispatchQueue;
class LightModel;
class MailWebProfile;

namespace cloud {
class CloudClient;
class CloudLinkFlow;
class EditorLinkPort;
}  // namespace cloud

// The outbox as a composer sees it: each call returns at once and answers on the main thread.
class ComposerOutbox {
 public:
  virtual ~ComposerOutbox() = default;
  virtual void saveDraft(DraftSnapshot snapshot, std::function<void(DraftSaved)> done) = 0;
  virtual void uploadDraft(DraftSnapshot snapshot, std::function<void(DraftSaved)> done) = 0;
  virtual void discardDraft(qint64 rowid, bool serverCopy, std::function<void(Error)> done) = 0;
  virtual void loadDraft(qint64 rowid, std::function<void(std::optional<DraftSnapshot>, Error)> done) = 0;
  virtual void sendDraft(OutgoingMessage message, qint64 draftRowid, std::function<void(Error)> done) = 0;
};

// What loading reads of the message a composer starts from, taken off the main thread (the
// bodies may come from the store): values only.
struct ComposerSource {
  qint64 rowid = 0;          // the message's row (its account's, or the outbox's for a local draft)
  bool local = false;        // a draft of the outbox store
  QString subject;
  QString quote;             // the first plain body: the quote of a reply or forward, a draft's text
  QString messageId;
  QStringList references, inReplyTo;
  qint64 threadid = 0;
  qint64 serverDraftUid = 0; // the message's uid in its account's Drafts (an edited server draft)
  ReplyMessage lists;        // sender and recipients, with the account
};

class ComposerController : public HeaderHost, public EditorOwner, public std::enable_shared_from_this<ComposerController> {
 public:
  struct Ports {
    std::shared_ptr<ComposerOutbox> outbox;
    // The registry, the selection and the preferences as they stand (main thread).
    std::function<ReplyWorld()> world;
    // A window-modal question on the composer's window; `done` gets the button's index.
    std::function<void(const AlertSpec&, std::function<void(int)>)> ask;
    // The window goes (the message is in the outbox, discarded or kept as saved).
    std::function<void()> close;
    // The window's title follows the subject.
    std::function<void(const QString&)> title;
    // A sent "Send and Archive" reply: archive the conversation it answers (once it is sent).
    std::function<void(qint64 accRowId, const QString& messageId, const std::shared_ptr<LightModel>& answered)> archiveOnceSent;
    // Whether the account has a folder to archive into (Send and Archive asks before sending).
    std::function<bool(const AccountModelPtr&)> canArchive;
    // Where the source message is read and the composer's folder is made; the global background
    // queue when empty.
    std::shared_ptr<DispatchQueue> background;
    // The folder the composers' own folders are made in (the outbox's, where each draft keeps
    // its files under its folder's name); empty: none.
    QString dataFolder;
    // The composer's file queue: the files carried into its folder are copied there, and Send
    // reads them there after every copy asked for before it. A serial queue of its own when empty.
    std::shared_ptr<DispatchQueue> files;
    // Autosave's interval (the program's: 5 s).
    std::chrono::milliseconds autosaveInterval{5000};
    // The address store the recipients typed are added to, and the plug-ins' hook over them;
    // either may be empty (nothing is told).
    std::shared_ptr<ModelContacts> contacts;
    std::shared_ptr<RecipientHooks> recipientHooks;
    // The plug-ins' pass over a new rich message's first body, given the composer's type and the
    // body as HTML; `done` gets, on the main thread and within the pass's own limit, the body they
    // made (nothing: keep it). Empty: no pass.
    std::function<void(qint64 type, const QString& html, std::function<void(std::optional<QString>)> done)> pluginBody;
    // The plug-ins in the header: the declared items of its plug-in menu (no plug-in is called to
    // list them), the call a chosen one makes, the switches the plug-ins show for this message
    // (asked once the header is filled; `done` gets them on the main thread, within the call's
    // limit), and the switches as they stand when the message is handed to the outbox. Each
    // call is given a snapshot of the composer. Any may be empty.
    struct PluginState {
      qint64 type = 0;
      int mode = 0;  // the body's format when it loaded: 0 rich, 1 plain text, 2 Markdown
      QString subject, messageId;
      QList<PluginToggle> toggles;
    };
    struct Plugins {
      std::function<QStringList()> menuTitles;
      std::function<void(int index, const PluginState& state)> choose;
      std::function<void(const PluginState& state, std::function<void(QList<PluginToggle>)> done)> toggles;
      std::function<void(const PluginState& state)> sending;
    } plugins;
    // The address store's groups and removals (and completion); empty: no group is known.
    std::shared_ptr<AddressCompletionSource> addresses;
    // The suggestions as the user types: the store's index and the directories searched after
    // a pause; no completion list without an index.
    std::shared_ptr<AddressIndexKeeper> completion;
    QList<std::shared_ptr<DirectorySearchPort>> directories;
    // The preferences and the network the header is filled with (main thread); defaults when empty.
    std::function<HeaderSettings()> settings;
    // The Cc and Bcc toggle, kept as the default of new composers.
    std::function<void(bool)> saveExpanded;
    // The header's usage events; nothing is recorded when empty.
    std::function<void(const QString&)> usage;
    // Starts the download of a message's body that is not on this computer yet; `done` gets the
    // outcome on any thread. False when the message's account downloads no bodies (nothing is
    // started). A reply or forward quotes the body once it is in.
    std::function<bool(const LightModelPtr&, std::function<void(Error)> done)> fetchBody;
    // How long a quote waits for that download; then it quotes what there is.
    std::chrono::milliseconds bodyWait{30000};
    // Whether the answered message's own decision lets its remote images load (main thread), as
    // its reading page would, given its sender's address as the preparation read it off the main
    // thread; empty: a quote's remote images stay held.
    std::function<bool(const std::shared_ptr<LightModel>&, const QString& senderMail)> remoteContentAllowed;
    // A message's raw source as it was received (blocks: the file, or the server); a redirect's
    // Send reads it off the main thread. Nothing when there is none.
    std::function<std::optional<QByteArray>(const std::shared_ptr<LightModel>&)> rawSource;
    // The largest message the identity's outgoing server said it takes at its last greeting
    // (main thread); 0 or empty: not known, the server's own answer to the size stands then.
    std::function<quint64(qint64 accRowId, const QString& identityKey)> maxMessageSize;
    // Extensions (lower case, no dot) a file name of an inline part loses.
    QStringList forbiddenExtensions;
    // The web profile the window's body editor makes its pages of (the program's one); only the
    // window reads it.
    std::shared_ptr<MailWebProfile> web;
    // The image menu of the body: the folder Save Image starts in, and a file shown in the
    // desktop's file manager. Empty: the desktop's downloads, and no file is shown.
    std::function<QString()> downloadFolder;
    std::function<void(const QString& path)> reveal;
    // The services files are shared through as links, each as it is linked now, the one offered
    // first leading (the user's own WebDAV or Nextcloud server); none, or empty: files go as parts only.
    std::function<QList<std::shared_ptr<cloud::CloudClient>>()> linkServices;
    // Where a folder shared as a link is zipped (the program's Tmp); empty: folders are not shared.
    QString tmpFolder;
  };

  // The close codes of the close decision.
  enum class CloseCode { Leave = 0, Delete = 1, Save = 2 };

  explicit ComposerController(Ports ports);
  ~ComposerController() override;

  // The fields and the editor; the controller is their host. Set before load().
  void attach(ComposerHeaderPort* header, ComposerEditorPort* editor);
  // Reads the source message off the main thread, then fills the fields and the editor.
  void load(qint64 type, const std::shared_ptr<LightModel>& message, const QString& text);
  // Everything loading reads and decides, as values: run off the main thread (the source's
  // bodies may come from the store), from the world taken on the main thread.
  struct Prepared {
    ComposerSource source;
    HeaderLoad header;
    EditorContent body;
    std::optional<AccountNameMail> identity;
    // The identity's automatic copy, when the filling put it in a list.
    std::optional<AutoAddress> automatic;
    // The files of the source that the type carries into the composer's folder.
    QStringList files;
    // The quote's pictures, copied into the composer's folder (made with the folder).
    QList<QuoteImage> quoteImages;
    bool quotePending = false;
  };
  // With `quoteLater`, a reply's or forward's body is only `text` and `quotePending` is set: the
  // quote is made by quoteFor and put after what was typed by then.
  static Prepared prepare(qint64 type, const std::shared_ptr<LightModel>& message, const ReplyWorld& world,
                          const QString& text, bool quoteLater = false);
  // The quote's "cid:" pictures into the composer's folder (off the main thread): each one the
  // message carries is drawn and sent from its copy, the others leave their alt text.
  static void takeQuoteImages(Prepared& p, const std::shared_ptr<LightModel>& message, const QString& folder);
  // The quote of a reply or forward as the body takes it after its first part (blank line first).
  static QString quoteFor(qint64 type, const std::shared_ptr<LightModel>& message, const QString& identityMail);
  // The recipients of a type by the reply rules, as the To, Cc and Bcc fields show them;
  // `automatic` gets the identity's automatic copy when the rules put it in a list themselves.
  static void recipientsFor(qint64 type, const ComposerSource& source, const std::optional<AccountNameMail>& identity,
                            QString* to, QString* cc, QString* bcc, bool* openRows = nullptr,
                            std::optional<AutoAddress>* automatic = nullptr);
  // Whether the message's body has not been downloaded to this computer yet.
  static bool bodyNotHere(LightModel& message);

  // ---- State ----
  qint64 type() const { return type_; }
  bool loaded() const { return loaded_; }
  bool initialized() const { return initialized_; }
  // The first content is whole: the quote of a reply or forward is in the body.
  bool contentComplete() const { return initialized_ && !quotePending_; }
  // The answered or forwarded message's body did not come (its download failed or outlasted
  // bodyWait): the composer said so, and Send asks before sending without it.
  bool originalMissing() const { return originalMissing_; }
  quint64 generation() const { return generation_; }
  quint64 savedGeneration() const { return savedGeneration_; }
  // Edits not yet committed by a save: a skipped or failed save keeps it.
  bool edited() const { return generation_ != savedGeneration_; }
  bool hasEverEdited() const { return everEdited_; }
  // 0 never saved, 1 saved locally last, 2 saved to the server last.
  int savedWhere() const { return savedWhere_; }
  qint64 draftRowid() const { return rowid_; }
  bool sending() const { return sending_; }
  bool sent() const { return sent_; }
  bool closed() const { return closed_; }
  const std::optional<AccountNameMail>& identity() const { return identity_; }
  // The composer's own folder (its spool); its files lie in attachmentsFolder() inside it.
  QString folder() const { return folder_; }
  QString attachmentsFolder() const;
  // The files in the composer's folder that go with the message, in the order they came; a copy
  // still on its way is not among them yet.
  QStringList attachmentPaths() const;
  // The composer's files: its store, the strip's model.
  const std::shared_ptr<AttachmentController>& attachments() const { return attachments_; }
  // Attaches files and folders (copied and zipped on the file queue).
  void attachFiles(const QStringList& paths);
  // The size check's figures: "This message is 27.4 MB; the server accepts at most 25 MB."
  static QString tooLargeText(quint64 estimate, quint64 limit);
  // What the message will weigh on the wire: base64 makes the files 4/3 of their size.
  static quint64 encodedEstimate(quint64 fileBytes, const DraftSnapshot& snapshot);
  const QStringList& inReplyTo() const { return inReplyTo_; }
  const QStringList& references() const { return references_; }

  // ---- Files as links ----
  // The first linked service's name as the composer offers it ("WebDAV", "Nextcloud"); empty: none.
  QString linkServiceName() const;
  // Every linked service's name, in the order the composer offers them.
  QStringList linkServiceNames() const;
  // Uploads the files through the linked service of that name (the first when empty), each with
  // its progress line in the body that becomes its link; a folder goes as its zip made in Tmp.
  // False when no service of that name is linked.
  bool shareAsLinks(const QStringList& paths, const QString& service = {});
  // Uploads still running, and their files' names in the order they began.
  qsizetype pendingLinks() const;
  QStringList pendingLinkNames() const;
  // Stops the upload of the file named `name` (the first of that name), its progress line removed;
  // false when none runs.
  bool stopLink(const QString& name);

  // ---- Drafts ----
  // The autosave tick: a snapshot of the window written by the outbox, when there are edits.
  void autosaveTick();
  // The snapshot of the fields and the body at the current generation (values, main thread).
  void takeSnapshot(std::function<void(DraftSnapshot)> done);
  // Save (Ctrl+S): the local row and the copy in the account's Drafts.
  void SaveDraft(std::function<void(Error)> done) override;
  QStringList pluginMenuTitles() override;
  void pluginMenuChosen(int index) override;
  void pluginToggled(int index, bool on) override;
  const QList<PluginToggle>& pluginToggles() const { return pluginToggles_; }

  // ---- Closing ----
  // What closing asks: the code for the state, or nothing when the user must be asked.
  std::optional<CloseCode> closeDecision() const;
  // The draft came back from the outbox (Undo Send): what it holds is a message being written,
  // never a saved draft left alone, so closing and quitting ask about it as about any edited one.
  void markRestored() { restored_ = true; }
  bool restored() const { return restored_; }
  // The window's close button: decides, asks when it must, and calls `closing(true)` once the
  // window may go (false: it stays).
  void requestClose(std::function<void(bool)> closing);
  // The session's quit: asks nothing. A draft with edits is written on this computer (the next
  // start has it), and the composer is closed; `done(error)` once written (at once when nothing
  // needed writing).
  void keepAndClose(std::function<void(Error)> done);
  void discard();

  // ---- Sending ----
  // The checks, then the outbox; the window closes once the message is in it.
  void sendMail(bool archive) override;
  // The message as it goes into the outbox, from a snapshot.
  std::optional<OutgoingMessage> outgoing(const DraftSnapshot& snapshot, QString* why) const;
  // Addresses that cannot be sent as typed: an invalid one, or (with `international`) one whose
  // local part is not ASCII, which needs a server extension this program does not speak.
  static QStringList invalidAddresses(const DraftSnapshot& snapshot, QStringList* international);

  // ---- Commands of the composer's menu ----
  // Reply and Reply All turned into each other; the recipients follow the rules again.
  void toggleReplyAll();
  // The next identity of the From list.
  void nextSender();
  // The identity's next signature in the header's list (after the last, the first), put in the
  // body by one edit; nothing when the body's signature is not one of the list's.
  void nextSignature();
  // Make Plain Text: the body becomes its own text, the message plain; Undo in the body gives
  // the HTML back. False when the body is plain already.
  bool makePlainText();
  // The index in the identity's list of the signature the body holds (-1 none known).
  int signatureIndex() const { return signatureIndex_; }

  // ---- Hosts ----
  qint64 composerType() const override { return type_; }
  void headerEdited() override { Edited(); }
  void recipientsAdded(const QList<MCOAddress>& added) override;
  std::optional<RecipientGroup> storedGroup(const QString& name) override { return recipients_.storedGroup(name); }
  void groupsAdded(const QList<RecipientGroup>& groups) override { recipients_.groupsAdded(groups); }
  void recipientsRemoved() override;
  void removeFromAddressList(const QList<MCOAddress>& addresses, const QList<RecipientGroup>& groups) override {
    recipients_.removeFromStore(addresses, groups);
  }
  void addToContacts(const QList<MCOAddress>& addresses) override;
  CompletionController* completer() override { return completer_.get(); }
  void identityChosen(const QString& address) override;
  void identityPicked(const ComposerIdentity& identity) override;
  void ToggleReplyToReplyAll() override { toggleReplyAll(); }
  void usageEvent(const QString& name) override;
  void SaveUseExpandedComposer(bool shown) override;
  void signaturePicked(int index) override;
  void UpdateName(const QString& subject) override;
  void editorReady() override;
  void bodyEdited() override { Edited(); }
  void sendFromEditor() override { sendMail(false); }
  // Pasted and dropped images become inline parts of the draft, other files attachments.
  void storeInlineImage(const QString& name, const QByteArray& bytes, std::function<void(QString)> done) override;
  void storeInlineImageFile(const QString& path, std::function<void(QString)> done) override;
  void signatureImage(const QString& url, std::function<void(const QByteArray& type, const QByteArray& bytes)> done) override;
  QString imageSaveFolder() override { return ports_.downloadFolder ? ports_.downloadFolder() : QString(); }
  bool revealFile(const QString& path) override;
  bool attachFile(const QString& path) override;
  void pasteNotice(const QString& message, const QString& detail) override { tell(message, detail); }

  // An edit: one generation more (main thread); counted once set-up is done.
  void Edited();

  // The window's name for a subject and a type.
  static QString nameFor(const QString& subject, qint64 type);
  // Makes a new composer folder under `parent` with an exclusive create; a name that exists takes
  // a new id. `newId` is the id source (a UUID by default).
  static QString makeFolder(const QString& parent, Error* error, const std::function<QString()>& newId = {});
  // Copies the file into the folder under a name no file there has (name_1.ext, name_2.ext, …);
  // the new path, or empty with the error filled (off the main thread).
  static QString copyInto(const QString& folder, const QString& source, Error* error);

 private:
  void setFolder(const QString& folder);
  void prepared(Prepared prepared);
  void ask(const AlertSpec& alert, std::function<void(int)> done);
  void tell(const QString& message, const QString& informative);
  void saveWith(bool upload, std::function<void(Error)> done);
  void checkAndSend(bool archive, DraftSnapshot snapshot);
  void sendPrivate(bool archive, DraftSnapshot snapshot);
  void handOver(OutgoingMessage message, bool archive, const QString& messageId, qint64 accRowId,
                const std::function<void(const Error&)>& failed);
  // The send ended before the outbox (a check said why, or the user chose Cancel): a close that
  // waited for it is refused, the window stays.
  void sendStopped();
  void refuseSend(const QString& message, const QString& informative);
  // The same once the body's images are its related parts (stored name → Content-ID); an image
  // without one is named first, and the message goes only if the user says so.
  void handOverWithImages(OutgoingMessage message, const QHash<QString, QString>& contentIds, bool archive, const QString& messageId,
                          qint64 accRowId, const std::function<void(const Error&)>& failed);
  // The send check of images without their part (named, sent only if the user says so).
  void handOverChecked(OutgoingMessage message, const QStringList& missing, bool archive, const QString& messageId, qint64 accRowId,
                       const std::function<void(const Error&)>& failed);
  void stopAutosave();
  void startAutosave();
  // The close's Discard: the saved row goes (or the unsaved folder), then `then`.
  void discardOnceSaved(std::function<void()> then);
  QList<ComposerIdentity> identities() const;
  std::optional<AccountNameMail> identityFor(const QString& address, bool isAlias = false) const;
  void refillRecipients();
  // What the fields hold when the recipients hook runs (nothing once the window is closed).
  std::function<RecipientWriter::Recipients()> recipientsNow();
  // After a change of sender: the automatic copy the composer put in for the previous identity
  // goes, the new identity's comes.
  void switchAutomatic();
  void prepareAndFill(qint64 type, const std::shared_ptr<LightModel>& message, const QString& text, bool quoteLater,
                      bool fetching);
  // Runs `then` on the main thread once the message's body has been downloaded, or failed to,
  // or the bound has passed; at once when nothing can be downloaded.
  void whenBodyHere(const std::shared_ptr<LightModel>& message, std::function<void()> then);
  // The identity's signatures to the header, the one in the body marked; with `replace` the
  // body's signature becomes the identity's default.
  void showSignatures(bool replace);

  Ports ports_;
  RecipientWriter recipients_;
  std::unique_ptr<CompletionController> completer_;
  ComposerHeaderPort* header_ = nullptr;
  ComposerEditorPort* editor_ = nullptr;
  qint64 type_ = 0;
  std::shared_ptr<LightModel> remote_;
  std::optional<ComposerSource> source_;
  std::optional<AccountNameMail> identity_;
  // The automatic copy this composer added itself (a copy the message already had is the user's).
  std::optional<AutoAddress> automatic_;
  ReplyWorld world_;
  QString folder_;
  // The inline images the body editor stored: sent only while the final HTML shows them.
  QSet<QString> editorImages_;
  qint64 rowid_ = 0;
  quint64 generation_ = 0, savedGeneration_ = 0;
  bool everEdited_ = false, loaded_ = false, initialized_ = false;
  int savedWhere_ = 0;
  bool saving_ = false;  // a save is on its way; a tick meanwhile waits for the next one
  bool sending_ = false, sent_ = false, discarded_ = false, closed_ = false, asking_ = false;
  // Send was pressed and has not ended yet (in the outbox, or stopped with a word).
  bool sendAsked_ = false;
  std::function<void(bool)> closeAfterSend_;
  bool restored_ = false;
  QStringList inReplyTo_, references_;
  // The plug-ins' switches for this message, as the header shows them.
  QList<PluginToggle> pluginToggles_;
  int bodyFormat_ = 0;
  Ports::PluginState pluginState(const QString& messageId) const;
  QList<std::shared_ptr<SignatureModel>> signatures_;
  QString signatureText_;  // the signature's text as the body holds it
  int signatureIndex_ = -1;
  qint64 threadid_ = 0, repliedRowid_ = 0;
  QString serverDraftMessageId_;
  qint64 serverDraftUid_ = 0;
  std::shared_ptr<DispatchTimer> autosave_;
  std::shared_ptr<DispatchQueue> fileQueue_;
  std::shared_ptr<AttachmentController> attachments_;
  QList<QMetaObject::Connection> storeLinks_;
  void carry(const QStringList& sources);
  void sizeCheck(DraftSnapshot snapshot, std::function<void(DraftSnapshot)> next);
  // Files shared as links: the flow over the body's elements, made at the first share; the
  // relay the flow reaches the editor through (none once the window let the editor go).
  class LinkRelay;
  std::shared_ptr<LinkRelay> linkRelay_;
  std::shared_ptr<cloud::CloudLinkFlow> links_;
  QString linkService_;  // the service the running uploads go to, as the questions name it
  // The send check's question while uploads run; `next` once the user chose Send Anyway.
  void linksCheck(std::function<void()> next);
  // The close's question while uploads run; `next` once they are stopped.
  bool stopLinksFirst(std::function<void(bool)> closing, std::function<void()> next);
  void stopLinks();
  // The editor's link elements reached through the relay (the editor's, when it has them).
  void relayLinks(ComposerEditorPort* editor);
  // Files the server would refuse as parts, offered as links instead.
  void offerAsLinks(quint64 estimate, quint64 limit);
  // While the quote is being made: what Send, Save and closing asked for, run once it is in.
  bool quotePending_ = false;
  std::vector<std::function<void()>> afterQuote_;
  bool originalMissing_ = false, sendWithoutOriginal_ = false;
  void originalNotDownloaded();
  bool waitForQuote(std::function<void()> then);
  void quoted(const QString& quote);
};

}  // namespace skylark
