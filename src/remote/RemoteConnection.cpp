// RemoteConnection: reading request lines within bounds, writing replies, closing.
#include "remote/RemoteConnection.h"

#include "remote/RemoteEndpoint.h"
#include "remote/RemoteRequest.h"

#include <QLocalSocket>
#include <QTimer>

namespace {

// A line may end in "\r\n"; one byte more than that proves a line too long.
constexpr qsizetype MaxLineBytes = RemoteProtocol::MaxRequestBytes + 1;
// How long a connection closed by the endpoint may take to deliver its last reply.
constexpr int CloseGraceMs = 5000;

} // namespace

RemoteConnection::RemoteConnection(RemoteEndpoint& endpoint, QLocalSocket* socket)
    : Endpoint(endpoint), Socket(socket) {
    Socket->setParent(this);
    // Qt stops reading from the kernel once this much waits: a flood stays with its sender.
    Socket->setReadBufferSize(MaxLineBytes + 1);
    connect(Socket, &QLocalSocket::readyRead, this, [this] { Endpoint.ClientReady(this); });
    connect(Socket, &QLocalSocket::bytesWritten, this, [this] { Endpoint.ClientReady(this); });
    connect(Socket, &QLocalSocket::disconnected, this, [this] { Drop(); });
    connect(Socket, &QLocalSocket::errorOccurred, this, [this] { Drop(); });
}

RemoteConnection::~RemoteConnection() {
    Socket->disconnect(this);
    Socket->abort();
}

void RemoteConnection::Drop() {
    Gone = true;
    Endpoint.SchedulePump(0);
}

void RemoteConnection::Send(const QByteArray& reply) {
    if (Gone)
        return;
    Socket->write(reply);
    Socket->write("\n", 1);
}

void RemoteConnection::SendAndClose(const QByteArray& reply) {
    Send(reply);
    Ending = true;
    if (Gone)
        return;
    Socket->disconnectFromServer();
    // A client that never reads would keep the connection in its closing state for ever.
    QTimer::singleShot(CloseGraceMs, Socket, [socket = Socket] { socket->abort(); });
}

void RemoteConnection::ReadAvailable() {
    const qint64 room = MaxLineBytes + 1 - (Pending.size() - Start);
    if (room <= 0)
        return;
    const QByteArray more = Socket->read(room);
    if (Start > 0) {
        Pending.remove(0, Start);
        Start = 0;
    }
    Pending.append(more);
}

bool RemoteConnection::Pump(int budget) {
    int applied = 0;
    while (!Ending && !Gone) {
        if (Socket->bytesToWrite() > Endpoint.Limits.MaxUnreadReplyBytes)
            return false; // resumed by bytesWritten
        const qsizetype end = Pending.indexOf('\n', Start);
        if (end < 0) {
            if (Pending.size() - Start > MaxLineBytes) {
                TooLong();
                return false;
            }
            if (Socket->bytesAvailable() <= 0)
                return false;
            ReadAvailable();
            continue;
        }
        if (applied == budget)
            return true;
        const QByteArrayView line(Pending.constData() + Start, end - Start);
        Start = end + 1;
        if (line.size() > (line.endsWith('\r') ? MaxLineBytes : RemoteProtocol::MaxRequestBytes)) {
            TooLong();
            return false;
        }
        const QByteArray reply = Endpoint.Apply(line);
        if (!reply.isEmpty())
            Send(reply);
        ++applied;
    }
    return false;
}

void RemoteConnection::TooLong() {
    // The rest of the line cannot be told from the next request: the connection ends here.
    SendAndClose(ErrorReply(QString("request longer than %1 bytes; the connection is closed")
                                .arg(RemoteProtocol::MaxRequestBytes)));
}
