#include "composer/view/DocFieldsView.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "accounts/AccountServices.h"
#include "app/menus/MissingParts.h"
#include "platform/mail/RecipientList.h"
#include "composer/view/SuggestionWindow.h"
#include "composer/view/SubjectField.h"
#include "core/Localized.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KCanvas.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KImage.h"
#include "platform/ui/KImageRegistry.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KTokenField.h"
#include "send/ReplyRules.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/Colors.h"
#include "ui/appearance/DropButton.h"
#include "ui/appearance/QuillProgressIndicator.h"
#include "ui/appearance/SmallViews.h"
#include "ui/appearance/SwitchButton.h"
#include "ui/appearance/Templates.h"

namespace skylark {

namespace ct = composer_type;

namespace {

// The header's height before its first layout, as the composer's main view makes it.
constexpr int kInitialHeight = 190;

KToken tokenOf(const RecipientEntry& e) {
  KToken t{e.name, e.mail, e.text, e.invalid, e.group, {}};
  for (const MCOAddress& m : e.members) t.members << KTokenMember{m.displayName(), m.mailbox()};
  return t;
}
RecipientEntry entryOf(const KToken& t) {
  RecipientEntry e{t.name, t.mail, t.text, t.invalid, t.group, {}};
  for (const KTokenMember& m : t.members) e.members << MCOAddress::addressWithDisplayName(m.name, m.mail);
  return e;
}
QList<RecipientEntry> entriesOf(const QList<KToken>& tokens) {
  QList<RecipientEntry> entries;
  entries.reserve(tokens.size());
  for (const KToken& t : tokens) entries << entryOf(t);
  return entries;
}

QString format(const QList<KToken>& tokens) { return RecipientList::rfc5322Text(entriesOf(tokens)); }

// The field's tokens with its typed text as it would be committed.
RecipientList recipientsOf(const KTokenField* field) {
  RecipientList list;
  QList<RecipientEntry> entries = entriesOf(field->tokens());
  entries << RecipientList::parse(field->typedText());
  list.setEntries(std::move(entries));
  return list;
}

QColor separatorColor() { return KColor::deviceHSB(7.f / 12.f, 0.f, 0.9f, 1.f); }

// The header's own images, drawn once by the registry.
void registerImages() {
  KImageRegistry& r = KImageRegistry::shared();
  if (r.contains(QStringLiteral("prioritysel"))) return;
  r.registerImage(QStringLiteral("prioritysel"), {18, 18}, [](KCanvas& c, QSizeF s) {
    c.setFillColor(KColor::black());
    c.fill(KPath::roundRect(QRectF(s.width() * 0.42, s.height() * 0.12, s.width() * 0.16, s.height() * 0.52), 1.5));
    c.fill(KPath::oval(QRectF(s.width() * 0.40, s.height() * 0.72, s.width() * 0.2, s.height() * 0.18)));
  });
  const auto toggle = [](bool pressed) {
    return [pressed](KCanvas& c, QSizeF s) {
      c.setFillColor(pressed ? KColor::hsbDegrees(210, 0.8f, 0.8f, 1) : KColor::deviceWhite(0.55f, 1.f));
      for (int i = 0; i < 3; ++i) c.fill(KPath::roundRect(QRectF(3, 4 + i * 5, s.width() - 6, 2), 1));
    };
  };
  // The plug-in menu's button: a plug, two prongs over its body.
  r.registerImage(QStringLiteral("composerplugins"), {18, 18}, [](KCanvas& c, QSizeF s) {
    c.setFillColor(KColor::black());
    c.fill(KPath::roundRect(QRectF(s.width() * 0.30, s.height() * 0.08, s.width() * 0.12, s.height() * 0.3), 1));
    c.fill(KPath::roundRect(QRectF(s.width() * 0.58, s.height() * 0.08, s.width() * 0.12, s.height() * 0.3), 1));
    c.fill(KPath::roundRect(QRectF(s.width() * 0.18, s.height() * 0.36, s.width() * 0.64, s.height() * 0.34), 3));
    c.fill(KPath::roundRect(QRectF(s.width() * 0.44, s.height() * 0.68, s.width() * 0.12, s.height() * 0.26), 1));
  });
  r.registerImage(QStringLiteral("f_toggle"), {20, 20}, toggle(false));
  r.registerImage(QStringLiteral("f_toggle_pressed"), {20, 20}, toggle(true));
}

QColor priorityTint(int tag) {
  const Colors& c = Colors::sharedColors();
  return tag == 2 ? c.highPriority() : (tag == 1 ? c.lowPriority() : c.noPriority());
}

// The labels end a few pixels before the fields (at 80): "Subject:" in their 12-point face is
// wider than the 60 pixels they once had.
constexpr int kLabelWidth = 74;
// The narrowest the From pop-up is made for the plug-ins' switches beside it.
constexpr int kFromLeastWidth = 150;

void setFrameOf(QWidget* w, const QRectF& r) {
  if (auto* v = dynamic_cast<KView*>(w)) v->setFrame(r);
  else w->setGeometry(r.toRect());
}

}  // namespace

void IdentityPopUp::showPopup() {
  if (aboutToShow) aboutToShow();
  QComboBox::showPopup();
}

DocFieldsView::DocFieldsView(QWidget* parent) : KView(QRectF(0, 0, 720, kInitialHeight), parent) {
  registerImages();
  setObjectName(QStringLiteral("composerHeader"));
  const double W = 720;
  const Templates& t = Templates::sharedTemplates();

  makeButtons(W);

  picture_ = new QLabel(this);
  picture_->setObjectName(QStringLiteral("composerPicture"));
  picture_->setGeometry(37, 4, 24, 24);
  picture_->setScaledContents(true);
  from_ = new IdentityPopUp(this);
  from_->setObjectName(QStringLiteral("composerFrom"));
  from_->setGeometry(70, 4, int(W - 295), 20);
  from_->aboutToShow = [this] { refillIdentities(); };
  connect(from_, &QComboBox::activated, this, [this](int index) { picked(index); });
  signPop_ = new QComboBox(this);
  signPop_->setObjectName(QStringLiteral("SignaturePopUp"));
  signPop_->setToolTip(L("Signature"));
  signPop_->setHidden(true);
  connect(signPop_, &QComboBox::activated, this, [this](int index) {
    if (host_) host_->signaturePicked(index);
  });

  const auto label = [this](const QString& text, const char* name) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont f = l->font();
    f.setPointSizeF(12);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Colors::sharedColors().darkGray());
    l->setPalette(p);
    return l;
  };
  toLabel_ = label(L("To:"), "composerToLabel");
  to_ = makeField("composerTo", kToTag);
  searching_ = new QuillProgressIndicator(QRectF(W - 30, 44, 20, 20), this);
  searching_->setObjectName(QStringLiteral("composerSearching"));
  searching_->hide();
  replyAll_ = new BlockBtn(QRectF(W - 78, 44, 70, 20), this);
  replyAll_->setObjectName(QStringLiteral("composerReplyToggle"));
  replyAll_->setCellDrawer(t.borderlessOutlineBlock);
  replyAll_->setActionBlock([this](KButton*) {
    if (host_) host_->ToggleReplyToReplyAll();
  });
  replyAll_->hide();
  filo3_ = new ColoredView(QRectF(0, -100, W + 2000, 1), separatorColor());
  addSubview(filo3_);
  ccLabel_ = label(L("Cc:"), "composerCcLabel");
  cc_ = makeField("composerCc", kCcTag);
  filo4_ = new ColoredView(QRectF(0, 66, W, 1), separatorColor());
  addSubview(filo4_);
  bccLabel_ = label(L("Bcc:"), "composerBccLabel");
  bcc_ = makeField("composerBcc", kBccTag);
  filo5_ = new ColoredView(QRectF(0, 98, W, 1), separatorColor());
  addSubview(filo5_);
  subjectLabel_ = label(L("Subject:"), "composerSubjectLabel");
  subject_ = new SubjectField(this);
  subject_->setObjectName(QStringLiteral("composerSubject"));
  subject_->setReadOnly(true);  // until the composer has finished loading
  {
    QFont f = subject_->font();
    f.setPointSizeF(13);
    subject_->setFont(f);
  }
  subject_->edited = [this] {
    if (host_ && !filling_) host_->headerEdited();
  };
  subject_->changed = [this](const QString& text) {
    if (host_) host_->UpdateName(text);
    // A subject that wraps to another line (or back) moves the rows below it.
    if (!filling_ && subjectHeight() != subjectLaidOut_) ResizeTokenFields();
  };
  filo6_ = new ColoredView(QRectF(0, 130, W, 1), separatorColor());
  addSubview(filo6_);
  ccBccToggle_ = new SwitchButton(QRectF(12, 38, 20, 20), KImageRegistry::shared().imageNamed(QStringLiteral("f_toggle")),
                                  KImageRegistry::shared().imageNamed(QStringLiteral("f_toggle_pressed")), this);
  ccBccToggle_->setObjectName(QStringLiteral("composerCcBccToggle"));
  ccBccToggle_->setToolTip(L("Toggle View"));
  ccBccToggle_->setActionBlock([this](KButton* b) { ExtendedComposer(b->state() == kOnState); });
  for (QWidget* w : std::initializer_list<QWidget*>{filo3_, filo4_, filo5_, filo6_}) w->show();

  // The keyboard's order: From, To, Cc, Bcc, Subject, then the body.
  setTabOrder(from_, to_);
  setTabOrder(to_, cc_);
  setTabOrder(cc_, bcc_);
  setTabOrder(bcc_, subject_);
  setFocusProxy(to_);
  placeControls();
  ResizeTokenFields();

  // The network's changes retitle Send on the main thread (the centre calls the header on its own).
  KNotificationCenter::defaultCenter().addObserver(this, kInternetUp, [this](const Notification&) { setOnline(true); });
  KNotificationCenter::defaultCenter().addObserver(this, kInternetDown, [this](const Notification&) { setOnline(false); });
}

