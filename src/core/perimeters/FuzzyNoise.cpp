// The one door to the noise library: every noise module fuzzy skin uses is
// built here.

#include <memory>

#include <libnoise/noise.h>

#include "core/perimeters/FuzzySkin.hpp"

namespace Kerfa {

namespace {

// Uncorrelated noise in [-1, 1) from the thread's random source.
class UniformNoise : public noise::module::Module
{
public:
    UniformNoise() : noise::module::Module(0) {}
    int GetSourceModuleCount() const override { return 0; }
    double GetValue(double, double, double) const override { return 2. * random_value() - 1.; }
};

std::unique_ptr<noise::module::Module> make_module(const FuzzySkinConfig &config)
{
    // A feature size of 0 (allowed by the option) has no finite frequency: such
    // noise is uncorrelated, which the uniform kind already is.
    if (!(config.noise_scale > 0.))
        return std::make_unique<UniformNoise>();
    const double frequency = 1. / config.noise_scale;
    switch (config.noise_type) {
    case fntPerlin: {
        auto m = std::make_unique<noise::module::Perlin>();
        m->SetFrequency(frequency);
        m->SetOctaveCount(config.noise_octaves);
        m->SetPersistence(config.noise_persistence);
        return m;
    }
    case fntBillow: {
        auto m = std::make_unique<noise::module::Billow>();
        m->SetFrequency(frequency);
        m->SetOctaveCount(config.noise_octaves);
        m->SetPersistence(config.noise_persistence);
        return m;
    }
    case fntRidgedMulti: {
        auto m = std::make_unique<noise::module::RidgedMulti>();
        m->SetFrequency(frequency);
        m->SetOctaveCount(config.noise_octaves);
        return m;
    }
    case fntVoronoi: {
        auto m = std::make_unique<noise::module::Voronoi>();
        m->SetFrequency(frequency);
        m->SetDisplacement(1.);
        return m;
    }
    default: return std::make_unique<UniformNoise>();
    }
}

} // namespace

namespace FuzzyNoise {

struct Source::Impl
{
    std::unique_ptr<noise::module::Module> module;
};

Source::Source(const FuzzySkinConfig &config) : m_impl(new Impl{ make_module(config) }) {}

Source::~Source() { delete m_impl; }

double Source::value(double x, double y, double z) const { return m_impl->module->GetValue(x, y, z); }

} // namespace FuzzyNoise

} // namespace Kerfa
