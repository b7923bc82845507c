// The preference store's archive: first launch defaults, round trips, a hand-built archive, damaged
// and foreign files, failed saves, and the values derived at load and at quit.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>

#include "PreferenceTestSupport.h"
#include "core/Const.h"
#include "platform/foundation/KeyedArchive.h"

using namespace skylark;
using namespace skylark::testing;

namespace {

using T = ArchiveValue::Type;

// One row of the first-launch table. The kind of the value counts as much as its content, because
// the test compares both: false is a flag, qint64(0) an integer, 0.0f a float, and "" a string
// that is set but empty, which is not the same as the null of a key that stays unset.
struct DefaultCase {
  PrefKey key;
  ArchiveValue value;  // null: stays unset
};

// The defaults of a first launch, as documented, in archive order.
const QList<DefaultCase>& firstLaunch() {
  // The rows follow the numbering of PrefKey, since the test takes row i for the key whose number
  // is i. A new key needs its row at the matching position, and the three memory-only keys stay
  // last, behind the archived ones.
  static const QList<DefaultCase> cases = {
      {PrefKey::showNotifications, true}, {PrefKey::showImages, true}, {PrefKey::updateTime, qint64(300)},
      {PrefKey::zoom, 1.0f}, {PrefKey::themeTag, qint64(6)}, {PrefKey::showProfile, true},
      {PrefKey::showColorTags, false}, {PrefKey::accountSaved, ""}, {PrefKey::autoLoadImage, false},
      {PrefKey::defaultClient, false}, {PrefKey::soundName, "notif2.wav"}, {PrefKey::showAccountBar, true},
      {PrefKey::useGmailShortcut, true}, {PrefKey::useReplayAll, false}, {PrefKey::useInvertArchive, false},
      {PrefKey::showAllExpanded, false}, {PrefKey::useFolderView, true}, {PrefKey::useBodyView, true},
      {PrefKey::useMarkOnClick, qint64(0)}, {PrefKey::useShowFolderIcons, false}, {PrefKey::useShowAccountName, false},
      {PrefKey::dockIconStatus, qint64(0)}, {PrefKey::interactionOnly, false}, {PrefKey::exitSoundName, "sent.aif"},
      {PrefKey::useFullWidth, false}, {PrefKey::showHidedFolders, false}, {PrefKey::useAutocorrection, true},
      {PrefKey::useTextOnly, false}, {PrefKey::useExpandedComposer, false}, {PrefKey::useSendAndArchive, true},
      {PrefKey::useInvertedConversation, false}, {PrefKey::useCountAll, false}, {PrefKey::useThread, true},
      {PrefKey::useInteractionSound, true}, {PrefKey::useTotalUnreadCount, true}, {PrefKey::useComposerLayout, qint64(1)},
      {PrefKey::fetchBunch, qint64(0)}, {PrefKey::barSelection, qint64(1)}, {PrefKey::quoteSelection, qint64(0)},
      {PrefKey::showFilterView, false}, {PrefKey::useDownView, true}, {PrefKey::useFolderSearch, false},
      {PrefKey::useImportant, false}, {PrefKey::usePriority, false}, {PrefKey::useBaloons, true},
      {PrefKey::useProfilecolor, true}, {PrefKey::useAutoreadSent, true}, {PrefKey::useFolderIndentation, true},
      {PrefKey::useNotificationAction, qint64(0)}, {PrefKey::syncContacts, true}, {PrefKey::useSenderDate, false},
      {PrefKey::useSubjThreading, false}, {PrefKey::useRedo, true}, {PrefKey::useThreadInSentAdnDraft, true},
      {PrefKey::imageCompressionType, 0.0f}, {PrefKey::imageCompression, 0.0f}, {PrefKey::sendDelay, qint64(0)},
      {PrefKey::usegGpu, true}, {PrefKey::singaturePositionDown, false}, {PrefKey::showDockIconNumber, true},
      {PrefKey::useTodos, true}, {PrefKey::useRoundIcons, true}, {PrefKey::useInboxCount, false},
      {PrefKey::openLinkInBackground, false}, {PrefKey::useSmartInsert, true}, {PrefKey::useUnreadHighlight, false},
      {PrefKey::SingleMessageSearch, true}, {PrefKey::AutoUpdateThreads, false}, {PrefKey::useHiContrast, false},
      {PrefKey::extendedRecipients, qint64(0)}, {PrefKey::useReverseOrder, false}, {PrefKey::useGesture, true},
      {PrefKey::useExpandQuote, false}, {PrefKey::useSpamSieve, false}, {PrefKey::useVibrancy, true},
      {PrefKey::useGAL, false}, {PrefKey::customDownloadPath, {}} /* checked apart */,
      {PrefKey::showNotificationsImages, true}, {PrefKey::useArrangeFolder, true}, {PrefKey::useInvertedAddresses, {}},
      {PrefKey::defualtSender, ""}, {PrefKey::defualtReplier, ""}, {PrefKey::defualtSenderLastChance, ""},
      {PrefKey::defualtReplierLastChance, ""}, {PrefKey::useAllInboxAccount, true},
      {PrefKey::useShowFoldersInAllInbox, true}, {PrefKey::useShowShowStandardFoldersInLabels, false},
      {PrefKey::directionalSelection, false}, {PrefKey::removeDraft, qint64(0)}, {PrefKey::useExtendedLog, false},
      {PrefKey::showSpamInSearch, false}, {PrefKey::showTrashInSearch, false}, {PrefKey::showWOT, false},
      {PrefKey::whiteFolderList, false}, {PrefKey::renderModeHTML, true}, {PrefKey::dataDetector, qint64(0)},
      {PrefKey::moveInToDo, false}, {PrefKey::useInlineQuote, false}, {PrefKey::useCapitalize, true},
      {PrefKey::subjectThreadingPreValue, false},
      // Kept only in memory.
      {PrefKey::menuTag, qint64(4)}, {PrefKey::useLogData, true}, {PrefKey::vibrancyAlpha, qint64(0)},
  };
  // The table is built on the first call and shared afterwards, so callers get a reference that
  // stays valid for the whole run.
  return cases;
}

// A value of the key's kind that differs from every default.
ArchiveValue otherValue(PrefKey key) {
  // The kind and the default come from the key's own description, so a key added to that table
  // gets a fitting test value here without a change.
  const PrefKeyInfo& info = prefKeyInfo(key);
  switch (info.kind) {
    // A flag has two values, so the opposite of the default is the one that differs.
    case PrefKind::Flag: return !info.defaultValue.toBool();
    // The key's number is part of the value, so two integers stored under each other's names would
    // show up: updateTime is key 2 and gets 1002.
    case PrefKind::Integer: return qint64(1000 + int(key));
    // Numbers of the form n + 0.5 have an exact binary form here, so the round trip can be
    // compared for equality. zoom is key 3 and gets 4.5, above the 3.0 that SaveUseZoom lets
    // through; setValue and the load are expected to leave it as it is.
    case PrefKind::Float: return 1.5f + float(key);
    case PrefKind::String: return QStringLiteral("value of %1").arg(QLatin1String(info.field));
  }
  // Reached for a kind that none of the cases names; the result is then a null value.
  return {};
}

plist_t uid(uint64_t v) { return plist_new_uid(v); }

// Takes over the node: the whole tree is freed here, so the caller must not use or free it
// afterwards. The QByteArray constructor copies the bytes, which is why libplist's buffer can be
// released before the return. If nothing was produced, bin and len keep their zeros and the result
// is empty.
QByteArray toBinaryAndFree(plist_t node) {
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(node, &bin, &len);
  QByteArray out(bin, qsizetype(len));
  plist_to_bin_free(bin);
  plist_free(node);
  return out;
}

// A keyed archive whose root record has these fields (values already plist nodes) and class.
QByteArray archiveWith(const QList<std::pair<const char*, plist_t>>& objectsAfterRoot,
                       const QList<std::pair<const char*, plist_t>>& fields, const char* rootClass) {
  // The position in this array is what a UID refers to. Index 0 holds "$null", index 1 the root
  // record, the extra objects start at index 2 in the order given, and the class record comes
  // last.
  plist_t objects = plist_new_array();
  plist_array_append_item(objects, plist_new_string("$null"));
  plist_t root = plist_new_dict();
  // libplist's set and append calls take ownership of the node they are given, so the nodes in
  // both lists are used up by this call and cannot go into a second archive.
  for (const auto& [key, value] : fields) plist_dict_set_item(root, key, value);
  // The class record follows the null, the root and the extra objects. With three extra objects
  // its index is 2 + 3 = 5; with none it is 2.
  const uint64_t classUid = 2 + uint64_t(objectsAfterRoot.size());
  plist_dict_set_item(root, "$class", uid(classUid));
  plist_array_append_item(objects, root);
  // The name is a label for whoever reads the call; it does not go into the archive, where
  // position alone identifies an object.
  for (const auto& [name, node] : objectsAfterRoot) plist_array_append_item(objects, node);
  plist_t cls = plist_new_dict();
  plist_dict_set_item(cls, "$classname", plist_new_string(rootClass));
  plist_t chain = plist_new_array();
  plist_array_append_item(chain, plist_new_string(rootClass));
  plist_array_append_item(chain, plist_new_string("NSObject"));
  plist_dict_set_item(cls, "$classes", chain);
  plist_array_append_item(objects, cls);
  plist_t top = plist_new_dict();
  plist_dict_set_item(top, "$archiver", plist_new_string("NSKeyedArchiver"));
  plist_dict_set_item(top, "$version", plist_new_uint(100000));
  plist_t t = plist_new_dict();
  // The entry point of the archive: a reader starts at $top, follows this UID to index 1 and finds
  // the root record there.
  plist_dict_set_item(t, "root", uid(1));
  plist_dict_set_item(top, "$top", t);
  plist_dict_set_item(top, "$objects", objects);
  return toBinaryAndFree(top);
}

// Returns an empty array when the file cannot be opened, for instance because the environment
// variable is not set. The caller has to check for that, or it would go on with an empty archive.
QByteArray fixture(const QString& name) {
  QFile f(qEnvironmentVariable("SKYLARK_TEST_DATA") + QStringLiteral("/core/") + name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The XML form writes a UID as a dictionary with the one key "CF$UID"; libplist keeps it a
// dictionary, so it is turned back into a UID here.
plist_t withUids(plist_t node) {
  if (plist_get_node_type(node) == PLIST_DICT) {
    // Both conditions are needed: a dictionary that holds "CF$UID" next to other keys is ordinary
    // data and must stay a dictionary.
    plist_t u = plist_dict_get_item(node, "CF$UID");
    if (u && plist_dict_get_size(node) == 1) {
      uint64_t v = 0;
      plist_get_uint_val(u, &v);
      // A new node is handed to the caller, while any other input comes back as the same pointer.
      // The callers below compare the two pointers to learn whether the child has to be replaced.
      return plist_new_uid(v);
    }
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node, &it);
    char* key = nullptr;
    plist_t item = nullptr;
    // Replacements are collected first and applied after the walk, because changing the dictionary
    // during the iteration could upset the iterator. The keys are copied into std::string, as the
    // C string from libplist is freed within the loop.
    QList<std::pair<std::string, plist_t>> replaced;
    for (plist_dict_next_item(node, it, &key, &item); item; plist_dict_next_item(node, it, &key, &item)) {
      plist_t w = withUids(item);
      if (w != item) replaced.append({key, w});
      // plist_dict_next_item allocates a fresh copy of the key for each entry, and the caller has
      // to free it.
      free(key);
      key = nullptr;
    }
    free(it);
    // Setting an existing key frees the old child and takes over the new one, so the replaced
    // dictionary needs no release of its own.
    for (const auto& [k, w] : replaced) plist_dict_set_item(node, k.c_str(), w);
  } else if (plist_get_node_type(node) == PLIST_ARRAY) {
    for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
      plist_t item = plist_array_get_item(node, i);
      plist_t w = withUids(item);
      // An array can be changed during the loop, since replacing an item keeps the size and the
      // positions of the others.
      if (w != item) plist_array_set_item(node, w, i);
    }
  }
  return node;
}

// Turns a readable XML fixture into the binary form used for the preference file. XML that does
// not parse gives an empty array, which the calling test catches before it writes the file.
QByteArray xmlToBinary(const QByteArray& xml) {
  plist_t node = nullptr;
  plist_from_xml(xml.constData(), uint32_t(xml.size()), &node);
  if (!node) return {};
  return toBinaryAndFree(withUids(node));
}

}  // namespace

