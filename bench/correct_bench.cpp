// One correction of a 126 x 126 table with BRISKEL1's dialogue, in-process:
// the load, the change, the rewrite of the whole file (put in place on the
// disk) and the end of the run. Also the enlargement of the same table by one
// row with OGMEN2, for comparison.
#include <benchmark/benchmark.h>

#include <string>

#include "common/console.h"
#include "common/runtime.h"
#include "correct/briskel1.h"
#include "extend/ogmen2.h"
#include "support/test_console.h"
#include "support/scripted_keys.h"
#include "support/temp_folder.h"

namespace {

using namespace meridot;

// A 126 x 126 table in the stacked form, values of a few digits.
std::string bigTable() {
  std::string out = " 126 \r\n 126 \r\n";
  for (int k = 0; k < 126 * 126; ++k) out += " " + std::to_string(k % 997) + " \r\n";
  return out;
}

// Runs one dialogue with the replies typed in advance; true when it ended by
// starting the menu.
bool runDialogue(Console& con, void (*body)(Console&), test::ScriptedKeys& keys,
                 const std::string& typed) {
  con.files.abandonAll();
  con.screen.clear();
  con.keyboard.keptKey.reset();
  keys.keys.clear();
  keys.type(typed);
  con.keyboard.keys = &keys;
  try {
    body(con);
  } catch (const test::ChainedTo&) {
    return true;
  } catch (...) {
    con.files.abandonAll();
  }
  return false;
}

void BM_CorrectOneValue126x126(benchmark::State& state) {
  test::TempFolder folder;
  folder.write("BIG.MAT", bigTable());
  Console con;
  con.chain = &test::throwingChain;
  test::ScriptedKeys keys;
  int k = 0;
  for (auto _ : state) {
    // Reply "n" to both listings: the time is that of loading and rewriting.
    std::string typed = "BIG\rn\r63\r63,64\r" + std::to_string(++k) + "\rn\rn\r";
    if (!runDialogue(con, briskel1, keys, typed)) state.SkipWithError("the correction did not end");
  }
}
BENCHMARK(BM_CorrectOneValue126x126)->Unit(benchmark::kMillisecond);

void BM_AddOneRowTo126x126(benchmark::State& state) {
  test::TempFolder folder;
  const std::string table = bigTable();
  Console con;
  con.chain = &test::throwingChain;
  test::ScriptedKeys keys;
  std::string typed = "BIG\rO\r1\r";
  for (int j = 0; j < 126; ++j) typed += "5\r";
  typed += "N\r";
  for (auto _ : state) {
    state.PauseTiming();
    folder.write("BIG.MAT", table);
    state.ResumeTiming();
    if (!runDialogue(con, ogmen2, keys, typed)) state.SkipWithError("the extension did not end");
  }
}
BENCHMARK(BM_AddOneRowTo126x126)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