// The header's buttons, right to left: the send group (Send and Archive out of sight at first),
// Attach, the links' menu and the priority (both out of sight at first).
void DocFieldsView::makeButtons(double W) {
  const Templates& t = Templates::sharedTemplates();
  // The send group, right to left; Send and Archive starts out of sight.
  const auto button = [this](const QRectF& frame, const char* name, const QString& title, const QString& tip,
                             const KButton::CellDrawer& look, qint64 command) {
    auto* b = new BlockBtn(frame, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setTitle(title);
    b->setToolTip(tip);
    b->setCellDrawer(look);
    b->setActionBlock([this, command](KButton*) { run(command); });
    return b;
  };
  sendArchive_ = button(QRectF(W, 6, 145, 20), "composerSendArchive", L("Send and Archive"), L("Send and Archive"),
                        t.optionButtonBlock, kSendArchiveCommand);
  sendArchive_->setTag(kSendArchiveTag);
  send_ = button(QRectF(W - 90, 6, 84, 20), "composerSend", L("Send"), L("Send"), t.actionButtonBlock, kSendCommand);
  send_->setTag(kSendTag);
  save_ = button(QRectF(W - 180, 6, 84, 20), "composerSave", L("Save"), L("Save on online Draft"), t.optionButtonBlock, kSaveCommand);
  discard_ = button(QRectF(W - 270, 6, 84, 20), "composerDiscard", L("Discard"), L("Discard this message"), t.optionButtonBlock,
                    kDiscardCommand);

  // Attach... of the menus: the window's attach panel.
  attach_ = new KButton(QRectF(W - 210, 5, 22, 22), this);
  attach_->setObjectName(QStringLiteral("composerAttach"));
  attach_->setImage(KImageRegistry::shared().imageNamed(QStringLiteral("attach")).tinted(Colors::sharedColors().iconColor()));
  attach_->setCellDrawer(t.imageBlock);
  attach_->setToolTip(L("Attach File"));
  attach_->setActionBlock([this](KButton*) {
    if (commands_) commands_(kAttachCommand);
    track("DocFields_attach");
  });

  // Files as links: a menu of the linked servers; out of sight while none is linked.
  link_ = new KButton(QRectF(W - 235, 5, 22, 22), this);
  link_->setObjectName(QStringLiteral("composerAttachLink"));
  link_->setImage(KImageRegistry::shared().imageNamed(QStringLiteral("cloud")).tinted(Colors::sharedColors().iconColor()));
  link_->setCellDrawer(t.imageBlock);
  link_->setToolTip(L("Attach Files as Links"));
  link_->setActionBlock([this](KButton* b) {
    if (linkServices_.isEmpty()) return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("composerLinkMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& name : std::as_const(linkServices_)) {
      QAction* item = menu->addAction(L("Share through %1…").arg(name));
      item->setObjectName(QStringLiteral("composerLinkItem"));
      connect(item, &QAction::triggered, this, [this, name] {
        chosenLinkService_ = name;
        if (commands_) commands_(kAttachLinkCommand);
        chosenLinkService_.clear();
      });
    }
    // Each upload still running can be stopped on its own; its progress line goes with it.
    const QStringList running = pendingLinks_ ? pendingLinks_() : QStringList{};
    if (!running.isEmpty()) menu->addSeparator();
    for (const QString& name : running) {
      QAction* item = menu->addAction(L("Stop Uploading %1").arg(name));
      item->setObjectName(QStringLiteral("composerStopLinkItem"));
      connect(item, &QAction::triggered, this, [this, name] {
        chosenStopLink_ = name;
        if (commands_) commands_(kStopLinkCommand);
        chosenStopLink_.clear();
      });
    }
    linkMenu_ = menu;
    menu->popup(b->mapToGlobal(QPoint(0, b->height() + 5)));
    track("DocFields_attachLink");
  });
  link_->hide();

  const KImage priorityImage = KImageRegistry::shared().imageNamed(QStringLiteral("prioritysel")).tinted(Colors::sharedColors().iconColor());
  priorityBtn_ = new DropButton(QRectF(W - 235, 7, 18, 18), priorityImage, this);
  priorityBtn_->setObjectName(QStringLiteral("composerPriority"));
  priorityBtn_->setAlternateImage(priorityImage);
  priorityBtn_->setToolTip(L("Priority"));
  priorityBtn_->setActionBlock([this](KButton* b) {
    QMenu* menu = priorityMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(b->mapToGlobal(QPoint(0, b->height() + 5)));
    track("DocFields_ShowPriority");
  });
  priorityBtn_->hide();

  // The plug-ins' composer menu: the declared items, listed again each time it opens.
  const KImage pluginsImage = KImageRegistry::shared().imageNamed(QStringLiteral("composerplugins")).tinted(Colors::sharedColors().iconColor());
  pluginBtn_ = new DropButton(QRectF(W - 260, 7, 18, 18), pluginsImage, this);
  pluginBtn_->setObjectName(QStringLiteral("composerPlugins"));
  pluginBtn_->setAlternateImage(pluginsImage);
  pluginBtn_->setToolTip(L("Plug-ins"));
  pluginBtn_->setActionBlock([this](KButton* b) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("composerPluginMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QStringList titles = host_ ? host_->pluginMenuTitles() : QStringList{};
    for (int i = 0; i < titles.size(); ++i)
      connect(menu->addAction(titles[i]), &QAction::triggered, this, [this, i] {
        if (host_) host_->pluginMenuChosen(i);
      });
    pluginMenu_ = menu;
    menu->popup(b->mapToGlobal(QPoint(0, b->height() + 5)));
    track("DocFields_ShowPlugins");
  });
  pluginBtn_->hide();
}

void DocFieldsView::setPluginMenu(bool offered) {
  if (pluginBtn_->isHidden() != offered) return;
  pluginBtn_->setVisible(offered);
  placeControls();
}

void DocFieldsView::setPluginToggles(const QList<PluginToggle>& toggles) {
  qDeleteAll(toggles_);
  toggles_.clear();
  for (int i = 0; i < toggles.size(); ++i) {
    // The plug-in's title as plain text, never markup.
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("composerPluginToggle"));
    button->setText(toggles[i].title);
    button->setToolTip(L("%1: %2").arg(toggles[i].pluginName, toggles[i].title));
    button->setCheckable(true);
    button->setChecked(toggles[i].on);
    // Off: a grey outline; on: filled in the accent colour, so the state reads at a glance.
    button->setStyleSheet(QStringLiteral("QToolButton{color:palette(mid);border:1px solid palette(mid);border-radius:4px;padding:0 6px;}"
                                         "QToolButton:checked{color:white;background:#2f7de1;border-color:#2f7de1;}"));
    button->setFocusPolicy(Qt::NoFocus);
    button->hide();
    connect(button, &QToolButton::toggled, this, [this, i](bool on) {
      if (host_) host_->pluginToggled(i, on);
    });
    toggles_ << button;
  }
  placeControls();
}

