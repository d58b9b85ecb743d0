#' Correspondence analysis of a contingency table.
#'
#' X: a matrix, a data frame of counts, or a sparse matrix of the Matrix
#' package (analysed in compressed rows, never made dense). row.sup, col.sup:
#' supplementary rows and columns, by number (from 1) or by name. The result
#' has the components of FactoMineR's CA(): eig, row (coord, contrib, cos2,
#' inertia), col, row.sup, col.sup, and call (marge.row, marge.col, X).
ca <- function(X, dims = NULL, row.sup = NULL, col.sup = NULL, threads = 0L) {
  positions <- function(chosen, names, what) {
    if (is.null(chosen)) return(integer(0))
    if (is.character(chosen)) {
      at <- match(chosen, names)
      if (anyNA(at)) stop("no ", what, " named ", paste(chosen[is.na(at)], collapse = ", "))
      return(as.integer(at))
    }
    as.integer(chosen)
  }
  rn <- rownames(X)
  cn <- colnames(X)
  rs <- positions(row.sup, rn, "row")
  cs <- positions(col.sup, cn, "column")
  k <- if (is.null(dims)) 0L else as.integer(dims)
  if (!is.null(dims) && k < 1) stop("dims must be at least 1")
  if (is(X, "sparseMatrix")) {
    m <- as(as(X, "RsparseMatrix"), "generalMatrix")
    m <- as(m, "dMatrix")
    raw <- meridot_ca_sparse(nrow(m), ncol(m), m@p, m@j, m@x, k, rs, cs, as.integer(threads))
  } else {
    x <- as.matrix(X)
    storage.mode(x) <- "double"
    raw <- meridot_ca_dense(x, k, rs, cs, as.integer(threads))
  }
  dimnames_of <- function(index, names) if (is.null(names)) as.character(index) else names[index]
  factors <- paste("Dim", seq_along(raw$eigenvalues))
  figures <- function(m, index, names) {
    m <- as.matrix(m)
    dimnames(m) <- list(dimnames_of(index, names), factors)
    m
  }
  side <- function(p, names) {
    list(coord = figures(p$coord, p$index, names), contrib = figures(p$contrib, p$index, names),
         cos2 = figures(p$cos2, p$index, names),
         inertia = stats::setNames(p$inertia, dimnames_of(p$index, names)))
  }
  sup <- function(p, names) {
    if (length(p$index) == 0) return(NULL)
    list(coord = figures(p$coord, p$index, names), cos2 = figures(p$cos2, p$index, names))
  }
  all <- raw$all_eigenvalues
  eig <- cbind(eigenvalue = all, "percentage of variance" = 100 * all / raw$total_inertia,
               "cumulative percentage of variance" = cumsum(100 * all / raw$total_inertia))
  rownames(eig) <- paste("dim", seq_along(all))
  res <- list(eig = eig, row = side(raw$row, rn), col = side(raw$col, cn),
              row.sup = sup(raw$row_sup, rn), col.sup = sup(raw$col_sup, cn),
              call = list(marge.row = stats::setNames(raw$row$mass, dimnames_of(raw$row$index, rn)),
                          marge.col = stats::setNames(raw$col$mass, dimnames_of(raw$col$index, cn)),
                          row.sup = if (length(rs)) rs else NULL, col.sup = if (length(cs)) cs else NULL,
                          ncp = length(raw$eigenvalues)),
              chi.square = c(statistic = raw$chi_square, df = raw$df, p.value = raw$p_value),
              left.out = list(rows = raw$zero_rows, columns = raw$zero_columns))
  res$row.sup <- res$row.sup
  class(res) <- c("meridot_ca", "CA", "list")
  res
}

print.meridot_ca <- function(x, ...) {
  cat("Correspondence analysis (meridot):", nrow(x$row$coord), "rows x", nrow(x$col$coord), "columns\n")
  cat("Chi-square of independence:", format(x$chi.square[["statistic"]]), "on", x$chi.square[["df"]],
      "degrees of freedom, p =", format(x$chi.square[["p.value"]]), "\n\n")
  print(x$eig[seq_len(min(nrow(x$eig), max(5, ncol(x$row$coord)))), , drop = FALSE])
  invisible(x)
}
