// Strangers' pictures from the web as the rows ask for them: with the switch off a thousand
// senders make no request; on, each sender without a picture of ours is asked once, over https,
// and what is found is stored and drawn; turning it off cancels what runs. The program's own
// wiring, with a thousand senders listed and scrolled through, asks nothing while the switch is off.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include "app/root/PicturesBuilder.h"
#include "app/services/SenderPictures.h"
#include "contacts/pictures/WebPictureFetch.h"
#include "contacts/pictures/WebPictureSearch.h"
#include "platform/foundation/MainQueue.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/net/HttpEngine.h"
#include "support/TestServers.h"
#include "support/WaitFor.h"
#include "ui/list/rows/IconProxy.h"
#include "ui/list/view/RowTestSupport.h"

namespace skylark {
namespace {

using testing::TestServers;

// The Gravatar stand-in (tests/servers/web_pictures_server.py): every address has a picture.
struct GravatarStandIn {
  QTemporaryDir dir;
  QProcess process;
  int port = 0;
  bool start(const QString& unknown = QStringLiteral("png"), const QByteArray& listed = "{}") {
    QFile none(dir.filePath(QStringLiteral("pictures.json")));
    if (!none.open(QIODevice::WriteOnly)) return false;
    none.write(listed);
    none.close();
    const QDir certs = QFileInfo(TestServers::get().caFile).dir();
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(SKYLARK_TESTS_DIR "/servers/web_pictures_server.py"), QStringLiteral("--cert"),
                   certs.filePath(QStringLiteral("exchange.crt")), QStringLiteral("--key"), certs.filePath(QStringLiteral("exchange.key")),
                   QStringLiteral("--log"), dir.filePath(QStringLiteral("log")), QStringLiteral("--pictures"), none.fileName(),
                   QStringLiteral("--default"), unknown});
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
    port = process.readLine().trimmed().mid(5).toInt();
    return port > 0;
  }
  QStringList log() const {
    QFile f(dir.filePath(QStringLiteral("log")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  ~GravatarStandIn() {
    process.kill();
    process.waitForFinished(5000);
  }
};

// The pictures as the program builds them, with Gravatar and the senders' sites at the stand-in.
PicturesParts buildPointedAt(const GravatarStandIn& web, const QTemporaryDir& home, std::shared_ptr<IconProxy> rows) {
  qputenv("SKYLARK_HOME", home.path().toUtf8());
  const QString standIn = QStringLiteral("localhost:%1").arg(web.port);
  qputenv("SKYLARK_DEMO_GRAVATAR", standIn.toUtf8());
  qputenv("SKYLARK_DEMO_SITES", standIn.toUtf8());
  TlsVerifier::setAdditionalCaFile(TestServers::get().caFile);
  PicturesParts parts = buildSenderPictures(std::move(rows));
  qunsetenv("SKYLARK_DEMO_GRAVATAR");
  qunsetenv("SKYLARK_DEMO_SITES");
  return parts;
}

TEST(SenderPicturesWeb, OffAThousandSendersAskNothingOnEachStrangerIsAskedOnceAndStored) {
  SKYLARK_REQUIRE_SERVERS();
  GravatarStandIn web;
  ASSERT_TRUE(web.start());
  QTemporaryDir icons;
  const auto store = SenderPictureStore::create(icons.path());
  bool loaded = false;
  store->load([&](Error e) {
    EXPECT_TRUE(e.ok());
    loaded = true;
  });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return loaded; }, std::chrono::seconds(20)));

  WebPictureFetch::Options fetchOptions;
  fetchOptions.caFile = TestServers::get().caFile;
  fetchOptions.loopbackNames = {QStringLiteral("localhost")};
  WebPictureSearch::Options searchOptions;
  searchOptions.gravatarHost = QStringLiteral("localhost:%1").arg(web.port);
  const auto fetch = std::make_shared<WebPictureFetch>(http::HttpEngine::create(), fetchOptions);
  auto state = std::make_shared<WebPicturesState>();
  state->search = WebPictureSearch::create(fetch, searchOptions, [store](const QString& mail, const QByteArray& bytes) { store->setPicture(mail, bytes); });

  // Off (as shipped): a thousand senders drawn, nothing asked.
  for (int i = 0; i < 1000; ++i)
    EXPECT_TRUE(SenderPictures::pictureOrSearch(store, state, QStringLiteral("stranger%1@example.org").arg(i)).isNull());
  EXPECT_EQ(state->search->requests(), 0);
  EXPECT_TRUE(web.log().isEmpty());

