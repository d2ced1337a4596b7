#include "platform/SecretPin.h"

#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace secret {

namespace {

bool InitSodium() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Reads exactly a key's worth of bytes from the key file.
bool ReadKey(const std::string& keyFile, unsigned char* key) {
    int fd = ::open(keyFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              st.st_size == static_cast<off_t>(crypto_secretbox_KEYBYTES);
    if (ok && (st.st_mode & 077) != 0) ::fchmod(fd, 0600); // keep it private
    if (ok)
        ok = ::read(fd, key, crypto_secretbox_KEYBYTES) == static_cast<ssize_t>(crypto_secretbox_KEYBYTES);
    ::close(fd);
    return ok;
}

bool CreateKey(const std::string& keyFile, unsigned char* key) {
    size_t slash = keyFile.rfind('/');
    if (slash != std::string::npos) paths::MakeFolders(keyFile.substr(0, slash));
    randombytes_buf(key, crypto_secretbox_KEYBYTES);
    int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, key, crypto_secretbox_KEYBYTES) == static_cast<ssize_t>(crypto_secretbox_KEYBYTES);
    ok = (::close(fd) == 0) && ok;
    if (!ok) ::unlink(keyFile.c_str());
    return ok;
}

// The key of `keyFile`; with `create`, a missing one is made, and one that is
// not a valid key is replaced (what it protected is unreadable anyway).
bool KeyOf(const std::string& keyFile, bool create, unsigned char* key) {
    if (!InitSodium()) return false;
    if (ReadKey(keyFile, key)) return true;
    if (!create) return false;
    struct stat st {};
    if (::lstat(keyFile.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
        ::unlink(keyFile.c_str()); // not a usable key: what it guarded is lost already
    }
    return CreateKey(keyFile, key);
}

} // namespace

// --- the PIN in memory ----------------------------------------------------------

namespace {
std::size_t PageSize() {
    static const std::size_t size = [] {
        const long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
    }();
    return size;
}
} // namespace

void Wipe(void* bytes, std::size_t size) {
    if (bytes != nullptr && size != 0) sodium_memzero(bytes, size);
}

// The stack below the caller's frame: what the functions it called left
// there (a secret's bytes in a string's inline buffer, spilled registers)
// goes. The registers the clearing itself used, and every other register a
// call may change (the vector registers the string functions copied and
// compared the secret in), are cleared on the way out (QUVA_CLEARS_REGISTERS,
// see the header for its limit).
[[gnu::noinline]] QUVA_CLEARS_REGISTERS void WipeStack() {
    unsigned char area[64 * 1024];
    sodium_memzero(area, sizeof area);
    // The area counts as used: the clearing is not left out.
    asm volatile("" : : "r"(area) : "memory");
}

void Wipe(std::string& s) {
    // The whole buffer: a string that shrank keeps its old bytes past its end.
    s.resize(s.capacity());
    Wipe(s.data(), s.size());
    s.clear();
}

void Replace(std::string& s, std::string_view value) {
    if (value.data() >= s.data() && value.data() < s.data() + s.capacity()) {
        // A part of itself: taken out before the buffer goes.
        std::string part(value);
        Wipe(s);
        s.swap(part);
        return;
    }
    Wipe(s);
    s.assign(value);
}

// --- a text that may hold a secret ---------------------------------------------

Text::Text(Text&& other) noexcept
    : m_bytes(other.m_bytes), m_size(other.m_size), m_capacity(other.m_capacity) {
    other.m_bytes = nullptr;
    other.m_size = other.m_capacity = 0;
}

Text& Text::operator=(const Text& other) {
    if (this != &other) Assign(other.View());
    return *this;
}

Text& Text::operator=(Text&& other) noexcept {
    if (this == &other) return *this;
    this->~Text();
    m_bytes = other.m_bytes;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    other.m_bytes = nullptr;
    other.m_size = other.m_capacity = 0;
    return *this;
}

Text& Text::operator=(std::string_view text) {
    Assign(text);
    return *this;
}

Text::~Text() {
    if (m_bytes == nullptr) return;
    Wipe(m_bytes, m_capacity);
    std::free(m_bytes);
}

void Text::Reserve(std::size_t size) {
    if (size <= m_capacity) return;
    const std::size_t capacity = std::max<std::size_t>({size, 2 * m_capacity, 64});
    auto* bytes = static_cast<char*>(std::malloc(capacity));
    if (bytes == nullptr) throw std::bad_alloc();
    if (m_size != 0) std::memcpy(bytes, m_bytes, m_size);
    if (m_bytes != nullptr) {
        Wipe(m_bytes, m_capacity);
        std::free(m_bytes);
    }
    m_bytes = bytes;
    m_capacity = capacity;
}

char* Text::Resize(std::size_t size) {
    Reserve(size);
    if (size < m_size) Wipe(m_bytes + size, m_size - size);
    m_size = size;
    return m_bytes;
}

QUVA_CLEARS_REGISTERS void Text::Assign(std::string_view text) {
    if (text.data() == m_bytes && text.size() == m_size) return;
    if (!text.empty() && text.data() >= m_bytes && text.data() < m_bytes + m_capacity) {
        // A part of itself.
        std::memmove(m_bytes, text.data(), text.size());
        Wipe(m_bytes + text.size(), m_capacity - text.size());
        m_size = text.size();
        return;
    }
    Clear();
    Reserve(text.size());
    if (!text.empty()) std::memcpy(m_bytes, text.data(), text.size());
    m_size = text.size();
}

QUVA_CLEARS_REGISTERS void Text::Append(std::string_view text) {
    if (text.empty()) return;
    if (text.data() >= m_bytes && text.data() < m_bytes + m_capacity) {
        const Text part(text); // a part of itself, which may move
        Append(part.View());
        return;
    }
    Reserve(m_size + text.size());
    std::memcpy(m_bytes + m_size, text.data(), text.size());
    m_size += text.size();
}

void Text::Clear() {
    if (m_bytes != nullptr) Wipe(m_bytes, m_capacity);
    m_size = 0;
}

void KeepFromDumps() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

LockedPin::~LockedPin() {
    if (m_bytes == nullptr) return;
    if (m_locked)
        sodium_munlock(m_bytes, PageSize()); // wipes, then unlocks
    else
        Wipe(m_bytes, PageSize());
    std::free(m_bytes);
}

LockedPin& LockedPin::operator=(const LockedPin& other) {
    if (this != &other) Assign(other.View());
    return *this;
}

LockedPin& LockedPin::operator=(std::string_view pin) {
    Assign(pin);
    return *this;
}

bool LockedPin::Assign(std::string_view pin) {
    // `pin` may lie in this very page: it is copied only after the old
    // bytes are no longer needed.
    if (pin.data() == m_bytes && pin.size() == m_size) return true;
    if (pin.size() > kCapacity) {
        Clear();
        return false;
    }
    if (pin.empty()) {
        Clear();
        return true;
    }
    if (m_bytes == nullptr) {
        m_bytes = static_cast<char*>(std::aligned_alloc(PageSize(), PageSize()));
        if (m_bytes == nullptr) return false;
        Wipe(m_bytes, PageSize());
        m_locked = sodium_mlock(m_bytes, PageSize()) == 0;
    }
    KeepFromDumps();
    std::memmove(m_bytes, pin.data(), pin.size());
    if (pin.size() < m_size) Wipe(m_bytes + pin.size(), m_size - pin.size());
    m_size = pin.size();
    return true;
}

void LockedPin::Clear() {
    if (m_bytes != nullptr) Wipe(m_bytes, m_size);
    m_size = 0;
}

// --- the PIN in the settings ------------------------------------------------------

std::string KeyFileFor(const std::string& settingsFile) {
    size_t slash = settingsFile.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : settingsFile.substr(0, slash);
    return dir + "/Tidewell.key";
}

Unlocked UnprotectPin(const std::string& stored, const std::string& keyFile, LockedPin& pin) {
    Unlocked r;
    pin.Clear();
    if (stored.empty()) return r;
    if (stored.compare(0, std::strlen(kPrefix), kPrefix) != 0) {
        r.ok = pin.Assign(stored);
        r.legacyPlain = true;
        return r;
    }
    r.ok = false;
    if (!InitSodium()) return r;
    std::string b64 = stored.substr(std::strlen(kPrefix));
    std::vector<unsigned char> raw(b64.size() + 1);
    size_t rawLen = 0;
    if (sodium_base642bin(raw.data(), raw.size(), b64.data(), b64.size(), nullptr, &rawLen, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return r;
    if (rawLen < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return r;
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!ReadKey(keyFile, key)) return r;
    size_t boxLen = rawLen - crypto_secretbox_NONCEBYTES;
    std::vector<unsigned char> plain(boxLen - crypto_secretbox_MACBYTES + 1);
    int rc = crypto_secretbox_open_easy(plain.data(), raw.data() + crypto_secretbox_NONCEBYTES, boxLen,
                                        raw.data(), key);
    sodium_memzero(key, sizeof key);
    if (rc == 0)
        r.ok = pin.Assign(std::string_view(reinterpret_cast<const char*>(plain.data()),
                                           boxLen - crypto_secretbox_MACBYTES));
    sodium_memzero(plain.data(), plain.size());
    return r;
}

Unprotected UnprotectPin(const std::string& stored, const std::string& keyFile) {
    LockedPin pin;
    const Unlocked u = UnprotectPin(stored, keyFile, pin);
    Unprotected r;
    r.pin = std::string(pin.View());
    r.legacyPlain = u.legacyPlain;
    r.ok = u.ok;
    return r;
}

bool ProtectPin(std::string_view pin, const std::string& keyFile, std::string& out) {
    if (pin.empty()) {
        out.clear();
        return true;
    }
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!KeyOf(keyFile, true, key)) return false;
    std::vector<unsigned char> raw(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + pin.size());
    randombytes_buf(raw.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(raw.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(pin.data()), pin.size(), raw.data(), key);
    sodium_memzero(key, sizeof key);
    std::vector<char> b64(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(b64.data(), b64.size(), raw.data(), raw.size(), sodium_base64_VARIANT_ORIGINAL);
    out = std::string(kPrefix) + b64.data();
    return true;
}

namespace {

constexpr std::size_t kMarkBytes = 16;
// Keeps the mark's hash apart from any other use of the key.
constexpr std::string_view kMarkContext = "QUVA SIM PIN mark";

// The mark's hash of `pin` under the key of `keyFile` (made when `create`).
bool ComputeMark(std::string_view pin, const std::string& keyFile, bool create, unsigned char (&mac)[kMarkBytes]) {
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!KeyOf(keyFile, create, key)) return false;
    crypto_generichash_state st;
    bool ok = crypto_generichash_init(&st, key, sizeof key, kMarkBytes) == 0;
    sodium_memzero(key, sizeof key);
    if (!ok) return false;
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(kMarkContext.data()),
                              kMarkContext.size());
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(pin.data()), pin.size());
    ok = crypto_generichash_final(&st, mac, kMarkBytes) == 0;
    sodium_memzero(&st, sizeof st);
    return ok;
}

// The hash a text of the mark's form holds.
bool MarkHash(const std::string& text, unsigned char (&mac)[kMarkBytes]) {
    if (text.compare(0, std::strlen(kMarkPrefix), kMarkPrefix) != 0 || !InitSodium()) return false;
    const std::string b64 = text.substr(std::strlen(kMarkPrefix));
    unsigned char bytes[kMarkBytes + 1];
    std::size_t len = 0;
    if (sodium_base642bin(bytes, sizeof bytes, b64.data(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len != kMarkBytes)
        return false;
    std::memcpy(mac, bytes, kMarkBytes);
    return true;
}

} // namespace

bool MarkPin(std::string_view pin, const std::string& keyFile, std::string& out) {
    unsigned char mac[kMarkBytes];
    if (!ComputeMark(pin, keyFile, true, mac)) return false;
    char b64[sodium_base64_ENCODED_LEN(kMarkBytes, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, mac, kMarkBytes, sodium_base64_VARIANT_ORIGINAL);
    out = std::string(kMarkPrefix) + b64;
    return true;
}

bool IsMark(const std::string& text) {
    unsigned char mac[kMarkBytes];
    return MarkHash(text, mac);
}

bool PinHasMark(std::string_view pin, const std::string& mark, const std::string& keyFile) {
    unsigned char stored[kMarkBytes], mac[kMarkBytes];
    return !pin.empty() && MarkHash(mark, stored) && ComputeMark(pin, keyFile, false, mac) &&
           sodium_memcmp(stored, mac, kMarkBytes) == 0;
}

} // namespace secret
