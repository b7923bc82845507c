// The composer's header: the From pop-up of identities with the sender's picture, the To, Cc and
// Bcc token fields, the Subject, the send group (Send, Send and Archive, Save), the attach and
// priority buttons, the reply toggle, the Cc/Bcc toggle and the searching indicator. Frames are
// top-left, in points, laid out as a pass when a field's size hint changes, on resize and on the
// toggle, never from paint: a caret blink repaints a field and never lays the header out.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QMenu>
#include <QPointer>

#include <functional>

#include "composer/CompletionController.h"
#include "composer/ComposerHeaderPort.h"
#include "composer/view/SubjectField.h"
#include "platform/ui/KView.h"

class QLabel;
class QMenu;
class QToolButton;

namespace skylark {

class BlockBtn;
class ColoredView;
class DropButton;
class KButton;
class KTokenField;
class QuillProgressIndicator;
class SuggestionWindow;

// The From pop-up: refilled from the identities each time it opens, with the composer's identity
// selected again afterwards, so the From shown is the From used.
class IdentityPopUp final : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> aboutToShow;
  void showPopup() override;
};

class DocFieldsView final : public KView, public ComposerHeaderPort, public SuggestionList {
 public:
  // Tags of the fields and the send buttons, as the menus and the token records name them.
  static constexpr qint64 kToTag = 1, kCcTag = 2, kBccTag = 3, kSubjectTag = 101, kSendTag = 0, kSendArchiveTag = 112;
  // The menu commands the buttons run (Send, Send and Archive, Save Draft).
  static constexpr qint64 kSendCommand = 12, kSendArchiveCommand = 112, kSaveCommand = 120, kAttachCommand = 20,
                           kDiscardCommand = 3010, kAttachLinkCommand = 2020,
                           kStopLinkCommand = 2021;

  explicit DocFieldsView(QWidget* parent = nullptr);
  ~DocFieldsView() override;

  // ---- ComposerHeaderPort ----
  void setHost(HeaderHost* host) override;
  void fill(const HeaderLoad& load) override;
  HeaderSnapshot snapshot() const override;
  void setRecipients(const QString& to, const QString& cc, const QString& bcc) override;
  void setIdentity(const QString& address) override;
  void selectIdentity(const ComposerIdentity& identity) override;
  void setEditable(bool editable) override;
  void setUploading(bool uploading) override;
  bool focusFirstEmpty() override;
  void typeChanged(qint64 type) override;
  void setOnline(bool online) override;
  bool addRecipient(RecipientRow row, const MCOAddress& address) override;
  bool removeRecipient(RecipientRow row, const QString& mail) override;

  // ---- SuggestionList: the completion list under the fields, the searching indicator ----
  void showSuggestions(int field, const QList<Suggestion>& rows, int selected) override;
  void closeSuggestions() override;
  void searchesRunning(int count) override;
  SuggestionWindow* suggestionWindow() const { return suggestions_; }
  void setSignatures(const QStringList& names, int current) override;
  void setPluginMenu(bool offered) override;
  void setPluginToggles(const QList<PluginToggle>& toggles) override;

  // The buttons' commands go through the window's menu commands when it gives them; without,
  // straight to the host.
  void setCommands(std::function<void(qint64 tag)> run) { commands_ = std::move(run); }

  // ---- Controls ----
  IdentityPopUp* from() const { return from_; }
  KTokenField* to() const { return to_; }
  KTokenField* cc() const { return cc_; }
  KTokenField* bcc() const { return bcc_; }
  SubjectField* subject() const { return subject_; }
  BlockBtn* sendButton() const { return send_; }
  BlockBtn* sendArchiveButton() const { return sendArchive_; }
  BlockBtn* saveButton() const { return save_; }
  BlockBtn* discardButton() const { return discard_; }
  KButton* attachButton() const { return attach_; }
  // The cloud button beside Attach: a menu of the servers files are shared through as links,
  // shown only while one is linked (its window shares the files dropped on it).
  KButton* linkButton() const { return link_; }
  void setLinkServices(const QStringList& names);
  const QStringList& linkServices() const { return linkServices_; }
  // The service picked in the cloud button's menu while its command runs; empty otherwise.
  const QString& chosenLinkService() const { return chosenLinkService_; }
  // The files being uploaded as links, which the cloud button's menu offers to stop one by one.
  void setPendingLinks(std::function<QStringList()> names) { pendingLinks_ = std::move(names); }
  // The file whose upload was picked to stop while its command runs; empty otherwise.
  const QString& chosenStopLink() const { return chosenStopLink_; }
  // The button's menu while it is open (tests choose in it).
  QMenu* linkMenu() const { return linkMenu_; }
  DropButton* priorityButton() const { return priorityBtn_; }
  // The plug-in menu's button (shown while a plug-in declares composer items), its menu while it
  // is open, and the plug-ins' switches in the top row.
  DropButton* pluginButton() const { return pluginBtn_; }
  QMenu* pluginMenu() const { return pluginMenu_; }
  const QList<QToolButton*>& pluginToggles() const { return toggles_; }
  BlockBtn* replyToggle() const { return replyAll_; }
  KButton* ccBccToggle() const { return ccBccToggle_; }
  QuillProgressIndicator* searchIndicator() const { return searching_; }
  QLabel* picture() const { return picture_; }
  // The signature pop-up: hidden while the identity has no signatures.
  QComboBox* signaturePopUp() const { return signPop_; }
  QRectF frameOf(const QWidget* control) const;

