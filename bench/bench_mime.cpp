// Throughput of the attachment and body encoders, as the send loop drives them: base64 chunks
// streamed from a file opened with a 4096-byte buffer, and quoted-printable lines cut from text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "smtp/MimeEncode.h"
#include "smtp/MimeFile.h"

namespace {

constexpr std::size_t kFileBytes = 50u << 20;  // a 50 MiB attachment

std::string gCreated;  // removed at exit

const std::string& AttachmentPath() {
  static const std::string path = [] {
    std::string p = "/tmp/qor_bench_mime_" + std::to_string(getpid()) + ".bin";
    std::ofstream f(p, std::ios::binary);
    std::mt19937 gen(1);
    std::string block(1 << 20, '\0');
    for (std::size_t done = 0; done < kFileBytes; done += block.size()) {
      for (char& c : block) c = static_cast<char>(gen());
      f.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    gCreated = p;
    return p;
  }();
  return path;
}

void BM_EncodeFileBase64Chunk(benchmark::State& state) {
  const std::string& path = AttachmentPath();
  std::size_t out = 0;
  for (auto _ : state) {
    std::ifstream f(path, std::ios::binary);
    char buf[4096];
    f.rdbuf()->pubsetbuf(buf, sizeof buf);
    bool more = true;
    while (more) out += qor::EncodeFileBase64Chunk(f, more).size();
  }
  benchmark::DoNotOptimize(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_EncodeFileBase64Chunk)->Unit(benchmark::kMillisecond);

void BM_EncodeQuotedPrintableLine(benchmark::State& state) {
  // Mostly Latin text with accents, punctuation and line ends, like an HTML part.
  std::string text;
  const char* words[] = {"message ", "caf\xE9 ", "r\xE9sum\xE9, ", "=total ", "<p>\r\n", "\tend. "};
  std::mt19937 gen(2);
  while (text.size() < (8u << 20)) text += words[gen() % 6];
  std::size_t out = 0;
  for (auto _ : state) {
    std::size_t pos = 0;
    while (pos < text.size())
      out += qor::EncodeQuotedPrintableLine(text, {.MaxLength = 75, .CodePage = 28591}, pos).size();
  }
  benchmark::DoNotOptimize(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EncodeQuotedPrintableLine)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!gCreated.empty()) std::remove(gCreated.c_str());
  return 0;
}
