#include "terminal/core/ModelGroups.h"

#include <algorithm>

const ModelBandGroup& B66Models() {
    static const ModelBandGroup group{66, 52, {"KX-410", "KX-420", "KX-430", "KX-510", "KX-520"}};
    return group;
}

const ModelBandGroup& B71Models() {
    static const ModelBandGroup group{71, 60, {"KX-430", "KX-510", "KX-520"}};
    return group;
}

bool IsModelInGroup(const ModelBandGroup& group, const std::string& model) {
    return !model.empty() && std::find(group.models.begin(), group.models.end(), model) != group.models.end();
}
