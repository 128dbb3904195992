// SurfacePicture: the colour range of the map under the auto, locked and symmetric scales.
#include "painting/SurfacePicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(SurfaceColourRange, AutoLockedAndSymmetricScales) {
    const double nan = std::nan("");
    const std::vector<double> surface{nan, -1e-6, 3e-6, nan, 0.5e-6};
    const std::vector<double> flat{nan, 2e-6, 2e-6};
    const struct {
        const char* Case;
        const std::vector<double>* Surface;
        double Factor;
        SurfaceColourScale Scale;
        double Low, High;
    } cases[] = {
        {"auto: the surface's own range", &surface, 1.0, {}, -1e-6, 3e-6},
        {"auto of the wavefront", &surface, 2.0, {}, -2e-6, 6e-6},
        {"auto, symmetric", &surface, 1.0, {false, true, 0, 0}, -3e-6, 3e-6},
        {"locked: the surface does not matter", &surface, 1.0, {true, false, 1e-6, 5e-6}, 1e-6, 5e-6},
        {"locked the wrong way round", &surface, 1.0, {true, false, 5e-6, 1e-6}, 1e-6, 5e-6},
        {"locked, symmetric", &surface, 1.0, {true, true, -1e-6, 4e-6}, -4e-6, 4e-6},
        {"flat: widened to a nanometre", &flat, 1.0, {}, 2e-6 - 0.5e-9, 2e-6 + 0.5e-9},
    };
    for (const auto& c : cases) {
        SurfaceMapView view;
        view.Surface = *c.Surface;
        view.Factor = c.Factor;
        const auto [low, high] = SurfaceColourRange(view, c.Scale);
        EXPECT_NEAR(low, c.Low, 1e-15) << c.Case;
        EXPECT_NEAR(high, c.High, 1e-15) << c.Case;
    }
}
