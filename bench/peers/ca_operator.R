# The standardized residuals S = Dr^-1/2 (P - r c') Dc^-1/2 of a sparse table
# as an operator for RSpectra::svds, never dense: the product with
# Dr^-1/2 P Dc^-1/2 (the pattern of the table), then the rank-one margin part.
# Sourced by bench/peers/ca_sparse.R and tests/peers/ca/make_large_sparse.R.
residualOperator <- function(x) {
  total <- sum(x)
  sr <- sqrt(rowSums(x) / total)
  sk <- sqrt(colSums(x) / total)
  q <- Diagonal(x = 1 / (total * sr)) %*% x %*% Diagonal(x = 1 / sk)
  qt <- t(q)
  list(times = function(v, args) as.numeric(q %*% v) - sr * sum(sk * v),
       timesTransposed = function(v, args) as.numeric(qt %*% v) - sk * sum(sr * v),
       dim = dim(q), sr = sr, sk = sk, total = total)
}

