#pragma once

#include <QString>

namespace cobaltine {

// Why the desktop keyring could not read, write or delete a secret: the keyring library's error code.
// Its text reaches users inside the account store's messages, so the two causes they meet are named.
// A plain value; any thread.
class KeychainError {
public:
    // The keyring library's codes that users meet.
    static constexpr int accessDeniedByUser = 3;
    static constexpr int accessDenied = 4;  // also a locked collection
    static constexpr int noBackendAvailable = 5;
    static constexpr int otherError = 7;

    explicit KeychainError(int code) : m_code(code) {}

    int code() const { return m_code; }
    // "Keyring error 5: no keyring is running", "Keyring error 4: the keyring is locked", "Keyring error 7".
    QString description() const;

    bool operator==(const KeychainError&) const = default;

private:
    int m_code;
};

}  // namespace cobaltine
