// The composer's controller over recording fields, editor and outbox: loading by type, the edit
// generations and what a save answers, the close decision, the checks before Send, its folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QUuid>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>
#include <thread>

#include "accounts/AccountModel.h"
#include "accounts/ProviderModel.h"
#include "accounts/SignatureList.h"
#include "app/logic/ScriptedHandover.h"
#include "composer/AttachmentController.h"
#include "composer/ComposerController.h"
#include "composer/QuoteImages.h"
#include "composer/view/ComposerWindow.h"
#include "composer/view/PlainBodyEditor.h"
#include "model/AddressModel.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "model/AttachmentModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SafePath.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/mail/MCOAttachment.h"
#include "send/LocalController.h"
#include "services/cloud/CloudReport.h"
#include "services/cloud/EditorLinkPort.h"
#include "support/WaitFor.h"

namespace skylark {
namespace {

namespace ct = composer_type;

class FakeHeader final : public ComposerHeaderPort {
 public:
  HeaderHost* host = nullptr;
  HeaderLoad filled;
  HeaderSnapshot now;
  bool editable = false;
  void setHost(HeaderHost* h) override { host = h; }
  void fill(const HeaderLoad& load) override {
    filled = load;
    now.identityAddress = load.identityAddress;
    now.to = load.to;
    now.cc = load.cc;
    now.bcc = load.bcc;
    now.subject = load.subject;
  }
  HeaderSnapshot snapshot() const override { return now; }
  void setRecipients(const QString& to, const QString& cc, const QString& bcc) override {
    now.to = to;
    now.cc = cc;
    now.bcc = bcc;
  }
  void setIdentity(const QString& address) override { now.identityAddress = address; }
  void setEditable(bool e) override { editable = e; }
  void setUploading(bool) override {}
  bool focusFirstEmpty() override { return false; }
  QString* rowText(RecipientRow row) { return row == RecipientRow::To ? &now.to : (row == RecipientRow::Cc ? &now.cc : &now.bcc); }
  bool addRecipient(RecipientRow row, const MCOAddress& a) override {
    QString* text = rowText(row);
    if (text->contains(a.mailbox(), Qt::CaseInsensitive)) return false;
    *text += (text->isEmpty() ? QString() : QStringLiteral(", ")) + a.mailbox();
    return true;
  }
  bool removeRecipient(RecipientRow row, const QString& mail) override {
    QString* text = rowText(row);
    QStringList parts = text->split(QStringLiteral(", "), Qt::SkipEmptyParts);
    const qsizetype before = parts.size();
    parts.removeIf([&mail](const QString& p) { return p.contains(mail, Qt::CaseInsensitive); });
    *text = parts.join(QStringLiteral(", "));
    return parts.size() != before;
  }
};

class FakeEditor final : public ComposerEditorPort, public cloud::EditorLinkPort {
 public:
  // The body's link elements by id, in the order they went in, as the page would hold them.
  QList<cloud::LinkElement> elements;
  void insertElement(const cloud::LinkElement& e) override { elements << e; }
  void changeElement(const cloud::LinkElement& e) override {
    for (cloud::LinkElement& mine : elements)
      if (mine.id == e.id) mine = e;
  }
  void removeElement(const QString& id) override {
    elements.removeIf([&](const cloud::LinkElement& e) { return e.id == id; });
  }
  QStringList elementTexts() const {
    QStringList out;
    for (const cloud::LinkElement& e : elements) out << e.text;
    return out;
  }
  EditorOwner* owner = nullptr;
  QString text;
  bool isReady = false;
  bool inParts = false;  // ready before the quote, which comes after
  void setOwner(EditorOwner* o) override { owner = o; }
  bool takesContentInParts() const override { return inParts; }
  void appendFirstContent(const QString& more) override { text += more; }
  EditorContent first;  // the first content as it came
  void load(const EditorContent& content) override {
    first = content;
    text = content.text;
    isReady = true;
    if (owner) owner->editorReady();
  }
  bool ready() const override { return isReady; }
  std::optional<QString> html;  // a rich body's, when set
  void snapshot(std::function<void(BodySnapshot)> done) override { done(BodySnapshot{text, html}); }
  void setTextOnly(bool) override {}
  void focusBody() override {}
  void type(const QString& more) {
    text += more;
    if (owner) owner->bodyEdited();
  }
  // The signatures put in, as (old, new) texts, and the new ones' markup; the plain-text
  // switches asked for.
  QList<std::pair<QString, QString>> replaced;
  QStringList replacedHtml;
  int plainSwitches = 0;
  bool plain = false;
  void replaceSignature(const QString& old, const QString& now, const QString& nowHtml) override {
    replaced << std::pair{old, now};
    replacedHtml << nowHtml;
  }
  // The account fonts set after the first content, as (family, size).
  QList<std::pair<QString, double>> fonts;
  void setAccountFont(const QString& family, double size) override { fonts << std::pair{family, size}; }
  bool switchToPlainText() override {
    if (plain) return false;
    plain = true;
    ++plainSwitches;
    if (owner) owner->bodyEdited();
    return true;
  }
};

// Answers nothing by itself: each test answers the saves it wants, as the store would.
class FakeOutbox final : public ComposerOutbox {
 public:
  struct Save {
    DraftSnapshot snapshot;
    bool upload = false;
    std::function<void(DraftSaved)> done;
  };
  QList<Save> saves;
  QList<std::pair<OutgoingMessage, qint64>> sent;
  QList<qint64> discarded;
  void saveDraft(DraftSnapshot s, std::function<void(DraftSaved)> done) override { saves << Save{std::move(s), false, std::move(done)}; }
  void uploadDraft(DraftSnapshot s, std::function<void(DraftSaved)> done) override { saves << Save{std::move(s), true, std::move(done)}; }
  void discardDraft(qint64 rowid, bool, std::function<void(Error)> done) override {
    discarded << rowid;
    done({});
  }
  void loadDraft(qint64, std::function<void(std::optional<DraftSnapshot>, Error)> done) override { done(std::nullopt, {}); }
  // The files' bytes as the outbox took them: the real one spools them before it answers, and
  // the composer may clear its folder once it has the answer.
  QList<QByteArray> spooled;
  void sendDraft(OutgoingMessage m, qint64 rowid, std::function<void(Error)> done) override {
    for (const auto& file : m.files) {
      QFile f(file.path);
      spooled << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    sent << std::pair{std::move(m), rowid};
    done({});
  }
  // Answers the oldest save still waiting.
  void answer(qint64 rowid, Error error = {}) {
    Save s = saves.takeFirst();
    DraftSaved saved;
    saved.rowid = rowid;
    saved.generation = error.ok() ? s.snapshot.generation : 0;
    saved.error = error;
    s.done(saved);
  }
};

// An account of its own sending from `mail`.
AccountModelPtr accountOf(const QString& mail, qint64 rowid) {
  auto account = AccountModel::create(AccountKind::Base);
  auto provider = ProviderModel::init();
  provider->setMail(mail);
  provider->setKeyProvider(1);
  account->setProvider(provider);
  account->setRowid(rowid);
  return account;
}

// The sending account: me@example.org.
AccountModelPtr myAccount() {
  static const AccountModelPtr a = [] {
    auto account = AccountModel::create(AccountKind::Base);
    auto p = ProviderModel::init();
    p->setMail(QStringLiteral("me@example.org"));
    p->setKeyProvider(1);
    account->setProvider(p);
    account->setRowid(5);
    return account;
  }();
  return a;
}

ReplyWorld worldWith(bool account) {
  ReplyWorld w;
  if (!account) return w;
  w.lookUp = [](const QString& mail) {
    AccountsController::MailMatch m;
    if (mail.compare(myAccount()->mail(), Qt::CaseInsensitive) == 0) m.account = myAccount();
    return m;
  };
  w.realAccounts = {myAccount()};
  w.selected = myAccount();
  return w;
}

struct Composer {
  std::shared_ptr<FakeOutbox> outbox = std::make_shared<FakeOutbox>();
  FakeHeader header;
  FakeEditor editor;
  QList<AlertSpec> asked;
  QList<int> answers;  // the answers to give, in order; a question without one waits
  QList<std::function<void(int)>> waiting;
  int closed = 0;
  std::shared_ptr<ComposerController> c;

