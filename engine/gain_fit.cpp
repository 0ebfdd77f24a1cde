#include "engine/gain_fit.h"

#include <cmath>
#include <utility>

#include "engine/correction_filters.h"

namespace ondivale::dsp {
namespace {

constexpr int kN = kCorrectionControls;
constexpr double kFitLow = 40.0;
constexpr double kFitHigh = 16000.0;
// Above 0.45 x fs the bilinear-transform sections bend towards Nyquist; those points would
// pull the fit without being audible as the shape asked for.
constexpr double kUsableNyquistShare = 0.45;
constexpr double kRidgeShare = 0.001;
constexpr int kLimitPasses = 4;
// Aim just below the limit so that a scaled result passes the next measurement.
constexpr double kLimitAim = 5.999999;

// The unit-circle points of the grid frequencies strictly below 0.45 x sampleRate (the grid
// rises, so they are the first `count`), computed once per call and shared by every pass.
struct UsablePoints {
    std::array<ResponsePoint, kGridPoints> point;
    int count = 0;

    explicit UsablePoints(double sampleRate) noexcept {
        const double usable = kUsableNyquistShare * sampleRate;
        while (count < kGridPoints && FrequencyGrid::Frequency(count) < usable) {
            point[count] = ResponsePointAt(FrequencyGrid::Frequency(count), sampleRate);
            ++count;
        }
    }
};

double PeakOver(const CorrectionGains& gains, const SplitFrequencies& raw, double sampleRate,
                const UsablePoints& points) noexcept {
    CorrectionCascade shaping;
    const int sections = ShapingSections(DesignCorrectionFilters(gains, raw, sampleRate), shaping);
    double peak = 0.0;
    for (int i = 0; i < points.count; ++i) {
        const double r = std::fabs(SectionsResponseDb(shaping.data(), sections, points.point[i]));
        if (r > peak) peak = r;  // a NaN never compares greater
    }
    return peak;
}

CorrectionGains& LimitOver(CorrectionGains& gains, const CorrectionSettings& settings, double sampleRate,
                           const UsablePoints& points) noexcept {
    const SplitFrequencies raw{settings.lowCrossover, settings.midCrossover, settings.highCrossover};
    for (int pass = 0; pass < kLimitPasses; ++pass) {
        const double peak = PeakOver(gains, raw, sampleRate, points);
        if (peak <= kResponseLimitDb) break;
        const double scale = kLimitAim / peak;
        for (int k = 0; k < kN; ++k) GainAt(gains, k) *= scale;
    }
    return gains;
}

}  // namespace

double PeakResponseDb(const CorrectionGains& gains, const CorrectionSettings& settings, double sampleRate) noexcept {
    const SplitFrequencies raw{settings.lowCrossover, settings.midCrossover, settings.highCrossover};
    return PeakOver(gains, raw, sampleRate, UsablePoints(sampleRate));
}

CorrectionGains LimitCorrectionGains(CorrectionGains& gains, const CorrectionSettings& settings,
                                     double sampleRate) noexcept {
    return LimitOver(gains, settings, sampleRate, UsablePoints(sampleRate));
}

CorrectionGains FitCorrectionGains(const Curve& desired, const CorrectionSettings& settings, double sampleRate,
                                   const ControlLocks& locked, const CorrectionGains& lockValue) noexcept {
    const SplitFrequencies raw{settings.lowCrossover, settings.midCrossover, settings.highCrossover};
    const SplitFrequencies splits = NormaliseSplits(raw);

    // Each unit-gain basis cascade is the identity but for the one or two sections of its
    // control; only those are evaluated at the grid points.
    std::array<CorrectionCascade, kN> basis;
    std::array<int, kN> basisSections{};
    for (int k = 0; k < kN; ++k) {
        CorrectionGains unit{};
        GainAt(unit, k) = 1.0;
        basisSections[k] = ShapingSections(DesignCorrectionFilters(unit, raw, sampleRate), basis[k]);
    }

    const UsablePoints points(sampleRate);
    double m[kN][kN + 1] = {};
    for (int i = 0; i < points.count; ++i) {
        const double f = FrequencyGrid::Frequency(i);
        if (f < kFitLow || f > kFitHigh) continue;
        if (locked[BandOf(f, splits) + 1]) continue;
        double r[kN];
        for (int k = 0; k < kN; ++k) r[k] = SectionsResponseDb(basis[k].data(), basisSections[k], points.point[i]);
        for (int j = 0; j < kN; ++j) {
            for (int k = 0; k < kN; ++k) m[j][k] += r[j] * r[k];
            m[j][kN] += r[j] * desired[i];
        }
    }

    double trace = 0.0;
    for (int k = 0; k < kN; ++k) trace += m[k][k];
    const double lambda = trace * kRidgeShare / kN + 1e-12;
    for (int k = 0; k < kN; ++k) m[k][k] += lambda;

    // A locked control becomes a unit row with its value on the right; its column's share is
    // moved to the right-hand side of the other rows.
    for (int k = 0; k < kN; ++k) {
        if (!locked[k]) continue;
        const double u = GainAt(lockValue, k);
        for (int j = 0; j < kN; ++j) {
            if (j == k) continue;
            m[j][kN] -= m[j][k] * u;
            m[j][k] = 0.0;
        }
        for (int c = 0; c < kN; ++c) m[k][c] = c == k ? 1.0 : 0.0;
        m[k][kN] = u;
    }

    // Gaussian elimination with partial pivoting (the first of equal candidates wins).
    for (int col = 0; col < kN; ++col) {
        int pivot = col;
        for (int row = col + 1; row < kN; ++row) {
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
        }
        if (pivot != col) {
            for (int c = 0; c <= kN; ++c) std::swap(m[pivot][c], m[col][c]);
        }
        for (int row = col + 1; row < kN; ++row) {
            const double factor = m[row][col] / m[col][col];
            for (int c = col; c <= kN; ++c) m[row][c] -= factor * m[col][c];
        }
    }
    double x[kN];
    for (int k = kN - 1; k >= 0; --k) {
        double s = m[k][kN];
        for (int c = k + 1; c < kN; ++c) s -= m[k][c] * x[c];
        x[k] = s / m[k][k];
    }

    CorrectionGains result{x[0], x[1], x[2], x[3], x[4]};
    return LimitOver(result, settings, sampleRate, points);
}

}  // namespace ondivale::dsp
