// A 10x Genomics folder: matrix.mtx (genes x cells), features.tsv (or
// genes.tsv) and barcodes.tsv, each plain or compressed, read as the table of
// the cells (rows) and the genes (columns).
#include <utility>

#include "ca/cellfiles.h"
#include "ca/source.h"
#include "companion/i18n.h"
#include "companion/support.h"

namespace meridot::ca {

namespace fs = std::filesystem;

namespace {

// The file of that name in the folder, plain or compressed; empty when none.
fs::path oneOf(const fs::path& folder, const char* name) {
  for (const char* ending : {"", ".gz", ".zst"}) {
    const fs::path p = folder / (std::string(name) + ending);
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
  }
  return {};
}

// A field of a line (0-based, fields separated by tabs); the first for a
// line with fewer fields.
std::string_view fieldOf(std::string_view line, std::size_t field) {
  std::size_t start = 0;
  for (std::size_t k = 0; k < field; ++k) {
    const std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      start = 0;
      break;
    }
    start = tab + 1;
  }
  return line.substr(start, line.find('\t', start) - start);
}

// That field of each line, UTF-8. A last line without a line end counts.
std::vector<std::string> fieldOfLines(const fs::path& file, std::size_t field, int& unmapped) {
  std::vector<std::string> out;
  std::unique_ptr<TextSource> source = openTextSource(file);
  while (std::optional<TextBlock> block = source->next())
    for (std::string_view text = block->text; !text.empty();) {
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      out.push_back(companion::textToUtf8(fieldOf(line, field), unmapped));
    }
  return out;
}

// Rows become columns, and their numbers and names with them.
void transpose(Table& t) {
  SparseTable cells = t.sparseCells.transpose();
  t.sparseCells = std::move(cells);
  std::swap(t.rows, t.columns);
  std::swap(t.fileRows, t.fileColumns);
  std::swap(t.rowNumbers, t.columnNumbers);
  std::swap(t.rowNames, t.columnNames);
}

}  // namespace

std::optional<TenxFiles> tenxFilesIn(const fs::path& folder) {
  TenxFiles files;
  files.matrix = oneOf(folder, "matrix.mtx");
  if (files.matrix.empty()) return std::nullopt;
  files.features = oneOf(folder, "features.tsv");
  if (files.features.empty()) files.features = oneOf(folder, "genes.tsv");
  files.barcodes = oneOf(folder, "barcodes.tsv");
  return files;
}

Table readTenxFolder(const fs::path& folder, GeneNames names, int threads) {
  const std::optional<TenxFiles> files = tenxFilesIn(folder);
  if (!files)
    throw companion::Failure(companion::fill(
        _("{}: a folder without matrix.mtx (or matrix.mtx.gz): not a 10x Genomics folder of counts"), {folder.string()}));
  if (files->features.empty())
    throw companion::Failure(
        companion::fill(_("{}: no features.tsv (or genes.tsv, .gz) to name the genes of its matrix"), {folder.string()}));
  if (files->barcodes.empty())
    throw companion::Failure(
        companion::fill(_("{}: no barcodes.tsv (or barcodes.tsv.gz) to name the cells of its matrix"), {folder.string()}));
  Table t = readTable(files->matrix, threads, Missing::Kept, TableKind::MatrixMarket);
  if (!t.sparse) throw companion::Failure(companion::fill(_("{}: not a sparse table"), {files->matrix.string()}));
  // The matrix is genes x cells: its rows are named by the features, its columns by the barcodes.
  const std::size_t field = names == GeneNames::Symbols ? 1 : 0;
  t.rowNames = fieldOfLines(files->features, field, t.unmappedNameBytes);
  t.columnNames = fieldOfLines(files->barcodes, 0, t.unmappedNameBytes);
  // pattern: the file, its lines, the points of the matrix and its name.
  auto fits = [&](const std::vector<std::string>& lines, std::ptrdiff_t count, const fs::path& file, const char* pattern) {
    if (static_cast<std::ptrdiff_t>(lines.size()) != count)
      throw companion::Failure(companion::fill(pattern, {file.string(), std::to_string(lines.size()), std::to_string(count),
                                                         files->matrix.filename().string()}));
  };
  fits(t.rowNames, t.fileRows, files->features, _("{}: {} features for the {} rows of {}"));
  fits(t.columnNames, t.fileColumns, files->barcodes, _("{}: {} barcodes for the {} columns of {}"));
  transpose(t);
  t.source = folder.string();
  return t;
}

}  // namespace meridot::ca
