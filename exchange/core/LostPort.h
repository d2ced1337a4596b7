// What the tool says when the port of the connection went away (unplugged,
// hung up, a read or write that failed for good): one text everywhere, so
// the terminal's line, the boxes of the windows and their status lines name
// the same port and the same reason.
#pragma once

#include <string>
#include <string_view>

// "Port <port> lost: <reason>"; without a reason "Port <port> lost"; without
// a port "The port was lost[: <reason>]". No line end.
std::string PortLostText(std::string_view port, std::string_view reason);
