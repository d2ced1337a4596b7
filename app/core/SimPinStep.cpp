/*
 * Reads the attempts count out of a module reply, line by line, and words the message for a PIN
 * held back at one or zero attempts.
 */
#include "app/core/SimPinStep.h"

#include "platform/StrUtil.h"

std::optional<int> ParsePinAttemptsLeft(std::string_view reply) {
    std::size_t start = 0;
    while (start <= reply.size()) {
        std::size_t end = reply.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = reply.size();
        std::string line = str::Trim(reply.substr(start, end - start));
        // After the last line this lands past the end and stops the loop; a CR LF pair only yields
        // an empty line, skipped below.
        start = end + 1;
        if (!str::StartsWith(line, "+CPINR:")) continue;
        std::string rest = str::TrimLeft(str::Mid(line, 7));
        const long comma = str::Find(rest, ',');
        if (comma < 0) continue;
        std::string code = str::Trim(str::Left(rest, comma));
        if (code.size() >= 2 && code.front() == '"' && code.back() == '"') code = code.substr(1, code.size() - 2);
        // Exact match, so a count for "SIM PIN2" or "SIM PUK" is passed over.
        if (code != "SIM PIN") continue;
        std::string count = str::Mid(rest, comma + 1);
        const long next = str::Find(count, ',');
        if (next >= 0) count = str::Left(count, next);
        count = str::Trim(count);
        // Three digits at most keep the value well inside int; "SIM PIN,3,10" gives 3.
        if (count.empty() || count.size() > 3 || !str::IsDigits(count)) continue;
        return str::ToInt(count);
    }
    return std::nullopt;
}

std::string PinLastAttemptText(int attemptsLeft) {
    if (attemptsLeft <= 0)
        return "SIM PIN not sent: the SIM has no PIN attempt left and wants its PUK.\n"
               "Enter the PUK and a new PIN in the terminal (AT+CPIN=\"<PUK>\",\"<new PIN>\").";
    // Any count above zero gets this text, so callers pass only 1 or 0.
    return "SIM PIN not sent: the SIM has 1 PIN attempt left, and a wrong PIN would block it "
           "until its PUK is entered.\n"
           "Check the PIN, then enter it in the terminal (AT+CPIN=\"<PIN>\").";
}
