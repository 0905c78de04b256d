/*
 * Fits a straight line in three passes over the points: the means, then the sums of deviations
 * from them, then the residuals; the outputs are written only after both refusals for equal x are
 * past.
 */
#include "fit.h"

int LinFit(const double* x, const double* y, int n, double* fitted, double* slope,
           double* intercept, double* mse) {
    if (n < 2 || x == nullptr || y == nullptr) return -1;
    bool allEqual = true;
    for (int i = 1; i < n && allEqual; ++i) allEqual = x[i] == x[0];
    if (allEqual) return -2;

    // Sums about the means keep the result accurate for large, close x values.
    double meanX = 0, meanY = 0;
    for (int i = 0; i < n; ++i) {
        meanX += x[i];
        meanY += y[i];
    }
    meanX /= n;
    meanY /= n;
    double sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        sxx += (x[i] - meanX) * (x[i] - meanX);
        sxy += (x[i] - meanX) * (y[i] - meanY);
    }
    // Different x values can still end up here when their squared deviations underflow, as with 0
    // and 1e-200; dividing by sxx would then fail.
    if (sxx == 0) return -2;
    const double b = sxy / sxx;
    const double a = meanY - b * meanX;
    double sse = 0;
    for (int i = 0; i < n; ++i) {
        const double f = b * x[i] + a;
        if (fitted != nullptr) fitted[i] = f;
        sse += (y[i] - f) * (y[i] - f);
    }
    if (slope != nullptr) *slope = b;
    if (intercept != nullptr) *intercept = a;
    if (mse != nullptr) *mse = sse / n;
    return 0;
}
