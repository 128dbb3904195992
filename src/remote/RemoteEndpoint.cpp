// RemoteEndpoint: the socket file, accepting clients and giving each its turn.
#include "remote/RemoteEndpoint.h"

#include "remote/RemoteConnection.h"
#include "remote/RemoteDispatcher.h"
#include "remote/RemoteRequest.h"

#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Requests run at the level of the program's own event loop, never in a loop nested in it.
constexpr int TopLoopLevel = 1;
// How soon accepting is tried again after the process ran out of file descriptors.
constexpr int AcceptRetryMs = 100;

QString Describe(const std::filesystem::path& path, const char* what) {
    return QString("%1: %2").arg(QString::fromStdString(path.string()), what);
}

QString SystemError(const std::filesystem::path& path, const char* step, int error) {
    return QString("%1: %2: %3").arg(QString::fromStdString(path.string()), step, std::strerror(error));
}

// Scoped flag: true while a request is applied, also if it throws.
class ApplyingScope {
public:
    // The destructor sets the flag to false instead of restoring an earlier value, so two scopes
    // on one flag must not nest: the inner one would clear it while the outer one still runs.
    explicit ApplyingScope(bool& flag) : Flag(flag) { Flag = true; }
    ~ApplyingScope() { Flag = false; }
    ApplyingScope(const ApplyingScope&) = delete;
    ApplyingScope& operator=(const ApplyingScope&) = delete;

private:
    bool& Flag;
};

} // namespace

RemoteEndpoint::RemoteEndpoint(RemoteDispatcher& dispatcher, RemoteEndpointLimits limits, QObject* parent)
    : QObject(parent), Dispatcher(dispatcher), Limits(limits) {
    // A single timer serves all the clients. Being single-shot, it fires once per SchedulePump,
    // and PumpAll starts it again only when work is left.
    PumpTimer.setSingleShot(true);
    connect(&PumpTimer, &QTimer::timeout, this, &RemoteEndpoint::PumpAll);
}

RemoteEndpoint::~RemoteEndpoint() {
    // The program is ending: whoever still waits is told so instead of seeing the connection end.
    for (const auto& client : Clients)
        client->RefuseWaiting(EndingText);
    Clients.clear();
    ListenNotifier.reset();
    if (ListenFd >= 0)
        ::close(ListenFd);
    RemoveSocketFile();
}

std::filesystem::path RemoteEndpoint::DefaultPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A variable that is set but empty counts as unset; otherwise the path would become a bare
    // file name in the working directory. For user id 1000 the fallback is /tmp/zolt-1000.sock.
    if (runtime != nullptr && *runtime != '\0')
        return std::filesystem::path(runtime) / SocketName;
    return std::filesystem::path("/tmp") / ("zolt-" + std::to_string(::getuid()) + ".sock");
}

bool RemoteEndpoint::Listen(const std::filesystem::path& path) {
    SocketPath = path;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (name.empty() || name.size() >= sizeof address.sun_path) {
        ErrorText = Describe(path, "the socket path is empty or too long");
        return false;
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);

    struct stat existing {};
    if (::lstat(name.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode) || existing.st_uid != ::getuid()) {
            ErrorText = Describe(path, "exists and is not a socket of this user; it is left alone");
            return false;
        }
        // A socket that answers belongs to a running program; one that refuses was left by a crash.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0) {
            ErrorText = SystemError(path, "socket", errno);
            return false;
        }
        const int connected = ::connect(probe, raw, sizeof address);
        const int error = errno;
        ::close(probe);
        if (connected == 0) {
            ErrorText = Describe(path, "another program is listening there; it is left alone");
            return false;
        }
        if (error != ECONNREFUSED && error != ENOENT) {
            ErrorText = SystemError(path, "connect", error);
            return false;
        }
        if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
            ErrorText = SystemError(path, "removing the stale socket", errno);
            return false;
        }
    } else if (errno != ENOENT) {
        ErrorText = SystemError(path, "lstat", errno);
        return false;
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        ErrorText = SystemError(path, "socket", errno);
        return false;
    }
    auto fail = [&](const char* step, int error, bool made) {
        ::close(fd);
        if (made)
            ::unlink(name.c_str());
        ErrorText = SystemError(path, step, error);
        return false;
    };
    if (::bind(fd, raw, sizeof address) != 0)
        return fail("bind", errno, false);
    // Nobody can connect before listen(), and by then only the owner may.
    if (::chmod(name.c_str(), S_IRUSR | S_IWUSR) != 0)
        return fail("chmod", errno, true);
    struct stat made {};
    if (::stat(name.c_str(), &made) != 0)
        return fail("stat", errno, true);
    if (::listen(fd, SOMAXCONN) != 0)
        return fail("listen", errno, true);
    ListenFd = fd;
    SocketDevice = made.st_dev;
    SocketInode = made.st_ino;
    ListenNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(ListenNotifier.get(), &QSocketNotifier::activated, this, &RemoteEndpoint::Accept);
    return true;
}