  explicit Composer(qint64 type = ct::kNew, const LightModelPtr& message = nullptr, bool withIdentity = true,
                    const std::function<void(ComposerController::Ports&)>& more = {}) {
    ComposerController::Ports p;
    p.outbox = outbox;
    p.ask = [this](const AlertSpec& a, std::function<void(int)> done) {
      asked << a;
      if (answers.isEmpty()) waiting << std::move(done);
      else done(answers.takeFirst());
    };
    p.close = [this] { ++closed; };
    p.world = [withIdentity] { return worldWith(withIdentity); };
    p.autosaveInterval = std::chrono::hours(1);  // ticks by hand
    if (more) more(p);
    c = std::make_shared<ComposerController>(std::move(p));
    c->attach(&header, &editor);
    c->load(type, message, {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return c->initialized(); }, int(testing::kWaitBound.count())));
  }
};

LightModelPtr answeredMessage() {
  LightModelPtr m = LightModel::initVoidExtended();
  const DetailPtr d = m->extReal();
  d->_subject.set(QStringLiteral("Lunch"));
  d->addr.set(AddressModel::initWithMailName(QStringLiteral("ann@example.org"), QStringLiteral("Ann")));
  d->to.set(QList<AddressPtr>{AddressModel::initWithMailName(QStringLiteral("me@example.org"), QString())});
  d->cc.set(QList<AddressPtr>{AddressModel::initWithMailName(QStringLiteral("bob@example.org"), QString())});
  d->bcc.set(QList<AddressPtr>{AddressModel::initWithMailName(QStringLiteral("hidden@example.org"), QString())});
  d->messageId.set(QStringLiteral("<orig@example.org>"));
  d->reference.set(QStringList{QStringLiteral("<root@example.org>")});
  d->plainBody.set(QStringLiteral("Shall we meet at noon?"));
  return m;
}

TEST(ComposerController, EachTypeOpensWithItsSubjectRecipientsAndQuote) {
  const LightModelPtr m = answeredMessage();
  struct Case {
    qint64 type;
    const char* subject;
    const char* to;
    const char* cc;
    bool quotes;
  } cases[] = {
      {ct::kNew, "", "", "", false},
      {ct::kReply, "Re: Lunch", "Ann <ann@example.org>", "", true},
      {ct::kReplyAll, "Re: Lunch", "Ann <ann@example.org>", "bob@example.org", true},
      {ct::kForward, "Fw: Lunch", "", "", true},
      {ct::kPrefilled, "Lunch", "me@example.org", "bob@example.org", true},
  };
  for (const Case& k : cases) {
    Composer f(k.type, k.type == ct::kNew ? nullptr : m, false);
    EXPECT_EQ(f.header.filled.subject, QString::fromUtf8(k.subject)) << k.type;
    // The identity rules see no account here, so no own address is taken out of the lists.
    if (k.type != ct::kReplyAll) {
      EXPECT_EQ(f.header.filled.to, QString::fromUtf8(k.to)) << k.type;
    } else {
      EXPECT_TRUE(f.header.filled.to.contains(QStringLiteral("ann@example.org")));
    }
    if (k.type == ct::kForward || k.type == ct::kNew || k.type == ct::kReply) {
      EXPECT_EQ(f.header.filled.cc, QString::fromUtf8(k.cc)) << k.type;
    } else {
      EXPECT_TRUE(f.header.filled.cc.contains(QString::fromUtf8(k.cc))) << k.type;
    }
    // The answered message's hidden recipients never reach a reply or a forward.
    if (k.type != ct::kPrefilled) {
      EXPECT_FALSE(f.header.filled.bcc.contains(QStringLiteral("hidden"))) << k.type;
    }
    EXPECT_EQ(f.editor.text.contains(QStringLiteral("Shall we meet at noon?")), k.quotes) << k.type;
    EXPECT_FALSE(f.editor.text.contains(QStringLiteral("<br"))) << f.editor.text.toStdString();
    if (k.type == ct::kReply) {
      EXPECT_TRUE(f.editor.text.contains(QStringLiteral("> Shall we meet"))) << f.editor.text.toStdString();
    }
    EXPECT_TRUE(f.header.editable) << k.type;
  }
  // A reply names what it answers; a forward does not.
  Composer reply(ct::kReply, m);
  EXPECT_EQ(reply.c->inReplyTo(), QStringList{QStringLiteral("<orig@example.org>")});
  EXPECT_EQ(reply.c->references(), (QStringList{QStringLiteral("root@example.org"), QStringLiteral("orig@example.org")}));
  Composer forward(ct::kForward, m);
  EXPECT_TRUE(forward.c->inReplyTo().isEmpty());
}

// A reply or forward quotes the answered message's HTML as the reply's HTML body does (the
// header, then the cited block), and names the plain quote it stands for, so that a rich editor
// shows one of them and a plain one the other.
TEST(ComposerController, ARichQuoteIsTheRepliesHtmlQuoteInPlaceOfThePlainOne) {
  const LightModelPtr m = answeredMessage();
  m->extReal()->htmlBody.set(QStringLiteral("<html><head><title>t</title></head><body class=\"x\"><p>Shall we <b>meet</b> at noon?</p></body></html>"));
  for (const qint64 type : {ct::kReply, ct::kForward}) {
    SCOPED_TRACE(type);
    const ComposerController::Prepared p = ComposerController::prepare(type, m, worldWith(true), QStringLiteral("Typed"));
    const EditorContent& body = p.body;
    ASSERT_GE(body.quoteFrom, 0) << body.text.toStdString();
    const QString plainQuote = body.text.mid(body.quoteFrom, body.quoteLength);
    EXPECT_TRUE(plainQuote.startsWith(QStringLiteral("On "))) << plainQuote.toStdString();
    EXPECT_TRUE(plainQuote.endsWith(QStringLiteral("> Shall we meet at noon?"))) << plainQuote.toStdString();
    EXPECT_TRUE(body.text.startsWith(QStringLiteral("Typed")));
    EXPECT_FALSE(body.text.left(body.quoteFrom).contains(u'>')) << "the plain quote is named whole";
    EXPECT_TRUE(body.quoteHtml.contains(QStringLiteral("<blockquote type=\"cite\""))) << body.quoteHtml.toStdString();
    EXPECT_TRUE(body.quoteHtml.contains(QStringLiteral("<p>Shall we <b>meet</b> at noon?</p>")));
    EXPECT_TRUE(body.quoteHtml.contains(QStringLiteral("ann@example.org")));
    EXPECT_LT(body.quoteHtml.indexOf(QStringLiteral("ann@example.org")), body.quoteHtml.indexOf(QStringLiteral("<blockquote")))
        << "the header stands above the cited block";
    EXPECT_FALSE(body.quoteHtml.contains(QStringLiteral("<title"))) << "what only a whole page has is left out";
  }
  // A new message quotes nothing.
  const ComposerController::Prepared fresh = ComposerController::prepare(ct::kNew, nullptr, worldWith(true), {});
  EXPECT_EQ(fresh.body.quoteFrom, -1);
  EXPECT_TRUE(fresh.body.quoteHtml.isEmpty());
}

// Rich text starts in the sending account's own family and size; with no sending account the
// editor keeps its own.
TEST(ComposerController, TheBodyStartsInTheSendingAccountsFamilyAndSize) {
  const AccountSettings before = myAccount()->settings();
  myAccount()->updateSettings([](AccountSettings& s) {
    s.customFont = QStringLiteral("DejaVu Serif");
    s.customSize = 16;
  });
  const ComposerController::Prepared p = ComposerController::prepare(ct::kNew, nullptr, worldWith(true), {});
  myAccount()->updateSettings([&](AccountSettings& s) {
    s.customFont = before.customFont;
    s.customSize = before.customSize;
  });
  EXPECT_EQ(p.body.fontFamily, QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(p.body.fontSize, 16);
  const ComposerController::Prepared none = ComposerController::prepare(ct::kNew, nullptr, worldWith(false), {});
  EXPECT_TRUE(none.body.fontFamily.isEmpty());
  EXPECT_EQ(none.body.fontSize, 0);
}

TEST(ComposerController, ASaveClearsTheEditMarkOnlyForTheGenerationItCommitted) {
  Composer f;
  const quint64 before = f.c->generation();
  f.c->autosaveTick();
  EXPECT_TRUE(f.outbox->saves.isEmpty()) << "nothing new: no save";
  f.editor.type(QStringLiteral("Hello"));
  EXPECT_GT(f.c->generation(), before);
  f.c->autosaveTick();
  ASSERT_EQ(f.outbox->saves.size(), 1);
  EXPECT_EQ(f.outbox->saves[0].snapshot.text, QStringLiteral("Hello"));
  EXPECT_EQ(f.outbox->saves[0].snapshot.rowid, 0);
  // Typing while the save is on its way: the answer of the older generation keeps the mark.
  f.editor.type(QStringLiteral(" there"));
  f.c->autosaveTick();
  EXPECT_EQ(f.outbox->saves.size(), 1) << "one save at a time";
  f.outbox->answer(41);
  EXPECT_EQ(f.c->draftRowid(), 41);
  EXPECT_TRUE(f.c->edited());
  EXPECT_EQ(f.c->savedWhere(), 1);
  // A failed save keeps the mark too, and the next tick tries again on the same row.
  f.c->autosaveTick();
  ASSERT_EQ(f.outbox->saves.size(), 1);
  EXPECT_EQ(f.outbox->saves[0].snapshot.rowid, 41);
  f.outbox->answer(41, Error(QStringLiteral("Test"), 1, QStringLiteral("disk full")));
  EXPECT_TRUE(f.c->edited());
  f.c->autosaveTick();
  ASSERT_EQ(f.outbox->saves.size(), 1);
  f.outbox->answer(41);
  EXPECT_FALSE(f.c->edited());
  // Typed text that is not an address yet is kept as typed.
  f.header.now.to = QStringLiteral("ann@example.org, Bob B");
  f.header.host->headerEdited();
  f.c->autosaveTick();
  ASSERT_EQ(f.outbox->saves.size(), 1);
  EXPECT_EQ(f.outbox->saves[0].snapshot.to.size(), 1);
  EXPECT_EQ(f.outbox->saves[0].snapshot.pendingTo, QStringLiteral("Bob B"));
}

TEST(ComposerController, ClosingDecidesByWhatWasEditedAndSaved) {
  {
    Composer f;  // never edited: the husk goes without a question
    EXPECT_EQ(f.c->closeDecision(), ComposerController::CloseCode::Delete);
  }
  {
    // A draft opened and left alone stays as it is.
    Composer f(ct::kEditDraft, answeredMessage());
    EXPECT_EQ(f.c->closeDecision(), ComposerController::CloseCode::Leave);
  }
  Composer f;
  f.editor.type(QStringLiteral("x"));
  EXPECT_FALSE(f.c->closeDecision()) << "unsaved edits: asked";
  bool closing = true;
  f.answers = {1};  // Cancel
  f.c->requestClose([&](bool c) { closing = c; });
  EXPECT_FALSE(closing);
  ASSERT_EQ(f.asked.size(), 1);
  EXPECT_EQ(f.asked[0].buttons, (QStringList{QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Discard")}));
  EXPECT_FALSE(f.c->closed());
  // Save: uploaded, and the window goes once the outbox has answered.
  f.answers = {0};
  std::optional<bool> outcome;
  f.c->requestClose([&](bool c) { outcome = c; });
  ASSERT_EQ(f.outbox->saves.size(), 1);
  EXPECT_TRUE(f.outbox->saves[0].upload);
  EXPECT_FALSE(outcome);
  f.outbox->answer(7);
  EXPECT_EQ(outcome, true);
  // Discard of a saved draft takes its row.
  Composer g;
  g.editor.type(QStringLiteral("y"));
  g.c->autosaveTick();
  g.outbox->answer(9);
  EXPECT_FALSE(g.c->closeDecision()) << "saved locally only: asked";
  g.answers = {2};
  g.c->requestClose([](bool) {});
  EXPECT_EQ(g.outbox->discarded, QList<qint64>{9});
}

TEST(ComposerController, SendChecksStopWithAReasonAndSendOnce) {
  struct Case {
    const char* to;
    const char* subject;
    const char* told;  // empty: sent
  } cases[] = {
      {"", "Hi", "No recipient"},
      {"not an address", "Hi", "Is not a Valid Email Address"},
      {"jürgen@example.org", "Hi", "This address needs a server that accepts international addresses; this server does not"},
      {"ann@bücher.example", "Hi", ""},
      {"Ann <ann@example.org>", "Hi", ""},
  };
  for (const Case& k : cases) {
    Composer f;
    f.header.now.to = QString::fromUtf8(k.to);
    f.header.now.subject = QString::fromUtf8(k.subject);
    f.editor.type(QStringLiteral("Body"));
    f.answers = {0, 0, 0};
    f.c->sendMail(false);
    if (*k.told) {
      ASSERT_EQ(f.asked.size(), 1) << k.to;
      EXPECT_EQ(f.asked[0].messageText, QString::fromUtf8(k.told)) << k.to;
      EXPECT_TRUE(f.outbox->sent.isEmpty()) << k.to;
      EXPECT_EQ(f.closed, 0) << k.to;
      continue;
    }
    ASSERT_EQ(f.outbox->sent.size(), 1) << k.to;
    const OutgoingMessage& m = f.outbox->sent[0].first;
    EXPECT_EQ(m.identityAddress, QStringLiteral("me@example.org"));
    ASSERT_EQ(m.to.size(), 1);
    // The domain goes in A-labels.
    EXPECT_TRUE(m.to[0].mailbox() == QStringLiteral("ann@example.org") || m.to[0].mailbox() == QStringLiteral("ann@xn--bcher-kva.example"))
        << m.to[0].mailbox().toStdString();
    EXPECT_EQ(m.text, QStringLiteral("Body"));
    EXPECT_EQ(f.closed, 1) << "closed once the message is in the outbox";
    EXPECT_TRUE(f.c->sent());
    f.c->sendMail(false);
    EXPECT_EQ(f.outbox->sent.size(), 1) << "sent once";
  }
  // An empty subject asks; Cancel keeps the window.
  Composer f;
  f.header.now.to = QStringLiteral("ann@example.org");
  f.answers = {1};
  f.c->sendMail(false);
  ASSERT_EQ(f.asked.size(), 1);
  EXPECT_EQ(f.asked[0].messageText, QStringLiteral("Empty subject"));
  EXPECT_TRUE(f.outbox->sent.isEmpty());
  // Without an identity Send says so instead of stopping without a word.
  Composer none(ct::kNew, nullptr, false);
  none.header.now.to = QStringLiteral("ann@example.org");
  none.header.now.subject = QStringLiteral("Hi");
  none.answers = {0};
  none.c->sendMail(false);
  ASSERT_EQ(none.asked.size(), 1);
  EXPECT_EQ(none.asked[0].messageText, QStringLiteral("No account sends from this address"));
}

// An image of the body whose stored file has no part (gone from the draft's folder) is named at
// Send: Cancel keeps the window; Send Anyway sends with its source emptied, never the editor's
// own address.
TEST(ComposerController, AnImageWithoutItsPartIsNamedAtSendAndGoesOnlyIfTheUserSaysSo) {
  for (const int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    Composer f;
    f.header.now.to = QStringLiteral("ann@example.org");
    f.header.now.subject = QStringLiteral("Pictures");
    f.editor.type(QStringLiteral("See"));
    f.editor.html = QStringLiteral("<div>See <img src=\"skylark-edit://e4/img/gone%20picture.png?v=1\" alt=\"x\"></div>");
    f.answers = {answer};
    f.c->sendMail(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.asked.isEmpty(); }, int(testing::kWaitBound.count())));
    EXPECT_EQ(f.asked[0].messageText, QStringLiteral("An image of the message has no file"));
    EXPECT_TRUE(f.asked[0].informativeText.contains(QStringLiteral("gone picture.png"))) << f.asked[0].informativeText.toStdString();
    if (answer == 1) {
      EXPECT_TRUE(f.outbox->sent.isEmpty());
      EXPECT_EQ(f.closed, 0);
      EXPECT_FALSE(f.c->sent());
      continue;
    }
    ASSERT_EQ(f.outbox->sent.size(), 1);
    const QString html = f.outbox->sent[0].first.html.value_or(QString());
    EXPECT_FALSE(html.contains(QStringLiteral("skylark-edit"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"\" alt=\"x\">"))) << html.toStdString();
  }
}

// Ports whose only account is `account`, selected and answering for every address.
std::function<void(ComposerController::Ports&)> sendingFrom(const AccountModelPtr& account) {
  return [account](ComposerController::Ports& p) {
    p.world = [account] {
      ReplyWorld w;
      w.lookUp = [account](const QString&) {
        AccountsController::MailMatch m;
        m.account = account;
        return m;
      };
      w.realAccounts = {account};
      w.selected = account;
      return w;
    };
  };
}

// A signature's images in the body go as related parts from the account's signature folder, each
// named by "cid:" in the sent HTML; an address that names no listed image (or would leave the
// folder) is named at Send and goes empty.
// An account of `mail` whose default signature "Logo" is "Ann" and its image "logo mark.png", an
// 8 × 6 PNG in its folder under a folder of its own.
struct PicturedAccount {
  explicit PicturedAccount(const QString& mail, qint64 rowid) : account(accountOf(mail, rowid)) {
    SignatureList& list = account->signatureControllerx();
    list.calculateSignaturePath(root.path(), mail);
    signature = SignatureModel::initSign(mail, QStringLiteral("Logo"), QStringLiteral("Logo"));
    signature->attachments = {QStringLiteral("logo mark.png")};
    signature->html = QStringLiteral("<div>Ann <img src=\"%1\" alt=\"logo\"><script>x()</script></div>")
                          .arg(signature->imageUrl(QStringLiteral("logo mark.png")));
    signature->defaultSign = true;
    list.AddSignatureRam(signature);
    QDir().mkpath(list.imageFolder(*signature));
    QImage logo(8, 6, QImage::Format_RGB32);
    logo.fill(Qt::red);
    saved = logo.save(SafeChildPath(list.imageFolder(*signature), QStringLiteral("logo mark.png")), "PNG");
  }
  QTemporaryDir root;
  AccountModelPtr account;
  SignaturePtr signature;
  bool saved = false;
};

TEST(ComposerController, ASignaturesImagesGoAsCidPartsAndAnUnknownOneIsNamedAtSend) {
  const PicturedAccount pictured(QStringLiteral("pictured@example.org"), 8);
  ASSERT_TRUE(pictured.saved);
  const AccountModelPtr& account = pictured.account;
  const SignaturePtr& s = pictured.signature;
  const QString known = s->imageUrl(QStringLiteral("logo mark.png"));
  struct Case {
    QString src;
    bool sent;  // without a question
  } cases[] = {
      {known, true},
      {s->imageUrl(QStringLiteral("not listed.png")), false},
      {QStringLiteral("skylark-sig://s/%1/..%2F..%2Fsecret.png").arg(s->guid), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.src.toStdString());
    Composer c(ct::kNew, nullptr, true, sendingFrom(account));
    ASSERT_TRUE(c.c->identity().has_value());
    c.header.now.to = QStringLiteral("ann@example.org");
    c.header.now.subject = QStringLiteral("Signed");
    c.editor.type(QStringLiteral("Hello"));
    c.editor.html = QStringLiteral("<div>Hello</div><div id=\"skylark-signature\">Ann <img src=\"%1\" alt=\"logo\"></div>").arg(k.src);
    c.answers = {0};
    c.c->sendMail(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.outbox->sent.isEmpty() || !c.asked.isEmpty(); }, int(testing::kWaitBound.count())));
    if (!k.sent) {
      ASSERT_EQ(c.asked.size(), 1);
      EXPECT_EQ(c.asked[0].messageText, QStringLiteral("An image of the message has no file"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return !c.outbox->sent.isEmpty(); }, int(testing::kWaitBound.count())));
    } else {
      EXPECT_TRUE(c.asked.isEmpty());
    }
    const OutgoingMessage& m = c.outbox->sent[0].first;
    const QString html = m.html.value_or(QString());
    EXPECT_FALSE(html.contains(QStringLiteral("skylark-sig:"))) << html.toStdString();
    QList<OutgoingFile> inlines;
    for (const OutgoingFile& f : m.files)
      if (f.isInline) inlines << f;
    if (!k.sent) {
      EXPECT_TRUE(inlines.isEmpty());
      EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"\" alt=\"logo\">"))) << html.toStdString();
      continue;
    }
    ASSERT_EQ(inlines.size(), 1);
    EXPECT_EQ(inlines[0].fileName, QStringLiteral("logo mark.png"));
    EXPECT_EQ(inlines[0].contentType, QStringLiteral("image/png"));
    EXPECT_TRUE(PathLiesUnder(inlines[0].path, pictured.root.path()));
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"cid:%1\"").arg(inlines[0].contentId))) << html.toStdString();
  }
}