// Adds nothing to PreferenceTest; it gives the load tests a suite name of their own.
class PreferenceLoadTest : public PreferenceTest {};

TEST_F(PreferenceLoadTest, FirstLaunchGivesEveryDefault) {
  // The hardware model takes part in the graphics and vibrancy values at load, so it is set before
  // load(). With the slow model, usegGpu would come back false and the table's row would not
  // match.
  Info::sharedInfo().setSystem(QStringLiteral("Standard PC"));
  ASSERT_FALSE(QFileInfo::exists(prefsPath()));
  auto prefs = load();
  // Checked before the loop, which indexes the table up to this count.
  ASSERT_EQ(firstLaunch().size(), kPrefValueCount);
  for (int i = 0; i < kPrefValueCount; ++i) {
    const DefaultCase& c = firstLaunch()[i];
    ASSERT_EQ(int(c.key), i) << "table out of order at " << i;
    // The download folder depends on the machine and the user, so it is compared with the system's
    // answer after the loop.
    if (c.key == PrefKey::customDownloadPath) continue;
    const ArchiveValue v = prefs->value(c.key);
    SCOPED_TRACE(prefKeyInfo(c.key).field);
    // The type is compared on its own, so that an integer 0 cannot pass for a false flag, whatever
    // equality does with mixed types.
    EXPECT_EQ(v.type(), c.value.type());
    EXPECT_TRUE(v == c.value);
  }
  EXPECT_EQ(prefs->value(PrefKey::customDownloadPath).toString(),
            QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
  EXPECT_EQ(prefs->font(), PrefFont{});
  EXPECT_TRUE(prefs->queue());
  // The getters read the same defaults.
  EXPECT_DOUBLE_EQ(prefs->PrefZoom(), 1.0);
  EXPECT_EQ(prefs->SavedExitSoundName(), "sent.aif");
  EXPECT_FALSE(prefs->PrefUseInvertedAddresses());
  EXPECT_TRUE(prefs->PrefUseLogData());
  EXPECT_EQ(prefs->PrefFetchBunchForResources(), 40);
  // No file was there: nothing to complain about, and nothing was written yet.
  EXPECT_TRUE(lines().filter(QStringLiteral("***ERROR***")).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(prefsPath()));
}

TEST_F(PreferenceLoadTest, EveryKeyRoundTripsUnderItsArchiveName) {
  auto prefs = load();
  logic->lastThemes->selected = -1;  // else the save records the selected theme's code
  // setValue changes memory alone. The named setters would limit the zoom, post notifications and
  // queue saves along the way.
  for (int i = 0; i < kArchivedPrefCount; ++i) prefs->setValue(PrefKey(i), otherValue(PrefKey(i)));
  ASSERT_TRUE(prefs->SavePrefs().ok());

  // The file itself: the documented class and exactly the 99 keys, useInboxCount as "useInboxCountx".
  QFile f(prefsPath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // The file is taken apart with libplist rather than with the store's own decoder. A wrong key
  // name used for both writing and reading would cancel out in a round trip, but not here.
  plist_t top = nullptr;
  plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &top);
  ASSERT_TRUE(top);
  plist_t objects = plist_dict_get_item(top, "$objects");
  uint64_t rootUid = 0;
  // The same path any reader takes: the root UID under $top gives an index into $objects, and the
  // "$class" UID in that record gives the index of the class record.
  plist_get_uid_val(plist_dict_get_item(plist_dict_get_item(top, "$top"), "root"), &rootUid);
  plist_t root = plist_array_get_item(objects, uint32_t(rootUid));
  uint64_t classUid = 0;
  plist_get_uid_val(plist_dict_get_item(root, "$class"), &classUid);
  char* name = nullptr;
  plist_get_string_val(plist_dict_get_item(plist_array_get_item(objects, uint32_t(classUid)), "$classname"), &name);
  EXPECT_STREQ(name, "PreferenceModel");
  free(name);
  // The extra entry is "$class": 99 preferences and the class reference make 100.
  EXPECT_EQ(plist_dict_get_size(root), uint32_t(kArchivedPrefCount + 1));
  EXPECT_TRUE(plist_dict_get_item(root, "useInboxCountx"));
  EXPECT_FALSE(plist_dict_get_item(root, "useInboxCount"));
  plist_free(top);

  Info::sharedInfo().setSystem(QStringLiteral("Standard PC"));
  auto again = load();
  for (int i = 0; i < kArchivedPrefCount; ++i) {
    const PrefKey key = PrefKey(i);
    SCOPED_TRACE(prefKeyInfo(key).field);
    // The stored showWOT is true here, yet a load puts it back to false; useVibrancy is worked out
    // anew from the model, the system version and the graphics setting.
    if (key == PrefKey::showWOT || key == PrefKey::useVibrancy) continue;  // derived at every load
    EXPECT_EQ(again->value(key).type(), otherValue(key).type());
    // useSubjThreading passes although it is replaced at load: subjectThreadingPreValue takes its
    // place then, and both defaults are false, so both were stored as true.
    EXPECT_TRUE(again->value(key) == otherValue(key));
  }
}

TEST_F(PreferenceLoadTest, ReadsAHandBuiltArchive) {
  const QByteArray bytes = xmlToBinary(fixture(QStringLiteral("prefs-handbuilt.plist")));
  ASSERT_FALSE(bytes.isEmpty());
  writePrefs(bytes);
  auto prefs = load();
  EXPECT_FALSE(prefs->PrefNotifications());
  EXPECT_EQ(prefs->value(PrefKey::updateTime).toInt64(), 120);
  EXPECT_DOUBLE_EQ(prefs->PrefZoom(), 2.5);
  EXPECT_EQ(prefs->value(PrefKey::soundName).toString(), "ping.wav");
  EXPECT_EQ(prefs->SavedExitSoundName(), "done.aif");  // a mutable-string record
  EXPECT_TRUE(prefs->PrefUseInboxCount());               // stored as "useInboxCountx"
  EXPECT_EQ(prefs->PrefSendDelay(), 30);
  EXPECT_TRUE(prefs->PrefUseShowDockIconNumber());      // an integer 1 read as a flag
  EXPECT_EQ(prefs->PrefCustomDownloadPath(), "/srv/mail");
  EXPECT_EQ(prefs->SavedAccount(), "");                 // the archiver's null: the default
  EXPECT_TRUE(prefs->PrefUseThreads());                 // missing: the default
  // Neither the archiver's null nor a missing entry counts as damage, so the defaults for them are
  // taken without an error line. Values of a wrong kind are reported, as the next test shows.
  EXPECT_TRUE(lines().filter(QStringLiteral("***ERROR***")).isEmpty()) << lines().join(QStringLiteral("\n")).toStdString();
}

TEST_F(PreferenceLoadTest, OnlyMissingWrongAndUnknownValuesGetDefaults) {
  plist_t sound = plist_new_dict();
  plist_dict_set_item(sound, "name", plist_new_string("bell"));
  // Objects are numbered from 2 after the root: "big" is 2, the sound 3 and its class 4. The label
  // order in the archiveWith call below has to keep these numbers.
  plist_dict_set_item(sound, "$class", uid(4));
  plist_t soundClass = plist_new_dict();
  plist_dict_set_item(soundClass, "$classname", plist_new_string("SLSoundModel"));
  plist_t chain = plist_new_array();
  plist_array_append_item(chain, plist_new_string("SLSoundModel"));
  plist_dict_set_item(soundClass, "$classes", chain);
  // Object 2 is used twice on purpose. The same string is wrong for zoom and right for
  // exitSoundName, so the outcome has to depend on the kind of the key and not on the object.
  const QByteArray bytes = archiveWith({{"zoomText", plist_new_string("big")}, {"sound", sound}, {"soundClass", soundClass}},
                                       {{"showImages", plist_new_bool(0)},
                                        {"zoom", uid(2)},  // a string where a number belongs
                                        {"soundName", uid(3)},  // an object of a class we do not know
                                        {"sendDelay", plist_new_uint(90)},
                                        {"exitSoundName", uid(2)}},
                                       "PreferenceModel");
  writePrefs(bytes);
  auto prefs = load();
  EXPECT_FALSE(prefs->PrefShowImages());
  EXPECT_EQ(prefs->PrefSendDelay(), 90);
  EXPECT_EQ(prefs->SavedExitSoundName(), "big");
  EXPECT_DOUBLE_EQ(prefs->PrefZoom(), 1.0);
  EXPECT_EQ(prefs->value(PrefKey::soundName).toString(), "notif2.wav");
  EXPECT_TRUE(prefs->PrefUseBaloons());  // missing
  // The file was usable, so it stays where it is; the replaced values are named.
  EXPECT_TRUE(QFileInfo::exists(prefsPath()));
  const QStringList errors = lines().filter(QStringLiteral("***ERROR***"));
  // The replaced values share one line, however many there are.
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("zoom, soundName"))) << errors[0].toStdString();
}

