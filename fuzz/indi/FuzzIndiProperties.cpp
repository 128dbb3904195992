// fuzz_indi_properties: property values a client sends indi_zolt, turned into requests to a stand-in zolt.
#include "ZoltMirrorDriver.h"
#include "remote/RemoteRequest.h"

#include <indiproperty.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The driver runs as indiserver would run it, without indiserver: the fuzzer calls its
// ISNewNumber, ISNewSwitch and ISNewText with the vector's name, element names and values an
// input spells, and a stand-in zolt on the driver's script socket answers each request (the
// state it reports and whether it refuses also come from the input). Every line the driver sends
// must be a request zolt can read: one JSON object of a known command with known members. What
// zolt would refuse for its values (a limit of 1e300, a voltage for actuator 900) is its to say.
//
// An input: a byte choosing the handler and the property (one of the driver's writable vectors,
// or a made-up name), a byte for the stand-in's answers (refuse, the run mode and state), a byte
// for the actuator count, then elements: a byte choosing a known element name or a made-up one
// (its length and bytes follow), and the value (8 bytes of a double, a switch state, or a text).

namespace {

using nlohmann::json;

void Check(bool condition, const char* what, const std::string& detail = {}) {
    if (condition)
        return;
    std::fprintf(stderr, "check failed: %s %s\n", what, detail.c_str());
    std::abort();
}

const char* const RunModeWords[] = {"manual", "waveform", "pulse_loop", "pattern_cycle", "zernike"};
const char* const RunStateWords[] = {"stopped", "paused", "running"};

// The zolt end of the script socket: one connection at a time, one reply line per request line.
class StandInZolt {
public:
    std::atomic<bool> Refuse{false};
    std::atomic<int> RunMode{0};
    std::atomic<int> RunState{0};
    std::atomic<int> Actuators{19};

