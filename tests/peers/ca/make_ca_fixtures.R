# Writes the fixtures of the meridot-ca tests: for each table, the table as a
# CSV file with its names (<name>.csv) and the figures two independent
# implementations of correspondence analysis give for it (<name>_peers.csv),
# in double precision; and upper tail probabilities of the chi-square
# distribution (chisq_tail.csv).
#
#   Rscript tests/peers/ca/make_ca_fixtures.R        (from the project folder)
#
# Peers: CA() of FactoMineR and ca() of the package ca. Lines of
# <name>_peers.csv: peer,quantity,point,factor,value; point is the 1-based
# number of the row or column in the table (0 for a figure of the table or
# of a factor), factor the 1-based factor (0 for a figure of the point).
#   eig                   eigenvalues, every one
#   inertia, chisq, df, p the total inertia; the chi-square of independence,
#                         its degrees of freedom and p-value (chisq.test)
#   rowmass rowdist2 rowinertia rowquality    per active row (quality over
#                                             the factors kept, K)
#   rowcoord rowstd rowctr rowcos2            per active row and factor
#                                             (ctr in per cent)
#   and the same for the columns (col...);
#   suprowcoord suprowcos2 suprowdist2, supcolcoord supcolcos2 supcoldist2
#                         the supplementary points
#   dims                  K, the factors kept: min(5, all)
# ca reports masses, chi-square distances, inertias, standard coordinates and
# singular values; the other figures are derived from them: principal
# coordinates are standard coordinates times the singular value,
# contributions mass * standard coordinate^2, squared cosines
# (principal coordinate / distance)^2.
suppressPackageStartupMessages({
  library(ca)
  library(FactoMineR)
})

args <- commandArgs(trailingOnly = FALSE)
script <- sub("^--file=", "", args[grep("^--file=", args)])
out <- if (length(script) == 1) dirname(normalizePath(script)) else "tests/peers/ca"

num <- function(v) sprintf("%.17g", v)

write_table_csv <- function(name, x) {
  x <- as.matrix(x)
  con <- file(file.path(out, paste0(name, ".csv")), "w")
  quoted <- function(s) paste0("\"", gsub("\"", "\"\"", s), "\"")
  writeLines(paste(c("", quoted(colnames(x))), collapse = ","), con)
  for (i in seq_len(nrow(x)))
    writeLines(paste(c(quoted(rownames(x)[i]), num(x[i, ])), collapse = ","), con)
  close(con)
}

figures <- function(peer, quantity, points, values) {
  # values: a vector per point (factor 0) or a matrix point x factor
  if (is.null(dim(values))) {
    data.frame(peer = peer, quantity = quantity, point = points, factor = 0, value = num(values))
  } else {
    data.frame(peer = peer, quantity = quantity,
               point = rep(points, times = ncol(values)),
               factor = rep(seq_len(ncol(values)), each = nrow(values)),
               value = num(as.vector(values)))
  }
}

table_figure <- function(peer, quantity, values) {
  data.frame(peer = peer, quantity = quantity, point = 0, factor = seq_along(values), value = num(values))
}

