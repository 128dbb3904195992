// RemoteEndpoint: the local socket that scripts connect to, and its connections.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;
class RemoteConnection;
class RemoteDispatcher;

struct RemoteEndpointLimits {
    // Connections at one time; a further client gets an error reply and is disconnected.
    int MaxClients = 16;
    // Replies a client has not read yet, in bytes: past this its further requests wait (in its
    // own socket buffer, then in the client's write) until it reads.
    qint64 MaxUnreadReplyBytes = 1 << 20;
    // How soon a request that arrived during another request (a driver's write-rate wait) or an
    // event loop of no known dialog is looked at again.
    int RetryMs = 10;
};

// Listens on a Unix domain socket (mode 0600) and applies the requests of every connected client
// one at a time, on the thread that runs the event loop, never inside a nested event loop (a
// message box, the window's write-rate wait): a request never runs in the middle of an operation
// of the window. While a dialog of the window runs such a loop, every request is answered at
// once with an error that names the dialog: the operator may take minutes to close it. No socket
// operation blocks: a client that stops reading, disconnects in the middle of a request or floods
// requests only waits for itself.
//
// Clients take turns: each pass of the event loop applies at most one request of each client, so
// a client that pipelines long requests (a driver choice takes about a second) delays another by
// at most one of them, and the window and a termination signal get their turn between any two.
class RemoteEndpoint final : public QObject {
public:
    RemoteEndpoint(RemoteDispatcher& dispatcher, RemoteEndpointLimits limits = {}, QObject* parent = nullptr);
    ~RemoteEndpoint() override;

    // Listens at path. An existing socket there is replaced when nothing answers it (left by a
    // crashed run); a live one, or any file that is not a socket of this user, is left alone and
    // Listen fails. Error() then says why.
    bool Listen(const std::filesystem::path& path);
    const QString& Error() const { return ErrorText; }
    const std::filesystem::path& Path() const { return SocketPath; }
    // While stop returns true no further request is applied (a termination signal has come and
    // the event loop is about to end); the one being applied finishes. The requests still waiting
    // when the endpoint is destroyed are answered with EndingText.
    void SetStopWhen(std::function<bool()> stop) { StopWhen = std::move(stop); }
    int ClientCount() const { return static_cast<int>(Clients.size()); }
    // Tells which dialog the window has open (its title), nothing when none is open. Without it
    // a request that arrives in a nested event loop waits for the loop to end.
    void SetOpenDialog(std::function<std::optional<QString>()> openDialog) {
        OpenDialog = std::move(openDialog);
    }
    static QString DialogOpenText(const QString& title);

    // $XDG_RUNTIME_DIR/zolt.sock; without XDG_RUNTIME_DIR /tmp/zolt-<uid>.sock.
    static std::filesystem::path DefaultPath();
    static constexpr const char* SocketName = "zolt.sock";
    // The reply to each request that still waits when the endpoint closes.
    static constexpr const char* EndingText = "ZOLT is ending; the request was not applied";

private:
    friend class RemoteConnection;
    void Accept();
    // A client sent data or read replies: its waiting requests get their turn.
    void ClientReady();
    // Applies one request line; the reply line, empty for a blank line.
    QByteArray Apply(QByteArrayView line);
    // True when a request may run now: not inside another request, and not inside a nested
    // event loop (a message box or dialog of the window, the window's write-rate wait).
    bool MayApply() const;
    // The title of the window's dialog whose event loop runs now, outside any request.
    std::optional<QString> DialogInTheWay() const;
    // Gives every client one turn and removes the connections that ended.
    void PumpAll();
    void SchedulePump(int ms);
    void RemoveSocketFile();
    bool Stopping() const { return StopWhen && StopWhen(); }

    RemoteDispatcher& Dispatcher;
    const RemoteEndpointLimits Limits;
    int ListenFd = -1;
    std::unique_ptr<QSocketNotifier> ListenNotifier;
    std::vector<std::unique_ptr<RemoteConnection>> Clients;
    QTimer PumpTimer;
    std::filesystem::path SocketPath;
    // The socket file this endpoint made, so that only it is removed at the end.
    dev_t SocketDevice = 0;
    ino_t SocketInode = 0;
    std::function<bool()> StopWhen;
    std::function<std::optional<QString>()> OpenDialog;
    bool Applying = false;
    QString ErrorText;
};