  // ---- State ----
  bool showCcBcc() const { return showCcBcc_; }
  // The toggle: shows or hides the Cc and Bcc rows and keeps the choice for new composers.
  void ExtendedComposer(bool shown);
  int priority() const { return priorityTag_; }
  // The priority menu: Normal, High, Low, the current one checked; the caller owns it.
  QMenu* priorityMenu();
  void ChangePriority(int tag);
  QColor underBarColor() const { return underBarColor_; }
  // A directory search for one of the fields started or ended: the indicator turns while any runs.
  void searchStarted();
  void searchEnded();
  int runningSearches() const { return searches_; }

  // ---- Layout ----
  // The rows laid out from the fields' heights; the header takes the height and tells the host.
  void ResizeTokenFields();
  int layoutCount() const { return layouts_; }
  // The rows' places from the fields' content heights: y and height of each row, its label and the
  // separator below it, then the header's height (the Subject's bottom + 1).
  struct Rows {
    int to = 0, toHeight = 0, toLabel = 0, filo4 = 0;
    int cc = 0, ccHeight = 0, ccLabel = 0, filo5 = 0;
    int bcc = 0, bccHeight = 0, bccLabel = 0, filo6 = 0;
    int subject = 0, subjectHeight = 0, subjectLabel = 0, height = 0;
  };
  static Rows rowsFor(int offset, int toContent, int ccContent, int bccContent, bool ccBccShown, int subjectHeight);
  // The rows' top offset: 6 with the colour bar under the From row, else 0.
  int rowOffset() const { return settings_.useProfileColor ? 6 : 0; }

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The send group, Attach, the links' menu and the priority, `W` wide.
  void makeButtons(double W);
  KTokenField* makeField(const char* name, qint64 tag);
  KTokenField* fieldOf(int tag) const;
  SuggestionWindow* makeSuggestionWindow();
  // A suggestion the user took goes into the field it was typed in.
  void take(const std::optional<Suggestion>& taken);
  void fillTokenMenu(KTokenField* field, QMenu& menu, const QList<int>& selection);
  void placeControls();
  void refillIdentities();
  void showIdentity(int index);
  void picked(int index);
  void run(qint64 command);
  int heightOf(const KTokenField* field) const;
  void maybeRelayout();
  KTokenField* fieldOf(RecipientRow row) const;
  int subjectHeight() const;
  // A third of the window's height; 0 without a window of its own.
  int heightLimit() const;
  void fitLines();
  void watchWindow();
  void track(const char* name);

  HeaderHost* host_ = nullptr;
  std::function<void(qint64)> commands_;
  HeaderSettings settings_;
  QList<ComposerIdentity> identities_;
  int identity_ = -1;  // the composer's identity in identities_
  qint64 type_ = 0;
  bool canReplyAll_ = false;
  bool archiveShown_ = false, saveShown_ = true;
  bool showCcBcc_ = false;
  bool filling_ = false;
  bool uploading_ = false;
  int priorityTag_ = 0;
  int searches_ = 0;
  int layouts_ = 0;
  QList<int> measured_;  // the field heights the last layout used
  QColor underBarColor_;
  QPointer<QWidget> watchedWindow_;

  QLabel* picture_ = nullptr;
  IdentityPopUp* from_ = nullptr;
  KTokenField *to_ = nullptr, *cc_ = nullptr, *bcc_ = nullptr;
  SubjectField* subject_ = nullptr;
  int subjectLaidOut_ = 22;  // the Subject's height in the last layout
  QLabel *toLabel_ = nullptr, *ccLabel_ = nullptr, *bccLabel_ = nullptr, *subjectLabel_ = nullptr;
  ColoredView *filo3_ = nullptr, *filo4_ = nullptr, *filo5_ = nullptr, *filo6_ = nullptr;
  BlockBtn *sendArchive_ = nullptr, *send_ = nullptr, *save_ = nullptr, *discard_ = nullptr, *replyAll_ = nullptr;
  KButton* attach_ = nullptr;
  KButton* link_ = nullptr;
  QStringList linkServices_;
  QString chosenLinkService_;
  QString chosenStopLink_;
  std::function<QStringList()> pendingLinks_;
  QPointer<QMenu> linkMenu_;
  DropButton* priorityBtn_ = nullptr;
  DropButton* pluginBtn_ = nullptr;
  QPointer<QMenu> pluginMenu_;
  QList<QToolButton*> toggles_;
  KButton* ccBccToggle_ = nullptr;
  QuillProgressIndicator* searching_ = nullptr;
  SuggestionWindow* suggestions_ = nullptr;
  QComboBox* signPop_ = nullptr;
};

}  // namespace skylark
