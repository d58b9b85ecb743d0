# The figures of the R peers for meridot-mca's agreement tests, made once with
#   Rscript tests/peers/mca/make_fixtures.R tests/peers/mca
# from the surveys of the R packages FactoMineR (tea, poison) and ca (wg93).
# Writes each survey as NAME.csv (what meridot-mca reads), NAME_levels.csv
# (point number -> question and category, in the peer's order) and
# NAME_peers.csv: lines "peer,quantity,point,factor,value" (point 0 and
# factor 0 where they do not apply), every figure with 17 significant digits.
suppressMessages({ library(FactoMineR); library(ca) })
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1] else "."
num <- function(x) formatC(x, digits = 17, format = "g")

lines <- character(0)
add <- function(peer, quantity, m) {
  m <- as.matrix(m)
  for (f in seq_len(ncol(m))) for (p in seq_len(nrow(m)))
    lines <<- c(lines, paste(peer, quantity, p, f, num(m[p, f]), sep = ","))
}
addValue <- function(peer, quantity, v) {
  for (k in seq_along(v)) lines <<- c(lines, paste(peer, quantity, k, 0, num(v[k]), sep = ","))
}
flush <- function(name) {
  writeLines(c("peer,quantity,point,factor,value", lines), file.path(out, paste0(name, "_peers.csv")))
  lines <<- character(0)
}
# The categories of the active and the supplementary questions, in the order of
# the peer's tables; a missing answer is the category "NA" of its question.
levelsOf <- function(X, cols, name, kind) {
  q <- character(0); l <- character(0)
  for (j in cols) {
    lv <- levels(X[, j])
    q <- c(q, rep(names(X)[j], length(lv)))
    l <- c(l, ifelse(lv == paste0(names(X)[j], ".NA"), "NA", lv))
  }
  data.frame(kind = kind, point = seq_along(q), question = q, level = l)
}
# What FactoMineR's MCA gives, under the peer's name `peer`.
addMca <- function(peer, res, ncp) {
  addValue(peer, "eig", res$eig[, 1])
  add(peer, "var.coord", res$var$coord[, 1:ncp, drop = FALSE])
  add(peer, "var.contrib", res$var$contrib[, 1:ncp, drop = FALSE])
  add(peer, "var.cos2", res$var$cos2[, 1:ncp, drop = FALSE])
  add(peer, "var.vtest", res$var$v.test[, 1:ncp, drop = FALSE])
  add(peer, "var.eta2", res$var$eta2[, 1:ncp, drop = FALSE])
  add(peer, "ind.coord", res$ind$coord[, 1:ncp, drop = FALSE])
  add(peer, "ind.contrib", res$ind$contrib[, 1:ncp, drop = FALSE])
  add(peer, "ind.cos2", res$ind$cos2[, 1:ncp, drop = FALSE])
  if (!is.null(res$quali.sup)) {
    add(peer, "quali.sup.coord", res$quali.sup$coord[, 1:ncp, drop = FALSE])
    add(peer, "quali.sup.cos2", res$quali.sup$cos2[, 1:ncp, drop = FALSE])
    add(peer, "quali.sup.vtest", res$quali.sup$v.test[, 1:ncp, drop = FALSE])
    add(peer, "quali.sup.eta2", res$quali.sup$eta2[, 1:ncp, drop = FALSE])
  }
  if (!is.null(res$quanti.sup)) add(peer, "quanti.sup.coord", res$quanti.sup$coord[, 1:ncp, drop = FALSE])
  if (!is.null(res$ind.sup)) {
    add(peer, "ind.sup.coord", res$ind.sup$coord[, 1:ncp, drop = FALSE])
    add(peer, "ind.sup.cos2", res$ind.sup$cos2[, 1:ncp, drop = FALSE])
  }
  # Benzecri's modified rates, unrounded: over the eigenvalues above 1/Q.
  Q <- nrow(res$var$eta2)
  e <- res$eig[res$eig[, 1] >= 1 / Q, 1]
  pseudo <- (Q / (Q - 1) * (e - 1 / Q))^2
  addValue(peer, "benzecri", pseudo)
  addValue(peer, "benzecri.percent", 100 * pseudo / sum(pseudo))
}
survey <- function(name, X, quanti, quali, ncp = 5, extra = NULL) {
  write.csv(X, file.path(out, paste0(name, ".csv")), row.names = FALSE, na = "")
  active <- setdiff(seq_len(ncol(X)), c(quanti, quali))
  res <- MCA(X, ncp = ncp, quanti.sup = quanti, quali.sup = quali, graph = FALSE)
  Xr <- res$call$X
  lv <- levelsOf(Xr, active, name, "active")
  if (length(quali)) lv <- rbind(lv, levelsOf(Xr, quali, name, "sup"))
  write.csv(lv, file.path(out, paste0(name, "_levels.csv")), row.names = FALSE)
  addMca("FactoMineR", res, ncp)
  burt <- MCA(X, ncp = ncp, quanti.sup = quanti, quali.sup = quali, graph = FALSE, method = "Burt")
  addValue("FactoMineR.burt", "eig", burt$eig[, 1])
  add("FactoMineR.burt", "var.coord", burt$var$coord[, 1:ncp, drop = FALSE])
  add("FactoMineR.burt", "var.cos2", burt$var$cos2[, 1:ncp, drop = FALSE])
  add("FactoMineR.burt", "var.vtest", burt$var$v.test[, 1:ncp, drop = FALSE])
  if (length(quali)) {
    add("FactoMineR.burt", "quali.sup.coord", burt$quali.sup$coord[, 1:ncp, drop = FALSE])
    add("FactoMineR.burt", "quali.sup.cos2", burt$quali.sup$cos2[, 1:ncp, drop = FALSE])
  }
  if (!is.null(extra)) extra(X, active)
  flush(name)
}
# ca's mjca: the principal inertias of the indicator and the Burt tables, and
# Greenacre's adjusted ones with their total.
mjcaInertias <- function(X) {
  ind <- mjca(X, lambda = "indicator")
  burt <- mjca(X, lambda = "Burt")
  adj <- mjca(X, lambda = "adjusted")
  addValue("ca", "indicator", ind$sv^2)
  addValue("ca", "burt", burt$sv^2)
  addValue("ca", "adjusted", adj$sv^2)
  addValue("ca", "adjusted.total", adj$inertia.t)
  addValue("ca", "adjusted.percent", 100 * adj$sv^2 / adj$inertia.t)
}

