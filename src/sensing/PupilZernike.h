// PupilZernike: Zernike polynomials by Noll's index over the unit pupil, normalised to unit RMS.
#pragma once

// Z_j at (u, v) in units of the pupil's radius; theta runs from +u towards +v. Z1 = 1, Z2 = 2u,
// Z3 = 2v, Z4 = sqrt(3)(2 rho^2 - 1), ... (Noll's order: even j the cosine terms, odd j the sine
// terms). A coefficient in micrometres is then the term's RMS over the disk. j >= 1.
double PupilZernike(int j, double u, double v);

// The radial order n of Noll's term j (Z1: 0, Z2 and Z3: 1, Z4 to Z6: 2, ...).
int ZernikeRadialOrder(int j);

// The number of terms of radial orders 0..n: (n + 1)(n + 2) / 2.
int ZernikeTermsUpToOrder(int n);
