/*
 * Answers HTTP requests from a table of canned responses keyed by path. Each socket's bytes gather
 * in a buffer of its own; once the header is complete, onReadyRead() answers, sends a 404 for an
 * unknown path, or parks the socket in m_held until release(). All of this is driven by signals,
 * so the test must keep an event loop running.
 */
#include "LocalHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

LocalHttpServer::LocalHttpServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::onNewConnection);
}

// The sockets are the server's children and outlive this object's members:
// a socket still open at the end would report its disconnection into them.
LocalHttpServer::~LocalHttpServer()
{
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
        socket->disconnect(this);
}

bool LocalHttpServer::listen()
{
    // No port is given, so the system picks a free one, and url() is usable only after this
    // succeeds.
    return m_server.listen(QHostAddress::LocalHost);
}

QString LocalHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void LocalHttpServer::setResponse(const QString& path, const Response& response)
{
    m_responses.insert(path, response);
}

void LocalHttpServer::release(const QString& path)
{
    // take() also removes the list, so a second release() answers nobody twice. The stored
    // response keeps its held flag, so later requests for the path wait again.
    const auto waiting = m_held.take(path);
    Response response = m_responses.value(path);
    response.held = false;
    for (const auto& socket : waiting) {
        if (socket)
            answer(socket, response);
    }
}

void LocalHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The key is a plain pointer: a later socket at the same address must not inherit old
            // bytes.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LocalHttpServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A request may arrive in pieces, so they stay in the buffer until the blank line has come.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // "GET /path HTTP/1.1"; GET requests carry no body.
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    buffer.remove(0, end + 4);
    ++m_requestCount;

    const QString path =
        requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString();
    const auto found = m_responses.constFind(path);
    if (found == m_responses.constEnd()) {
        answer(socket, {404, "Not Found", {}, false});
    } else if (found->held) {
        m_held[path].append(socket);
    } else {
        answer(socket, *found);
    }
}

void LocalHttpServer::answer(QTcpSocket* socket, const Response& response)
{
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason +
                       "\r\nContent-Type: application/json\r\nContent-Length: " +
                       QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n" +
                       response.body;
    socket->write(reply);
    // Closes only after the pending bytes are written.
    socket->disconnectFromHost();
}