DocFieldsView::~DocFieldsView() {
  // The fields outlive this view's own members while the widgets go: a field that has the focus
  // then ends its editing, and nothing of the host (gone before the window) may be asked.
  host_ = nullptr;
  for (KTokenField* field : findChildren<KTokenField*>()) field->disconnect(this);
}

KTokenField* DocFieldsView::makeField(const char* name, qint64 tag) {
  auto* tokens = new KTokenField(this);
  tokens->setObjectName(QString::fromLatin1(name));
  tokens->setProperty("tag", tag);
  // Group texts name the host's stored groups, so the same text pasted twice is one group.
  tokens->setTokenizer([this](const QString& text) {
    QList<KToken> out;
    const GroupLookup groups = [this](const QString& name) { return host_ ? host_->storedGroup(name) : std::nullopt; };
    for (const RecipientEntry& e : RecipientList::parse(text, groups)) out << tokenOf(e);
    return out;
  });
  tokens->setFormatter(format);
  tokens->setMenuFiller([this, tokens](QMenu& menu, const QList<int>& selection) { fillTokenMenu(tokens, menu, selection); });
  tokens->setReadOnly(true);
  tokens->setFrameShape(QFrame::NoFrame);
  connect(tokens, &KTokenField::changed, this, [this] {
    maybeRelayout();
    if (host_ && !filling_) host_->headerEdited();
  });
  connect(tokens, &KTokenField::tokensAdded, this, [this](const QList<KToken>& added) {
    QList<MCOAddress> addresses;
    QList<RecipientGroup> groups;
    for (const KToken& t : added) {
      if (t.isGroup()) groups << RecipientList::groupOf(entryOf(t));
      else if (!t.invalid) addresses << MCOAddress::addressWithDisplayName(t.name, t.mail);
    }
    if (!host_ || filling_) return;
    if (!groups.isEmpty()) host_->groupsAdded(groups);
    if (!addresses.isEmpty()) host_->recipientsAdded(addresses);
  });
  connect(tokens, &KTokenField::tokensRemoved, this, [this] {
    if (host_ && !filling_) host_->recipientsRemoved();
  });
  // Completion: the typed text goes to the composer's list, which takes the list's keys first.
  connect(tokens, &KTokenField::completionsWanted, this, [this, tag](const QString& text) {
    if (CompletionController* c = host_ && !filling_ ? host_->completer() : nullptr) c->textChanged(int(tag), text);
  });
  connect(tokens, &KTokenField::editingEnded, this, [this, tag] {
    if (CompletionController* c = host_ ? host_->completer() : nullptr; c && c->field() == int(tag)) c->cancel();
  });
  tokens->setCompletionKeys([this, tag](int key, bool test) {
    CompletionController* c = host_ ? host_->completer() : nullptr;
    if (!c || !c->active() || c->field() != int(tag)) return false;
    using K = CompletionController::Key;
    const K k = key == Qt::Key_Up ? K::Up : key == Qt::Key_Down ? K::Down : key == Qt::Key_Escape ? K::Escape
              : key == Qt::Key_Tab ? K::Tab : K::Return;
    // Return and Tab belong to the list only while a row is selected.
    if (test) return k == K::Up || k == K::Down || k == K::Escape || c->selected() >= 0;
    bool handled = false;
    const std::optional<Suggestion> taken = c->key(k, &handled);
    take(taken);
    return handled;
  });
  return tokens;
}

