// The composer's header on screen (offscreen): the frames of its controls for each kind of
// composer, the rows' layout and its bounds, the From pop-up's identities with an alias that
// shares its account's address, the priority from the menu to the message's "X-Priority" and back
// from a reopened draft, the Save button through every outcome, the searching indicator's count.
#include <gtest/gtest.h>

#include <thread>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <memory>

#include "accounts/AccountModel.h"
#include "accounts/AccountServices.h"
#include "accounts/AliasList.h"
#include "accounts/ProviderModel.h"
#include "composer/view/ComposerAttachmentStrip.h"
#include "composer/view/ComposerWindow.h"
#include "composer/view/DocFieldsView.h"
#include "composer/view/PlainBodyEditor.h"
#include "model/AddressModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "platform/ui/KNotificationCenter.h"
#include "platform/ui/KTokenField.h"
#include "platform/web/TestWebProfile.h"
#include "send/OutgoingMessage.h"
#include "support/WaitFor.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/appearance/DropButton.h"
#include "ui/appearance/QuillProgressIndicator.h"

namespace skylark {
namespace {

namespace ct = composer_type;

constexpr int W = 800;

// What the header tells its host, recorded.
struct Host final : HeaderHost {
  qint64 type = 0;
  QList<ComposerIdentity> picked;
  QList<bool> expanded, sent;
  std::function<void(Error)> saving;
  int toggles = 0, edits = 0;
  qint64 composerType() const override { return type; }
  void headerEdited() override { ++edits; }
  void identityChosen(const QString&) override {}
  void identityPicked(const ComposerIdentity& id) override { picked << id; }
  void UpdateName(const QString&) override {}
  void sendMail(bool archive) override { sent << archive; }
  void SaveDraft(std::function<void(Error)> done) override { saving = std::move(done); }
  void ToggleReplyToReplyAll() override { ++toggles; }
  void SaveUseExpandedComposer(bool shown) override { expanded << shown; }
  QStringList events;
  void usageEvent(const QString& name) override { events << name; }
};

struct Header {
  Host host;
  DocFieldsView view;
  Header() {
    view.setHost(&host);
    view.resize(W, 190);
    view.show();
  }
  void fill(HeaderLoad load) {
    host.type = load.type;
    view.fill(load);
  }
};

QRectF frameOf(const Header& h, const QWidget* w) { return h.view.frameOf(w); }

// A header taken down while a field has the keyboard (its window closed over the To field) asks
// nothing more of its host, which the window lets go before its widgets.
TEST(DocFieldsView, AHeaderGoingWithTheKeyboardInAFieldAsksNothingOfItsHost) {
  struct Asked final : HeaderHost {
    int* asked;
    explicit Asked(int* n) : asked(n) {}
    qint64 composerType() const override { return 0; }
    void headerEdited() override {}
    void identityChosen(const QString&) override {}
    void identityPicked(const ComposerIdentity&) override {}
    void UpdateName(const QString&) override {}
    void sendMail(bool) override {}
    void SaveDraft(std::function<void(Error)>) override {}
    void ToggleReplyToReplyAll() override {}
    void SaveUseExpandedComposer(bool) override {}
    void usageEvent(const QString&) override {}
    CompletionController* completer() override {
      ++*asked;
      return nullptr;
    }
  };
  int asked = 0;
  Asked host(&asked);
  auto window = std::make_unique<QWidget>();
  auto* view = new DocFieldsView(window.get());
  view->setHost(&host);
  view->resize(W, 190);
  window->show();
  window->activateWindow();
  view->to()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->to()->hasFocus() || view->to()->isAncestorOf(QApplication::focusWidget()); }, 2000));
  const int before = asked;
  delete view;
  EXPECT_EQ(asked, before);
}