// A rich body starts with the signature's cleaned markup, its image by its signature address;
// the editor's page is answered that image's checked file, and nothing for an address the
// signature does not list or one that would leave its folder.
TEST(ComposerController, TheSignaturesMarkupGoesInAndOnlyItsListedImagesAreAnswered) {
  const PicturedAccount pictured(QStringLiteral("shown@example.org"), 9);
  ASSERT_TRUE(pictured.saved);
  const SignaturePtr& s = pictured.signature;
  // A picture beside the signatures' folder, which an address may try to reach.
  ASSERT_TRUE(QFile::copy(SafeChildPath(pictured.account->signatureControllerx().imageFolder(*s), QStringLiteral("logo mark.png")),
                          pictured.root.filePath(QStringLiteral("secret.png"))));
  const AccountModelPtr& account = pictured.account;
  Composer c(ct::kNew, nullptr, true, sendingFrom(account));
  ASSERT_TRUE(c.c->identity().has_value());
  const QString known = s->imageUrl(QStringLiteral("logo mark.png"));
  EXPECT_TRUE(c.editor.first.signature.startsWith(QStringLiteral("Ann"))) << c.editor.first.signature.toStdString();
  EXPECT_TRUE(c.editor.first.signatureHtml.contains(QStringLiteral("src=\"%1\"").arg(known)))
      << c.editor.first.signatureHtml.toStdString();
  EXPECT_FALSE(c.editor.first.signatureHtml.contains(QStringLiteral("script"))) << "cleaned as a paste is";
  struct Case {
    QString url;
    bool served;
  } cases[] = {
      {known, true},
      {s->imageUrl(QStringLiteral("not listed.png")), false},
      {QStringLiteral("skylark-sig://s/%1/..%2F..%2F..%2F..%2Fsecret.png").arg(s->guid), false},
      {QStringLiteral("skylark-sig://s/%1/logo%20mark.png").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.url.toStdString());
    std::optional<std::pair<QByteArray, QByteArray>> got;
    c.c->signatureImage(k.url, [&](const QByteArray& type, const QByteArray& bytes) { got = std::pair{type, bytes}; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, int(testing::kWaitBound.count())));
    if (!k.served) {
      EXPECT_TRUE(got->first.isEmpty());
      EXPECT_TRUE(got->second.isEmpty());
      continue;
    }
    EXPECT_EQ(got->first, QByteArray("image/png"));
    EXPECT_EQ(QImage::fromData(got->second).size(), QSize(8, 6));
  }
}

