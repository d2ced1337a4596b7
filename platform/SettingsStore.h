// The settings store: one key of named values, kept in an INI file.
//
// It stands in for the per-user registry key "Software\Kestrix\Tidewell".
// Value names are compared without regard to the case of their letters
// ("comport=" names the value "ComPort"), and blanks and tabs around a name
// are no part of it ("showAlways = 1" names "showAlways"). Texts are 8-bit
// bytes; numbers are 32-bit unsigned values (DWORD) read back as int.
//
// Every write goes to disk at once (a new file beside the old one, then an
// atomic rename), so a failing write is seen at the value that failed, and a
// crash never leaves a half-written file. A write that changes nothing (the
// value already stands so in the file) leaves the file alone.
//
// What is written: a settings file that is a symbolic link is written where
// the link leads (the link stays a link). An existing file keeps its
// permissions and its owner. A file that may not be written is never
// replaced: one without any write permission (made read-only, mode 0444,
// which counts for the superuser too), one this user may not write, one of
// another user; nor is a file written whose folder does not let this user
// make the new file in it. LastError then says why, in words.
//
// File form: "Name=value" lines, under a "[General]" line in a new file.
// A value is the bytes after the first '=' and the blanks and tabs that
// follow it, up to the line end (LF, or CR LF), exactly as written: no
// escapes are read (a path "/opt/flash\new" is those bytes), and blanks at
// its end are kept ("ComPort = /dev/pts/5" holds "/dev/pts/5"). Every other
// line (comments, sections, blank lines, lines of other programs) is kept as
// it stands when the file is rewritten; a value changed by a write replaces
// the text after the '=' and its blanks on its own line (the name, and the
// form "Name = value" or "Name=value", stay as written), and a new value is
// added at the end as "Name=value". Of two lines of one name (in any case)
// the last one holds the value, and a write changes that line.
// The one exception: a value that cannot stand on a line as it is (it holds
// a LF, ends with a CR, or begins with a blank or tab) is written in the
// marked form
// "@Escaped(<value>)", in which a backslash, CR, LF, ')' and other control
// bytes are written \\, \r, \n and \xNN; a value that itself begins with
// "@Escaped(" is written so too. Only a value written whole in that form is
// read back through it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

class SettingsStore {
public:
    enum class Status { Ok, Missing, Unreadable, Failed };

    // path: the INI file (see paths::SettingsFile()).
    explicit SettingsStore(std::string path);

    // Opens the key: loads the values of the file. A file that is not there
    // opens empty (the first write makes it). False (LastError says why)
    // when the file is there but cannot be read.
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

    // Whether the file could be written now, without writing it: false with
    // the reason when a write would be refused (see above).
    bool CanSave(std::string& why) const;
    // From now on writes change the values read from this store but not the
    // file, which stays as it is; `why` is what NotSavedWhy then says.
    void KeepInMemory(std::string why);
    bool InMemory() const { return m_inMemory; }
    const std::string& NotSavedWhy() const { return m_notSavedWhy; }

    const std::string& Path() const { return m_path; }
    // Why the last write or open failed, in words ("the file is
    // read-only", "No space left on device").
    const std::string& LastError() const { return m_lastError; }

    // Test seam: when set, a write of a value for which it returns true fails
    // as a full disk would ("No space left on device").
    std::function<bool(const std::string& name)> failWrite;

    // The marked form (see above): when a value needs it, the form, and the
    // value a written text stands for.
    static bool NeedsMarkedForm(const std::string& value);
    static std::string MarkedForm(const std::string& value);
    static std::string ValueOf(const std::string& written);
    // The name a line of the file gives its value: the text before its first
    // '=' without the blanks and tabs around it; "" for a line that holds
    // no value (a section, a comment, a line without '=' or without a name).
    static std::string NameOfLine(std::string_view line);
    // Where the written value of a line that holds one begins: after its
    // first '=' and the blanks and tabs that follow it.
    static size_t ValueStart(std::string_view line);

private:
    bool Load();
    bool Save();
    bool Put(const std::string& name, const std::string& value);
    const std::string* Find(const std::string& name) const;
    static std::string KeyOf(const std::string& name);
    // The file a write replaces (links followed) and whether it may be
    // replaced; `existing` is filled when it exists.
    bool WriteTarget(std::string& target, bool& exists, struct stat& existing, std::string& why) const;

    struct Line {
        std::string text; // without its line end
        bool crlf = false;
    };
    std::string m_path;
    bool m_open = false;
    std::vector<Line> m_lines;
    // The name in lower case -> the line that holds its value (the last one
    // of that name) and the value itself.
    std::map<std::string, std::pair<size_t, std::string>> m_values;
    std::string m_lastError;
    bool m_inMemory = false;
    std::string m_notSavedWhy;
};
