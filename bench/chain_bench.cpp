// The menu in a pseudo-terminal: the time of one chain hop (from the Enter of a
// menu reply to the first screen of the started program), and the bytes sent to
// the terminal to draw the menu and to echo one typed key.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/pty_screen.h"
#include "support/temp_folder.h"

namespace {

using meridot::test::PtyScreen;
using meridot::test::TempFolder;

std::string program(const char* name) { return std::string(MERIDOT_SUITE_DIR) + "/" + name; }

bool menuAsks(const PtyScreen& p) { return p.cursor() == std::make_pair(24, 55); }

void BM_ChainHop(benchmark::State& state) {
  TempFolder folder(false);
  folder.linkPrograms();
  for (auto _ : state) {
    PtyScreen pty(program("MERIDOT.EXE"), folder.path().string(), {"MERIDOT_PRINTER=/dev/null"});
    if (!pty.waitFor(menuAsks)) state.SkipWithError("menu not shown");
    pty.settle(20);
    auto start = std::chrono::steady_clock::now();
    pty.send("3\r");
    if (!pty.waitForText("Quel fichier", 5000)) state.SkipWithError("analysis not started");
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_ChainHop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_MenuAndEchoBytes(benchmark::State& state) {
  TempFolder folder(false);
  folder.linkPrograms();
  std::size_t menuBytes = 0, echoBytes = 0;
  for (auto _ : state) {
    PtyScreen pty(program("MERIDOT.EXE"), folder.path().string());
    if (!pty.waitFor(menuAsks)) state.SkipWithError("menu not shown");
    pty.settle(50);
    menuBytes = pty.bytesReceived();
    pty.resetBytesReceived();
    pty.send("9");
    pty.waitFor([](const PtyScreen& p) { return p.cursor().second == 56; });
    pty.settle(50);
    echoBytes = pty.bytesReceived();
  }
  state.counters["menu_bytes"] = static_cast<double>(menuBytes);
  state.counters["echo_bytes"] = static_cast<double>(echoBytes);
}
BENCHMARK(BM_MenuAndEchoBytes)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