// The frames of the Part's edge cases, one row each.
TEST(DocFieldsView, TheSendGroupAndIconButtonsSitWhereEachKindOfComposerPutsThem) {
  struct Case {
    const char* what;
    qint64 type;
    bool sendAndArchive, canArchive, online, priority;
    double archiveX, sendX;
    bool saveShown;
    double attachX;
    const char* sendTitle;
  } const cases[] = {
      // Discard stands left of Save (or of Send where Save is hidden), then Attach.
      {"new message, network up", ct::kNew, false, false, true, false, W, W - 90, true, W - 300, "Send"},
      {"reply with Send and Archive", ct::kReply, true, true, true, false, W - 150, W - 240, false, W - 360, "Send"},
      {"the same reply offline", ct::kReply, true, true, false, false, W, W - 90, false, W - 210, "Outbox"},
      {"reply, nothing to archive into: Save still hidden", ct::kReplyAll, true, false, true, false, W, W - 90, false, W - 210, "Send"},
      {"forward with the preference on: Save shown", ct::kForward, true, true, true, true, W, W - 90, true, W - 300, "Send"},
  };
  for (const Case& c : cases) {
    Header h;
    HeaderLoad load;
    load.type = c.type;
    load.canReplyAll = c.type == ct::kReply || c.type == ct::kReplyAll;
    load.canArchive = c.canArchive;
    load.settings.useSendAndArchive = c.sendAndArchive;
    load.settings.online = c.online;
    load.settings.usePriority = c.priority;
    h.fill(load);
    DocFieldsView& v = h.view;
    EXPECT_EQ(frameOf(h, v.sendArchiveButton()), QRectF(c.archiveX, 6, 145, 20)) << c.what;
    EXPECT_EQ(frameOf(h, v.sendButton()), QRectF(c.sendX, 6, 84, 20)) << c.what;
    EXPECT_EQ(v.sendButton()->title(), QString::fromUtf8(c.sendTitle)) << c.what;
    EXPECT_EQ(v.sendButton()->toolTip(), QStringLiteral("Send")) << c.what;
    EXPECT_EQ(v.sendButton()->tag(), 0) << c.what;
    EXPECT_EQ(v.sendArchiveButton()->tag(), 112) << c.what;
    EXPECT_EQ(v.saveButton()->isVisible(), c.saveShown) << c.what;
    if (c.saveShown) {
      EXPECT_EQ(frameOf(h, v.saveButton()), QRectF(c.sendX - 90, 6, 84, 20)) << c.what;
    }
    EXPECT_EQ(frameOf(h, v.discardButton()), QRectF(c.attachX + 30, 6, 84, 20)) << c.what;
    EXPECT_EQ(frameOf(h, v.attachButton()), QRectF(c.attachX, 5, 22, 22)) << c.what;
    EXPECT_TRUE(v.attachButton()->isEnabled()) << c.what;
    EXPECT_FALSE(v.attachButton()->toolTip().isEmpty()) << c.what;
    double end = c.attachX;
    EXPECT_EQ(v.priorityButton()->isVisible(), c.priority) << c.what;
    if (c.priority) {
      EXPECT_EQ(frameOf(h, v.priorityButton()), QRectF(c.attachX - 25, 7, 18, 18)) << c.what;
      end = c.attachX - 25;
    }
    // No signature, plug-in buttons or plug-in views here: the pop-up keeps y 4.
    EXPECT_EQ(frameOf(h, v.from()), QRectF(70, 4, end - 85, 20)) << c.what;
    // The reply toggle, and the indicator moved left of it.
    EXPECT_EQ(v.replyToggle()->isVisible(), load.canReplyAll) << c.what;
    EXPECT_EQ(frameOf(h, v.searchIndicator()).x(), load.canReplyAll ? W - 105 : W - 30) << c.what;
    if (load.canReplyAll) {
      EXPECT_EQ(frameOf(h, v.replyToggle()), QRectF(W - 78, 44, 70, 20)) << c.what;
      EXPECT_EQ(v.replyToggle()->title(), c.type == ct::kReply ? QStringLiteral("Reply All") : QStringLiteral("Reply To")) << c.what;
    }
  }
}

TEST(DocFieldsView, TheNetworkRetitlesSendAndLeavesSendAndArchiveWhereItWas) {
  Header h;
  HeaderLoad load;
  load.type = ct::kReply;
  load.canReplyAll = true;
  load.canArchive = true;
  load.settings.useSendAndArchive = true;
  load.settings.online = false;
  h.fill(load);
  EXPECT_EQ(h.view.sendButton()->title(), QStringLiteral("Outbox"));
  EXPECT_FALSE(h.view.sendArchiveButton()->isEnabled());
  h.view.setOnline(true);
  EXPECT_EQ(h.view.sendButton()->title(), QStringLiteral("Send"));
  EXPECT_TRUE(h.view.sendArchiveButton()->isEnabled());
  EXPECT_EQ(frameOf(h, h.view.sendArchiveButton()).x(), W) << "decided once, when the header was filled";
  h.view.setOnline(false);
  EXPECT_EQ(h.view.sendButton()->title(), QStringLiteral("Outbox"));
  // As the network check tells it.
  KNotificationCenter::defaultCenter().post(kInternetUp);
  EXPECT_TRUE(QTest::qWaitFor([&] { return h.view.sendButton()->title() == QStringLiteral("Send"); }, int(testing::kWaitBound.count())));
  KNotificationCenter::defaultCenter().post(kInternetDown);
  EXPECT_TRUE(QTest::qWaitFor([&] { return h.view.sendButton()->title() == QStringLiteral("Outbox"); }, int(testing::kWaitBound.count())));
  EXPECT_EQ(frameOf(h, h.view.sendArchiveButton()).x(), W);
  // The reply toggle follows the composer's type.
  QTest::mouseClick(h.view.replyToggle(), Qt::LeftButton);
  EXPECT_EQ(h.host.toggles, 1);
  h.view.typeChanged(ct::kReplyAll);
  EXPECT_EQ(h.view.replyToggle()->title(), QStringLiteral("Reply To"));
  h.view.typeChanged(ct::kReply);
  EXPECT_EQ(h.view.replyToggle()->title(), QStringLiteral("Reply All"));
  // Send and Send and Archive without the window's commands go to the host.
  QTest::mouseClick(h.view.sendButton(), Qt::LeftButton);
  EXPECT_EQ(h.host.sent, QList<bool>{false});
}

