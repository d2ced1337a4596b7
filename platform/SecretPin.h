// Protection of the stored SIM PIN.
//
// The PIN is kept in the settings only in encrypted form: libsodium's
// secretbox (XSalsa20-Poly1305) under a random 32-byte key that lives in a
// file of its own, readable by the user alone (0600, folder 0700), beside the
// settings file. The stored text is "sbx1:" followed by base64 of the nonce
// and the box. An empty PIN is stored as an empty text.
//
// A stored text without the prefix is an older plain PIN: it is accepted, and
// the caller rewrites it protected at once.
//
// Nothing here prints, logs or shows the PIN.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// On a function that handles a secret: when it returns, the compiler clears
// every register a call may change (general and vector: xmm/ymm0-15 on
// x86-64), so no copy of the secret stays in one to be written to the stack
// later (a signal's frame, a library function bound at its first call).
// Known limit: on a processor with AVX-512 the C library's string functions
// (memcpy, memcmp, strlen) use ymm16-31, and a function not built for
// AVX-512 cannot clear those; the C library's AVX2 forms end with vzeroupper,
// which clears the upper halves of ymm0-15. The programs are linked to bind
// their library calls at start (-z now, CMakeLists.txt), so the dynamic
// linker never saves those registers on the stack on the program's behalf;
// a signal's frame or a library that binds lazily still may. Compilers without the attribute
// (clang before 15) leave the registers as they are.
#if defined(__has_attribute)
#if __has_attribute(zero_call_used_regs)
#define QUVA_CLEARS_REGISTERS __attribute__((zero_call_used_regs("all")))
#endif
#endif
#ifndef QUVA_CLEARS_REGISTERS
#define QUVA_CLEARS_REGISTERS
#endif

namespace secret {

// A SIM PIN held in memory. Its bytes live in a page of their own, locked in
// RAM (never written to swap), and are wiped when the PIN changes or goes.
// As soon as one holds a PIN the process is kept from being dumped (no core
// file, no other process of the user may read its memory), for the rest of
// its run: copies the toolkit keeps (a line edit's text) cannot all be wiped.
class LockedPin {
public:
    // Longer values are refused (a PIN has at most 8 digits; a stored text of
    // any length must not be cut into something else).
    static constexpr std::size_t kCapacity = 128;

    LockedPin() = default;
    LockedPin(std::string_view pin) { Assign(pin); } // NOLINT: reads as the text it holds
    LockedPin(const LockedPin& other) { Assign(other.View()); }
    LockedPin& operator=(const LockedPin& other);
    LockedPin& operator=(std::string_view pin);
    ~LockedPin();

    // False (and empty) for a value longer than kCapacity.
    bool Assign(std::string_view pin);
    void Clear();
    std::string_view View() const { return {m_bytes, m_size}; }
    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    // The page is locked in memory (false when the system refused: the PIN
    // is held all the same).
    bool Locked() const { return m_locked; }
    // Where the bytes are (tests look for copies elsewhere).
    const void* Page() const { return m_bytes; }

    friend bool operator==(const LockedPin& a, const LockedPin& b) { return a.View() == b.View(); }
    friend bool operator==(const LockedPin& a, std::string_view b) { return a.View() == b; }

private:
    char* m_bytes = nullptr; // a page, made when a PIN is first held
    std::size_t m_size = 0;
    bool m_locked = false;
};

// A text that may hold a secret (a typed line with a PIN, PUK or password).
// Its bytes are always in a buffer of its own (never inline, as a short
// std::string's are), wiped (sodium_memzero) whenever the buffer is given up:
// when it grows into a new one, when the text is cleared or replaced, and
// when it goes.
class Text {
public:
    Text() = default;
    Text(std::string_view text) { Assign(text); } // NOLINT: reads as the text it holds
    Text(const Text& other) { Assign(other.View()); }
    Text(Text&& other) noexcept;
    Text& operator=(const Text& other);
    Text& operator=(Text&& other) noexcept;
    Text& operator=(std::string_view text);
    ~Text();

    void Assign(std::string_view text);
    void Append(std::string_view text);
    // Room for `size` bytes (a buffer that grows is wiped as it is left).
    void Reserve(std::size_t size);
    // Makes the text `size` bytes long and returns where they are, for a
    // writer that fills them in place (bytes past the old size are not set;
    // bytes cut off by a shorter size are wiped).
    char* Resize(std::size_t size);
    // Empties the text and wipes its buffer (kept for the next value).
    void Clear();
    std::string_view View() const { return {m_bytes, m_size}; }
    const char* data() const { return m_bytes; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    friend bool operator==(const Text& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const Text& a, const Text& b) { return a.View() == b.View(); }

private:
    char* m_bytes = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Wipes a temporary copy that held a secret: every byte of its buffer (also
// what lies past its end from earlier contents), then empties it.
void Wipe(std::string& s);
inline void Wipe(Text& t) { t.Clear(); }
void Wipe(void* bytes, std::size_t size);
// Gives `s` the new value `value`, wiping its old bytes first: a plain
// assignment keeps a shorter value in the same buffer, and what lay past its
// end would stay.
void Replace(std::string& s, std::string_view value);
// Clears a stretch of the calling thread's stack below its caller's frame:
// what the functions it called left there (a secret's bytes in buffers or
// spilled registers) goes, and so do the call-clobbered registers, vector
// registers included (QUVA_CLEARS_REGISTERS). For a thread that has just
// handled a secret.
void WipeStack();
// From now on the process is not dumpable (see LockedPin).
void KeepFromDumps();

constexpr const char* kPrefix = "sbx1:";

// "<folder of the settings file>/Tidewell.key".
std::string KeyFileFor(const std::string& settingsFile);

struct Unprotected {
    std::string pin;
    bool legacyPlain = false; // the stored text was a plain PIN
    bool ok = true;           // false: could not decrypt (pin is then empty)
};

// Decrypts a stored value. A wrong or missing key file gives ok = false and
// an empty PIN. The plain bytes go straight into `pin` (nothing else keeps
// them).
struct Unlocked {
    bool legacyPlain = false; // the stored text was a plain PIN
    bool ok = true;           // false: could not decrypt (pin is then empty)
};
Unlocked UnprotectPin(const std::string& stored, const std::string& keyFile, LockedPin& pin);
Unprotected UnprotectPin(const std::string& stored, const std::string& keyFile);

// Encrypts for storage; creates the key file when missing, and replaces one
// that is not a valid key (what it protected is unreadable anyway). False
// when no key can be had; `out` is then untouched.
bool ProtectPin(std::string_view pin, const std::string& keyFile, std::string& out);

// A mark of `pin` for the settings file, tied to it and to the key of
// `keyFile`: "mac1:" and base64 of a keyed hash of the PIN (the PIN cannot
// be read from it; the same PIN under the same key gives the same mark).
// The settings keep it beside the protected PIN to remember something about
// that PIN (that the SIM refused it) without a second copy of it. Creates
// the key file as ProtectPin does. False when no key can be had.
constexpr const char* kMarkPrefix = "mac1:";
bool MarkPin(std::string_view pin, const std::string& keyFile, std::string& out);
// Whether `mark` is the mark of `pin` under the key of `keyFile` (false for
// an empty PIN, a missing key or a text of another form).
bool PinHasMark(std::string_view pin, const std::string& mark, const std::string& keyFile);
// Whether `text` has the form of a mark (whatever PIN it was made of).
bool IsMark(const std::string& text);

} // namespace secret