void DocFieldsView::setHost(HeaderHost* host) {
  host_ = host;
  if (CompletionController* c = host_ ? host_->completer() : nullptr) {
    c->setList(this);
    // Made now, so the first keystroke only fills and shows it. Its native window waits for its
    // first showing: made here, before the composer's own window exists, it made that window
    // before the body's web view was in it, and on X11 the header and toolbar were then never
    // drawn (the web view composes the window, and a window made without it does not).
    makeSuggestionWindow();
  }
}

SuggestionWindow* DocFieldsView::makeSuggestionWindow() {
  if (suggestions_) return suggestions_;
  suggestions_ = new SuggestionWindow([this](int tag) -> QWidget* { return fieldOf(tag); }, this);
  connect(suggestions_, &SuggestionWindow::rowClicked, this, [this](int row) {
    if (CompletionController* c = host_ ? host_->completer() : nullptr) take(c->takeRow(row));
  });
  return suggestions_;
}

KTokenField* DocFieldsView::fieldOf(int tag) const { return tag == kToTag ? to_ : tag == kCcTag ? cc_ : tag == kBccTag ? bcc_ : nullptr; }

void DocFieldsView::take(const std::optional<Suggestion>& taken) {
  CompletionController* c = host_ ? host_->completer() : nullptr;
  if (!taken || !c) return;
  // The suggestion's text goes through the field's own parsing, as typed text does.
  if (KTokenField* f = fieldOf(c->field())) f->takeCompletion(taken->tokenText());
}

void DocFieldsView::showSuggestions(int field, const QList<Suggestion>& rows, int selected) {
  makeSuggestionWindow()->showSuggestions(field, rows, selected);
}

void DocFieldsView::closeSuggestions() {
  if (suggestions_) suggestions_->closeSuggestions();
}

void DocFieldsView::searchesRunning(int count) {
  while (searches_ < count) searchStarted();
  while (searches_ > count) searchEnded();
}

