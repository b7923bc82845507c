// The signature records: the per-address lists and their default rules, the stored and exported
// forms, hostile records from settings files and older editions, the sanitiser, the escaping of
// text into HTML and the picture checks. Real files throughout.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "accounts/AccountPicture.h"
#include "accounts/SignatureHtml.h"
#include "accounts/SignatureList.h"
#include "core/HtmlText.h"

namespace skylark {
namespace {

// Mixed case on purpose: several cases use the same address in other spellings and must still
// reach the list kept for this one.
const QString kMail = QStringLiteral("Ann@Example.org");

// Encodes a real PNG, so the checks on picture content have something genuine to accept. Equal
// sizes give equal bytes, which the export test relies on when it compares base64 text; larger
// sizes serve to exceed the caps.
QByteArray pngBytes(int w = 4, int h = 3) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Folds a list into short texts such as "One", "Two*", so a single comparison covers the members,
// their order and which of them is the default.
QStringList names(const QList<SignaturePtr>& list) {
  QStringList out;
  for (const SignaturePtr& s : list) out << s->name + (s->defaultSign ? QStringLiteral("*") : QString());
  return out;
}

// An empty signature list rooted in a temporary folder of its own. The folder is declared first,
// so it exists when the constructor sets the path and is removed after the list has gone.
struct Lists {
  QTemporaryDir dir;
  SignatureList list;
  Lists() { list.calculateSignaturePath(dir.path(), kMail); }
};

TEST(SignatureList, TheEdgeCasesOfThePerAddressLists) {
  // The action starts from an empty list, and the outcome is read back under kMail, whatever
  // spelling the action used.
  struct Case {
    const char* name;
    std::function<void(SignatureList&)> act;
    QStringList expected;  // the address's list, "*" marking the default
  };
  const QList<Case> cases = {
      {"an address without any entry has no default", [](SignatureList&) {}, {}},
      {"a new signature comes with the No Signature entry and is the default",
       [](SignatureList& l) { l.CreateSignature(kMail, "Ann", ""); }, {"No Signature", "Default*"}},
      {"a second signature becomes the only default, with no second No Signature entry",
       [](SignatureList& l) {
         l.CreateSignature(kMail, "Ann", "One");
         // The lower-case spelling must find the list started one line earlier. A separate list
         // would bring a second No Signature entry and leave One as its own default.
         l.CreateSignature(kMail.toLower(), "Ann", "Two");
       },
       {"No Signature", "One", "Two*"}},
      {"addresses differing in case share one list and one default",
       [](SignatureList& l) {
         // Neither spelling equals kMail, yet the result is read with kMail, so lookup has to
         // ignore case as well.
         l.CreateSignature("ann@example.org", "Ann", "One");
         l.CreateSignature("ANN@EXAMPLE.ORG", "Ann", "Two");
       },
       {"No Signature", "One", "Two*"}},
      {"removing the default makes the first after No Signature the default",
       [](SignatureList& l) {
         l.CreateSignature(kMail, "Ann", "One");
         l.CreateSignature(kMail, "Ann", "Two");
         // Three is the default at this point because it was created last. Its removal passes the
         // mark to One, the first ordinary entry, and not to Two, the newest one left.
         l.CreateSignature(kMail, "Ann", "Three");
         (void)l.RemoveSignature(l.DefaultSignature(kMail));
       },
       {"No Signature", "One*", "Two"}},
      {"removing the last ordinary signature makes No Signature the default",
       [](SignatureList& l) { (void)l.RemoveSignature(l.CreateSignature(kMail, "Ann", "One")); }, {"No Signature*"}},
      {"removing one that is not the default leaves the default alone",
       [](SignatureList& l) {
         // Kept in a variable because the default moves on to Two with the next call and can no
         // longer be used to find this one.
         const SignaturePtr one = l.CreateSignature(kMail, "Ann", "One");
         l.CreateSignature(kMail, "Ann", "Two");
         (void)l.RemoveSignature(one);
       },
       {"No Signature", "Two*"}},
      {"choosing No Signature makes it the only default",
       [](SignatureList& l) {
         l.CreateSignature(kMail, "Ann", "One");
         // The first entry is No Signature. Setting its mark must clear the one on One, since an
         // address has a single default.
         ASSERT_TRUE(l.UpdateSignatureDefault(l.SignatureFormail(kMail).first(), true));
       },
       {"No Signature*", "One"}},
      {"a signature not listed is not made the default",
       [](SignatureList& l) {
         l.CreateSignature(kMail, "Ann", "One");
         // The stray record has the right address but was not added to the list. The call reports
         // false and One keeps its mark.
         EXPECT_FALSE(l.UpdateSignatureDefault(SignatureModel::initSign(kMail, "Ann", "Stray"), true));
       },
       {"No Signature", "One*"}},
      {"the No Signature entry is added back for an address the account sends from",
       [](SignatureList& l) {
         l.CreateSignature(kMail, "Ann", "One");
         (void)l.RemoveSignatures({l.SignatureFormail(kMail).first()});
         EXPECT_TRUE(l.CheckNones([](const QString& m) { return m == QLatin1String("ann@example.org"); }));
       },
       {"No Signature", "One*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lists l;
    c.act(l.list);
    EXPECT_EQ(names(l.list.SignatureFormail(kMail)), c.expected);
    const SignaturePtr d = l.list.DefaultSignature(kMail);
    // A default exists exactly when one of the expected names carries the star, so the case
    // without entries expects a null pointer.
    EXPECT_EQ(bool(d), c.expected.join(QString()).contains(QLatin1Char('*')));
    if (d && d->none) {
      EXPECT_EQ(d->HtmlBody(), QString()) << "No Signature inserts empty text";
    }
  }
}

TEST(SignatureList, AssignAtLeastOneDefaultOverListsOfOneTwoAndThree) {
  // n counts the No Signature entry as well: 1 means that entry alone, 3 means it and two ordinary
  // ones.
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    Lists l;
    // AddSignatureRam is used because CreateSignature would add the No Signature entry and choose
    // a default by itself, leaving nothing for the tested call to do.
    l.list.AddSignatureRam(SignatureModel::noneFor(kMail));
    for (int i = 1; i < n; ++i) l.list.AddSignatureRam(SignatureModel::initSign(kMail, "Ann", QString::number(i)));
    const QList<SignaturePtr> all = l.list.SignatureFormail(kMail);
    l.list.AssignAtLeastASignatureDefault(all.first(), false);
    // For n = 1 the expected index is 0, No Signature itself; for 2 and 3 it is 1, the first
    // ordinary entry, even though the call was given No Signature.
    EXPECT_TRUE(all.at(n == 1 ? 0 : 1)->defaultSign) << "one entry: itself; else the first after No Signature";
    int defaults = 0;
    // A bool adds as 0 or 1, so the sum is the number of defaults, and both none and two would
    // fail.
    for (const SignaturePtr& s : all) defaults += s->defaultSign;
    EXPECT_EQ(defaults, 1);
  }
}

TEST(SignatureList, StoredAndExportedFormsRoundTrip) {
  Lists l;
  const SignaturePtr s = l.list.CreateSignature(kMail, "Ann", "Pictures");
  ASSERT_TRUE(s);
  QString stored;
  // The name comes back through the last argument and can differ from the one asked for when that
  // is taken. The attachment list and the URL must therefore use the returned name.
  ASSERT_TRUE(SignatureList::StoreImage(l.list.imageFolder(*s), "logo.png", pngBytes(), &stored).ok());
  s->attachments << stored;
  // The query imitates a cache-breaking suffix on the picture's URL; the export has to drop it
  // together with the URL.
  s->html = QStringLiteral("<div>Hi<img src=\"%1?quill_dummy=77\"></div>").arg(s->imageUrl(stored));
  const SignaturePtr plain = l.list.CreateSignature(kMail, "Ann", "Plain");

  // Storage: names, our URLs, the No Signature entry kept.
  SignatureList again;
  // The second list has no folder set, so the records must load from the stored data alone.
  ASSERT_TRUE(again.LoadSignatures(l.list.Data()).ok());
  ASSERT_EQ(again.signatures().size(), 3);
  EXPECT_TRUE(again.signatures().first()->none);
  EXPECT_EQ(again.signatures().at(1)->guid, s->guid);
  EXPECT_EQ(again.signatures().at(1)->attachments, QStringList{stored});
  EXPECT_TRUE(again.signatures().at(1)->html.contains(s->imageUrl(stored)));
  // Storage keeps the picture as a URL to the file on disk; embedding it is left to the export.
  EXPECT_FALSE(again.signatures().at(1)->html.contains("data:"));
  // Plain was created last and so became the default; the mark has to survive storage.
  EXPECT_TRUE(again.signatures().at(2)->defaultSign);

  // Export: the picture inside the HTML, one closing quote, no cache-breaking query.
  const QString exported = s->exportDictionary(1, false, l.list.imageFolder(*s)).value("html").toString();
  EXPECT_TRUE(exported.contains("src=\"data:image/png;base64," + pngBytes().toBase64() + "\">")) << exported.toStdString();
  EXPECT_FALSE(exported.contains("quill_dummy"));
  EXPECT_EQ(plain->exportDictionary(1, false, l.list.imageFolder(*plain)).value("html").toString(), plain->html)
      << "without pictures the HTML is exported as it is";
  // Import runs the exported HTML through the sanitiser, so the embedded data URL has to be one of
  // the forms it lets pass.
  const SignaturePtr imported = SignatureModel::ImportWithDictionary(s->exportDictionary(1, false, l.list.imageFolder(*s)));
  EXPECT_TRUE(imported->html.contains("data:image/png;base64,")) << "a picture of the export survives the sanitiser";
}

TEST(SignatureList, TrackingLinksPlainBodyAndTheDefaultHtmlShowText) {
  SignatureModel s;
  s.html = QStringLiteral("<div>Sent with <a href=\"http://www.skylarkmail.com/tracking\">Skylark</a></div>");
  // htmlGuess works on a copy: its result has lost the link but kept the link's text, and the html
  // field is unchanged.
  EXPECT_EQ(s.htmlGuess(), "<div>Sent with Skylark</div>");
  EXPECT_TRUE(s.html.contains("tracking")) << "the stored HTML keeps the link until saved";
  EXPECT_FALSE(s.HtmlBody().contains("tracking"));

  // The last block contains text that looks like tags, written with entities. If PlainBody decoded
  // the entities and did not escape them again, the text would turn into live markup.
  s.html = QStringLiteral("<div>Ann</div><div>Boss</div><div>&lt;b&gt;x&lt;/b&gt; &amp; &lt;script&gt;</div>");
  const QString plain = s.PlainBody();
  EXPECT_TRUE(plain.contains("Ann<br>Boss<br>")) << plain.toStdString();
  EXPECT_TRUE(plain.contains("&lt;b&gt;x&lt;/b&gt; &amp; &lt;script&gt;")) << "the text shown stays text";
  EXPECT_FALSE(plain.contains("<b>"));
  EXPECT_FALSE(plain.contains("<script"));

  for (const QString& name : {QStringLiteral("A & B"), QStringLiteral("<img src=x onerror=1>"), QStringLiteral("<<")}) {
    SCOPED_TRACE(name.toStdString());
    // No signature name is passed, so the record is called Default. The second argument, the
    // person's name, ends up in the generated HTML and has to be escaped there.
    const SignaturePtr d = SignatureModel::initSign(kMail, name, QString());
    EXPECT_EQ(d->name, "Default");
    // Flattening turns the HTML back into text, so finding the name unchanged shows it was escaped
    // exactly once; escaped twice, "A & B" would come back as "A &amp; B".
    EXPECT_TRUE(quill::flattenHtmlBase(d->HtmlBody()).contains(name)) << d->HtmlBody().toStdString();
    EXPECT_FALSE(d->HtmlBody().contains("<img")) << "the name is text, not markup";
  }
}

TEST(SignatureList, HostileRecordsStayInsideTheImageFolder) {
  QTemporaryDir outside;
  // Two targets lie outside the image folder: a text file and a genuine PNG. The PNG matters for
  // the link checks, because it cannot be turned down for its content, only for the way it is
  // reached.
  QFile secret(outside.filePath("id_rsa"));
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("KEY");
  secret.close();
  QFile picture(outside.filePath("outside.png"));
  ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
  picture.write(pngBytes());
  picture.close();

  struct Case {
    const char* name;
    QVariantMap record;
  };
  const QList<Case> cases = {
      {"a guid going up", {{"guid", "../.."}, {"mail", kMail}, {"html", "x"}}},
      {"a guid one level up", {{"guid", "../x"}, {"mail", kMail}}},
      {"an absolute guid", {{"guid", outside.path()}, {"mail", kMail}}},
      {"a guid with a folder", {{"guid", "a/b"}, {"mail", kMail}}},
      {"an outside file listed by its path", {{"mail", kMail}, {"attachments", QStringList{secret.fileName(), "../id_rsa", ".hidden"}}}},
      {"HTML with script", {{"mail", kMail}, {"html", "<div onclick=\"x()\">Hi<script>alert(1)</script></div>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lists l;
    const SignaturePtr s = SignatureModel::ImportWithDictionary(c.record);
    l.list.AddSignatureRam(s);
    // The guid becomes a folder name, so import must replace one that is not a UUID before a path
    // is built from it.
    EXPECT_TRUE(SignatureModel::isUuid(s->guid)) << s->guid.toStdString();
    const QString folder = l.list.imageFolder(*s);
    // The slash is part of the check: without it, a sibling folder whose name merely begins the
    // same way would also match.
    EXPECT_TRUE(folder.startsWith(l.list.signaturesAttachmentPath() + "/"));
    // Names that remain after import must still not resolve to a file. For a record left without
    // attachments the loop does nothing.
    for (const QString& name : s->attachments) EXPECT_TRUE(l.list.imageFile(*s, name).isEmpty()) << name.toStdString();
    EXPECT_FALSE(s->html.contains("script"));
    EXPECT_FALSE(s->html.contains("onclick"));
    // RemoveSignature returns the folders to delete and leaves the deleting to its caller.
    // RemoveImageFolder also gets the root it has to stay under, and the outside files are checked
    // after it has run.
    for (const QString& f : l.list.RemoveSignature(s)) EXPECT_TRUE(SignatureList::RemoveImageFolder(f, l.list.signaturesAttachmentPath()).ok());
    EXPECT_TRUE(secret.exists());
    EXPECT_TRUE(QDir(outside.path()).exists());
  }

  // A folder that is a link, and links and disguised files inside a real folder.
  Lists l;
  const SignaturePtr s = l.list.CreateSignature(kMail, "Ann", "Links");
  const QString folder = l.list.imageFolder(*s);
  // The link takes the place of the image folder. That it can be created shows CreateSignature had
  // not made the folder yet.
  ASSERT_TRUE(QFile::link(outside.path(), folder));
  EXPECT_TRUE(SignatureList::RemoveImageFolder(folder, l.list.signaturesAttachmentPath()).ok());
  EXPECT_TRUE(QFile::exists(picture.fileName())) << "the link went, not what it pointed at";
  // The link is gone, so the same path can now become a real folder for the checks on its
  // contents.
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::link(picture.fileName(), folder + "/linked.png"));
  QFile text(folder + "/notes.png");
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("just some text, not a picture");
  text.close();
  // Both names are listed as attachments, so a refusal comes from checking the files and not from
  // the names being unknown.
  s->attachments = {"linked.png", "notes.png"};
  EXPECT_TRUE(SignatureList::checkedImageFile(l.list.imageFile(*s, "linked.png")).isNull());
  EXPECT_TRUE(SignatureList::checkedImageFile(l.list.imageFile(*s, "notes.png")).isNull());
  EXPECT_TRUE(l.list.imageFileForUrl(s->imageUrl("linked.png")).isEmpty());
  EXPECT_TRUE(l.list.imageFileForUrl(s->imageUrl("notes.png")).isEmpty());
  // The HTML refers to neither file, so the export has to equal it exactly, with no picture data
  // added.
  EXPECT_TRUE(s->exportDictionary(1, false, folder).value("html").toString() == s->html) << "nothing of them is exported";
  // This time a real folder is deleted with a link inside it. Only the link may go; its target
  // must remain.
  EXPECT_TRUE(SignatureList::RemoveImageFolder(folder, l.list.signaturesAttachmentPath()).ok());
  EXPECT_TRUE(QFile::exists(picture.fileName()));
}

TEST(SignatureList, OnlyRasterPicturesWithinTheCapsAreStored) {
  QTemporaryDir dir;
  // The folder is not created here, so the first StoreImage call has to make it. It lies one level
  // below dir, so "../x.png" taken literally would land where the last check looks.
  const QString folder = dir.filePath("guid");
  struct Case {
    const char* name;
    QString fileName;
    QByteArray bytes;
    QString stored;  // empty: refused
  };
  // Too wide but small in bytes, since it is a single colour, so it tests the limit on dimensions
  // and not the one on size.
  QByteArray huge = pngBytes(5000, 10);
  // The cases share one folder and depend on their order: the second logo.png becomes logo_1.png
  // because the first is already there. The extension follows the content, so a PNG called
  // photo.html is stored as photo.png, while HTML called x.png is refused.
  const QList<Case> cases = {
      {"a picture", "logo.png", pngBytes(), "logo.png"},
      {"the same name again", "logo.png", pngBytes(), "logo_1.png"},
      {"a name going up", "../x.png", pngBytes(), "_x.png"},
      {"a hidden name", ".secret.png", pngBytes(), "secret.png"},
      {"a name with the wrong extension", "photo.html", pngBytes(), "photo.png"},
      {"an SVG with script", "x.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>", {}},
      {"an HTML file", "x.png", "<html><body><script>alert(1)</script></body></html>", {}},
      {"a picture wider than the cap", "wide.png", huge, {}},
      {"more bytes than the cap", "big.png", QByteArray(AccountPicture::kMaxBytes + 1, 'x'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString stored;
    const Error e = SignatureList::StoreImage(folder, c.fileName, c.bytes, &stored);
    if (c.stored.isEmpty()) {
      // An Error converts to true when something failed, the opposite of ok(). The refusals all
      // give the same text, so it does not tell which check turned the data down.
      EXPECT_TRUE(e);
      EXPECT_EQ(e.description, "Only pictures (PNG, JPEG, GIF) can go into a signature.");
    } else {
      EXPECT_TRUE(e.ok()) << e.description.toStdString();
      EXPECT_EQ(stored, c.stored);
      EXPECT_TRUE(QFileInfo(folder + "/" + stored).isFile());
    }
  }
  // The five are logo.png, logo_1.png, _x.png, secret.png and photo.png. Hidden files are listed
  // too, so a name stored with its leading dot would be counted.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 5) << "nothing refused was written";
  EXPECT_FALSE(QFile::exists(dir.filePath("x.png")));
}

TEST(SignatureHtml, TheHostileCorpusLeavesNothingActive) {
  struct Case {
    const char* html;
    QStringList gone;
    QStringList kept;
  };
  // Removal goes only as deep as needed. A javascript link loses its href but keeps its text as a
  // bare a element; a style with a url() loses that declaration and keeps "color: red"; one that
  // holds nothing but an expression loses the whole attribute. Script content goes together with
  // its tag.
  const QList<Case> cases = {
      {"<div>Ann<script>alert(1)</script></div>", {"script", "alert"}, {"<div>Ann</div>"}},
      {"<img src=\"x.png\" onerror=\"alert(1)\">", {"onerror", "alert"}, {}},
      {"<iframe src=\"https://evil.example\"></iframe><b>bold</b>", {"iframe", "evil"}, {"<b>bold</b>"}},
      {"<form action=\"https://evil.example\"><input name=p></form>ok", {"form", "input"}, {"ok"}},
      {"<meta http-equiv=\"refresh\" content=\"0;url=https://evil.example\">Hi", {"meta", "refresh"}, {"Hi"}},
      {"<svg><script>alert(1)</script><circle/></svg>x", {"svg", "script", "circle"}, {"x"}},
      {"<a href=\"javascript:alert(1)\">a</a>", {"javascript"}, {"<a>a</a>"}},
      {"<a href=\" JaVaScRiPt:alert(1)\">a</a>", {"javascript", "JaVaScRiPt"}, {}},
      {"<a href=\"vbscript:msgbox\">a</a>", {"vbscript"}, {}},
      {"<a href=\"data:text/html,<script>x</script>\">a</a>", {"data:", "script"}, {}},
      {"<img src=\"data:text/html;base64,PHNjcmlwdD4=\">", {"data:"}, {}},
      {"<div style=\"background:url(javascript:alert(1)); color: red\">c</div>", {"url(", "javascript"}, {"color: red"}},
      {"<div style=\"width: expression(alert(1))\">c</div>", {"expression"}, {"<div>c</div>"}},
      {"<!-- secret --><p>text</p>", {"secret", "<!--"}, {"<p>text</p>"}},
      {"<style>body{}</style><object data=x></object><embed src=x><p>k</p>", {"style", "object", "embed"}, {"<p>k</p>"}},
      {"<a href=\"https://example.org/?a=1&b=2\" target=\"_blank\">site</a>", {"target"}, {"href=\"https://example.org/?a=1&amp;b=2\""}},
      {"<a href=\"mailto:ann@example.org\">mail</a>", {}, {"mailto:ann@example.org"}},
      {"<img src=\"skylark-sig://s/0F0E0D0C-0000-4000-8000-000000000001/logo.png\" width=\"40\">", {},
       {"src=\"skylark-sig://s/0F0E0D0C-0000-4000-8000-000000000001/logo.png\"", "width=\"40\""}},
      {"<img src=\"https://example.org/logo.png\">", {}, {"https://example.org/logo.png"}},
      {"<table><tr><td colspan=\"2\">a &amp; b &lt;c&gt;</td></tr></table>", {}, {"colspan=\"2\"", "a &amp; b &lt;c&gt;"}},
      {"-- </br>Ann</br>Sent", {"</br>"}, {"<br>Ann<br>Sent"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    const QString once = SignatureHtml::sanitise(QString::fromUtf8(c.html));
    // Unwanted text is searched without regard to case, so JaVaScRiPt in any spelling counts as a
    // failure. The text to keep must match exactly.
    for (const QString& g : c.gone) EXPECT_FALSE(once.contains(g, Qt::CaseInsensitive)) << once.toStdString();
    for (const QString& k : c.kept) EXPECT_TRUE(once.contains(k)) << once.toStdString();
    // Stored HTML can pass the sanitiser more than once, so its output has to be stable. The
    // ampersand in "?a=1&b=2" becomes "&amp;" in the first pass and must not grow to "&amp;amp;"
    // in the second.
    EXPECT_EQ(SignatureHtml::sanitise(once), once) << "a second pass changes nothing";
    // Through the record's import and its HtmlBody too.
    const SignaturePtr s = SignatureModel::ImportWithDictionary({{"mail", kMail}, {"html", QString::fromUtf8(c.html)}});
    // Repeats the check on the path a settings record takes, so that neither import nor HtmlBody
    // brings back what the direct call removed.
    for (const QString& g : c.gone) EXPECT_FALSE(s->HtmlBody().contains(g, Qt::CaseInsensitive));
  }
}

}  // namespace
}  // namespace skylark
