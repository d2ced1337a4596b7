// Everything the consumption dialog reads, as one flow (one operation of the
// exchange helper): optionally the probe (are the commands there, is the TCP
// destination?), then the mode, the ten rules, the five actions and, when
// TCP alerts are offered, their destination, each read only once the one
// before has read. The decisions are the dialog's (consume::Probe and the
// readers of Consume.h); the dialog shows the outcome once the flow has
// ended. Qt-free.
#pragma once

#include "exchange/core/ExchangeFlow.h"
#include "tools/core/Consume.h"

namespace consume {

class ReadFlow : public ExchangeFlow {
public:
    // Which read ended the flow without reading.
    enum class Failed { None, Mode, Rules, Actions, Destination };
    struct Result {
        bool connected = true; // false: cancelled (Disconnect), the port lost, or not sent
        bool probed = false;   // the probe ran to its end
        bool supported = false;
        bool ipSupported = false;
        bool modeRead = false, rulesRead = false, actionsRead = false, destinationRead = false;
        ModeValues mode;
        Rules rules{};
        Actions actions{};
        IpDestination destination;
        Failed failed = Failed::None;
        // The read that failed: its command (no line end), what went wrong
        // ("AT#ENACONSUME? answered ERROR", "no answer to ... within 3000
        // ms", "the answer does not read as ...") and the module's answer
        // after the echo, as it came.
        std::string failedCommand, why, answer;
    };
    // The message for a read that failed (`failed` not None): which
    // settings, why, the module's answer quoted, and that the pages not
    // read stay disabled until "Get status" reads them.
    static std::string FailureText(const Result& result);
    // `base`: the reply mode of the connection (a read's reply is printed
    // when `base.show`; the probe's never is). Without `probe`, the module
    // is known to have the commands and `ipSupported` tells about TCP.
    ReadFlow(AtRequest base, bool probe, bool ipSupported);
    std::optional<AtRequest> Start() override;
    std::optional<AtRequest> OnReply(const AtReply& reply) override;
    const Result& Outcome() const { return m_result; }

private:
    enum class Step { Probe, Mode, Rules, Actions, Destination, Done };
    std::optional<AtRequest> Go(Step step);
    std::optional<AtRequest> Fail(Failed failed);
    // Fail, saying why `reply` to the running read does not count.
    std::optional<AtRequest> FailRead(Failed failed, const AtReply& reply, const char* expected);

    AtRequest m_base;
    Probe m_probe;
    Step m_step;
    Result m_result;
};

} // namespace consume
