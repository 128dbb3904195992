// ZoltSocketClient: one connection to zolt's script socket, one JSON request line at a time.
#pragma once

#include <json.h>

#include <optional>
#include <string>

class ZoltSocketClient {
public:
    ZoltSocketClient() = default;
    ~ZoltSocketClient();
    ZoltSocketClient(const ZoltSocketClient&) = delete;
    ZoltSocketClient& operator=(const ZoltSocketClient&) = delete;

    // The socket zolt listens on: $XDG_RUNTIME_DIR/zolt.sock, else /tmp/zolt-<uid>.sock.
    static std::string DefaultSocketPath();

    // False with the system's reason when nothing listens at path.
    bool Connect(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const { return Fd >= 0; }

    // Sends one request and waits for its reply line. A reply of zolt, refusals included, is a
    // value; nullopt means the connection failed (it is then closed) and error says why.
    std::optional<nlohmann::json> Request(const nlohmann::json& request, std::string& error);

private:
    bool ReadLine(std::string& line, std::string& error);

    int Fd = -1;
    std::string Pending; // bytes read after the last reply line
};