void RemoteEndpoint::RemoveSocketFile() {
    if (SocketInode == 0)
        return;
    // Only the file this endpoint made: never one another program put there since.
    struct stat now {};
    if (::lstat(SocketPath.c_str(), &now) == 0 && now.st_dev == SocketDevice && now.st_ino == SocketInode)
        ::unlink(SocketPath.c_str());
    // Makes a second call do nothing.
    SocketInode = 0;
}

void RemoteEndpoint::Accept() {
    for (;;) {
        const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
                // Out of descriptors: the client waits in the backlog instead of the loop spinning.
                ListenNotifier->setEnabled(false);
                QTimer::singleShot(AcceptRetryMs, this, [this] { ListenNotifier->setEnabled(true); });
            }
            return;
        }
        const auto open = std::count_if(Clients.begin(), Clients.end(),
                                        [](const auto& c) { return !c->Dead() && !c->Closing(); });
        Clients.push_back(std::make_unique<RemoteConnection>(*this, fd));
        if (open >= Limits.MaxClients)
            Clients.back()->SendAndClose(
                ErrorReply(QString("too many clients (at most %1)").arg(Limits.MaxClients)));
        else
            ClientReady();
    }
}

bool RemoteEndpoint::MayApply() const {
    return !Applying && (QThread::currentThread()->loopLevel() <= TopLoopLevel || DialogInTheWay());
}

std::optional<QString> RemoteEndpoint::DialogInTheWay() const {
    if (Applying || !OpenDialog || QThread::currentThread()->loopLevel() <= TopLoopLevel)
        return std::nullopt;
    return OpenDialog();
}

QString RemoteEndpoint::DialogOpenText(const QString& title) {
    return QString("a dialog is open in the window (\"%1\"): close it, then send the request again")
        .arg(title);
}

QByteArray RemoteEndpoint::Apply(QByteArrayView line) {
    if (const std::optional<QString> dialog = DialogInTheWay()) {
        const DecodedRequest decoded = DecodeRequest(line);
        if (decoded.Blank)
            return {};
        QJsonObject reply;
        reply.insert("ok", false);
        reply.insert("error", DialogOpenText(*dialog));
        reply.insert("dialog", *dialog);
        return EncodeReply(std::move(reply), decoded.Id);
    }
    ApplyingScope scope(Applying);
    return Dispatcher.HandleLine(line);
}

void RemoteEndpoint::SchedulePump(int ms) {
    // A pending timer is only ever brought forward. With 7 ms left, a call with 10 changes
    // nothing, so a stream of calls cannot keep postponing the pump, while a call with 0 restarts
    // it at once.
    if (!PumpTimer.isActive() || PumpTimer.remainingTime() > ms)
        PumpTimer.start(ms);
}

void RemoteEndpoint::ClientReady() {
    SchedulePump(MayApply() ? 0 : Limits.RetryMs);
}

void RemoteEndpoint::PumpAll() {
    if (!MayApply()) {
        SchedulePump(Limits.RetryMs);
        return;
    }
    // Ended connections go only here, at the top level: a nested loop inside a request must not
    // delete the connection whose request is being applied.
    if (QThread::currentThread()->loopLevel() <= TopLoopLevel)
        std::erase_if(Clients, [](const auto& c) { return c->Dead(); });
    // One request per client, then the event loop: the window, a signal and newly arrived data
    // come before anyone's next request. Clients accepted meanwhile wait for the next pass.
    bool more = false;
    const std::size_t count = Clients.size();
    for (std::size_t i = 0; i < count && !Stopping(); ++i)
        more = Clients[i]->ApplyNext() || more;
    if (more && !Stopping())
        SchedulePump(0);
}
