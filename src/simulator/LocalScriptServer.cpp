/*
 * Answers HTTP requests on the loopback interface with one stored document or a 404, then closes
 * the connection. Each socket collects its request head in m_requestHeads until the blank line
 * arrives, and reply() then builds the whole response at once.
 */
#include "simulator/LocalScriptServer.h"

#include <QHostAddress>
#include <QTcpSocket>

LocalScriptServer::LocalScriptServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            serve(socket);
    });
    // With no port given, the system picks a free one, which url() and missingUrl() read back.
    m_server.listen(QHostAddress::LocalHost);
}

QString LocalScriptServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(m_server.serverPort())
        .arg(QLatin1String(PATH));
}

QString LocalScriptServer::missingUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/missing.json").arg(m_server.serverPort());
}

void LocalScriptServer::serve(QTcpSocket* socket)
{
    // Taken over from m_server, whose destructor would otherwise delete the socket after
    // m_requestHeads is gone but with the handlers below still connected.
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_requestHeads.remove(socket);
        socket->deleteLater();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        // TCP may deliver the head in pieces, so earlier bytes are joined to the new ones.
        QByteArray head = m_requestHeads.take(socket) + socket->readAll();
        // Both may end the connection at once, so the head is not kept past them.
        if (head.contains("\r\n\r\n"))
            reply(socket, head);
        else if (head.size() > MAX_REQUEST_SIZE)
            socket->abort();
        else
            m_requestHeads.insert(socket, head);
    });
}

void LocalScriptServer::reply(QTcpSocket* socket, const QByteArray& request)
{
    ++m_requests;
    // "GET /path HTTP/1.1"
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    // The path must match exactly; a query string after it gives 404.
    const bool found = requestLine.size() == 3 && requestLine[0] == "GET" && requestLine[1] == PATH;
    const QByteArray body = found ? m_document : QByteArray("not found");
    QByteArray response = found ? "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                : "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n" + body;
    socket->write(response);
    // Bytes still waiting to be written go out before the socket closes.
    socket->disconnectFromHost();
}
