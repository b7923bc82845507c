// The composer's recipient fields as the user drives them: keys over tokens, copy into a plain
// text field, drags between To and Cc (accepted and cancelled), the five-line cap.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

#include "composer/RecipientWriter.h"
#include "contacts/store/AddressStore.h"
#include "model/AddressModel.h"
#include "model/GroupModel.h"
#include "composer/view/DocFieldsView.h"
#include "model/ModelServices.h"
#include "platform/ui/KTokenField.h"
#include "support/QuietHeaderHost.h"

namespace skylark {
namespace {

// Drives the To and Cc token fields through keys, the clipboard, drop events and the token menu,
// and reads the result back as labels, where "!" marks an invalid token. The first tests look at
// the fields alone. The later ones add a WriterHost, which passes the header's reports to a
// RecipientWriter backed by recording ports or by a real AddressStore. The writer stores addresses
// and runs its hook later, so those tests wait or flush before they check.
QStringList labels(const KTokenField* f) {
  QStringList out;
  for (const KToken& t : f->tokens()) out << (t.invalid ? u'!' + t.text : t.mail);
  return out;
}

struct Fields {
  DocFieldsView header;
  Fields() {
    header.setEditable(true);
    header.resize(600, 400);
    header.show();
  }
};

// One run of keys and the state expected after the last of them: the tokens left, the indexes
// selected and the text in the line edit.
struct KeyCase {
  const char* what;
  QList<std::pair<int, Qt::KeyboardModifiers>> keys;
  QStringList tokens;
  QList<int> selection;
  QString typed;
};

TEST(TokenField, KeysReachEveryToken) {
  const std::vector<KeyCase> cases = {
      {"Backspace selects the last token", {{Qt::Key_Backspace, {}}}, {"a@x.org", "b@x.org", "c@x.org"}, {2}, {}},
      {"a second Backspace deletes it", {{Qt::Key_Backspace, {}}, {Qt::Key_Backspace, {}}}, {"a@x.org", "b@x.org"}, {}, {}},
      {"Left walks over tokens", {{Qt::Key_Left, {}}, {Qt::Key_Left, {}}}, {"a@x.org", "b@x.org", "c@x.org"}, {1}, {}},
      {"Shift+Left extends", {{Qt::Key_Left, {}}, {Qt::Key_Left, Qt::ShiftModifier}}, {"a@x.org", "b@x.org", "c@x.org"}, {1, 2}, {}},
      {"Right past the last goes back to the text", {{Qt::Key_Left, {}}, {Qt::Key_Right, {}}}, {"a@x.org", "b@x.org", "c@x.org"}, {}, {}},
      {"Delete removes the selected", {{Qt::Key_Left, {}}, {Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_Delete, {}}}, {"a@x.org"}, {}, {}},
      {"Ctrl+A selects all", {{Qt::Key_A, Qt::ControlModifier}}, {"a@x.org", "b@x.org", "c@x.org"}, {0, 1, 2}, {}},
      {"Enter edits the selected token", {{Qt::Key_Left, {}}, {Qt::Key_Return, {}}}, {"a@x.org", "b@x.org"}, {}, "c@x.org"},
      {"F2 edits too", {{Qt::Key_Left, {}}, {Qt::Key_Left, {}}, {Qt::Key_F2, {}}}, {"a@x.org", "c@x.org"}, {}, "b@x.org"},
  };
  for (const KeyCase& c : cases) {
    Fields f;
    KTokenField* to = f.header.to();
    to->setText(QStringLiteral("a@x.org, b@x.org, c@x.org"));
    // The keys go to the line edit even while a token is selected, because it is the widget that
    // keeps the focus.
    for (const auto& [key, mods] : c.keys) QTest::keyClick(to->lineEdit(), Qt::Key(key), mods);
    EXPECT_EQ(labels(to), c.tokens) << c.what;
    EXPECT_EQ(to->selection(), c.selection) << c.what;
    EXPECT_EQ(to->typedText(), c.typed) << c.what;
  }
}

TEST(TokenField, TypedTextBecomesTokensAtASeparatorAndInvalidOnesAreCounted) {
  Fields f;
  KTokenField* to = f.header.to();
  // Each comma closes the text before it, so the last one is needed to turn "bob@" into a token.
  QTest::keyClicks(to->lineEdit(), QStringLiteral("ann@x.org,bob@,"));
  EXPECT_EQ(labels(to), (QStringList{"ann@x.org", "!bob@"}));
  EXPECT_EQ(to->invalidCount(), 1);
  // The snapshot splits what the field shows together: valid addresses in one list, the text of
  // invalid ones in another.
  const HeaderSnapshot s = f.header.snapshot();
  EXPECT_EQ(s.toAddresses.size(), 1);
  EXPECT_EQ(s.toInvalid, QStringList{QStringLiteral("bob@")});
}

TEST(TokenField, CopiedTokensPasteAsTextIntoAPlainField) {
  Fields f;
  KTokenField* to = f.header.to();
  to->setText(QStringLiteral("\"Doe, Jane\" <jane@x.org>, b@x.org, c@x.org"));
  // Selects two of the three, so the pasted text also shows that the copy stops at the selection.
  to->setSelection({0, 1});
  QTest::keyClick(to->lineEdit(), Qt::Key_C, Qt::ControlModifier);
  QLineEdit plain;
  plain.show();
  plain.paste();
  // The name contains a comma, so it has to be quoted in the text, or a reader would split it into
  // two recipients.
  EXPECT_EQ(plain.text(), QStringLiteral("\"Doe, Jane\" <jane@x.org>, b@x.org"));
  EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(KTokenField::kRecordType));
  // And back into a field through the private record, names whole.
  KTokenField* cc = f.header.cc();
  QTest::keyClick(cc->lineEdit(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(labels(cc), (QStringList{"jane@x.org", "b@x.org"}));
  EXPECT_EQ(cc->tokens().first().name, QStringLiteral("Doe, Jane"));
}

// A drag's drop on Cc, as the window system delivers it; then what QDrag::exec answered.
void dropOn(KTokenField* target, const QMimeData* data) {
  // A drop counts only after the target has accepted the enter, so the two events are sent in that
  // order, straight to the canvas.
  QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target->canvas(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target->canvas(), &drop);
  ASSERT_TRUE(drop.isAccepted());
}

TEST(TokenField, ADragMovesTokensOnlyWhenTheDropIsAccepted) {
  for (bool accepted : {true, false}) {
    Fields f;
    KTokenField *to = f.header.to(), *cc = f.header.cc();
    to->setText(QStringLiteral("a@x.org, b@x.org, c@x.org"));
    to->setSelection({1});
    // The tokens as they were when the drag began; finishDrag gets them together with the dragged
    // indexes.
    const QList<KToken> before = to->tokens();
    // No QDrag takes over the data here, so the test has to free it.
    std::unique_ptr<QMimeData> data(to->mimeFor({1}));
    if (accepted) dropOn(cc, data.get());
    // The source field removes its tokens at this step and not when the drag starts, so an ignored
    // drop has nothing to restore.
    to->finishDrag({1}, before, accepted ? Qt::MoveAction : Qt::IgnoreAction);
    if (accepted) {
      EXPECT_EQ(labels(to), (QStringList{"a@x.org", "c@x.org"}));
      EXPECT_EQ(labels(cc), QStringList{"b@x.org"});
    } else {
      EXPECT_EQ(labels(to), (QStringList{"a@x.org", "b@x.org", "c@x.org"})) << "a cancelled drag keeps the tokens";
      EXPECT_TRUE(cc->tokens().isEmpty());
    }
  }
}

TEST(TokenField, FiveHundredTokensShowFiveLinesAndScroll) {
  Fields f;
  KTokenField* to = f.header.to();
  QStringList parts;
  // The comma inside each quoted name would give more than 500 pieces if the paste were split at
  // every comma.
  for (int i = 0; i < 500; ++i) parts << QStringLiteral("\"Doe%1, Jane\" <jane%1@example.org>").arg(i);
  auto* data = new QMimeData;
  data->setText(parts.join(QStringLiteral(", ")));
  // The clipboard takes ownership of the data, which is why it is not deleted here.
  QApplication::clipboard()->setMimeData(data);
  QTest::keyClick(to->lineEdit(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(to->tokens().size(), 500);
  // The content has more lines than the cap, so the height check below really tests the cap.
  EXPECT_GT(to->lineCount(), KTokenField::kMaxLines);
  const int lineH = to->tokenRect(0).height();
  EXPECT_LE(to->height(), KTokenField::kMaxLines * lineH + 2 * to->frameWidth());
}

}  // namespace
}  // namespace skylark

namespace skylark {
namespace {

// The address store and the plug-ins' hook as recording ports.
struct RecordingContacts final : ModelContacts {
  // Atomic because the writer calls this port from a background queue while the test reads the
  // counters.
  std::atomic<int> calls{0};
  std::atomic<int> stored{0};
  AddressPtr AddressForMailDb(const QString&) override { return nullptr; }
  void AddContacts(const QList<AddressPtr>& addresses, const QString&) override {
    // One call is one batch, whatever its size, so batches and addresses are counted apart.
    ++calls;
    stored += int(addresses.size());
  }
  QImage GetIconForMail(const QString&) override { return {}; }
  std::optional<QImage> GetIconForMessageCached(const LightModelPtr&, qint64) override { return std::nullopt; }
};

struct RecordingHooks final : RecipientHooks {
  std::atomic<int> runs{0};
  std::atomic<int> lastTo{0};
  void recipientsChanged(const QList<MCOAddress>& to, const QList<MCOAddress>&, const QList<MCOAddress>&) override {
    ++runs;
    // Keeps the size of the To list from the latest run, to show which state of the field the hook
    // was given.
    lastTo = int(to.size());
  }
};

// The fields' host as far as recipients go: what the composer does with an added batch.
struct WriterHost final : testing::QuietHeaderHost {
  RecipientWriter* writer = nullptr;
  DocFieldsView* header = nullptr;
  // Registers itself with the header, so the header's reports arrive here from then on.
  WriterHost(RecipientWriter* w, DocFieldsView* h) : writer(w), header(h) { h->setHost(this); }
  std::function<RecipientWriter::Recipients()> now() {
    // Returns a function instead of a value, so the writer can read the fields when its delay has
    // passed and not when the change was made. It captures this, so the host has to be alive at
    // that call.
    return [this] {
      const HeaderSnapshot s = header->snapshot();
      return RecipientWriter::Recipients{s.toAddresses, s.ccAddresses, s.bccAddresses};
    };
  }
  void recipientsAdded(const QList<MCOAddress>& added) override { writer->added(added, QStringLiteral("me@example.org"), now()); }
  // Lets the header ask for a group already known by name, which keeps a second paste of that name
  // from making a new group.
  std::optional<RecipientGroup> storedGroup(const QString& name) override { return writer->storedGroup(name); }
  void groupsAdded(const QList<RecipientGroup>& groups) override { writer->groupsAdded(groups); }
  void recipientsRemoved() override { writer->removed(now()); }
  void removeFromAddressList(const QList<MCOAddress>& addresses, const QList<RecipientGroup>& groups) override {
    writer->removeFromStore(addresses, groups);
  }
  void addToContacts(const QList<MCOAddress>& addresses) override { writer->addToContacts(addresses, QStringLiteral("me@example.org")); }
};

TEST(TokenField, APasteOfFiveHundredMakesOneStoreBatchAndOneHookRun) {
  const auto contacts = std::make_shared<RecordingContacts>();
  const auto hooks = std::make_shared<RecordingHooks>();
  RecipientWriter writer(contacts, hooks, nullptr);
  Fields f;
  WriterHost host(&writer, &f.header);
  QStringList parts;
  for (int i = 0; i < 500; ++i) parts << QStringLiteral("\"Doe%1, Jane\" <jane%1@example.org>").arg(i);
  auto* data = new QMimeData;
  data->setText(parts.join(QStringLiteral("\r\n")));
  QApplication::clipboard()->setMimeData(data);
  QTest::keyClick(f.header.to()->lineEdit(), Qt::Key_V, Qt::ControlModifier);
  // Two more changes within the hook's delay: still one run, after the last.
  QTest::keyClicks(f.header.to()->lineEdit(), QStringLiteral("x@y.org,"));
  QTest::keyClicks(f.header.cc()->lineEdit(), QStringLiteral("z@y.org,"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return hooks->runs.load() > 0; }, 20000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return contacts->calls.load() == 3; }, 20000));
  EXPECT_EQ(contacts->stored.load(), 502) << "the paste is one batch of 500, then one per typed address";
  // A count of one is not enough, since another run could still be scheduled; the writer must have
  // nothing pending either.
  ASSERT_TRUE(QTest::qWaitFor([&] { return hooks->runs.load() == 1 && !writer.hookPending(); }, 20000));
  EXPECT_EQ(hooks->runs.load(), 1) << "no second run is scheduled";
  EXPECT_EQ(hooks->lastTo.load(), 501);
}

void pasteInto(KTokenField* field, const QString& text) {
  auto* data = new QMimeData;
  // Only text is set, so the field has to parse it and cannot use a private record from an earlier
  // copy.
  data->setText(text);
  QApplication::clipboard()->setMimeData(data);
  QTest::keyClick(field->lineEdit(), Qt::Key_V, Qt::ControlModifier);
}

// The token menu's item of that title, triggered on the field's selection.
bool triggerMenuItem(KTokenField* field, const QString& title) {
  QMenu menu;
  field->fillMenu(menu);
  // A disabled item with the right title is passed over, and the result is false when nothing
  // could be triggered.
  for (QAction* a : menu.actions())
    if (a->text() == title && a->isEnabled()) {
      a->trigger();
      return true;
    }
  return false;
}

QStringList menuTitles(KTokenField* field) {
  QMenu menu;
  field->fillMenu(menu);
  QStringList out;
  for (QAction* a : menu.actions())
    if (!a->isSeparator()) out << (a->isEnabled() ? a->text() : u'(' + a->text() + u')');
  return out;
}

// The composer's fields over a real address store in a scratch folder.
struct StoredFields {
  QTemporaryDir dir;
  // Declared after the folder, so this reference to the store is released before the folder is
  // removed.
  std::shared_ptr<AddressStore> store = AddressStore::open({dir.path() + QStringLiteral("/Addresses"), {}, nullptr, 0});
  std::shared_ptr<RecordingHooks> hooks = std::make_shared<RecordingHooks>();
  // The store is passed twice: first as the contacts port, and again as the last argument, which
  // the recording tests leave out.
  RecipientWriter writer{store, hooks, nullptr, store};
  Fields f;
  WriterHost host{&writer, &f.header};
  StoredFields() { store->flush(); }
  QStringList storedGroups() {
    // The snapshot shows what has been published; without the flush a queued change could be
    // missing from it.
    store->flush();
    QStringList out;
    for (const GroupPtr& g : store->snapshot()->groups()) {
      QStringList members;
      for (const AddressPtr& a : *g->addresses()) members << a->mail().value_or(QString());
      out << QStringLiteral("%1: %2").arg(g->name().value_or(QString()), members.join(u' '));
    }
    return out;
  }
};

TEST(TokenField, TheSameGroupTextPastedTwiceStoresOneGroup) {
  StoredFields s;
  KTokenField* to = s.f.header.to();
  // The text between the double semicolons is the group's name followed by its members.
  pasteInto(to, QStringLiteral(";;Team;a@x.org;b@x.org;;"));
  // The second paste comes before the store has published the first one's group.
  pasteInto(s.f.header.cc(), QStringLiteral(";;Team;b@x.org;c@x.org;;"));
  // The members become tokens of their own and the group's token follows them; its mail is empty,
  // hence the last label.
  EXPECT_EQ(labels(to), (QStringList{"a@x.org", "b@x.org", ""}));
  EXPECT_TRUE(to->tokens().last().isGroup());
  // Both tokens carry the same group id, although the second paste names other members.
  EXPECT_EQ(s.f.header.cc()->tokens().last().group, to->tokens().last().group);
  // The members of both pastes are joined: a, b and then b, c give a, b, c, with b stored once.
  EXPECT_EQ(s.storedGroups(), QStringList{"Team: a@x.org b@x.org c@x.org"});
  // A later composer finds the stored group by its name.
  RecipientWriter later(s.store, nullptr, nullptr, s.store);
  // Asked for in lower case while the group was stored as "Team", so the lookup ignores case.
  const std::optional<RecipientGroup> found = later.storedGroup(QStringLiteral("team"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->idx, to->tokens().last().group);
}

TEST(TokenField, TheTokenMenuRemovesFromTheStoreExplodesAndAddsToContacts) {
  StoredFields s;
  KTokenField* to = s.f.header.to();
  // Gives four tokens: ann at 0, the members c and a at 1 and 2, and the group at 3. The members
  // are out of alphabetical order, so a sorted result would show.
  pasteInto(to, QStringLiteral("ann@x.org\n;;Team;c@x.org;a@x.org;;"));
  const auto stored = [&](const char* mail) {
    // Flushed at every poll, so each look at the snapshot includes what has reached the store by
    // then.
    s.store->flush();
    return s.store->snapshot()->at(QString::fromLatin1(mail)) != nullptr;
  };
  // The typed addresses reach the store from a background queue.
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored("ann@x.org"); }, 20000));

