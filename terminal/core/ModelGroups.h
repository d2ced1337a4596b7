// Groups of module models whose LTE band mask names two positions
// differently: for the models of a group, the mask position that other
// modules use for band `position` carries band `band` instead.
//
// The lists are data: a model belongs to a group when the model text that
// the module gave at connection equals one of the group's names exactly
// (case and all; a revision letter or a blank added is another model).
#pragma once

#include <string>
#include <vector>

struct ModelBandGroup {
    int band;     // the band the position stands for with these models
    int position; // the mask position (1-based) it takes
    std::vector<std::string> models;
};

// Band 66 at position 52 (five models) and band 71 at position 60 (three of
// those five).
const ModelBandGroup& B66Models();
const ModelBandGroup& B71Models();

bool IsModelInGroup(const ModelBandGroup& group, const std::string& model);
