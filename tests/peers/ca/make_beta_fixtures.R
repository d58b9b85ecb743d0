# The regularized incomplete beta function and the tails of the F and t
# distributions as R gives them, for the tests of ca/core/beta, made once with
#   Rscript tests/peers/ca/make_beta_fixtures.R tests/peers/ca
# beta_tail.csv: lines "kind,p1,p2,p3,value", every figure with 17 digits:
#   beta,a,b,x      pbeta(x, a, b) and beta_upper the same, lower.tail = FALSE
#   f,f,d1,d2       pf(f, d1, d2, lower.tail = FALSE)
#   t,t,df,0        2 pt(|t|, df, lower.tail = FALSE)
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args)) args[1] else "."
num <- function(x) sprintf("%.17g", x)
lines <- "kind,p1,p2,p3,value"
add <- function(kind, p, value) lines <<- c(lines, paste(kind, paste(num(p), collapse = ","), num(value), sep = ","))

beta <- rbind(c(0.5, 0.5, 0.3), c(2, 3, 0.4), c(0.5, 150, 0.02), c(150, 0.5, 0.98), c(1000, 1000, 0.45),
              c(1000, 1000, 0.5), c(50000, 2, 0.9999), c(10, 10, 1e-5), c(1e5, 1e5, 0.499), c(3.5, 1e4, 1e-3),
              c(0.1, 5, 0.5), c(1e-3, 1, 1e-10), c(7, 9, 0.9), c(25, 30, 0.2), c(148.5, 1.5, 0.3),
              c(2e5, 0.5, 0.99999), c(0.5, 2e5, 4e-5), c(12.5, 7.5, 0.6), c(1, 1, 0.25), c(40, 60, 0.99))
for (r in seq_len(nrow(beta))) {
  v <- beta[r, ]
  add("beta", v, pbeta(v[3], v[1], v[2]))
  add("beta_upper", v, pbeta(v[3], v[1], v[2], lower.tail = FALSE))
}
f <- rbind(c(3.2, 2, 297), c(50, 10, 289), c(0.5, 4, 100), c(200, 1, 298), c(1.01, 30, 5e4), c(8, 3, 1e5),
           c(0.01, 5, 20), c(1000, 20, 20), c(2.5, 1, 1), c(300, 3, 296), c(1e-8, 2, 50), c(15, 1, 48),
           c(1.5, 200, 3000), c(0.9, 6, 7), c(4000, 2, 297))
for (r in seq_len(nrow(f))) add("f", f[r, ], pf(f[r, 1], f[r, 2], f[r, 3], lower.tail = FALSE))
t <- rbind(c(2, 298), c(15, 298), c(40, 298), c(0.1, 10), c(1.96, 1e5), c(5, 3e5), c(100, 5), c(0.5, 1),
           c(3, 2), c(30, 48), c(1e-6, 100), c(8.5, 2000), c(-2.5, 60), c(0.7, 0.5), c(250, 298))
for (r in seq_len(nrow(t))) add("t", c(t[r, ], 0), 2 * pt(abs(t[r, 1]), t[r, 2], lower.tail = FALSE))
writeLines(lines, file.path(out, "beta_tail.csv"))
