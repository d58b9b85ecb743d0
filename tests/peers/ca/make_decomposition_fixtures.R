# Writes the fixtures of tests/ca/core/ca_decomposition_test.cpp: the figures of
# correspondence analysis for tables that are hard on a decomposition (a
# huge cell, a factor 1e-14 or 1e-19 beside one of 0.01, repeated singular
# values, tables near independence with counts of 1e3 to 1e7, tables of 8 and
# 50 independent blocks), and upper tails of the chi-square distribution for
# degrees of freedom up to 1e10.
#
#   Rscript tests/peers/ca/make_decomposition_fixtures.R     (from the project folder)
#
# The tables are not kept: each is made from a formula in whole numbers that
# the test evaluates the same way (0-based i and j).
#
# decomposition_cases.csv, lines case,quantity,point,factor,value:
#   sv        every singular value of S (factor 1, 2, ...), up to 60
#   rowcoord  principal coordinates of the rows on factors 1 to K (point 1-based)
#   colcoord  the same for the columns
#   rowdist2  squared distance of each row profile to the centroid (factor 0)
#   coldist2  the same for the columns
# S = D_r^-1/2 (P - r c') D_c^-1/2 is formed from the exact residuals
# n N_ij - R_i C_j (whole numbers, in 160-bit arithmetic with Rmpfr) and then
# decomposed by R's svd (LAPACK): its entries are rounded once, so that a
# factor of 1e-19 is not lost to the rounding of P - r c'. Distances are the
# row sums of S^2 over the mass. For the block tables only sv is written, from
# each block analysed alone (S in double precision: their values are not
# small): its singular values of S are those of the blocks, and 1 once for
# each block but one.
#
# chisq_uniform.csv, lines x,df,upper: pchisq(x, df, lower.tail = FALSE); for
# df up to 60000 from the regularized incomplete gamma function of Rmpfr in
# 256-bit arithmetic (igamma(a, x) / gamma(a)), beyond from R's pchisq.
suppressPackageStartupMessages(library(Rmpfr))

args <- commandArgs(trailingOnly = FALSE)
script <- sub("^--file=", "", args[grep("^--file=", args)])
out <- if (length(script) == 1) dirname(normalizePath(script)) else "tests/peers/ca"
num <- function(v) sprintf("%.17g", v)

# --- The tables ------------------------------------------------------------
huge2 <- function() matrix(c(5, 0, 3492246132, 1), 2)
huge3 <- function() matrix(c(5, 0, 1, 3492246132, 1, 0, 2, 3, 2), 3)
# A table of rank 2 (one factor) times M, plus a pattern of ones: further
# factors of about 1 / M^2.
nearrank <- function(I, J, M) {
  i <- 0:(I - 1); j <- 0:(J - 1)
  x <- 1 + i %% 7; z <- 1 + (3 * i + 1) %% 5; y <- 1 + j %% 4; w <- 1 + (2 * j + 1) %% 6
  e <- outer(i, j, function(i, j) as.numeric((7 * i^2 + 13 * j^2 + 3 * i * j + i + 1) %% 11 == 0))
  M * (outer(x, y) + outer(z, w)) + e
}
# Three copies of one 120 x 80 block on the diagonal: each singular value of
# the block three times.
kron3 <- function() {
  i <- 0:119; j <- 0:79
  b <- outer(i, j, function(i, j) 1 + (i * i + 3 * j + i * j) %% 17)
  kronecker(diag(3), b)
}
# Counts of about M, spread as Poisson counts are (by about sqrt(M)): near
# independence.
flat <- function(I, J, M) {
  i <- 0:(I - 1); j <- 0:(J - 1)
  k <- outer(i, j, function(i, j) (31 * i^2 + 17 * j^2 + 7 * i * j + 3) %% 1001 - 500)
  M + 2^floor(log2(sqrt(M))) / 512 * k
}
# Block b of the table of blocks: size x size cells, about one in `every`
# filled, where a hash of the cell (in whole numbers below 2^53) says.
block <- function(b, size, every) {
  i <- 0:(size - 1); j <- 0:(size - 1)
  outer(i, j, function(i, j) {
    h <- ((7919 * i + 104729 * j + 31 * i * j + 1299709 * b) * 48271) %% 2147483647
    ifelse(h %% every == 0, 1 + (i * j + b) %% 9, 0)
  })
}