// The worked example: every field 20 points high, empty subject, the colour bar on (and off).
TEST(DocFieldsView, TheRowsFollowTheWorkedExample) {
  struct Case {
    int offset;
    bool shown;
    int to, filo4, cc, filo5, bcc, filo6, subject, subjectLabel, height;
  } const cases[] = {
      {6, false, 45, 74, 0, 0, 0, 0, 80, 81, 103},
      {6, true, 45, 74, 80, 109, 115, 144, 153, 154, 176},
      {0, false, 39, 68, 0, 0, 0, 0, 74, 75, 97},
      {0, true, 39, 68, 74, 103, 109, 138, 147, 148, 170},
  };
  for (const Case& c : cases) {
    const DocFieldsView::Rows r = DocFieldsView::rowsFor(c.offset, 20, 20, 20, c.shown, 22);
    EXPECT_EQ(r.to, c.to);
    EXPECT_EQ(r.toHeight, 25);
    EXPECT_EQ(r.toLabel, c.to + 2);
    EXPECT_EQ(r.filo4, c.filo4);
    if (c.shown) {
      EXPECT_EQ(r.cc, c.cc);
      EXPECT_EQ(r.ccLabel, c.cc + 2);
      EXPECT_EQ(r.filo5, c.filo5);
      EXPECT_EQ(r.bcc, c.bcc);
      EXPECT_EQ(r.filo6, c.filo6);
    }
    EXPECT_EQ(r.subject, c.subject);
    EXPECT_EQ(r.subjectLabel, c.subjectLabel);
    EXPECT_EQ(r.height, c.height);
  }
  // On screen the same rules with the fields' own heights; the toggle hides the rows again and
  // keeps the choice for the next composers.
  for (bool bar : {true, false}) {
    Header h;
    HeaderLoad load;
    load.settings.useProfileColor = bar;
    load.openCcBcc = true;
    h.fill(load);
    DocFieldsView& v = h.view;
    const DocFieldsView::Rows shown =
        DocFieldsView::rowsFor(bar ? 6 : 0, v.to()->height() - 5, v.cc()->height() - 5, v.bcc()->height() - 5, true, 22);
    EXPECT_EQ(v.to()->y(), shown.to);
    EXPECT_EQ(v.cc()->y(), shown.cc);
    EXPECT_EQ(v.bcc()->y(), shown.bcc);
    EXPECT_EQ(v.subject()->geometry(), QRect(80, shown.subject, W - 100, 22));
    EXPECT_EQ(v.height(), shown.height);
    EXPECT_TRUE(v.cc()->isVisible());
    QTest::mouseClick(v.ccBccToggle(), Qt::LeftButton);
    EXPECT_FALSE(v.showCcBcc());
    EXPECT_FALSE(v.cc()->isVisible());
    EXPECT_FALSE(v.bcc()->isVisible());
    EXPECT_EQ(v.height(), DocFieldsView::rowsFor(bar ? 6 : 0, v.to()->height() - 5, 0, 0, false, 22).height);
    QTest::mouseClick(v.ccBccToggle(), Qt::LeftButton);
    EXPECT_EQ(v.height(), shown.height);
    EXPECT_EQ(h.host.expanded, (QList<bool>{false, true}));
  }
}

// 500 recipients: To shows five lines at most and scrolls, the header keeps to a third of the
// window, the body stays in sight; a caret blink (a repaint) never lays the header out.
TEST(DocFieldsView, ManyRecipientsStayInsideTheirRowsAndRepaintsLayNothingOut) {
  QWidget window;
  window.resize(W, 600);
  auto* v = new DocFieldsView(&window);
  v->setGeometry(0, 0, W, 190);
  window.show();
  HeaderLoad load;
  QStringList many;
  for (int i = 0; i < 500; ++i) many << QStringLiteral("person%1@example.org").arg(i);
  load.to = many.join(QStringLiteral(", "));
  v->fill(load);
  v->setEditable(true);
  ASSERT_EQ(v->to()->tokens().size(), 500);
  EXPECT_GT(v->to()->lineCount(), KTokenField::kMaxLines);
  EXPECT_EQ(v->to()->height(), v->to()->sizeHint().height()) << "five lines, then it scrolls";
  const int oneLine = [] {
    KTokenField f;
    return f.sizeHint().height();
  }();
  EXPECT_GT(v->to()->height(), 3 * (oneLine - 2)) << "four lines shown";
  EXPECT_LE(v->height(), window.height() / 3) << "the header keeps to a third of the window";
  // The same in Cc and Bcc: each row still shows a line and scrolls, the header keeps its bound.
  v->setRecipients(load.to, load.to, load.to);
  ASSERT_TRUE(v->showCcBcc());
  EXPECT_LE(v->height(), window.height() / 3);
  for (const KTokenField* f : {v->to(), v->cc(), v->bcc()}) EXPECT_GE(f->height(), oneLine - 2);
  EXPECT_GE(v->to()->height(), v->bcc()->height()) << "To keeps its lines longest";
  // A taller window gives the rows their five lines back; a short one takes them again.
  window.resize(W, 1500);
  QApplication::processEvents();
  EXPECT_EQ(v->to()->maximumLines(), KTokenField::kMaxLines);
  EXPECT_EQ(v->to()->height(), v->to()->heightForLines(KTokenField::kMaxLines));
  EXPECT_LE(v->height(), 500);
  window.resize(W, 600);
  QApplication::processEvents();
  EXPECT_LE(v->height(), 200);
  v->setRecipients(load.to, QString(), QString());
  v->ExtendedComposer(false);
  v->subject()->setText(QStringLiteral("Plans"));

  const int layouts = v->layoutCount();
  v->subject()->setFocus();
  for (int i = 0; i < 10; ++i) {
    v->subject()->repaint();
    v->to()->repaint();
    v->repaint();
  }
  QApplication::processEvents();
  EXPECT_EQ(v->layoutCount(), layouts) << "paint lays nothing out";
  // Typing that keeps the lines lays nothing out either; a field that wraps to a new line does.
  QTest::keyClicks(v->subject(), QStringLiteral("Hello"));
  QApplication::processEvents();
  EXPECT_EQ(v->layoutCount(), layouts);
  v->cc()->setText(QStringLiteral("a@example.org"));
  QApplication::processEvents();
  EXPECT_TRUE(v->showCcBcc() || v->layoutCount() == layouts);
}

