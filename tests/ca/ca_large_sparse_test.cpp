// meridot-ca's sparse path on generated document x term tables, the largest
// 20,000 x 50,000 with about 3 million non-zeros: its first 10 singular values
// agree to 1e-8 with those RSpectra found over an operator that never makes the
// table dense (tests/peers/ca/make_large_sparse.R wrote them with the table's
// parameters). The tables are made again here by the same generator, so
// neither R nor the table files are needed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <numeric>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ca_json.h"
#include "support/ca_tables.h"
#include "support/temp_folder.h"
#include "support/timed_process.h"

namespace {

namespace tables = meridot::tables;

struct PeerValues {
  std::string table;
  std::int64_t nonZeros = -1;
  double total = -1;
  std::vector<double> singularValues;
};

PeerValues readPeerValues(const std::string& path) {
  PeerValues v;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "table") std::getline(words >> std::ws, v.table);
    else if (key == "nonzeros") words >> v.nonZeros;
    else if (key == "total") words >> v.total;
    else if (key == "sv") {
      int factor = 0;
      double value = 0;
      if (words >> factor >> value && factor == static_cast<int>(v.singularValues.size()) + 1)
        v.singularValues.push_back(value);
    }
  }
  return v;
}

const std::string kProgram = std::string(MERIDOT_COMPANION_DIR) + "/meridot-ca";

struct Case {
  std::int64_t nonZeros;
  const char* peerValues;  // in tests/peers/ca
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.nonZeros << " non-zeros"; }

class CaSparseAgreement : public ::testing::TestWithParam<Case> {};

TEST_P(CaSparseAgreement, FirstTenSingularValuesAgreeWithRSpectra) {
  if (access(kProgram.c_str(), X_OK) != 0) GTEST_SKIP() << kProgram << " is not built";
#if defined(__SANITIZE_ADDRESS__)
  // Unoptimized and instrumented, the program alone takes about a minute and a
  // half on the 3-million-entry table: under the sanitizers the smaller table
  // goes through the same path.
  if (GetParam().nonZeros > 1000000) GTEST_SKIP() << "the large table runs in the optimized build";
#endif
  const std::string path = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/ca/" + GetParam().peerValues;
  const PeerValues peer = readPeerValues(path);
  ASSERT_EQ(peer.singularValues.size(), 10u) << path;
  const tables::SparseParams params = tables::documentTermParams(GetParam().nonZeros);
  // The table R analysed is the one made here: same parameters, same cells.
  ASSERT_EQ(peer.table, tables::describe(params));
  const tables::SparseTable table = tables::sparseTable(params);
  ASSERT_EQ(table.nonZeros(), peer.nonZeros);
  ASSERT_EQ(std::accumulate(table.count.begin(), table.count.end(), 0.0), peer.total);

  meridot::test::TempFolder folder(false);
  const std::string mtx = (folder.path() / "table.mtx").string();
  const std::string json = (folder.path() / "results.json").string();
  const std::string errors = (folder.path() / "errors.txt").string();
  ASSERT_TRUE(tables::writeMatrixMarket(table, mtx));
  const auto run = meridot::test::runProcess(
      {kProgram, "-q", "--dims", "10", "--method=sparse", "--json", json, mtx}, "", errors);
  ASSERT_TRUE(run.ok()) << "exit " << run.exitStatus << ", signal " << run.signal << ": "
                        << folder.read("errors.txt");
  const std::vector<double> ours = meridot::test::singularValuesFromJson(folder.read("results.json"));
  ASSERT_GE(ours.size(), 10u) << folder.read("results.json").substr(0, 400);
  for (std::size_t k = 0; k < 10; ++k)
    EXPECT_NEAR(ours[k], peer.singularValues[k], 1e-8 * peer.singularValues[k]) << "factor " << k + 1;
}

// 20,000 x 50,000 with 3 million non-zeros, and 3,651 x 9,129 with 100,000.
INSTANTIATE_TEST_SUITE_P(Tables, CaSparseAgreement,
                         ::testing::Values(Case{3000000, "large-sparse-sv.txt"}, Case{100000, "small-sparse-sv.txt"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return "NonZeros" + std::to_string(info.param.nonZeros);
                         });

// The generator the agreement rests on: the same seed gives the same cells,
// rows are in column order, no row or column is empty, and the column totals
// fall from the first terms to the last as a Zipf-like law has them.
TEST(CaSparseTables, GeneratedDocumentTermTables) {
  tables::SparseParams p = tables::documentTermParams(100000);
  const tables::SparseTable a = tables::sparseTable(p);
  const tables::SparseTable b = tables::sparseTable(p);
  EXPECT_EQ(a.col, b.col);
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.rowStart, b.rowStart);
  ASSERT_EQ(a.rowStart.size(), static_cast<std::size_t>(a.rows) + 1);
  EXPECT_NEAR(static_cast<double>(a.nonZeros()), 1e5, 0.05 * 1e5);

  std::vector<std::int64_t> colTotal(a.cols, 0);
  for (int i = 0; i < a.rows; ++i) {
    ASSERT_LT(a.rowStart[i], a.rowStart[i + 1]) << "empty row " << i;
    for (std::int64_t k = a.rowStart[i]; k < a.rowStart[i + 1]; ++k) {
      ASSERT_GT(a.count[k], 0);
      if (k > a.rowStart[i]) {
        ASSERT_LT(a.col[k - 1], a.col[k]) << "row " << i;
      }
      colTotal[a.col[k]] += a.count[k];
    }
  }
  for (int j = 0; j < a.cols; ++j) ASSERT_GT(colTotal[j], 0) << "empty column " << j;
  auto block = [&](int from, int to) { return std::accumulate(colTotal.begin() + from, colTotal.begin() + to, 0.0); };
  // Weights 1/(j + 3.7): the first 100 terms weigh about as much as the next 1,000.
  const double head = block(0, 100), next = block(100, 1100), tail = block(a.cols - 1000, a.cols);
  EXPECT_GT(head, 0.5 * next);
  EXPECT_GT(next, 5 * tail);

  p.seed += 1;
  EXPECT_NE(tables::sparseTable(p).col, a.col);
}

}  // namespace
