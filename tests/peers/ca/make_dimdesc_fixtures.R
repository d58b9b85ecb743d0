# The description of the axes of a correspondence analysis by FactoMineR's
# dimdesc, for meridot-ca's agreement test, made once with
#   Rscript tests/peers/ca/make_dimdesc_fixtures.R tests/peers/ca
# children-dimdesc.csv: lines "axis,part,name,coord", for each axis the rows
# (active, then supplementary) and then the columns, by increasing coordinate.
suppressMessages(library(FactoMineR))
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1] else "."
num <- function(x) sprintf("%.17g", x)

data(children)
res <- CA(children, row.sup = 15:18, col.sup = 6:8, graph = FALSE)
# (dimdesc orders a one-column data frame, of which R warns; the order is right)
d <- suppressWarnings(dimdesc(res, axes = 1:4))
lines <- "axis,part,name,coord"
for (k in 1:4)
  for (part in c("row", "col")) {
    t <- d[[k]][[part]]
    lines <- c(lines, paste(k, part, paste0('"', rownames(t), '"'), num(t[, 1]), sep = ","))
  }
writeLines(lines, file.path(out, "children-dimdesc.csv"))
