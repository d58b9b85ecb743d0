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
args <- commandArgs(trailingOnly = FALSE)
script <- sub("^--file=", "", args[grep("^--file=", args)])
out <- if (length(script) == 1) dirname(normalizePath(script)) else "tests/peers/ca"
source(file.path(out, "peer_figures.R"))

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
