// LensletSlopes: the part of the pupil each lenslet sees, and a wavefront's mean slope over it.
#include "sensing/LensletSlopes.h"

#include <cmath>

LensletSlopes::LensletSlopes(int lenslets, std::vector<Lenslet> which, BenchPupilShape shape) {
    Fits.reserve(which.size());
    for (const Lenslet& l : which) {
        PlaneFit fit;
        for (int j = 0; j < SamplesAcross; ++j)
            for (int i = 0; i < SamplesAcross; ++i) {
                const double u = 2.0 * (l.Column + (i + 0.5) / SamplesAcross) / lenslets - 1;
                const double v = 2.0 * (l.Row + (j + 0.5) / SamplesAcross) / lenslets - 1;
                const bool inside = shape == BenchPupilShape::Square ? std::abs(u) <= 1 && std::abs(v) <= 1
                                                                     : u * u + v * v <= 1;
                if (!inside)
                    continue;
                fit.U.push_back(u);
                fit.V.push_back(v);
                fit.MeanU += u;
                fit.MeanV += v;
            }
        if (!fit.U.empty()) {
            fit.MeanU /= static_cast<double>(fit.U.size());
            fit.MeanV /= static_cast<double>(fit.V.size());
            for (std::size_t k = 0; k < fit.U.size(); ++k) {
                const double du = fit.U[k] - fit.MeanU, dv = fit.V[k] - fit.MeanV;
                fit.Suu += du * du;
                fit.Suv += du * dv;
                fit.Svv += dv * dv;
            }
        }
        Fits.push_back(std::move(fit));
    }
}

double LensletSlopes::LitFraction(std::size_t i) const {
    return static_cast<double>(Fits[i].U.size()) / (SamplesAcross * SamplesAcross);
}

std::vector<LensletSlopes::Slope>
LensletSlopes::Slopes(const std::function<double(double u, double v)>& wavefrontUm) const {
    std::vector<Slope> slopes(Fits.size());
    for (std::size_t n = 0; n < Fits.size(); ++n) {
        const PlaneFit& fit = Fits[n];
        double su = 0, sv = 0;
        for (std::size_t k = 0; k < fit.U.size(); ++k) {
            const double w = wavefrontUm(fit.U[k], fit.V[k]);
            su += w * (fit.U[k] - fit.MeanU);
            sv += w * (fit.V[k] - fit.MeanV);
        }
        // A lenslet cut by the pupil's edge down to a line of samples has a singular plane fit:
        // it then gives the slope along the direction it does resolve.
        const double det = fit.Suu * fit.Svv - fit.Suv * fit.Suv;
        if (det > 1e-12 * (fit.Suu + fit.Svv) * (fit.Suu + fit.Svv)) {
            slopes[n].U = (su * fit.Svv - sv * fit.Suv) / det;
            slopes[n].V = (sv * fit.Suu - su * fit.Suv) / det;
        } else {
            slopes[n].U = fit.Suu > 0 ? su / fit.Suu : 0;
            slopes[n].V = fit.Svv > 0 ? sv / fit.Svv : 0;
        }
    }
    return slopes;
}
