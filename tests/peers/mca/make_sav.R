# An SPSS file with value labels and declared missing values, files of Stata and SAS of
# the same survey, and the survey as CSV (labels as texts, missing answers
# empty), made once with
#   Rscript tests/peers/mca/make_sav.R tests/peers/mca
suppressMessages(library(haven))
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1] else "."
sex <- c(1, 2, 1, 2, 9, 1, 2, 2, 1, 1, 2, 1, 2, 1, 2, 2)
diet <- c(1, 1, 2, 3, 2, NA, 3, 1, 2, 3, 3, 1, 2, 2, 1, 3)
town <- c("N", "S", "S", "N", "E", "E", "N", "S", "E", "N", "S", "E", "N", "S", "E", "N")
age <- c(23, 35, 41, 52, 19, 64, 38, 27, 45, 33, 58, 61, 29, 48, 37, 55)
x <- data.frame(
  sex = labelled_spss(sex, labels = c(woman = 1, man = 2, refused = 9), na_values = 9),
  diet = labelled_spss(diet, labels = c(vegetarian = 1, "fish only" = 2, everything = 3)),
  town = labelled_spss(town, labels = c(North = "N", South = "S", East = "E")),
  age = age)
write_sav(x, file.path(out, "labelled.sav"))
csv <- data.frame(
  sex = ifelse(sex == 9, NA, c("woman", "man")[pmin(sex, 2)]),
  diet = c("vegetarian", "fish only", "everything")[diet],
  town = c(N = "North", S = "South", E = "East")[town],
  age = age)
write.csv(csv, file.path(out, "labelled.csv"), row.names = FALSE, na = "")
# The same survey for Stata (the refusal a missing value, as Stata has no declared ones).
stata <- data.frame(
  sex = labelled(ifelse(sex == 9, NA, sex), labels = c(woman = 1, man = 2)),
  diet = labelled(diet, labels = c(vegetarian = 1, "fish only" = 2, everything = 3)),
  town = town,
  age = age)
write_dta(stata, file.path(out, "labelled.dta"))
# And for SAS, as a transport file (no value labels: the categories are the values).
write_xpt(data.frame(sex = ifelse(sex == 9, NA, sex), diet = diet, town = town, age = age),
          file.path(out, "labelled.xpt"))
