# FactoMineR's MCA on a generated survey, the whole process timed by the
# caller: the reading of the CSV (every column a factor), then the analysis.
#   Rscript mca_factominer.R SURVEY.csv FACTORS
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(FactoMineR))
x <- read.csv(args[1], colClasses = "factor")
res <- MCA(x, ncp = as.integer(args[2]), graph = FALSE)
cat(sprintf("%.17g\n", res$eig[seq_len(as.integer(args[2])), 1]), sep = "")
