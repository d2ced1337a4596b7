// The stored SIM PIN's attempts: one rule that fails safe.
//
// An automatic attempt of the stored PIN is made only when a record that an
// attempt of this PIN on this SIM is under way is on disk first (the record
// file, platform/PinAttempts.h); only the module's acceptance (OK, and then
// "+CPIN: READY") removes it. Any record found for the SIM, a record file
// that cannot be read, and one that cannot keep the record all hold the
// automatic attempt back: the box says why, quotes what the module answered,
// and offers to send the PIN once (the user's word replaces the record).
//
// The SIM is known by its ICCID ("AT+CCID", read at every attempt); a SIM
// whose ICCID cannot be read is "unknown", and a record of an unknown SIM
// holds back every SIM (it may have been this one).
//
// Only "+CME ERROR: 16" ("incorrect password") or a drop in the attempts
// left ("AT+CPINR") is called a refusal; a busy SIM (14) or a missing or
// failed one (10, 13) is said as such.
#pragma once

#include "exchange/core/AtExchange.h"
#include "platform/PinAttempts.h"
#include "platform/SecretPin.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim_pin {

// What the module answered to "AT+CPIN=<pin>".
enum class Verdict { Accepted, Refused, Busy, NoSim, OtherError, NoAnswer };
struct Answer {
    Verdict verdict = Verdict::NoAnswer;
    std::string line; // the final line that decided it ("+CME ERROR: 16"), no PIN in it
};
Answer ClassifyAnswer(std::string_view reply);

// The ICCID in a reply to "AT+CCID" ("+CCID: 8901...", "8901..." alone,
// quoted or not): 18 to 22 hex digits; empty when none.
std::string ParseIccidLine(std::string_view reply);

// The SIM in a message: "SIM 8901..." or "unknown SIM (its ICCID could not
// be read)".
std::string SimWords(const std::string& sim);

// Where the records and the key live: beside the settings file.
struct Files {
    std::string records; // pin_attempts::FileFor(settings file)
    std::string key;     // secret::KeyFileFor(settings file)
};
Files FilesFor(const std::string& settingsFile);

// One attempt, from deciding to the box.
struct Attempt {
    AtExchange* ex = nullptr;
    const secret::LockedPin* pin = nullptr;
    Files files;
    // The user asked for it (the box's Yes): records of this SIM are
    // replaced, not obeyed.
    bool byUser = false;
    // The settings file held an older refusal mark of this PIN (or one it
    // cannot read): it counts as a refusal on an unknown SIM.
    bool settingsMark = false;
    // The tool's own lines in the terminal.
    std::function<void(const std::string&)> print;
};

struct Outcome {
    bool asked = false;   // the SIM waits for its PIN ("+CPIN: SIM PIN")
    bool sent = false;    // "AT+CPIN=" was written
    bool accepted = false;
    std::string sim;      // the SIM's key (ICCID or "unknown")
    std::string box;      // what the box says ("" none)
    bool offer = false;   // the box offers to send the PIN once (a Yes/No box)
};

// Asks "AT+CPIN?" and, when the SIM waits for its PIN, runs the rule. The
// PIN must be usable (4 to 8 digits).
Outcome Run(Attempt& attempt);

// The state for the Settings dialog: one text per record ("The stored PIN
// was refused by the SIM 8901...: the module answered +CME ERROR: 16"), or
// why the record file cannot be read (or is in use by another instance: it
// does not wait). Empty: nothing holds the PIN back.
std::vector<std::string> StateTexts(const Files& files, const secret::LockedPin& pin);
// The user confirmed the PIN: every record goes. False with `why`.
bool ClearRecords(const Files& files, std::string& why);

// Texts.
inline constexpr const char* kSendOnceQuestion = "Send the stored PIN to the SIM once now?";
std::string HeldBackText(const pin_attempts::Record& record, bool samePin);
std::string RecordUnreadableText(const std::string& why);
std::string CannotKeepText(const std::string& why);
std::string AfterAnswerText(const Answer& answer, const std::string& sim, std::optional<int> attemptsLeft,
                            bool portLost, const std::string& recordNotKept);
std::string UnreadablePinText(const std::string& why);

} // namespace sim_pin
