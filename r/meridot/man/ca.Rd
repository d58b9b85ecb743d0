\name{ca}
\alias{ca}
\title{Correspondence analysis of a contingency table}
\description{
The correspondence analysis of MERIDOT's analysis library. Its result has the
components of FactoMineR's \code{CA()}.
}
\usage{
ca(X, dims = NULL, row.sup = NULL, col.sup = NULL, threads = 0L)
}
\arguments{
\item{X}{a matrix, a data frame of counts, or a sparse matrix of the Matrix
package, analysed in compressed rows and never made dense.}
\item{dims}{the factors kept: 5 by default, or as many as there are.}
\item{row.sup, col.sup}{supplementary rows and columns, by number (from 1) or by name.}
\item{threads}{the threads of the analysis; 0 is every core.}
}
\value{
A list of class \code{c("meridot_ca", "CA", "list")}: \code{eig} (eigenvalue,
percentage of variance, cumulative percentage), \code{row} and \code{col}
(\code{coord}, \code{contrib}, \code{cos2}, \code{inertia}), \code{row.sup}
and \code{col.sup} (\code{coord}, \code{cos2}), \code{call} (\code{marge.row},
\code{marge.col}), \code{chi.square} and \code{left.out} (rows and columns of
total zero, left out of the analysis).
}
\examples{
res <- ca(matrix(c(10, 2, 3, 4, 8, 1, 2, 3, 9), 3, byrow = TRUE))
res$eig
}
