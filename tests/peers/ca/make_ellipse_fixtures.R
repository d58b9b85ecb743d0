# Writes the confidence ellipses of the points of the table smoke (package ca)
# as FactoMineR's ellipseCA makes them (method "multinomial"): the active table
# drawn again R times from the multinomial law of its total and cell shares,
# each resample's columns (and rows) placed as supplementary points of CA(),
# then for each point the mean and the covariance of its places on factors 1
# and 2 (coord.ellipse, bary = FALSE), the ellipse's semi-axes at 95 %
# (sqrt(qchisq(0.95, 2)) times the square roots of the covariance's
# eigenvalues). Each figure comes with its Monte Carlo standard error, from
# the spread of the same figure over 40 batches of the resamples
# (se = sd(batch figures) / sqrt(40)).
#
#   Rscript tests/peers/ca/make_ellipse_fixtures.R        (from the project folder)
#
# smoke.csv (the table) and smoke_ellipses.csv, with lines
#   side,index,name,figure,value,se
# figure: coord1 coord2 (the point itself), mean1 mean2 cov11 cov12 cov22 major minor.
suppressPackageStartupMessages({ library(ca); library(FactoMineR) })
here <- "tests/peers/ca"
data(smoke)
write.csv(smoke, file.path(here, "smoke.csv"))
X <- smoke
R <- 20000
batches <- 40
set.seed(20261224)
res <- CA(X, graph = FALSE)
N <- sum(X)
draws <- rmultinom(R, size = N, prob = unlist(c(X)) / N)
tables <- lapply(1:R, function(i) matrix(draws[, i], nrow = nrow(X), dimnames = dimnames(X)))
concCol <- do.call(cbind, c(list(as.matrix(X)), tables))
concRow <- do.call(rbind, c(list(as.matrix(X)), tables))
colCA <- CA(as.data.frame(concCol), col.sup = (ncol(X) + 1):ncol(concCol), graph = FALSE)
rowCA <- CA(as.data.frame(concRow), row.sup = (nrow(X) + 1):nrow(concRow), graph = FALSE)
t2 <- qchisq(0.95, 2)
figures <- function(xy) {
  v <- cov(xy)
  e <- eigen(v, symmetric = TRUE)$values
  c(mean1 = mean(xy[, 1]), mean2 = mean(xy[, 2]), cov11 = v[1, 1], cov12 = v[1, 2], cov22 = v[2, 2],
    major = sqrt(t2 * e[1]), minor = sqrt(t2 * e[2]))
}
out <- NULL
for (side in c("row", "col")) {
  n <- if (side == "row") nrow(X) else ncol(X)
  coords <- if (side == "row") rowCA$row.sup$coord[, 1:2] else colCA$col.sup$coord[, 1:2]
  own <- if (side == "row") res$row$coord[, 1:2] else res$col$coord[, 1:2]
  names <- if (side == "row") rownames(X) else colnames(X)
  for (k in 1:n) {
    # The resamples are stacked table after table: point k is every n-th place.
    xy <- coords[seq(k, by = n, length.out = R), , drop = FALSE]
    whole <- figures(xy)
    per <- sapply(split(seq_len(R), rep(1:batches, each = R / batches)), function(b) figures(xy[b, , drop = FALSE]))
    se <- apply(per, 1, sd) / sqrt(batches)
    all <- c(coord1 = own[k, 1], coord2 = own[k, 2], whole)
    ses <- c(0, 0, se)
    out <- rbind(out, data.frame(side = side, index = k, name = names[k], figure = names(all),
                                 value = sprintf("%.17g", all), se = sprintf("%.17g", ses)))
  }
}
write.csv(out, file.path(here, "smoke_ellipses.csv"), row.names = FALSE, quote = TRUE)
