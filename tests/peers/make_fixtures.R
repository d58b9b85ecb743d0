# Writes the fixtures of peers_test: for each table, the table itself
# (<name>.mat: row and column counts on the first line, then one row of values
# per line) and the figures two independent implementations of correspondence
# analysis give for it (<name>_peers.csv), computed in double precision.
#
#   Rscript tests/peers/make_fixtures.R        (from the project folder)
#
# Peers: CA() of FactoMineR and ca() of the package ca. The figures written, for
# factors 1 to 4 (the first four non-trivial ones):
#   eig      eigenvalue (principal inertia) of the factor
#   share    per cent of the total inertia
#   rowcoord, colcoord   principal coordinates
#   rowabs,  colabs      absolute contributions, per cent of the factor's inertia
#   rowcos2, colcos2     squared cosines (relative contributions)
# FactoMineR reports all of them directly. ca reports masses, chi-square
# distances, standard coordinates and singular values; its principal
# coordinates are standard coordinates times the singular value, its
# contributions mass * standard coordinate^2, its squared cosines
# (principal coordinate / distance)^2.
#
# The program analyses the columns and holds at most 50 rows and 30 columns:
# a table with more columns than rows is written transposed.
suppressPackageStartupMessages({
  library(ca)
  library(FactoMineR)
})

args <- commandArgs(trailingOnly = FALSE)
script <- sub("^--file=", "", args[grep("^--file=", args)])
out <- if (length(script) == 1) dirname(normalizePath(script)) else "tests/peers"

num <- function(v) sprintf("%.17g", v)

write_table <- function(name, x) {
  x <- as.matrix(x)
  storage.mode(x) <- "double"
  con <- file(file.path(out, paste0(name, ".mat")), "w")
  writeLines(paste(nrow(x), ncol(x)), con)
  for (i in seq_len(nrow(x))) writeLines(paste(num(x[i, ]), collapse = " "), con)
  close(con)
}

peer_rows <- function(peer, quantity, values) {
  # values: vector (per factor) or matrix (point x factor)
  if (is.null(dim(values))) {
    data.frame(peer = peer, quantity = quantity, point = 0, factor = seq_along(values),
               value = num(values))
  } else {
    data.frame(peer = peer, quantity = quantity,
               point = rep(seq_len(nrow(values)), times = ncol(values)),
               factor = rep(seq_len(ncol(values)), each = nrow(values)),
               value = num(as.vector(values)))
  }
}

write_fixture <- function(name, x, note) {
  x <- as.matrix(x)
  stopifnot(nrow(x) <= 50, ncol(x) <= 30, nrow(x) >= 5, ncol(x) >= 5)
  write_table(name, x)
  nf <- 4

  fm <- CA(as.data.frame(x), ncp = nf, graph = FALSE)
  fm_rows <- rbind(
    peer_rows("FactoMineR", "eig", fm$eig[1:nf, 1]),
    peer_rows("FactoMineR", "share", fm$eig[1:nf, 2]),
    peer_rows("FactoMineR", "rowcoord", fm$row$coord[, 1:nf]),
    peer_rows("FactoMineR", "colcoord", fm$col$coord[, 1:nf]),
    peer_rows("FactoMineR", "rowabs", fm$row$contrib[, 1:nf]),
    peer_rows("FactoMineR", "colabs", fm$col$contrib[, 1:nf]),
    peer_rows("FactoMineR", "rowcos2", fm$row$cos2[, 1:nf]),
    peer_rows("FactoMineR", "colcos2", fm$col$cos2[, 1:nf]))

  cc <- ca(x, nd = nf)
  sv <- cc$sv[1:nf]
  rowstd <- cc$rowcoord[, 1:nf]
  colstd <- cc$colcoord[, 1:nf]
  rowpc <- sweep(rowstd, 2, sv, "*")
  colpc <- sweep(colstd, 2, sv, "*")
  ca_rows <- rbind(
    peer_rows("ca", "eig", sv^2),
    peer_rows("ca", "share", 100 * sv^2 / sum(cc$sv^2)),
    peer_rows("ca", "rowcoord", rowpc),
    peer_rows("ca", "colcoord", colpc),
    peer_rows("ca", "rowabs", 100 * cc$rowmass * rowstd^2),
    peer_rows("ca", "colabs", 100 * cc$colmass * colstd^2),
    peer_rows("ca", "rowcos2", (rowpc / cc$rowdist)^2),
    peer_rows("ca", "colcos2", (colpc / cc$coldist)^2))

  all <- rbind(fm_rows, ca_rows)
  con <- file(file.path(out, paste0(name, "_peers.csv")), "w")
  writeLines(paste0("# ", note), con)
  writeLines(paste0("# all eigenvalues (ca): ", paste(num(cc$sv^2), collapse = " ")), con)
  write.csv(all, con, row.names = FALSE, quote = FALSE)
  close(con)
  cat(sprintf("%-10s %2d x %2d  eigenvalues 1-5: %s\n", name, nrow(x), ncol(x),
              paste(sprintf("%.6g", cc$sv[1:min(5, length(cc$sv))]^2), collapse = " ")))
}

data(author, package = "ca")
write_fixture("author", t(author),
              "author (package ca): 12 texts x 26 letters, written transposed (26 x 12)")

data(children, package = "FactoMineR")
write_fixture("children", children[, 1:5],
              "children (FactoMineR): 18 rows, its 5 active columns (the 3 age columns left out)")

write_fixture("occupation", unclass(occupationalStatus),
              "occupationalStatus (R datasets): 8 x 8 father's by son's occupational status")

# The random table: 50 x 30 independent uniform counts 1 to 100, fixed seed.
set.seed(19870615)
random <- matrix(sample.int(100, 50 * 30, replace = TRUE), nrow = 50, ncol = 30)
write_fixture("random", random,
              "random 50 x 30: uniform counts 1..100, set.seed(19870615), sample.int")

# A 50 x 30 table with four planted factors: Poisson counts around a
# log-bilinear model of rank 4, fixed seed. Its factors stand clear of one
# another, unlike those of the uniform random table.
set.seed(4711)
a <- runif(50, 0.5, 2)
b <- runif(30, 0.5, 2)
u <- matrix(rnorm(50 * 4), 50)
v <- matrix(rnorm(30 * 4), 30)
mean_counts <- 60 * outer(a, b) * exp(u %*% diag(c(0.9, 0.65, 0.45, 0.3)) %*% t(v) / 2)
planted <- matrix(rpois(50 * 30, mean_counts), nrow = 50)
write_fixture("planted", planted,
              "planted 50 x 30: Poisson counts, rank-4 log-bilinear mean, set.seed(4711)")
