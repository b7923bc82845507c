// Sender pictures on the list's paint path and in their store.
// - avatar_hit_ratio: a row's prepared picture asked again ÷ copying the default picture, the
//   same loop (the least a row's avatar can cost); avatar_miss_ratio the same for a sender with
//   no stored picture; avatar_hit_alternating_ratio the same with two senders asked in turn.
// - scroll_frame_ratio: the 95th percentile of frames scrolling a 10,000-row Echo list (64 senders,
//   30 with pictures) by 40 points in a 1,000-point viewport ÷ the same list drawn all default.
// - paint_reads: read system calls of the whole process over 1,000 row paints with the store
//   loaded (the paint path reads memory only: 0).
// - row_paint_ratio: 50 Echo rows, 30 of them with pictures ÷ the same rows all default.
// - picture_store_ratio: a 1024² JPEG sniffed, decoded, scaled and written as the stored PNG ÷ a
//   bare QImageReader decode of the same bytes (on a worker, as the store runs it).
// - bomb_reject_ms: a PNG announcing 100,000² refused, beside a 1 KB PNG's decode; the resident
//   growth it costs.
// - arrival_to_repaint_ms: a picture set until the change reaches the main thread (the redraw's
//   trigger), the median of 20.
// - clean_all_ratio: the store's reset of 400 pictures ÷ one bare VACUUM of a copy of the file, the median
//   of 7 rounds.
// - index_load_ratio: the store's index of who has a picture read from a file of 100,000 senders'
//   pictures ÷ a bare sqlite3 read of the same key column into a vector (warm, best of 5).
// CPU times are the thread's; store figures are wall times, the best of their rounds.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "contacts/pictures/PictureDecoder.h"
#include "contacts/pictures/SenderPictureStore.h"
#include "store/DatabaseQueue.h"
#include "store/DbConnection.h"
#include "platform/ui/KFont.h"
#include "ui/appearance/Colors.h"
#include "ui/list/rows/IconProxy.h"
#include "ui/list/rows/RowCanvas.h"
#include "ui/list/rows/RowDrawing.h"

#include "BenchStats.h"
#include "EchoRows.h"

using namespace skylark;

namespace {

// Nanoseconds of thread CPU per call: the best of five batches of `n`.
double perCallNs(int n, const std::function<void(int)>& fn) {
  double best = 1e30;
  for (int batch = 0; batch < 5; ++batch) {
    const double start = bench::threadCpuSeconds();
    for (int i = 0; i < n; ++i) fn(batch * n + i);
    best = std::min(best, (bench::threadCpuSeconds() - start) * 1e9 / n);
  }
  return best;
}

long long procIo(const char* field) {
  std::ifstream io("/proc/self/io");
  std::string name;
  long long value = 0;
  while (io >> name >> value)
    if (name == field) return value;
  return -1;
}

double residentMb() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = 0;
  statm >> size >> resident;
  return double(resident) * 4096 / (1024.0 * 1024.0);
}

QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, quality);
  return bytes;
}

// A photo-like 1024² picture: gradients and noise, so the JPEG is of a camera's size.
QImage photo(int side) {
  QImage image(side, side, QImage::Format_RGB32);
  quint32 seed = 12345;
  for (int y = 0; y < side; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < side; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = int(seed >> 28);
      line[x] = qRgb((x * 255 / side + n) & 255, (y * 255 / side + n) & 255, ((x + y) * 127 / side + n) & 255);
    }
  }
  return image;
}