// The token menu's items over the address store, after the field's own: an address's "Remove
// from Skylark address list" and "Add to Contacts"; a group's "Explode", its removal and its
// members (shown, not actions).
void DocFieldsView::fillTokenMenu(KTokenField* field, QMenu& menu, const QList<int>& selection) {
  QList<MCOAddress> addresses;
  QList<RecipientGroup> groups;
  for (int i : selection) {
    if (i < 0 || i >= field->tokens().size()) continue;
    const KToken& t = field->tokens()[i];
    if (t.isGroup()) groups << RecipientList::groupOf(entryOf(t));
    else if (!t.invalid) addresses << MCOAddress::addressWithDisplayName(t.name, t.mail);
  }
  if (addresses.isEmpty() && groups.isEmpty()) return;
  QPointer<KTokenField> f(field);
  if (groups.size() == 1 && addresses.isEmpty() && !field->isReadOnly()) {
    const QString idx = groups.first().idx;
    menu.addAction(L("Explode"), field, [f, idx] {
      if (f) f->replaceTokens([&] {
        QList<KToken> out;
        for (const RecipientEntry& e : RecipientList::explode(entriesOf(f->tokens()), idx)) out << tokenOf(e);
        return out;
      }());
    });
    menu.addSeparator();
  }
  menu.addAction(L("Remove from Skylark address list"), field, [this, addresses, groups] {
    if (host_) host_->removeFromAddressList(addresses, groups);
  });
  if (!addresses.isEmpty())
    menu.addAction(L("Add to Contacts"), field, [this, addresses] {
      if (host_) host_->addToContacts(addresses);
    });
  if (groups.size() == 1 && addresses.isEmpty() && !groups.first().members.isEmpty()) {
    menu.addSeparator();
    for (const MCOAddress& m : groups.first().members)
      menu.addAction(m.displayName().isEmpty() ? m.mailbox() : QStringLiteral("%1 <%2>").arg(m.displayName(), m.mailbox()))->setEnabled(false);
  }
}

// ---- Filling ----

void DocFieldsView::fill(const HeaderLoad& load) {
  filling_ = true;
  type_ = load.type;
  settings_ = load.settings;
  canReplyAll_ = load.canReplyAll;
  identities_ = load.identities;
  identity_ = load.identityIndex;
  if (identity_ < 0 || identity_ >= identities_.size()) {
    identity_ = -1;
    for (qsizetype i = 0; i < identities_.size(); ++i)
      if (!load.identityAddress.isEmpty() && identities_[i].address.compare(load.identityAddress, Qt::CaseInsensitive) == 0) {
        identity_ = int(i);
        break;
      }
  }
  refillIdentities();
  to_->setText(load.to);
  cc_->setText(load.cc);
  bcc_->setText(load.bcc);
  subject_->setText(load.subject);
  priorityTag_ = 0;
  ChangePriority(load.priority);

  // The send group for the type and the network, decided once.
  const bool answers = type_ == ct::kReply || type_ == ct::kReplyAll;
  archiveShown_ = settings_.useSendAndArchive && answers && load.canArchive && settings_.online;
  saveShown_ = !(settings_.useSendAndArchive && answers);
  save_->setVisible(saveShown_);
  setOnline(settings_.online);
  priorityBtn_->setVisible(settings_.usePriority);
  replyAll_->setVisible(canReplyAll_);
  typeChanged(type_);

  // The filling only ever opens the rows; the user closes them with the toggle.
  if (load.openCcBcc || !load.cc.isEmpty() || !load.bcc.isEmpty()) {
    showCcBcc_ = true;
    ccBccToggle_->setState(kOnState);
  }
  filling_ = false;
  placeControls();
  ResizeTokenFields();
  setNeedsDisplay();
}

