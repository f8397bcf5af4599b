#include "core/gcode/SmallAreaInfillFlowCompensator.hpp"

#include <algorithm>
#include <cmath>
#include <regex>

#include <boost/log/trivial.hpp>

#include "core/Exception.hpp"
#include "core/utils/NumberParse.hpp"

namespace Kerfa {

// ---------------------------------------------------------------- band matrix

band_matrix::band_matrix(int dim, int n_upper, int n_lower)
{
    m_upper.assign(size_t(n_upper + 1), std::vector<double>(size_t(dim), 0.));
    m_lower.assign(size_t(n_lower + 1), std::vector<double>(size_t(dim), 0.));
}

double &band_matrix::operator()(int i, int j)
{
    const int k = j - i; // the band: 0 the diagonal, > 0 above, < 0 below
    return k >= 0 ? m_upper[size_t(k)][size_t(i)] : m_lower[size_t(-k)][size_t(i)];
}

double band_matrix::operator()(int i, int j) const
{
    const int k = j - i;
    return k >= 0 ? m_upper[size_t(k)][size_t(i)] : m_lower[size_t(-k)][size_t(i)];
}

// LU decomposition without pivoting; L has a unit diagonal, whose place keeps
// the inverse of the original diagonal.
void band_matrix::lu_decompose()
{
    const int n = dim();
    for (int i = 0; i < n; ++i) {
        if ((*this)(i, i) == 0.)
            throw InvalidArgument("band_matrix::lu_decompose: zero on the diagonal");
        saved_diag(i) = 1. / (*this)(i, i);
        const int j_min = std::max(0, i - num_lower());
        const int j_max = std::min(n - 1, i + num_upper());
        for (int j = j_min; j <= j_max; ++j)
            (*this)(i, j) *= saved_diag(i);
        (*this)(i, i) = 1.;
    }
    for (int k = 0; k < n; ++k) {
        const int i_max = std::min(n - 1, k + num_lower());
        for (int i = k + 1; i <= i_max; ++i) {
            const double x = -(*this)(i, k) / (*this)(k, k);
            (*this)(i, k) = -x;
            const int j_max = std::min(n - 1, k + num_upper());
            for (int j = k + 1; j <= j_max; ++j)
                (*this)(i, j) = (*this)(i, j) + x * (*this)(k, j);
        }
    }
}

std::vector<double> band_matrix::l_solve(const std::vector<double> &b) const
{
    const int n = dim();
    std::vector<double> x(size_t(n), 0.);
    for (int i = 0; i < n; ++i) {
        double sum = 0.;
        for (int j = std::max(0, i - num_lower()); j < i; ++j)
            sum += (*this)(i, j) * x[size_t(j)];
        x[size_t(i)] = b[size_t(i)] * m_lower[0][size_t(i)] - sum;
    }
    return x;
}

std::vector<double> band_matrix::r_solve(const std::vector<double> &b) const
{
    const int n = dim();
    std::vector<double> x(size_t(n), 0.);
    for (int i = n - 1; i >= 0; --i) {
        double sum = 0.;
        for (int j = i + 1; j <= std::min(n - 1, i + num_upper()); ++j)
            sum += (*this)(i, j) * x[size_t(j)];
        x[size_t(i)] = (b[size_t(i)] - sum) / (*this)(i, i);
    }
    return x;
}

std::vector<double> band_matrix::lu_solve(const std::vector<double> &b)
{
    lu_decompose();
    return r_solve(l_solve(b));
}

// ---------------------------------------------------------------- spline

void spline::set_points(const std::vector<double> &x, const std::vector<double> &y)
{
    if (x.size() != y.size() || x.size() < 2)
        throw InvalidArgument("spline: needs at least two points and one value per point");
    for (size_t i = 1; i < x.size(); ++i)
        if (!(x[i] > x[i - 1]))
            throw InvalidArgument("spline: points must be ascending");
    m_x = x;
    m_y = y;
    const int n = int(x.size());
    // Second derivatives c (halved) from the tridiagonal system; natural ends.
    band_matrix A(n, 1, 1);
    std::vector<double> rhs(size_t(n), 0.);
    for (int i = 1; i < n - 1; ++i) {
        const double h0 = x[size_t(i)] - x[size_t(i - 1)];
        const double h1 = x[size_t(i + 1)] - x[size_t(i)];
        A(i, i - 1) = h0 / 3.;
        A(i, i) = 2. / 3. * (h0 + h1);
        A(i, i + 1) = h1 / 3.;
        rhs[size_t(i)] = (y[size_t(i + 1)] - y[size_t(i)]) / h1 - (y[size_t(i)] - y[size_t(i - 1)]) / h0;
    }
    A(0, 0) = 2.;
    A(0, 1) = 0.;
    rhs[0] = 0.;
    A(n - 1, n - 1) = 2.;
    A(n - 1, n - 2) = 0.;
    rhs[size_t(n - 1)] = 0.;
    m_c = A.lu_solve(rhs);

    m_b.assign(size_t(n), 0.);
    m_d.assign(size_t(n), 0.);
    for (int i = 0; i < n - 1; ++i) {
        const double h = x[size_t(i + 1)] - x[size_t(i)];
        m_d[size_t(i)] = (m_c[size_t(i + 1)] - m_c[size_t(i)]) / (3. * h);
        m_b[size_t(i)] = (y[size_t(i + 1)] - y[size_t(i)]) / h - (2. * m_c[size_t(i)] + m_c[size_t(i + 1)]) * h / 3.;
    }
    // The last point's entries continue the last interval (only reached at x equal to it).
    const double h = x[size_t(n - 1)] - x[size_t(n - 2)];
    m_b[size_t(n - 1)] = 3. * m_d[size_t(n - 2)] * h * h + 2. * m_c[size_t(n - 2)] * h + m_b[size_t(n - 2)];
    m_c[size_t(n - 1)] = 0.;
    m_d[size_t(n - 1)] = 0.;
}

double spline::operator()(double x) const
{
    // The last point whose x is not above the argument; 0 below the first.
    const auto it = std::upper_bound(m_x.begin(), m_x.end(), x);
    const size_t idx = it == m_x.begin() ? 0 : size_t(it - m_x.begin()) - 1;
    const double h = x - m_x[idx];
    return m_y[idx] + ((m_d[idx] * h + m_c[idx]) * h + m_b[idx]) * h;
}

// ---------------------------------------------------------------- compensator

namespace {

// Standard conversion of the leading number: blanks skipped, trailing text
// ignored, no number (or one out of range) is an error.
double leading_number(const std::string &text)
{
    double v = 0.;
    if (parse_number(text, v, NumberSyntax{true, true}) == 0 || !std::isfinite(v))
        throw InvalidArgument("not a number: " + text);
    return v;
}

} // namespace

bool SmallAreaInfillFlowCompensator::nearly_equal(double a, double b)
{
    return std::nextafter(a, std::numeric_limits<double>::lowest()) <= b &&
           std::nextafter(a, std::numeric_limits<double>::max()) >= b;
}

SmallAreaInfillFlowCompensator::SmallAreaInfillFlowCompensator(const GCodeConfig &config)
{
    try {
        static const std::regex trim_pattern("^\\s+|\\s+$", std::regex_constants::ECMAScript);
        for (const std::string &entry : config.small_area_infill_flow_compensation_model.values) {
            try {
                const size_t comma = entry.find(',');
                std::string length_text = entry.substr(0, comma);
                if (length_text.empty())
                    continue;
                length_text = std::regex_replace(length_text, trim_pattern, "");
                if (length_text.empty())
                    continue;
                const double length = leading_number(length_text);
                if (comma == std::string::npos || comma + 1 >= entry.size())
                    continue;
                const size_t second_comma = entry.find(',', comma + 1);
                const std::string factor_text = entry.substr(comma + 1, second_comma == std::string::npos
                                                                            ? std::string::npos
                                                                            : second_comma - comma - 1);
                if (factor_text.empty())
                    continue;
                m_extrusion_lengths.push_back(length);
                m_flow_factors.push_back(leading_number(factor_text));
            } catch (const std::exception &) {
                throw InvalidArgument("Error parsing data point in small area infill compensation model:" + entry + "\n");
            }
        }

        for (size_t i = 0; i < m_extrusion_lengths.size(); ++i) {
            if (i == 0) {
                if (!nearly_equal(m_extrusion_lengths[i], 0.))
                    throw InvalidArgument("First extrusion length for small area infill compensation model must be 0");
            } else if (nearly_equal(m_extrusion_lengths[i], 0.))
                throw InvalidArgument("Only the first extrusion length for small area infill compensation model can be 0");
            else if (m_extrusion_lengths[i] <= m_extrusion_lengths[i - 1])
                throw InvalidArgument("Extrusion lengths for subsequent points must be increasing");
        }
        if (!m_flow_factors.empty() && !nearly_equal(m_flow_factors.back(), 1.))
            throw InvalidArgument("Final compensation factor for small area infill flow compensation model must be 1.0");

        // One point (or none) leaves nothing to interpolate: no change at all.
        if (m_extrusion_lengths.size() >= 2) {
            auto model = std::make_unique<spline>();
            model->set_points(m_extrusion_lengths, m_flow_factors);
            m_flow_model = std::move(model);
        }
    } catch (const std::exception &error) {
        m_flow_model.reset();
        m_error = error.what();
        BOOST_LOG_TRIVIAL(error) << "Error parsing small area infill compensation model: " << error.what();
    }
}

SmallAreaInfillFlowCompensator::~SmallAreaInfillFlowCompensator() = default;

double SmallAreaInfillFlowCompensator::flow_comp_model(double length) const
{
    if (length == 0. || m_flow_model == nullptr || length > m_extrusion_lengths.back())
        return 1.;
    return (*m_flow_model)(length);
}

double SmallAreaInfillFlowCompensator::modify_flow(double length, double e, ExtrusionRole role) const
{
    if (m_flow_model != nullptr &&
        (role == ExtrusionRole::InternalSolidInfill || role == ExtrusionRole::TopSurface ||
         role == ExtrusionRole::BottomSurface))
        return e * flow_comp_model(length);
    return e;
}

} // namespace Kerfa
