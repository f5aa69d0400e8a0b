/*
 * Serves an in-memory byte array as a network reply that is finished from construction; m_at
 * counts the bytes already read.
 */
#include "BytesReply.h"

#include <algorithm>
#include <cstring>

BytesReply::BytesReply(const QByteArray& body, QObject* parent)
    : QNetworkReply(parent), m_body(body)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    setFinished(true);
}

qint64 BytesReply::bytesAvailable() const
{
    return m_body.size() - m_at + QNetworkReply::bytesAvailable();
}

qint64 BytesReply::readData(char* data, qint64 maxSize)
{
    const qint64 n = std::min<qint64>(maxSize, m_body.size() - m_at);
    // Once the body is used up, -1 marks the end.
    if (n <= 0)
        return -1;
    std::memcpy(data, m_body.constData() + m_at, size_t(n));
    m_at += n;
    return n;
}
