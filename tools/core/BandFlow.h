// The LTE band functions' exchanges as one flow (one operation of the
// exchange helper): "AT#BND=?" (its band lines printed after its reply),
// then "AT#BND?" (printed with its band lines, or read unprinted before a
// set), then, for a set, "AT#BND=" with the bands asked for and the
// module's GSM and UMTS values (a failure printed after its reply). The
// first step that is not answered ends it; the caller shows what its
// outcome calls for. Printing goes through the terminal's thread-safe
// printer, from the exchange worker, so each line lands right after the
// reply it belongs to. Qt-free.
#pragma once

#include "exchange/core/ExchangeFlow.h"
#include "tools/core/LteBands.h"

#include <vector>

namespace lte {

class BandFlow : public ExchangeFlow {
public:
    struct Result {
        AtOutcome testOutcome = AtOutcome::NotSent; // of "AT#BND=?"
        bool testCut = false; // "AT#BND=?" timed out with part of a reply
        BndTestReply test;
        AtOutcome readOutcome = AtOutcome::NotSent; // of "AT#BND?"
        bool read = false;                          // "AT#BND?" answered OK
        BndReadReply current;
        std::string refusal; // a set not sent: why
        bool setSent = false;
    };
    // Show: the reading of the get directive and the Band Selection.
    // With `bands`: the set of those bands.
    BandFlow(AtRequest base, TerminalPrinter print, BandNaming naming, long long timeoutMs);
    BandFlow(AtRequest base, TerminalPrinter print, BandNaming naming, long long timeoutMs,
             std::vector<int> bands);
    std::optional<AtRequest> Start() override;
    std::optional<AtRequest> OnReply(const AtReply& reply) override;
    const Result& Outcome() const { return m_result; }

private:
    enum class Step { Test, Read, Set, Done };
    AtRequest Ask(const char* command) const;

    AtRequest m_base;
    TerminalPrinter m_print;
    BandNaming m_naming;
    long long m_timeoutMs;
    bool m_set;
    std::vector<int> m_bands;
    Step m_step = Step::Test;
    Result m_result;
};

// The text printed when a set could not read the current values.
inline constexpr const char* kNotSetNoCurrentText =
    "Bands not set: the module did not give its current band values\r\n";

} // namespace lte
