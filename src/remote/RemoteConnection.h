// RemoteConnection: one script's connection: bounded request buffer, replies in order.
#pragma once

#include <QByteArray>
#include <QObject>

class QLocalSocket;
class RemoteEndpoint;

// Reads request lines from one client, has the endpoint apply them in order and writes one reply
// line per request. It holds at most one request line of the client's data at a time (the rest
// waits in Qt's bounded read buffer and the kernel), and stops taking requests while the client
// leaves more than the endpoint's bound of replies unread.
class RemoteConnection final : public QObject {
public:
    // Takes ownership of socket.
    RemoteConnection(RemoteEndpoint& endpoint, QLocalSocket* socket);
    ~RemoteConnection() override;

    // Applies at most budget waiting requests. True when complete requests still wait and may be
    // applied at once (the budget ran out); false when it waits for the client.
    bool Pump(int budget);
    // Sends one last reply line and closes the connection once it is written.
    void SendAndClose(const QByteArray& reply);
    // Disconnected by the client or after SendAndClose: removed at the endpoint's next pass.
    bool Dead() const { return Gone; }
    bool Closing() const { return Ending; }

private:
    void Send(const QByteArray& reply);
    // Moves what the socket holds into Pending, keeping at most one over-long line's worth.
    void ReadAvailable();
    void TooLong();
    void Drop();

    RemoteEndpoint& Endpoint;
    QLocalSocket* Socket;
    QByteArray Pending;
    qsizetype Start = 0; // Pending before Start has been applied
    bool Ending = false;
    bool Gone = false;
};
