// NollZernike: Zernike polynomials by Noll's single index, normalised to unit RMS over the disk.
#pragma once

// Z_j at (x, y) in units of the pupil's radius (rho = hypot(x, y) <= 1); theta from +x towards +y.
// Z1 = 1, Z2 = 2x, Z3 = 2y, Z4 = sqrt(3)(2 rho^2 - 1), ... (Noll 1976). j >= 1.
double NollZernike(int j, double x, double y);
