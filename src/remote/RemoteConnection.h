// RemoteConnection: one script's connection: bounded request buffer, replies in order.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

class RemoteEndpoint;

// Reads request lines from one client's socket, has the endpoint apply them in order and writes
// one reply line per request. It holds at most one request line of the client's data at a time
// (the rest waits in the kernel), and stops taking requests while the client leaves more than the
// endpoint's bound of replies unread.
//
// A client that shuts down its writing side still gets a reply to every request it sent: the
// connection ends once the last of them is answered and written. A client that closes the socket
// altogether can read no reply, and its waiting requests are not applied.
class RemoteConnection final : public QObject {
public:
    // Takes ownership of fd, a connected non-blocking stream socket.
    RemoteConnection(RemoteEndpoint& endpoint, int fd);
    ~RemoteConnection() override;
    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    // Applies the next waiting request, if one may be applied now. True when a complete request
    // still waits and may be applied at once; false when the connection waits for its client.
    bool ApplyNext();
    // Sends one last reply line and closes the connection once it is written.
    void SendAndClose(const QByteArray& reply);
    // Answers every complete request that waits with error, without applying it, as far as the
    // client's socket takes the replies now (the program is ending).
    void RefuseWaiting(const QString& error);
    // Ended (the client went away, or everything it asked for is answered): removed at the
    // endpoint's next pass.
    bool Dead() const { return Gone; }
    bool Closing() const { return Ending; }

private:
    void Send(const QByteArray& reply);
    // Moves what the socket holds into Pending, keeping at most one over-long line's worth.
    void ReadAvailable();
    // Writes what the kernel takes of the replies; the rest waits for the socket to be writable.
    void Flush();
    // Ends the connection once nothing more can come and every reply is written.
    void FinishIfDone();
    // True when the client has closed its socket altogether (no reply can reach it).
    bool PeerClosed() const;
    void TooLong();
    void Drop();
    void Watch();

    RemoteEndpoint& Endpoint;
    int Fd;
    QSocketNotifier ReadNotifier;
    QSocketNotifier WriteNotifier;
    QByteArray Pending;
    qsizetype Start = 0; // Pending before Start has been applied
    QByteArray Outgoing;
    qsizetype Written = 0;   // Outgoing before Written has been sent
    bool InputEnded = false; // the client shut down its writing side (or closed)
    bool Ending = false;     // no further request is applied; closes once the replies are out
    bool Gone = false;
};