# x: the whole table; rows, cols: the active ones (numbers); suprow, supcol: supplementary ones.
write_fixture <- function(name, x, rows = seq_len(nrow(x)), cols = seq_len(ncol(x)),
                          suprow = integer(0), supcol = integer(0), note = "") {
  x <- as.matrix(x)
  storage.mode(x) <- "double"
  write_table_csv(name, x)
  active <- x[rows, cols, drop = FALSE]
  # The peers see the table without the left-out rows and columns.
  keep_rows <- sort(c(rows, suprow))
  keep_cols <- sort(c(cols, supcol))
  sub <- x[keep_rows, keep_cols, drop = FALSE]
  rsup <- match(suprow, keep_rows)
  csup <- match(supcol, keep_cols)

  # ca: every dimension.
  fit <- if (length(suprow) || length(supcol)) {
    ca(sub, suprow = if (length(rsup)) rsup else NA, supcol = if (length(csup)) csup else NA)
  } else {
    ca(sub)
  }
  sv <- fit$sv
  rank <- sum(sv > 1e-10 * sv[1])
  sv <- sv[seq_len(rank)]
  K <- min(5, rank)
  eig_all <- sv^2
  ra <- setdiff(seq_along(keep_rows), rsup)
  cc <- setdiff(seq_along(keep_cols), csup)
  rstd <- fit$rowcoord[ra, seq_len(K), drop = FALSE]
  cstd <- fit$colcoord[cc, seq_len(K), drop = FALSE]
  rmass <- fit$rowmass[ra]; cmass <- fit$colmass[cc]
  rdist2 <- fit$rowdist[ra]^2; cdist2 <- fit$coldist[cc]^2
  rprin <- sweep(rstd, 2, sv[seq_len(K)], "*")
  cprin <- sweep(cstd, 2, sv[seq_len(K)], "*")
  rcos2 <- rprin^2 / rdist2; ccos2 <- cprin^2 / cdist2
  rn <- keep_rows[ra]; cn <- keep_cols[cc]
  p <- rbind(
    table_figure("ca", "eig", eig_all),
    table_figure("ca", "inertia", sum(fit$rowinertia[ra])),
    figures("ca", "rowmass", rn, rmass), figures("ca", "rowdist2", rn, rdist2),
    figures("ca", "rowinertia", rn, fit$rowinertia[ra]),
    figures("ca", "rowquality", rn, rowSums(rcos2)),
    figures("ca", "rowcoord", rn, rprin), figures("ca", "rowstd", rn, rstd),
    figures("ca", "rowctr", rn, 100 * rmass * rstd^2), figures("ca", "rowcos2", rn, rcos2),
    figures("ca", "colmass", cn, cmass), figures("ca", "coldist2", cn, cdist2),
    figures("ca", "colinertia", cn, fit$colinertia[cc]),
    figures("ca", "colquality", cn, rowSums(ccos2)),
    figures("ca", "colcoord", cn, cprin), figures("ca", "colstd", cn, cstd),
    figures("ca", "colctr", cn, 100 * cmass * cstd^2), figures("ca", "colcos2", cn, ccos2))
  if (length(rsup)) {
    sprin <- sweep(fit$rowcoord[rsup, seq_len(K), drop = FALSE], 2, sv[seq_len(K)], "*")
    sd2 <- fit$rowdist[rsup]^2
    p <- rbind(p, figures("ca", "suprowcoord", suprow, sprin), figures("ca", "suprowcos2", suprow, sprin^2 / sd2),
               figures("ca", "suprowdist2", suprow, sd2))
  }
  if (length(csup)) {
    sprin <- sweep(fit$colcoord[csup, seq_len(K), drop = FALSE], 2, sv[seq_len(K)], "*")
    sd2 <- fit$coldist[csup]^2
    p <- rbind(p, figures("ca", "supcolcoord", supcol, sprin), figures("ca", "supcolcos2", supcol, sprin^2 / sd2),
               figures("ca", "supcoldist2", supcol, sd2))
  }

  # FactoMineR: K dimensions.
  res <- CA(as.data.frame(sub), ncp = K, graph = FALSE,
            row.sup = if (length(rsup)) rsup else NULL, col.sup = if (length(csup)) csup else NULL)
  eigF <- res$eig[seq_len(rank), 1]
  p <- rbind(p,
    table_figure("FactoMineR", "eig", eigF),
    figures("FactoMineR", "rowmass", rn, res$call$marge.row),
    figures("FactoMineR", "rowinertia", rn, res$row$inertia),
    figures("FactoMineR", "rowquality", rn, rowSums(as.matrix(res$row$cos2)[, seq_len(K), drop = FALSE])),
    figures("FactoMineR", "rowcoord", rn, as.matrix(res$row$coord)[, seq_len(K), drop = FALSE]),
    figures("FactoMineR", "rowctr", rn, as.matrix(res$row$contrib)[, seq_len(K), drop = FALSE]),
    figures("FactoMineR", "rowcos2", rn, as.matrix(res$row$cos2)[, seq_len(K), drop = FALSE]),
    figures("FactoMineR", "colmass", cn, res$call$marge.col),
    figures("FactoMineR", "colinertia", cn, res$col$inertia),
    figures("FactoMineR", "colquality", cn, rowSums(as.matrix(res$col$cos2)[, seq_len(K), drop = FALSE])),
    figures("FactoMineR", "colcoord", cn, as.matrix(res$col$coord)[, seq_len(K), drop = FALSE]),
    figures("FactoMineR", "colctr", cn, as.matrix(res$col$contrib)[, seq_len(K), drop = FALSE]),
    figures("FactoMineR", "colcos2", cn, as.matrix(res$col$cos2)[, seq_len(K), drop = FALSE]))
  if (length(rsup))
    p <- rbind(p, figures("FactoMineR", "suprowcoord", suprow, as.matrix(res$row.sup$coord)[, seq_len(K), drop = FALSE]),
               figures("FactoMineR", "suprowcos2", suprow, as.matrix(res$row.sup$cos2)[, seq_len(K), drop = FALSE]))
  if (length(csup))
    p <- rbind(p, figures("FactoMineR", "supcolcoord", supcol, as.matrix(res$col.sup$coord)[, seq_len(K), drop = FALSE]),
               figures("FactoMineR", "supcolcos2", supcol, as.matrix(res$col.sup$cos2)[, seq_len(K), drop = FALSE]))

  test <- suppressWarnings(chisq.test(active, correct = FALSE))
  p <- rbind(p,
    table_figure("R", "chisq", unname(test$statistic)),
    table_figure("R", "df", unname(test$parameter)),
    table_figure("R", "p", test$p.value),
    table_figure("R", "dims", K))
  con <- file(file.path(out, paste0(name, "_peers.csv")), "w")
  writeLines(paste0("# ", name, ": ", note), con)
  writeLines("peer,quantity,point,factor,value", con)
  write.table(p, con, sep = ",", quote = FALSE, row.names = FALSE, col.names = FALSE)
  close(con)
}

