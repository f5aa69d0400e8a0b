#pragma once

#include <QByteArray>
#include <QNetworkReply>

// A finished network reply that holds the given bytes, as a download would.
class BytesReply : public QNetworkReply
{
    Q_OBJECT

public:
    explicit BytesReply(const QByteArray& body, QObject* parent = nullptr);
    void abort() override {}
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    QByteArray m_body;
    qint64 m_at = 0;
};
