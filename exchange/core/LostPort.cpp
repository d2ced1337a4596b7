/*
 * Composes the lost-port text from two optional parts, an empty view selecting shorter wording.
 */
#include "LostPort.h"

std::string PortLostText(std::string_view port, std::string_view reason) {
    std::string text =
        port.empty() ? std::string("The port was lost") : "Port " + std::string(port) + " lost";
    if (!reason.empty()) text += ": " + std::string(reason);
    return text;
}
