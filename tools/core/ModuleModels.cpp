#include "ModuleModels.h"

#include <algorithm>
#include <array>

namespace models {

namespace {
// The second group is part of the first.
constexpr std::array<const char*, 5> kB66Models = {"KX-410", "KX-420", "KX-430", "KX-510", "KX-520"};
constexpr std::array<const char*, 3> kB71Models = {"KX-430", "KX-510", "KX-520"};
constexpr const char* kRefusedSeries = "KXN";

template <std::size_t N> bool In(const std::array<const char*, N>& list, const std::string& model) {
    return std::any_of(list.begin(), list.end(), [&model](const char* m) { return model == m; });
}
} // namespace

bool IsB66Model(const std::string& model) {
    return In(kB66Models, model);
}

bool IsB71Model(const std::string& model) {
    return In(kB71Models, model);
}

lte::BandNaming BandNamingOf(const std::string& model) {
    return lte::BandNaming{IsB66Model(model), IsB71Model(model)};
}

std::string RefusedSeriesOf(const std::string& model) {
    return model.find(kRefusedSeries) != std::string::npos ? kRefusedSeries : "";
}

std::string RefusedSeriesText(const std::string& series) {
    return "Functionality currently not available\nfor module of " + series + " Series";
}

} // namespace models
