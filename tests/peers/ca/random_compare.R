# A randomized comparison of meridot-ca with an independent analysis in R, run
# by hand (it needs R, Rmpfr and a built meridot-ca):
#
#   Rscript tests/peers/ca/random_compare.R [build/companion/meridot-ca] [tables] [seed]
#
# Tables of every shape and kind (many zeros, a huge cell, near independence,
# near rank deficiency, tiny masses, repeated singular values), with and
# without supplementary points, through the three paths: the SVD (smaller side
# below 300), the Gram matrix (from 300) and the truncated Lanczos path (a
# sparse Matrix Market file, or --method=sparse). The reference: margins,
# profiles, squared distances, inertias and the chi-square in 256-bit
# arithmetic (Rmpfr), S rounded from them for R's SVD (LAPACK), every point
# placed from its centred profile by the transition formula. Gaps are
# normalised by the largest value of the figure on its factor (eigenvalues:
# relative; a supplementary point's by the largest of the figure over the
# active and supplementary points of its side), axes turned to the
# reference's; the factors of a repeated
# eigenvalue, whose axes no analysis fixes, are left out of the coordinates.
# Prints the worst gap of every figure on every path, and counts the
# impossible outputs (a cos2 or quality above 1, contributions not summing to
# 100, a running per cent above 100, more factors than min(I, J) - 1).
suppressPackageStartupMessages({
  library(Rmpfr)
  library(jsonlite)
  library(Matrix)
})

args <- commandArgs(trailingOnly = TRUE)
program <- if (length(args) >= 1) args[1] else "build/companion/meridot-ca"
count <- if (length(args) >= 2) as.integer(args[2]) else 60
seed <- if (length(args) >= 3) as.integer(args[3]) else 1
stopifnot(file.exists(program))
set.seed(seed)
# MERIDOT_KEEP_TABLES=FOLDER keeps the tables there (t<N>.csv, t<N>.mtx) to run again.
keepTables <- Sys.getenv("MERIDOT_KEEP_TABLES")
work <- if (nzchar(keepTables)) keepTables else tempfile("ca-random-")
dir.create(work, showWarnings = FALSE)

# --- The tables -------------------------------------------------------------

shape <- function(kind) {
  switch(kind,
         gram = c(sample(300:420, 1), sample(300:330, 1)),
         c(sample(3:80, 1), sample(3:60, 1)))
}

make_table <- function(kind, I, J) {
  x <- switch(kind,
    plain = matrix(rpois(I * J, runif(1, 1, 50)), I, J),
    zeros = matrix(rpois(I * J, 3) * (runif(I * J) < 0.15), I, J),
    hugecell = {
      m <- matrix(rpois(I * J, 5), I, J)
      m[sample(I, 1), sample(J, 1)] <- 10^runif(1, 6, 10)
      m
    },
    independence = round(outer(runif(I, 0.5, 2), runif(J, 0.5, 2)) * 10^runif(1, 4, 7)),
    lowrank = {
      r <- sample(2:max(2, min(I, J) %/% 2), 1)
      round(matrix(rexp(I * r), I, r) %*% matrix(rexp(r * J), r, J) * 100) + (runif(I * J) < 0.02)
    },
    tinymass = {
      m <- matrix(rpois(I * J, 10), I, J)
      m[sample(I, max(1, I %/% 5)), ] <- m[sample(I, max(1, I %/% 5)), ] * 10^-runif(1, 10, 40)
      m
    },
    repeated = {
      b <- matrix(rpois(9, 20) + 1, 3, 3)
      k <- max(2, min(I, J) %/% 3)
      kronecker(diag(k), b) + 0
    },
    gram = matrix(rpois(I * J, runif(1, 0.5, 20)), I, J),
    sparse = {
      m <- matrix(0, I, J)
      m[sample(I * J, max(2 * (I + J), I * J %/% 8))] <- rpois(max(2 * (I + J), I * J %/% 8), 4) + 1
      m
    })
  # Every row and column with a total.
  x <- x[rowSums(x) > 0, colSums(x) > 0, drop = FALSE]
  dimnames(x) <- list(paste0("r", seq_len(nrow(x))), paste0("c", seq_len(ncol(x))))
  x
}

