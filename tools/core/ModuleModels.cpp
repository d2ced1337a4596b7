#include "tools/core/ModuleModels.h"

#include "terminal/core/ModelGroups.h"

namespace models {

namespace {
constexpr const char* kRefusedSeries = "KXN";
} // namespace

// The model lists are the sequencer's model groups: one table for the tool.
bool IsB66Model(const std::string& model) {
    return IsModelInGroup(B66Models(), model);
}

bool IsB71Model(const std::string& model) {
    return IsModelInGroup(B71Models(), model);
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
