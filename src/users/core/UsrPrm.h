#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

// A user's permission set: a fixed number of bytes whose bits are the permissions.
// Out-of-range byte or bit numbers are refused with false and change nothing.
class TUsrPrm {
public:
    explicit TUsrPrm(int byteCount = 2) : m_bytes(byteCount > 0 ? size_t(byteCount) : 0, 0) {}

    bool GetBit(int byteNo, int bitNo) const;
    bool SetBit(int byteNo, int bitNo, bool value);
    bool SetByte(int byteNo, uint8_t value);
    int Count() const { return int(m_bytes.size()); }

    // The stored form: exactly Count() bytes, byte 0 first.
    void SaveToStream(QByteArray &stream) const;
    // A stream of any other length reads as no permissions.
    void LoadFromStream(const QByteArray &stream);

private:
    std::vector<uint8_t> m_bytes;
};
