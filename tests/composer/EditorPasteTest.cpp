// Pastes and drops into the rich body on a real page: a hostile page's HTML keeps its text,
// formatting and links while nothing it names is fetched or read; files and images go in item by
// item (inline or attached, in order, whatever their names); folders and what an owner cannot take
// are refused with a notice; the clipboard is left as it was.
#include "composer/view/EditorWebView.h"
#include "composer/InlineImageRefs.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEngineScript>

#include "platform/web/WebTestSupport.h"
#include "support/CountingHttpServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace skylark {
namespace {

using testing::testWebProfile;
using testing::waitFor;

// An owner over a folder: images are written there, attachments recorded. `images` false: an
// owner that takes no files but images (a signature's).
class FolderOwner final : public EditorOwner {
 public:
  // The folder is held as a path only, so whoever made it must keep it on disk as long as the
  // owner writes there.
  explicit FolderOwner(QString folder) : folder_(std::move(folder)) {}
  void editorReady() override {}
  void bodyEdited() override { ++edits; }
  void sendFromEditor() override {}
  // Stands in for image data that came with no file. The bytes are written as given and the answer
  // is the full path of the new file, which lies in the folder the view was given as its image
  // folder.
  void storeInlineImage(const QString& name, const QByteArray& bytes, std::function<void(QString)> done) override {
    // The counter in front keeps two images of one name apart: the first "image.png" is stored as
    // "1-image.png", the next as "2-image.png". The name is filled in last, so a percent sign in
    // it is not taken for a placeholder.
    const QString path = QDir(folder_).filePath(QStringLiteral("%1-%2").arg(++stored).arg(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    dataImages << name;
    // Answers from the event loop and not inside the call, so the editor is tested with a store
    // that finishes later. Both values are captured by copy because the locals are gone by then.
    QTimer::singleShot(0, [done, path] { done(path); });
  }
  // The same for an image that is already a file. It records the source path in a list of its own,
  // so a test can tell a file that was read from data that was handed over.
  void storeInlineImageFile(const QString& path, std::function<void(QString)> done) override {
    fileImages << path;
    const QString target = QDir(folder_).filePath(QStringLiteral("%1-%2").arg(++stored).arg(QFileInfo(path).fileName()));
    // QFile::copy does not write over an existing file. The counter shared with storeInlineImage
    // gives each target a new name, and the source stays where it was.
    QFile::copy(path, target);
    QTimer::singleShot(0, [done, target] { done(target); });
  }
  // False means refused, and then nothing is recorded, so `attached` lists just the files this
  // owner took, in the order they came.
  bool attachFile(const QString& path) override {
    if (!takesAttachments) return false;
    attached << path;
    return true;
  }
  // Keeps the message alone; the tests count notices and do not compare their words.
  void pasteNotice(const QString& message, const QString&) override { notices << message; }
  bool takesAttachments = true;
  int edits = 0;
  int stored = 0;
  QStringList dataImages, fileImages, attached, notices;

 private:
  QString folder_;
};

// A loaded editor with its owner and folder. Members are destroyed in reverse order, so the view
// goes before the owner it points to, and both go before the folder; keep the declarations in this
// order.
struct Editor {
  QTemporaryDir folder;
  std::unique_ptr<FolderOwner> owner;
  std::unique_ptr<EditorWebView> view;
  Editor() {
    owner = std::make_unique<FolderOwner>(folder.path());
    view = std::make_unique<EditorWebView>(testWebProfile());
    // The view looks for images in the same folder the owner writes to, so a path the owner
    // answers with is one the view can show.
    view->setImageFolder(folder.path());
    view->setOwner(owner.get());
    view->resize(700, 400);
    view->show();
    EditorContent content;
    content.text = QStringLiteral("Start");
    view->load(content);
    // The result is not tested here, since a constructor cannot use ASSERT. A test asserts
    // view->ready() itself where it depends on it.
    waitFor([&] { return view->ready(); });
  }
  // Runs the source in the page and waits for its value as text; nullopt means no answer came in
  // time. The slot is shared with the callback, so an answer that comes after the wait has ended
  // still has a place to go.
  std::optional<QString> run(const QString& source) {
    auto got = std::make_shared<std::optional<QString>>();
    view->page()->runJavaScript(source, QWebEngineScript::ApplicationWorld, [got](const QVariant& v) { *got = v.toString(); });
    waitFor([&] { return got->has_value(); });
    return *got;
  }
  // The markup as the page serialises it, so text shows up escaped: a typed "<" reads "&lt;". It
  // is empty for an empty body and also when the page gave no answer.
  QString user() { return run(QStringLiteral("document.getElementById('skylark-user').innerHTML")).value_or(QString()); }
  // Puts the data in and waits until everything is.
  bool insert(const QMimeData& data, bool plainOnly = false) {
    bool done = false;
    // Owner answers come through the event loop, so the insert may end well after this call
    // returns. Only the callback tells that all items are in.
    view->insertFrom(&data, plainOnly, [&] { done = true; });
    return waitFor([&] { return done; }, 20000);
  }
  // A PNG of that name and width dropped from another folder, as a file manager drops it; its
  // path there, empty when it did not go in.
  QTemporaryDir elsewhere;
  // Only declared here because it uses png(), which is defined below the struct.
  QString dropPng(const QString& name, int width);
  // The natural widths of the user's images once all are loaded, in document order.
  QString imageWidths() {
    // With no image in the body `every` is true at once and the result is an empty string, which
    // tests use to say that nothing went inline. An image that failed to load also counts as
    // complete and would show up as width 0.
    waitFor([&] {
      return run(QStringLiteral("Array.from(document.querySelectorAll('#skylark-user img')).every(function(i){return i.complete;})")) ==
             QStringLiteral("true");
    });
    return run(QStringLiteral("Array.from(document.querySelectorAll('#skylark-user img'),function(i){return i.naturalWidth;}).join(',')"))
        .value_or(QString());
  }
};

// Writes a picture three pixels high whose width serves as its mark: tests tell images apart in
// the page by natural width. The format is passed by name, so the bytes are PNG even when the path
// has no extension.
QString png(const QString& path, int width) {
  QImage image(width, 3, QImage::Format_RGB32);
  image.fill(Qt::blue);
  image.save(path, "PNG");
  return path;
}

QString Editor::dropPng(const QString& name, int width) {
  // Made outside the draft's folder, so an image that shows in the body must have been stored by
  // the owner first.
  const QString path = png(QDir(elsewhere.path()).filePath(name), width);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  return insert(data) ? path : QString();
}

TEST(EditorPaste, AHostilePagesHtmlKeepsTextAndLinksAndFetchesAndReadsNothing) {
  // Counts the requests that reach it. The page below points its stylesheet, pictures, link,
  // frame, form and refresh here, so a single fetch by any of them would show in the count.
  testing::CountingHttpServer server;
  ASSERT_TRUE(server.listening());
  const QString u = server.url(QStringLiteral("/"));
  Editor e;
  ASSERT_TRUE(e.view->ready());
  // Each %1 becomes the server's address and %2 the draft folder. Both are filled in by one arg()
  // call, so a percent sequence inside one value is not replaced by the other.
  const QString page =
      QStringLiteral("<html><head><meta http-equiv=\"refresh\" content=\"0;url=%1refresh\"><link rel=stylesheet href=\"%1s.css\">"
                     "<style>body{background:url(%1bg.png)}</style></head><body onload=\"document.title='ran'\">"
                     "<h2>Title</h2><p style=\"color: green; background-image: url(%1p.png)\">An <b>article</b> with a "
                     "<a href=\"%1article\">link</a> and <a href=\"javascript:document.title='ran'\">no script</a>.</p>"
                     "<img src=\"%1pixel.png\" alt=\"pixel\"><img src=\"file://%2/secret.png\"><img src=\"nothing:\" onerror=\"document.title='ran'\">"
                     "<script>document.title='ran'</script><iframe src=\"%1frame\"></iframe><form action=\"%1f\"><input></form></body></html>")
          .arg(u, e.folder.path());
  // The file really exists, and in the folder the editor shows images from. Its absence from the
  // result is then due to the paste and not to a missing file.
  png(e.folder.filePath(QStringLiteral("secret.png")), 5);
  // The clipboard takes ownership of the data, so it is made on the heap and not deleted here.
  auto* clip = new QMimeData;
  clip->setHtml(page);
  clip->setText(QStringLiteral("An article with a link"));
  QApplication::clipboard()->setMimeData(clip);
  // Read back from the clipboard and not taken from `page`, so the later comparisons hold even if
  // the platform changes the HTML on its way through.
  const QString before = QApplication::clipboard()->mimeData()->html();

  // Connected before the paste so the signal cannot be missed. It stays for the whole test: the
  // first paste brings the count to 1, the plain one to 2.
  QSignalSpy pasted(e.view.get(), &EditorWebView::pasted);
  e.view->paste();
  ASSERT_TRUE(waitFor([&] { return pasted.count() == 1; }, 20000));
  const QString html = e.user();
  EXPECT_TRUE(html.contains(QStringLiteral("<b>article</b>"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"%1article\">link</a>").arg(u))) << html.toStdString();
  // The address sits in a data attribute, which a browser does not load from, so the picture can
  // be kept without being fetched.
  EXPECT_TRUE(html.contains(QStringLiteral("data-skylark-remote=\"%1pixel.png\"").arg(u))) << "the remote image is held";
  EXPECT_FALSE(html.contains(QLatin1String("javascript")));
  EXPECT_FALSE(html.contains(QLatin1String("secret.png"))) << "a local file's image is dropped";
  EXPECT_FALSE(html.contains(QLatin1String("url(")));
  // A round trip through the page after the insert: whatever it would fetch has been asked by now.
  EXPECT_NE(e.run(QStringLiteral("document.title")), QStringLiteral("ran"));
  // Called for its wait alone: it returns once the images left in the body have finished loading,
  // so a request made by one of them is in the count below.
  e.imageWidths();
  EXPECT_EQ(server.count(), 0) << server.paths().join(u',').toStdString();
  // Two lists, two ways in: neither a file named by the page nor data from it may reach the owner.
  EXPECT_TRUE(e.owner->fileImages.isEmpty()) << "no file was read for the page";
  EXPECT_TRUE(e.owner->dataImages.isEmpty());
  EXPECT_EQ(QApplication::clipboard()->mimeData()->html(), before) << "the clipboard is left as it was";
  // A lower bound, as the number of edits one paste reports is not fixed here.
  EXPECT_GE(e.owner->edits, 1);
  // Sent, the held image has its own address again.
  std::optional<QString> sent;
  // The HTML comes through a callback, so it is kept in an optional and waited for; an empty
  // answer still counts as an answer.
  e.view->finalHtml([&](const QString& h) { sent = h; });
  ASSERT_TRUE(waitFor([&] { return sent.has_value(); }));
  // The held address moves back from the data attribute to src, so the recipient's copy names the
  // picture as the original page did.
  EXPECT_TRUE(sent->contains(QStringLiteral("src=\"%1pixel.png\"").arg(u))) << sent->toStdString();

  // Paste and Match Style: the same clipboard as escaped text alone.
  e.view->pasteAsPlainText();
  // The same spy goes on counting, so the second paste is done at 2.
  ASSERT_TRUE(waitFor([&] { return pasted.count() == 2; }, 20000));
  EXPECT_TRUE(e.user().contains(QStringLiteral("An article with a link")));
  EXPECT_EQ(QApplication::clipboard()->mimeData()->html(), before);
}

TEST(EditorPaste, DroppedFilesGoInlineOrAttachedInTheirOrder) {
  QTemporaryDir source;
  ASSERT_TRUE(source.isValid());
  QDir dir(source.path());
  dir.mkdir(QStringLiteral("sub folder"));
  const QString a = png(dir.filePath(QStringLiteral("first.png")), 7);
  const QString b = png(dir.filePath(QStringLiteral("second.png")), 9);
  // The quote would end an attribute, the angle brackets open a tag, and the hash, percent and
  // question mark change the meaning of a URL if the name were used unescaped. The two letters
  // beyond ASCII test its encoding.
  const QString awkward = png(dir.filePath(QStringLiteral("we\"ird <name> #1 50% ?q Ünï.png")), 11);
  QFile pdf(dir.filePath(QStringLiteral("paper.pdf")));
  ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
  pdf.write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  pdf.close();
  QFile text(dir.filePath(QStringLiteral("notes.txt")));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("notes\n");
  text.close();
  const auto urls = [](const QStringList& paths) {
    QList<QUrl> list;
    for (const QString& p : paths) list << QUrl::fromLocalFile(p);
    return list;
  };
  // One drop and what must come of it. Widths are joined by commas in document order, so "7,9"
  // means first.png stands before second.png.
  struct Case {
    const char* name;
    QStringList paths;
    QString widths;       // the inline images, in order
    QStringList attached;
    int notices;
  };
  // A refused item does not stop the rest: in the last case the folder gives one notice and
  // first.png, dropped after it, still goes in with width 7.
  const Case cases[] = {
      {"two PNG files in order", {a, b}, QStringLiteral("7,9"), {}, 0},
      {"a PDF", {pdf.fileName()}, QString(), {pdf.fileName()}, 0},
      {"an image with a text file", {b, text.fileName()}, QStringLiteral("9"), {text.fileName()}, 0},
      {"an awkward name", {awkward}, QStringLiteral("11"), {}, 0},
      {"a folder with an image", {dir.filePath(QStringLiteral("sub folder")), a}, QStringLiteral("7"), {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new editor for each case, so the owner's lists and the body start afresh and the counts
    // belong to this drop alone.
    Editor e;
    ASSERT_TRUE(e.view->ready());
    QMimeData data;
    data.setUrls(urls(c.paths));
    ASSERT_TRUE(e.insert(data));
    EXPECT_EQ(e.imageWidths(), c.widths) << e.user().toStdString();
    EXPECT_EQ(e.owner->attached, c.attached);
    EXPECT_EQ(e.owner->notices.size(), c.notices);
    // No markup is made of a name: each image's source is our scheme and the stored name.
    for (const QString& src : e.run(QStringLiteral("Array.from(document.querySelectorAll('#skylark-user img'),function(i){"
                                                   "return i.getAttribute('src');}).join('\\n')"))
                                  .value_or(QString())
                                  .split(u'\n', Qt::SkipEmptyParts))
      EXPECT_TRUE(src.startsWith(QLatin1String("skylark-edit://"))) << src.toStdString();
    // The name with "<name>" in it must not have become elements or event handlers. An unanswered
    // script gives nullopt, which is not equal to "0" and fails too.
    EXPECT_TRUE(e.run(QStringLiteral("String(document.querySelectorAll('#skylark-user [onerror], #skylark-user b').length)")) ==
                QStringLiteral("0"));
  }
}

TEST(EditorPaste, AFolderOrATextOnlyBodyIsRefusedAtTheDrag) {
  QTemporaryDir source;
  Editor e;
  ASSERT_TRUE(e.view->ready());
  QMimeData folder;
  folder.setUrls({QUrl::fromLocalFile(source.path())});
  // Asked before anything is dropped, from the data alone, so the user sees the refusal while
  // still dragging.
  EXPECT_TRUE(e.view->refusesDrag(&folder));
  QMimeData file;
  file.setUrls({QUrl::fromLocalFile(png(QDir(source.path()).filePath(QStringLiteral("x.png")), 4))});
  EXPECT_FALSE(e.view->refusesDrag(&file));
  // At the engine's input widget, where drags arrive.
  QWidget* input = e.view->focusProxy();
  // The view passes focus to an inner widget, and that one gets the drag events. Sending them to
  // the view itself would not test the path a real drag takes.
  ASSERT_NE(input, nullptr);
  // The event only borrows the mime data, so `folder` and `file` must outlive the events made from
  // them.
  QDragEnterEvent refused(QPoint(20, 20), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers at once, so whether the drag was accepted can be read on the next line
  // without a wait.
  QApplication::sendEvent(input, &refused);
  EXPECT_FALSE(refused.isAccepted());
  QDragEnterEvent taken(QPoint(20, 20), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(input, &taken);
  EXPECT_TRUE(taken.isAccepted());
  // The same file that was just accepted is now refused, so the answer depends on the body's mode
  // as well as on the data.
  e.view->setTextOnly(true);
  EXPECT_TRUE(e.view->refusesDrag(&file));
}

TEST(EditorPaste, ALargeImageIsAttachedWhileTheWindowGoesOn) {
  QTemporaryDir source;
  const QString big = QDir(source.path()).filePath(QStringLiteral("big.png"));
  // A valid picture comes first, so the file still begins as a PNG after the padding.
  png(big, 8);
  QFile f(big);
  ASSERT_TRUE(f.open(QIODevice::Append));
  const QByteArray chunk(1024 * 1024, '\0');
  // Adds 60 times 1,048,576 bytes, that is 62,914,560, which makes the file too large to go inline
  // while its picture is still 8 pixels wide.
  for (int i = 0; i < 60; ++i) f.write(chunk);
  f.close();
  Editor e;
  ASSERT_TRUE(e.view->ready());
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(big)});
  // The call returns at once: the file is tested elsewhere, by its header, never read whole.
  bool done = false;
  QElapsedTimer clock;
  clock.start();
  e.view->insertFrom(&data, false, [&] { done = true; });
  // Taken before the wait below, which runs the event loop; the limit is on the call alone and not
  // on the whole insert.
  const qint64 callMs = clock.elapsed();
  EXPECT_LT(callMs, 100) << "the main thread waited for the file";
  ASSERT_TRUE(waitFor([&] { return done; }, 20000));
  EXPECT_EQ(e.owner->attached, QStringList{big});
  // The user is told, since an image that would otherwise go inline became an attachment. The
  // small PDF in the test above is attached with no notice.
  EXPECT_EQ(e.owner->notices.size(), 1);
  EXPECT_EQ(e.imageWidths(), QString());
}

TEST(EditorPaste, AnOwnerThatTakesOnlyImagesRefusesAPdfAndSaysSo) {
  QTemporaryDir source;
  const QString pdf = QDir(source.path()).filePath(QStringLiteral("paper.pdf"));
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("%PDF-1.4\n");
  f.close();
  Editor e;
  // Set before the insert, so attachFile answers false for the PDF and the view has to handle a
  // refusal.
  e.owner->takesAttachments = false;
  // Watches the view's own signal, not the list kept by the owner.
  QSignalSpy notices(e.view.get(), &EditorWebView::pasteNotice);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(pdf)});
  ASSERT_TRUE(e.insert(data));
  EXPECT_EQ(notices.count(), 1);
  EXPECT_TRUE(e.owner->attached.isEmpty());
  // The body is exactly the text it was loaded with: a refused file leaves no name, link or blank
  // line behind.
  EXPECT_EQ(e.user(), QStringLiteral("Start"));
}

TEST(EditorPaste, ImageDataGoesInlineAndPlainTextAsEscapedLines) {
  Editor e;
  ASSERT_TRUE(e.view->ready());
  QImage image(6, 4, QImage::Format_RGB32);
  image.fill(Qt::green);
  QMimeData data;
  // A bare picture, as from a screenshot, has neither file nor name. The editor has to supply the
  // name, and the owner gets it through storeInlineImage.
  data.setImageData(image);
  ASSERT_TRUE(e.insert(data));
  EXPECT_EQ(e.owner->dataImages, QStringList{QStringLiteral("image.png")});
  EXPECT_EQ(e.imageWidths(), QStringLiteral("6"));
  // Goes into the same editor, after the picture, so the check below looks for the text within the
  // body and not for the whole of it.
  QMimeData text;
  text.setText(QStringLiteral("<b>not bold</b>\nline two"));
  ASSERT_TRUE(e.insert(text));
  const QString html = e.user();
  // The brackets are escaped and the line break becomes <br>, so the text reads as it was copied
  // and makes no bold element.
  EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;not bold&lt;/b&gt;<br>line two"))) << html.toStdString();
}

TEST(EditorPaste, ADeletedImageUndoneIsStillNamedByTheFinalHtml) {
  Editor e;
  ASSERT_TRUE(e.view->ready());
  ASSERT_FALSE(e.dropPng(QStringLiteral("kept image.png"), 5).isEmpty());
  // Asks the page afresh on each call and gives the stored names its final HTML still refers to,
  // so it follows deletes and undos.
  const auto finalNames = [&] {
    std::optional<QString> html;
    e.view->finalHtml([&](const QString& h) { html = h; });
    waitFor([&] { return html.has_value(); });
    return InlineImageRefs::storedNames(html.value_or(QString()));
  };
  const QSet<QString> named = finalNames();
  // Must be an ASSERT: the lines below dereference begin(), which an empty set does not allow.
  ASSERT_EQ(named.size(), 1);
  EXPECT_TRUE(QFileInfo::exists(QDir(e.folder.path()).filePath(*named.begin())));
  // Deleted, the image is gone from the HTML but its stored file stays; Undo brings it back.
  e.run(QStringLiteral("(function(){var u=document.getElementById('skylark-user');u.focus();var r=document.createRange();"
                       "r.selectNodeContents(u);var s=getSelection();s.removeAllRanges();s.addRange(r);"
                       "document.execCommand('delete');return '';})()"));
  EXPECT_TRUE(finalNames().isEmpty());
  // If the file went with the markup, Undo would bring back an image that names nothing. The final
  // HTML, not the folder, tells which images are in use.
  EXPECT_TRUE(QFileInfo::exists(QDir(e.folder.path()).filePath(*named.begin())));
  // The delete above went through the page's own editing command, so it is on the undo stack. The
  // page acts on its own time, hence the repeated question below.
  e.view->run(EditorWebView::Command::Undo);
  EXPECT_TRUE(waitFor([&] { return finalNames() == named; }));
}

TEST(InlineImageRefs, TheStoredNamesTheHtmlNames) {
  // A stored name is what follows "/img/", without the query and percent-decoded:
  // "1-a%20b.png?v=2" gives "1-a b.png". Either kind of quote will do, a subfolder stays in the
  // name, a link counts as well as an image, and the https picture is left out.
  const QString html = QStringLiteral(
      "<img src=\"skylark-edit://e3/img/1-a%20b.png?v=2\"><img src='skylark-edit://e3/img/sub/%C3%9C.png'>"
      "<img src=\"https://example.com/img/x.png\"><a href=\"skylark-edit://e3/img/c.png?v=1&amp;x\">c</a>");
  EXPECT_EQ(InlineImageRefs::storedNames(html),
            (QSet<QString>{QStringLiteral("1-a b.png"), QStringLiteral("sub/\u00dc.png"), QStringLiteral("c.png")}));
}

// The context menu offers Save Image and Show in Finder for the draft's own images alone: not for
// a remote or held image, a file URL left in old markup, another editor's address or text.
TEST(EditorImageMenu, OnlyADraftImageOffersSaveAndShow) {
  Editor e;
  ASSERT_TRUE(e.view->ready());
  const QString a = e.dropPng(QStringLiteral("shot.png"), 8);
  ASSERT_FALSE(a.isEmpty());
  // The src property gives the resolved address the page really uses, which is what a context menu
  // would be asked about.
  const QUrl draft(e.run(QStringLiteral("document.querySelector('#skylark-user img').src")).value_or(QString()));
  ASSERT_EQ(draft.scheme(), QStringLiteral("skylark-edit")) << draft.toString().toStdString();
  // Turns the address back into a file path; an empty result means that the address is not one of
  // this draft's images.
  const QString stored = e.view->draftImageFile(draft);
  ASSERT_FALSE(stored.isEmpty());
  EXPECT_TRUE(QFileInfo(stored).absolutePath() == QFileInfo(e.folder.path()).absoluteFilePath());
  // Differs from the valid address in its host alone, so a refusal can only come from the host.
  QUrl elsewhere = draft;
  elsewhere.setHost(QStringLiteral("e999999"));
  // A link named like a stored image leads nowhere either.
  QFile::link(a, e.folder.filePath(QStringLiteral("linked.png")));
  QUrl linked = draft;
  // The name is in the draft folder, but the link leads to the dropped file in another one.
  linked.setPath(QStringLiteral("/img/linked.png"));
  struct Case {
    const char* name;
    EditorWebView::MenuTarget target;
    bool imageItems;
  };
  const Case cases[] = {
      {"draft image", {draft, true, false}, true},
      {"held remote image", {QUrl(QStringLiteral("https://images.example/pixel.png")), true, false}, false},
      {"file URL", {QUrl::fromLocalFile(stored), true, false}, false},
      {"another editor's address", {elsewhere, true, false}, false},
      {"a link in the folder", {linked, true, false}, false},
      {"text", {QUrl(), false, true}, false},
  };
  for (const Case& c : cases) {
    const QStringList titles = e.view->contextMenuTitles(c.target);
    // The two items must come first and in this order for a draft image. The next check also rules
    // out Save Image further down the menu for the other targets.
    EXPECT_EQ(titles.mid(0, 2) == (QStringList{QStringLiteral("Save Image"), QStringLiteral("Show in Finder")}), c.imageItems) << c.name;
    EXPECT_EQ(titles.contains(QStringLiteral("Save Image")), c.imageItems) << c.name;
    EXPECT_TRUE(titles.contains(QStringLiteral("Paste"))) << c.name;
    // Copy follows the selection and not the kind of target, so of these cases only the text one
    // offers it.
    EXPECT_EQ(titles.contains(QStringLiteral("Copy")), c.target.hasSelection) << c.name;
  }
}

// Save Image proposes the stored name with its bytes' extension and replaces a file already at
// the chosen place (the dialog asked), through a file beside it.
TEST(EditorImageMenu, SaveImageOverAnExistingFileReplacesIt) {
  QTemporaryDir dir;
  // Named as a PNG but written as a JPEG below, so the name and the bytes disagree on purpose.
  const QString jpeg = dir.filePath(QStringLiteral("photo.png"));
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(jpeg, "JPEG"));
  // The extension follows the bytes: the wrong ".png" is replaced, and in the next line a name
  // that has none gets one.
  EXPECT_EQ(EditorWebView::proposedImageName(jpeg), QStringLiteral("photo.jpg"));
  EXPECT_EQ(EditorWebView::proposedImageName(png(dir.filePath(QStringLiteral("1-shot")), 3)), QStringLiteral("1-shot.png"));
  const QString target = dir.filePath(QStringLiteral("saved.jpg"));
  QFile old(target);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("an older file, longer than the image is") > 0);
  old.close();
  ASSERT_TRUE(EditorWebView::saveImageCopy(jpeg, target).ok());
  QFile a(jpeg), b(target);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  // Equal byte for byte: the image is copied and not encoded again, and nothing of the older file
  // remains.
  EXPECT_EQ(a.readAll(), b.readAll());
  // The pattern also matches names that go on after "saved.jpg", and hidden files are listed too,
  // so a leftover beside the target would show up as a second entry.
  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("saved.jpg*")}, QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("saved.jpg")})
      << "no temporary file left";
  // A target folder that is not there is an error, never a silent stop.
  EXPECT_FALSE(EditorWebView::saveImageCopy(jpeg, dir.filePath(QStringLiteral("gone/x.jpg"))).ok());
}