TEST_F(PreferenceLoadTest, AnUnreadableFileIsKeptAsideAndTheDefaultsApply) {
  // The readable archive serves as raw material for the truncated case. Cutting 9 bytes off the
  // end damages the trailer of a binary property list, which a reader needs to find the objects.
  const QByteArray good = archiveWith({}, {{"sendDelay", plist_new_uint(90)}}, "PreferenceModel");
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"truncated", good.left(good.size() - 9)},
      {"empty", QByteArray("")},
      {"not a property list", QByteArray("sendDelay=90\n")},
      {"another class at the root", archiveWith({}, {{"sendDelay", plist_new_uint(90)}}, "AccountModel")},
  };
  // Counts the files already put aside. They stay in the folder from case to case, so the expected
  // name moves on: ".unreadable" for n = 0, ".unreadable-2" for n = 1 and ".unreadable-4" for n =
  // 3. The cases therefore depend on running in order.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is emptied for every case, since exactly one error line is expected from each.
    sink_->clear();
    writePrefs(c.bytes);
    auto prefs = load();
    EXPECT_EQ(prefs->PrefSendDelay(), 0);
    const QString aside = prefsPath() + (n == 0 ? QStringLiteral(".unreadable") : QStringLiteral(".unreadable-%1").arg(n + 1));
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << aside.toStdString();
    EXPECT_EQ(kept.readAll(), c.bytes);
    // The file was moved, not copied. Were it still in place, the next save would overwrite the
    // only original.
    EXPECT_FALSE(QFileInfo::exists(prefsPath()));
    ASSERT_EQ(lines().filter(QStringLiteral("***ERROR***")).size(), 1);
    EXPECT_TRUE(lines().filter(QStringLiteral("***ERROR***"))[0].contains(aside));
    ++n;
  }
}

