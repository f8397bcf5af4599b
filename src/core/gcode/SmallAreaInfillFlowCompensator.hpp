#pragma once
// Lowers the flow of short solid-infill extrusions: the user's model gives
// points (extrusion length in mm, flow factor), a natural cubic spline runs
// through them, and the E amount of an "Internal solid infill", "Top surface"
// or "Bottom surface" segment of length L is multiplied by the spline at L.
// Lengths beyond the model's last point (whose factor is 1) are unchanged.
// Built once per export; read-only afterwards, safe to share between threads.

#include <memory>
#include <string>
#include <vector>

#include "core/config/PrintConfig.hpp"
#include "core/print/ExtrusionEntity.hpp"

namespace Kerfa {

// Natural cubic spline through points with ascending x.
class spline
{
public:
    // Throws InvalidArgument with fewer than two points or x not ascending.
    void set_points(const std::vector<double> &x, const std::vector<double> &y);
    // The interval's cubic at x (the first interval's below the first point).
    double operator()(double x) const;

private:
    std::vector<double> m_x, m_y, m_b, m_c, m_d;
};

// Square matrix stored by bands (upper and lower band widths), solved by LU
// decomposition without pivoting.
class band_matrix
{
public:
    band_matrix(int dim, int n_upper, int n_lower);
    int dim() const { return int(m_upper.empty() ? 0 : m_upper[0].size()); }
    double &operator()(int i, int j);
    double operator()(int i, int j) const;
    void lu_decompose();
    std::vector<double> lu_solve(const std::vector<double> &b);

private:
    double &saved_diag(int i) { return m_lower[0][size_t(i)]; }
    std::vector<double> l_solve(const std::vector<double> &b) const;
    std::vector<double> r_solve(const std::vector<double> &b) const;
    int num_upper() const { return int(m_upper.size()) - 1; }
    int num_lower() const { return int(m_lower.size()) - 1; }

    std::vector<std::vector<double>> m_upper;
    std::vector<std::vector<double>> m_lower;
};

class SmallAreaInfillFlowCompensator
{
public:
    // Never throws: a model that cannot be read or fails validation is logged
    // as an error and leaves the compensator without a curve (no change).
    explicit SmallAreaInfillFlowCompensator(const GCodeConfig &config);
    ~SmallAreaInfillFlowCompensator();

    // The E amount to emit for a segment of `length` mm extruding `e`.
    double modify_flow(double length, double e, ExtrusionRole role) const;
    double flow_comp_model(double length) const;
    // Why the model was rejected, empty when it is in use or was not rejected.
    const std::string &error() const { return m_error; }
    bool has_model() const { return m_flow_model != nullptr; }

    // b within one unit in the last place of a.
    static bool nearly_equal(double a, double b);

private:
    std::vector<double> m_extrusion_lengths;
    std::vector<double> m_flow_factors;
    std::unique_ptr<spline> m_flow_model;
    std::string m_error;
};

} // namespace Kerfa