  // On: the rows drawn again and again until every stranger has its picture; each asked once.
  state->allowed = true;
  QStringList senders;
  for (int i = 0; i < 10; ++i) senders << QStringLiteral("stranger%1@example.org").arg(i);
  const auto allDrawn = [&] {
    QCoreApplication::processEvents();
    bool all = true;
    for (const QString& mail : senders) all = !SenderPictures::pictureOrSearch(store, state, mail).isNull() && all;
    return all;
  };
  ASSERT_TRUE(testing::waitFor(allDrawn)) << web.log().join(u',').toStdString();
  const QStringList asked = web.log();
  EXPECT_EQ(asked.size(), senders.size()) << asked.join(u',').toStdString();
  EXPECT_EQ(QSet<QString>(asked.begin(), asked.end()).size(), senders.size());
  for (const QString& line : asked) EXPECT_TRUE(line.startsWith(QStringLiteral("localhost:%1 /avatar/").arg(web.port))) << line.toStdString();
  EXPECT_EQ(state->search->requests(), senders.size());

  // A sender with a picture of ours is never asked.
  store->setPictureImage(QStringLiteral("known@example.org"), QImage(8, 8, QImage::Format_RGB32));
  ASSERT_TRUE(testing::waitFor([&] {
    QCoreApplication::processEvents();
    return store->hasPicture(QStringLiteral("known@example.org"));
  }));
  EXPECT_FALSE(SenderPictures::pictureOrSearch(store, state, QStringLiteral("known@example.org")).isNull());
  EXPECT_EQ(state->search->requests(), senders.size());

  // Off again: what runs is cancelled and nothing new is asked.
  state->search->search(QStringLiteral("late@example.org"));
  state->allowed = false;
  state->search->cancelAll();
  EXPECT_EQ(state->search->running(), 0);
  (void)SenderPictures::pictureOrSearch(store, state, QStringLiteral("later@example.org"));
  EXPECT_EQ(state->search->running(), 0);
}

// The search's order as the program builds it: Gravatar's picture wins over the photo the user's
// contacts hold; without one the contacts' photo is stored and the sender's site is not asked;
// with neither, the site is. The photo is drawn while Gravatar is asked.
TEST(SenderPicturesWeb, GravatarComesBeforeTheContactsPhotoWhichComesBeforeTheSendersSite) {
  SKYLARK_REQUIRE_SERVERS();
  const QString both = QStringLiteral("both@gravatar.example");
  const QString photoOnly = QStringLiteral("photo@contacts.example");
  const QString neither = QStringLiteral("nobody@site.example");
  const QByteArray bothHash = QCryptographicHash::hash(both.toUtf8(), QCryptographicHash::Md5).toHex();
  GravatarStandIn web;
  ASSERT_TRUE(web.start(QStringLiteral("404"), "{\"" + bothHash + "\": \"png\"}"));
  QTemporaryDir home;
  const PicturesParts parts = buildPointedAt(web, home, std::make_shared<IconProxy>());
  ASSERT_TRUE(parts.pictures && parts.pictures->webSearch());
  QImage photo(32, 32, QImage::Format_RGB32);
  photo.fill(QColor(200, 20, 30));
  parts.pictures->webState()->photos = [&](const QString& mail) { return mail == both || mail == photoOnly ? photo : QImage(); };
  parts.pictures->setWebAllowed(true);
  const auto store = parts.pictures->store();
  const auto rowsAsk = parts.pictures->pictures();

  // Drawn at once from the contacts while Gravatar is asked; no photo: nothing yet.
  EXPECT_EQ(rowsAsk(both).pixelColor(4, 4), QColor(200, 20, 30));
  EXPECT_EQ(rowsAsk(photoOnly).pixelColor(4, 4), QColor(200, 20, 30));
  EXPECT_TRUE(rowsAsk(neither).isNull());

  const auto stored = [&](const QString& mail) {
    QCoreApplication::processEvents();
    (void)rowsAsk(mail);
    return store->hasPicture(mail) && !store->pictureFor(mail).isNull();
  };
  ASSERT_TRUE(testing::waitFor([&] { return stored(both) && stored(photoOnly) && stored(neither); })) << web.log().join(u',').toStdString();
  EXPECT_EQ(store->pictureFor(both).pixelColor(4, 4), QColor(17, 201, 187)) << "Gravatar's picture is kept";
  EXPECT_EQ(store->pictureFor(photoOnly).pixelColor(4, 4), QColor(200, 20, 30)) << "the contacts' photo is kept";
  const QStringList asked = web.log();
  const auto askedFor = [&](const QString& part) {
    return std::count_if(asked.begin(), asked.end(), [&](const QString& line) { return line.contains(part); });
  };
  EXPECT_EQ(askedFor(QStringLiteral("/avatar/")), 3) << asked.join(u',').toStdString();
  EXPECT_EQ(askedFor(QStringLiteral("/site/contacts.example")), 0) << asked.join(u',').toStdString();
  EXPECT_EQ(askedFor(QStringLiteral("/site/gravatar.example")), 0) << asked.join(u',').toStdString();
  EXPECT_GE(askedFor(QStringLiteral("/site/site.example")), 1) << asked.join(u',').toStdString();
  EXPECT_TRUE(parts.pictures->webState()->keeping.isEmpty());
  parts.pictures->setWebAllowed(false);
  // The store's work queue is serial: once a last picture is in, nothing of this test is left.
  bool last = false;
  store->setPictureImage(QStringLiteral("last@example.org"), photo, [&](Error) { last = true; });
  ASSERT_TRUE(MainQueue::shared()->pumpUntil([&] { return last; }, std::chrono::seconds(20)));
}

