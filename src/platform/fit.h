// Least-squares straight line.
#pragma once

// The ordinary least-squares line y = slope * x + intercept through n points. fitted
// receives the n fitted values (may be null), mse their mean squared error. Returns 0, or
// -1 when n < 2, -2 when all x are equal (the slope is undefined; outputs untouched).
int LinFit(const double* x, const double* y, int n, double* fitted, double* slope,
           double* intercept, double* mse);