write_csv_table <- function(path, x) {
  con <- file(path, "w")
  writeLines(paste(c("", colnames(x)), collapse = ","), con)
  for (i in seq_len(nrow(x))) writeLines(paste(c(rownames(x)[i], sprintf("%.17g", x[i, ])), collapse = ","), con)
  close(con)
}

write_mtx <- function(path, x) {
  nz <- which(x != 0, arr.ind = TRUE)
  con <- file(path, "w")
  writeLines("%%MatrixMarket matrix coordinate real general", con)
  writeLines(paste(nrow(x), ncol(x), nrow(nz)), con)
  writeLines(paste(nz[, 1], nz[, 2], sprintf("%.17g", x[nz])), con)
  close(con)
}

# --- The reference ----------------------------------------------------------

reference <- function(x, rows, cols, suprow, supcol, K) {
  bits <- 256
  X <- mpfr(x, bits)
  A <- X[rows, cols, drop = FALSE]
  n <- sum(A)
  rt <- rowSums(A); ct <- colSums(A)
  r <- rt / n; cm <- ct / n
  # (The vectors recycle down the columns: one value a row, or one a column
  # repeated down it.)
  centred <- function(M, totals, mass) M / totals - rep(mass, each = nrow(M))
  dist2 <- function(C, mass) rowSums(C^2 / rep(mass, each = nrow(C)))
  Rc <- centred(A, rt, cm); Cc <- centred(t(A), ct, r)
  rd2 <- dist2(Rc, cm); cd2 <- dist2(Cc, r)
  inertia <- sum(r * rd2)
  S <- asNumeric(Rc * sqrt(r) / rep(sqrt(cm), each = nrow(Rc)))
  dec <- svd(S)
  eig <- dec$d^2
  eig <- eig[dec$d > 1e-10 * dec$d[1]]
  K <- min(K, length(eig))
  gam <- dec$v[, seq_len(K), drop = FALSE] / asNumeric(sqrt(cm))
  phi <- dec$u[, seq_len(K), drop = FALSE] / asNumeric(sqrt(r))
  side <- function(C, d2, mass, standard) {
    pc <- asNumeric(C) %*% standard
    list(mass = asNumeric(mass), dist2 = asNumeric(d2), inertia = asNumeric(mass * d2), coord = pc,
         ctr = 100 * sweep(asNumeric(mass) * pc^2, 2, eig[seq_len(K)], "/"),
         cos2 = pc^2 / asNumeric(d2), quality = rowSums(pc^2) / asNumeric(d2))
  }
  sup <- function(M, mass, standard) {
    if (is.null(M) || nrow(M) == 0) return(NULL)
    C <- centred(M, rowSums(M), mass)
    d2 <- asNumeric(dist2(C, mass))
    pc <- asNumeric(C) %*% standard
    list(dist2 = d2, coord = pc, cos2 = pc^2 / d2)
  }
  list(eig = eig, K = K, inertia = asNumeric(inertia), chisq = asNumeric(n * inertia),
       rows = side(Rc, rd2, r, gam), cols = side(Cc, cd2, cm, phi),
       suprows = if (length(suprow)) sup(X[suprow, cols, drop = FALSE], cm, gam),
       supcols = if (length(supcol)) sup(t(X[rows, supcol, drop = FALSE]), r, phi))
}

# --- The comparison ---------------------------------------------------------

worst <- new.env()
current <- new.env()  # the worst gap since it was last set to 0
current$gap <- 0
byKind <- new.env()  # the worst gap of any figure, by path and kind of table
impossible <- new.env()
note_gap <- function(path, figure, gap, where) {
  key <- paste(path, figure, sep = "|")
  if (is.na(gap)) gap <- Inf
  current$gap <- max(current$gap, gap)
  if (is.null(worst[[key]]) || gap > worst[[key]]$gap) worst[[key]] <- list(gap = gap, where = where)
  kindKey <- paste(path, strsplit(where, ":", fixed = TRUE)[[1]][2], sep = "|")
  if (is.null(byKind[[kindKey]]) || gap > byKind[[kindKey]]) byKind[[kindKey]] <- gap
}
note_impossible <- function(path, what, where) {
  key <- paste(path, what)
  impossible[[key]] <- c(impossible[[key]], where)
}