// A redirect's Send hands the outbox the message as it came (its raw source, read off the main
// thread), never the composer's text; without a source it says so and keeps the window.
TEST(ComposerController, ARedirectSendsTheRawSourceReadOffTheMainThread) {
  struct Case {
    std::optional<QByteArray> source;
    const char* told;  // empty: sent
  } cases[] = {
      {QByteArray("Message-ID: <orig@example.org>\r\nSubject: Lunch\r\n\r\nShall we meet at noon?\r\n"), ""},
      {std::nullopt, "The message was not put into the outbox"},
  };
  for (const Case& k : cases) {
    std::atomic<bool> onMain{true};
    std::atomic<int> reads{0};
    Composer f(ct::kRedirect, answeredMessage(), true, [&](ComposerController::Ports& p) {
      p.rawSource = [&, source = k.source](const LightModelPtr& m) -> std::optional<QByteArray> {
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        ++reads;
        return m ? source : std::nullopt;
      };
    });
    f.header.now.to = QStringLiteral("carl@example.org");
    f.header.now.bcc = QStringLiteral("hidden@example.net");
    f.header.now.subject = QStringLiteral("Lunch");
    f.answers = {0, 0};
    f.c->sendMail(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.outbox->sent.isEmpty() || !f.asked.isEmpty(); }, int(testing::kWaitBound.count())));
    EXPECT_EQ(reads.load(), 1);
    EXPECT_FALSE(onMain.load()) << "the source is read off the main thread";
    if (*k.told) {
      ASSERT_EQ(f.asked.size(), 1);
      EXPECT_EQ(f.asked[0].messageText, QString::fromUtf8(k.told));
      EXPECT_TRUE(f.outbox->sent.isEmpty());
      EXPECT_EQ(f.closed, 0);
      continue;
    }
    ASSERT_EQ(f.outbox->sent.size(), 1);
    const OutgoingMessage& m = f.outbox->sent[0].first;
    EXPECT_EQ(m.redirectSource, k.source);
    EXPECT_EQ(m.composerType, ct::kRedirect);
    ASSERT_EQ(m.bcc.size(), 1);
    const auto envelope = envelopeOf(m);
    ASSERT_TRUE(envelope);
    EXPECT_TRUE(envelope->recipients.contains(QStringLiteral("hidden@example.net")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.closed == 1; }, int(testing::kWaitBound.count())));
  }
}

TEST(ComposerController, EachComposerGetsAFolderOfItsOwnEvenWhenIdsClash) {
  QTemporaryDir parent;
  ASSERT_TRUE(parent.isValid());
  QStringList ids{QStringLiteral("same"), QStringLiteral("same"), QStringLiteral("other")};
  const auto next = [&ids] { return ids.takeFirst(); };
  Error e1, e2;
  const QString a = ComposerController::makeFolder(parent.path(), &e1, next);
  const QString b = ComposerController::makeFolder(parent.path(), &e2, next);
  EXPECT_TRUE(e1.ok());
  EXPECT_TRUE(e2.ok());
  EXPECT_EQ(QDir(a).dirName(), QStringLiteral("same"));
  EXPECT_EQ(QDir(b).dirName(), QStringLiteral("other")) << "an existing folder is never taken over";
  // Without an id source, UUIDs.
  const QString c = ComposerController::makeFolder(parent.path(), &e1);
  EXPECT_EQ(QDir(c).dirName().size(), 36);
}

TEST(ComposerController, TheWindowIsNamedBySubjectOrByType) {
  EXPECT_EQ(ComposerController::nameFor(QString(), ct::kNew), QStringLiteral("New Message"));
  EXPECT_EQ(ComposerController::nameFor(QStringLiteral("   "), ct::kPrefilled), QStringLiteral("New Message"));
  EXPECT_EQ(ComposerController::nameFor(QString(), ct::kReply), QStringLiteral("This message has no subject"));
  EXPECT_EQ(ComposerController::nameFor(QStringLiteral("  Hi"), ct::kReply), QStringLiteral("  Hi"));
}

// A forward carries the message's files into the composer's folder on the file queue: the
// window is ready while a copy is still on its way, Send waits for it without holding the main
// thread, and the message goes with the file. The draft names the file and the folder.
TEST(ComposerController, AForwardsFilesAreCopiedOnTheFileQueueAndSendWaitsForThem) {
  QTemporaryDir data, elsewhere;
  ASSERT_TRUE(data.isValid() && elsewhere.isValid());
  const QString source = elsewhere.filePath(QStringLiteral("report.pdf"));
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4 the report") > 0);
  file.close();
  const LightModelPtr m = answeredMessage();
  auto attached = std::make_shared<AttachmentModel>();
  attached->setInternalx(0);
  attached->setFileName(QStringLiteral("report.pdf"));
  attached->setPath(source);
  m->extReal()->attachments.set(QList<AttachmentPtr>{attached});
  m->extReal()->fullLoaded = true;
  m->setIsLocal(false);  // a message of a server folder

  // The file queue is held until the test lets it go.
  const auto files = SerialQueue::create(QStringLiteral("held composer files"));
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  files->async([open] { open.wait(); });
  Composer f(ct::kForward, m, true, [&](ComposerController::Ports& p) {
    p.files = files;
    p.dataFolder = data.path();
  });
  ASSERT_TRUE(f.c->initialized()) << "the window is ready before the copy";
  EXPECT_TRUE(f.c->attachmentPaths().isEmpty()) << "the copy is still held";
  f.header.now.to = QStringLiteral("ann@example.org");
  f.c->sendMail(false);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(f.outbox->sent.isEmpty()) << "Send waits for the copy";

  gate.set_value();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.outbox->sent.isEmpty(); }, int(testing::kWaitBound.count())));
  const OutgoingMessage& sent = f.outbox->sent.first().first;
  ASSERT_EQ(sent.files.size(), 1) << "the file goes to the outbox by its place, streamed from there";
  EXPECT_EQ(sent.files[0].fileName, QStringLiteral("report.pdf"));
  ASSERT_EQ(f.outbox->spooled.size(), 1);
  EXPECT_EQ(f.outbox->spooled[0], QByteArray("%PDF-1.4 the report")) << "the file was in place when the outbox took it";
  ASSERT_EQ(f.c->attachmentPaths().size(), 1);
  const QFileInfo copied(f.c->attachmentPaths().first());
  EXPECT_EQ(copied.absolutePath(), QDir(f.c->attachmentsFolder()).absolutePath()) << "in the composer's own Attachments folder";
  EXPECT_EQ(f.c->attachmentsFolder(), QDir(f.c->folder()).filePath(QStringLiteral("Attachments")));
  EXPECT_EQ(QDir(f.c->folder()).absolutePath(), QDir(data.path()).absoluteFilePath(QDir(f.c->folder()).dirName()));
  EXPECT_TRUE(QFile::exists(source)) << "the source stays";

  // A draft taken now names the folder and the file in it.
  std::optional<DraftSnapshot> snapshot;
  f.c->takeSnapshot([&](DraftSnapshot s) { snapshot = std::move(s); });
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->signId, QDir(f.c->folder()).dirName());
  EXPECT_EQ(snapshot->attachmentPaths, f.c->attachmentPaths());
}

// A new message made with files (the command line's --attach or --share, a companion's compose)
// is a record of this computer: its files are what it is made of, and its composer opens with them.
TEST(ComposerController, ANewMessageMadeWithFilesOpensWithThem) {
  QTemporaryDir elsewhere;
  const QString source = elsewhere.filePath(QStringLiteral("report.pdf"));
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("%PDF") == 4);
  file.close();
  for (const qint64 type : {ct::kNewWithFiles, ct::kPrefilled}) {
    const LightModelPtr m = LightModel::initVoidExtended();
    ASSERT_TRUE(m->isLocal());
    auto attached = AttachmentModel::init();
    attached->setInternalx(0);
    attached->setPath(source);
    attached->setFileName(QStringLiteral("report.pdf"));
    m->extReal()->attachments.set(QList<AttachmentPtr>{attached});
    EXPECT_EQ(ComposerController::prepare(type, m, worldWith(true), {}).files, QStringList{source}) << type;
  }
}

