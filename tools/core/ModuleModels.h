// Module models that the network and band tools treat apart: the models
// whose LTE band mask carries B66 and B71 at other positions, and the one
// series that has no band functions. The B66/B71 lists are the model groups
// (ModelGroups.h, invented model names of the maker's line until the product
// fills them in); a model text belongs to a list only when it
// equals one of its names exactly (a revision letter or a blank added is
// another model), a series when the text contains its name. Qt-free.
#pragma once

#include <string>

#include "tools/core/LteBands.h"

namespace models {

bool IsB66Model(const std::string& model);
bool IsB71Model(const std::string& model);
// Both flags for the band functions.
lte::BandNaming BandNamingOf(const std::string& model);
// The name of the refused series the model text contains ("" for none).
std::string RefusedSeriesOf(const std::string& model);
// "Functionality currently not available\nfor module of <series> Series".
std::string RefusedSeriesText(const std::string& series);
inline constexpr const char* kDorvaneRefusedText =
    "Functionality currently not available\nfor Dorvane modules";

} // namespace models
