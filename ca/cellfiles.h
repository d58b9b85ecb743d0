// The files single-cell counts come in: a 10x Genomics folder and an AnnData
// file (.h5ad). Both are read as cells x genes: the cells are the rows, the
// genes (features) the columns, named as the files name them.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ca/table.h"

namespace meridot::ca {

// The gene names of a 10x folder: the second column of features.tsv (the
// gene symbol, the default) or the first (the feature id, e.g. an Ensembl id).
enum class GeneNames { Symbols, Ids };

// The files of a 10x Genomics folder (matrix.mtx, features.tsv or the older
// genes.tsv, barcodes.tsv, each maybe .gz or .zst); nullopt when the folder
// holds no matrix.mtx of any of these forms.
struct TenxFiles {
  std::filesystem::path matrix, features, barcodes;
};
std::optional<TenxFiles> tenxFilesIn(const std::filesystem::path& folder);

// A 10x folder's counts, genes x cells in its matrix, as the table of its
// cells (rows, named by the barcodes) and genes (columns, named by the
// features). Refused (companion::Failure) when a file is missing or does
// not fit the matrix.
Table readTenxFolder(const std::filesystem::path& folder, GeneNames names = GeneNames::Symbols, int threads = 0);

// Whether a file opens with the signature of an HDF5 file.
bool isHdf5File(const std::filesystem::path& path);

// An AnnData file's X (compressed rows or columns, or dense; any numeric
// type) as the table of its observations (rows, named by obs_names) and
// variables (columns, named by var_names). What it cannot read is refused
// with a companion::Failure that says what it found.
Table readH5ad(const std::filesystem::path& path);

}  // namespace meridot::ca