// Root is not stopped by file permissions, so each case uses a failure that holds for root too.
TEST_F(PreferenceLoadTest, ASaveIntoAFolderThatCannotBeWrittenIsReported) {
  // Loaded while the folder is still usable, so the error counted below comes from the save alone.
  auto prefs = load();
  QFile blocker(dir.path() + QStringLiteral("/plain-file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // No folder can be created beneath a regular file, whoever asks, so the save has nowhere to
  // write.
  logic->setGeneral(blocker.fileName() + QStringLiteral("/General"));  // a folder under a regular file
  const Error e = prefs->SavePrefs();
  EXPECT_FALSE(e.ok());
  ASSERT_EQ(lines().filter(QStringLiteral("***ERROR***")).size(), 1);
  EXPECT_TRUE(lines().filter(QStringLiteral("***ERROR***"))[0].contains(QStringLiteral("not saved")));
  // A setter goes on after a failed save, and memory keeps the value.
  prefs->SaveSendDelay(15);
  EXPECT_EQ(prefs->PrefSendDelay(), 15);
  // Its write fails too; waited for here, so its report stays in this test's log, not the next's.
  EXPECT_FALSE(prefs->flushSaves().ok());
}

// The immutable attribute makes a folder read-only for root as well.
bool setImmutable(const QString& folder, bool on) {
  // The attribute is set through a descriptor of the folder itself. O_DIRECTORY makes the open
  // fail for anything that is not a folder.
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // The flags are read first and one bit is changed, so other attributes of the folder survive.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  // False when the file system does not know the attribute or the process lacks the privilege to
  // set it; the test then skips.
  return ok;
}

TEST_F(PreferenceLoadTest, ASaveIntoAReadOnlyGeneralFolderKeepsTheOldFile) {
  auto prefs = load();
  prefs->SaveSendDelay(5);
  // The setter's write is queued, so it has to be finished before the file is read as the old
  // state.
  settle();
  QFile before(prefsPath());
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  const QByteArray old = before.readAll();
  before.close();
  if (!setImmutable(general, true)) GTEST_SKIP() << "this file system cannot make a folder immutable";
  prefs->SaveSendDelay(60);
  // The failing write must run while the folder is still locked; unlocked earlier, it could
  // succeed.
  settle();
  // Unlocked before the checks, because a failed ASSERT leaves the test at once and an immutable
  // folder cannot be cleaned up.
  setImmutable(general, false);
  EXPECT_EQ(prefs->PrefSendDelay(), 60);
  QFile after(prefsPath());
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), old);
  ASSERT_EQ(lines().filter(QStringLiteral("***ERROR***")).size(), 1);
  EXPECT_TRUE(lines().filter(QStringLiteral("***ERROR***"))[0].contains(QStringLiteral("not saved")));
}

