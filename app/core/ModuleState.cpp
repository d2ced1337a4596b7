/*
 * Turns the port settings into the channel's format and flow letters, and carries identity texts
 * into the module state, whose Bluetooth and Wi-Fi flags then choose which identity label is
 * shown.
 */
#include "app/core/ModuleState.h"

#include "platform/StrUtil.h"

std::string ChannelFormat(int parity, int dataBits, int stopBits) {
    static const char kParity[] = {'N', 'E', 'O', 'M', 'S'};
    std::string f;
    f += (parity >= 0 && parity <= 4) ? kParity[parity] : 'N';
    // The settings are option indices, not bit counts: (0, 0, 0) gives "N81" and (1, 1, 1) gives
    // "E72".
    f += dataBits == 1 ? '7' : '8';
    f += stopBits == 1 ? '2' : '1';
    return f;
}

std::string ChannelFlow(int flowControl) {
    return flowControl == 2 ? "H" : "N";
}

void ApplyIdentityTexts(const IdentityTexts& texts, ModuleState& state) {
    if (texts.manufacturer) {
        state.m_strManufacturer = str::Trim(*texts.manufacturer);
        // Recomputed only with a new manufacturer text, so name and flag stay in step.
        state.m_bDorvaneModule = state.m_strManufacturer == "Dorvane" ? 1 : 0;
    }
    if (texts.model) state.m_strModel = *texts.model;
}

std::optional<IdentityLabel> IdentityLabelFor(const IdentityTexts& texts, const ModuleState& state) {
    if (state.m_bBluetoothModule) {
        if (texts.address) return IdentityLabel{"BT Address:", *texts.address};
        return std::nullopt;
    }
    if (state.m_bWifiModule) {
        if (texts.address) return IdentityLabel{"MAC Address:", *texts.address};
        return std::nullopt;
    }
    if (texts.imei) return IdentityLabel{"IMEI:", *texts.imei};
    return std::nullopt;
}
