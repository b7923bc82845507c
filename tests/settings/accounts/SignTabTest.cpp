// The Signature tab with the plain editor over a registry in a temporary folder: what it shows
// for each choice, when and what it writes to Accounts.db, the race of a load with an edit, the
// name sheet, dropped pictures and a refused write.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextEdit>

#include "AccountTestSupport.h"
#include "accounts/AccountModel.h"
#include "accounts/AccountsController.h"
#include "accounts/SignatureSaves.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KButton.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/SignTab.h"
#include "settings/accounts/SimpleSignatureEditor.h"
#include "support/InstallKeyForTesting.h"

namespace skylark {
namespace {

using accountstest::AccountEnv;

// Runs the main queue until the condition holds or 30 seconds have passed, and tells which. Loads
// and writes end on other threads, so the tests wait here instead of checking at once.
bool pump(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(30)); }

// Encodes a real 6 by 6 image in memory, so the dropped file is a PNG by its content and not just
// by its name.
QByteArray pngBytes() {
  QImage image(6, 6, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A worker whose blocks run only when the test says.
class HeldWorker final : public DispatchQueue {
 public:
  HeldWorker() : DispatchQueue(QStringLiteral("held"), QueuePriority::Background) {}
  // With hold off the block goes to the global background queue, so most tests run with real
  // concurrency. With hold on it waits in blocks until runAll.
  void async(Block block) override {
    if (hold) blocks << std::move(block);
    else ConcurrentQueue::global(QueuePriority::Background)->async(std::move(block));
  }
  // Runs at once on the calling thread whatever hold says, and does not wait for blocks held
  // earlier.
  void sync(const Block& block) override { block(); }
  // Runs the held blocks on the calling thread, oldest first. A block added meanwhile under hold
  // is run in the same loop.
  void runAll() {
    while (!blocks.isEmpty()) blocks.takeFirst()();
  }
  bool hold = false;
  QList<Block> blocks;
};

// env is declared first, so it is set up before the registry opens its data and goes away after
// the registry has been released.
struct Pane {
  AccountEnv env;
  std::shared_ptr<AccountsController> registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  std::shared_ptr<ConfigController> config = std::make_shared<ConfigController>();
  std::shared_ptr<HeldWorker> worker = std::make_shared<HeldWorker>();
  AccountModelPtr account;
  // Not owned: the tab takes the editor over in the constructor, so this pointer is good only
  // until the tab is deleted.
  SimpleSignatureEditor* editor = nullptr;
  SignTab* tab = nullptr;

  Pane() {
    const auto p = accountstest::imapProvider(QStringLiteral("sig@example.org"));
    p->setUserName(QStringLiteral("Sig Owner"));
    // EXPECT is used because gtest's ASSERT macros cannot stand in a constructor. A failure here
    // is reported, but the set-up goes on.
    EXPECT_TRUE(registry->AddModel(AccountModel::AccountWithCreateUserWithProvider(p)));
    // The account is fetched back by its address, so that the tests work on the model the registry
    // hands out.
    account = registry->GetModelForMail(p->mail());
    AccountSheetPorts ports;
    ports.worker = worker;
    const auto r = registry;
    ports.registry = [r] { return r; };
    auto e = std::make_unique<SimpleSignatureEditor>();
    // The plain pointer has to be taken before the move below, which leaves e empty.
    editor = e.get();
    tab = new SignTab(QRectF(0, 0, 540, 430), config, ports, std::move(e));
    config->selectedConfigAcc().set(account);
    tab->show();
    tab->Refresh();
    EXPECT_TRUE(loaded());
  }
  // hold is lowered first, so that work posted by the released blocks goes to the real queue and
  // not back into the list. The tab is deleted in the body, while the registry, config and worker
  // it uses are still alive.
  ~Pane() {
    worker->hold = false;
    worker->runAll();
    delete tab;
    pump([&] { return true; });
  }
  // The No Signature entry has no document to wait for. For the others the editor's generation
  // must equal the tab's, or the end of an earlier load would be taken for this one.
  bool loaded() {
    return pump([&] { return tab->signature() && (tab->signature()->none || (editor->loaded() && editor->generation() == tab->loadGeneration())); });
  }
  bool written() {
    return pump([&] { return !tab->saves()->busy(); });
  }
  QStringList menu() const {
    QStringList out;
    for (const KPopUpItem& i : tab->signPopButton->items()) out << i.title;
    return out;
  }
  // Waits for the load, so it cannot be used while the worker is held. With two equal titles the
  // first is picked. A failed ASSERT leaves only this method, not the calling test.
  void choose(const QString& title) {
    const QStringList m = menu();
    ASSERT_TRUE(m.contains(title)) << title.toStdString();
    tab->signPopButton->pickItemAtIndex(int(m.indexOf(title)));
    ASSERT_TRUE(loaded());
  }
  // The signatures as the file holds them, read by a second registry.
  QList<SignaturePtr> stored() {
    // A registry made anew has to read the file, so a change that exists only in the first one's
    // memory does not show. Call written() before this, or the file may still be behind.
    const auto again = AccountsController::create(skylark::testing::installKeyForTesting(), false);
    const auto a = again->GetModelForMail(account->mail());
    return a ? a->signatureControllerx().signatures() : QList<SignaturePtr>();
  }
  // Gives the first signature of that name, or null when the file has none.
  SignaturePtr storedNamed(const QString& name) {
    for (const SignaturePtr& s : stored())
      if (s->name == name) return s;
    return nullptr;
  }
  // The cursor goes to the end first, so texts typed one after the other join up: "not stored" and
  // then " now" read "not stored now".
  void type(const QString& text) {
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(text);
  }
};

TEST(SignTab, AnIdentityWithoutSignaturesGetsDefaultAndNoSignatureHidesTheEditor) {
  Pane p;
  EXPECT_EQ(p.menu(), (QStringList{"No Signature", "Default"}));
  EXPECT_EQ(p.tab->signature()->name, "Default");
  ASSERT_TRUE(pump([&] { return p.tab->editorShown() && !p.tab->removeSignatureBtn->isHidden(); }));
  EXPECT_TRUE(p.editor->toPlainText().contains("Sig Owner"));
  // Nothing has been typed yet: the Default entry made for an identity without signatures is
  // written of its own accord.
  ASSERT_TRUE(p.written());
  ASSERT_TRUE(p.storedNamed("Default"));
  EXPECT_TRUE(p.storedNamed("Default")->defaultSign);

  p.choose("No Signature");
  ASSERT_TRUE(pump([&] { return !p.tab->editorShown() && p.tab->removeSignatureBtn->isHidden(); }));
  ASSERT_TRUE(p.written());
  EXPECT_TRUE(p.storedNamed("No Signature")->defaultSign) << "the chosen entry is the default";
  // Choosing an entry moves the default mark to it, so Default must have lost the mark in the file
  // as well.
  EXPECT_FALSE(p.storedNamed("Default")->defaultSign);
  p.choose("Default");
  ASSERT_TRUE(pump([&] { return p.tab->editorShown(); }));
}

TEST(SignTab, LoadingSavesNothingAndOneCharacterWritesTheWholeSignature) {
  Pane p;
  // Making Default is a write of its own. It has to end before the count is taken, or it would
  // look like a write caused by the load.
  ASSERT_TRUE(p.written());
  const int before = p.tab->saves()->writes();
  p.tab->Refresh();
  ASSERT_TRUE(p.loaded());
  // flush would write a pending edit at once. With the count unchanged after it, the load has left
  // no edit behind.
  p.tab->flush();
  EXPECT_EQ(p.tab->saves()->writes(), before) << "a load is not an edit";
  p.type(QStringLiteral("Z"));
  // The count is waited for as well as busy, since a writer that has not started yet is not busy
  // either.
  ASSERT_TRUE(pump([&] { return p.tab->saves()->writes() > before && !p.tab->saves()->busy(); }));
  const SignaturePtr s = p.storedNamed("Default");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->html.contains("Sig Owner")) << s->html.toStdString();
  EXPECT_TRUE(s->html.contains("Z"));
}

TEST(SignTab, SwitchingAfterAnEditKeepsTheEditInTheSignatureThatWasShown) {
  Pane p;
  p.tab->addNamed(QStringLiteral("  Work \n"));
  ASSERT_TRUE(p.loaded());
  EXPECT_EQ(p.menu(), (QStringList{"No Signature", "Default", "Work"})) << "trimmed, added at the end";
  EXPECT_EQ(p.tab->signature()->name, "Work");
  p.type(QStringLiteral("typed into work"));
  p.choose("Default");  // at once, before the delay
  ASSERT_TRUE(p.written());
  EXPECT_TRUE(p.storedNamed("Work")->html.contains("typed into work"));
  EXPECT_FALSE(p.storedNamed("Default")->html.contains("typed into work"));
  EXPECT_TRUE(p.storedNamed("Default")->defaultSign);

  // Only blanks, so the trimmed name is empty and a second Default is added: No Signature,
  // Default, Work, Default make the four entries.
  p.tab->addNamed(QStringLiteral("   "));
  ASSERT_TRUE(p.loaded());
  EXPECT_EQ(p.menu().last(), "Default") << "an empty name gives the model's default name";
  EXPECT_EQ(p.menu().size(), 4);
}

TEST(SignTab, AnEditReportedWhileTheNextSignatureLoadsNeverWritesIntoIt) {
  Pane p;
  p.tab->addNamed(QStringLiteral("B"));
  ASSERT_TRUE(p.loaded());
  p.type(QStringLiteral("bee"));
  p.choose("Default");
  ASSERT_TRUE(p.written());
  // The stored text of B is kept for an exact comparison later, after the late edit.
  const SignaturePtr before = p.storedNamed("B");
  ASSERT_TRUE(before && before->html.contains("bee"));
  // B's load waits on the worker while the editor still shows Default's document.
  p.worker->hold = true;
  // Picked directly and not through choose(), which would wait for a load that cannot end while
  // the worker is held.
  p.tab->signPopButton->pickItemAtIndex(int(p.menu().indexOf("B")));
  ASSERT_EQ(p.tab->signature()->name, "B");
  // Makes sure the case is really set up: the tab already stands at B while the editor still has
  // the document of the earlier load.
  ASSERT_NE(p.editor->generation(), p.tab->loadGeneration());
  // This text goes into Default's document at a time when the tab's signature is B. The
  // generations differ, and that is what tells the edit is not B's.
  p.type(QStringLiteral("late edit"));
  p.tab->flush();
  // Lowered before runAll, so that whatever the load posts next runs on the real queue.
  p.worker->hold = false;
  p.worker->runAll();
  ASSERT_TRUE(p.loaded());
  ASSERT_TRUE(p.written());
  EXPECT_EQ(p.storedNamed("B")->html, before->html) << "B is unchanged";
  EXPECT_FALSE(p.editor->toPlainText().contains("late edit"));
  // A real edit after the load is B's.
  p.type(QStringLiteral(" more"));
  p.tab->flush();
  ASSERT_TRUE(p.written());
  EXPECT_TRUE(p.storedNamed("B")->html.contains("bee more"));
}

TEST(SignTab, ADroppedPictureIsCopiedAndOthersAreRefused) {
  Pane p;
  QTemporaryDir dir;
  const QString dropped = dir.filePath("photo.png");
  QFile f(dropped);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(pngBytes());
  // Closed before the paste, so that all the bytes are in the file when the editor's side reads
  // it.
  f.close();
  const SignaturePtr s = p.tab->signature();
  p.editor->moveCursor(QTextCursor::End);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(dropped)});
  // The drop is played by pasting mime data with a local file URL.
  p.editor->paste(&data);
  ASSERT_TRUE(pump([&] { return s->attachments.contains("photo.png"); })) << p.tab->errorText().toStdString();
  ASSERT_TRUE(p.written());
  const QString copy = p.account->signatureControllerx().imageFolder(*s) + "/photo.png";
  EXPECT_TRUE(QFileInfo(copy).isFile()) << "copied into the signature's own folder";
  // The stored text names the picture by the signature's own URL, and the check further down maps
  // that URL back to the copied file. The text therefore does not depend on where the dropped file
  // lies.
  EXPECT_TRUE(p.storedNamed("Default")->html.contains(s->imageUrl("photo.png")));
  EXPECT_FALSE(p.storedNamed("Default")->html.contains(dropped)) << "never the dropped file's path";
  EXPECT_EQ(p.account->signatureControllerx().imageFileForUrl(s->imageUrl("photo.png")), copy);

