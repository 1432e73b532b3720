// Speed and ratio of the PPM codec at each compression mode on generated document text, with zlib
// (level 6) and bzip2 (900 KB blocks) on the same text for comparison. Throughput is reported
// against the uncompressed size in both directions; "ratio" is compressed size / original size.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/codec/ppm_codec.h"

namespace estampo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// About 2 MB of French and English text as business documents hold it: stock sentences with
// changing names and figures, free prose whose words follow a skewed frequency law, and invoice
// lines that repeat their layout.
const Bytes& Corpus() {
  // The immediately invoked lambda fills a function-local static, so the corpus is generated on
  // the first call only and every benchmark reads the same bytes; the fixed seed keeps it
  // identical between runs.
  static const Bytes corpus = [] {
    // Words are ordered from most to least likely, since the draw below weights them by position;
    // some escaped entries are split into adjacent literals, which the compiler joins, so that a
    // \x escape does not swallow a following letter that is also a hex digit.
    const std::vector<std::string> words = {"le",
                                            "de",
                                            "la",
                                            "the",
                                            "et",
                                            "of",
                                            "and",
                                            "\xC3\xA0",
                                            "les",
                                            "to",
                                            "des",
                                            "a",
                                            "en",
                                            "is",
                                            "du",
                                            "in",
                                            "pour",
                                            "for",
                                            "une",
                                            "que",
                                            "est",
                                            "on",
                                            "par",
                                            "with",
                                            "facture",
                                            "invoice",
                                            "client",
                                            "customer",
                                            "montant",
                                            "amount",
                                            "livraison",
                                            "delivery",
                                            "date",
                                            "paiement",
                                            "payment",
                                            "devis",
                                            "quote",
                                            "commande",
                                            "order",
                                            "article",
                                            "item",
                                            "prix",
                                            "price",
                                            "total",
                                            "remise",
                                            "discount",
                                            "soci\xC3\xA9t\xC3\xA9",
                                            "company",
                                            "adresse",
                                            "address",
                                            "r\xC3\xA9"
                                            "f\xC3\xA9rence",
                                            "reference",
                                            "d\xC3\xA9j\xC3\xA0",
                                            "\xC3\xA9t\xC3\xA9",
                                            "tr\xC3\xA8s",
                                            "report",
                                            "rapport",
                                            "page",
                                            "imprim\xC3\xA9",
                                            "printed",
                                            "document",
                                            "sign\xC3\xA9",
                                            "signed",
                                            "conditions",
                                            "terms",
                                            "g\xC3\xA9n\xC3\xA9rales",
                                            "general",
                                            "validit\xC3\xA9",
                                            "validity",
                                            "mois",
                                            "month",
                                            "jours",
                                            "days",
                                            "quantit\xC3\xA9",
                                            "quantity",
                                            "unit\xC3\xA9",
                                            "unit",
                                            "taxe",
                                            "tax",
                                            "fran\xC3\xA7"
                                            "ais",
                                            "english",
                                            "stock",
                                            "entrep\xC3\xB4t",
                                            "warehouse",
                                            "transport",
                                            "carrier",
                                            "num\xC3\xA9ro",
                                            "number",
                                            "compte",
                                            "account",
                                            "banque",
                                            "bank",
                                            "\xC3\xA9"
                                            "ch\xC3\xA9"
                                            "ance",
                                            "due",
                                            "retard",
                                            "late",
                                            "int\xC3\xA9r\xC3\xAAts",
                                            "interest",
                                            "l\xC3\xA9gal",
                                            "legal"};
    std::mt19937 rng(2026);
    // Zipf-like: the k-th word is drawn with weight 1 / (k + 1).
    std::vector<double> weights;
    // With these weights the first word comes out twice as often as the second and three times as
    // often as the third; discrete_distribution normalizes them, so they need not sum to 1.
    for (std::size_t k = 0; k < words.size(); ++k) weights.push_back(1.0 / (k + 1.0));
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::string text;
    // Counts invoice lines so that each gets the next reference: the first is REF-10001.
    int line = 0;
    // Sentence openings that each end where a name from the list below is appended, followed by a
    // day/month suffix.
    const std::vector<std::string> stock = {
        "Nous vous remercions de votre commande du ",
        "Thank you for your order of ",
        "Le paiement est d\xC3\xBB \xC3\xA0 trente jours fin de mois, sauf accord contraire ",
        "Payment is due thirty days after the invoice date unless agreed otherwise with ",
        "En cas de retard, des int\xC3\xA9r\xC3\xAAts au taux l\xC3\xA9gal seront "
        "appliqu\xC3\xA9s par ",
        "Please find enclosed the delivery note signed by ",
        "Veuillez trouver ci-joint le bon de livraison sign\xC3\xA9 par ",
        "This quote remains valid for three months from its date, as stated by "};
    const std::vector<std::string> names = {"Dupont & Fils", "Martin SARL",    "Acme Ltd",
                                            "Leroy et Cie",  "Smith Brothers", "Garnier SA"};
    // Generates until the text reaches 2u << 20 = 2 097 152 bytes; the last line can run past
    // that, and the final size is the one every benchmark reports against.
    while (text.size() < (2u << 20)) {
      // Each pass picks one kind of line: a stock sentence with chance 1/3, an invoice line with
      // chance 2/3 × 1/3 = 2/9, and prose with the remaining 4/9.
      if (rng() % 3 == 0) {
        text += stock[rng() % stock.size()] + names[rng() % names.size()] + ", le " +
                std::to_string(1 + rng() % 28) + "/" + std::to_string(1 + rng() % 12) + "/2026.\n";
        continue;
      }
      if (rng() % 3 == 0) {
        ++line;
        // Invoice lines keep one layout with two drawn words, a quantity of 1 to 40 and a price
        // whose integer part is 0 to 899 and whose decimals are 10 to 99, e.g. 417,35, so the
        // fixed parts repeat while the figures change.
        text += "REF-" + std::to_string(10000 + line) + "  " + words[pick(rng)] + " " +
                words[pick(rng)] + "  qt\xC3\xA9 " + std::to_string(1 + rng() % 40) + "  PU " +
                std::to_string(rng() % 900) + "," + std::to_string(10 + rng() % 90) + " EUR\n";
        continue;
      }
      // Prose sentences hold 6 to 20 words.
      const int length = 6 + static_cast<int>(rng() % 15);
      for (int i = 0; i < length; ++i) {
        std::string word = words[pick(rng)];
        // Capitalizes the first word by subtracting 32 from a lowercase ASCII first byte; a word
        // starting with any other byte, escaped ones included, is left as it is.
        if (i == 0 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
        text += word;
        // Between words a comma and a space appear with chance 1/9, otherwise a single space; the
        // last word closes the sentence with a period and a newline.
        text += i + 1 < length ? (rng() % 9 == 0 ? ", " : " ") : ".\n";
      }
    }
    return Bytes(text.begin(), text.end());
  }();
  return corpus;
}

// Both figures use the corpus size as actually generated, not the 2 MiB target: e.g. 524 288
// packed bytes of 2 097 152 give a ratio of 0.25.
void Report(benchmark::State& state, std::size_t packed_size) {
  const Bytes& corpus = Corpus();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
  state.counters["ratio"] = static_cast<double>(packed_size) / static_cast<double>(corpus.size());
}

void BM_PpmCompress(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  std::size_t packed_size = 0;
  for (auto _ : state) {
    const Bytes packed = PpmCompress(Corpus(), mode);
    // packed_size holds the last iteration's result for the ratio counter.
    packed_size = packed.size();
    benchmark::DoNotOptimize(packed.data());
  }
  Report(state, packed_size);
}

void BM_PpmDecompress(benchmark::State& state) {
  // Compresses once, outside the timed loop, at the mode under test; each iteration decodes the
  // same packed bytes, with the corpus size passed as PpmDecompress's second argument.
  const Bytes packed = PpmCompress(Corpus(), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const Bytes restored = PpmDecompress(packed, Corpus().size());
    // A result of any other length marks the run with an error.
    if (restored.size() != Corpus().size()) state.SkipWithError("size mismatch");
    benchmark::DoNotOptimize(restored.data());
  }
  Report(state, packed.size());
}

Bytes ZlibCompress(const Bytes& data) {
  // compressBound gives the worst-case output size for this input, so compress2 cannot run out of
  // room; it then sets size to the bytes actually written, and resize trims the buffer to them.
  uLongf size = compressBound(data.size());
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), data.size(), 6) != Z_OK) {
    throw std::runtime_error("zlib failed");
  }
  out.resize(size);
  return out;
}