  to->setSelection({0});
  EXPECT_EQ(menuTitles(to), (QStringList{"Copy", "Cut", "Edit", "Remove", "Remove from Skylark address list", "Add to Contacts"}));
  ASSERT_TRUE(triggerMenuItem(to, QStringLiteral("Remove from Skylark address list")));
  s.store->flush();
  EXPECT_FALSE(s.store->snapshot()->at(QStringLiteral("ann@x.org"))) << "the address leaves the store";
  EXPECT_EQ(labels(to).first(), QStringLiteral("ann@x.org")) << "the token stays";
  // Works on the token that stayed behind and puts the address removed above back into the store.
  ASSERT_TRUE(triggerMenuItem(to, QStringLiteral("Add to Contacts")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return stored("ann@x.org"); }, 20000));

  to->setSelection({3});
  EXPECT_EQ(menuTitles(to), (QStringList{"Copy", "Cut", "Edit", "Remove", "Explode", "Remove from Skylark address list",
                                         "(c@x.org)", "(a@x.org)"}));
  ASSERT_TRUE(triggerMenuItem(to, QStringLiteral("Explode")));
  // The group's token is replaced by its members in place, and they stay even though c and a are
  // already in the field.
  EXPECT_EQ(labels(to), (QStringList{"ann@x.org", "c@x.org", "a@x.org", "c@x.org", "a@x.org"})) << "the group's own order";
  // Names the stored group without listing members, so a token for it comes back at the end of the
  // field, where the next line selects it.
  pasteInto(to, QStringLiteral(";;Team;;"));
  to->setSelection({int(to->tokens().size()) - 1});
  ASSERT_TRUE(triggerMenuItem(to, QStringLiteral("Remove from Skylark address list")));
  EXPECT_EQ(s.storedGroups(), QStringList{}) << "the group leaves the store, its token stays";
  EXPECT_TRUE(to->tokens().last().isGroup());
}

TEST(TokenField, RemovingATokenRunsTheRecipientsHookOnce) {
  const auto hooks = std::make_shared<RecordingHooks>();
  // There is no contacts port, as this test is about the hook alone.
  RecipientWriter writer(nullptr, hooks, nullptr);
  Fields f;
  WriterHost host(&writer, &f.header);
  KTokenField* to = f.header.to();
  to->setText(QStringLiteral("a@x.org, b@x.org, c@x.org"));
  // The first Backspace selects c and the second deletes it; Delete then removes a. Both removals
  // fall within the hook's delay, so one run sees b as the single recipient left.
  QTest::keyClick(to->lineEdit(), Qt::Key_Backspace);
  QTest::keyClick(to->lineEdit(), Qt::Key_Backspace);
  to->setSelection({0});
  QTest::keyClick(to->lineEdit(), Qt::Key_Delete);
  ASSERT_TRUE(QTest::qWaitFor([&] { return hooks->runs.load() == 1 && !writer.hookPending(); }, 20000));
  EXPECT_EQ(hooks->lastTo.load(), 1) << "the hook reads the field after the last removal";
}

}  // namespace
}  // namespace skylark
