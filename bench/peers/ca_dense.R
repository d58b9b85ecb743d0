# A dense table analysed by ca::ca() or FactoMineR::CA(), for bench/ca_bench.
#   Rscript bench/peers/ca_dense.R TABLE.csv ca|factominer [FACTORS]
# TABLE.csv has the column names in its first row and the row names in its first
# column; it is read by data.table::fread when that is installed (R's fastest
# reader), else by read.csv. Prints the reader, the time of the analysis alone
# (after the table is read) and the singular values found.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2) stop("usage: ca_dense.R TABLE.csv ca|factominer [FACTORS]")
factors <- if (length(args) >= 3) as.integer(args[3]) else 10L
peer <- args[2]
suppressPackageStartupMessages(
  if (peer == "ca") library(ca) else if (peer == "factominer") library(FactoMineR) else stop("unknown peer ", peer))
if (requireNamespace("data.table", quietly = TRUE)) {
  cat("reader fread\n")
  d <- data.table::fread(args[1], header = TRUE)
  tab <- as.matrix(d[, -1])
  rownames(tab) <- d[[1]]
  rm(d)
  if (peer == "factominer") tab <- as.data.frame(tab)
} else {
  cat("reader read.csv\n")
  tab <- read.csv(args[1], row.names = 1, check.names = FALSE)
}
started <- proc.time()[["elapsed"]]
if (peer == "ca") {
  r <- ca(as.matrix(tab), nd = factors)
  sv <- r$sv
} else {
  r <- CA(tab, ncp = factors, graph = FALSE)
  sv <- sqrt(r$eig[, 1])
}
took <- proc.time()[["elapsed"]] - started
cat(sprintf("analysis-seconds %.6f\n", took))
cat("singular-values", sprintf("%.17g", sv[seq_len(min(factors, length(sv)))]), "\n")
