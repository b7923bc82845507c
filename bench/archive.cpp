// Start-up cost of the keyed-archive codec: every stored message carries a small archived folder map
// (one to three uid/flags records), decoded once per message when the store loads.
#include "platform/foundation/KeyedArchive.h"

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace skylark;

namespace {

class BenchUidFlags : public Archivable {
 public:
  qint64 uid = 0, flags = 0;
  QString archiveClassName() const override { return QStringLiteral("UidFlags"); }
  void encodeWithCoder(ArchiveWriter& coder) const override {
    coder.encodeInt64("uid", uid);
    coder.encodeInt64("flags", flags);
  }
  static std::shared_ptr<BenchUidFlags> initWithCoder(ArchiveReader& coder) {
    auto f = std::make_shared<BenchUidFlags>();
    f->uid = coder.decodeInt64("uid");
    f->flags = coder.decodeInt64("flags");
    return f;
  }
};

QByteArray folderMap(int entries, qint64 seed) {
  ArchiveDictionary map;
  for (int i = 0; i < entries; ++i) {
    auto f = std::make_shared<BenchUidFlags>();
    f->uid = 100000 + seed * 3 + i;
    f->flags = i == 0 ? 2 : 6;
    map.insert(qint64(1 + i * 5), f);
  }
  return KeyedArchive::archive(ArchiveValue::dictionary(std::move(map), true));
}

void registerOnce() {
  static bool done = [] {
    ArchiveRegistry::shared().registerClass<BenchUidFlags>("UidFlags");
    return true;
  }();
  (void)done;
}

const std::vector<QByteArray>& startupArchives() {
  static std::vector<QByteArray> all = [] {
    std::vector<QByteArray> v;
    v.reserve(200000);
    for (int i = 0; i < 200000; ++i) v.push_back(folderMap(1 + i % 3, i));
    return v;
  }();
  return all;
}

qint64 decodeAll(const std::vector<QByteArray>& archives) {
  qint64 sum = 0;
  for (const QByteArray& a : archives) {
    Unarchived u = KeyedArchive::unarchive(a);
    for (const auto& [k, v] : *u.value.entries()) sum += v.objectAs<BenchUidFlags>()->uid;
  }
  return sum;
}

void BM_DecodeFolderMap(benchmark::State& state) {
  registerOnce();
  const QByteArray bytes = folderMap(int(state.range(0)), 7);
  for (auto _ : state) {
    Unarchived u = KeyedArchive::unarchive(bytes);
    benchmark::DoNotOptimize(u.value.entries());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeFolderMap)->Arg(1)->Arg(2)->Arg(3);

void BM_Decode200000FolderMaps(benchmark::State& state) {
  registerOnce();
  const auto& archives = startupArchives();
  for (auto _ : state) benchmark::DoNotOptimize(decodeAll(archives));
  state.SetItemsProcessed(state.iterations() * qint64(archives.size()));
}
BENCHMARK(BM_Decode200000FolderMaps)->Unit(benchmark::kMillisecond);

// For comparison: libplist's parse alone of the same bytes (no keyed decoding at all).
void BM_LibplistParseOnly(benchmark::State& state) {
  registerOnce();
  const QByteArray bytes = folderMap(2, 7);
  for (auto _ : state) {
    plist_t p = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &p);
    benchmark::DoNotOptimize(p);
    plist_free(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibplistParseOnly);

void BM_EncodeFolderMap(benchmark::State& state) {
  registerOnce();
  for (auto _ : state) benchmark::DoNotOptimize(folderMap(2, 7));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeFolderMap);

// The median over several passes of the 200,000 start-up archives, per archive.
double medianDecodeMicros() {
  registerOnce();
  const auto& archives = startupArchives();
  std::vector<double> perArchive;
  for (int pass = 0; pass < 9; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(decodeAll(archives));
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    perArchive.push_back(took.count() / double(archives.size()));
  }
  std::sort(perArchive.begin(), perArchive.end());
  return perArchive[perArchive.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("archive_decode_us: %.3f\n", medianDecodeMicros());
  return 0;
}