# --- Their figures -----------------------------------------------------------
residuals <- function(N, exact = TRUE) {
  N <- N[rowSums(N) > 0, colSums(N) > 0, drop = FALSE]
  R <- rowSums(N); C <- colSums(N); n <- sum(R)
  if (!exact) {
    P <- N / n; r <- R / n; c <- C / n
    return(list(S = (P - outer(r, c)) / sqrt(outer(r, c)), r = r, c = c))
  }
  stopifnot(all(N == round(N) | N * 512 == round(N * 512)), n < 2^53)
  big <- mpfr(as.vector(N), 160) * n - mpfr(rep(R, ncol(N)), 160) * mpfr(rep(C, each = nrow(N)), 160)
  S <- matrix(asNumeric(big / (mpfr(n, 160) * sqrt(mpfr(rep(R, ncol(N)), 160) * mpfr(rep(C, each = nrow(N)), 160)))),
              nrow(N))
  list(S = S, r = R / n, c = C / n)
}

rows_of <- function(case, quantity, values) {
  if (is.null(dim(values)))
    return(data.frame(case = case, quantity = quantity, point = seq_along(values), factor = 0, value = num(values)))
  data.frame(case = case, quantity = quantity, point = rep(seq_len(nrow(values)), times = ncol(values)),
             factor = rep(seq_len(ncol(values)), each = nrow(values)), value = num(as.vector(values)))
}

figures <- function(case, N, K) {
  f <- residuals(N)
  s <- svd(f$S)
  sv <- s$d[seq_len(min(60, length(s$d)))]
  K <- min(K, sum(s$d > 1e-13))
  rowcoord <- sweep(s$u[, seq_len(K), drop = FALSE] / sqrt(f$r), 2, s$d[seq_len(K)], "*")
  colcoord <- sweep(s$v[, seq_len(K), drop = FALSE] / sqrt(f$c), 2, s$d[seq_len(K)], "*")
  rbind(data.frame(case = case, quantity = "sv", point = 0, factor = seq_along(sv), value = num(sv)),
        rows_of(case, "rowcoord", rowcoord), rows_of(case, "colcoord", colcoord),
        rows_of(case, "rowdist2", rowSums(f$S^2) / f$r), rows_of(case, "coldist2", colSums(f$S^2) / f$c))
}

blocks_sv <- function(case, count, size, every) {
  sv <- rep(1, count - 1)
  for (b in 0:(count - 1)) sv <- c(sv, svd(residuals(block(b, size, every), exact = FALSE)$S, 0, 0)$d)
  sv <- sort(sv, decreasing = TRUE)[1:60]
  data.frame(case = case, quantity = "sv", point = 0, factor = seq_along(sv), value = num(sv))
}

cases <- rbind(
  figures("huge2x2", huge2(), 4),
  figures("huge3x3", huge3(), 4),
  figures("near400x300", nearrank(400, 300, 1e5), 4),
  figures("near400x299", nearrank(400, 299, 1e5), 4),
  figures("tiny400x300", nearrank(400, 300, 1e7), 4),
  figures("kron360x240", kron3(), 5),
  figures("flat1e3", flat(200, 120, 1e3), 4),
  figures("flat1e5", flat(200, 120, 1e5), 4),
  figures("flat1e7", flat(200, 120, 1e7), 4),
  blocks_sv("blocks50x400", 50, 400, 20),
  blocks_sv("blocks8x50", 8, 50, 3))
con <- file(file.path(out, "decomposition_cases.csv"), "w")
writeLines("case,quantity,point,factor,value", con)
write.table(cases, con, sep = ",", quote = FALSE, row.names = FALSE, col.names = FALSE)
close(con)

# --- Upper tails of the chi-square distribution -------------------------------
dfs <- c(1, 2, 3, 7, 20, 49, 50, 51, 52, 60, 99, 100, 275, 1500, 6e4, 1e5, 1e6, 1e7, 4e8, 1e9, 5e9, 1e10)
grid <- do.call(rbind, lapply(dfs, function(d) {
  s <- sqrt(2 * d)
  x <- c(d + s * c(-8, -5, -3, -1.5, -0.5, -0.1, 0, 0.01, 0.1, 0.5, 1, 2, 3, 5, 8, 12, 20, 30),
         d * c(0.1, 0.5, 0.59, 0.61, 0.79, 0.81, 1.19, 1.21, 1.39, 1.41, 1.8, 2, 3), d + 1, d - 1, 0.5, 3)
  data.frame(x = x[x > 0], df = d)
}))
upper <- pchisq(grid$x, grid$df, lower.tail = FALSE)
exact <- grid$df <= 6e4
a <- mpfr(grid$df[exact], 256) / 2
upper[exact] <- asNumeric(igamma(a, mpfr(grid$x[exact], 256) / 2) / gamma(a))
con <- file(file.path(out, "chisq_uniform.csv"), "w")
writeLines("x,df,upper", con)
writeLines(paste(num(grid$x), num(grid$df), num(upper), sep = ","), con)
close(con)