// The pictures as the program builds them, pointed at the stand-in for Gravatar and the senders'
// sites; a thousand rows of a thousand senders (two hundred domains) listed and scrolled through,
// every row drawn: with the switch off (as shipped) the stand-in hears nothing. Turned on, the
// rows on screen are asked about over https, Gravatar first and then the senders' sites.
TEST(SenderPicturesWeb, AThousandListedMessagesAskTheWebNothingWhileTheSwitchIsOff) {
  SKYLARK_REQUIRE_SERVERS();
  GravatarStandIn web;
  ASSERT_TRUE(web.start(QStringLiteral("404")));
  QTemporaryDir home;
  const auto prepared = std::make_shared<IconProxy>();
  const PicturesParts parts = buildPointedAt(web, home, prepared);
  const QString standIn = QStringLiteral("localhost:%1").arg(web.port);
  ASSERT_TRUE(parts.pictures && parts.pictures->webSearch());
  EXPECT_FALSE(parts.pictures->webAllowed()) << "on before the user asked";

  auto rows = std::make_shared<rowtest::ContentRows>();
  for (int i = 0; i < 1000; ++i) {
    RowContent c = rowtest::plainRow(i);
    c.avatarAddress = QStringLiteral("sender%1@domain%2.example").arg(i).arg(i % 200);
    rows->add(c);
  }
  rows->host.context.pictures = prepared.get();
  const qint64 preparedBefore = prepared->prepared();
  {
    rowtest::ListWindow w(rows, {380, 860});
    for (double y = 0; y < 1000 * 86; y += 800) {
      w.scroll.contentView()->scrollToPoint(QPointF(0, y));
      QCoreApplication::sendPostedEvents();
      (void)w.scroll.grab();
    }
    // Every sender's picture was asked of the pictures, none of the web.
    EXPECT_GE(prepared->prepared() - preparedBefore, 1000);
    EXPECT_EQ(parts.pictures->webSearch()->requests(), 0);
    EXPECT_TRUE(web.log().isEmpty()) << web.log().join(u',').toStdString();

    // On: the rows on screen ask, over https, the stand-in's Gravatar and then the senders' sites.
    parts.pictures->setWebAllowed(true);
    w.scroll.contentView()->scrollToPoint(QPointF(0, 0));
    QCoreApplication::sendPostedEvents();
    (void)w.scroll.grab();
    ASSERT_TRUE(testing::waitFor([&] {
      QCoreApplication::processEvents();
      return !web.log().filter(QStringLiteral("/site/domain0.example/")).isEmpty();
    })) << web.log().join(u',').toStdString();
    const QStringList asked = web.log();
    EXPECT_FALSE(asked.filter(QStringLiteral(" /avatar/")).isEmpty());
    for (const QString& line : asked) EXPECT_TRUE(line.startsWith(standIn + QLatin1Char(' '))) << line.toStdString();
    parts.pictures->setWebAllowed(false);
    EXPECT_EQ(parts.pictures->webSearch()->running(), 0);
  }
  qunsetenv("SKYLARK_HOME");
}

}  // namespace
}  // namespace skylark
