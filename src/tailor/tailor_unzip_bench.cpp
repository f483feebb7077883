// Expanding a 2000-file, 200 MiB archive, against Info-ZIP's unzip on the same archive.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zip.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "tailor/tailor_unzip.h"
#include "testing/app_data_folder.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;

// With 2000 files the archive stays under the 4000-entry cap, so every file should come out.
constexpr int k_files = 2000;
// The integer division gives 104,857 bytes a file, 209,714,000 in all, a little under 200 MiB and
// well within the entry and total caps.
constexpr std::size_t k_file_bytes = 200 * 1024 * 1024 / k_files;

// `folder` must stay the first member: `temp` is initialised from it, and members are built in the
// order they are declared.
struct Fixture {
  testing::TempFolder folder;
  fs::path temp = folder.path(), archive;
  std::vector<std::string> contents;
  Fixture() {
    if (temp.empty()) std::abort();
    ::setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
    archive = temp / "bench.zip";
    // Text-like data: words drawn at random, so it deflates about as documents do.
    static const char* words[] = {"mission ", "plan ", "report ", "quarter ", "invoice ", "\n", "42 ",      "tailor ",
                                  "the ",     "of ",   "and ",    "2024-05 ", "total ",   ", ", "customer "};
    // The fixed seed gives the same data on each run, so timings can be compared between runs.
    std::mt19937 random(7);
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // Sized once, before any buffer is handed out.
    contents.resize(k_files);
    for (int i = 0; i < k_files; ++i) {
      std::string& data = contents[static_cast<std::size_t>(i)];
      while (data.size() < k_file_bytes) data += words[random() % std::size(words)];
      // The last word drawn may run past the size, so the text is cut to the exact length.
      data.resize(k_file_bytes);
      // libzip does not copy the buffer (the last argument leaves ownership here) and reads it in
      // zip_close, so `contents` must stay unchanged until then.
      zip_source_t* source = zip_source_buffer(zip, data.data(), data.size(), 0);
      const auto index = zip_file_add(zip, fmt::format("docs/{:02}/file{:04}.txt", i % 50, i).c_str(), source, 0);
      zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    }
    if (zip_close(zip) != 0) std::abort();
  }
};

Fixture& fixture() {
  // Built on first use and shared, so both benchmarks read the same archive and its creation falls
  // outside the timed loops.
  static Fixture instance;
  return instance;
}

void BM_ExpandArchive(benchmark::State& state) {
  auto& f = fixture();
  TailorRoots roots;
  // The archive must lie under an allowed root, or expand_archive refuses to read it.
  roots.add(f.temp);
  for (auto _ : state) {
    // The id is the same for each iteration, so after the first one the destination folder already
    // exists.
    auto result = expand_archive({f.archive.string(), "bench", {}, {}}, roots);
    if (!result || result->files.size() != k_files) state.SkipWithError("expansion failed");
  }
  // Throughput counts expanded bytes, not compressed ones.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * k_files * k_file_bytes);
}

void BM_InfoZipUnzip(benchmark::State& state) {
  auto& f = fixture();
  // With -o unzip overwrites the previous iteration's files; without it the second iteration would
  // stop to ask.
  const std::string command =
      fmt::format("unzip -q -o '{}' -d '{}'", f.archive.string(), (f.temp / "infozip").string());
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * k_files * k_file_bytes);
}

BENCHMARK(BM_ExpandArchive)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_InfoZipUnzip)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace halyx
