# Writes the fixtures of the clustering tests: FactoMineR's HCPC on the rows of
# a correspondence analysis, with and without its k-means consolidation.
#
#   Rscript tests/peers/clusters/make_hcpc_fixtures.R   (from the project folder)
#
# For each case, <case>-tree.csv holds the inertia gains of the merges, largest
# first (HCPC's call$t$inert.gain), and the automatic count of clusters;
# <case>-clusters.csv the cluster of every active row (HCPC's data.clust$clust)
# with the row's principal coordinates and weight (its count), on which the
# clusters are made.
suppressPackageStartupMessages(library(FactoMineR))

args <- commandArgs(trailingOnly = FALSE)
script <- sub("^--file=", "", args[grep("^--file=", args)])
out <- if (length(script) == 1) dirname(normalizePath(script)) else "tests/peers/clusters"
num <- function(v) sprintf("%.17g", v)

write_case <- function(name, res.ca, consol) {
  h <- HCPC(res.ca, nb.clust = -1, consol = consol, graph = FALSE)
  gains <- h$call$t$inert.gain
  writeLines(c(paste0("clusters,", max(as.integer(h$data.clust$clust))),
               paste0("gain,", num(gains))),
             file.path(out, paste0(name, "-tree.csv")))
  coord <- res.ca$row$coord
  w <- res.ca$call$marge.row * sum(res.ca$call$X)
  cl <- as.integer(h$data.clust[rownames(coord), "clust"])
  lines <- "name,weight,cluster,coord"
  for (i in seq_len(nrow(coord)))
    lines <- c(lines, paste(rownames(coord)[i], num(w[i]), cl[i], paste(num(coord[i, ]), collapse = ","), sep = ","))
  writeLines(lines, file.path(out, paste0(name, "-clusters.csv")))
}

data(children)
children.ca <- CA(children, row.sup = 15:18, col.sup = 6:8, graph = FALSE)
write_case("children", children.ca, TRUE)
write_case("children-noconsol", children.ca, FALSE)

# A larger table of counts, its rows in groups of different profiles.
set.seed(20261224)
profiles <- matrix(c(8, 1, 1, 2, 3, 1, 8, 1, 2, 1, 1, 1, 8, 1, 2, 3, 3, 3, 3, 3, 1, 2, 2, 8, 8), nrow = 5, byrow = TRUE)
groups <- rep(1:5, times = c(12, 9, 15, 7, 17))
counts <- t(sapply(groups, function(g) rmultinom(1, size = sample(20:200, 1), prob = profiles[g, ])))
rownames(counts) <- paste0("r", seq_len(nrow(counts)))
colnames(counts) <- paste0("c", 1:5)
write.csv(counts, file.path(out, "groups.csv"))
groups.ca <- CA(counts, ncp = 4, graph = FALSE)
write_case("groups", groups.ca, TRUE)
write_case("groups-noconsol", groups.ca, FALSE)

# Causes of death by age in 1979, the same in 2006 supplementary: rows of
# very different masses, where the k-means consolidation (which counts each
# row once) moves a row that a consolidation weighing the rows would not.
# (Its names hold commas: the rows are named by number here.)
data(mortality)
rownames(mortality) <- paste0("r", seq_len(nrow(mortality)))
write.csv(mortality, file.path(out, "mortality.csv"))
mortality.ca <- CA(mortality, col.sup = 10:18, ncp = 8, graph = FALSE)
write_case("mortality", mortality.ca, TRUE)
write_case("mortality-noconsol", mortality.ca, FALSE)

# The columns that characterise each cluster of rows (descfreq), on the
# consolidated clusters of children: cluster, column, the four figures, p, v.
cl <- HCPC(children.ca, nb.clust = -1, graph = FALSE)$data.clust[rownames(children)[1:14], "clust"]
d <- descfreq(children[1:14, 1:5], by.quali = cl, proba = 0.05)
lines <- "cluster,column,intern_percent,glob_percent,intern_freq,glob_freq,p_value,v_test"
for (k in names(d)) {
  t <- d[[k]]
  if (is.null(t)) next
  for (r in seq_len(nrow(t)))
    lines <- c(lines, paste(k, rownames(t)[r], paste(num(t[r, ]), collapse = ","), sep = ","))
}
writeLines(lines, file.path(out, "children-descfreq.csv"))

# Tails of the hypergeometric distribution and normal quantiles far out.
cases <- rbind(c(3, 10, 7, 8), c(120, 400, 900, 300), c(2, 5000, 100000, 1000), c(900, 1000, 1000000, 1000),
               c(40, 50, 60, 70), c(0, 30, 40, 20), c(20, 30, 40, 20))
lines <- "x,successes,failures,draws,lower,upper"
for (r in seq_len(nrow(cases))) {
  v <- cases[r, ]
  lines <- c(lines, paste(paste(v, collapse = ","), num(phyper(v[1], v[2], v[3], v[4])),
                          num(phyper(v[1] - 1, v[2], v[3], v[4], lower.tail = FALSE)), sep = ","))
}
writeLines(lines, file.path(out, "hypergeometric.csv"))
p <- c(0.5, 0.025, 1e-5, 1e-20, 1e-100, 1e-300, 0.975, 1 - 1e-12)
writeLines(c("p,quantile", paste(num(p), num(qnorm(p)), sep = ",")), file.path(out, "normal-quantiles.csv"))

# The individuals of multiple correspondence analyses: HCPC on MCA with 5
# factors, with and without consolidation, and the categories of every
# question (active and supplementary) that characterise each cluster (catdes:
# Cla/Mod, Mod/Cla, Global, p-value, v-test, by decreasing v-test).
mca_case <- function(name, X, quanti, quali) {
  res <- MCA(X, quanti.sup = quanti, quali.sup = quali, ncp = 5, graph = FALSE)
  for (consol in c(TRUE, FALSE)) {
    h <- HCPC(res, nb.clust = -1, consol = consol, graph = FALSE)
    case <- if (consol) name else paste0(name, "-noconsol")
    writeLines(c(paste0("clusters,", max(as.integer(h$data.clust$clust))), paste0("gain,", num(h$call$t$inert.gain))),
               file.path(out, paste0(case, "-tree.csv")))
    cl <- as.integer(h$data.clust[rownames(res$ind$coord), "clust"])
    lines <- "name,weight,cluster,coord"
    for (i in seq_len(nrow(res$ind$coord)))
      lines <- c(lines, paste(i, 1, cl[i], paste(num(res$ind$coord[i, ]), collapse = ","), sep = ","))
    writeLines(lines, file.path(out, paste0(case, "-clusters.csv")))
    if (consol) {
      lines <- "cluster,category,cla_mod,mod_cla,global,p_value,v_test"
      for (k in names(h$desc.var$category)) {
        t <- h$desc.var$category[[k]]
        if (is.null(t)) next
        for (r in seq_len(nrow(t)))
          lines <- c(lines, paste(k, paste0('"', rownames(t)[r], '"'), paste(num(t[r, ]), collapse = ","), sep = ","))
      }
      writeLines(lines, file.path(out, paste0(name, "-catdes.csv")))
    }
  }
}
data(tea)
mca_case("tea", tea, 19, 20:36)
data(poison)
mca_case("poison", poison, 1:2, 3:4)
