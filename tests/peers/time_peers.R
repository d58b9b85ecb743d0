# Times ca() and FactoMineR's CA() on the 50 x 30 random table of the fixtures,
# for comparison with bench/analysis_bench (BM_WholeAnalysis).
#   Rscript tests/peers/time_peers.R
suppressPackageStartupMessages({
  library(ca)
  library(FactoMineR)
})
args <- commandArgs(trailingOnly = FALSE)
script <- sub("^--file=", "", args[grep("^--file=", args)])
dir <- if (length(script) == 1) dirname(normalizePath(script)) else "tests/peers"
lines <- readLines(file.path(dir, "random.mat"))
counts <- scan(text = lines[1], quiet = TRUE)
x <- matrix(scan(text = lines[-1], quiet = TRUE), nrow = counts[1], ncol = counts[2], byrow = TRUE)
df <- as.data.frame(x)
n <- 200
invisible(ca(x)); invisible(CA(df, ncp = 4, graph = FALSE))
t_ca <- system.time(for (k in seq_len(n)) ca(x, nd = 4))[["elapsed"]] / n
t_fm <- system.time(for (k in seq_len(n)) CA(df, ncp = 4, graph = FALSE))[["elapsed"]] / n
cat(sprintf("ca():         %.3f ms per analysis (%d repetitions)\n", 1000 * t_ca, n))
cat(sprintf("FactoMineR CA(): %.3f ms per analysis (%d repetitions)\n", 1000 * t_fm, n))
