#pragma once

#include <QString>
#include <QVariant>

// Stored passwords of Usr.UsrPwd. New ones are written as an Argon2id hash whose
// text starts with its own tag; a value without the tag is a password kept in
// plain form by an older file and is compared as it stands.
namespace Password {

// A fresh salted hash of `plain`, one line of text starting with "$argon2id$".
// Throws std::runtime_error when the hash cannot be made (out of memory).
QString hash(const QString &plain);

// Whether the stored value lets `typed` in: NULL lets nobody in, a hash is
// verified, any other text must be equal character for character.
bool accepts(const QVariant &stored, const QString &typed);

// Whether the stored text carries the hash tag.
bool isHash(const QString &stored);

} // namespace Password
