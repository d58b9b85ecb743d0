// Single-cell counts as meridot-ca reads them: a 10x Genomics folder (genes x
// cells, transposed) and AnnData files in each layout anndata has written,
// made here, each read to the same cells x genes table as its .mtx, with its
// names; and what is not such a file refused, saying why.
#include <gtest/gtest.h>

#include <sstream>

#include "ca/cellfiles.h"
#include "ca/program.h"
#include "ca/table.h"
#include "companion/support.h"
#include "support/companion_fixtures.h"
#include "support/compressed_tables.h"
#include "support/temp_folder.h"

namespace meridot::ca {
namespace {

namespace fs = std::filesystem;
using test::gzipped;
using test::TempFolder;
using test::withoutTableLine;

// Seven cells x five genes; cell 4 and gene 3 without a count, so that the
// table holds only the lines with an entry; a cell given twice is summed.
const int cellCount = 7, geneCount = 5;
// Each entry is (cell, gene, count), numbered from 1 as a coordinate file numbers them. Cell 7 and
// gene 4 come twice, with 2 and 1, so a reader has to arrive at 3 there. Cell 6 gives gene 5
// before gene 1, so the entries are not sorted within a cell either.
const std::vector<std::tuple<int, int, int>> counts = {
    {1, 1, 5}, {1, 2, 3}, {1, 5, 1}, {2, 1, 2}, {2, 4, 7}, {3, 2, 4}, {3, 4, 1}, {3, 5, 6},
    {5, 1, 1}, {5, 2, 2}, {5, 4, 3}, {6, 5, 9}, {6, 1, 1}, {7, 2, 5}, {7, 4, 2}, {7, 4, 1}};
// One name for each line of the file, cell 4 without counts included: expectSameTable wants all
// seven back even where the table holds fewer rows.
const std::vector<std::string> cells = {"AAACCTG-1", "AAACGGG-1", "AAAGATG-1", "AAAGCAA-1", "AACTCAG-1", "AACTCCC-1", "AAGACCT-1"};
const std::vector<std::string> geneIds = {"ENSG01", "ENSG02", "ENSG03", "ENSG04", "ENSG05"};
// The last symbol holds a two-byte UTF-8 letter, so the comparisons of names also cover text
// outside ASCII.
const std::vector<std::string> geneSymbols = {"CD3E", "MS4A1", "NKG7", "LYZ", "G\xC3\xA8ne5"};

// The table as a coordinate file, cells x genes or (transposed) genes x cells.
std::string countsMtx(bool genesByCells) {
  std::ostringstream s;
  // The size line counts entries as written, the repeated one included: "7 5 16" for cells x
  // genes, "5 7 16" transposed.
  s << "%%MatrixMarket matrix coordinate integer general\n%\n"
    << (genesByCells ? geneCount : cellCount) << " " << (genesByCells ? cellCount : geneCount) << " " << counts.size() << "\n";
  // Only the first two fields change places: the entry {1, 2, 3} is written "1 2 3" for cells x
  // genes and "2 1 3" for genes x cells.
  for (auto [cell, gene, n] : counts) s << (genesByCells ? gene : cell) << " " << (genesByCells ? cell : gene) << " " << n << "\n";
  return s.str();
}

// What is given as after stands before the line feed, so "\r" makes lines that end with CR LF.
std::string lines(const std::vector<std::string>& names, const std::string& after = "") {
  std::string s;
  for (const std::string& n : names) s += n + after + "\n";
  return s;
}


// The table of the file's lines, whatever the table holds: its values at
// their numbers in the file.
Eigen::MatrixXd asInFile(const Table& t) {
  // Starting from zeros at the file's full size gives the lines that the table does not hold their
  // true value, so a sparse and a dense table can be compared with each other.
  Eigen::MatrixXd m = Eigen::MatrixXd::Zero(t.fileRows, t.fileColumns);
  // rowNumber and columnNumber turn a place in the table into the file's, from 0. With cell 4 not
  // held, the table's row 3 is the file's row 4, that is cell 5.
  for (std::ptrdiff_t i = 0; i < t.rows; ++i)
    for (std::ptrdiff_t j = 0; j < t.columns; ++j)
      m(t.rowNumber(i), t.columnNumber(j)) = t.sparse ? t.sparseCells.coeff(i, j) : t.dense(i, j);
  return m;
}

// The names are compared with the lists above and not with those of expected, because reference
// reads its table from the .mtx alone and gives the names only to the program.
void expectSameTable(const Table& read, const Table& expected, const std::vector<std::string>& genes) {
  EXPECT_EQ(read.fileRows, cellCount);
  EXPECT_EQ(read.fileColumns, geneCount);
  EXPECT_EQ(asInFile(read), asInFile(expected));
  EXPECT_EQ(read.rowNames, cells);
  EXPECT_EQ(read.columnNames, genes);
  if (read.sparse) {
    // Only the lines with an entry held, numbered as in the .mtx.
    EXPECT_EQ(read.rows, expected.rows);
    EXPECT_EQ(read.columns, expected.columns);
    EXPECT_EQ(read.rowNumbers, expected.rowNumbers);
    EXPECT_EQ(read.columnNumbers, expected.columnNumbers);
  }
}

test::ProgramResult ca(const std::vector<std::string>& args) { return test::runMeridotCa(args); }


// The cells x genes .mtx with its names, and meridot-ca's JSON of it.
struct Reference {
  Table table;
  std::string json;
};
// Besides its result this leaves cells.mtx, cells.names and genes.names in the folder, which
// makeH5ad hands to its script; it must therefore run before makeH5ad does.
Reference reference(const TempFolder& here, const std::vector<std::string>& genes) {
  here.write("cells.mtx", countsMtx(false));
  here.write("cells.names", lines(cells));
  here.write("genes.names", lines(genes));
  Reference r{readTable(here.path() / "cells.mtx"), ""};
  const auto run = ca({"cells.mtx", "--row-names", "cells.names", "--col-names", "genes.names", "--json", "cells.json", "-q"});
  // An EXPECT, since googletest's ASSERT macros return without a value and so cannot stand in a
  // function that returns a Reference.
  EXPECT_EQ(run.status, 0) << run.err;
  r.json = here.read("cells.json");
  return r;
}

TEST(TenxFolder, ReadAsTheCellsByGenesTableOfItsMatrix) {
  TempFolder here;
  struct Case {
    std::string what;
    bool compressed;
    std::string features;  // the file naming the genes
    std::vector<std::string> featureLines;
    // Asks for the genes by their ids: GeneNames::Ids in the direct call, --feature-ids on the
    // command line.
    bool ids;
  };
  // Three fields separated by tabs: the id, the symbol and the type of the feature. The v2 lines
  // below stop after the symbol.
  const std::vector<std::string> v3 = [] {
    std::vector<std::string> l;
    for (int g = 0; g < geneCount; ++g) l.push_back(geneIds[g] + "\t" + geneSymbols[g] + "\tGene Expression");
    return l;
  }();
  const std::vector<std::string> v2 = [] {
    std::vector<std::string> l;
    for (int g = 0; g < geneCount; ++g) l.push_back(geneIds[g] + "\t" + geneSymbols[g]);
    return l;
  }();
  // The cases vary the compression, the name of the features file and its number of fields. In the
  // last one the lines have a single field, so the ids are expected although symbols are asked
  // for.
  const Case cases[] = {
      {"Cell Ranger 3, compressed", true, "features.tsv", v3, false},
      {"Cell Ranger 3, the ids", true, "features.tsv", v3, true},
      {"Cell Ranger 3, plain", false, "features.tsv", v3, false},
      {"Cell Ranger 2: genes.tsv", false, "genes.tsv", v2, false},
      {"names alone", true, "features.tsv", geneIds, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string>& genes = c.ids || c.featureLines == geneIds ? geneIds : geneSymbols;
    const Reference expected = reference(here, genes);
    const fs::path folder = here.path() / "filtered_feature_bc_matrix";
    // Without this the files of the case before would stay: features.tsv.gz, say, beside the plain
    // features.tsv of the third case.
    fs::remove_all(folder);
    fs::create_directory(folder);
    // Opened as binary so that the gzip bytes and the CR LF line ends reach the file unchanged.
    auto put = [&](const std::string& name, const std::string& text) {
      std::ofstream(folder / (name + (c.compressed ? ".gz" : "")), std::ios::binary) << (c.compressed ? gzipped(text) : text);
    };
    put("matrix.mtx", countsMtx(true));
    put(c.features, lines(c.featureLines));
    // Cell Ranger's barcodes end with CR LF here, as some tools leave them.
    put("barcodes.tsv", lines(cells, "\r"));
    // Read once by the function itself, then below by the whole program. The equality of the row
    // names in here is what shows that the CR is taken off the barcodes; the searches in the CSV
    // files would pass with it.
    expectSameTable(readTenxFolder(folder, c.ids ? GeneNames::Ids : GeneNames::Symbols), expected.table, genes);
    // The folder is given with a slash at its end, and the names of the files written must still
    // come from its last part.
    std::vector<std::string> args{"filtered_feature_bc_matrix/", "--json", "tenx.json", "--csv"};
    if (c.ids) args.push_back("--feature-ids");
    const auto run = ca(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // The figures from the genes x cells matrix must equal those from the cells x genes .mtx,
    // which they would not if the transposition were left out.
    EXPECT_EQ(withoutTableLine(here.read("tenx.json")), withoutTableLine(expected.json));
    // The files named after the folder, beside it.
    EXPECT_TRUE(here.exists("filtered_feature_bc_matrix-rows.csv"));
    EXPECT_NE(here.read("filtered_feature_bc_matrix-rows.csv").find(cells[0]), std::string::npos);
    EXPECT_NE(here.read("filtered_feature_bc_matrix-cols.csv").find(genes[0]), std::string::npos);
  }
}

TEST(TenxFolder, WhatDoesNotFitIsRefused) {
  TempFolder here;
  const fs::path folder = here.path() / "tenx";
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string words;
  };
  const std::string features = lines(geneIds), barcodes = lines(cells);
  // Each case gives the whole content of the folder and words that the error must hold. The two
  // wrong lengths go either way: 4 features for 5 rows, and 7 + 1 = 8 barcodes for 7 columns.
  const Case cases[] = {
      {"no matrix", {{"features.tsv", features}, {"barcodes.tsv", barcodes}}, "without matrix.mtx"},
      {"no features", {{"matrix.mtx", countsMtx(true)}, {"barcodes.tsv", barcodes}}, "no features.tsv"},
      {"no barcodes", {{"matrix.mtx", countsMtx(true)}, {"features.tsv", features}}, "no barcodes.tsv"},
      {"a feature short",
       {{"matrix.mtx", countsMtx(true)}, {"features.tsv", lines({"a", "b", "c", "d"})}, {"barcodes.tsv", barcodes}},
       "features.tsv: 4 features for the 5 rows of matrix.mtx"},
      {"barcodes of another matrix",
       {{"matrix.mtx", countsMtx(true)}, {"features.tsv", features}, {"barcodes.tsv", barcodes + "EXTRA-1\n"}},
       "barcodes.tsv: 8 barcodes for the 7 columns of matrix.mtx"},
      {"a truncated matrix",
       {{"matrix.mtx.gz", gzipped(countsMtx(true)).substr(0, 40)}, {"features.tsv", features}, {"barcodes.tsv", barcodes}},
       "matrix.mtx.gz: the gzip data stops before its end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::create_directory(folder);
    for (const auto& [name, bytes] : c.files) std::ofstream(folder / name, std::ios::binary) << bytes;
    const auto run = ca({"tenx", "--csv", "--json", "out.json"});
    // Status 1 is for input that cannot be read; the command lines refused further down end with
    // 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    // Both kinds of output were asked for, so these two checks show that a refused folder leaves
    // neither behind.
    EXPECT_FALSE(here.exists("tenx-rows.csv"));
    EXPECT_FALSE(here.exists("out.json"));
  }
  // Only a folder's genes are named by their ids; a folder with no name of its own needs a base.
  here.write("t.mtx", countsMtx(false));
  EXPECT_EQ(ca({"t.mtx", "--feature-ids"}).status, 2);
  // The folder still holds the truncated matrix of the last case, which by itself gives status 1.
  // The 2 expected below thus shows that the missing base is what gets reported.
  fs::current_path(folder);
  const auto dot = ca({".", "--csv"});
  // The working directory belongs to the whole process, so it is put back before the checks.
  fs::current_path(here.path());
  EXPECT_EQ(dot.status, 2);
  EXPECT_NE(dot.err.find("give -o BASE"), std::string::npos) << dot.err;
}

// An AnnData file made by h5py in a layout, from the .mtx of the reference.
void makeH5ad(const TempFolder& here, const std::string& layout, const std::string& name) {
  int status = -1;
  // The cd lets the script take the names as relative ones, and 2>&1 brings its error text into
  // out, which the assertion prints when the script fails.
  const std::string out = test::commandOutput("cd '" + here.path().string() + "' && /usr/bin/python3 '" MERIDOT_SOURCE_DIR
                                              "/tests/support/make_h5ad.py' cells.mtx cells.names genes.names '" + name +
                                              "' " + layout + " 2>&1",
                                              &status);
  ASSERT_EQ(status, 0) << out;
}

TEST(AnnData, EachLayoutReadAsTheTableOfItsMtx) {
  TempFolder here;
  const Reference expected = reference(here, geneSymbols);
  for (const char* layout : {"csr", "csc", "old", "dense", "unsorted"}) {
    SCOPED_TRACE(layout);
    const std::string name = std::string(layout) + ".h5ad";
    makeH5ad(here, layout, name);
    // A failed ASSERT inside makeH5ad returns from that helper only, so the test has to stop
    // itself before it reads a file that may not be there.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(isHdf5File(here.path() / name));
    const Table t = readH5ad(here.path() / name);
    EXPECT_EQ(t.sparse, std::string(layout) != "dense");
    expectSameTable(t, expected.table, geneSymbols);
    const auto run = ca({name, "--json", "h5ad.json", "--csv", "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The dense layout is compared by its values and names alone, in expectSameTable above; its
    // JSON is not held against that of the sparse table.
    if (t.sparse) {
      EXPECT_EQ(withoutTableLine(here.read("h5ad.json")), withoutTableLine(expected.json));
    }
    EXPECT_NE(here.read(std::string(layout) + "-rows.csv").find(cells[0]), std::string::npos);
  }
  // An AnnData file by any name is told by its signature.
  fs::copy_file(here.path() / "csr.h5ad", here.path() / "counts.h5");
  // The name ends in .h5 and not .h5ad, so the extension alone does not decide how a file is read.
  const auto renamed = ca({"counts.h5", "--json", "renamed.json", "-q"});
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_EQ(withoutTableLine(here.read("renamed.json")), withoutTableLine(expected.json));
}

TEST(AnnData, WhatIsNotReadIsRefusedSayingWhy) {
  TempFolder here;
  // Called for the files it writes, from which the script makes each layout; the result is not
  // needed.
  reference(here, geneSymbols);
  // Each pair is the layout asked of the script and the words that must follow "bad.h5ad: " in the
  // error. They name the member at fault, and rows and columns are counted from 1: "row 2, column
  // 1" is where counts has {2, 1, 2}.
  const std::pair<const char*, const char*> cases[] = {
      {"no-x", "no X, the table of counts"},
      {"coo", "X: a group of the encoding \"coo_matrix\""},
      {"no-shape", "X: no shape attribute"},
      {"three-dimensions", "X: a dense X of 3 dimensions"},
      {"text-x", "X: holds no numbers"},
      {"negative", "X: row 2, column 1: a negative value, -2:"},
      {"nan", "X: row 1, column 2: NaN is no count"},
      {"short-indptr", "X/indptr: does not fit the shape 7 x 5"},
      {"index-outside", "X/indices: index 10 outside the 5 columns"},
      {"too-few-names", "obs: 6 names for the 7 rows of X"},
      {"index-missing", "obs: its _index attribute names \"barcodes\", which it does not hold"},
      {"numbers-as-names", "var/_index: names that are not text"},
  };
  for (const auto& [layout, words] : cases) {
    SCOPED_TRACE(layout);
    makeH5ad(here, layout, "bad.h5ad");
    if (HasFatalFailure()) return;
    const auto run = ca({"bad.h5ad", "--csv", "--json", "out.json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("bad.h5ad: " + std::string(words)), std::string::npos) << run.err;
    EXPECT_FALSE(here.exists("bad-rows.csv"));
    EXPECT_FALSE(here.exists("out.json"));
  }
  // The reverse of the renamed copy above: here the name says AnnData and the content does not,
  // and the error must speak of HDF5 and not of a text table.
  here.write("text.h5ad", "not an HDF5 file\n");
  const auto text = ca({"text.h5ad"});
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.err.find("text.h5ad: cannot be opened as an HDF5 file"), std::string::npos) << text.err;
}

}  // namespace
}  // namespace meridot::ca
