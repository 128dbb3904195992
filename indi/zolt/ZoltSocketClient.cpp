// ZoltSocketClient: one connection to zolt's script socket, one JSON request line at a time.
#include "ZoltSocketClient.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Choosing a driver measures its write rate (about a second); other clients' requests go first.
constexpr int ReplyTimeoutMs = 60000;

std::string SystemText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

ZoltSocketClient::~ZoltSocketClient() {
    Close();
}

std::string ZoltSocketClient::DefaultSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0')
        return std::string(runtime) + "/zolt.sock";
    return "/tmp/zolt-" + std::to_string(getuid()) + ".sock";
}

bool ZoltSocketClient::Connect(const std::string& path, std::string& error) {
    Close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        error = "the socket path " + path + " is too long";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = SystemText("socket");
        return false;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        error = SystemText(("cannot connect to " + path).c_str());
        close(fd);
        return false;
    }
    Fd = fd;
    Pending.clear();
    return true;
}

void ZoltSocketClient::Close() {
    if (Fd >= 0)
        close(Fd);
    Fd = -1;
    Pending.clear();
}

std::optional<nlohmann::json> ZoltSocketClient::Request(const nlohmann::json& request, std::string& error) {
    if (Fd < 0) {
        error = "not connected to zolt";
        return std::nullopt;
    }
    // NaN and infinities become null, which zolt refuses with its own words.
    const std::string line = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
        const ssize_t n = send(Fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = SystemText("lost the connection to zolt");
            Close();
            return std::nullopt;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    if (!ReadLine(reply, error)) {
        Close();
        return std::nullopt;
    }
    nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        error = "zolt's reply is not a JSON object: " + reply.substr(0, 200);
        Close();
        return std::nullopt;
    }
    return parsed;
}

bool ZoltSocketClient::ReadLine(std::string& line, std::string& error) {
    for (;;) {
        const std::size_t end = Pending.find('\n');
        if (end != std::string::npos) {
            line = Pending.substr(0, end);
            Pending.erase(0, end + 1);
            return true;
        }
        pollfd wait{Fd, POLLIN, 0};
        const int ready = poll(&wait, 1, ReplyTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            error = "zolt did not answer within " + std::to_string(ReplyTimeoutMs / 1000) + " s";
            return false;
        }
        char buffer[65536];
        const ssize_t n = ready < 0 ? -1 : recv(Fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            error = "zolt closed the connection";
            return false;
        }
        if (n < 0) {
            error = SystemText("lost the connection to zolt");
            return false;
        }
        Pending.append(buffer, static_cast<std::size_t>(n));
    }
}
