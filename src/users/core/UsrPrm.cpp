/*
 * Reads and changes single bits of a byte vector and copies it whole to and from a QByteArray. The
 * length is fixed at construction; nothing here resizes it.
 */
#include "users/core/UsrPrm.h"

bool TUsrPrm::GetBit(int byteNo, int bitNo) const
{
    if (bitNo < 0 || bitNo > 7 || byteNo < 0 || byteNo >= Count())
        return false;
    // Bit 0 is the lowest: a byte holding 0x05 answers true for bits 0 and 2.
    return (m_bytes[size_t(byteNo)] & (1u << bitNo)) != 0;
}

bool TUsrPrm::SetBit(int byteNo, int bitNo, bool value)
{
    if (bitNo < 0 || bitNo > 7 || byteNo < 0 || byteNo >= Count())
        return false;
    if (value)
        m_bytes[size_t(byteNo)] |= uint8_t(1u << bitNo);
    else
        m_bytes[size_t(byteNo)] &= uint8_t(~(1u << bitNo));
    return true;
}

bool TUsrPrm::SetByte(int byteNo, uint8_t value)
{
    if (byteNo < 0 || byteNo >= Count())
        return false;
    m_bytes[size_t(byteNo)] = value;
    return true;
}

void TUsrPrm::SaveToStream(QByteArray &stream) const
{
    stream = QByteArray(reinterpret_cast<const char *>(m_bytes.data()), qsizetype(m_bytes.size()));
}

void TUsrPrm::LoadFromStream(const QByteArray &stream)
{
    if (stream.size() == Count()) {
        for (int i = 0; i < Count(); ++i)
            m_bytes[size_t(i)] = uint8_t(stream[i]);
    } else {
        // Zeroing, not just returning, keeps a previously loaded row's bits from surviving in a
        // reused object.
        std::fill(m_bytes.begin(), m_bytes.end(), uint8_t(0));
    }
}
