#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

// A small HTTP server on 127.0.0.1 that publishes a script list, so the
// download window can be driven without the maker's site.
class ScriptServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString url READ url CONSTANT)

public:
    static constexpr const char* PATH = "/download-content/Tessaro/TSRScripts.json";

    explicit ScriptServer(QObject* parent = nullptr);

    // The address of the published list on this server.
    QString url() const;
    Q_INVOKABLE QString missingUrl() const;
    Q_INVOKABLE void setDocument(const QString& json) { m_document = json.toUtf8(); }
    Q_INVOKABLE int requestCount() const { return m_requests; }

private:
    void serve(QTcpSocket* socket);
    void reply(QTcpSocket* socket, const QByteArray& request);

    QTcpServer m_server;
    QByteArray m_document;
    int m_requests = 0;
};