// A long subject wraps: the field takes its lines and 6 points, the header grows by the lines it
// gained; line ends never get in, typed or pasted, and Return goes on to the window.
TEST(DocFieldsView, ALongSubjectWrapsAndTheRowsMoveDownWithIt) {
  Header h;
  h.fill(HeaderLoad{});
  h.view.setEditable(true);
  SubjectField* subject = h.view.subject();
  const int empty = h.view.height();
  EXPECT_EQ(subject->height(), 22);
  const int line = subject->fontMetrics().lineSpacing();
  subject->setText(QStringLiteral("Plans"));
  const int one = h.view.height();
  EXPECT_EQ(subject->height(), std::max(22, line + 6));
  EXPECT_EQ(one - empty, subject->height() - 22);
  // Words until the text takes a second line.
  QString words = QStringLiteral("Plans");
  while (subject->linesAt(subject->width()) < 2) {
    words += QStringLiteral(" for the meeting");
    subject->setText(words);
  }
  EXPECT_EQ(subject->height(), 2 * line + 6) << "two lines and 6";
  EXPECT_EQ(h.view.height(), one + (2 * line + 6) - std::max(22, line + 6)) << "the header grows with it";
  // Beyond three lines it scrolls.
  subject->setText(words.repeated(6));
  EXPECT_EQ(subject->height(), SubjectField::kMaxLines * line + 6);
  // Return and a pasted line end put no line end in.
  subject->setText(QString());
  subject->setFocus();
  QTest::keyClicks(subject, QStringLiteral("One"));
  QTest::keyClick(subject, Qt::Key_Return);
  QApplication::clipboard()->setText(QStringLiteral(" two\nthree\r\nfour"));
  subject->paste();
  EXPECT_EQ(subject->text(), QStringLiteral("One two three four"));
  EXPECT_EQ(subject->document()->blockCount(), 1);
  EXPECT_GT(h.host.edits, 0) << "typing is an edit";
  const int edits = h.host.edits;
  subject->setText(QStringLiteral("Set by the program"));
  EXPECT_EQ(h.host.edits, edits) << "the program's own change is no edit";
}

TEST(DocFieldsView, SaveReadsUploadingUntilTheSaveEndsHoweverItEnds) {
  Header h;
  h.fill(HeaderLoad{});
  QTest::mouseClick(h.view.saveButton(), Qt::LeftButton);
  EXPECT_EQ(h.view.saveButton()->title(), QStringLiteral("Uploading..."));
  EXPECT_FALSE(h.view.saveButton()->isEnabled());
  ASSERT_TRUE(h.host.saving);
  h.host.saving(Error(QStringLiteral("Test"), 1, QStringLiteral("offline")));
  EXPECT_EQ(h.view.saveButton()->title(), QStringLiteral("Save"));
  EXPECT_TRUE(h.view.saveButton()->isEnabled());
}

// Each button records its usage event once the composer has been asked.
TEST(DocFieldsView, TheButtonsRecordTheirUsageEventsAfterTheCommand) {
  Header h;
  HeaderLoad load;
  load.settings.usePriority = true;
  h.fill(load);
  QTest::mouseClick(h.view.sendButton(), Qt::LeftButton);
  EXPECT_EQ(h.host.sent, QList<bool>{false});
  QTest::mouseClick(h.view.saveButton(), Qt::LeftButton);
  QTest::mouseClick(h.view.attachButton(), Qt::LeftButton);
  QTest::mouseClick(h.view.priorityButton(), Qt::LeftButton);
  for (QMenu* menu : h.view.findChildren<QMenu*>()) menu->close();
  EXPECT_EQ(h.host.events, (QStringList{"DocFields_sendMail", "DocFields_saveMail", "DocFields_attach", "DocFields_ShowPriority"}));
  // Through the window's commands the event still follows the command.
  QList<qint64> commands;
  h.view.setCommands([&](qint64 tag) {
    commands << tag;
    EXPECT_EQ(h.host.events.size(), 4) << "no event before the command";
  });
  h.view.setUploading(false);
  QTest::mouseClick(h.view.sendButton(), Qt::LeftButton);
  EXPECT_EQ(commands, QList<qint64>{12});
  EXPECT_EQ(h.host.events.last(), QStringLiteral("DocFields_sendMail"));
}

