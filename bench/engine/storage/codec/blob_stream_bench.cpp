// Compressing and decompressing a blob stream under each codec: a 1 MB text-like value in blocks
// of the default size, bytes per second of the value, and the stored size as a ratio.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "engine/storage/codec/compressed_blob_stream.h"
#include "engine/storage/record/field_storage.h"

namespace estampo {
namespace {

// Builds a value of exactly size bytes that is the same on every call: each draw adds one random
// byte with chance 1 in 5, otherwise one of the eight words, mixing repeats with noise; resize
// trims whatever the last word added past size.
std::vector<std::uint8_t> SampleValue(std::size_t size) {
  static const std::string words[] = {"Parametres ", "Agence ",     "ValeurChaine ", "0123 ",
                                      "fenetre ",    "coulissant ", "\r\n",          "PVC "};
  std::mt19937 rng(42);
  std::vector<std::uint8_t> out;
  while (out.size() < size) {
    if (rng() % 5 == 0) {
      out.push_back(static_cast<std::uint8_t>(rng()));
    } else {
      const std::string& w = words[rng() % 8];
      out.insert(out.end(), w.begin(), w.end());
    }
  }
  out.resize(size);
  return out;
}

constexpr std::size_t kValueSize = 1 << 20;

// Takes the codec from the benchmark arguments: range(0) is the algorithm and range(1) its mode,
// in the pairs that Codecs registers.
TABSBLOBDescriptor Descriptor(const benchmark::State& state) {
  TABSBLOBDescriptor d;
  d.BlockSize = kDefaultBLOBBlockSize;
  d.CompressionAlgorithm = static_cast<std::uint8_t>(state.range(0));
  d.CompressionMode = static_cast<std::uint8_t>(state.range(1));
  return d;
}

void BM_Compress(benchmark::State& state) {
  const std::vector<std::uint8_t> value = SampleValue(kValueSize);
  std::size_t stored = 0;
  for (auto _ : state) {
    // The descriptor is rebuilt inside the timed loop; stored keeps only the last iteration's
    // encoded size for the stored/value counter.
    TABSBLOBDescriptor d = Descriptor(state);
    stored = TABSCompressedBLOBStream::Encode(value, d).size();
    benchmark::DoNotOptimize(stored);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kValueSize));
  state.counters["stored/value"] = double(stored) / double(kValueSize);
}

void BM_Decompress(benchmark::State& state) {
  const std::vector<std::uint8_t> value = SampleValue(kValueSize);
  TABSBLOBDescriptor d = Descriptor(state);
  // Encoding happens once, untimed; each iteration then opens a new stream over the same stored
  // bytes and reads the whole value back.
  const TABSByteBuffer stored = TABSCompressedBLOBStream::Encode(value, d);
  for (auto _ : state) {
    TABSCompressedBLOBStream stream(stored, d);
    benchmark::DoNotOptimize(stream.ReadAll());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kValueSize));
}

// Arguments: algorithm (acaNone, acaZLIB, acaBZIP, acaPPM), mode.
void Codecs(benchmark::internal::Benchmark* b) {
  // Registers nine argument pairs per benchmark: acaNone with mode 0, three zlib modes, two bzip2
  // modes and three PPM modes.
  b->ArgNames({"alg", "mode"});
  b->Args({acaNone, 0});
  for (int mode : {1, 6, 9}) b->Args({acaZLIB, mode});
  for (int mode : {1, 9}) b->Args({acaBZIP, mode});
  for (int mode : {1, 5, 9}) b->Args({acaPPM, mode});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Compress)->Apply(Codecs);
BENCHMARK(BM_Decompress)->Apply(Codecs);

}  // namespace
}  // namespace estampo

BENCHMARK_MAIN();
