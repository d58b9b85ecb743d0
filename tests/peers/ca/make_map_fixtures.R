# Writes the coordinates that the maps of the package ca draw (plot.ca) for
# the tables of the map tests, in double precision: maps.csv, with lines
#   table,map,side,name,dim1,dim2
# map: symmetric, rowprincipal, colprincipal, rowgreen (the contribution
# biplot); side: row or col; the supplementary points are included where
# plot.ca draws them (rowgreen leaves the supplementary columns out, having no
# mass for them).
#
#   Rscript tests/peers/ca/make_map_fixtures.R        (from the project folder)
suppressPackageStartupMessages(library(ca))
here <- "tests/peers/ca"
tables <- list(
  author = list(file = file.path(here, "author.csv"), suprow = NA, supcol = NA),
  children = list(file = "tests/peers/ca/children.csv", suprow = 15:18, supcol = 6:8))
out <- NULL
pdf(NULL)
for (name in names(tables)) {
  t <- tables[[name]]
  x <- read.csv(t$file, row.names = 1, check.names = FALSE)
  r <- ca(x, suprow = t$suprow, supcol = t$supcol)
  for (map in c("symmetric", "rowprincipal", "colprincipal", "rowgreen")) {
    p <- plot(r, map = map)
    for (side in c("row", "col")) {
      m <- if (side == "row") p$rows else p$cols
      keep <- is.finite(m[, 1])
      out <- rbind(out, data.frame(table = name, map = map, side = side, name = rownames(m)[keep],
                                   dim1 = sprintf("%.17g", m[keep, 1]), dim2 = sprintf("%.17g", m[keep, 2])))
    }
  }
}
invisible(dev.off())
write.csv(out, file.path(here, "maps.csv"), row.names = FALSE, quote = TRUE)