data(tea)
survey("tea", tea, quanti = 19, quali = 20:36, extra = function(X, active) mjcaInertias(X[, active]))
data(poison)
survey("poison", poison, quanti = 1:2, quali = 3:4, extra = function(X, active) {
  mjcaInertias(X[, active])
  # The last five children as supplementary individuals.
  addMca("FactoMineR.indsup", MCA(X, ncp = 5, quanti.sup = 1:2, quali.sup = 3:4, ind.sup = 51:55, graph = FALSE), 5)
})

data(wg93)
wg <- wg93[, 1:4]
write.csv(wg, file.path(out, "wg93.csv"), row.names = FALSE)
mjcaInertias(wg)
res <- MCA(wg, ncp = 5, graph = FALSE)
addValue("FactoMineR", "eig", res$eig[, 1])
flush("wg93")

# Missing answers: a few answers of the poison survey's active questions taken
# out (the same ones every run), in both ways of counting them.
missing <- poison[, 5:15]
drop <- cbind(c(3, 7, 11, 20, 21, 33, 40, 41, 52), c(1, 2, 2, 5, 7, 3, 11, 1, 9))
for (k in seq_len(nrow(drop))) missing[drop[k, 1], drop[k, 2]] <- NA
write.csv(missing, file.path(out, "missing.csv"), row.names = FALSE, na = "")
resNA <- MCA(missing, ncp = 5, graph = FALSE, na.method = "NA")
write.csv(levelsOf(resNA$call$X, seq_len(ncol(missing)), "missing", "active"),
          file.path(out, "missing_levels.csv"), row.names = FALSE)
addMca("FactoMineR.NA", resNA, 5)
# (MCA's own na.method = "Average" stops on a survey without supplementary
# individuals: the same indicator with the answerers' shares is given to it.)
resAv <- MCA(missing, ncp = 5, graph = FALSE, na.method = "Average",
             tab.disj = FactoMineR:::tab.disjonctif.prop(missing))
write.csv(levelsOf(droplevels(missing), seq_len(ncol(missing)), "missing", "active"),
          file.path(out, "missing_average_levels.csv"), row.names = FALSE)
addMca("FactoMineR.Average", resAv, 5)
flush("missing")