matrix_of <- function(list_of_vectors, k) {
  if (length(list_of_vectors) == 0) return(matrix(numeric(0), 0, k))
  do.call(rbind, lapply(list_of_vectors, function(v) {
    v <- unlist(lapply(v, function(e) if (is.null(e)) NA else e))
    v[seq_len(k)]
  }))
}

# distinct: the factors whose axes are compared (a repeated eigenvalue's are
# not); factors: the factors this comparison covers at all (their eigenvalues
# and the sums of their contributions), by default every one.
compare_one <- function(label, path, ours, ref, distinct, unverified = FALSE, factors = rep(TRUE, length(distinct))) {
  k <- length(ours$rows$coord[[1]])
  K <- ref$K
  if (k > min(ours$activeRows, ours$activeColumns) - 1) note_impossible(path, "more factors than min(I,J)-1", label)
  cum <- ours$eigenvalues$cumulative
  if (length(cum) && max(cum) > 100) note_impossible(path, "running % above 100", label)
  kk <- min(k, K)
  # Fewer factors than the reference only with the note that says why.
  if (k > K || (k < K && !unverified)) note_impossible(path, "factor count differs from the reference", paste(label, k, "vs", K))
  covered <- which(factors[seq_len(kk)])
  e <- ours$eigenvalues$value[covered]
  if (length(covered)) note_gap(path, "eigenvalue", max(abs(e - ref$eig[covered]) / ref$eig[covered]), label)
  note_gap(path, "total inertia", abs(ours$totalInertia - ref$inertia) / ref$inertia, label)
  note_gap(path, "chi-square", abs(ours$chiSquare - ref$chisq) / ref$chisq, label)
  rows <- ours$rows; cols <- ours$columns
  rc <- matrix_of(rows$coord, kk)
  # Our axes turned to the reference's, by the row farthest out on each.
  sgn <- sapply(seq_len(kk), function(f) {
    i <- which.max(abs(ref$rows$coord[, f]))
    if (sign(rc[i, f]) == sign(ref$rows$coord[i, f])) 1 else -1
  })
  keep <- which(distinct[seq_len(kk)])
  # scaleM: the figure of the active points of the same side, whose largest
  # value on each factor also sets the scale of the supplementary points'.
  figure_gap <- function(name, ourM, refM, signed, scaleM = NULL) {
    if (length(keep) == 0 || is.null(refM) || nrow(refM) == 0) return()
    ourM <- ourM[, keep, drop = FALSE]; refM <- refM[, keep, drop = FALSE]
    if (signed) ourM <- sweep(ourM, 2, sgn[keep], "*")
    scale <- apply(abs(rbind(refM, if (!is.null(scaleM)) scaleM[, keep, drop = FALSE])), 2, max)
    g <- max(sweep(abs(ourM - refM), 2, scale, "/"))
    note_gap(path, name, g, label)
  }
  vector_gap <- function(name, ourV, refV) {
    if (length(refV) == 0) return()
    note_gap(path, name, max(abs(ourV - refV)) / max(abs(refV)), label)
  }
  for (s in list(list("row", rows, ref$rows), list("column", cols, ref$cols))) {
    o <- s[[2]]; rf <- s[[3]]
    vector_gap(paste(s[[1]], "mass"), o$mass, rf$mass)
    vector_gap(paste(s[[1]], "dist2"), o$dist2, rf$dist2)
    vector_gap(paste(s[[1]], "inertia"), o$inertia, rf$inertia)
    figure_gap(paste(s[[1]], "coord"), matrix_of(o$coord, kk), rf$coord[, seq_len(kk), drop = FALSE], TRUE)
    ctr <- matrix_of(o$ctr, kk)
    figure_gap(paste(s[[1]], "ctr"), ctr, rf$ctr[, seq_len(kk), drop = FALSE], FALSE)
    cos2 <- matrix_of(o$cos2, kk)
    figure_gap(paste(s[[1]], "cos2"), cos2, rf$cos2[, seq_len(kk), drop = FALSE], FALSE)
    if (length(o$quality) && max(unlist(o$quality)) > 1) note_impossible(path, "quality above 1", label)
    if (length(cos2) && max(cos2) > 1) note_impossible(path, "cos2 above 1", label)
    if (kk > 0 && max(abs(colSums(ctr) - 100)) > 1e-6) note_impossible(path, "contributions not summing to 100", label)
    if (length(covered)) note_gap(path, paste(s[[1]], "ctr sum - 100"), max(abs(colSums(ctr[, covered, drop = FALSE]) - 100)) / 100, label)
  }
  for (s in list(list("sup row", ours$supplementaryRows, ref$suprows, ref$rows),
                 list("sup column", ours$supplementaryColumns, ref$supcols, ref$cols))) {
    if (is.null(s[[3]])) next
    pts <- s[[2]]; rf <- s[[3]]
    # A point with nothing on the active points has no profile (the
    # reference's figures are NaN): it must be the one not placed.
    placed <- unlist(pts$placed)
    profiled <- is.finite(rf$dist2)
    if (!identical(as.logical(placed), profiled)) note_impossible(path, paste(s[[1]], "placed where the reference has no profile, or not placed where it has one"), label)
    if (!any(profiled)) next
    on <- which(profiled)
    vector_gap(paste(s[[1]], "dist2"), unlist(pts$dist2[on]), rf$dist2[on])
    figure_gap(paste(s[[1]], "coord"), matrix_of(pts$coord[on], kk), rf$coord[on, seq_len(kk), drop = FALSE], TRUE,
               s[[4]]$coord[, seq_len(kk), drop = FALSE])
    c2 <- matrix_of(pts$cos2[on], kk)
    figure_gap(paste(s[[1]], "cos2"), c2, rf$cos2[on, seq_len(kk), drop = FALSE], FALSE,
               s[[4]]$cos2[, seq_len(kk), drop = FALSE])
    if (length(c2) && max(c2, na.rm = TRUE) > 1) note_impossible(path, "sup cos2 above 1", label)
  }
}

