# Correspondence analysis of a sparse table that never makes it dense: the
# standardized residuals S = Dr^-1/2 (P - r c') Dc^-1/2 are an operator
# (ca_operator.R) handed to RSpectra::svds, then the principal coordinates.
#   Rscript bench/peers/ca_sparse.R TABLE.mtx [FACTORS [TOLERANCE [NCV]]]
# The table is read by data.table::fread when that is installed (R's fastest
# reader), else by Matrix::readMM. Prints the reader, the time of the analysis
# alone (after the table is read), the singular values, the largest residual
# |S v - s u| of a factor, and the peak memory R's collector saw.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1) stop("usage: ca_sparse.R TABLE.mtx [FACTORS [TOLERANCE [NCV]]]")
factors <- if (length(args) >= 2) as.integer(args[2]) else 10L
tolerance <- if (length(args) >= 3) as.numeric(args[3]) else 1e-10
ncv <- if (length(args) >= 4) as.integer(args[4]) else max(2L * factors + 1L, 20L)
suppressPackageStartupMessages({
  library(Matrix)
  library(RSpectra)
})
file <- sub("^--file=", "", grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE))
source(file.path(dirname(normalizePath(file[1])), "ca_operator.R"))
invisible(gc(reset = TRUE))
if (requireNamespace("data.table", quietly = TRUE)) {
  cat("reader fread\n")
  # The comment lines, then the size line, then one cell a line.
  con <- file(args[1], "r")
  skipped <- 0L
  repeat {
    line <- readLines(con, n = 1L)
    skipped <- skipped + 1L
    if (!startsWith(line, "%")) break
  }
  close(con)
  size <- as.numeric(strsplit(trimws(line), "[[:space:]]+")[[1]])
  cells <- data.table::fread(args[1], skip = skipped, header = FALSE, col.names = c("i", "j", "x"))
  x <- sparseMatrix(i = cells$i, j = cells$j, x = as.numeric(cells$x), dims = size[1:2])
  rm(cells)
} else {
  cat("reader readMM\n")
  x <- as(readMM(args[1]), "CsparseMatrix")
}
started <- proc.time()[["elapsed"]]
op <- residualOperator(x)
rm(x)
times <- op$times
s <- svds(times, k = factors, nu = factors, nv = factors, Atrans = op$timesTransposed, dim = op$dim,
          opts = list(tol = tolerance, ncv = ncv, maxitr = 10000))
rows <- s$u %*% diag(s$d, factors) / op$sr
columns <- s$v %*% diag(s$d, factors) / op$sk
took <- proc.time()[["elapsed"]] - started
residual <- 0
for (f in seq_len(factors))
  residual <- max(residual, sqrt(sum((times(s$v[, f]) - s$d[f] * s$u[, f])^2)))
mem <- gc()
cat(sprintf("analysis-seconds %.6f\n", took))
cat("singular-values", sprintf("%.17g", s$d), "\n")
cat(sprintf("largest-residual %.3g\n", residual))
cat(sprintf("collector-peak-mb %.1f\n", sum(mem[, ncol(mem)])))
