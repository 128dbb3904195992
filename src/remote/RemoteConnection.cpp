// RemoteConnection: reading request lines within bounds, writing replies, closing.
#include "remote/RemoteConnection.h"

#include "remote/RemoteEndpoint.h"
#include "remote/RemoteRequest.h"

#include <QTimer>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A line may end in "\r\n"; one byte more than that proves a line too long.
constexpr qsizetype MaxLineBytes = RemoteProtocol::MaxRequestBytes + 1;
// How long a connection that is ending may take to deliver its last replies.
constexpr int CloseGraceMs = 5000;
// Written replies are dropped from the front of the buffer once this many have gone out.
constexpr qsizetype CompactBytes = 1 << 16;

} // namespace

RemoteConnection::RemoteConnection(RemoteEndpoint& endpoint, int fd)
    : Endpoint(endpoint), Fd(fd), ReadNotifier(fd, QSocketNotifier::Read),
      WriteNotifier(fd, QSocketNotifier::Write) {
    WriteNotifier.setEnabled(false);
    connect(&ReadNotifier, &QSocketNotifier::activated, this, [this] {
        ReadAvailable();
        Endpoint.ClientReady();
    });
    connect(&WriteNotifier, &QSocketNotifier::activated, this, [this] {
        Flush();
        Endpoint.ClientReady();
    });
}

RemoteConnection::~RemoteConnection() {
    ReadNotifier.setEnabled(false);
    WriteNotifier.setEnabled(false);
    if (Fd >= 0)
        ::close(Fd);
}

void RemoteConnection::Drop() {
    if (Gone)
        return;
    Gone = true;
    ReadNotifier.setEnabled(false);
    WriteNotifier.setEnabled(false);
    // Closed at once, so that the client sees the end now; the object goes at the next pass.
    ::close(Fd);
    Fd = -1;
    Endpoint.SchedulePump(0);
}

bool RemoteConnection::PeerClosed() const {
    // A client that only shut down its writing side can still read: no hang-up for it.
    pollfd probe{Fd, POLLOUT, 0};
    return ::poll(&probe, 1, 0) == 1 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void RemoteConnection::Watch() {
    if (Gone)
        return;
    const bool lineWaits = Pending.indexOf('\n', Start) >= 0;
    ReadNotifier.setEnabled(!InputEnded && !Ending && !lineWaits && Pending.size() - Start <= MaxLineBytes);
    WriteNotifier.setEnabled(Written < Outgoing.size());
}

void RemoteConnection::ReadAvailable() {
    if (Gone || Ending)
        return;
    if (Start > 0) {
        Pending.remove(0, Start);
        Start = 0;
    }
    // Only until a request is complete: the rest stays in the kernel, and a flood with its sender.
    while (!InputEnded && Pending.indexOf('\n') < 0) {
        const qsizetype room = MaxLineBytes + 1 - Pending.size();
        if (room <= 0)
            break;
        const qsizetype had = Pending.size();
        Pending.resize(had + room);
        const ssize_t got = ::recv(Fd, Pending.data() + had, static_cast<std::size_t>(room), 0);
        Pending.resize(had + std::max<qsizetype>(got, 0));
        if (got > 0)
            continue;
        if (got == 0) {
            InputEnded = true;
        } else if (errno != EINTR) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                Drop();
            break;
        }
    }
    Watch();
}

void RemoteConnection::Flush() {
    while (!Gone && Written < Outgoing.size()) {
        const ssize_t sent =
            ::send(Fd, Outgoing.constData() + Written, static_cast<std::size_t>(Outgoing.size() - Written),
                   MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            Written += sent;
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            Drop(); // the client is gone: nobody reads the replies
            return;
        }
    }
    if (Written == Outgoing.size()) {
        Outgoing.clear();
        Written = 0;
    } else if (Written >= CompactBytes) {
        Outgoing.remove(0, Written);
        Written = 0;
    }
    Watch();
    FinishIfDone();
}

void RemoteConnection::FinishIfDone() {
    if (!Gone && Ending && Outgoing.isEmpty())
        Drop();
}

void RemoteConnection::Send(const QByteArray& reply) {
    if (Gone)
        return;
    Outgoing.append(reply);
    Outgoing.append('\n');
    Flush();
}

void RemoteConnection::SendAndClose(const QByteArray& reply) {
    if (Gone || Ending)
        return;
    Ending = true;
    // A client that never reads would keep the connection in its closing state for ever.
    QTimer::singleShot(CloseGraceMs, this, [this] { Drop(); });
    Send(reply);
}

void RemoteConnection::RefuseWaiting(const QString& error) {
    for (;;) {
        if (Gone || Ending || Outgoing.size() - Written > Endpoint.Limits.MaxUnreadReplyBytes)
            return;
        qsizetype end = Pending.indexOf('\n', Start);
        if (end < 0) {
            ReadAvailable();
            end = Pending.indexOf('\n', Start);
            if (end < 0)
                return;
        }
        const QByteArrayView line = QByteArrayView(Pending).sliced(Start, end - Start);
        Start = end + 1;
        const DecodedRequest decoded = DecodeRequest(line);
        if (!decoded.Blank)
            Send(ErrorReply(error, decoded.Id));
    }
}

bool RemoteConnection::ApplyNext() {
    if (Ending || Gone)
        return false;
    if (Outgoing.size() - Written > Endpoint.Limits.MaxUnreadReplyBytes)
        return false; // resumed once the socket is writable again
    qsizetype end = Pending.indexOf('\n', Start);
    if (end < 0) {
        ReadAvailable();
        if (Gone)
            return false;
        end = Pending.indexOf('\n', Start);
    }
    if (end < 0) {
        if (Pending.size() - Start > MaxLineBytes) {
            TooLong();
        } else if (InputEnded) {
            // Everything the client sent is answered; a last line without its line end gets told.
            if (QByteArrayView(Pending).sliced(Start).trimmed().isEmpty()) {
                Ending = true;
                QTimer::singleShot(CloseGraceMs, this, [this] { Drop(); });
                FinishIfDone();
            } else {
                SendAndClose(ErrorReply("the request has no line end before the end of the input; "
                                        "it was not applied"));
            }
        }
        return false;
    }
    // Nobody could read the reply: the request is not applied.
    if (PeerClosed()) {
        Drop();
        return false;
    }
    // A copy: the buffer may grow while the request runs.
    const QByteArray line = Pending.mid(Start, end - Start);
    Start = end + 1;
    if (line.size() > (line.endsWith('\r') ? MaxLineBytes : RemoteProtocol::MaxRequestBytes)) {
        TooLong();
        return false;
    }
    const QByteArray reply = Endpoint.Apply(line);
    if (!reply.isEmpty())
        Send(reply);
    if (Gone || Ending)
        return false;
    if (Pending.indexOf('\n', Start) < 0)
        ReadAvailable();
    Watch();
    return !Gone &&
           (Pending.indexOf('\n', Start) >= 0 || InputEnded || Pending.size() - Start > MaxLineBytes);
}

void RemoteConnection::TooLong() {
    // The rest of the line cannot be told from the next request: the connection ends here.
    SendAndClose(ErrorReply(QString("request longer than %1 bytes; the connection is closed")
                                .arg(RemoteProtocol::MaxRequestBytes)));
}
