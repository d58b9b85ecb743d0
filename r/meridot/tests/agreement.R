# meridot::ca against FactoMineR's CA on its own table children, and on a
# sparse matrix against the same table held whole.
library(meridot)
data(children, package = "FactoMineR", envir = environment())
children[is.na(children)] <- 0
res <- meridot::ca(children, dims = 4, row.sup = 15:18, col.sup = c("thirty", "fifty", "more_fifty"))
peer <- FactoMineR::CA(children, row.sup = 15:18, col.sup = 6:8, ncp = 4, graph = FALSE)
same <- function(a, b, what) {
  a <- as.matrix(a); b <- as.matrix(b)
  for (f in seq_len(ncol(b))) {
    gap <- min(max(abs(a[, f] - b[, f])), max(abs(a[, f] + b[, f])))
    if (gap > 1e-9 * max(abs(b[, f]))) stop(what, ": factor ", f, " off by ", gap)
  }
}
stopifnot(isTRUE(all.equal(unname(res$eig[1:4, 1]), unname(peer$eig[1:4, 1]), tolerance = 1e-12)))
stopifnot(isTRUE(all.equal(unname(res$eig[, 2]), unname(peer$eig[, 2]), tolerance = 1e-12)))
same(res$row$coord, peer$row$coord, "row coord")
same(res$row$contrib, peer$row$contrib, "row contrib")
same(res$row$cos2, peer$row$cos2, "row cos2")
same(res$col$coord, peer$col$coord, "col coord")
same(res$row.sup$coord, peer$row.sup$coord, "row.sup coord")
same(res$col.sup$coord, peer$col.sup$coord, "col.sup coord")
stopifnot(identical(rownames(res$row.sup$coord), rownames(peer$row.sup$coord)))
stopifnot(isTRUE(all.equal(unname(res$row$inertia), unname(peer$row$inertia), tolerance = 1e-12)))
if (requireNamespace("Matrix", quietly = TRUE)) {
  s <- meridot::ca(Matrix::Matrix(as.matrix(children), sparse = TRUE), dims = 3, row.sup = 15:18, col.sup = 6:8)
  same(s$row$coord, res$row$coord[, 1:3], "sparse row coord")
}
# The table as the package holds it, NA where the supplementary points meet,
# as FactoMineR's own example takes it.
data(children, package = "FactoMineR", envir = environment())
na <- meridot::ca(children, dims = 4, row.sup = 15:18, col.sup = 6:8)
stopifnot(identical(na$row.sup$coord, res$row.sup$coord), identical(na$col.sup$coord, res$col.sup$coord),
          identical(na$row$coord, res$row$coord))
children[2, 3] <- NA
msg <- tryCatch(meridot::ca(children, dims = 4, row.sup = 15:18, col.sup = 6:8), error = conditionMessage)
stopifnot(grepl("missing value (NA) in the active table at row 2, column 3", msg, fixed = TRUE))
stopifnot(inherits(try(meridot::ca(matrix(c(1, 2, 2, 4), 2)), silent = TRUE), "try-error"))
msg <- tryCatch(meridot::ca(matrix(c(1, -2, 2, 4), 2)), error = conditionMessage)
stopifnot(grepl("none below zero", msg))
cat("agreement with FactoMineR: ok\n")
