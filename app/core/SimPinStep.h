// The SIM PIN step of a connect, as decisions and texts: whether the stored
// PIN goes to a SIM that asks for it, and what the step says when it does
// not, or when the SIM refuses it.
//
// A SIM takes a few wrong PINs (three, as a rule) and then wants its PUK. So
// the stored PIN is sent automatically only when it is a PIN at all, when
// the SIM did not refuse it before (that refusal is kept in the settings
// until the PIN is changed there), and when the SIM has more than one
// attempt left: where the module tells the attempts left (AT+CPINR, 3GPP TS
// 27.007), the last one is never spent by an automatic attempt. A module
// that does not tell them gets the PIN under the other two rules.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class SimPinStep {
    NotAPin,       // the stored PIN is not 4 to 8 digits: never sent
    NotAsked,      // the SIM waits for no PIN (or did not answer): nothing is sent
    RefusedBefore, // the SIM refused this PIN before: not sent until it is changed
    LastAttempt,   // the SIM has one attempt left (or none): it is not spent automatically
    Send,          // the PIN goes to the SIM
};

// What the step goes by. The questions to the module are asked only when
// the answer matters, in this order.
struct SimPinFacts {
    bool usable = false;        // the PIN is 4 to 8 digits
    bool refusedBefore = false; // the SIM refused this PIN before (the settings say so)
    // Asks the module whether its SIM waits for the PIN ("AT+CPIN?").
    std::function<bool()> simAsks;
    // Asks the module how many PIN attempts the SIM has left ("AT+CPINR");
    // nothing when the module does not say.
    std::function<std::optional<int>()> attemptsLeft;
};
SimPinStep DecideSimPinStep(const SimPinFacts& facts);

// The SIM PIN's attempts left in a reply to "AT+CPINR": the line
// "+CPINR: SIM PIN,<attempts>[,<default attempts>]" (the code also in double
// quotes); nothing when no such line holds a number.
std::optional<int> ParsePinAttemptsLeft(std::string_view reply);

// The box when the SIM refused the PIN: kPinRefusedBox, and the attempts
// left when the module tells them.
std::string PinRefusedText(std::optional<int> attemptsLeft);
// The box when the PIN was not sent because the SIM has `attemptsLeft`
// attempts left (1 or 0).
std::string PinLastAttemptText(int attemptsLeft);

// Texts of the boxes and terminal lines.
inline constexpr const char* kPinRefusedBox =
    "SIM PIN not accepted by the module.\n"
    "It will not be sent again until it is changed in the settings.";
inline constexpr const char* kPinUnusableBox = "SIM PIN not sent: it must be 4 to 8 digits.";
inline constexpr const char* kPinNotResentLine =
    " - - - SIM PIN not sent: the SIM refused it before; change it in the settings - - - \r\n";