// A reply carries no file; a copy takes a free name, never the name of the message's spool.
TEST(ComposerController, AReplyCarriesNoFileAndCopiesTakeFreeNames) {
  QTemporaryDir data, elsewhere;
  ASSERT_TRUE(data.isValid() && elsewhere.isValid());
  const QString source = elsewhere.filePath(QStringLiteral("report.pdf"));
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
  file.close();
  const LightModelPtr m = answeredMessage();
  auto attached = std::make_shared<AttachmentModel>();
  attached->setInternalx(0);
  attached->setPath(source);
  m->extReal()->attachments.set(QList<AttachmentPtr>{attached});
  m->extReal()->fullLoaded = true;
  m->setIsLocal(false);  // a message of a server folder
  EXPECT_TRUE(ComposerController::prepare(ct::kReply, m, worldWith(true), {}).files.isEmpty());
  EXPECT_EQ(ComposerController::prepare(ct::kForward, m, worldWith(true), {}).files, QStringList{source});

  Error error;
  EXPECT_EQ(QFileInfo(ComposerController::copyInto(data.path(), source, &error)).fileName(), QStringLiteral("report.pdf"));
  EXPECT_EQ(QFileInfo(ComposerController::copyInto(data.path(), source, &error)).fileName(), QStringLiteral("report_1.pdf"));
  const QString spoolNamed = elsewhere.filePath(LocalController::kSpoolName);
  ASSERT_TRUE(QFile::copy(source, spoolNamed));
  EXPECT_NE(QFileInfo(ComposerController::copyInto(data.path(), spoolNamed, &error)).fileName(), LocalController::kSpoolName);
  EXPECT_TRUE(error.ok()) << error.description.toStdString();
  EXPECT_TRUE(ComposerController::copyInto(data.path(), elsewhere.filePath(QStringLiteral("gone.pdf")), &error).isEmpty());
  EXPECT_FALSE(error.ok()) << "a file that is not there is said, not skipped";
}

// The answered mark is given by the account store's numbering: a reply to a row of the outbox's
// own store (a sent copy still in Sent Messages, numbered by that store) must name no row, or
// sending it would mark an unrelated message of the account answered.
TEST(ComposerController, OnlyAnAccountsMessageIsNamedAsTheAnsweredOne) {
  for (const bool local : {false, true}) {
    const LightModelPtr m = answeredMessage();
    m->setRowid(12);
    m->setIsLocal(local);
    for (const qint64 type : {ct::kReply, ct::kReplyAll, ct::kForward}) {
      Composer f(type, m);
      std::optional<DraftSnapshot> snapshot;
      f.c->takeSnapshot([&](DraftSnapshot s) { snapshot = std::move(s); });
      ASSERT_TRUE(snapshot);
      EXPECT_EQ(snapshot->repliedByRowid, local ? 0 : 12) << "type " << type << (local ? ", an outbox row" : ", an account's message");
    }
  }
}

// A queue whose blocks run only when the test says.
class HeldQueue final : public DispatchQueue {
 public:
  HeldQueue() : DispatchQueue(QStringLiteral("held"), QueuePriority::Background) {}
  void async(Block block) override { blocks << std::move(block); }
  void sync(const Block& block) override { block(); }
  bool runNext() {
    if (blocks.isEmpty()) return false;
    blocks.takeFirst()();
    return true;
  }
  QList<Block> blocks;
};

// An editor that takes its first content in parts is ready for typing before the reply's quote
// is made; what was typed meanwhile stays above the quote, and Send waits for the quote: what goes
// is the whole message.
TEST(ComposerController, AReplyIsReadyBeforeItsQuoteAndSendWaitsForIt) {
  const auto background = std::make_shared<HeldQueue>();
  auto outbox = std::make_shared<FakeOutbox>();
  ComposerController::Ports p;
  p.outbox = outbox;
  p.world = [] { return worldWith(true); };
  p.background = background;
  p.autosaveInterval = std::chrono::hours(1);
  FakeHeader header;
  PlainBodyEditor body;
  body.show();
  auto controller = std::make_shared<ComposerController>(std::move(p));
  controller->attach(&header, &body);
  controller->load(ct::kReply, answeredMessage(), QString());
  ASSERT_TRUE(background->runNext());  // the header and the first part
  ASSERT_TRUE(QTest::qWaitFor([&] { return controller->initialized(); }, int(testing::kWaitBound.count())));
  EXPECT_FALSE(controller->contentComplete());
  EXPECT_TRUE(body.toPlainText().isEmpty()) << "no quote yet";
  body.setFocus();
  QTest::keyClicks(&body, QStringLiteral("Noon is fine."));
  controller->sendMail(false);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(outbox->sent.isEmpty()) << "Send waits for the quote";

  ASSERT_TRUE(background->runNext());  // the quote
  ASSERT_TRUE(QTest::qWaitFor([&] { return !outbox->sent.isEmpty(); }, int(testing::kWaitBound.count())));
  const QString sent = outbox->sent.first().first.text;
  EXPECT_TRUE(sent.startsWith(QStringLiteral("Noon is fine.\n\n"))) << sent.toStdString();
  EXPECT_TRUE(sent.contains(QStringLiteral("> Shall we meet at noon?"))) << sent.toStdString();
  EXPECT_EQ(controller->generation(), 13u) << "the quote is no edit: one generation per letter";
  while (background->runNext()) {
  }
}

// A reply to a message whose body is still on the server: the body is downloaded and quoted
// once it is in, never the empty text the message has meanwhile. An editor that is ready before
// its quote gets the header and its first part at once; one that takes its content whole waits.
// A download that never answers holds the quote only up to its bound.
TEST(ComposerController, AReplyQuotesTheAnsweredBodyOnceItIsDownloaded) {
  struct Case {
    const char* what;
    bool inParts;
    bool answers;
  } const cases[] = {
      {"an editor ready before its quote", true, true},
      {"an editor that takes its content whole", false, true},
      {"a download that never answers", true, false},
  };
  for (const Case& k : cases) {
    const LightModelPtr answered = LightModel::init();
    ASSERT_TRUE(ComposerController::bodyNotHere(*answered)) << k.what;
    auto outbox = std::make_shared<FakeOutbox>();
    FakeHeader header;
    FakeEditor editor;
    editor.inParts = k.inParts;
    std::function<void(Error)> download;
    int downloads = 0;
    ComposerController::Ports p;
    p.outbox = outbox;
    p.world = [] { return worldWith(true); };
    p.autosaveInterval = std::chrono::hours(1);
    p.bodyWait = k.answers ? std::chrono::hours(1) : std::chrono::milliseconds(300);
    p.fetchBody = [&](const LightModelPtr& m, std::function<void(Error)> done) {
      EXPECT_EQ(m, answered);
      ++downloads;
      download = std::move(done);
      return true;
    };
    const auto c = std::make_shared<ComposerController>(std::move(p));
    c->attach(&header, &editor);
    c->load(ct::kReply, answered, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(download); }, int(testing::kWaitBound.count()))) << k.what;
    EXPECT_EQ(downloads, 1) << k.what;
    if (k.inParts) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return c->initialized(); }, int(testing::kWaitBound.count()))) << k.what;
      EXPECT_FALSE(c->contentComplete()) << k.what << ": the quote waits for the body";
      EXPECT_TRUE(header.filled.subject.startsWith(QStringLiteral("Re: "))) << k.what;
      editor.type(QStringLiteral("Fine."));
    } else {
      for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
      EXPECT_FALSE(c->loaded()) << k.what << ": nothing is shown before the body";
    }
    if (!k.answers) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return c->contentComplete(); }, int(testing::kWaitBound.count()))) << k.what;
      EXPECT_TRUE(editor.text.startsWith(QStringLiteral("Fine."))) << k.what;
      continue;
    }
    // The body arrives as a download stores it, then the download answers (from its thread).
    const DetailPtr d = answered->extReal();
    d->plainBody.set(QStringLiteral("Shall we meet at noon?"));
    answered->setExcerptLoaded(1);
    std::thread([done = download] { done(Error()); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->contentComplete(); }, int(testing::kWaitBound.count()))) << k.what;
    EXPECT_TRUE(editor.text.contains(QStringLiteral("> Shall we meet at noon?"))) << k.what << ": " << editor.text.toStdString();
    if (k.inParts) {
      EXPECT_TRUE(editor.text.startsWith(QStringLiteral("Fine."))) << k.what << ": typing stays above the quote";
    }
    c->discard();
  }
}

// A download that ends without the body (it failed, or found nothing to store) leaves no quote
// to wait for: the composer says the original could not be downloaded, and Send asks before the
// message goes without it (Cancel keeps it, "Send Without It" sends it).
TEST(ComposerController, AReplyWhoseBodyNeverCameSaysSoAndSendAsksFirst) {
  for (const int answer : {1, 0}) {
    const LightModelPtr answered = LightModel::init();
    auto outbox = std::make_shared<FakeOutbox>();
    FakeHeader header;
    FakeEditor editor;
    editor.inParts = true;
    QList<AlertSpec> asked;
    QList<int> answers{0};  // the notice's OK
    std::function<void(Error)> download;
    ComposerController::Ports p;
    p.outbox = outbox;
    p.world = [] { return worldWith(true); };
    p.autosaveInterval = std::chrono::hours(1);
    p.bodyWait = std::chrono::hours(1);
    p.ask = [&](const AlertSpec& a, std::function<void(int)> done) {
      asked << a;
      done(answers.isEmpty() ? 1 : answers.takeFirst());
    };
    p.fetchBody = [&](const LightModelPtr&, std::function<void(Error)> done) {
      download = std::move(done);
      return true;
    };
    const auto c = std::make_shared<ComposerController>(std::move(p));
    c->attach(&header, &editor);
    c->load(ct::kReply, answered, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(download) && c->initialized(); }, int(testing::kWaitBound.count())));
    EXPECT_FALSE(c->originalMissing());
    std::thread([done = download] { done(Error(kSkylarkErrorDomain, 1, QStringLiteral("The server stopped answering"))); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->contentComplete(); }, int(testing::kWaitBound.count())));
    EXPECT_TRUE(c->originalMissing());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].messageText, QStringLiteral("The original message could not be downloaded"));

    editor.type(QStringLiteral("Fine."));
    header.now.to = QStringLiteral("ann@example.org");
    header.now.subject = QStringLiteral("Re: Lunch");
    answers = {answer};
    c->sendMail(false);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].messageText, QStringLiteral("The original message could not be downloaded"));
    EXPECT_EQ(asked[1].buttons.value(0), QStringLiteral("Send Without It"));
    if (answer == 1) {
      for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
      EXPECT_TRUE(outbox->sent.isEmpty()) << "Cancel sent the message";
      c->discard();
      continue;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !outbox->sent.isEmpty(); }, int(testing::kWaitBound.count())));
    EXPECT_TRUE(outbox->sent.first().first.text.contains(QStringLiteral("Fine."))) << outbox->sent.first().first.text.toStdString();
  }
}

