#include "users/core/Password.h"

#include <sodium.h>

#include <QByteArray>
#include <stdexcept>

namespace {

const QString HashTag = QStringLiteral("$argon2id$");

// sodium_init may be called more than once and from several threads; a static
// makes it run before the first use all the same.
void ensureSodium()
{
    static const int rc = sodium_init();
    if (rc < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

// The UTF-8 bytes of a password, wiped when they go out of scope.
class Secret {
public:
    explicit Secret(const QString &text) : m_bytes(text.toUtf8()) {}
    ~Secret() { sodium_memzero(m_bytes.data(), size_t(m_bytes.size())); }
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    const char *data() const { return m_bytes.constData(); }
    unsigned long long size() const { return (unsigned long long)m_bytes.size(); }

private:
    QByteArray m_bytes;
};

} // namespace

namespace Password {

QString hash(const QString &plain)
{
    ensureSodium();
    const Secret secret(plain);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, secret.data(), secret.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("the password hash could not be made");
    return QString::fromLatin1(out);
}

bool isHash(const QString &stored)
{
    return stored.startsWith(HashTag);
}

bool accepts(const QVariant &stored, const QString &typed)
{
    if (stored.isNull() || !stored.isValid())
        return false;
    const QString value = stored.toString();
    if (!isHash(value))
        return value == typed;
    ensureSodium();
    const QByteArray text = value.toUtf8();
    const Secret secret(typed);
    return crypto_pwhash_str_verify(text.constData(), secret.data(), secret.size()) == 0;
}

} // namespace Password
