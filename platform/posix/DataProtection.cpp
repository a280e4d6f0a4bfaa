// Per-user protection: AES-256-GCM under a random key kept in the user's data folder.
// Blob: "WRENPROT", version 0x01, 12-byte nonce, ciphertext, 16-byte tag.
#include "platform/DataProtection.h"

#include "RunDir.h"
#include "platform/PrivateFile.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// Seals bytes into blobs and opens them again through OpenSSL's EVP interface. ProtectData and
// UnprotectData both take the key from LoadKey, which makes the key file on first use and has
// CheckPrivate vet it before the key is handed out. The key is read from disk on each call;
// nothing is kept between calls. If the key file is lost, LoadKey makes a different key and the
// blobs sealed earlier no longer open.
constexpr std::string_view Magic = "WRENPROT";
constexpr unsigned char Version = 0x01;
constexpr std::size_t NonceSize = 12;
constexpr std::size_t TagSize = 16;
constexpr std::size_t KeySize = 32;
// 8 + 1 + 12 = 21 bytes precede the ciphertext. The literal 8 must equal Magic.size(), which the
// offsets below use.
constexpr std::size_t HeaderSize = 8 + 1 + NonceSize;

struct TCipherDeleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCipher = std::unique_ptr<EVP_CIPHER_CTX, TCipherDeleter>;

// An empty variable counts as unset. With no XDG_DATA_HOME and HOME=/home/u the result is
// /home/u/.local/share/wrenpost. Folder errors are rethrown as EDataProtectionError, the type the
// callers are promised.
std::filesystem::path KeyFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (data && *data) {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            throw EDataProtectionError("neither XDG_DATA_HOME nor HOME is set");
        base = std::filesystem::path(home) / ".local" / "share";
    }
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    try {
        return EnsurePrivateFolder(base / "wrenpost");
    } catch (const std::exception& e) {
        throw EDataProtectionError(e.what());
    }
}

void CheckPrivate(const std::filesystem::path& keyFile)
{
    struct stat info
    {
    };
    if (lstat(keyFile.c_str(), &info) != 0)
        throw EDataProtectionError("cannot inspect the key file " + keyFile.string());
    // lstat does not follow links, so a symlink fails the regular-file test. Mode 0640 is refused
    // because its group-read bit lies in S_IRWXG.
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw EDataProtectionError("refusing the key file " + keyFile.string() +
                                   ": it must be a plain file of this user with mode 0600");
}

// Reads the key, making it on first use. Two processes racing here both end with the same key:
// the file is written complete under a temporary name and linked into place only if absent.
std::string LoadKey()
{
    static std::mutex lock;
    std::lock_guard guard(lock);
    const std::filesystem::path keyFile = KeyFolder() / "protect.key";
    std::optional<std::string> key = ReadWholeFile(keyFile);
    if (!key) {
        std::string fresh(KeySize, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), static_cast<int>(fresh.size())) != 1)
            throw EDataProtectionError("the random source failed");
        // The process id keeps the staged names of two processes apart; the mutex does the same
        // for threads of one process.
        const std::filesystem::path staged = keyFile.string() + "." + std::to_string(getpid()) + ".new";
        WritePrivateFile(staged, fresh);
        // link() does not replace an existing name, so the process that comes second gets EEXIST
        // and its fresh key is dropped.
        const int linked = ::link(staged.c_str(), keyFile.c_str());
        ::unlink(staged.c_str());
        if (linked != 0 && errno != EEXIST)
            throw EDataProtectionError("cannot store the key file " + keyFile.string());
        // Read back instead of returning `fresh`: the file may hold the other process's key.
        key = ReadWholeFile(keyFile);
        if (!key)
            throw EDataProtectionError("the key file " + keyFile.string() + " vanished");
    }
    CheckPrivate(keyFile);
    if (key->size() != KeySize)
        throw EDataProtectionError("the key file " + keyFile.string() + " is damaged");
    return *key;
}

const unsigned char* Bytes(std::string_view s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

unsigned char* Bytes(std::string& s)
{
    return reinterpret_cast<unsigned char*>(s.data());
}

} // namespace

std::string ProtectData(std::string_view plain)
{
    const std::string key = LoadKey();
    std::string blob(HeaderSize + plain.size() + TagSize, '\0');
    blob.replace(0, Magic.size(), Magic);
    blob[Magic.size()] = static_cast<char>(Version);
    unsigned char* nonce = Bytes(blob) + Magic.size() + 1;
    // GCM must not see the same nonce twice under one key, so each blob draws its own.
    if (RAND_bytes(nonce, NonceSize) != 1)
        throw EDataProtectionError("the random source failed");

    TCipher ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    // GCM output is as long as its input, and the tag exists only after the final step. Five plain
    // bytes fill offsets 21 to 25, the tag 26 to 41.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), Bytes(blob) + HeaderSize, &n, Bytes(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), Bytes(blob) + HeaderSize + n, &n) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, Bytes(blob) + HeaderSize + plain.size()) != 1)
        throw EDataProtectionError("encryption failed");
    return blob;
}

std::optional<std::string> UnprotectData(std::string_view data)
{
    // The size test comes first so that the version byte can be indexed. The shortest blob, for
    // empty input, has 37 bytes.
    if (data.size() < HeaderSize + TagSize || data.substr(0, Magic.size()) != Magic ||
        static_cast<unsigned char>(data[Magic.size()]) != Version)
        return std::nullopt;
    const std::string key = LoadKey();
    const std::size_t cipherSize = data.size() - HeaderSize - TagSize;
    std::string plain(cipherSize, '\0');
    std::string tag(data.substr(HeaderSize + cipherSize));

    TCipher ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    // The final step compares the tag, so it must be set before; `plain` is returned only once
    // that check has passed.
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(data) + Magic.size() + 1) != 1 ||
        EVP_DecryptUpdate(ctx.get(), Bytes(plain), &n, Bytes(data) + HeaderSize, static_cast<int>(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, Bytes(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), Bytes(plain) + n, &n) != 1)
        throw EDataProtectionError("the protected data is damaged or was protected under another key");
    return plain;
}

} // namespace platform
