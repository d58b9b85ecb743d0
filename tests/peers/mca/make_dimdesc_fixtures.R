# The description of the axes of multiple correspondence analyses by
# FactoMineR's dimdesc, for meridot-mca's agreement tests, made once with
#   Rscript tests/peers/mca/make_dimdesc_fixtures.R tests/peers/mca
# NAME-dimdesc.csv: lines "axis,part,name,value,p_value" for the first five
# axes, in dimdesc's order: part quanti (the correlation of a supplementary
# quantity with the axis), quali (a question's R2, the one-way analysis of
# the individuals' coordinates by it) and category (its estimate, in the
# contrast that sums to zero, and the p-value of its correlation test), each
# listed where its p-value is at most 0.05 (or the proba of the case).
# poison-na.csv is the poison survey with a few answers taken out of a
# quantity and of a supplementary question.
suppressMessages(library(FactoMineR))
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1] else "."
num <- function(x) sprintf("%.17g", x)

write_dimdesc <- function(name, res, proba = 0.05) {
  d <- dimdesc(res, axes = 1:5, proba = proba)
  lines <- "axis,part,name,value,p_value"
  for (k in 1:5) {
    for (part in c("quanti", "quali", "category")) {
      t <- d[[k]][[part]]
      if (is.null(t)) next
      for (r in seq_len(nrow(t)))
        lines <- c(lines, paste(k, part, paste0('"', rownames(t)[r], '"'), num(t[r, 1]), num(t[r, 2]), sep = ","))
    }
  }
  writeLines(lines, file.path(out, paste0(name, "-dimdesc.csv")))
}

data(tea)
write_dimdesc("tea", MCA(tea, quanti.sup = 19, quali.sup = 20:36, ncp = 5, graph = FALSE))
data(poison)
poisonMca <- MCA(poison, quanti.sup = 1:2, quali.sup = 3:4, ncp = 5, graph = FALSE)
write_dimdesc("poison", poisonMca)
write_dimdesc("poison-proba", poisonMca, proba = 0.2)
# The last five children as supplementary individuals: only the active ones describe.
write_dimdesc("poison-indsup", MCA(poison, quanti.sup = 1:2, quali.sup = 3:4, ind.sup = 51:55, ncp = 5, graph = FALSE))
missing <- read.csv(file.path(out, "missing.csv"), na.strings = "", stringsAsFactors = TRUE)
write_dimdesc("missing", MCA(missing, ncp = 5, graph = FALSE, na.method = "NA"))
na <- poison
na$Time[c(5, 17, 30, 44)] <- NA
na$Sex[c(8, 9)] <- NA
write.csv(na, file.path(out, "poison-na.csv"), row.names = FALSE, na = "")
write_dimdesc("poison-na", MCA(na, quanti.sup = 1:2, quali.sup = 3:4, ncp = 5, graph = FALSE))
