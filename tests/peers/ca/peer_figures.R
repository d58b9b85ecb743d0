# The figures of the peers of meridot-ca's tests, shared by the scripts that
# write its fixtures (make_ca_fixtures.R, make_case_fixtures.R): the table as
# a CSV file with its names, and the lines peer,quantity,point,factor,value of
# <name>_peers.csv (see make_ca_fixtures.R for the quantities).
#
# write_fixture(name, x, rows, cols, suprow, supcol, note, scale = 0, exact = FALSE)
#   x        the whole table as written (NA where a value is missing)
#   rows, cols       the active rows and columns the peers analyse
#   suprow, supcol   the supplementary points they place; a row or column of x
#                    in none of these is no point of the peers (left out, or
#                    not placed)
#   scale    the CSV holds x * 2^scale (exact); the peers analyse x, whose
#            figures are the same but for the total and the chi-square
#   exact    adds the peer "exact": the margins, distances, inertias and the
#            chi-square in 256-bit arithmetic (Rmpfr) over the table as
#            written, S rounded from them for R's SVD (LAPACK), and every
#            point placed from its centred profile by the transition formula
suppressPackageStartupMessages({
  library(ca)
  library(FactoMineR)
  library(Rmpfr)
})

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
                          suprow = integer(0), supcol = integer(0), note = "", scale = 0, exact = FALSE) {
  x <- as.matrix(x)
  storage.mode(x) <- "double"
  written <- x * 2^scale
  write_table_csv(name, written)
  # FactoMineR takes the missing values as they are; ca and chisq.test, which
  # see none of those that may stand in the table (supplementary x
  # supplementary), take them as 0.
  withNA <- x
  x[is.na(x)] <- 0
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
  res <- CA(as.data.frame(withNA[keep_rows, keep_cols, drop = FALSE]), ncp = K, graph = FALSE,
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
  # chisq.test sees the table unscaled: its chi-square is not that of the
  # table written when it is scaled.
  p <- rbind(p,
    if (scale == 0) table_figure("R", "chisq", unname(test$statistic)),
    table_figure("R", "df", unname(test$parameter)),
    if (scale == 0) table_figure("R", "p", test$p.value),
    table_figure("R", "dims", K))
  if (exact) {
    written[is.na(written)] <- 0
    p <- rbind(p, exact_figures(written, rows, cols, suprow, supcol, rank, K))
  }
  con <- file(file.path(out, paste0(name, "_peers.csv")), "w")
  writeLines(paste0("# ", name, ": ", note), con)
  writeLines("peer,quantity,point,factor,value", con)
  write.table(p, con, sep = ",", quote = FALSE, row.names = FALSE, col.names = FALSE)
  close(con)
}


# The figures of the peer "exact" (see write_fixture).
exact_figures <- function(x, rows, cols, suprow, supcol, rank, K) {
  bits <- 256
  X <- mpfr(x, bits)
  A <- X[rows, cols, drop = FALSE]
  n <- sum(A)
  rt <- rowSums(A); ct <- colSums(A)
  r <- rt / n; cm <- ct / n
  # Centred profiles over the active points of the other side, and squared distances.
  centred <- function(M, totals, mass) {
    P <- M
    for (i in seq_len(nrow(M))) P[i, ] <- M[i, ] / totals[i] - mass
    P
  }
  dist2 <- function(C, mass) {
    d <- mpfr(numeric(nrow(C)), bits)
    for (i in seq_len(nrow(C))) d[i] <- sum(C[i, ]^2 / mass)
    d
  }
  Rc <- centred(A, rt, cm)
  Cc <- centred(t(A), ct, r)
  rd2 <- dist2(Rc, cm); cd2 <- dist2(Cc, r)
  inertia <- sum(r * rd2)
  S <- Rc
  for (i in seq_len(nrow(S))) S[i, ] <- sqrt(r[i]) * Rc[i, ] / sqrt(cm)
  dec <- svd(asNumeric(S))
  sv <- dec$d[seq_len(rank)]
  gam <- dec$v[, seq_len(K), drop = FALSE] / asNumeric(sqrt(cm))
  phi <- dec$u[, seq_len(K), drop = FALSE] / asNumeric(sqrt(r))
  place <- function(C, standard) asNumeric(C) %*% standard
  side <- function(prefix, points, mass, d2, C, standard, sup, supC) {
    pc <- place(C, standard)
    dd <- asNumeric(d2)
    m <- asNumeric(mass)
    cos2 <- pc^2 / dd
    out <- rbind(
      figures("exact", paste0(prefix, "mass"), points, m),
      figures("exact", paste0(prefix, "dist2"), points, dd),
      figures("exact", paste0(prefix, "inertia"), points, asNumeric(mass * d2)),
      figures("exact", paste0(prefix, "quality"), points, rowSums(cos2)),
      figures("exact", paste0(prefix, "coord"), points, pc),
      figures("exact", paste0(prefix, "std"), points, sweep(pc, 2, sv[seq_len(K)], "/")),
      figures("exact", paste0(prefix, "ctr"), points, 100 * sweep(m * pc^2, 2, sv[seq_len(K)]^2, "/")),
      figures("exact", paste0(prefix, "cos2"), points, cos2))
    if (length(sup)) {
      sd2 <- asNumeric(dist2(supC, mass_other(prefix)))
      spc <- place(supC, standard)
      out <- rbind(out, figures("exact", paste0("sup", prefix, "coord"), sup, spc),
                   figures("exact", paste0("sup", prefix, "cos2"), sup, spc^2 / sd2),
                   figures("exact", paste0("sup", prefix, "dist2"), sup, sd2))
    }
    out
  }
  mass_other <- function(prefix) if (prefix == "row") cm else r
  supR <- if (length(suprow)) {
    M <- X[suprow, cols, drop = FALSE]
    centred(M, rowSums(M), cm)
  }
  supC <- if (length(supcol)) {
    M <- t(X[rows, supcol, drop = FALSE])
    centred(M, rowSums(M), r)
  }
  chisq <- asNumeric(n * inertia)
  total <- asNumeric(n)
  # A total or chi-square beyond the doubles, or below their normal range,
  # has no figure here to compare with.
  normal <- function(v) is.finite(v) && v > 2.2250738585072014e-308
  p <- rbind(
    table_figure("exact", "eig", sv^2),
    table_figure("exact", "inertia", asNumeric(inertia)),
    side("row", rows, r, rd2, Rc, gam, suprow, supR),
    side("col", cols, cm, cd2, Cc, phi, supcol, supC))
  if (normal(chisq)) p <- rbind(p, table_figure("exact", "chisq", chisq))
  if (normal(total)) p <- rbind(p, table_figure("exact", "total", total))
  p
}
