// The contacts folder at 10,000 cards: its parse, and its parse and import into a new address
// store, against a bare read of the same files; a re-import of the unchanged folder against a
// stat of the same files; one card replaced while the folder is watched until the store's
// snapshot holds the change; 1,250 cards with a photo each, read and imported (the photos decoded,
// scaled and kept) against a bare decode of the same photos. Wall time, best of three (the
// change: median of five).
#include "BenchStats.h"

#include "contacts/sources/VCardFolder.h"
#include "contacts/sources/VCardFolderWatcher.h"
#include "contacts/sources/VCardParser.h"
#include "contacts/store/AddressSnapshot.h"
#include "contacts/store/AddressStore.h"
#include "platform/foundation/MainQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdio>
#include <numeric>
#include <thread>

using namespace skylark;
using namespace skylark::bench;

namespace {

constexpr int kCards = 10000;

QByteArray cardOf(int i) {
  QByteArray c = VCardParser::write(QStringLiteral("bench-%1").arg(i), QStringLiteral("First%1").arg(i % 977),
                                    QStringLiteral("Last%1").arg(i), QStringLiteral("person%1@cards.example").arg(i));
  // Cards as address books write them: an organisation, a phone, an address and a note.
  c.insert(c.lastIndexOf("END:VCARD"), "ORG:Example Works;Team " + QByteArray::number(i % 40) + "\r\nTEL;TYPE=CELL:+49 170 " +
                                           QByteArray::number(1000000 + i) + "\r\nADR;TYPE=HOME:;;Street " + QByteArray::number(i) +
                                           ";Town;;12345;Country\r\nNOTE:met at the conference\\, year " + QByteArray::number(2000 + i % 25) +
                                           "\r\nCATEGORIES:Team " + QByteArray::number(i % 40) + "\r\n");
  return c;
}

constexpr int kPhotos = 1250;

// A photo as a phone's address book keeps one: a 400-pixel JPEG with a face's worth of detail.
QByteArray photoOf(int i) {
  QImage image(400, 400, QImage::Format_RGB32);
  quint32 seed = 2654435761u * quint32(i + 1);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = int(seed >> 28);
      line[x] = qRgb((x + i * 7) % 256, (y + i * 13) % 256, ((x ^ y) + grain * 4 + i) % 256);
    }
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  return jpeg;
}

// A person's card with the photo inline, base64 folded as address books fold it.
QByteArray photoCardOf(int i, const QByteArray& jpeg) {
  QByteArray c = VCardParser::write(QStringLiteral("photo-%1").arg(i), QStringLiteral("Pictured%1").arg(i), QStringLiteral("Person%1").arg(i),
                                    QStringLiteral("pictured%1@photos.example").arg(i));
  QByteArray line = "PHOTO;ENCODING=b;TYPE=JPEG:" + jpeg.toBase64();
  QByteArray folded;
  for (qsizetype at = 0; at < line.size(); at += 74) folded += (at ? " " : "") + line.mid(at, 74) + "\r\n";
  c.insert(c.lastIndexOf("END:VCARD"), folded);
  return c;
}

double seconds(const std::function<void()>& work) {
  QElapsedTimer t;
  t.start();
  work();
  return double(t.nsecsElapsed()) / 1e9;
}

double bestOf(int rounds, const std::function<void()>& work) {
  std::vector<double> v;
  for (int i = 0; i < rounds; ++i) v.push_back(seconds(work));
  return best(v);
}

std::shared_ptr<AddressStore> openStore(const QString& folder, const std::shared_ptr<VCardFolder>& cards) {
  AddressStore::Options o;
  o.folder = folder;
  o.sources = [cards] { return QList<std::shared_ptr<ContactsSource>>{cards}; };
  auto s = AddressStore::open(std::move(o));
  s->flush();
  return s;
}