// A quote's remote images are decided on the main thread by the sender the preparation read off
// it: the decision itself never reads the answered message's details there.
TEST(ComposerController, AQuotesRemoteImagesAreDecidedByTheSenderReadOffTheMainThread) {
  const LightModelPtr m = answeredMessage();
  for (const bool allowed : {false, true}) {
    QStringList senders;
    bool onMain = false;
    Composer f(ct::kReply, m, true, [&](ComposerController::Ports& p) {
      p.remoteContentAllowed = [&](const LightModelPtr& message, const QString& senderMail) {
        EXPECT_EQ(message, m);
        onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        senders << senderMail;
        return allowed;
      };
    });
    EXPECT_EQ(senders, QStringList{QStringLiteral("ann@example.org")});
    EXPECT_TRUE(onMain);
    EXPECT_EQ(f.editor.first.remoteAllowed, allowed);
  }
}

// Usage events reach the port the composer is given; the header names them.
TEST(ComposerController, TheHeadersUsageEventsReachItsPort) {
  QStringList events;
  Composer f(ct::kNew, nullptr, true, [&](ComposerController::Ports& p) { p.usage = [&](const QString& e) { events << e; }; });
  f.c->usageEvent(QStringLiteral("DocFields_sendMail"));
  EXPECT_EQ(events, QStringList{QStringLiteral("DocFields_sendMail")});
}

// A script's message opens with its lists as given, its text and the signature it gave, and its
// files copied into the composer's own folder; nothing is stored before the composer saves.
TEST(ComposerController, AScriptsMessageOpensWithItsListsTextSignatureAndFiles) {
  QTemporaryDir data, elsewhere;
  const QString source = elsewhere.filePath(QStringLiteral("notes.txt"));
  {
    QFile notes(source);
    ASSERT_TRUE(data.isValid() && notes.open(QIODevice::WriteOnly) && notes.write("the notes") > 0);
  }
  ScriptedMessage s;
  s.subject = QStringLiteral("Notes");
  s.to = {{QStringLiteral("friend@example.com"), QStringLiteral("Friend")}};
  s.cc = {{QStringLiteral("c@example.com"), QString()}};
  s.bcc = {{QStringLiteral("b@example.com"), QString()}};
  s.contents = QStringLiteral("Hi there <3");
  s.signature = QStringLiteral("-- \nMe");
  s.attachments = {source};
  const LightModelPtr m = ScriptedHandover::prefill(s, worldWith(true));
  // The autosave timer ticks once as the window becomes editable; the files are held back until
  // that tick has passed, so the check below sees what the opening stored and not that race.
  const auto files = SerialQueue::create(QStringLiteral("held composer files"));
  std::promise<void> release;
  files->async([opened = release.get_future().share()] { opened.wait(); });
  Composer f(ct::kHandedOver, m, true, [&](ComposerController::Ports& p) {
    p.dataFolder = data.path();
    p.files = files;
  });
  bool firstTickPassed = false;
  MainQueue::shared()->async([&] { firstTickPassed = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstTickPassed; }, int(testing::kWaitBound.count())));
  release.set_value();
  EXPECT_EQ(f.header.filled.subject, QStringLiteral("Notes"));
  EXPECT_EQ(f.header.filled.to, QStringLiteral("Friend <friend@example.com>"));
  EXPECT_EQ(f.header.filled.cc, QStringLiteral("c@example.com"));
  EXPECT_EQ(f.header.filled.bcc, QStringLiteral("b@example.com"));
  EXPECT_EQ(f.editor.text, QStringLiteral("Hi there <3\n\n-- \nMe")) << "plain text as typed, never its HTML form";
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.c->attachmentPaths().size() == 1; }, int(testing::kWaitBound.count())));
  EXPECT_EQ(QFileInfo(f.c->attachmentPaths().first()).absolutePath(), QDir(f.c->attachmentsFolder()).absolutePath());
  EXPECT_TRUE(f.outbox->saves.isEmpty()) << "the prefill itself is stored nowhere";
}

// Next Signature steps through the sending address's signatures, "No Signature" first, and after
// the last comes the first; the header shows the one the body holds. Make Plain Text asks the
// editor once and counts as an edit.
TEST(ComposerController, NextSignatureWrapsThroughTheAddressesSignaturesAndMakePlainTextIsAnEdit) {
  const QString mail = QStringLiteral("signs@example.org");
  const AccountModelPtr account = accountOf(mail, 6);
  SignatureList& list = account->signatureControllerx();
  list.AddSignatureRam(SignatureModel::noneFor(mail));
  for (const char* name : {"One", "Two"}) {
    const SignaturePtr s = SignatureModel::initSign(mail, QString::fromLatin1(name), QString::fromLatin1(name));
    s->html = QString::fromLatin1(name) + QStringLiteral(" of the garden");
    s->defaultSign = QLatin1String(name) == QLatin1String("Two");
    list.AddSignatureRam(s);
  }
  ASSERT_EQ(list.SignatureFormail(mail).size(), 3);
  Composer c(ct::kNew, nullptr, true, sendingFrom(account));
  ASSERT_TRUE(c.c->identity().has_value());
  EXPECT_EQ(c.c->signatureIndex(), 2) << "the default, Two";
  const QString none, one = QStringLiteral("One of the garden"), two = QStringLiteral("Two of the garden");
  const std::pair<QString, QString> steps[] = {{two, none}, {none, one}, {one, two}};
  const int expected[] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) {
    const quint64 generation = c.c->generation();
    c.c->nextSignature();
    EXPECT_EQ(c.c->signatureIndex(), expected[i]);
    ASSERT_EQ(c.editor.replaced.size(), i + 1);
    EXPECT_EQ(c.editor.replaced.last(), steps[i]) << i;
    // The new one's markup with it, none for No Signature.
    if (steps[i].second.isEmpty()) EXPECT_TRUE(c.editor.replacedHtml.last().isEmpty()) << i;
    else EXPECT_TRUE(c.editor.replacedHtml.last().contains(steps[i].second)) << i;
    EXPECT_GT(c.c->generation(), generation) << "an edit";
  }
  const quint64 generation = c.c->generation();
  EXPECT_TRUE(c.c->makePlainText());
  EXPECT_FALSE(c.c->makePlainText()) << "plain already";
  EXPECT_EQ(c.editor.plainSwitches, 1);
  EXPECT_EQ(c.c->generation(), generation + 1);
}

// Switching to another identity puts its account's signature and its rich-text font into the
// open body.
TEST(ComposerController, AnIdentitySwitchSetsTheNewAccountsFontInTheOpenBody) {
  const QString mail = QStringLiteral("other@example.org");
  const AccountModelPtr other = accountOf(mail, 7);
  other->updateSettings([](AccountSettings& s) {
    s.customFont = QStringLiteral("DejaVu Serif");
    s.customSize = 18;
  });
  Composer c(ct::kNew, nullptr, true, [other](ComposerController::Ports& p) {
    p.world = [other] {
      ReplyWorld w = worldWith(true);
      w.realAccounts << other;
      return w;
    };
  });
  ASSERT_TRUE(c.editor.fonts.isEmpty()) << "the first content brings its own";
  ComposerIdentity picked;
  picked.address = mail;
  picked.accRowId = 7;
  const quint64 generation = c.c->generation();
  c.c->identityPicked(picked);
  ASSERT_TRUE(c.c->identity().has_value());
  EXPECT_EQ(c.c->identity()->mail, mail);
  ASSERT_EQ(c.editor.fonts.size(), 1);
  EXPECT_EQ(c.editor.fonts.last(), (std::pair<QString, double>{QStringLiteral("DejaVu Serif"), 18}));
  EXPECT_GT(c.c->generation(), generation);
}

// A draft or a message sent again opens with its own HTML as the body's first content; a reply,
// a forward and a new message build theirs.
TEST(ComposerController, ADraftAndAMessageSentAgainOpenWithTheirOwnHtml) {
  const LightModelPtr m = answeredMessage();
  m->extReal()->htmlBody.set(QStringLiteral("<p>Shall we meet at <b>noon</b>?</p>"));
  struct Row {
    qint64 type;
    bool own;
  };
  for (const Row row : {Row{ct::kEditDraft, true}, Row{ct::kSendAgain, true}, Row{ct::kReply, false}, Row{ct::kForward, false}}) {
    const auto p = ComposerController::prepare(row.type, m, worldWith(true), QString());
    EXPECT_EQ(p.body.bodyHtml, row.own ? QStringLiteral("<p>Shall we meet at <b>noon</b>?</p>") : QString()) << row.type;
    EXPECT_TRUE(p.body.text.contains(QStringLiteral("Shall we meet at noon?"))) << row.type;
  }
  EXPECT_TRUE(ComposerController::prepare(ct::kNew, nullptr, worldWith(true), QString()).body.bodyHtml.isEmpty());
}

}  // namespace
}  // namespace skylark