// Sent, an image the body shows goes by its part's Content-ID; one without a part is named and
// its source emptied, so the draft folder's names stay here.
TEST(InlineImageRefs, SentImagesAreNamedByContentIdAndThoseWithoutAPartAreEmptied) {
  struct Case {
    const char* html;
    const char* sent;
    QStringList missing;
  };
  // Keys are stored names in decoded form, with a real space and a real ampersand, so an address
  // must be decoded before it is looked up.
  const QHash<QString, QString> ids{{QStringLiteral("1-a b.png"), QStringLiteral("ID-A")}, {QStringLiteral("c&d.png"), QStringLiteral("ID-C")}};
  // In the second case "c&amp;d.png" and "c%26d.png" both come down to "c&d.png", whatever the
  // host, and each keeps its own quotes. In the third, two images name gone.png, both sources are
  // emptied and the name is reported once. The last shows that plain text and an https address
  // stay as they are.
  const Case cases[] = {
      {"<img src=\"skylark-edit://e3/img/1-a%20b.png?v=2\" alt=\"x\">", "<img src=\"cid:ID-A\" alt=\"x\">", {}},
      {"<img src='skylark-edit://e3/img/c&amp;d.png'><img src=\"skylark-edit://e9/img/c%26d.png?v=1\">",
       "<img src='cid:ID-C'><img src=\"cid:ID-C\">", {}},
      {"<img src=\"skylark-edit://e3/img/gone.png?v=4\"><img src=\"skylark-edit://e3/img/gone.png\">", "<img src=\"\"><img src=\"\">",
       {QStringLiteral("gone.png")}},
      {"<img src=\"https://example.com/skylark-edit.png\"><p>skylark-edit://e3/img/text.png</p>",
       "<img src=\"https://example.com/skylark-edit.png\"><p>skylark-edit://e3/img/text.png</p>", {}},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so names reported for one do not count in the next.
    QStringList missing;
    EXPECT_EQ(InlineImageRefs::withContentIds(QString::fromUtf8(c.html), ids, &missing), QString::fromUtf8(c.sent)) << c.html;
    EXPECT_EQ(missing, c.missing) << c.html;
  }
}

}  // namespace
}  // namespace skylark
