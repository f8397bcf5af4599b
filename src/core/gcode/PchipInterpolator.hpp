#pragma once
// The calibration model of adaptive pressure advance: per measured
// acceleration a monotone cubic (PCHIP) curve from volumetric flow (mm³/s) to
// pressure advance, and across accelerations another PCHIP built per
// prediction. Built once per export per tool; read-only afterwards.

#include <map>
#include <string>
#include <vector>

namespace Kerfa {

class PchipInterpolatorHelper
{
public:
    PchipInterpolatorHelper() = default;
    // Throws std::invalid_argument unless both lists have the same size >= 2.
    PchipInterpolatorHelper(const std::vector<double> &x, const std::vector<double> &y) { setData(x, y); }
    void setData(const std::vector<double> &x, const std::vector<double> &y);
    // Constant beyond the end knots.
    double interpolate(double v) const;

    const std::vector<double> &derivatives() const { return m_d; }

private:
    void sortData();
    void computePCHIP();

    std::vector<double> m_x, m_y, m_h, m_delta, m_d;
};

class AdaptivePAInterpolator
{
public:
    // Lines of "pressure advance,flow,acceleration"; 0 on success, -1 when a
    // field is not a number (the model is then not initialised).
    int parseAndSetData(const std::string &data);
    // Pressure advance rounded to three decimals, -1 without any curve.
    double operator()(double flow, double acceleration) const;
    bool isInitialised() const { return m_initialised; }

private:
    std::map<double, PchipInterpolatorHelper> m_flow_curves;
    bool m_initialised = false;
};

} // namespace Kerfa