    void Listen(const std::string& path) {
        Listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        unlink(path.c_str());
        Check(Listener >= 0 && bind(Listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  listen(Listener, 4) == 0,
              "the stand-in zolt listens");
        std::thread([this] { Serve(); }).detach();
    }

    std::vector<std::string> TakeLines() {
        std::lock_guard lock(Lock);
        std::vector<std::string> taken;
        taken.swap(Lines);
        return taken;
    }

private:
    void Serve() {
        for (;;) {
            const int fd = accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::string pending;
            char buffer[65536];
            for (;;) {
                const ssize_t got = read(fd, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                pending.append(buffer, static_cast<std::size_t>(got));
                std::size_t end;
                while ((end = pending.find('\n')) != std::string::npos) {
                    const std::string line = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    const std::string reply = Answer(line) + "\n";
                    {
                        std::lock_guard lock(Lock);
                        Lines.push_back(line);
                    }
                    for (std::size_t sent = 0; sent < reply.size();) {
                        const ssize_t n = write(fd, reply.data() + sent, reply.size() - sent);
                        if (n <= 0)
                            break;
                        sent += static_cast<std::size_t>(n);
                    }
                }
            }
            close(fd);
        }
    }

    std::string Answer(const std::string& line) {
        const json request = json::parse(line, nullptr, false);
        const std::string cmd = request.is_object() && request.contains("cmd") && request["cmd"].is_string()
                                    ? request["cmd"]
                                    : "";
        if (cmd == "list_mirrors")
            return R"({"ok":true,"mirrors":[{"file":"MMDM_19ch_15mm.ini","name":"MMDM 19"},)"
                   R"({"file":"M0_80chan.ini","name":"Generic mirror, 80 channels"},{"file":"x.y.ini","name":""}]})";
        if (cmd == "list_drivers")
            return R"({"ok":true,"drivers":[{"file":"USB_DI_20ch_8bit.ini","name":"USB DI 20"},)"
                   R"({"file":"No_Driver.ini","name":"No Driver"}]})";
        if (cmd == "state")
            return State();
        if (Refuse.load())
            return R"({"ok":false,"error":"refused by the stand-in","messages":["a message"]})";
        return R"({"ok":true})";
    }

    std::string State() const {
        const int n = Actuators.load();
        json volts = json::array();
        for (int i = 0; i < n; ++i)
            volts.push_back(i % 7);
        json state = {
            {"ok", true},
            {"limit", 150},
            {"output_limit", 150},
            {"voltages", volts},
            {"run_mode", RunModeWords[RunMode.load() % 5]},
            {"run_state", RunStateWords[RunState.load() % 3]},
            {"mirror", {{"actuators", n}, {"file", "MMDM_19ch_15mm.ini"}, {"name", "MMDM 19"}}},
            {"driver", {{"name", "USB DI 20"}, {"type", "USB, DI"}, {"channels", 20}}},
            {"patterns", {{"count", 2}, {"current", 1}, {"delay_ms", 10}, {"file", "a.pat"}}},
            {"waveform", {{"shape", "sine"}, {"frequency", 10}, {"group", 1}, {"volts", 5}}},
            {"pulse_loop", {{"volts", 5}, {"time_ms", 50}, {"group", 1}, {"skip_group", 2}, {"skip", true}}},
            {"zernike", {{"active", false}, {"coefficients", json::array({1, 2, 3})}}}};
        return state.dump();
    }

    int Listener = -1;
    std::mutex Lock;
    std::vector<std::string> Lines;
};

// Reads the input front to back; past its end every read gives zeros.
struct Reader {
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t At = 0;
    std::uint8_t Byte() { return At < Size ? Data[At++] : 0; }
    bool Done() const { return At >= Size; }
    std::string Text(std::size_t most) {
        const std::size_t n = std::min<std::size_t>(Byte() % (most + 1), Size - std::min(At, Size));
        std::string text(reinterpret_cast<const char*>(Data + At), n);
        At += n;
        // INDI hands the driver C strings.
        text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
        return text;
    }
    double Number() {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | Byte();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

StandInZolt* Zolt = nullptr;
ZoltMirrorDriver* Driver = nullptr;
// The driver's vectors a client may set, as defined on connecting. Looked up by name at each use:
// the driver redefines the voltages when the actuator count changes.
struct Vector {
    std::string Name;
    INDI_PROPERTY_TYPE Type;
};
std::vector<Vector> Writable;

// Base properties that act on the driver's own files and connection, not on zolt.
bool Fuzzed(const INDI::Property& p) {
    static const char* const skipped[] = {"CONNECTION",  "CONFIG_PROCESS", "DEBUG",
                                          "SIMULATION",  "ZOLT_LAUNCH",    "POLLING_PERIOD",
                                          "DEBUG_LEVEL", "LOGGING_LEVEL",  "LOG_OUTPUT"};
    if (p.getPermission() == IP_RO)
        return false;
    for (const char* name : skipped)
        if (std::strcmp(p.getName(), name) == 0)
            return false;
    return p.getType() == INDI_NUMBER || p.getType() == INDI_SWITCH || p.getType() == INDI_TEXT;
}

void Connect() {
    ISState states[] = {ISS_ON, ISS_OFF};
    char connect[] = "CONNECT";
    char disconnect[] = "DISCONNECT";
    char* names[] = {connect, disconnect};
    Driver->ISNewSwitch(Driver->getDeviceName(), "CONNECTION", states, names, 2);
    Check(Driver->isConnected(), "the driver connects to the stand-in zolt");
    Writable.clear();
    for (INDI::Property p : Driver->getProperties())
        if (Fuzzed(p))
            Writable.push_back({p.getName(), p.getType()});
    Check(!Writable.empty(), "the driver defines its vectors");
    if (std::getenv("FUZZ_INDI_SHOW") != nullptr)
        for (std::size_t i = 0; i < Writable.size(); ++i)
            std::fprintf(stderr, "vector %zu: %s\n", i, Writable[i].Name.c_str());
    Zolt->TakeLines();
}

// A line the driver sent: zolt must be able to read it as a request, whatever it then says of
// the values.
void CheckRequest(const std::string& line) {
    const DecodedRequest decoded =
        DecodeRequest(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
    if (decoded.Request)
        return;
    const std::string error = decoded.Error.toStdString();
    static const char* const malformed[] = {
        "request is not JSON", "request must be", "request longer", "the request needs \"cmd\"",
        "\"cmd\" must be",     "unknown command", "unknown member", "\"id\" must be"};
    for (const char* start : malformed)
        Check(error.rfind(start, 0) != 0, "a request zolt can read", error + " in " + line.substr(0, 300));
    Check(!decoded.Blank, "no blank request line");
}

} // namespace

std::string Scratch;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/fuzz-indi-XXXXXX";
    Check(mkdtemp(folder) != nullptr, "a scratch folder");
    Scratch = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(Scratch, ignored);
    });
    // The driver's socket and its saved configuration stay in the scratch folder.
    setenv("XDG_RUNTIME_DIR", folder, 1);
    setenv("HOME", folder, 1);
    // An empty saved configuration: without one libindidriver's reader leaves its parser behind,
    // which the leak check of every later input would report.
    const std::string indi = std::string(folder) + "/.indi";
    mkdir(indi.c_str(), 0700);
    if (FILE* config = std::fopen((indi + "/ZOLT Mirror_config.xml").c_str(), "w")) {
        std::fputs("<INDIDriver>\n</INDIDriver>\n", config);
        std::fclose(config);
    }
    // What the driver writes for indiserver (its XML) is not this program's output.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    Zolt = new StandInZolt;
    Zolt->Listen(std::string(folder) + "/zolt.sock");
    Driver = new ZoltMirrorDriver;
    Driver->ISGetProperties(nullptr);
    Connect();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    Reader in{bytes, size};
    const std::uint8_t chooser = in.Byte();
    const std::uint8_t answers = in.Byte();
    Zolt->Refuse = (answers & 1) != 0;
    Zolt->RunMode = (answers >> 1) % 5;
    Zolt->RunState = (answers >> 4) % 3;
    Zolt->Actuators = in.Byte() % 41;

    // A made-up vector name now and then; otherwise one of the driver's.
    std::string name;
    int kind = chooser % 3;
    if (chooser >= 0xF0) {
        name = in.Text(24);
    } else {
        const Vector& vector = Writable[(chooser >> 2) % Writable.size()];
        name = vector.Name;
        kind = vector.Type;
    }
    std::vector<std::string> known;
    const auto elements = [&known](const auto& p) {
        if (p.isValid())
            for (const auto& element : p)
                known.push_back(element.getName());
    };
    if (kind == INDI_NUMBER)
        elements(Driver->getNumber(name.c_str()));
    else if (kind == INDI_SWITCH)
        elements(Driver->getSwitch(name.c_str()));
    else
        elements(Driver->getText(name.c_str()));

    const int n = in.Byte() % 9;
    std::vector<std::string> names;
    std::vector<double> numbers;
    std::vector<ISState> states;
    std::vector<std::string> texts;
    for (int i = 0; i < n && !in.Done(); ++i) {
        const std::uint8_t pick = in.Byte();
        names.push_back(pick < 0xE0 && !known.empty() ? known[pick % known.size()] : in.Text(16));
        numbers.push_back(in.Number());
        states.push_back((in.Byte() & 1) ? ISS_ON : ISS_OFF);
        texts.push_back(in.Text(40));
    }
    std::vector<char*> namePointers;
    std::vector<char*> textPointers;
    for (std::size_t i = 0; i < names.size(); ++i) {
        namePointers.push_back(names[i].data());
        textPointers.push_back(texts[i].data());
    }
    const int count = static_cast<int>(names.size());
    const char* device = Driver->getDeviceName();
    switch (kind) {
    case INDI_NUMBER:
        Driver->ISNewNumber(device, name.c_str(), numbers.data(), namePointers.data(), count);
        break;
    case INDI_SWITCH:
        Driver->ISNewSwitch(device, name.c_str(), states.data(), namePointers.data(), count);
        break;
    default:
        Driver->ISNewText(device, name.c_str(), textPointers.data(), namePointers.data(), count);
        break;
    }
    const std::vector<std::string> lines = Zolt->TakeLines();
    // One request for the change, the state read back after it, and nothing else.
    Check(lines.size() <= 2, "at most a request and the state read back", std::to_string(lines.size()));
    // FUZZ_INDI_SHOW=1 prints what each input sent, to see what a seed reaches.
    static const bool show = std::getenv("FUZZ_INDI_SHOW") != nullptr;
    if (show)
        std::fprintf(stderr, "%s:\n", name.c_str());
    for (const std::string& line : lines) {
        if (show)
            std::fprintf(stderr, "  %.200s\n", line.c_str());
        CheckRequest(line);
    }
    Check(Driver->isConnected(), "the driver stays connected");
    return 0;
}