  struct Refused {
    const char* name;
    QByteArray bytes;
  };
  // Two kinds of markup that are no picture format the tab takes, and a file with a picture's name
  // but 9,437,184 bytes of the letter x in it.
  const QList<Refused> refused = {{"x.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>"},
                                  {"page.html", "<html><script>alert(1)</script></html>"},
                                  {"big.png", QByteArray(9 * 1024 * 1024, 'x')}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    QFile bad(dir.filePath(r.name));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(r.bytes);
    bad.close();
    QMimeData m;
    m.setUrls({QUrl::fromLocalFile(bad.fileName())});
    p.editor->paste(&m);
    ASSERT_TRUE(pump([&] { return !p.tab->errorText().isEmpty(); }));
    EXPECT_EQ(p.tab->errorText(), "Only pictures (PNG, JPEG, GIF) can go into a signature.");
    EXPECT_EQ(s->attachments, QStringList{"photo.png"});
    // The message of this round is put away, so that the next round's wait cannot be met by it.
    p.tab->errorLine->setHidden(true);
  }
  // Counts the files on disk and not just the attachment list: a refused file must not leave a
  // copy in the folder.
  EXPECT_EQ(QDir(p.account->signatureControllerx().imageFolder(*s)).entryList(QDir::Files).size(), 1);
}

TEST(SignTab, AReadOnlyAccountsDbShowsTheErrorLine) {
  Pane p;
  ASSERT_TRUE(p.written());
  ASSERT_TRUE(p.registry->dbAcc()->Generic(QStringLiteral("pragma query_only = 1")));
  p.type(QStringLiteral("not stored"));
  p.tab->flush();
  ASSERT_TRUE(pump([&] { return !p.tab->errorText().isEmpty(); }));
  EXPECT_EQ(p.tab->errorText(), "The signatures could not be saved.");
  ASSERT_TRUE(p.registry->dbAcc()->Generic(QStringLiteral("pragma query_only = 0")));
  // A further edit starts the next write. The file must then hold both texts, which shows that the
  // refused one was kept in the editor.
  p.type(QStringLiteral(" now"));
  p.tab->flush();
  ASSERT_TRUE(pump([&] { return p.tab->errorText().isEmpty() && !p.tab->saves()->busy(); })) << "the next write clears it";
  EXPECT_TRUE(p.storedNamed("Default")->html.contains("not stored now"));
}

}  // namespace
}  // namespace skylark
