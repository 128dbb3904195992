// ModalOptimiser: sensorless correction, one mode at a time, from a parabola through the image metric.
#pragma once

#include <Eigen/Dense>
#include <span>
#include <vector>

// Each mode (a V^2 vector per actuator) is tried at a few amplitudes about the present shape; the
// metric (larger is better) is fitted with a parabola and its peak, held within the amplitudes
// tried, is added to the shape before the next mode.
class ModalOptimiser {
public:
    // count (>= 3) amplitudes evenly spread over -range..range, 0 among them when count is odd.
    static std::vector<double> Amplitudes(double range, int count);

    // The amplitude to keep. A parabola that opens downward gives its vertex, clamped to the
    // amplitudes' range. One that opens upward or is flat (the metric does not peak in the range)
    // gives the amplitude with the best metric; when the metric is the same everywhere (a flat
    // top), the amplitude nearest 0, so that nothing is moved for no gain.
    static double BestAmplitude(std::span<const double> amplitudes, std::span<const double> metrics);

    explicit ModalOptimiser(std::vector<Eigen::VectorXd> modes);
    int Modes() const { return static_cast<int>(Basis.size()); }
    // The shape u + amplitude * mode.
    Eigen::VectorXd Trial(const Eigen::VectorXd& u, int mode, double amplitude) const;

private:
    std::vector<Eigen::VectorXd> Basis;
};