TEST(DocFieldsView, TheIndicatorTurnsWhileAnySearchRuns) {
  Header h;
  h.fill(HeaderLoad{});
  EXPECT_FALSE(h.view.searchIndicator()->isRunning());
  h.view.searchStarted();
  h.view.searchStarted();
  EXPECT_TRUE(h.view.searchIndicator()->isRunning());
  h.view.searchEnded();
  EXPECT_TRUE(h.view.searchIndicator()->isRunning()) << "another search still runs";
  h.view.searchEnded();
  EXPECT_FALSE(h.view.searchIndicator()->isRunning());
  h.view.searchEnded();
  EXPECT_EQ(h.view.runningSearches(), 0);
}

TEST(DocFieldsView, ThePriorityMenuListsNormalHighLowAndChecksTheChoice) {
  Header h;
  HeaderLoad load;
  load.settings.usePriority = true;
  h.fill(load);
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<QMenu> menu(h.view.priorityMenu());
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Normal Priority", "High Priority", "Low Priority"}));
    EXPECT_EQ(menu->actions()[round == 0 ? 0 : 1]->isChecked(), true);
    menu->actions()[1]->trigger();
  }
  EXPECT_EQ(h.view.priority(), 2);
  EXPECT_EQ(h.view.snapshot().priority, 2);
}

// ---- Over the composer ----

AccountModelPtr accountOf(const QString& mail, qint64 rowid, const QColor& colour) {
  auto account = AccountModel::create(AccountKind::Base);
  auto p = ProviderModel::init();
  p->setMail(mail);
  p->setKeyProvider(1);
  account->setProvider(p);
  account->setRowid(rowid);
  account->updateSettings([&](AccountSettings& s) {
    s.colorAccountChoose = 2;
    s.colorAccount = colour;
  });
  return account;
}

// Two accounts; the first has an alias of its own address (with a server of its own) and one of
// another.
struct Identities {
  AccountModelPtr first = accountOf(QStringLiteral("me@example.org"), 5, QColor(200, 40, 40));
  AccountModelPtr second = accountOf(QStringLiteral("other@example.net"), 6, QColor(40, 40, 200));
  Identities() {
    AliasList kept;
    auto same = std::make_shared<AliasModel>();
    same->mail = first->mail();
    same->name = QStringLiteral("Me as Sales");
    same->customSmtp = true;
    auto other = std::make_shared<AliasModel>();
    other->mail = QStringLiteral("team@example.org");
    EXPECT_TRUE(kept.AddModel(same, QStringLiteral("nobody@example.org")));
    EXPECT_TRUE(kept.AddModel(other, QStringLiteral("nobody@example.org")));
    EXPECT_TRUE(first->aliascontrollerx().LoadAliases(kept.Data()).ok());
    for (const AliasPtr& a : first->aliascontrollerx().GetArray())
      if (a && a->mail == QStringLiteral("team@example.org")) team = a;
  }
  AliasPtr team;  // the second alias of the first account
  ReplyWorld world() const {
    ReplyWorld w;
    const AccountModelPtr a = first, b = second;
    w.lookUp = [a, b](const QString& mail) {
      AccountsController::MailMatch m;
      for (const AccountModelPtr& x : {a, b})
        if (x->mail().compare(mail, Qt::CaseInsensitive) == 0) m.account = x;
      return m;
    };
    w.realAccounts = {first, second};
    w.selected = first;
    return w;
  }
};

struct Outbox final : ComposerOutbox {
  QList<OutgoingMessage> sent;
  std::optional<DraftSnapshot> stored;
  QList<std::function<void(DraftSaved)>> uploads;
  void saveDraft(DraftSnapshot s, std::function<void(DraftSaved)> done) override { done(DraftSaved{7, s.generation, {}, {}}); }
  void uploadDraft(DraftSnapshot, std::function<void(DraftSaved)> done) override { uploads << std::move(done); }
  void discardDraft(qint64, bool, std::function<void(Error)> done) override { done({}); }
  void loadDraft(qint64, std::function<void(std::optional<DraftSnapshot>, Error)> done) override { done(stored, {}); }
  void sendDraft(OutgoingMessage m, qint64, std::function<void(Error)> done) override {
    sent << std::move(m);
    done({});
  }
};

