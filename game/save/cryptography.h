#pragma once
// Turns a record into the save file's encrypted text and back:
//   record -> one-line XML (UTF-8) -> two-key Triple DES, CBC, PKCS #7 -> Base64.
// Key: MD5 of the key text as 7-bit ASCII (characters outside ASCII become '?');
// IV: the first 8 bytes of that digest. Records: SaveClass.
//
// Failures come back empty, never as an exception. Encrypt logs only when the
// record cannot be serialised; Decrypt logs one "Error while decrypting..." line
// per failure. The key, the plain text and the Base64 are never logged.
#include <optional>
#include <string>
#include <string_view>

#include "game/save/save_class.h"

namespace brask {

class Cryptography {
public:
    explicit Cryptography(std::string key) : key(std::move(key)) {}
    // The configured save-file key (readSaveKey); when it cannot be read the
    // key is empty and every operation fails (the error line comes once a run).
    Cryptography();

    const std::string& Key() const { return key; }

    // Base64 of the encrypted record, or empty on failure.
    template <class T>
    std::string Encrypt(const T& toEncrypt) const;

    // The record, or nothing on failure. `origin` (e.g. the file the text came
    // from) leads the detail of the log line.
    template <class T>
    std::optional<T> Decrypt(const std::string& toDecrypt, std::string_view origin = {}) const;
    // The same without logging; `error` says why it failed.
    template <class T>
    bool TryDecrypt(const std::string& toDecrypt, T& out, std::string& error) const;

    // Base64 decode, decrypt, UTF-8 check. Nothing on failure; does not log.
    std::optional<std::string> DecryptString(const std::string& toDecrypt) const;

private:
    std::string EncryptString(const std::string& toEncrypt) const;
    static std::string Encrypt(std::string_view input, std::string_view password);
    static std::string Decrypt(std::string_view input, std::string_view password);

    std::string key;
};

template <>
std::string Cryptography::Encrypt<SaveClass>(const SaveClass& toEncrypt) const;
template <>
std::optional<SaveClass> Cryptography::Decrypt<SaveClass>(const std::string& toDecrypt, std::string_view origin) const;
template <>
bool Cryptography::TryDecrypt<SaveClass>(const std::string& toDecrypt, SaveClass& out, std::string& error) const;

}  // namespace brask
