// RemoteEndpoint: the socket file's owner, mode, replacement and removal; clients that misbehave.
#include "remote/RemoteEndpoint.h"

#include "RemoteRig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Runs a RemoteEndpoint and its clients in the test's own process, over a real local socket in a
// temporary folder. Both ends depend on event processing, so WaitFor pumps the Qt event loop in
// slices of up to 10 ms until its condition holds or the time is up, then evaluates the condition
// once more for its result. Start opens the endpoint on Path, Connect joins as a client, and Ask
// writes one line and lets ReadReply pump until a whole reply line is there. A test has to hold
// the endpoint in a local variable while its clients talk to it.
bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class Endpoint : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.isValid());
        Path = std::filesystem::path(Folder.path().toStdString()) / RemoteEndpoint::SocketName;
    }

    std::unique_ptr<RemoteEndpoint> Start(RemoteEndpointLimits limits = {}) {
        auto endpoint = std::make_unique<RemoteEndpoint>(Rig.Dispatcher, limits);
        EXPECT_TRUE(endpoint->Listen(Path)) << endpoint->Error().toStdString();
        return endpoint;
    }

    // A Unix stream connect succeeds once the listener's backlog takes it, so this can return
    // before the endpoint has accepted the client.
    std::unique_ptr<QLocalSocket> Connect() {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(QString::fromStdString(Path.string()));
        EXPECT_TRUE(socket->waitForConnected(2000));
        return socket;
    }

    // If nothing arrives in time, readLine gives an empty array and the result is an empty object,
    // so the caller's check of a field fails instead of crashing.
    QJsonObject ReadReply(QLocalSocket& socket) {
        EXPECT_TRUE(WaitFor([&] { return socket.canReadLine(); }));
        return QJsonDocument::fromJson(socket.readLine()).object();
    }

    // Takes the next line as the answer, so no earlier reply may still be unread on this socket.
    QJsonObject Ask(QLocalSocket& socket, const QByteArray& line) {
        socket.write(line + "\n");
        return ReadReply(socket);
    }

    // A plain socket of the C library, for what QLocalSocket cannot do (shut down one side).
    int ConnectRaw() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Path.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
    // Everything the endpoint sends on fd until it closes the connection.
    QByteArray ReadToEnd(int fd) {
        QByteArray all;
        bool ended = false;
        EXPECT_TRUE(WaitFor([&] {
            char chunk[4096];
            ssize_t got = 0;
            while ((got = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
                all.append(chunk, got);
            ended = got == 0;
            return ended;
        }));
        return all;
    }

    RemoteRig Rig;
    QTemporaryDir Folder;
    std::filesystem::path Path;
};

TEST_F(Endpoint, ListensForItsOwnerOnlyAndRemovesItsSocketAtTheEnd) {
    auto endpoint = Start();
    struct stat info {};
    // lstat does not follow links: a symbolic link to a socket would fail the S_ISSOCK check.
    ASSERT_EQ(::lstat(Path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::getuid());

    auto client = Connect();
    EXPECT_TRUE(Ask(*client, R"({"cmd":"state"})").value("ok").toBool());
    // The client is still connected here, so the removal of the file does not depend on clients
    // leaving first.
    endpoint.reset();
    EXPECT_FALSE(std::filesystem::exists(Path));
}

TEST_F(Endpoint, AStaleSocketIsReplacedButALiveOneAndOtherFilesAreLeftAlone) {
    // Left by a crash: bound once, nobody listens any more.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    // Closing a bound Unix socket does not unlink its name, which leaves a socket file without a
    // listener.
    ASSERT_TRUE(std::filesystem::exists(Path));
    // The endpoint is destroyed at once, which frees the path for the next listener.
    Start().reset();

    QLocalServer other;
    ASSERT_TRUE(other.listen(QString::fromStdString(Path.string())));
    RemoteEndpoint second(Rig.Dispatcher);
    EXPECT_FALSE(second.Listen(Path));
    EXPECT_NE(second.Error().toStdString().find("another program is listening there"), std::string::npos);
    // A client still gets through to the first listener, so the refused Listen has not taken its
    // socket file away.
    auto client = Connect();
    EXPECT_TRUE(other.waitForNewConnection(2000));
    // QLocalServer removes its socket file on closing, so a regular file can take the name.
    other.close();

    QFile file(QString::fromStdString(Path.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    RemoteEndpoint third(Rig.Dispatcher);
    EXPECT_FALSE(third.Listen(Path));
    EXPECT_NE(third.Error().toStdString().find("is not a socket of this user"), std::string::npos);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");
}

TEST_F(Endpoint, AnOverlongLineIsAnsweredAndItsConnectionClosed) {
    auto endpoint = Start();
    auto flooder = Connect();
    // No line end is sent: the endpoint has to act on the amount received, here 65546 bytes,
    // without waiting for the line to finish.
    flooder->write(QByteArray(RemoteProtocol::MaxRequestBytes + 10, 'x'));
    const QJsonObject reply = ReadReply(*flooder);
    EXPECT_EQ(reply.value("error").toString(), "request longer than 65536 bytes; the connection is closed");
    EXPECT_TRUE(WaitFor([&] { return flooder->state() == QLocalSocket::UnconnectedState; }));
    auto other = Connect();
    EXPECT_TRUE(Ask(*other, R"({"cmd":"state"})").value("ok").toBool());
}

TEST_F(Endpoint, ARequestWaitsWhileADialogOrAWriteRateWaitRunsItsOwnEventLoop) {
    auto endpoint = Start();
    auto client = Connect();
    bool answeredInside = false;
    // The zero timer fires inside program.exec() below, so the dialog's loop really is nested in
    // another one.
    QTimer::singleShot(0, [&] {
        // A message box of the window: an event loop nested in the program's own.
        client->write(R"({"cmd":"state"})"
                      "\n");
        QEventLoop dialog;
        QTimer::singleShot(300, &dialog, &QEventLoop::quit);
        dialog.exec();
        // Sampled before the nested loop is left; a reply sent during its 300 ms would already be
        // counted here.
        answeredInside = client->bytesAvailable() > 0;
    });
    QEventLoop program;
    QTimer::singleShot(3000, &program, &QEventLoop::quit);
    QObject::connect(client.get(), &QLocalSocket::readyRead, &program, &QEventLoop::quit);
    program.exec();
    EXPECT_FALSE(answeredInside);
    EXPECT_TRUE(ReadReply(*client).value("ok").toBool());
}

TEST_F(Endpoint, AClientThatStopsReadingWaitsAloneAndGetsEveryReplyInOrderLater) {
    RemoteEndpointLimits limits;
    limits.MaxUnreadReplyBytes = 4096;
    auto endpoint = Start(limits);
    auto slow = Connect();
    slow->setReadBufferSize(1024); // it reads nothing: the replies back up to the endpoint
    constexpr int requests = 2000;
    QByteArray flood;
    for (int i = 0; i < requests; ++i)
        flood += R"({"cmd":"state","id":)" + QByteArray::number(i) + "}\n";
    slow->write(flood);
    // Its replies have backed up once its own read buffer is full.
    ASSERT_TRUE(WaitFor([&] { return slow->bytesAvailable() >= 1024; }));

    auto other = Connect();
    EXPECT_TRUE(Ask(*other, R"({"cmd":"list_drivers","id":"b"})").value("id") == "b");

    slow->setReadBufferSize(0);
    for (int i = 0; i < requests; ++i) {
        const QJsonObject reply = ReadReply(*slow);
        ASSERT_EQ(reply.value("id").toInt(-1), i);
    }
}

TEST_F(Endpoint, AClientThatShutsDownItsWritingSideGetsEveryReply) {
    auto endpoint = Start();
    const int fd = ConnectRaw();
    constexpr int requests = 100;
    QByteArray all;
    for (int i = 0; i < requests; ++i)
        all += R"({"cmd":"set_limit","volts":)" + QByteArray::number(i + 1) + R"(,"id":)" +
               QByteArray::number(i) + "}\n";
    ASSERT_EQ(::send(fd, all.constData(), static_cast<std::size_t>(all.size()), 0), all.size());
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);

    const QList<QByteArray> lines = ReadToEnd(fd).split('\n');
    ::close(fd);
    ASSERT_EQ(lines.size(), requests + 1); // the last reply's line end leaves an empty piece
    for (int i = 0; i < requests; ++i) {
        const QJsonObject reply = QJsonDocument::fromJson(lines[i]).object();
        ASSERT_EQ(reply.value("id").toInt(-1), i);
        EXPECT_TRUE(reply.value("ok").toBool());
    }
    EXPECT_EQ(Rig.System.CurrentMirror.LimitVoltage, requests);
}

TEST_F(Endpoint, ALastLineWithoutItsLineEndIsAnsweredButNotApplied) {
    auto endpoint = Start();
    const int before = Rig.System.CurrentMirror.LimitVoltage;
    const int fd = ConnectRaw();
    const QByteArray cut = R"({"cmd":"state","id":1})"
                           "\n"
                           R"({"cmd":"set_limit","volts":7})";
    ASSERT_EQ(::send(fd, cut.constData(), static_cast<std::size_t>(cut.size()), 0), cut.size());
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
    const QList<QByteArray> lines = ReadToEnd(fd).split('\n');
    ::close(fd);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object().value("id").toInt(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value("error").toString(),
              "the request has no line end before the end of the input; it was not applied");
    EXPECT_EQ(Rig.System.CurrentMirror.LimitVoltage, before);
}

// Driver choices are the long requests: each measures the write rate.
TEST_F(Endpoint, APipelinedDriverChoiceDelaysAnotherClientByOneChoiceAtMost) {
    auto endpoint = Start();
    const QString initial = QString::fromStdString(Rig.System.DriverInfo.DeviceName);
    auto pipelining = Connect();
    auto other = Connect();
    const char* const drivers[] = {"USB_DI_20ch_8bit.ini", "USB_AX_80ch_12bit.ini",
                                   "Parallel_DI_40ch_8bit.ini"};
    for (const char* driver : drivers)
        pipelining->write(QByteArray(R"({"cmd":"load_driver","file":")") + driver + "\"}\n");
    ASSERT_TRUE(pipelining->waitForBytesWritten(2000));
    other->write(R"({"cmd":"state"})"
                 "\n");
    ASSERT_TRUE(other->waitForBytesWritten(2000));

    // Before its first choice or after it, never after the second.
    const QString shown = ReadReply(*other).value("driver").toObject().value("name").toString();
    EXPECT_TRUE(shown == initial || shown == "USB DI driver, 20 channels, 8 bit, 250 V")
        << shown.toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ReadReply(*pipelining).value("ok").toBool());
}

TEST_F(Endpoint, AStopEndsTheQueueAfterTheRequestBeingApplied) {
    auto endpoint = Start();
    const std::string first = "USB DI driver, 20 channels, 8 bit, 250 V";
    // As a termination signal arriving while the first choice runs.
    endpoint->SetStopWhen([&] { return Rig.System.DriverInfo.DeviceName == first; });
    auto client = Connect();
    client->write(R"({"cmd":"load_driver","file":"USB_DI_20ch_8bit.ini","id":1})"
                  "\n"
                  R"({"cmd":"load_driver","file":"USB_AX_80ch_12bit.ini","id":2})"
                  "\n");
    EXPECT_EQ(ReadReply(*client).value("id").toInt(), 1);
    WaitFor([] { return false; }, 300);
    EXPECT_FALSE(client->canReadLine());
    EXPECT_EQ(Rig.System.DriverInfo.DeviceName, first);
    // The program ends: the request left waiting is answered, not applied.
    endpoint.reset();
    const QJsonObject refused = ReadReply(*client);
    EXPECT_EQ(refused.value("id").toInt(), 2);
    EXPECT_EQ(refused.value("error").toString(), RemoteEndpoint::EndingText);
    EXPECT_EQ(Rig.System.DriverInfo.DeviceName, first);
}

TEST_F(Endpoint, AClientBeyondTheLimitIsToldSoAndDisconnected) {
    RemoteEndpointLimits limits;
    limits.MaxClients = 1;
    auto endpoint = Start(limits);
    auto first = Connect();
    auto second = Connect();
    // The second client has sent nothing; the refusal comes unasked.
    EXPECT_EQ(ReadReply(*second).value("error").toString(), "too many clients (at most 1)");
    EXPECT_TRUE(WaitFor([&] { return second->state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(Ask(*first, R"({"cmd":"state"})").value("ok").toBool());
}

} // namespace