data(author, package = "ca")
write_fixture("author", author, note = "the author table of ca: letter counts in texts of 12 authors")

# Its supplementary rows have no figure in its supplementary columns (NA):
# those cells count in neither analysis; the table holds 0 there.
data(children, package = "FactoMineR")
children[is.na(children)] <- 0
write_fixture("children", children, rows = 1:14, cols = 1:5, suprow = 15:18, supcol = 6:8,
              note = "FactoMineR's children, rows 15-18 and columns 6-8 supplementary")

occupation <- unclass(occupationalStatus)
dimnames(occupation) <- list(paste0("father", 1:8), paste0("son", 1:8))
write_fixture("occupation", occupation,
              note = "occupationalStatus of R's datasets: fathers' and sons' occupations")

# smoke (ca) with a row of zeros put in as its third row: the peers analyse it without.
data(smoke, package = "ca")
z <- as.matrix(smoke)
z <- rbind(z[1:2, ], EMPTY = 0, z[3:5, ])
write_fixture("zerorow", z, rows = c(1, 2, 4, 5, 6), note = "smoke of ca with a third row of zeros")

# A table of rank 3 (7 x 6): its rows mix three profiles.
a <- matrix(c(3, 1, 0,  1, 2, 1,  0, 1, 4,  2, 2, 2,  5, 0, 1,  1, 4, 0,  0, 3, 3), ncol = 3, byrow = TRUE)
b <- matrix(c(4, 2, 1, 0, 3, 1,  1, 3, 2, 2, 0, 4,  0, 1, 5, 3, 2, 2), nrow = 3, byrow = TRUE)
lowrank <- a %*% b
dimnames(lowrank) <- list(paste0("r", 1:7), paste0("c", 1:6))
write_fixture("lowrank", lowrank, note = "a 7 x 6 table of rank 3: 2 factors")

# Upper tails of the chi-square distribution.
cases <- expand.grid(x = c(0.5, 3, 12.5, 68, 123.82, 400, 2500), df = c(1, 2, 7, 52, 68, 275, 1500))
con <- file(file.path(out, "chisq_tail.csv"), "w")
writeLines("x,df,upper", con)
writeLines(paste(num(cases$x), num(cases$df), num(pchisq(cases$x, cases$df, lower.tail = FALSE)), sep = ","), con)
close(con)
