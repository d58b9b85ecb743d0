// Analyses a 3 x 3 table held in memory and checks what it gets against the
// inertia computed here by hand: exit 0 when the figures agree.
#include <cmath>
#include <cstdio>

#include "ca/core/analysis.h"

int main() {
  meridot::ca::Table t;
  t.rows = t.columns = 3;
  t.dense.resize(3, 3);
  t.dense << 10, 2, 3, 4, 8, 1, 2, 3, 9;
  meridot::ca::Options options;
  options.threads = 1;
  const meridot::ca::Result r = meridot::ca::analyse(t, options);

  const double n = t.dense.sum();
  double inertia = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double p = t.dense(i, j) / n, e = t.dense.row(i).sum() / n * t.dense.col(j).sum() / n;
      inertia += (p - e) * (p - e) / e;
    }
  std::printf("eigenvalues %.12f %.12f, total inertia %.12f\n", r.eigenvalues.size() > 0 ? r.eigenvalues[0] : -1.0,
              r.eigenvalues.size() > 1 ? r.eigenvalues[1] : -1.0, inertia);
  if (r.eigenvalues.size() != 2) return 1;
  if (std::fabs(r.eigenvalues.sum() - inertia) > 1e-12 * inertia) return 1;
  if (std::fabs(r.totalInertia - inertia) > 1e-12 * inertia) return 1;
  if (!(r.eigenvalues[0] >= r.eigenvalues[1] && r.eigenvalues[1] > 0)) return 1;
  return 0;
}