struct Window {
  Identities ids;
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
  QList<AlertSpec> asked;
  QPointer<ComposerWindow> w;
  Window(qint64 type = ct::kNew, const LightModelPtr& message = nullptr, HeaderSettings settings = {},
         std::optional<DraftSnapshot> stored = std::nullopt) {
    outbox->stored = std::move(stored);
    ComposerController::Ports p;
    p.web = testing::testWebProfile();
    p.outbox = outbox;
    p.world = [this] { return ids.world(); };
    p.settings = [settings] { return settings; };
    p.autosaveInterval = std::chrono::hours(1);
    w = new ComposerWindow(std::move(p), type, message, QString());
    w->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->controller()->initialized(); }, int(testing::kWaitBound.count())));
  }
  ~Window() {
    if (w) {
      w->controller()->discard();
      delete w;
    }
  }
  DocFieldsView* header() const { return w->header(); }
};

TEST(DocFieldsView, TheFromPopUpListsIdentitiesAndKeepsTheOnePickedEvenWhenItSharesAnAddress) {
  Window win;
  DocFieldsView* h = win.header();
  IdentityPopUp* from = h->from();
  QStringList items;
  for (int i = 0; i < from->count(); ++i) items << from->itemText(i);
  EXPECT_EQ(items, (QStringList{"me@example.org", "Me as Sales <me@example.org>", "team@example.org", "other@example.net"}))
      << "accounts, each followed by its aliases; no other items";
  EXPECT_EQ(from->currentIndex(), 0);
  EXPECT_EQ(h->underBarColor(), QColor(200, 40, 40));
  // The alias with its account's address, picked: it stays the alias, shown and sent.
  from->setCurrentIndex(1);
  emit from->activated(1);
  ASSERT_TRUE(win.w->controller()->identity());
  EXPECT_TRUE(win.w->controller()->identity()->isAlias);
  // Opening the pop-up refills it from the registry, the alias still selected.
  from->showPopup();
  from->hidePopup();
  EXPECT_EQ(from->currentIndex(), 1);
  EXPECT_EQ(from->currentText(), QStringLiteral("Me as Sales <me@example.org>"));
  // The next sender walks the list by identity: from the alias to the other alias.
  win.w->runCommand(3003);
  EXPECT_EQ(from->currentText(), QStringLiteral("team@example.org"));
  win.w->runCommand(3003);
  EXPECT_EQ(from->currentText(), QStringLiteral("other@example.net"));
  EXPECT_EQ(h->underBarColor(), QColor(40, 40, 200)) << "the bar takes the sending account's colour";
  // Back on the alias and sent: the message says it comes from the alias.
  from->setCurrentIndex(1);
  emit from->activated(1);
  h->setEditable(true);
  h->to()->setText(QStringLiteral("friend@example.com"));
  h->subject()->setText(QStringLiteral("From the alias"));
  QTest::mouseClick(h->sendButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !win.outbox->sent.isEmpty(); }, int(testing::kWaitBound.count())));
  EXPECT_TRUE(win.outbox->sent.first().identityIsAlias);
  EXPECT_EQ(win.outbox->sent.first().identityAddress, QStringLiteral("me@example.org"));
  EXPECT_EQ(win.outbox->sent.first().identityName, QStringLiteral("Me as Sales"));
}

// A change of sender: the new identity's automatic copy joins its row, which opens, and the copy
// the composer put in for the previous identity goes; an address the user typed stays.
TEST(DocFieldsView, ChangingTheSenderSwapsTheAutomaticCopy) {
  Window win;
  DocFieldsView* h = win.header();
  const auto identities = [&] {
    QStringList out;
    for (int i = 0; i < h->from()->count(); ++i) out << h->from()->itemText(i);
    return out;
  }();
  const auto pick = [&](const QString& text) {
    const int i = identities.indexOf(text);
    ASSERT_GE(i, 0) << text.toStdString();
    h->from()->setCurrentIndex(i);
    emit h->from()->activated(i);
  };
  const auto mails = [](const KTokenField* f) {
    QStringList out;
    for (const KToken& t : f->tokens()) out << t.mail;
    return out;
  };
  win.ids.team->autoCcBcc = QStringLiteral("boss@example.org");
  win.ids.team->autoCcBccSel = 1;
  win.ids.second->updateSettings([](AccountSettings& s) {
    s.autoCcBcc = QStringLiteral("archive@example.net");
    s.autoCcBccSel = 0;
  });
  h->setEditable(true);
  EXPECT_FALSE(h->showCcBcc());
  pick(QStringLiteral("team@example.org"));
  EXPECT_EQ(mails(h->cc()), QStringList{"boss@example.org"});
  EXPECT_TRUE(h->showCcBcc()) << "the row opens on the copy";
  EXPECT_TRUE(h->cc()->isVisible());
  pick(QStringLiteral("other@example.net"));
  EXPECT_TRUE(mails(h->cc()).isEmpty()) << "the previous identity's copy goes";
  EXPECT_EQ(mails(h->bcc()), QStringList{"archive@example.net"});
  // Typed by the user before the identity that copies it: it is the user's and stays.
  h->cc()->setText(QStringLiteral("Boss <BOSS@example.org>"));
  pick(QStringLiteral("team@example.org"));
  EXPECT_TRUE(mails(h->bcc()).isEmpty());
  ASSERT_EQ(h->cc()->tokens().size(), 1) << "not added twice";
  EXPECT_EQ(h->cc()->tokens().first().name, QStringLiteral("Boss"));
  pick(QStringLiteral("me@example.org"));
  ASSERT_EQ(h->cc()->tokens().size(), 1);
  EXPECT_EQ(h->cc()->tokens().first().name, QStringLiteral("Boss"));
  // Sent: the lists as they stand.
  h->to()->setText(QStringLiteral("friend@example.com"));
  h->subject()->setText(QStringLiteral("Copies"));
  pick(QStringLiteral("other@example.net"));
  QTest::mouseClick(h->sendButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !win.outbox->sent.isEmpty(); }, int(testing::kWaitBound.count())));
  const OutgoingMessage& m = win.outbox->sent.first();
  ASSERT_EQ(m.bcc.size(), 1);
  EXPECT_EQ(m.bcc.first().mailbox(), QStringLiteral("archive@example.net"));
  ASSERT_EQ(m.cc.size(), 1);
}

