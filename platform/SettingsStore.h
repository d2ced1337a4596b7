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
// File form: a "[General]" line, then "Name=value" lines. In texts a
// backslash, CR, LF and other control bytes are written as \\, \r, \n and \xNN.
// A value read from the file is kept in that written form, so its bytes
// survive any later rewrite of the file unchanged.
#pragma once

#include <functional>
#include <map>
#include <string>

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
    Status ReadDword(const std::string& name, int& out) const;
    bool Contains(const std::string& name) const;

    bool WriteString(const std::string& name, const std::string& value);
    bool WriteDword(const std::string& name, int value);

    const std::string& Path() const { return m_path; }
    // errno text of the last failed write or open.
    const std::string& LastError() const { return m_lastError; }

    // Test seam: when set, a write of a value for which it returns true fails
    // as a disk error would.
    std::function<bool(const std::string& name)> failWrite;

    static std::string Escape(const std::string& raw);
    static std::string Unescape(const std::string& stored);

private:
    bool Load();
    bool Save();
    bool Put(const std::string& name, const std::string& stored);

    std::string m_path;
    bool m_open = false;
    std::map<std::string, std::string> m_values; // stored (escaped) form
    std::string m_lastError;
};
