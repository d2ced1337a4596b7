// The terminal line that reports a port gone away. The connection prints it
// when the port is lost, and Send/Execute when a line could not be sent.
#pragma once

#include "exchange/core/LostPort.h"

#include <string>

// "Port <port> lost: <reason>" and CR LF.
inline std::string PortLostLine(const std::string& port, const std::string& reason) {
    return PortLostText(port, reason) + "\r\n";
}
