# The first 10 singular values of the standardized residuals
# S = Dr^-1/2 (P - r c') Dc^-1/2 of the generated 20,000 x 50,000 sparse table,
# by RSpectra::svds over an operator that never makes the table dense, for
# tests/ca/ca_large_sparse_test.cpp. The table itself is not kept: the test makes
# it again with the same generator.
#   build/bench/ca_bench --write /tmp/tables
#   Rscript tests/peers/ca/make_large_sparse.R /tmp/tables/sparse.mtx tests/peers/ca/large-sparse-sv.txt
# and the same for the smaller table of the test (--write ... --nonzeros 100000,
# into small-sparse-sv.txt).
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 2) stop("usage: make_large_sparse.R TABLE.mtx OUTPUT")
suppressPackageStartupMessages({
  library(Matrix)
  library(RSpectra)
})
factors <- 10L
generator <- sub("^% ", "", readLines(args[1], n = 2)[2])
file <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
source(file.path(dirname(normalizePath(file[1])), "../../../bench/peers/ca_operator.R"))
x <- as(readMM(args[1]), "CsparseMatrix")
op <- residualOperator(x)
total <- op$total
times <- op$times
solve <- function(ncv) svds(times, k = factors, nu = factors, nv = factors, Atrans = op$timesTransposed,
                            dim = op$dim, opts = list(tol = 1e-12, ncv = ncv, maxitr = 100000))
s <- solve(60L)
# A second solve with another subspace: the digits both give are the ones kept.
again <- solve(41L)
spread <- max(abs(s$d - again$d) / s$d)
residual <- 0
for (f in seq_len(factors))
  residual <- max(residual, sqrt(sum((times(s$v[, f]) - s$d[f] * s$u[, f])^2)))
out <- c(
  "# First singular values of the standardized residuals of a generated sparse table,",
  "# by RSpectra::svds over an implicit operator (tol 1e-12, ncv 60), written by",
  "# tests/peers/ca/make_large_sparse.R. The table is made again from the line below.",
  paste("table", generator),
  sprintf("nonzeros %d", length(x@x)),
  sprintf("total %.17g", total),
  sprintf("largest-residual %.3g", residual),
  sprintf("relative-spread-ncv-41 %.3g", spread),
  sprintf("sv %d %.17g", seq_len(factors), s$d))
writeLines(out, args[2])
cat(out, sep = "\n")
