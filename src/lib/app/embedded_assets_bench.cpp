// Serving a file of about 1.5 MiB from the embedded catalog: its first request, which decodes it,
// against every later one, which shares the kept copy.

#include <benchmark/benchmark.h>

#include "app/embedded_assets_fixture.h"

namespace halyx {
namespace {

void BM_AssetFirstRequest(benchmark::State& state) {
  testing::AssetFixture fixture;
  fixture.add("/assets/app.js", testing::large_text(std::size_t{3} << 19));
  for (auto _ : state) {
    const AssetCatalog catalog = fixture.catalog();
    benchmark::DoNotOptimize(catalog.serve("/assets/app.js"));
  }
}
BENCHMARK(BM_AssetFirstRequest)->Unit(benchmark::kMicrosecond);

void BM_AssetLaterRequest(benchmark::State& state) {
  testing::AssetFixture fixture;
  fixture.add("/assets/app.js", testing::large_text(std::size_t{3} << 19));
  const AssetCatalog catalog = fixture.catalog();
  (void)catalog.serve("/assets/app.js");
  for (auto _ : state) benchmark::DoNotOptimize(catalog.serve("/assets/app.js"));
}
BENCHMARK(BM_AssetLaterRequest)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace halyx
