#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// An HTTP server on 127.0.0.1 that publishes one script list at the path the
// maker's site uses, so downloads can be tried without the internet (demo,
// interface tests, screenshots).
class LocalScriptServer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString url READ url CONSTANT)

public:
    static constexpr const char* PATH = "/download-content/Tessaro/TSRScripts.json";
    // A request head longer than this is not a script list request.
    static constexpr qsizetype MAX_REQUEST_SIZE = 16384;

    // Listens on a free port at once.
    explicit LocalScriptServer(QObject* parent = nullptr);

    bool isListening() const { return m_server.isListening(); }
    // The address of the published list on this server.
    QString url() const;
    // An address on this server that answers 404.
    Q_INVOKABLE QString missingUrl() const;
    Q_INVOKABLE void setDocument(const QString& json) { m_document = json.toUtf8(); }
    Q_INVOKABLE int requestCount() const { return m_requests; }

private:
    void serve(QTcpSocket* socket);
    void reply(QTcpSocket* socket, const QByteArray& request);

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_requestHeads;
    QByteArray m_document;
    int m_requests = 0;
};
