// A message opened from a file, as the program opens it: its embedded images are drawn from a
// private folder of its window, its attachment saves byte for byte, its remote content waits
// whatever its sender was once allowed, and closing the window removes the folder. Then the ways
// a body names an embedded part, each in a window of its own.
#include "AppTestHome.h"
#include "MixedMailFixtures.h"
#include "accounts/AccountsController.h"
#include "accounts/ConnectionTestSupport.h"
#include "app/AppComposition.h"
#include "app/window/AppLogic.h"
#include "app/window/AppWindowService.h"
#include "app/logic/DocumentTypes.h"
#include "app/logic/EntryPoints.h"
#include "core/PreferenceModel.h"
#include "model/AddressModel.h"
#include "model/AttachmentModel.h"
#include "model/LightModelExtension.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/web/WebDom.h"
#include "support/CountingHttpServer.h"
#include "support/TestServers.h"
#include "ui/appearance/BlockBtn.h"
#include "ui/reader/AttachmentStrip.h"
#include "ui/reader/BodyCellView.h"
#include "ui/reader/BodyLayoutController.h"
#include "ui/reader/DocumentWindows.h"
#include "ui/reader/MessageWebView.h"
#include "ui/reader/RemoteImagesBar.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace skylark {
namespace {

constexpr int kUser = 82;  // a mailbox no other test uses: tests run side by side
const QColor kLogo(0x33, 0x66, 0x99);

bool pumpUntil(const std::function<bool()>& done, int seconds = 30) {
  return MainQueue::shared()->pumpUntil(done, std::chrono::seconds(seconds));
}

QByteArray logoPng() {
  QImage image(48, 48, QImage::Format_RGB32);
  image.fill(kLogo);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Bytes no text conversion keeps: every byte value, in a PDF's dress.
QByteArray agendaPdf() {
  QByteArray bytes("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
  for (int i = 0; i < 2048; ++i) bytes.append(char(i * 7 % 256));
  bytes.append("\r\n%%EOF\n");
  return bytes;
}

QByteArray base64Lines(const QByteArray& data) {
  const QByteArray flat = data.toBase64();
  QByteArray out;
  for (qsizetype at = 0; at < flat.size(); at += 76) out += flat.mid(at, 76) + "\r\n";
  return out;
}

// A related body with one image part (its headers given), then an attached PDF.
QByteArray messageFile(const QString& html, const QByteArray& imageHeaders) {
  QByteArray m;
  m += "From: Boss <boss@example.com>\r\nTo: user@example.com\r\nSubject: The invitation with our logo\r\n"
       "Date: Mon, 1 Dec 2025 10:00:00 +0000\r\nMessage-ID: <invitation-1@example.com>\r\nMIME-Version: 1.0\r\n"
       "Content-Type: multipart/mixed; boundary=\"mixed\"\r\n\r\n"
       "--mixed\r\nContent-Type: multipart/related; boundary=\"related\"\r\n\r\n"
       "--related\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
  m += html.toUtf8() + "\r\n";
  m += "--related\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n" + imageHeaders + "\r\n";
  m += base64Lines(logoPng());
  m += "--related--\r\n";
  m += "--mixed\r\nContent-Type: application/pdf; name=\"agenda.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
       "Content-Disposition: attachment; filename=\"agenda.pdf\"\r\n\r\n";
  m += base64Lines(agendaPdf());
  m += "--mixed--\r\n";
  return m;
}

// What one of the page's named functions answers.
QVariant pageCall(MessageWebView& view, const QString& function) {
  QVariant answer;
  bool done = false;
  WebDom(view.page()).call(function, {}, [&](const QVariant& v) {
    answer = v;
    done = true;
  });
  pumpUntil([&] { return done; });
  return answer;
}

QVariantList pageImages(MessageWebView& view) { return pageCall(view, QStringLiteral("images")).toList(); }
QString pageText(MessageWebView& view) { return pageCall(view, QStringLiteral("text")).toString(); }

QString partsFolderOf(const LightModelPtr& message) {
  const DetailPtr detail = message ? message->_realExt() : nullptr;
  return detail ? detail->partsFolder.get() : QString();
}

int countPixels(const QImage& image, const QColor& colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == colour;
  return n;
}

// The program with one real account and a data folder of its own.
struct OpenedFileWindow : ::testing::Test {
  testing::Home home;
  QTemporaryDir files;
  AppComposition composition;
  std::shared_ptr<AppLogic> logic;
  std::shared_ptr<AppWindowService> windows;

  void start() {
    logic = composition.buildController();
    ASSERT_TRUE(logic);
    windows = std::dynamic_pointer_cast<AppWindowService>(logic->ports().windows);
    ASSERT_TRUE(windows);
    const AccountModelPtr account = accountstest::serverAccount(kUser);
    ASSERT_TRUE(logic->accounts()->AddModel(account) && account->CreateAccount() && account->OpenStore().ok());
    logic->entryPoints()->accountsLoaded();
  }

  // Opens the file and waits for its window's body: the window, or null.
  MessageWindow* open(const QByteArray& contents, const QString& name) {
    const QString path = files.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) return nullptr;
    file.close();
    const int before = int(windows->documents().size());
    bool done = false;
    logic->entryPoints()->openFiles({path}, [&](const OpenedFiles::Outcome&) { done = true; });
    if (!pumpUntil([&] { return done && int(windows->documents().size()) == before + 1; })) return nullptr;
    auto* window = qobject_cast<MessageWindow*>(windows->documentWindow(windows->documents().last().id));
    if (!window || !pumpUntil([&] { return window->controller()->core().DataCount() == 1; })) return nullptr;
    if (!pumpUntil([&] { return view(window) && view(window)->loadedHtml(); })) return nullptr;
    return window;
  }

  static MessageWebView* view(MessageWindow* window) {
    return window->controller()->liveViewFor(window->controller()->core().keyOfRow(0));
  }

  void close(MessageWindow* window) {
    const int before = int(windows->documents().size());
    window->close();
    ASSERT_TRUE(pumpUntil([&] { return int(windows->documents().size()) == before - 1; }));
  }

  void TearDown() override {
    if (!windows) return;
    for (const DocumentInfo& d : windows->documents()) windows->documentWindow(d.id)->close();
    pumpUntil([&] { return windows->documents().isEmpty(); });
  }
};

TEST_F(OpenedFileWindow, ShowsItsEmbeddedImageSavesItsAttachmentAndHoldsRemoteContent) {
  SKYLARK_REQUIRE_SERVERS();
  testing::CountingHttpServer server;
  // Some earlier message from this address was allowed its remote images for good; a file
  // claiming the same sender proves nothing.
  ASSERT_TRUE(PropertyList::writeFile(QDir(DataFolder::root()).filePath(QStringLiteral("LoadImages.plist")),
                                      QVariantMap{{QStringLiteral("boss@example.com"), true}})
                  .ok());
  start();
  QTemporaryDir downloads;
  logic->prefs()->SaveCustomDownloadPath(downloads.path());

  const QString html = QStringLiteral("<html><body><p>Please come.</p><img src=\"cid:logo@x\"><p>Tracked:</p>"
                                      "<img src=\"%1\"></body></html>")
                           .arg(server.url(QStringLiteral("/pixel.png")));
  MessageWindow* window = open(messageFile(html, "Content-ID: <logo@x>\r\nContent-Disposition: inline; filename=\"logo.png\"\r\n"),
                               QStringLiteral("invitation.eml"));
  ASSERT_TRUE(window);
  window->resize(760, 720);

  // The parts lie in a private folder of the window, in the data folder's temporary space.
  const QString folder = partsFolderOf(window->message());
  ASSERT_FALSE(folder.isEmpty());
  const QFileInfo info(folder);
  EXPECT_TRUE(info.isDir());
  EXPECT_EQ(info.absolutePath(), QFileInfo(DataFolder::path(DataFolder::Subfolder::Tmp)).absoluteFilePath());
  EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                  QFile::WriteOther | QFile::ExeOther),
            QFile::Permissions());
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);

  // The embedded image is served to the page and drawn where the reference stands.
  MessageWebView* page = view(window);
  ASSERT_TRUE(page);
  ASSERT_TRUE(pumpUntil([&] {
    const QVariantList images = pageImages(*page);
    return !images.isEmpty() && images[0].toMap().value(QStringLiteral("width")).toInt() == 48;
  })) << "the embedded image loads";
  QImage drawn;
  ASSERT_TRUE(pumpUntil([&] {
    drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return countPixels(drawn, kLogo) >= 40 * 40;
  })) << "the window shows the image's pixels";

  // Remote content waits, with the bar, and the bar keeps no answer for the file's sender.
  const MessageKey key = window->controller()->core().keyOfRow(0);
  ASSERT_TRUE(pumpUntil([&] { return window->controller()->showsLoadImagesBar(key); }));
  EXPECT_FALSE(page->remoteAllowed());
  BodyCellView* cell = window->controller()->CellForMessage(window->message());
  ASSERT_TRUE(cell && cell->loadImagesView());
  EXPECT_TRUE(cell->loadImagesView()->always()->isHidden());
  EXPECT_EQ(server.count(), 0) << server.paths().join(u' ').toStdString();

  // Save Attachments: the PDF, byte for byte.
  AttachmentStrip* strip = cell->attachmentStrip();
  ASSERT_TRUE(strip);
  ASSERT_EQ(strip->attachments().size(), 1);
  strip->saveButton()->performClick();
  const QString saved = downloads.filePath(QStringLiteral("agenda.pdf"));
  ASSERT_TRUE(pumpUntil([&] { return QFileInfo(saved).size() == agendaPdf().size(); }));
  QFile copy(saved);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), agendaPdf());

  if (const QByteArray out = qgetenv("SKYLARK_OPENED_FILE_SHOT"); !out.isEmpty()) {
    pumpUntil([] { return false; }, 1);
    window->grab().save(QString::fromLocal8Bit(out));
  }

  // Closing the window removes its folder.
  close(window);
  EXPECT_TRUE(pumpUntil([&] { return !QFileInfo::exists(folder); })) << folder.toStdString();
  EXPECT_EQ(server.count(), 0);
}