TEST_F(PreferenceLoadTest, AWriteThatFailsHalfwayLeavesTheOldFileWhole) {
  auto prefs = load();
  prefs->SaveSendDelay(5);
  settle();
  QFile before(prefsPath());
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  const QByteArray old = before.readAll();
  before.close();
  // Makes sure that the limit of 256 bytes falls inside the file, so the write starts and then
  // breaks off.
  ASSERT_GT(old.size(), 512);

  // A file-size limit makes the write fail part-way, as a full disk would, even for root.
  prefs->setValue(PrefKey::sendDelay, qint64(60));
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it turns into
  // a failed write that the save can report.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without privileges.
  small.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Error e = prefs->SavePrefs();
  // The limit holds for the whole process, including a test log written to a file, so it is lifted
  // before the first check that might print.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(e.ok());
  QFile after(prefsPath());
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), old);
  EXPECT_EQ(QDir(general).entryList(QDir::Files), QStringList{QStringLiteral("prefs")});  // no temporary left
  EXPECT_EQ(lines().filter(QStringLiteral("***ERROR***")).size(), 1);
  // The next save writes everything again.
  ASSERT_TRUE(prefs->SavePrefs().ok());
  EXPECT_EQ(onDisk()->value(PrefKey::sendDelay).toInt64(), 60);
}

