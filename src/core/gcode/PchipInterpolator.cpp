#include "core/gcode/PchipInterpolator.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "core/utils/NumberParse.hpp"

namespace Kerfa {

void PchipInterpolatorHelper::setData(const std::vector<double> &x, const std::vector<double> &y)
{
    if (x.size() != y.size() || x.size() < 2)
        throw std::invalid_argument("Input vectors must have the same size and contain at least two points.");
    m_x = x;
    m_y = y;
    sortData();
    computePCHIP();
}

void PchipInterpolatorHelper::sortData()
{
    std::vector<std::pair<double, double>> points(m_x.size());
    for (size_t i = 0; i < m_x.size(); ++i)
        points[i] = {m_x[i], m_y[i]};
    std::sort(points.begin(), points.end());
    for (size_t i = 0; i < points.size(); ++i) {
        m_x[i] = points[i].first;
        m_y[i] = points[i].second;
    }
}

void PchipInterpolatorHelper::computePCHIP()
{
    const size_t n = m_x.size();
    m_h.assign(n - 1, 0.);
    m_delta.assign(n - 1, 0.);
    m_d.assign(n, 0.);
    for (size_t i = 0; i + 1 < n; ++i) {
        m_h[i] = m_x[i + 1] - m_x[i];
        m_delta[i] = (m_y[i + 1] - m_y[i]) / m_h[i];
    }
    m_d[0] = m_delta[0];
    m_d[n - 1] = m_delta[n - 2];
    for (size_t k = 1; k + 1 < n; ++k) {
        if (m_delta[k - 1] * m_delta[k] > 0.) {
            const double w1 = 2. * m_h[k] + m_h[k - 1];
            const double w2 = m_h[k] + 2. * m_h[k - 1];
            m_d[k] = (w1 + w2) / (w1 / m_delta[k - 1] + w2 / m_delta[k]);
        } else
            m_d[k] = 0.;
    }
}

double PchipInterpolatorHelper::interpolate(double v) const
{
    if (v <= m_x.front())
        return m_y.front();
    if (v >= m_x.back())
        return m_y.back();
    const size_t k = size_t(std::lower_bound(m_x.begin(), m_x.end(), v) - m_x.begin());
    const size_t i = k - 1;
    const double h = m_h[i];
    const double t = (v - m_x[i]) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double h00 = 2. * t3 - 3. * t2 + 1.;
    const double h10 = t3 - 2. * t2 + t;
    const double h01 = -2. * t3 + 3. * t2;
    const double h11 = t3 - t2;
    // A zero-width interval (a flow measured twice) has no finite slope:
    // its derivative terms drop out instead of turning the value into NaN.
    const double di = std::isfinite(m_d[i]) ? m_d[i] : 0.;
    const double dk = std::isfinite(m_d[k]) ? m_d[k] : 0.;
    return h00 * m_y[i] + h10 * h * di + h01 * m_y[k] + h11 * h * dk;
}

namespace {

// Standard conversion of the leading number; throws without one.
double field_value(const std::string &text)
{
    double v = 0.;
    if (parse_number(text, v, NumberSyntax{true, true}) == 0 || !std::isfinite(v))
        throw std::invalid_argument("not a number: " + text);
    return v;
}

double round3(double v) { return std::round(v * 1000.) / 1000.; }

} // namespace

int AdaptivePAInterpolator::parseAndSetData(const std::string &data)
{
    m_flow_curves.clear();
    try {
        std::map<double, std::pair<std::vector<double>, std::vector<double>>> by_acceleration;
        size_t start = 0;
        while (start < data.size()) {
            size_t stop = data.find('\n', start);
            if (stop == std::string::npos)
                stop = data.size();
            const std::string line = data.substr(start, stop - start);
            start = stop + 1;
            // Pressure advance, flow, acceleration; a field the line ends
            // before (a trailing comma included) is 0, an empty one between
            // two commas is no number.
            double values[3] = {0., 0., 0.};
            size_t pos = 0;
            for (double &value : values) {
                if (pos >= line.size())
                    break;
                const size_t comma = line.find(',', pos);
                const size_t field_end = comma == std::string::npos ? line.size() : comma;
                value = field_value(line.substr(pos, field_end - pos));
                pos = comma == std::string::npos ? line.size() : comma + 1;
            }
            auto &curve = by_acceleration[values[2]];
            curve.first.push_back(values[1]);
            curve.second.push_back(values[0]);
        }
        for (const auto &[acceleration, points] : by_acceleration)
            if (points.first.size() >= 2)
                m_flow_curves.emplace(acceleration, PchipInterpolatorHelper(points.first, points.second));
    } catch (const std::exception &) {
        m_initialised = false;
        return -1;
    }
    m_initialised = true;
    return 0;
}

double AdaptivePAInterpolator::operator()(double flow, double acceleration) const
{
    std::vector<double> accelerations;
    std::vector<double> values;
    for (const auto &[curve_acceleration, curve] : m_flow_curves) {
        const double p = curve.interpolate(flow);
        if (p != -1.) {
            accelerations.push_back(curve_acceleration);
            values.push_back(p);
        }
    }
    if (values.size() >= 2)
        return round3(PchipInterpolatorHelper(accelerations, values).interpolate(acceleration));
    if (values.size() == 1)
        return round3(values.front());
    return -1.;
}

} // namespace Kerfa