void DocFieldsView::refillIdentities() {
  const bool was = filling_;
  filling_ = true;
  from_->clear();
  for (qsizetype i = 0; i < identities_.size(); ++i) {
    const ComposerIdentity& id = identities_[i];
    QIcon icon;
    if (!id.picture.isNull()) icon = QIcon(QPixmap::fromImage(id.picture.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    from_->addItem(icon, id.label(), int(i));
  }
  if (identities_.isEmpty() || identity_ < 0) from_->addItem(L("No account can send"), -1);
  // The composer's identity, by object: an alias sharing its account's address stays the alias.
  showIdentity(identity_);
  filling_ = was;
}

void DocFieldsView::showIdentity(int index) {
  for (int i = 0; i < from_->count(); ++i)
    if (from_->itemData(i).toInt() == index) {
      from_->setCurrentIndex(i);
      break;
    }
  const ComposerIdentity* id = index >= 0 && index < identities_.size() ? &identities_[index] : nullptr;
  underBarColor_ = id && id->color.isValid() ? id->color : QColor();
  picture_->setPixmap(id && !id->picture.isNull() ? QPixmap::fromImage(id->picture) : QPixmap());
  setNeedsDisplay();
}

void DocFieldsView::picked(int row) {
  const int index = from_->itemData(row).toInt();
  if (filling_ || index < 0 || index >= identities_.size()) return;
  identity_ = index;
  showIdentity(index);
  if (host_) host_->identityPicked(identities_[index]);
}

void DocFieldsView::selectIdentity(const ComposerIdentity& identity) {
  for (qsizetype i = 0; i < identities_.size(); ++i)
    if (identities_[i].sameAs(identity)) {
      identity_ = int(i);
      showIdentity(identity_);
      return;
    }
  setIdentity(identity.address);
}

void DocFieldsView::setIdentity(const QString& address) {
  for (qsizetype i = 0; i < identities_.size(); ++i)
    if (identities_[i].address.compare(address, Qt::CaseInsensitive) == 0) {
      identity_ = int(i);
      showIdentity(identity_);
      return;
    }
}

HeaderSnapshot DocFieldsView::snapshot() const {
  HeaderSnapshot s;
  if (identity_ >= 0 && identity_ < identities_.size()) {
    s.identityAddress = identities_[identity_].address;
    s.identityIsAlias = identities_[identity_].isAlias;
  }
  s.to = to_->text();
  s.cc = cc_->text();
  s.bcc = bcc_->text();
  s.recipientsParsed = true;
  const RecipientList to = recipientsOf(to_), cc = recipientsOf(cc_), bcc = recipientsOf(bcc_);
  s.toAddresses = to.addresses();
  s.ccAddresses = cc.addresses();
  s.bccAddresses = bcc.addresses();
  s.toInvalid = to.invalidTexts();
  s.ccInvalid = cc.invalidTexts();
  s.bccInvalid = bcc.invalidTexts();
  s.subject = subject_->text();
  s.priority = priorityTag_;
  return s;
}

void DocFieldsView::setRecipients(const QString& to, const QString& cc, const QString& bcc) {
  filling_ = true;
  to_->setText(to);
  cc_->setText(cc);
  bcc_->setText(bcc);
  filling_ = false;
  if ((!cc.isEmpty() || !bcc.isEmpty()) && !showCcBcc_) {
    showCcBcc_ = true;
    ccBccToggle_->setState(kOnState);
  }
  ResizeTokenFields();
}

void DocFieldsView::setEditable(bool editable) {
  for (KTokenField* field : {to_, cc_, bcc_}) field->setReadOnly(!editable);
  subject_->setReadOnly(!editable);
}

void DocFieldsView::setUploading(bool uploading) {
  uploading_ = uploading;
  save_->setTitle(uploading ? L("Uploading...") : L("Save"));
  save_->setEnabled(!uploading);
}

bool DocFieldsView::focusFirstEmpty() {
  if (to_->text().trimmed().isEmpty()) {
    to_->lineEdit()->setFocus();
    return true;
  }
  if (subject_->text().trimmed().isEmpty()) {
    subject_->setFocus();
    return true;
  }
  return false;
}

void DocFieldsView::typeChanged(qint64 type) {
  type_ = type;
  if (type == ct::kReply) {
    replyAll_->setTitle(L("Reply All"));
    replyAll_->setToolTip(L("Reply All"));
  } else if (type == ct::kReplyAll) {
    replyAll_->setTitle(L("Reply To"));
    replyAll_->setToolTip(L("Reply To"));
  }
}

void DocFieldsView::setOnline(bool online) {
  settings_.online = online;
  // The tool tip stays "Send": the message goes out once the network is back.
  send_->setTitle(online ? L("Send") : L("Outbox"));
  sendArchive_->setEnabled(online);
}

KTokenField* DocFieldsView::fieldOf(RecipientRow row) const {
  return row == RecipientRow::To ? to_ : (row == RecipientRow::Cc ? cc_ : bcc_);
}

bool DocFieldsView::addRecipient(RecipientRow row, const MCOAddress& address) {
  KTokenField* field = fieldOf(row);
  const QString mail = address.mailbox();
  if (mail.trimmed().isEmpty()) return false;
  // The row is shown even when it holds the address already: the user sees who gets the copy.
  if (row != RecipientRow::To && !showCcBcc_) {
    showCcBcc_ = true;
    ccBccToggle_->setState(kOnState);
  }
  bool added = true;
  for (const KToken& t : field->tokens())
    if (t.mail.compare(mail, Qt::CaseInsensitive) == 0) added = false;
  if (added) {
    QList<KToken> tokens = field->tokens();
    tokens << KToken{address.displayName(), mail, QString(), false};
    field->setTokens(std::move(tokens));
  }
  ResizeTokenFields();
  return added;
}

bool DocFieldsView::removeRecipient(RecipientRow row, const QString& mail) {
  KTokenField* field = fieldOf(row);
  QList<KToken> tokens = field->tokens();
  const qsizetype before = tokens.size();
  tokens.removeIf([&mail](const KToken& t) { return t.mail.compare(mail, Qt::CaseInsensitive) == 0; });
  if (tokens.size() == before) return false;
  field->setTokens(std::move(tokens));
  ResizeTokenFields();
  return true;
}

void DocFieldsView::track(const char* name) {
  if (host_) host_->usageEvent(QString::fromLatin1(name));
}

void DocFieldsView::run(qint64 command) {
  if (command == kSaveCommand) {
    // At once, whatever comes next; the composer reports the end of every save, however it ends.
    setUploading(true);
    track("DocFields_saveMail");
    if (commands_) return commands_(command);
    if (!host_) return setUploading(false);
    QPointer<DocFieldsView> self(this);
    host_->SaveDraft([self](Error) {
      if (self) self->setUploading(false);
    });
    return;
  }
  // The event follows the command: a send that closes the window has been asked for by then.
  QPointer<DocFieldsView> self(this);
  if (commands_) commands_(command);
  else if (host_) host_->sendMail(command == kSendArchiveCommand);
  if (self) track("DocFields_sendMail");
}

// ---- Priority ----

QMenu* DocFieldsView::priorityMenu() {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("PriorityMenu"));
  const KImage base = KImageRegistry::shared().imageNamed(QStringLiteral("prioritysel"));
  const std::pair<int, QString> items[] = {{0, L("Normal Priority")}, {2, L("High Priority")}, {1, L("Low Priority")}};
  for (const auto& [tag, title] : items) {
    QAction* a = menu->addAction(QIcon(QPixmap::fromImage(base.tinted(priorityTint(tag)).pixels())), title);
    a->setData(tag);
    a->setCheckable(true);
    a->setChecked(tag == priorityTag_);
    connect(a, &QAction::triggered, this, [this, tag] { ChangePriority(tag); });
  }
  return menu;
}

void DocFieldsView::ChangePriority(int tag) {
  if (tag >= 0 && tag <= 2) {
    const KImage image = KImageRegistry::shared().imageNamed(QStringLiteral("prioritysel"))
                             .tinted(tag == 0 ? Colors::sharedColors().iconColor() : priorityTint(tag));
    priorityBtn_->setImage(image);
    priorityBtn_->setAlternateImage(image);
  }
  const bool changed = priorityTag_ != tag;
  priorityTag_ = tag;
  if (changed && host_ && !filling_) host_->headerEdited();
}

// ---- Searching ----

void DocFieldsView::searchStarted() {
  // One indicator for every field and kind of search: it turns while any of them runs.
  if (searches_++ == 0) {
    searching_->show();
    searching_->start();
  }
}

void DocFieldsView::searchEnded() {
  if (searches_ == 0) return;
  if (--searches_ == 0) searching_->stop(true);
}

// ---- Layout ----

void DocFieldsView::ExtendedComposer(bool shown) {
  showCcBcc_ = shown;
  ccBccToggle_->setState(shown ? kOnState : kOffState);
  if (host_) host_->SaveUseExpandedComposer(shown);
  ResizeTokenFields();
}

QRectF DocFieldsView::frameOf(const QWidget* control) const {
  if (const auto* v = dynamic_cast<const KView*>(control)) return v->frame();
  return QRectF(control->geometry());
}

void DocFieldsView::setSignatures(const QStringList& names, int current) {
  signPop_->clear();
  signPop_->addItems(names);
  signPop_->setCurrentIndex(names.isEmpty() ? -1 : std::clamp(current, 0, int(names.size()) - 1));
  signPop_->setHidden(names.isEmpty());
  placeControls();
}

void DocFieldsView::setLinkServices(const QStringList& names) {
  if (names == linkServices_ && link_->isHidden() == names.isEmpty()) return;
  linkServices_ = names;
  link_->setHidden(names.isEmpty());
  link_->setToolTip(names.isEmpty() ? L("Attach Files as Links") : L("Attach Files as Links through %1").arg(names.join(QStringLiteral(", "))));
  placeControls();
}

void DocFieldsView::placeControls() {
  const double W = width();
  setFrameOf(sendArchive_, QRectF(archiveShown_ ? W - 150 : W, 6, 145, 20));
  const double x = sendArchive_->frame().x() - 90;
  setFrameOf(send_, QRectF(x, 6, 84, 20));
  setFrameOf(save_, QRectF(x - 90, 6, 84, 20));
  const double beforeSave = saveShown_ ? save_->frame().x() : send_->frame().x();
  setFrameOf(discard_, QRectF(beforeSave - 90, 6, 84, 20));
  double L = std::floor(discard_->frame().x() - 30);
  setFrameOf(attach_, QRectF(L, 5, 22, 22));
  L = attach_->frame().x();
  if (!link_->isHidden()) {
    setFrameOf(link_, QRectF(L - 27, 5, 22, 22));
    L = link_->frame().x();
  }
  if (settings_.usePriority) {
    setFrameOf(priorityBtn_, QRectF(L - 25, 7, 18, 18));
    L = priorityBtn_->frame().x();
  }
  if (!pluginBtn_->isHidden()) {
    setFrameOf(pluginBtn_, QRectF(L - 25, 7, 18, 18));
    L = pluginBtn_->frame().x();
  }
  if (!signPop_->isHidden()) {
    signPop_->setGeometry(int(L - 135), 4, 125, 20);
    L = L - 135;
  }
  // The plug-ins' switches, right to left, each as wide as its title, while the From pop-up keeps
  // room for an address; those that do not fit wait, their state kept, until the window widens.
  for (QToolButton* t : std::as_const(toggles_)) {
    const int w = std::min(140, t->sizeHint().width());
    const bool fits = L - w - 6 - 85 >= kFromLeastWidth;
    t->setVisible(fits);
    if (!fits) continue;
    t->setGeometry(int(L - w - 6), 4, w, 20);
    L = L - w - 6;
  }
  // Without plug-in buttons or plug-in views the pop-up keeps its first y.
  from_->setGeometry(70, 4, std::max(40, int(L - 85)), 20);
  setFrameOf(searching_, QRectF(canReplyAll_ ? W - 105 : W - 30, 44, 20, 20));
  setFrameOf(replyAll_, QRectF(W - 78, 44, 70, 20));
  for (ColoredView* f : {filo4_, filo5_, filo6_}) f->setFrame(QRectF(0, f->frame().y(), W, 1));
  for (KTokenField* f : {to_, cc_, bcc_}) f->setGeometry(80, f->y(), std::max(40, int(W - 100)), f->height());
  subject_->setGeometry(80, subject_->y(), std::max(40, int(W - 100)), subject_->height());
}

int DocFieldsView::heightOf(const KTokenField* field) const {
  // The field's own height for its lines (at most five, then it scrolls), less the row's margin.
  return field->height() - 5;
}

void DocFieldsView::maybeRelayout() {
  const QList<int> now{heightOf(to_), heightOf(cc_), heightOf(bcc_)};
  if (now != measured_) ResizeTokenFields();
}

DocFieldsView::Rows DocFieldsView::rowsFor(int t, int hTo, int hCc, int hBcc, bool shown, int subjectHeight) {
  Rows r;
  r.to = t + 39;
  r.toHeight = hTo + 5;
  r.toLabel = t + 41;
  r.filo4 = r.to + r.toHeight + 4;
  int B = r.filo4 - 3;
  if (shown) {
    r.cc = r.filo4 + 6;
    r.ccHeight = hCc + 5;
    r.ccLabel = r.filo4 + 8;
    r.filo5 = r.cc + r.ccHeight + 4;
    r.bcc = r.filo5 + 6;
    r.bccHeight = hBcc + 5;
    r.bccLabel = r.filo5 + 8;
    r.filo6 = r.bcc + r.bccHeight + 4;
    B = r.filo6;
  }
  r.subject = B + 9;
  r.subjectHeight = subjectHeight;
  r.subjectLabel = B + 10;
  r.height = r.subject + r.subjectHeight + 1;
  return r;
}

int DocFieldsView::subjectHeight() const { return subject_->heightAt(std::max(40, int(width() - 100))); }

int DocFieldsView::heightLimit() const {
  const QWidget* w = window();
  return w && w != this && w->height() > 0 ? w->height() / 3 : 0;
}

void DocFieldsView::fitLines() {
  // The header keeps to a third of its window: the fields showing the most lines give lines up
  // (each keeps one) and scroll the rest.
  KTokenField* const fields[3] = {to_, cc_, bcc_};
  int cap[3] = {KTokenField::kMaxLines, KTokenField::kMaxLines, KTokenField::kMaxLines};
  const int rows = showCcBcc_ ? 3 : 1;
  const auto shown = [&](int i) { return std::min(fields[i]->lineCount(), cap[i]); };
  const auto content = [&](int i) { return i < rows ? fields[i]->heightForLines(shown(i)) - 5 : 0; };
  const int limit = heightLimit(), subject = subjectHeight();
  while (limit > 0 && rowsFor(rowOffset(), content(0), content(1), content(2), showCcBcc_, subject).height > limit) {
    // On a tie the lower row gives first: To keeps its lines longest.
    int pick = -1, most = 1;
    for (int i = rows - 1; i >= 0; --i)
      if (shown(i) > most) {
        most = shown(i);
        pick = i;
      }
    if (pick < 0) break;
    cap[pick] = most - 1;
  }
  for (int i = 0; i < 3; ++i) fields[i]->setMaximumLines(cap[i]);
}

bool DocFieldsView::eventFilter(QObject* watched, QEvent* e) {
  // The window's height sets the header's bound: a new height lays the rows out again.
  if (watched == watchedWindow_ && e->type() == QEvent::Resize) {
    const auto* r = static_cast<QResizeEvent*>(e);
    if (r->size().height() != r->oldSize().height()) ResizeTokenFields();
  }
  return KView::eventFilter(watched, e);
}

void DocFieldsView::watchWindow() {
  QWidget* w = window();
  if (w == this || w == watchedWindow_) return;
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = w;
  w->installEventFilter(this);
}

void DocFieldsView::ResizeTokenFields() {
  ++layouts_;
  const double W = width();
  const int fieldWidth = std::max(40, int(W - 100));
  fitLines();
  measured_ = {heightOf(to_), heightOf(cc_), heightOf(bcc_)};
  bool subjectScrolls = false;
  subjectLaidOut_ = subject_->heightAt(fieldWidth, &subjectScrolls);
  subject_->setVerticalScrollBarPolicy(subjectScrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  const Rows r = rowsFor(rowOffset(), measured_[0], measured_[1], measured_[2], showCcBcc_, subjectLaidOut_);

  filo3_->hide();
  ccBccToggle_->setFrame(QRectF(7, 44, 20, 20));
  to_->move(80, r.to);
  to_->resize(fieldWidth, to_->height());
  toLabel_->setGeometry(2, r.toLabel, kLabelWidth, 20);
  filo4_->setFrame(QRectF(0, r.filo4, W, 1));
  if (showCcBcc_) {
    cc_->move(80, r.cc);
    cc_->resize(fieldWidth, cc_->height());
    ccLabel_->setGeometry(2, r.ccLabel, kLabelWidth, 20);
    filo5_->setFrame(QRectF(0, r.filo5, W, 1));
    bcc_->move(80, r.bcc);
    bcc_->resize(fieldWidth, bcc_->height());
    bccLabel_->setGeometry(2, r.bccLabel, kLabelWidth, 20);
    filo6_->setFrame(QRectF(0, r.filo6, W, 1));
  }
  for (QWidget* w : std::initializer_list<QWidget*>{cc_, ccLabel_, filo5_, bcc_, bccLabel_, filo6_}) w->setVisible(showCcBcc_);
  subject_->setGeometry(80, r.subject, fieldWidth, r.subjectHeight);
  subjectLabel_->setGeometry(2, r.subjectLabel, kLabelWidth, 25);
  if (height() != r.height || minimumHeight() != r.height) setFixedHeight(r.height);
  if (host_) host_->ChangedH(r.height);
}

bool DocFieldsView::event(QEvent* e) {
  // A field's size hint changed (its tokens wrapped to another line): one pass.
  if (e->type() == QEvent::LayoutRequest) maybeRelayout();
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) watchWindow();
  return KView::event(e);
}

void DocFieldsView::resizeEvent(QResizeEvent* e) {
  KView::resizeEvent(e);
  // A new height is the layout's own doing: only a new width moves the controls.
  if (e->size().width() == e->oldSize().width()) return;
  placeControls();
  ResizeTokenFields();
}

void DocFieldsView::drawRect(KCanvas& canvas, const QRectF&) {
  // Paints only: the rows are laid out elsewhere, so a repaint never moves them.
  const double w = width(), h = height();
  canvas.setFillColor(KColor::deviceHSB(7.f / 12.f, 0.f, 0.f, 0.8f));
  canvas.fillRect(QRectF(0, 0, w, 32));
  if (settings_.useProfileColor && underBarColor_.isValid()) {
    canvas.setFillColor(underBarColor_);
    canvas.fillRect(QRectF(0, 32, w, 4));
  }
  canvas.setFillColor(KColor::deviceHSB(7.f / 12.f, 0.f, 0.97f, 1.f));
  canvas.fillRect(QRectF(0, 36, w, std::max(0.0, h - 36)));
}

}  // namespace skylark