TEST_F(PreferenceLoadTest, RemoteContentWaitsOnANewInstallationAndAStoredChoiceIsKept) {
  EXPECT_FALSE(load()->PrefAutoLoadImage()) << "a new installation asks before remote content loads";
  // An existing user's archive: whatever it holds is kept, on as well as off.
  for (const bool stored : {true, false}) {
    // The true round shows that a stored choice beats the default of false.
    writePrefs(archiveWith({}, {{"autoLoadImage", plist_new_bool(stored)}}, "PreferenceModel"));
    EXPECT_EQ(load()->PrefAutoLoadImage(), stored);
  }
}

TEST_F(PreferenceLoadTest, LinkCheckIsOffAfterEveryLaunch) {
  auto prefs = load();
  prefs->SavePrefUseWOT(true);
  // The setting does reach the archive, so the false after the next load is the load's doing and
  // not a lost save.
  EXPECT_TRUE(onDisk()->value(PrefKey::showWOT).toBool());
  EXPECT_FALSE(load()->PrefUseWOT());
}

TEST_F(PreferenceLoadTest, HardwareModelAndSystemDecideGraphicsAndVibrancy) {
  const struct {
    const char* model;
    qint64 os;
    bool storedGpu;
    bool gpu, vibrancy;
  } cases[] = {
      {"MacBookPro6,2", 3, true, false, false},  // the slow model, in any letter case
      {"macbookpro6,2", 2, true, false, false},
      {"MacBookPro6,3", 3, true, true, true},
      {"", 3, true, true, true},
      {"Standard PC", 3, false, false, false},  // vibrancy follows the graphics setting
      {"Standard PC", 2, true, true, false},    // older systems never get it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " os " + std::to_string(c.os));
    QFile::remove(prefsPath());
    // The graphics choice is stored under neutral conditions, a plain model on system 3. Stored
    // under the case's own model, the load could already have forced the value before the setter
    // ran.
    logic->osVersion = 3;
    Info::sharedInfo().setSystem(QStringLiteral("Standard PC"));
    load()->SavePrefUseGPU(c.storedGpu);
    Info::sharedInfo().setSystem(QString::fromLatin1(c.model));
    logic->osVersion = c.os;
    auto prefs = load();
    EXPECT_EQ(prefs->PrefUseGPU(), c.gpu);
    EXPECT_EQ(prefs->PrefUseVibrancy(), c.vibrancy);
    // The bar follows the system version alone: 1 below version 3, otherwise 0, whatever
    // barSelection holds.
    EXPECT_EQ(prefs->PrefBar(), c.os < 3 ? 1 : 0);
    // The forced value reaches the archive with the next save.
    ASSERT_TRUE(prefs->SavePrefs().ok());
    EXPECT_EQ(onDisk()->value(PrefKey::usegGpu).toBool(), c.gpu);
  }
}

