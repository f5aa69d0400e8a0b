/*
 * Answers HTTP requests on the loopback interface with one document held in memory, or with 404
 * for any other path, and counts them. Each connection collects bytes until the blank line that
 * ends the headers, then gets its reply and is closed.
 */
#include "ScriptServer.h"

#include <QHostAddress>
#include <QTcpSocket>

ScriptServer::ScriptServer(QObject* parent) : QObject(parent)
{
    // No port is given, so the system picks a free one; url() and missingUrl() read it back.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

QString ScriptServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(PATH));
}

QString ScriptServer::missingUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/missing.json").arg(m_server.serverPort());
}

void ScriptServer::serve(QTcpSocket* socket)
{
    // Shared by both lambdas and freed when the socket disconnects.
    auto* buffer = new QByteArray;
    connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
        delete buffer;
        socket->deleteLater();
    });
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (buffer->contains("\r\n\r\n")) {
            reply(socket, *buffer);
            buffer->clear();
        }
    });
}

void ScriptServer::reply(QTcpSocket* socket, const QByteArray& request)
{
    ++m_requests;
    // "GET /a HTTP/1.1" gives "/a"; a request without spaces gives an empty target and so a 404.
    const QByteArray target = request.split(' ').value(1);
    const bool found = target == PATH;
    const QByteArray body = found ? m_document : QByteArray("not found");
    QByteArray response = found ? "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                : "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n" + body;
    socket->write(response);
    // Closes only after the pending reply is written.
    socket->disconnectFromHost();
}
