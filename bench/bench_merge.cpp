// Mail merge as "/SAVE" runs it: read the command file, run the reader, write the merged
// template. Input: a 2,000-line template, 1,000 variables, 50,000 rows of a 5-line block.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "sender/CommandReader.h"

namespace {

constexpr int kTemplateLines = 2000;
constexpr int kVariables = 1000;
constexpr int kRows = 50000;  // the reference size; 25,000 and 100,000 show the growth

struct Input {
  std::string Dir, Template, Commands, Output;
};

// The process id keeps runs at the same time apart, and stays fixed within one run, so main can
// build the same path again to remove it.
std::string BenchDir() {
  return std::filesystem::temp_directory_path() / ("qor_bench_merge_" + std::to_string(getpid()));
}

Input MakeInput(int rows) {
  Input in;
  in.Dir = BenchDir() + "/" + std::to_string(rows);
  std::filesystem::create_directories(in.Dir);
  in.Template = in.Dir + "/invoice.htm";
  in.Commands = in.Dir + "/merge.txt";
  in.Output = in.Dir + "/out.htm";

  std::ofstream t(in.Template, std::ios::binary);
  t << "<html><body>\r\n<table>\r\n<!--?BLOCK ROW?-->\r\n";
  t << "<tr><td><?ITEM?></td>\r\n<td><?QTY?></td>\r\n<td>&lt;?PRICE?&gt;</td>\r\n"
       "<td><?V7?> <?V42?></td>\r\n</tr>\r\n";
  t << "<!--?ENDBLOCK?-->\r\n<!--?PASTE ROWS?-->\r\n</table>\r\n";
  for (int i = 8; i < kTemplateLines; ++i)
    t << "<p class=\"l" << i << "\">Line " << i << ": <?V" << (i % kVariables) << "?> and <? v"
      << ((i * 7) % kVariables) << " ?></p>\r\n";
  t << "</body></html>\r\n";

  std::ofstream c(in.Commands, std::ios::binary);
  c << "<EMAIL TYPE=HTML>\r\n<TEMPLATE FILE=\"" << in.Template << "\">\r\n";
  for (int v = 0; v < kVariables; ++v) c << "<VAR V" << v << "=\"value number " << v << "\">\r\n";
  // Four command lines a row, the values ahead of the BLOCK that follows them: row 20 gives "Item
  // 20", QTY 3 and PRICE 20.50.
  for (int r = 0; r < rows; ++r)
    c << "<VAR ITEM=\"Item " << r << "\">\r\n<VAR QTY=" << (r % 17) << ">\r\n<VAR PRICE=\""
      << r % 100 << ".50\">\r\n<BLOCK ROW ROWS>\r\n";
  // Both streams close on return, which flushes them before the benchmark opens the files.
  return in;
}

void BM_MergeAndSave(benchmark::State& state) {
  const Input in = MakeInput(static_cast<int>(state.range(0)));
  std::size_t lines = 0;
  for (auto _ : state) {
    // Fresh objects for each pass, so no merged lines carry over; building and destroying them is
    // part of the measured time.
    qor::TMessageFields fields;
    qor::TTokenState tokens;
    qor::TCommandReader reader(fields, tokens);
    fields.Reset();
    fields.CommandLines.LoadFromFile(in.Commands);
    reader.ReadCommandFile();
    fields.TemplateLines.SaveToFile(in.Output);
    lines = fields.TemplateLines.Count();
    reader.FreeBlocks();
  }
  rusage ru{};
  // The peak covers the whole process and never falls, so the sizes below run in ascending order;
  // otherwise a small run would report a larger one's peak.
  getrusage(RUSAGE_SELF, &ru);
  state.counters["out_lines"] = static_cast<double>(lines);
  state.counters["peak_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_MergeAndSave)
    ->Arg(kRows / 2)
    ->Arg(kRows)
    ->Arg(kRows * 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing after the results are printed.
  std::filesystem::remove_all(BenchDir(), ec);
  return 0;
}