namespace skylark {
namespace {

// The size check before the outbox: the files' 5,000,000-byte question, then the server's SIZE as
// it said at its last greeting, against the encoded estimate; a message above it never leaves.
TEST(ComposerController, AMessageAboveTheServersSizeIsStoppedAtTheChecks) {
  struct Case {
    const char* what;
    qint64 fileBytes;
    quint64 limit;
    QList<int> answers;
    QStringList asked;
    int sent;
  };
  const Case cases[] = {
      {"within the limit", 600 * 1000, 1048576, {}, {}, 1},
      {"above the limit", 1000 * 1000, 1048576, {0}, {"This message is 1.3 MB; the server accepts at most 1 MB."}, 0},
      {"no limit known", 1000 * 1000, 0, {}, {}, 1},
      {"the files ask first, then the limit stops", 5000000, 6 * 1048576, {0, 0},
       {"Attachments size", "This message is 6.4 MB; the server accepts at most 6 MB."}, 0},
      {"the files ask and the user cancels", 5000000, 0, {1}, {"Attachments size"}, 0},
  };
  for (const Case& k : cases) {
    QTemporaryDir data, elsewhere;
    ASSERT_TRUE(data.isValid() && elsewhere.isValid());
    const QString path = elsewhere.filePath(QStringLiteral("big.bin"));
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(QByteArray(k.fileBytes, 'x')) == k.fileBytes);
    }
    QList<QString> identities;
    Composer f(ct::kNew, nullptr, true, [&](ComposerController::Ports& p) {
      p.dataFolder = data.path();
      p.maxMessageSize = [&, limit = k.limit](qint64, const QString& identity) {
        identities << identity;
        return limit;
      };
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.c->folder().isEmpty(); }, int(testing::kWaitBound.count())));
    f.c->attachFiles({path});
    f.header.now.to = QStringLiteral("ann@example.org");
    f.header.now.subject = QStringLiteral("Files");
    f.answers = k.answers;
    f.c->sendMail(false);
    // Answered once the checks are through: sent, or a question asked that stops them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.outbox->sent.isEmpty() || (f.asked.size() == k.asked.size() && !k.asked.isEmpty()); },
                                int(testing::kWaitBound.count())))
        << k.what;
    QStringList asked;
    for (const AlertSpec& a : f.asked) asked << a.messageText;
    EXPECT_EQ(asked, k.asked) << k.what;
    EXPECT_EQ(f.outbox->sent.size(), k.sent) << k.what;
    if (k.limit && (k.answers.isEmpty() || k.answers.first() == 0)) {
      EXPECT_FALSE(identities.isEmpty()) << k.what << ": the limit was read";
    }
  }
}

// The linked server as the composer reaches it: each upload recorded, reported by the test.
class FakeLinkService final : public cloud::CloudClient {
 public:
  struct Upload final : cloud::CloudUpload {
    QString path;
    Report report;
    bool cancelled = false;
    void cancel() override { cancelled = true; }
  };
  QList<std::shared_ptr<Upload>> uploads;
  QString name = QStringLiteral("WebDAV");
  QString serviceName() const override { return name; }
  std::shared_ptr<cloud::CloudUpload> upload(const QString& path, Report report) override {
    auto u = std::make_shared<Upload>();
    u->path = path;
    u->report = std::move(report);
    uploads << u;
    return u;
  }
  void progress(int i, qint64 sent, qint64 total) { uploads[i]->report({cloud::CloudReport::Kind::Progress, sent, total, {}, std::nullopt, {}}); }
  void finish(int i, const QString& link) { uploads[i]->report({cloud::CloudReport::Kind::Finished, 0, 0, QUrl(link), std::nullopt, {}}); }
};

Composer linkedComposer(const std::shared_ptr<FakeLinkService>& service, const std::function<void(ComposerController::Ports&)>& more = {}) {
  return Composer(ct::kNew, nullptr, true, [&](ComposerController::Ports& p) {
    p.linkServices = [service] { return QList<std::shared_ptr<cloud::CloudClient>>{service}; };
    if (more) more(p);
  });
}

// Files as links: each file's progress line in the body becomes its link; Send asks while an
// upload runs, and goes once the user says Send Anyway; without a linked server nothing is offered.
TEST(ComposerController, FilesSharedAsLinksBecomeLinksInTheBodyAndSendAsksWhileOneStillUploads) {
  {
    Composer none;
    EXPECT_TRUE(none.c->linkServiceName().isEmpty());
    EXPECT_FALSE(none.c->shareAsLinks({QStringLiteral("/tmp/a.pdf")}));
    EXPECT_TRUE(none.editor.elements.isEmpty());
  }
  const auto service = std::make_shared<FakeLinkService>();
  Composer f = linkedComposer(service);
  EXPECT_EQ(f.c->linkServiceName(), QStringLiteral("WebDAV"));
  ASSERT_TRUE(f.c->shareAsLinks({QStringLiteral("/tmp/plan.pdf"), QStringLiteral("/tmp/a&b<c>.txt")}));
  ASSERT_EQ(service->uploads.size(), 2);
  EXPECT_EQ(f.editor.elementTexts(), (QStringList{QStringLiteral("Uploading to WebDAV plan.pdf"), QStringLiteral("Uploading to WebDAV a&b<c>.txt")}));
  EXPECT_TRUE(f.c->edited()) << "a progress line is an edit the next save keeps";
  service->progress(1, 379, 1000);
  EXPECT_EQ(f.editor.elements[1].text, QStringLiteral("Uploading to WebDAV 37.90% - a&b<c>.txt"));
  service->finish(0, QStringLiteral("https://dav.example.org/Mail%20Attachments/plan.pdf"));
  ASSERT_EQ(f.editor.elements[0].kind, cloud::LinkElement::Kind::Link);
  EXPECT_EQ(f.editor.elements[0].href, QUrl(QStringLiteral("https://dav.example.org/Mail%20Attachments/plan.pdf")));
  EXPECT_EQ(f.editor.elements[0].text, QStringLiteral("plan.pdf - https://dav.example.org/Mail%20Attachments/plan.pdf"));
  EXPECT_EQ(f.c->pendingLinks(), 1);

  f.header.now.to = QStringLiteral("ann@example.org");
  f.header.now.subject = QStringLiteral("Plans");
  f.answers = {1};
  f.c->sendMail(false);
  ASSERT_EQ(f.asked.size(), 1);
  EXPECT_EQ(f.asked[0].messageText, QStringLiteral("Upload in progress on WebDAV"));
  EXPECT_TRUE(f.asked[0].informativeText.contains(QStringLiteral("a&b<c>.txt"))) << f.asked[0].informativeText.toStdString();
  EXPECT_EQ(f.asked[0].buttons, (QStringList{QStringLiteral("Send Anyway"), QStringLiteral("Cancel")}));
  EXPECT_TRUE(f.outbox->sent.isEmpty()) << "Cancel sent the message";
  // Send Anyway: the rest of the checks, then the outbox.
  f.answers = {0};
  f.c->sendMail(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.outbox->sent.isEmpty(); }, int(testing::kWaitBound.count())));
  EXPECT_EQ(f.asked.size(), 2);
}

// With several services linked the composer offers each, first the one the root put first, and
// files go only through the one picked; a service no longer linked takes nothing.
TEST(ComposerController, FilesGoThroughTheLinkedServiceThePickedOneOfSeveral) {
  const auto webDav = std::make_shared<FakeLinkService>();
  const auto drops = std::make_shared<FakeLinkService>();
  drops->name = QStringLiteral("Droplr");
  bool droplrLinked = true;
  Composer f(ct::kNew, nullptr, true, [&](ComposerController::Ports& p) {
    p.linkServices = [&] {
      QList<std::shared_ptr<cloud::CloudClient>> linked{webDav};
      if (droplrLinked) linked << drops;
      return linked;
    };
  });
  EXPECT_EQ(f.c->linkServiceNames(), (QStringList{QStringLiteral("WebDAV"), QStringLiteral("Droplr")}));
  EXPECT_EQ(f.c->linkServiceName(), QStringLiteral("WebDAV"));
  ASSERT_TRUE(f.c->shareAsLinks({QStringLiteral("/tmp/plan.pdf")}, QStringLiteral("Droplr")));
  EXPECT_TRUE(webDav->uploads.isEmpty());
  ASSERT_EQ(drops->uploads.size(), 1);
  EXPECT_EQ(f.editor.elementTexts(), QStringList{QStringLiteral("Uploading to Droplr plan.pdf")});
  ASSERT_TRUE(f.c->shareAsLinks({QStringLiteral("/tmp/notes.txt")}));
  EXPECT_EQ(webDav->uploads.size(), 1) << "no name: the first linked";
  droplrLinked = false;
  EXPECT_EQ(f.c->linkServiceNames(), QStringList{QStringLiteral("WebDAV")});
  EXPECT_FALSE(f.c->shareAsLinks({QStringLiteral("/tmp/b.txt")}, QStringLiteral("Droplr")));
  EXPECT_EQ(drops->uploads.size(), 1);
}

// Closing while an upload runs asks first; Cancel keeps both, Stop Uploads ends the upload and
// takes its progress line out of the body, then the draft's own question comes.
TEST(ComposerController, ClosingWhileAnUploadRunsAsksThenStopsItAndItsLine) {
  const auto service = std::make_shared<FakeLinkService>();
  Composer f = linkedComposer(service);
  ASSERT_TRUE(f.c->shareAsLinks({QStringLiteral("/tmp/movie.mkv")}));
  f.answers = {1};
  std::optional<bool> closing;
  f.c->requestClose([&](bool c) { closing = c; });
  EXPECT_EQ(closing, false);
  ASSERT_EQ(f.asked.size(), 1);
  EXPECT_EQ(f.asked[0].messageText, QStringLiteral("Upload in progress on WebDAV"));
  EXPECT_EQ(f.asked[0].buttons, (QStringList{QStringLiteral("Stop Uploads"), QStringLiteral("Cancel")}));
  EXPECT_FALSE(service->uploads[0]->cancelled);
  EXPECT_EQ(f.editor.elements.size(), 1);
  f.answers = {0, 2};  // Stop Uploads, then the draft's Discard
  closing.reset();
  f.c->requestClose([&](bool c) { closing = c; });
  EXPECT_TRUE(service->uploads[0]->cancelled);
  EXPECT_TRUE(f.editor.elements.isEmpty()) << "the stopped upload's line stayed";
  ASSERT_EQ(f.asked.size(), 3);
  EXPECT_EQ(f.asked[2].messageText, QStringLiteral("Do you want to save your draft?"));
  EXPECT_EQ(closing, true);
  // A report after the stop changes nothing.
  service->finish(0, QStringLiteral("https://dav.example.org/movie.mkv"));
  EXPECT_TRUE(f.editor.elements.isEmpty());
}