quint32 crc32Of(const char* data, int size) {
  quint32 crc = 0xffffffffu;
  for (int i = 0; i < size; ++i) {
    crc ^= uchar(data[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A well-formed PNG whose header announces `side` × `side` (its IDAT the small picture's).
QByteArray bombPng(quint32 side) {
  QByteArray small = encoded(QImage(8, 8, QImage::Format_RGB32), "PNG");
  // IHDR's width and height sit at bytes 16..23, its CRC over bytes 12..28 at 29..32.
  for (int i = 0; i < 4; ++i) {
    small[16 + i] = char((side >> (24 - 8 * i)) & 0xff);
    small[20 + i] = char((side >> (24 - 8 * i)) & 0xff);
  }
  const quint32 crc = crc32Of(small.constData() + 12, 17);
  for (int i = 0; i < 4; ++i) small[29 + i] = char((crc >> (24 - 8 * i)) & 0xff);
  return small;
}

// Runs `work` on a worker thread (the decoder refuses the main thread) and answers its result.
template <class Work>
auto onWorker(Work work) {
  decltype(work()) result{};
  std::thread t([&] { result = work(); });
  t.join();
  return result;
}

// Waits in the main loop until `done` was called (the store answers on the main thread).
void waitFor(const std::function<void(std::function<void()>)>& start) {
  QEventLoop loop;
  bool finished = false;
  start([&] {
    finished = true;
    loop.quit();
  });
  if (!finished) loop.exec();
}

// One of 50 Echo rows (person0 ... person49, 30 of them with pictures) laid out and drawn anew.
void paintEchoRow(RowCanvas& canvas, int i, const RowContext& context, const Colors& colors) {
  RowContent content = bench::echoRow(i % 50);
  content.avatarAddress = QStringLiteral("person%1@example.org").arg(i % 50);
  RowImageKey key;
  key.content = content.revision;
  key.width = 380;
  key.height = 86;
  canvas.invalidate();
  canvas.image(key, [&](KCanvas& c) { rows::paintRow(c, rows::layoutRow(content, context, {380, 86}), content, context, colors); });
}

// A 10,000-row Echo list (64 senders) drawing the pictures `pictures` prepares: its frames are
// measured from its middle.
std::shared_ptr<bench::EchoRows> tenThousandRows(IconProxy* pictures) {
  auto rows = std::make_shared<bench::EchoRows>();
  rows->count = 10'000;
  rows->host.context.pictures = pictures;
  return rows;
}

double rowPaintNs(const RowContext& context, const Colors& colors) {
  RowCanvas canvas;
  return perCallNs(500, [&](int i) { paintEchoRow(canvas, i, context, colors); });
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  KFont::registerFaces();
  const Colors& colors = Colors::sharedColors();
  QTemporaryDir home;
  const QString folder = home.filePath(QStringLiteral("Icons"));

  // The store with 30 senders' pictures, loaded as the program loads it.
  auto store = SenderPictureStore::create(folder);
  waitFor([&](std::function<void()> done) { store->load([done](Error) { done(); }); });
  const QByteArray jpeg = encoded(photo(1024), "JPEG", 90);
  for (int i = 0; i < 30; ++i) {
    QImage face(200, 200, QImage::Format_RGB32);
    face.fill(QColor::fromHsv(i * 12, 200, 220));
    waitFor([&](std::function<void()> done) {
      store->setPicture(QStringLiteral("person%1@example.org").arg(i), encoded(face, "PNG"), [done](Error) { done(); });
    });
  }
  IconProxy proxy;  // as the composition root's, which the list's rows draw with
  std::weak_ptr<SenderPictureStore> weak = store;
  proxy.setStoredPictures([weak](const QString& mail) {
    const auto s = weak.lock();
    return s ? s->pictureFor(mail) : QImage();
  });
  const auto block = [](const KImage& k) { return k; };
  const QString pictured = QStringLiteral("person3@example.org");
  const QString plain = QStringLiteral("person40@example.org");
  proxy.GetIconForMessageCached(pictured, 0, block);
  proxy.GetIconForMessageCached(plain, 0, block);

  // The anchor and the two look-ups, interleaved in the same loop.
  qint64 sink = 0;
  const double anchorNs = perCallNs(200'000, [&](int) { sink += KImage(IconProxy::defaultPicture()).pixels().width(); });
  const double hitNs = perCallNs(200'000, [&](int) { sink += proxy.GetIconForMessageCached(pictured, 0, block).pixels().width(); });
  const double missNs = perCallNs(200'000, [&](int) { sink += proxy.GetIconForMessageCached(plain, 0, block).pixels().width(); });
  std::printf("anchor_default_copy_ns: %.1f\navatar_hit_ns: %.1f\navatar_hit_ratio: %.2f\navatar_miss_ns: %.1f\navatar_miss_ratio: %.2f\n",
              anchorNs, hitNs, hitNs / anchorNs, missNs, missNs / anchorNs);
  // Two senders in turn, so each ask is a look-up in the prepared pictures rather than the last answer.
  const QString other = QStringLiteral("person4@example.org");
  proxy.GetIconForMessageCached(other, 0, block);
  const double turnsNs =
      perCallNs(200'000, [&](int i) { sink += proxy.GetIconForMessageCached(i % 2 ? pictured : other, 0, block).pixels().width(); });
  std::printf("avatar_hit_alternating_ns: %.1f\navatar_hit_alternating_ratio: %.2f\n", turnsNs, turnsNs / anchorNs);

  // 1,000 row paints (after one warm round) with the store loaded: the reads the process made.
  RowContext context;
  context.pictures = &proxy;
  rowPaintNs(context, colors);
  const long long readsBefore = procIo("syscr");
  {
    RowCanvas canvas;
    for (int i = 0; i < 1000; ++i) paintEchoRow(canvas, i, context, colors);
  }
  const long long readsAfter = procIo("syscr");
  // Reading /proc/self/io is itself a read or two: the same two looks around nothing.
  const long long idleBefore = procIo("syscr");
  const long long idleAfter = procIo("syscr");
  std::printf("paint_reads: %lld\n", (readsAfter - readsBefore) - (idleAfter - idleBefore));

  // 50 Echo rows, 30 with pictures, against the same rows drawn all default.
  const double withPictures = rowPaintNs(context, colors);
  const double scrollPictures = bench::echoScrollFrameP95Ms(tenThousandRows(&proxy));
  proxy.setStoredPictures({});
  rowPaintNs(context, colors);
  const double allDefault = rowPaintNs(context, colors);
  const double scrollDefault = bench::echoScrollFrameP95Ms(tenThousandRows(&proxy));
  std::printf("row_paint_pictures_us: %.2f\nrow_paint_default_us: %.2f\nrow_paint_ratio: %.3f\n", withPictures / 1e3, allDefault / 1e3,
              withPictures / allDefault);
  std::printf("scroll_frame_p95_pictures_ms: %.3f\nscroll_frame_p95_default_ms: %.3f\nscroll_frame_ratio: %.3f\n", scrollPictures,
              scrollDefault, scrollPictures / scrollDefault);

  // The stored picture's making against a bare decode, on a worker.
  std::vector<double> storeRuns, bareRuns;
  for (int round = 0; round < 5; ++round) {
    storeRuns.push_back(onWorker([&] {
      const double start = bench::threadCpuSeconds();
      QByteArray png;
      if (!PictureDecoder::storable(jpeg, &png).ok()) return -1.0;
      return bench::threadCpuSeconds() - start;
    }));
    bareRuns.push_back(onWorker([&] {
      const double start = bench::threadCpuSeconds();
      QBuffer buffer;
      buffer.setData(jpeg);
      QImageReader reader(&buffer);
      const QImage image = reader.read();
      return image.isNull() ? -1.0 : bench::threadCpuSeconds() - start;
    }));
  }
  std::printf("picture_store_ms: %.2f\nbare_decode_ms: %.2f\npicture_store_ratio: %.3f\n", bench::best(storeRuns) * 1e3,
              bench::best(bareRuns) * 1e3, bench::best(storeRuns) / bench::best(bareRuns));

  // A bomb refused, beside a small picture's decode.
  QImage smallImage(24, 24, QImage::Format_RGB32);
  smallImage.fill(Qt::darkCyan);
  const QByteArray smallPng = encoded(smallImage, "PNG");
  const QByteArray bomb = bombPng(100'000);
  const double residentBefore = residentMb();
  std::vector<double> bombRuns, smallRuns;
  bool refused = true;
  for (int round = 0; round < 20; ++round) {
    bombRuns.push_back(onWorker([&] {
      QElapsedTimer t;
      t.start();
      QImage out;
      refused = refused && !PictureDecoder::decode(bomb, &out).ok();
      return double(t.nsecsElapsed()) / 1e6;
    }));
    smallRuns.push_back(onWorker([&] {
      QElapsedTimer t;
      t.start();
      QImage out;
      return PictureDecoder::decode(smallPng, &out).ok() ? double(t.nsecsElapsed()) / 1e6 : -1.0;
    }));
  }
  std::printf("bomb_reject_ms: %.3f\nsmall_png_decode_ms: %.3f\nbomb_refused: %d\nbomb_resident_growth_mb: %.2f\n",
              bench::median(bombRuns), bench::median(smallRuns), refused ? 1 : 0, residentMb() - residentBefore);

  // A picture set until the change is told on the main thread.
  std::vector<double> arrivals;
  QElapsedTimer clock;
  QImage face(200, 200, QImage::Format_RGB32);
  face.fill(Qt::darkMagenta);
  const QByteArray facePng = encoded(face, "PNG");
  for (int i = 0; i < 20; ++i) {
    waitFor([&](std::function<void()> done) {
      store->setChanged([&, done](const QString&) {
        arrivals.push_back(double(clock.nsecsElapsed()) / 1e6);
        done();
      });
      clock.start();
      store->setPicture(QStringLiteral("arrival%1@example.org").arg(i), facePng);
    });
  }
  store->setChanged({});
  std::printf("arrival_to_repaint_ms: %.2f\n", bench::median(arrivals));

  // The reset of 400 pictures against a bare VACUUM of a copy of the same file, in rounds (the
  // store filled again each round); the ratio is the median of the rounds' own ratios.
  const QString file = folder + QLatin1Char('/') + SenderPictureStore::kFileName;
  const QString copy = home.filePath(QStringLiteral("copy.db"));
  constexpr int kCleanRounds = 7;
  std::vector<double> resets, vacuums, cleanRatios;
  for (int round = 0; round < kCleanRounds; ++round) {
    for (int i = 0; store->size() < 400; ++i) {
      waitFor([&](std::function<void()> done) {
        store->setPicture(QStringLiteral("bulk%1.%2@example.org").arg(round).arg(i), facePng, [done](Error) { done(); });
      });
    }
    // The store's file is open on its worker; a copy made now holds every committed row.
    for (const QString& end : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) QFile::remove(copy + end);
    QFile::copy(file, copy);
    if (QFile::exists(file + QStringLiteral("-wal"))) QFile::copy(file + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
    double vacuumMs = -1;
    {
      sqlite3* db = nullptr;
      if (sqlite3_open(copy.toUtf8().constData(), &db) == SQLITE_OK) {
        sqlite3_exec(db, "DELETE FROM pictures", nullptr, nullptr, nullptr);
        QElapsedTimer t;
        t.start();
        if (sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr) == SQLITE_OK) vacuumMs = double(t.nsecsElapsed()) / 1e6;
      }
      sqlite3_close(db);
    }
    QElapsedTimer resetClock;
    resetClock.start();
    waitFor([&](std::function<void()> done) { store->reset([done](Error) { done(); }); });
    const double resetMs = double(resetClock.nsecsElapsed()) / 1e6;
    resets.push_back(resetMs);
    vacuums.push_back(vacuumMs);
    cleanRatios.push_back(resetMs / vacuumMs);
  }
  std::sort(cleanRatios.begin(), cleanRatios.end());
  std::printf("clean_all_ms: %.2f (median of %d)\nbare_vacuum_ms: %.2f (median)\nclean_all_ratio: %.3f (median; rounds %.3f to %.3f)\n",
              bench::median(resets), kCleanRounds, bench::median(vacuums), bench::median(cleanRatios), cleanRatios.front(),
              cleanRatios.back());

  // The index of 100,000 senders' pictures read as the store reads it, against the bare column.
  const QString many = home.filePath(QStringLiteral("many.db"));
  {
    sqlite3* db = nullptr;
    sqlite3_open(many.toUtf8().constData(), &db);
    sqlite3_exec(db, "CREATE TABLE pictures (key INTEGER PRIMARY KEY, mail TEXT NOT NULL, png BLOB NOT NULL); BEGIN;", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO pictures (key, mail, png) VALUES (?, ?, ?)", -1, &insert, nullptr);
    const QByteArray blob(300, 'p');
    for (int i = 0; i < 100'000; ++i) {
      const QByteArray mail = QStringLiteral("sender%1@example.org").arg(i).toUtf8();
      sqlite3_bind_int64(insert, 1, qint64(PictureIndex::keyOfMail(QString::fromUtf8(mail))));
      sqlite3_bind_text(insert, 2, mail.constData(), int(mail.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 3, blob.constData(), int(blob.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  std::vector<double> indexRuns, columnRuns;
  qsizetype indexed = 0;
  std::size_t column = 0;
  {
    const auto queue = DatabaseQueue::databaseQueueWithPath(many);
    for (int round = 0; round < 6 && queue; ++round) {
      queue->inDatabase([&](DbConnection* c) {
        if (!c) return;
        PictureIndex index;
        QElapsedTimer t;
        t.start();
        SenderPictureStore::readIndex(*c, index);
        if (round > 0) indexRuns.push_back(double(t.nsecsElapsed()) / 1e6);
        indexed = index.size();
      });
    }
  }
  {
    sqlite3* db = nullptr;
    sqlite3_open(many.toUtf8().constData(), &db);
    for (int round = 0; round < 6; ++round) {
      std::vector<qint64> keys;
      QElapsedTimer t;
      t.start();
      sqlite3_stmt* select = nullptr;
      sqlite3_prepare_v2(db, "SELECT key FROM pictures", -1, &select, nullptr);
      while (sqlite3_step(select) == SQLITE_ROW) keys.push_back(sqlite3_column_int64(select, 0));
      sqlite3_finalize(select);
      if (round > 0) columnRuns.push_back(double(t.nsecsElapsed()) / 1e6);
      column = keys.size();
    }
    sqlite3_close(db);
  }
  const double indexMs = indexRuns.empty() ? -1 : *std::min_element(indexRuns.begin(), indexRuns.end());
  const double columnMs = *std::min_element(columnRuns.begin(), columnRuns.end());
  std::printf("index_load_ms: %.2f (%lld keys)\nkey_column_read_ms: %.2f (%zu keys)\nindex_load_ratio: %.3f\n", indexMs,
              qlonglong(indexed), columnMs, column, indexMs / columnMs);
  std::printf("sink: %lld\n", sink % 7);
  return 0;
}