TEST_F(OpenedFileWindow, EveryWayOfNamingAnEmbeddedPart) {
  SKYLARK_REQUIRE_SERVERS();
  start();
  const QByteArray inlineCid = "Content-ID: <logo@x>\r\nContent-Disposition: inline; filename=\"logo.png\"\r\n";
  struct Case {
    const char* name;
    const char* html;
    QByteArray headers;
    bool drawn;
  } const cases[] = {
      {"quoted", "<img src=\"cid:logo@x\">", inlineCid, true},
      {"unquoted", "<img src=cid:logo@x>", inlineCid, true},
      {"single quotes", "<img src='cid:logo@x'>", inlineCid, true},
      {"brackets in the reference", "<img src=\"cid:<logo@x>\">", inlineCid, true},
      {"percent-encoded", "<img src=\"cid:logo%40x\">", inlineCid, true},
      {"no brackets in the header", "<img src=\"cid:logo@x\">",
       "Content-ID: logo@x\r\nContent-Disposition: inline; filename=\"logo.png\"\r\n", true},
      // Named by its location alone, the part is an attachment: the reference stays a box.
      {"Content-Location instead", "<img src=\"logo.png\">",
       "Content-Location: logo.png\r\nContent-Disposition: inline; filename=\"logo.png\"\r\n", false},
      {"a missing part", "<img src=\"cid:nothing@x\">", inlineCid, false},
      // A picture whose remote source is held shows its embedded fallback.
      {"a picture's fallback", "<picture><source srcset=\"https://127.0.0.1:9/logo.png\"><img src=\"cid:logo@x\"></picture>",
       inlineCid, true},
      // The reference's text in the body stays text.
      {"named in the text too", "<img src=\"cid:logo@x\"><p>Our cid:logo@x part</p>", inlineCid, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString html = QStringLiteral("<p>Before</p>%1<p>After</p>").arg(QString::fromUtf8(c.html));
    MessageWindow* window = open(messageFile(html, c.headers), QStringLiteral("case%1.eml").arg(++n));
    ASSERT_TRUE(window);
    MessageWebView* page = view(window);
    const QUrl own = page->page()->url();
    // The first image is the reference; a part not drawn there is shown after the body.
    bool settled = pumpUntil([&] {
      const QVariantList images = pageImages(*page);
      return !images.isEmpty() && images[0].toMap().value(QStringLiteral("complete")).toBool();
    });
    ASSERT_TRUE(settled);
    const QVariantMap first = pageImages(*page).value(0).toMap();
    EXPECT_EQ(first.value(QStringLiteral("width")).toInt() == 48, c.drawn) << first.value(QStringLiteral("src")).toString().toStdString();
    if (QByteArray(c.html).contains("<p>Our")) {
      const QString text = pageText(*page);
      EXPECT_TRUE(text.contains(QStringLiteral("Our cid:logo@x part"))) << text.toStdString();
    }
    // Nothing else happens: the page stays on its own document, no other window opens.
    EXPECT_EQ(page->page()->url(), own);
    EXPECT_EQ(windows->documents().size(), 1);
    const QString folder = partsFolderOf(window->message());
    close(window);
    EXPECT_TRUE(pumpUntil([&] { return !QFileInfo::exists(folder); }));
  }
}

// The mail of gateways and careless senders, opened from files: each record has its subject and
// sender's name, its text, and every part in its private folder, whole.
TEST_F(OpenedFileWindow, MixedMailOpensWhole) {
  SKYLARK_REQUIRE_SERVERS();
  start();
  int n = 0;
  for (const testing::MixedMailCase& c : testing::allMixedMailCases()) {
    SCOPED_TRACE(c.file);
    MessageWindow* window = open(testing::mixedFixture(c), QStringLiteral("mixed%1.eml").arg(++n));
    ASSERT_TRUE(window);
    const LightModelPtr message = window->message();
    EXPECT_EQ(message->subjectString().toStdString(), c.subject.toStdString());
    ASSERT_TRUE(message->addr());
    EXPECT_EQ(message->addr()->fullName().toStdString(), c.fromName.toStdString());
    EXPECT_TRUE(message->plainBody().contains(c.plainContains)) << message->plainBody().toStdString();
    QList<qint64> sizes, wanted;
    for (const AttachmentPtr& a : message->attachments()) sizes << QFileInfo(a->path().value_or(QString())).size();
    for (size_t p = 1; p < c.parts.size(); ++p) wanted << c.parts[p].size;
    EXPECT_EQ(sizes, wanted);
    close(window);
  }
}

}  // namespace
}  // namespace skylark