// The grouping chosen for the next start is on disk at once and in force at the next load, after
// a quit or without one; chosen and taken back, it leaves the grouping in force as it was.
TEST_F(PreferenceLoadTest, SubjectThreadingIsArchivedAtOnceAndInForceAtTheNextLoad) {
  auto prefs = load();
  prefs->SaveUseSubjThreadingPreValue(1);
  // The choice and the grouping in force are two keys. The setter changes the first, and this
  // session goes on with the second as loaded.
  EXPECT_EQ(prefs->PrefUseSubjThreading(), 0);
  EXPECT_EQ(prefs->PrefUseSubjThreadingPreValue(), 1);
  const auto disk = onDisk();
  ASSERT_TRUE(disk) << "the choice was not saved";
  EXPECT_TRUE(disk->value(PrefKey::subjectThreadingPreValue).toBool());
  auto next = load();  // no ExitPreferences: as after a kill
  EXPECT_EQ(next->PrefUseSubjThreading(), 1);
  EXPECT_EQ(next->PrefUseSubjThreadingPreValue(), 1);
  // Taken back and chosen again within one session: the last choice counts, so the third load
  // still groups by subject.
  next->SaveUseSubjThreadingPreValue(0);
  next->SaveUseSubjThreadingPreValue(1);
  auto third = load();
  EXPECT_EQ(third->PrefUseSubjThreading(), 1);
  third->ExitPreferences();
  EXPECT_TRUE(onDisk()->value(PrefKey::useSubjThreading).toBool());
  EXPECT_EQ(load()->PrefUseSubjThreading(), 1);
}