// High chosen, sent: "X-Priority: 2". A draft saved with High reopens with High and sends it.
TEST(DocFieldsView, ThePriorityGoesIntoTheMessageAndComesBackWithADraft) {
  HeaderSettings settings;
  settings.usePriority = true;
  {
    Window win(ct::kNew, nullptr, settings);
    DocFieldsView* h = win.header();
    {
      // The header owns its menus too: this one goes before the send may close the window.
      std::unique_ptr<QMenu> menu(h->priorityMenu());
      menu->actions()[1]->trigger();
    }
    h->to()->setText(QStringLiteral("friend@example.com"));
    h->subject()->setText(QStringLiteral("Urgent"));
    win.w->runCommand(12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !win.outbox->sent.isEmpty(); }, int(testing::kWaitBound.count())));
    OutgoingMessage m = win.outbox->sent.first();
    EXPECT_EQ(m.priority, 2);
    EXPECT_TRUE(buildOutgoing(m).contains("X-Priority: 2\r\n"));
  }
  LightModelPtr draft = LightModel::initVoidExtended();
  draft->setIsLocal(true);
  draft->setRowid(7);
  draft->extReal()->_subject.set(QStringLiteral("Kept"));
  DraftSnapshot stored;
  stored.rowid = 7;
  stored.accRowId = 5;
  stored.identityAddress = QStringLiteral("me@example.org");
  stored.to = {MCOAddress::addressWithMailbox(QStringLiteral("friend@example.com"))};
  stored.subject = QStringLiteral("Kept");
  stored.priority = 2;
  Window win(ct::kEditDraft, draft, settings, stored);
  EXPECT_EQ(win.header()->priority(), 2) << "the saved priority comes back";
  win.w->runCommand(12);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !win.outbox->sent.isEmpty(); }, int(testing::kWaitBound.count())));
  OutgoingMessage m = win.outbox->sent.first();
  EXPECT_TRUE(buildOutgoing(m).contains("X-Priority: 2\r\n"));
}

// Save through the composer: "Uploading..." at once, "Save" again when the upload answers, and a
// failure said in a question.
TEST(DocFieldsView, SaveThroughTheComposerComesBackOnAFailureAndSaysSo) {
  Window win;
  DocFieldsView* h = win.header();
  QTest::mouseClick(h->saveButton(), Qt::LeftButton);
  EXPECT_EQ(h->saveButton()->title(), QStringLiteral("Uploading..."));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !win.outbox->uploads.isEmpty(); }, int(testing::kWaitBound.count())));
  win.outbox->uploads.takeFirst()(DraftSaved{7, 1, Error(QStringLiteral("Test"), 1, QStringLiteral("no network")), {}});
  EXPECT_EQ(h->saveButton()->title(), QStringLiteral("Save"));
  EXPECT_TRUE(h->saveButton()->isEnabled());
  ASSERT_TRUE(win.w->question());
  EXPECT_TRUE(win.w->question()->informativeText().contains(QStringLiteral("no network")));
}

// Qt's warnings while `work` runs.
QStringList warningsDuring(const std::function<void()>& work) {
  static QStringList* seen = nullptr;
  QStringList got;
  seen = &got;
  const QtMessageHandler before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg && seen) seen->append(text);
  });
  work();
  qInstallMessageHandler(before);
  seen = nullptr;
  return got;
}