run_ca <- function(file, extra) {
  out <- suppressWarnings(system2(program, c(file, "--json", "-", "-q", "--dims", "5", extra), stdout = TRUE, stderr = FALSE))
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) return(NULL)
  fromJSON(paste(out, collapse = "\n"), simplifyVector = TRUE, simplifyDataFrame = FALSE)
}

# lists of JSON points into vectors per figure
points_of <- function(p) {
  if (length(p) == 0) return(list())
  fields <- names(p[[1]])
  out <- lapply(fields, function(f) lapply(p, function(e) e[[f]]))
  names(out) <- fields
  for (f in c("mass", "dist2", "inertia", "quality")) if (!is.null(out[[f]])) out[[f]] <- unlist(lapply(out[[f]], function(v) if (is.null(v)) NA else v))
  out
}

kinds <- c("plain", "zeros", "hugecell", "independence", "lowrank", "tinymass", "repeated", "sparse", "gram")
failures <- character(0)
withheld <- character(0)
for (t in seq_len(count)) {
  kind <- kinds[(t - 1) %% length(kinds) + 1]
  d <- shape(kind)
  x <- make_table(kind, d[1], d[2])
  if (nrow(x) < 4 || ncol(x) < 4) next
  withSup <- t %% 2 == 0
  suprow <- if (withSup) sort(sample(nrow(x), max(1, nrow(x) %/% 10))) else integer(0)
  supcol <- if (withSup) sort(sample(ncol(x), max(1, ncol(x) %/% 10))) else integer(0)
  rows <- setdiff(seq_len(nrow(x)), suprow); cols <- setdiff(seq_len(ncol(x)), supcol)
  if (any(rowSums(x[rows, cols, drop = FALSE]) == 0) || any(colSums(x[rows, cols, drop = FALSE]) == 0)) {
    suprow <- integer(0); supcol <- integer(0); rows <- seq_len(nrow(x)); cols <- seq_len(ncol(x))
  }
  ref <- reference(x, rows, cols, suprow, supcol, 5)
  ev <- ref$eig
  distinct <- sapply(seq_len(ref$K), function(f) {
    near <- ev[-f]
    all(abs(near - ev[f]) > 1e-6 * ev[1])
  })
  label <- sprintf("%d:%s:%dx%d%s", t, kind, nrow(x), ncol(x), if (length(suprow)) "+sup" else "")
  csv <- file.path(work, sprintf("t%d.csv", t)); write_csv_table(csv, x)
  mtx <- file.path(work, sprintf("t%d.mtx", t)); write_mtx(mtx, x)
  supArgs <- c(if (length(suprow)) c("--sup-rows", paste(suprow, collapse = ",")),
               if (length(supcol)) c("--sup-cols", paste(supcol, collapse = ",")))
  runs <- list(list(if (min(length(rows), length(cols)) >= 300) "gram" else "svd", csv, character(0)),
               list("sparse (csv)", csv, "--method=sparse"),
               list("sparse (mtx)", mtx, character(0)))
  for (run in runs) {
    res <- run_ca(run[[2]], c(supArgs, run[[3]]))
    if (is.null(res)) {
      failures <- c(failures, paste(run[[1]], label))
      next
    }
    # A run that reports no factor says why in a note (factors that fail
    # their checks are not reported): counted apart, nothing to compare.
    if (length(res$eigenvalues) == 0) {
      withheld <- c(withheld, sprintf("%s %s (%s)", run[[1]], label, paste(unlist(res$notes), collapse = "; ")))
      next
    }
    number <- function(e, f) if (is.null(e[[f]])) NA_real_ else as.numeric(e[[f]])
    ours <- list(eigenvalues = list(value = vapply(res$eigenvalues, number, 0, "value"),
                                    cumulative = vapply(res$eigenvalues, number, 0, "cumulative")),
                 activeRows = res$activeRows, activeColumns = res$activeColumns,
                 totalInertia = res$totalInertia, chiSquare = res$chiSquare,
                 rows = points_of(res$rows), columns = points_of(res$columns),
                 supplementaryRows = points_of(res$supplementaryRows),
                 supplementaryColumns = points_of(res$supplementaryColumns))
    # Factors the run says it could not vouch for, or whose figures it says
    # may be off (by up to a share): compared apart, under "path [noted]".
    notes <- unlist(res$notes)
    unverified <- any(grepl("passed the check of their residuals", notes, fixed = TRUE))
    approximate <- regmatches(notes, regexpr("factor [0-9]+ and after may be off by up to [0-9.e+-]+", notes))
    from <- if (length(approximate)) as.integer(sub("factor ([0-9]+) .*", "\\1", approximate[1])) else Inf
    said <- if (length(approximate)) as.numeric(sub(".* up to ", "", approximate[1])) else NA
    if (is.finite(from)) {
      noted <- distinct & seq_along(distinct) >= from
      current$gap <- 0
      compare_one(label, paste(run[[1]], "[noted]"), ours, ref, noted, unverified, seq_along(distinct) >= from)
      if (current$gap > said) note_impossible(run[[1]], "a noted factor off by more than its note says", label)
    }
    compare_one(label, run[[1]], ours, ref, distinct & seq_along(distinct) < from, unverified, seq_along(distinct) < from)
  }
}