Bytes Bzip2Compress(const Bytes& data) {
  // bzip2 output fits in the input size plus 1% plus 600 bytes, so this capacity is enough; size
  // is in-out, holding the capacity on entry and the packed length on return.
  auto size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  Bytes out(size);
  // After the input length come verbosity 0 and work factor 0, which selects the library's
  // default; the const_cast is needed because the library takes a non-const source pointer.
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                               const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                               static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2 failed");
  }
  out.resize(size);
  return out;
}

void BM_ZlibCompress(benchmark::State& state) {
  std::size_t packed_size = 0;
  for (auto _ : state) {
    const Bytes packed = ZlibCompress(Corpus());
    packed_size = packed.size();
    benchmark::DoNotOptimize(packed.data());
  }
  Report(state, packed_size);
}

void BM_ZlibDecompress(benchmark::State& state) {
  const Bytes packed = ZlibCompress(Corpus());
  // The output buffer is allocated once at the corpus size, outside the timing, so each iteration
  // measures decoding only.
  Bytes out(Corpus().size());
  for (auto _ : state) {
    // uncompress treats size as in-out, replacing the capacity with the bytes written, so it is
    // reset to the full buffer before every call.
    uLongf size = out.size();
    if (uncompress(out.data(), &size, packed.data(), packed.size()) != Z_OK) {
      state.SkipWithError("zlib failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, packed.size());
}

void BM_Bzip2Compress(benchmark::State& state) {
  std::size_t packed_size = 0;
  for (auto _ : state) {
    const Bytes packed = Bzip2Compress(Corpus());
    packed_size = packed.size();
    benchmark::DoNotOptimize(packed.data());
  }
  Report(state, packed_size);
}

void BM_Bzip2Decompress(benchmark::State& state) {
  Bytes packed = Bzip2Compress(Corpus());
  Bytes out(Corpus().size());
  for (auto _ : state) {
    // Reset in each iteration for the same reason as in the zlib loop: the call overwrites size
    // with the decompressed length.
    auto size = static_cast<unsigned>(out.size());
    // The trailing 0, 0 select the normal rather than the low-memory decompression mode and no
    // diagnostic output.
    if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                   reinterpret_cast<char*>(packed.data()),
                                   static_cast<unsigned>(packed.size()), 0, 0) != BZ_OK) {
      state.SkipWithError("bzip2 failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, packed.size());
}

// DenseRange(1, 9) registers every PPM mode from 1 to 9, each as its own benchmark.
BENCHMARK(BM_PpmCompress)->DenseRange(1, 9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PpmDecompress)->DenseRange(1, 9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Decompress)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace estampo
BENCHMARK_MAIN();