// A send or a save still running when the window closes holds the controller; when that task
// ends on a worker the controller goes on the main thread, where its timers live.
TEST(ComposerWindow, AControllerLastHeldByAWorkerIsDeletedOnTheMainThread) {
  std::shared_ptr<ComposerController> held;
  const QStringList warnings = warningsDuring([&] {
    {
      Window win;
      held = win.w->controller();
      held->recipientsAdded({MCOAddress::addressWithMailbox(QStringLiteral("friend@example.com"))});  // its hook timer runs
    }
    std::weak_ptr<ComposerController> weak = held;
    std::thread worker([last = std::move(held)]() mutable { last.reset(); });
    worker.join();
    EXPECT_TRUE(weak.expired());
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  });
  EXPECT_TRUE(warnings.filter(QStringLiteral("another thread")).isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// The window as it opens: each label shows its whole word, Discard stands among the header's
// buttons (no band of its own above the From row), and the attachments strip takes no room until
// files are dragged over the window; it closes again when the drag leaves.
TEST(ComposerWindow, TheLabelsShowWholeDiscardJoinsTheHeaderAndTheStripOpensForADrag) {
  Window win;
  for (const char* name : {"composerToLabel", "composerCcLabel", "composerBccLabel", "composerSubjectLabel"}) {
    auto* label = win.w->findChild<QLabel*>(QString::fromLatin1(name));
    ASSERT_TRUE(label) << name;
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width()) << name << " is clipped";
  }
  QWidget* discard = win.w->discardButton();
  ASSERT_TRUE(discard);
  EXPECT_EQ(discard->parentWidget(), win.header()) << "Discard is one of the header's buttons";
  EXPECT_FALSE(discard->geometry().intersects(win.header()->saveButton()->geometry()));
  EXPECT_FALSE(discard->geometry().intersects(win.header()->sendButton()->geometry()));
  EXPECT_FALSE(discard->geometry().intersects(win.header()->from()->geometry()));
  EXPECT_LE(win.header()->mapTo(win.w, QPoint(0, 0)).y(), 12) << "nothing stands above the header";

  ComposerAttachmentStrip* strip = win.w->attachmentStrip();
  EXPECT_FALSE(strip->isVisible()) << "no strip without files";
  EXPECT_EQ(strip->height(), 0);
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QDir::tempPath())});
  const QPoint at = win.header()->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(win.header(), &enter);
  EXPECT_TRUE(strip->isVisible()) << "a drag of files over the window opens the strip";
  EXPECT_EQ(strip->height(), int(ComposerAttachmentStrip::kFullHeight));
  EXPECT_TRUE(enter.isAccepted()) << "the window takes files dragged over its widgets";
  // The window system tells the leave to the widget that took the drag.
  QDragLeaveEvent leave;
  QCoreApplication::sendEvent(win.w, &leave);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !strip->isVisible(); }, int(testing::kWaitBound.count()))) << "the drag left";
}

// A composer opens inside the available area of its screen, even over a main window at the
// screen's edge; the next one is cascaded from it; a place the user gave a composer is where the
// next one opens.
TEST(ComposerWindow, AComposerOpensOnTheScreenCascadedAndWhereTheUserLeftOne) {
  ComposerWindow::forgetPlacesForTesting();
  QWidget main;
  const QRect area = main.screen()->availableGeometry();
  main.setGeometry(area.left(), area.top() + area.height() * 4 / 10, 640, 480);
  main.show();
  const auto insideArea = [&](const QRect& r) { return area.contains(r); };
  QPoint left;
  {
    Window first;
    const QRect a = first.w->frameGeometry();
    EXPECT_TRUE(insideArea(a)) << a.x() << "," << a.y() << " " << a.width() << "x" << a.height();
    Window second;
    const QRect b = second.w->frameGeometry();
    EXPECT_TRUE(insideArea(b)) << b.x() << "," << b.y();
    EXPECT_NE(b.topLeft(), a.topLeft()) << "cascaded, never on top of the first";
    // The user moves the second one.
    second.w->move(area.left() + 10, area.top() + 20);
    QCoreApplication::processEvents();
    left = second.w->pos();
  }
  Window third;
  EXPECT_EQ(third.w->pos(), left) << "where the user left the last one";
  EXPECT_TRUE(insideArea(third.w->frameGeometry()));
  ComposerWindow::forgetPlacesForTesting();
}

// Attach... opens in the home folder, never the program's working folder, then in the folder
// files were last attached from.
TEST(ComposerWindow, AttachOpensAtHomeThenWhereFilesWereLastAttachedFrom) {
  ComposerWindow::forgetPlacesForTesting();
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QString file = QDir(elsewhere.path()).filePath(QStringLiteral("notes.txt"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("notes") > 0);
  f.close();
  {
    Window win;
    win.w->openAttachPanel();
    QFileDialog* panel = win.w->attachPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(QDir(panel->directory()).absolutePath(), QDir(QDir::homePath()).absolutePath());
    panel->setDirectory(elsewhere.path());
    panel->selectFile(file);
    static_cast<QDialog*>(panel)->accept();
    QCoreApplication::processEvents();
    EXPECT_EQ(ComposerWindow::attachFolder(), QDir(elsewhere.path()).absolutePath());
  }
  Window next;
  next.w->openAttachPanel();
  ASSERT_TRUE(next.w->attachPanel());
  EXPECT_EQ(QDir(next.w->attachPanel()->directory()).absolutePath(), QDir(elsewhere.path()).absolutePath());
  next.w->attachPanel()->reject();
  ComposerWindow::forgetPlacesForTesting();
}

}  // namespace
}  // namespace skylark