// Attached files the server would refuse are offered as links: the files leave the message,
// moved into Tmp under their own names, and go up to the linked server.
TEST(ComposerController, FilesAboveTheServersLimitAreOfferedAsLinks) {
  QTemporaryDir data, elsewhere, tmp;
  ASSERT_TRUE(data.isValid() && elsewhere.isValid() && tmp.isValid());
  const QString path = elsewhere.filePath(QStringLiteral("big.bin"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(QByteArray(1000 * 1000, 'x')) == 1000 * 1000);
  }
  const auto service = std::make_shared<FakeLinkService>();
  Composer f = linkedComposer(service, [&](ComposerController::Ports& p) {
    p.dataFolder = data.path();
    p.tmpFolder = tmp.path();
    p.maxMessageSize = [](qint64, const QString&) { return quint64(1048576); };
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.c->folder().isEmpty(); }, int(testing::kWaitBound.count())));
  f.c->attachFiles({path});
  f.header.now.to = QStringLiteral("ann@example.org");
  f.header.now.subject = QStringLiteral("Files");
  f.answers = {0};
  f.c->sendMail(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !service->uploads.isEmpty(); }, int(testing::kWaitBound.count())));
  ASSERT_EQ(f.asked.size(), 1);
  EXPECT_EQ(f.asked[0].messageText, QStringLiteral("This message is 1.3 MB; the server accepts at most 1 MB."));
  EXPECT_EQ(f.asked[0].buttons, (QStringList{QStringLiteral("Share Files as Links"), QStringLiteral("Cancel")}));
  EXPECT_TRUE(f.outbox->sent.isEmpty());
  const QString uploaded = service->uploads[0]->path;
  EXPECT_EQ(QFileInfo(uploaded).fileName(), QStringLiteral("big.bin"));
  EXPECT_TRUE(uploaded.startsWith(tmp.path())) << uploaded.toStdString();
  EXPECT_EQ(QFileInfo(uploaded).size(), 1000 * 1000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return f.c->attachments()->arrangedObjects().isEmpty(); }, int(testing::kWaitBound.count())));
  EXPECT_TRUE(QFileInfo::exists(path)) << "the user's own file was touched";
}

// Once Send is pressed the message reaches the outbox whether or not its window is closed
// meanwhile: a close asked for while the checks wait (here, for the file queue measuring the
// forward's file) goes ahead once the message is handed over, never before and never in its stead.
TEST(ComposerController, AWindowClosedWhileItsSendIsHandedOverClosesOnceTheMessageIsInTheOutbox) {
  QTemporaryDir data, elsewhere;
  ASSERT_TRUE(data.isValid() && elsewhere.isValid());
  const QString source = elsewhere.filePath(QStringLiteral("plan.txt"));
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("the plan") > 0);
  file.close();
  const LightModelPtr m = answeredMessage();
  auto attached = std::make_shared<AttachmentModel>();
  attached->setInternalx(0);
  attached->setFileName(QStringLiteral("plan.txt"));
  attached->setPath(source);
  m->extReal()->attachments.set(QList<AttachmentPtr>{attached});
  m->extReal()->fullLoaded = true;
  m->setIsLocal(false);
  const auto files = SerialQueue::create(QStringLiteral("held composer files"));
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  files->async([open] { open.wait(); });
  Composer f(ct::kForward, m, true, [&](ComposerController::Ports& p) {
    p.files = files;
    p.dataFolder = data.path();
  });
  f.header.now.to = QStringLiteral("ann@example.org");
  f.c->sendMail(false);
  std::optional<bool> closing;
  f.c->requestClose([&](bool close) { closing = close; });
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(closing.has_value()) << "the close waits for the hand-over";
  EXPECT_FALSE(f.c->closed());
  gate.set_value();
  ASSERT_TRUE(QTest::qWaitFor([&] { return closing.has_value(); }, int(testing::kWaitBound.count())));
  EXPECT_TRUE(*closing);
  ASSERT_EQ(f.outbox->sent.size(), 1) << "the message went, once";
  EXPECT_EQ(f.outbox->spooled.value(0), QByteArray("the plan"));
  EXPECT_TRUE(f.asked.isEmpty());

  // A send the checks stop keeps its window, and the user is told.
  Composer stopped;
  stopped.header.now.subject = QStringLiteral("Nobody");
  stopped.c->sendMail(false);
  std::optional<bool> kept;
  stopped.c->requestClose([&](bool close) { kept = close; });
  ASSERT_EQ(stopped.asked.size(), 1);
  EXPECT_EQ(stopped.asked[0].messageText, QStringLiteral("No recipient"));
  ASSERT_TRUE(kept.has_value());
  EXPECT_FALSE(*kept);
  EXPECT_TRUE(stopped.outbox->sent.isEmpty());
}

// The body leaves through the paste's allow-list: a quoted hostile mail's handlers, frames,
// plug-ins, forms, script and data links and our own part addresses with their page token stay
// behind; the text, remote pictures (as references) and related parts go.
TEST(ComposerController, AQuotedHostileMailLeavesWithNoneOfItsMarkup) {
  Composer f(ct::kReply, answeredMessage());
  f.header.now.to = QStringLiteral("ann@example.org");
  f.editor.type(QStringLiteral("Answer"));
  f.editor.html = QStringLiteral(
      "<div>Answer</div><blockquote type=\"cite\"><p onclick=\"x()\">Quoted words</p>"
      "<img src=\"x\" onerror=\"alert(1)\"><input autofocus onfocus=\"alert(2)\"><details open ontoggle=\"alert(3)\">d</details>"
      "<iframe src=\"https://evil.example/f\"></iframe><iframe src=\"data:text/html,<script>x</script>\"></iframe>"
      "<object data=\"https://evil.example/o\"></object><embed src=\"https://evil.example/e\">"
      "<form action=\"https://evil.example/steal\"><input name=a></form>"
      "<a href=\"javascript:alert(4)\">js</a><a href=\"data:text/html,x\">data</a><a href=\"https://ok.example/\" ping=\"https://evil.example/p\">ok</a>"
      "<link rel=\"stylesheet\" href=\"https://evil.example/s.css\">"
      "<img src=\"skylark-part://a1/2/3?t=0123456789abcdef0123456789abcdef\" alt=\"part\">"
      "<img src=\"https://pictures.example/p.png\" alt=\"remote\"></blockquote>");
  f.c->sendMail(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.outbox->sent.isEmpty(); }, int(testing::kWaitBound.count())));
  const QString html = f.outbox->sent[0].first.html.value_or(QString());
  for (const char* gone : {"onclick", "onerror", "onfocus", "autofocus", "ontoggle", "<iframe", "<object", "<embed", "<form",
                           "<input", "javascript:", "data:text/html", "ping=", "<link", "stylesheet", "skylark-part", "?t=",
                           "0123456789abcdef"})
    EXPECT_FALSE(html.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone << " in " << html.toStdString();
  for (const char* kept : {"Answer", "Quoted words", "<blockquote type=\"cite\">", "<img src=\"https://pictures.example/p.png\" alt=\"remote\">",
                           "<a href=\"https://ok.example/\">ok</a>"})
    EXPECT_TRUE(html.contains(QLatin1String(kept))) << kept << " not in " << html.toStdString();
}

// A reply's and a forward's quote draws the answered message's "cid:" pictures from copies of its
// parts and sends each as a related part under the Content-ID the quote names; a picture whose
// part is not here is taken out, its alt text left.
TEST(ComposerController, AQuotesPicturesGoAsRelatedPartsUnderTheirOwnContentIds) {
  QTemporaryDir data, store;
  ASSERT_TRUE(data.isValid() && store.isValid());
  const QString badge = store.filePath(QStringLiteral("badge.png"));
  QImage(4, 3, QImage::Format_RGB32).save(badge, "PNG");
  for (const qint64 type : {ct::kReply, ct::kForward}) {
    SCOPED_TRACE(type);
    const LightModelPtr m = answeredMessage();
    m->extReal()->htmlBody.set(QStringLiteral(
        "<html><body><p>The badge:</p><p><img src=\"cid:badge.demo@example.org\" alt=\"badge\"></p>"
        "<p><img src=\"cid:elsewhere@example.org\" alt=\"the lost one\"></p></body></html>"));
    auto part = std::make_shared<AttachmentModel>();
    part->setInternalx(1);
    part->setFileName(QStringLiteral("badge.png"));
    part->setContentype(QStringLiteral("image/png"));
    part->setContentId(QStringLiteral("<badge.demo@example.org>"));
    part->setPath(badge);
    m->extReal()->attachments.set(QList<AttachmentPtr>{part});
    m->extReal()->fullLoaded = true;
    m->setIsLocal(false);
    Composer f(type, m, true, [&](ComposerController::Ports& p) { p.dataFolder = data.path(); });
    const QString quote = f.editor.first.quoteHtml;
    EXPECT_FALSE(quote.contains(QStringLiteral("cid:"))) << quote.toStdString();
    EXPECT_TRUE(quote.contains(QLatin1String(QuoteImages::kAnyHost))) << quote.toStdString();
    EXPECT_TRUE(quote.contains(QStringLiteral("the lost one"))) << quote.toStdString();
    // The editor's final HTML names the copy under its own host.
    f.editor.html = QStringLiteral("<div>See</div>") + QString(quote).replace(QLatin1String(QuoteImages::kAnyHost), QStringLiteral("skylark-edit://e7/img/"));
    f.editor.type(QStringLiteral("See"));
    f.header.now.to = QStringLiteral("ann@example.org");
    f.c->sendMail(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.outbox->sent.isEmpty(); }, int(testing::kWaitBound.count())));
    const OutgoingMessage& sent = f.outbox->sent[0].first;
    ASSERT_EQ(sent.files.size(), 1);
    EXPECT_TRUE(sent.files[0].isInline);
    EXPECT_EQ(sent.files[0].contentId, QStringLiteral("badge.demo@example.org"));
    EXPECT_EQ(sent.files[0].contentType, QStringLiteral("image/png"));
    const QString html = sent.html.value_or(QString());
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"cid:badge.demo@example.org\""))) << html.toStdString();
    EXPECT_EQ(html.count(QStringLiteral("cid:")), 1) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("skylark-edit"))) << html.toStdString();
  }
}

}  // namespace
}  // namespace skylark