void sync(AddressStore& store) {
  std::atomic<bool> done{false};
  store.SynchAddressesGroups([&](AddressStore::ImportCounts) { done = true; });
  MainQueue::shared()->pumpUntil([&] { return done.load(); }, std::chrono::seconds(120));
  store.flush();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/Contacts");
  QDir().mkpath(folder);
  QStringList paths;
  for (int i = 0; i < kCards; ++i) {
    paths << QDir(folder).filePath(QStringLiteral("bench-%1.vcf").arg(i));
    QFile f(paths.last());
    f.open(QIODevice::WriteOnly);
    f.write(cardOf(i));
  }

  qsizetype bytes = 0;
  const double read = bestOf(3, [&] {
    bytes = 0;
    for (const QString& p : paths) {
      QFile f(p);
      if (f.open(QIODevice::ReadOnly)) bytes += f.readAll().size();
    }
  });
  const double parse = bestOf(3, [&] {
    VCardFolder cards([folder] { return folder; });
    if (!cards.read()) std::fprintf(stderr, "the folder did not read\n");
  });
  const double import = bestOf(3, [&] {
    QTemporaryDir stores;
    const auto cards = std::make_shared<VCardFolder>([folder] { return folder; });
    const auto store = openStore(stores.path(), cards);
    sync(*store);
    if (store->snapshot()->size() != kCards) std::fprintf(stderr, "the store holds %lld\n", qlonglong(store->snapshot()->size()));
  });
  const double stat = bestOf(3, [&] {
    QDir d(folder);
    for (const QFileInfo& info : d.entryInfoList({QStringLiteral("*.vcf")}, QDir::Files, QDir::Name)) {
      struct stat st {};
      ::stat(QFile::encodeName(info.filePath()).constData(), &st);
    }
  });
  VCardFolder warm([folder] { return folder; });
  (void)warm.read();
  const double reimport = bestOf(3, [&] { (void)warm.read(); });
  // A start: a new folder object over the files and the record the last one kept of them.
  const QString record = dir.path() + QStringLiteral("/read-files");
  {
    VCardFolder keeper([folder] { return folder; }, record);
    (void)keeper.read();
  }
  const double restart = bestOf(3, [&] {
    VCardFolder started([folder] { return folder; }, record);
    (void)started.read();
    if (started.lastCounts().parsed != 0) std::fprintf(stderr, "a start parsed %d files\n", started.lastCounts().parsed);
  });

  std::printf("bare_read_10k_s: %.3f (anchor, %lld bytes)\n", read, qlonglong(bytes));
  std::printf("vcard_parse_10k_ratio: %.2f (limit 3.5)\n", parse / read);
  std::printf("vcard_import_10k_ratio: %.2f (limit 5)\n", import / read);
  std::printf("stat_10k_s: %.3f (anchor)\n", stat);
  std::printf("vcard_reimport_unchanged_ratio: %.2f (limit 2)\n", reimport / stat);
  std::printf("vcard_first_read_after_start_ratio: %.2f (unchanged files, from the record; limit 2 as the re-read)\n", restart / stat);

  // One card replaced by rename while watched, until the snapshot has its new address.
  QTemporaryDir stores;
  const auto cards = std::make_shared<VCardFolder>([folder] { return folder; });
  const auto store = openStore(stores.path(), cards);
  sync(*store);
  std::weak_ptr<AddressStore> weak = store;
  VCardFolderWatcher watcher(folder, [weak] {
    if (auto s = weak.lock()) s->SynchAddressesGroups();
  });
  // The start's own notice passes first.
  MainQueue::shared()->pumpUntil([] { return false; }, VCardFolderWatcher::kDebounce + std::chrono::milliseconds(500));
  std::vector<double> change;
  for (int round = 0; round < 5; ++round) {
    const QString mail = QStringLiteral("edited%1@cards.example").arg(round);
    const QString temp = dir.path() + QStringLiteral("/edit.tmp");
    QFile f(temp);
    f.open(QIODevice::WriteOnly);
    f.write(VCardParser::write(QStringLiteral("bench-7"), QStringLiteral("Edited"), QString::number(round), mail));
    f.close();
    QElapsedTimer t;
    t.start();
    QFile::remove(paths[7]);
    QFile::rename(temp, paths[7]);
    MainQueue::shared()->pumpUntil([&] { return store->snapshot()->at(mail) != nullptr; }, std::chrono::seconds(10));
    change.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  std::printf("change_to_snapshot_ms: %.0f (median of 5; limit 1500)\n", median(change));

  // Photos: the folder read and imported into a new store with its record of read files, as the
  // program does at its first start over a folder; the anchor decodes the same photos bare, off
  // the main thread as the reader does.
  const QString pictured = dir.path() + QStringLiteral("/Pictured");
  QDir().mkpath(pictured);
  QList<QByteArray> jpegs;
  for (int i = 0; i < kPhotos; ++i) {
    jpegs << photoOf(i);
    QFile f(QDir(pictured).filePath(QStringLiteral("photo-%1.vcf").arg(i)));
    f.open(QIODevice::WriteOnly);
    f.write(photoCardOf(i, jpegs.last()));
  }
  int decoded = 0;
  const double bare = bestOf(3, [&] {
    std::thread([&] {
      decoded = 0;
      for (const QByteArray& j : std::as_const(jpegs)) decoded += QImage::fromData(j).isNull() ? 0 : 1;
    }).join();
  });
  const double photos = bestOf(3, [&] {
    QTemporaryDir stores;
    const auto cards = std::make_shared<VCardFolder>([pictured] { return pictured; }, stores.path() + QStringLiteral("/read-files"));
    const auto store = openStore(stores.path(), cards);
    sync(*store);
    if (cards->lastCounts().photos != kPhotos) std::fprintf(stderr, "the folder gave %d photos\n", cards->lastCounts().photos);
    if (store->photosGeneration() == 0) std::fprintf(stderr, "the store took no photos\n");
  });
  std::printf("bare_decode_1250_s: %.3f (anchor, %d photos of %lld bytes each on average)\n", bare, decoded,
              qlonglong(std::accumulate(jpegs.cbegin(), jpegs.cend(), qsizetype(0), [](qsizetype n, const QByteArray& j) { return n + j.size(); }) / kPhotos));
  std::printf("photos_1250_ratio: %.2f (decode, scale, store; limit 1.8)\n", photos / bare);
  return 0;
}