TEST_F(PreferenceLoadTest, ExtendedLogTurnsLoggyOnAtLoad) {
  Const::sharedConst().setLoggy(false);
  load()->SavePrefExtendedLog(true);
  // The setter has already switched the process-wide flag on. It is reset once more, so that only
  // the load can turn it on again.
  Const::sharedConst().setLoggy(false);
  load();
  EXPECT_TRUE(Const::sharedConst().loggy());
}

TEST_F(PreferenceLoadTest, ThemeIsSelectedAtLoadAndRecordedAtSave) {
  auto prefs = load();
  auto themes = logic->lastThemes;
  ASSERT_TRUE(themes);
  EXPECT_EQ(themes->selected, 6);
  EXPECT_EQ(prefs->Theme(), 6);
  EXPECT_EQ(prefs->RoundedCornerIcon(), 8);
  prefs->ChangeTheme(3);
  // The theme is selected before the save, because the save records the code of the selected
  // theme; the other way round, the old code would be stored.
  EXPECT_EQ(calls(), (QStringList{"selectTheme:3", "save", "layout"}));
  EXPECT_EQ(onDisk()->value(PrefKey::themeTag).toInt64(), 3);
  // With nothing selected the loaded code stays.
  themes->selected = -1;
  prefs->SaveSendDelay(5);
  EXPECT_EQ(onDisk()->value(PrefKey::themeTag).toInt64(), 3);
  EXPECT_EQ(prefs->RoundedCornerIcon(), 0);
  EXPECT_EQ(prefs->selectedThemeName(), "");
}

TEST_F(PreferenceLoadTest, MenuKeysFollowTheArchiveKeySettingByTag) {
  logic->log->clear();
  // LoadPrefs is called directly because the load itself is under test here; load() hands back a
  // store with an empty call log, as the exact lists in other tests need.
  auto prefs = PreferenceModel::LoadPrefs(logic);
  EXPECT_TRUE(calls().contains("key:5:cmd+backspace"));
  EXPECT_TRUE(calls().contains("key:6:backspace"));
  logic->log->clear();
  prefs->SaveUseInvertArchive(true);
  // The two items trade shortcuts: tag 5 goes from cmd+backspace to backspace, and tag 6 the other
  // way.
  EXPECT_EQ(calls(), (QStringList{"save", "key:5:backspace", "key:6:cmd+backspace"}));
  // Items that are not there are left alone, and a missing menu changes nothing.
  logic->menu->tags = {MainMenu::kTagArchive};
  logic->log->clear();
  prefs->SaveUseInvertArchive(false);
  EXPECT_EQ(calls(), (QStringList{"save", "key:6:backspace"}));
  logic->withMenu = false;
  logic->log->clear();
  prefs->SaveUseInvertArchive(true);
  EXPECT_EQ(calls(), QStringList{"save"});
}

TEST_F(PreferenceLoadTest, CopySharesArchivedValuesOnly) {
  auto prefs = load();
  prefs->setValue(PrefKey::soundName, "a.wav");
  auto copy = prefs->copy();
  EXPECT_EQ(copy->value(PrefKey::soundName).toString(), "a.wav");
  // The original holds true for this key. Its null in the copy means "not copied" and must not be
  // read as a refusal.
  EXPECT_TRUE(copy->value(PrefKey::useLogData).isNull());
  EXPECT_FALSE(copy->font());
  EXPECT_FALSE(copy->themeControllerx());
}
