/*
 * Joins the record's XML form, the byte cipher and Base64 into one round trip. Encrypting
 * serialises, encrypts and encodes; TryDecrypt undoes these steps in reverse order and stops at
 * the first failure with a reason, and the typed Decrypt wraps it to add the log line. The steps
 * share the key, which the default constructor reads from the config file.
 */
#include "game/save/cryptography.h"

#include <mutex>
#include <set>

#include "engine/scene/assets.h"
#include "engine/services/log.h"
#include "game/save/save_cipher.h"
#include "game/save/save_class.h"
#include "game/save/save_key.h"
#include "game/save/save_xml.h"

namespace brask {
namespace {
constexpr const char* kEncryptingError = "Error while encrypting: Read ERRORS-file.\n";
constexpr const char* kDecryptingError = "Error while decrypting: Read ERRORS-file.\n";
}  // namespace

namespace {
// Every object that keeps a key reads it: a key that can't be read is told once a run.
std::string configuredKey() {
    std::string problem;
    if (auto key = readSaveKey(eng::assets::root() / kConfigFileName, problem)) return *key;
    static std::mutex m;
    static std::set<std::string> told;
    // The set is shared by all objects, so the lock covers lookup and insert together; a different
    // problem text still gets its own line.
    std::lock_guard lk(m);
    if (told.insert(problem).second) eng::log::error(problem);
    return {};
}
}  // namespace

Cryptography::Cryptography() : key(configuredKey()) {}

std::string Cryptography::Encrypt(std::string_view input, std::string_view password) {
    return savecipher::encryptBytes(input, password);
}

std::string Cryptography::Decrypt(std::string_view input, std::string_view password) {
    return savecipher::decryptBytes(input, password);
}

std::string Cryptography::EncryptString(const std::string& toEncrypt) const {
    return savecipher::base64Encode(Encrypt(toEncrypt, key));
}

std::optional<std::string> Cryptography::DecryptString(const std::string& toDecrypt) const {
    std::string bytes;
    if (!savecipher::base64Decode(toDecrypt, bytes)) return std::nullopt;
    std::string plain = Decrypt(bytes, key);
    // A wrong key mostly fails the padding check and gives empty text. About one time in 256 the
    // padding fits by chance, and the UTF-8 check stops most of those.
    if (plain.empty() || !savecipher::isUtf8(plain)) return std::nullopt;
    return plain;
}

template <>
std::string Cryptography::Encrypt<SaveClass>(const SaveClass& toEncrypt) const {
    std::string plain, error;
    if (!savexml::writeRecord(toEncrypt, false, plain, error)) {
        eng::log::error(kEncryptingError + error);
        return {};
    }
    // With an empty key the cipher returns no bytes, and Base64 of nothing is empty, so that
    // failure reaches the caller without a log line.
    return EncryptString(plain);
}

template <>
bool Cryptography::TryDecrypt<SaveClass>(const std::string& toDecrypt, SaveClass& out, std::string& error) const {
    // Tested first because the cipher also returns empty for an empty key, and the message below
    // would then blame the key's value or the data.
    if (key.empty()) {
        error = "no save-file key is set";
        return false;
    }
    std::string bytes;
    if (!savecipher::base64Decode(toDecrypt, bytes)) {
        error = "the text is not Base64";
        return false;
    }
    const std::string plain = Decrypt(bytes, key);
    if (plain.empty()) {
        error = "the text does not decrypt (wrong key or damaged data)";
        return false;
    }
    if (!savecipher::isUtf8(plain)) {
        error = "the decrypted text is not UTF-8";
        return false;
    }
    std::string why;
    if (!savexml::readRecord(plain, out, why)) {
        error = "the decrypted record is unusable: " + why;
        return false;
    }
    return true;
}

template <>
std::optional<SaveClass> Cryptography::Decrypt<SaveClass>(const std::string& toDecrypt, std::string_view origin) const {
    SaveClass record;
    std::string error;
    // The record is local, so whatever a failed read left in it is dropped with it.
    if (TryDecrypt(toDecrypt, record, error)) return record;
    std::string line = kDecryptingError;
    if (!origin.empty()) (line += origin) += ": ";
    eng::log::error(line + error);
    return std::nullopt;
}

}  // namespace brask