cat(sprintf("meridot-ca against the reference: %d tables (seed %d)\n\n", count, seed))
cat(sprintf("%-14s %-28s %-10s %s\n", "path", "figure", "worst gap", "table"))
for (key in sort(ls(worst))) {
  w <- worst[[key]]
  parts <- strsplit(key, "|", fixed = TRUE)[[1]]
  cat(sprintf("%-14s %-28s %-10.3g %s\n", parts[1], parts[2], w$gap, w$where))
}
paths <- unique(sapply(strsplit(ls(byKind), "|", fixed = TRUE), `[`, 1))
cat("\nThe worst gap of any figure, by kind of table:\n")
cat(sprintf("%-14s", "kind"), sprintf("%-22s", paths), "\n", sep = "")
for (kind in kinds) {
  cat(sprintf("%-14s", kind))
  for (pth in paths) {
    g <- byKind[[paste(pth, kind, sep = "|")]]
    cat(sprintf("%-22s", if (is.null(g)) "-" else sprintf("%.3g", g)))
  }
  cat("\n")
}
cat("\nImpossible outputs:", if (length(ls(impossible)) == 0) "none\n" else "\n")
for (key in sort(ls(impossible))) cat(sprintf("  %s: %d (%s)\n", key, length(impossible[[key]]), paste(head(impossible[[key]], 4), collapse = ", ")))
if (length(failures)) cat("\nRuns that failed:", paste(failures, collapse = ", "), "\n")
if (length(withheld)) cat("\nRuns that reported no factor, with a note:\n", paste0("  ", withheld, "\n"), sep = "")
if (!nzchar(keepTables)) unlink(work, recursive = TRUE)
