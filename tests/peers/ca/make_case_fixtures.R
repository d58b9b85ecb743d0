# Writes the fixtures of the table of cases of meridot-ca (ca_peers_test):
# small tables that each show a way a figure can go wrong (a supplementary
# point over left-out columns, squared distances that cancel, points of tiny
# mass, extreme magnitudes, missing values), with the figures of the peers
# (see peer_figures.R), into tests/peers/ca/cases/.
#
#   Rscript tests/peers/ca/make_case_fixtures.R        (from the project folder)
args <- commandArgs(trailingOnly = FALSE)
script <- sub("^--file=", "", args[grep("^--file=", args)])
here <- if (length(script) == 1) dirname(normalizePath(script)) else "tests/peers/ca"
source(file.path(here, "peer_figures.R"))
out <- file.path(here, "cases")
dir.create(out, showWarnings = FALSE)

named <- function(x, rowPrefix = "r", colPrefix = "c") {
  dimnames(x) <- list(paste0(rowPrefix, seq_len(nrow(x))), paste0(colPrefix, seq_len(ncol(x))))
  x
}

# Rows r1-r3 active; column d is zero over them and left out. r4 has counts in
# d too: its profile is taken over a, b and c; r5 has nothing there and is
# not placed (no point of the peers).
T <- matrix(c(10, 2, 3, 0,  4, 8, 1, 0,  2, 3, 9, 0,  5, 5, 5, 7,  0, 0, 0, 7), ncol = 4, byrow = TRUE,
            dimnames = list(paste0("r", 1:5), c("a", "b", "c", "d")))
write_fixture("suprows", T, rows = 1:3, cols = 1:3, suprow = 4, exact = TRUE,
              note = "supplementary rows 4 and 5 over a column left out; row 5 not placed")
write_fixture("supcols", t(T), rows = 1:3, cols = 1:3, supcol = 4, exact = TRUE,
              note = "the same turned: supplementary columns 4 and 5 over a row left out; column 5 not placed")

# Row 5 has counts only in the supplementary columns, column 5 only in the
# supplementary rows: neither is placed.
S <- named(matrix(c(12, 3, 4, 2, 0,  5, 9, 2, 1, 0,  3, 4, 11, 6, 0,  7, 2, 5, 0, 0,
                    0, 0, 0, 4, 6,  3, 3, 8, 2, 5), ncol = 5, byrow = TRUE))
write_fixture("supsup", S, rows = 1:4, cols = 1:3, suprow = 6, supcol = 4, exact = TRUE,
              note = "row 5 and column 5 supplementary with cells only where the supplementary points meet")

# A huge cell: column 1's squared distance is 1 / 3492246137, which the sum over
# the non-zero cells plus one minus the masses they cover loses to cancellation.
write_fixture("hugecell", named(matrix(c(5, 3492246132, 0, 1), 2, byrow = TRUE)), exact = TRUE,
              note = "[[5, 3492246132], [0, 1]]: squared distances near 1e-10 and 1e-28")

# Large counts near independence (their products rounded), 70 x 3 turned to 3 x 70.
set.seed(17)
p <- runif(70, 0.5, 2); q <- c(0.2, 0.3, 0.5)
near <- round(outer(p / sum(p), q) * 1e9)
write_fixture("nearindependence", named(t(near)), exact = TRUE,
              note = "3 x 70 counts near 1e7 rounded from independence: a chi-square near 1e-4")

# Rows of tiny mass: r4 near 1e-30 of the total, r5 near 1e-40.
tiny <- matrix(c(10, 2, 3, 4,  4, 8, 1, 2,  2, 3, 9, 5,  2e-30, 3e-30, 9e-30, 1e-30,  7e-40, 1e-40, 1e-40, 4e-40),
               ncol = 4, byrow = TRUE, dimnames = list(paste0("r", 1:5), c("a", "b", "c", "d")))
write_fixture("tinymass", tiny, exact = TRUE, note = "rows of mass 1e-30 and 1e-40")

# occupationalStatus scaled by powers of two: near 1e300; near 1e307, where
# the total and the chi-square lie beyond the doubles; near 1e-318, subnormal.
occupation <- unclass(occupationalStatus)
dimnames(occupation) <- list(paste0("father", 1:8), paste0("son", 1:8))
write_fixture("scaled300", occupation, scale = 997, exact = TRUE, note = "occupationalStatus x 2^997")
write_fixture("scaled307", occupation, scale = 1013, exact = TRUE, note = "occupationalStatus x 2^1013")
write_fixture("subnormal", occupation, scale = -1064, exact = TRUE, note = "occupationalStatus x 2^-1064")

# FactoMineR's children as R's write.csv writes it: NA where the
# supplementary rows and columns meet.
data(children, package = "FactoMineR")
children <- as.matrix(children)
write_fixture("childrenNA", children, rows = 1:14, cols = 1:5, suprow = 15:18, supcol = 6:8,
              note = "children with its NA where the supplementary points meet")
# A missing value in a supplementary row's active cell (row 15, column 2), and
# in a supplementary column's (row 3, column 7): neither point is placed.
missing <- children
missing[15, 2] <- NA
missing[3, 7] <- NA
write_fixture("childrenNAplaces", missing, rows = 1:14, cols = 1:5, suprow = 16:18, supcol = c(6, 8),
              note = "children with NA in row 15 column 2 and row 3 column 7: row 15 and column 7 not placed")
