// Cost of the stored folder map through the store's own codec: every stored message carries a
// small archived folder map (one to three uid/flags records), decoded once per message when the
// store loads and written again whenever its folders or flags change. The general keyed-archive
// coder on the same maps is the anchor.
#include "model/UidFlags.h"
#include "platform/foundation/KeyedArchive.h"

#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

using namespace skylark;

namespace {

FolderUidMap folderMapOf(int entries, qint64 seed) {
  FolderUidMap map;
  for (int i = 0; i < entries; ++i) map.insert(qint64(1 + i * 5), UidFlags::make(100000 + seed * 3 + i, i == 0 ? 2 : 6));
  return map;
}

QByteArray folderMap(int entries, qint64 seed) { return ArchiveFolderUids(folderMapOf(entries, seed)); }

const std::vector<FolderUidMap>& startupMaps() {
  static std::vector<FolderUidMap> all = [] {
    std::vector<FolderUidMap> v;
    v.reserve(200000);
    for (int i = 0; i < 200000; ++i) v.push_back(folderMapOf(1 + i % 3, i));
    return v;
  }();
  return all;
}

const std::vector<QByteArray>& startupArchives() {
  static std::vector<QByteArray> all = [] {
    std::vector<QByteArray> v;
    v.reserve(200000);
    for (const FolderUidMap& m : startupMaps()) v.push_back(ArchiveFolderUids(m));
    return v;
  }();
  return all;
}

template <class Decode>
qint64 decodeAll(const std::vector<QByteArray>& archives, Decode decode) {
  qint64 sum = 0;
  for (const QByteArray& a : archives) {
    const FolderUidsRead read = decode(a);
    for (const UidFlagsPtr& v : read.map) sum += v->uid();
  }
  return sum;
}

template <class Encode>
qint64 encodeAll(const std::vector<FolderUidMap>& maps, Encode encode) {
  qint64 sum = 0;
  for (const FolderUidMap& m : maps) sum += encode(m).size();
  return sum;
}

void BM_DecodeFolderMap(benchmark::State& state) {
  const QByteArray bytes = folderMap(int(state.range(0)), 7);
  for (auto _ : state) benchmark::DoNotOptimize(UnarchiveFolderUids(bytes));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeFolderMap)->Arg(1)->Arg(2)->Arg(3);

void BM_DecodeFolderMapWithCoder(benchmark::State& state) {
  const QByteArray bytes = folderMap(int(state.range(0)), 7);
  for (auto _ : state) benchmark::DoNotOptimize(UnarchiveFolderUidsWithCoder(bytes));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeFolderMapWithCoder)->Arg(1)->Arg(2)->Arg(3);

// Straight into a record's entries, as the store's load reads them.
void BM_DecodeFolderEntries(benchmark::State& state) {
  const QByteArray bytes = folderMap(2, 7);
  for (auto _ : state) benchmark::DoNotOptimize(UnarchiveFolderEntries(bytes));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeFolderEntries);

void BM_Decode200000FolderMaps(benchmark::State& state) {
  const auto& archives = startupArchives();
  for (auto _ : state) benchmark::DoNotOptimize(decodeAll(archives, UnarchiveFolderUids));
  state.SetItemsProcessed(state.iterations() * qint64(archives.size()));
}
BENCHMARK(BM_Decode200000FolderMaps)->Unit(benchmark::kMillisecond);

// For comparison: libplist's parse alone of the same bytes (no keyed decoding at all).
void BM_LibplistParseOnly(benchmark::State& state) {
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
  const FolderUidMap map = folderMapOf(2, 7);
  for (auto _ : state) benchmark::DoNotOptimize(ArchiveFolderUids(map));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeFolderMap);

void BM_EncodeFolderMapWithCoder(benchmark::State& state) {
  const FolderUidMap map = folderMapOf(2, 7);
  for (auto _ : state) benchmark::DoNotOptimize(ArchiveFolderUidsWithCoder(map));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeFolderMapWithCoder);

// The calling thread's CPU time, so other programs on a shared machine do not count.
double threadCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// The best of several passes of the 200,000 start-up maps by thread CPU time, per map.
template <class Pass>
double bestMicros(Pass pass) {
  std::vector<double> perMap;
  for (int i = 0; i < 9; ++i) {
    const double start = threadCpuMicros();
    benchmark::DoNotOptimize(pass());
    perMap.push_back((threadCpuMicros() - start) / 200000.0);
  }
  return *std::min_element(perMap.begin(), perMap.end());
}

}  // namespace

int main(int argc, char** argv) {
  UidFlags::registerArchiving();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& archives = startupArchives();
  const auto& maps = startupMaps();
  std::printf("archive_decode_us: %.3f\n", bestMicros([&] { return decodeAll(archives, UnarchiveFolderUids); }));
  std::printf("archive_decode_coder_us: %.3f\n", bestMicros([&] { return decodeAll(archives, UnarchiveFolderUidsWithCoder); }));
  std::printf("archive_encode_us: %.3f\n", bestMicros([&] { return encodeAll(maps, ArchiveFolderUids); }));
  std::printf("archive_encode_coder_us: %.3f\n", bestMicros([&] { return encodeAll(maps, ArchiveFolderUidsWithCoder); }));
  return 0;
}
