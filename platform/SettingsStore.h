// The settings store: one key of named values, kept in an INI file.
//
// It stands in for the per-user registry key "Software\Kestrix\Tidewell".
// Value names are kept exactly as given (case matters). Texts are 8-bit
// bytes; numbers are 32-bit unsigned values (DWORD) read back as int.
//
// Every write goes to disk at once (a new file beside the old one, then an
// atomic rename), so a failing write is seen at the value that failed, and a
// crash never leaves a half-written file.
//
// File form: "Name=value" lines, under a "[General]" line in a new file.
// A value is the bytes after the first '=' up to the line end (LF, or CR LF),
// exactly as written: no escapes are read (a path "/opt/flash\new" is those
// bytes), and blanks are kept. Every other line (comments, sections, blank
// lines, lines of other programs) is kept as it stands when the file is
// rewritten; a value changed by a write replaces the text after the '=' of
// its own line, and a new value is added at the end.
// The one exception: a value that cannot stand on a line as it is (it holds
// a LF, or ends with a CR) is written in the marked form
// "@Escaped(<value>)", in which a backslash, CR, LF, ')' and other control
// bytes are written \\, \r, \n and \xNN; a value that itself begins with
// "@Escaped(" is written so too. Only a value written whole in that form is
// read back through it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class SettingsStore {
public:
    enum class Status { Ok, Missing, Unreadable, Failed };

    // path: the INI file (see paths::SettingsFile()).
    explicit SettingsStore(std::string path);

    // Opens the key: creates the folder and the (empty) file when missing and
    // loads the values. False when the file can neither be read nor created.
    bool Open();
    // Forgets the loaded values; writes after Close fail until the next Open.
    void Close();
    bool IsOpen() const { return m_open; }

    // Missing: no such value. Unreadable: present but not of the asked type.
    Status ReadString(const std::string& name, std::string& out) const;
    // A 32-bit unsigned number, read back as int (4294967295 reads -1).
    Status ReadDword(const std::string& name, int& out) const;
    // Decimal digits with blanks or tabs around them, of any size: a number
    // too large for `out` reads as the largest value it holds.
    Status ReadNumber(const std::string& name, unsigned long long& out) const;
    bool Contains(const std::string& name) const;

    // False (LastError says why) when the file cannot be written.
    bool WriteString(const std::string& name, const std::string& value);
    bool WriteDword(const std::string& name, int value);

    const std::string& Path() const { return m_path; }
    // errno text of the last failed write or open.
    const std::string& LastError() const { return m_lastError; }

    // Test seam: when set, a write of a value for which it returns true fails
    // as a disk error would.
    std::function<bool(const std::string& name)> failWrite;

    // The marked form (see above): when a value needs it, the form, and the
    // value a written text stands for.
    static bool NeedsMarkedForm(const std::string& value);
    static std::string MarkedForm(const std::string& value);
    static std::string ValueOf(const std::string& written);

private:
    bool Load();
    bool Save();
    bool Put(const std::string& name, const std::string& value);
    const std::string* Find(const std::string& name) const;

    struct Line {
        std::string text; // without its line end
        bool crlf = false;
    };
    std::string m_path;
    bool m_open = false;
    std::vector<Line> m_lines;
    // Name -> the line that holds its value (the last one of that name) and
    // the value itself.
    std::map<std::string, std::pair<size_t, std::string>> m_values;
    std::string m_lastError;
};
