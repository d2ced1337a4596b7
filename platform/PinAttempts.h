// The record of automatic SIM PIN attempts, in a file of its own beside the
// settings file ("Tidewell.pin").
//
// A SIM takes three wrong PINs and then wants its PUK, so an automatic
// attempt of the stored PIN is made only after a record of it is on disk:
// the SIM (its ICCID, or "unknown" when none could be read), the mark of the
// PIN (secret::MarkPin: a keyed hash, never the PIN) and that the attempt is
// under way. Only the module's acceptance removes the record; whatever else
// became of the attempt (a refusal, a busy SIM, no answer, a lost port, a
// crash) leaves it, and a record for the SIM stops the next automatic
// attempt. The file is read and written under a lock (flock), so two
// instances of the tool see each other's attempts.
//
// File form: the first line "QUVA SIM PIN attempts 1", then one line per
// record: "<sim>\t<state>\t<mark>\t<answer>" (the answer the module gave, as
// printable bytes). A file that is not of this form, to the byte, cannot be
// read: the caller treats that as a record of every SIM.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pin_attempts {

enum class State {
    UnderWay, // sent, no answer taken yet (or none came)
    Refused,  // the SIM refused the PIN (a wrong PIN: one attempt gone)
    Busy,     // the SIM was busy and did not take it (+CME ERROR: 14)
    NoSim,    // no SIM, or the SIM failed (+CME ERROR: 10 or 13)
    NotTaken, // another answer than OK (a plain ERROR, another error code)
};

struct Record {
    std::string sim; // the ICCID, or kUnknownSim
    State state = State::UnderWay;
    std::string mark;   // the PIN's mark
    std::string answer; // what the module answered, or why there is no answer
};

constexpr const char* kUnknownSim = "unknown";
constexpr const char* kHeader = "QUVA SIM PIN attempts 1";

// "<folder of the settings file>/Tidewell.pin".
std::string FileFor(const std::string& settingsFile);

// Whether two SIM keys may be the same SIM: the same ICCID, or either not
// known.
bool SameSim(const std::string& a, const std::string& b);

// The state as the file writes it ("under-way", "refused", ...).
const char* StateName(State state);

// The file, opened and locked while the object lives.
class File {
public:
    explicit File(std::string path);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens the file (making it, mode 0600, when missing) and takes its lock,
    // waiting while another instance holds it. False, with Why(), when the
    // file cannot be opened for writing: it could not keep a record (a
    // read-only file or folder counts for the superuser too). Without
    // `wait`, false at once while another instance holds it.
    bool Lock(bool wait = true);
    // The records. False, with Why(), when the text is not of the file form.
    bool Read(std::vector<Record>& out);
    // Replaces the records; on disk (synced) when it returns true. False,
    // with Why(), when the file cannot take them.
    bool Write(const std::vector<Record>& records);
    const std::string& Why() const { return m_why; }
    const std::string& Path() const { return m_path; }

    // For tests: asked before each write; an errno (ENOSPC) makes it fail.
    static std::function<int()> s_failWrite;

private:
    std::string m_path;
    std::string m_why;
    int m_fd = -1;
};

// The records' text in the file form (for tests and the writer).
std::string Format(const std::vector<Record>& records);
// Parses the file form; false with `why` (the line that is not of it).
bool Parse(const std::string& text, std::vector<Record>& out, std::string& why);

} // namespace pin_attempts
