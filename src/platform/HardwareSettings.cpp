// HardwareSettings: reading ZOLT.ini.
#include "platform/HardwareSettings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Notices.h"
#include "platform/ProfileIni.h"

namespace {
constexpr const char* PortSection = "Parallel Port";
constexpr const char* UsbSection = "USB";
constexpr const char* BenchSection = "Bench";
// The longest simulated delay accepted per write: a million nanoseconds, or one millisecond.
constexpr int MaxWriteDelayNs = 1000000;

struct SectionKeys {
    const char* Section;
    std::vector<const char*> Keys;
};
const SectionKeys KnownKeys[] = {
    {PortSection, {"Backend", "Device", "SimulatedWriteDelayNs"}},
    {UsbSection, {"Backend", "VendorID", "ProductID", "MakerName"}},
    {BenchSection, {"Publish", "File"}},
};
// Sections of this file that other parts read and check themselves (the loop: app/LoopConfig).
const char* const CheckedElsewhere[] = {"Loop"};

// The result is a view into the caller's characters and must not outlive them. The casts to
// unsigned char are needed because isspace is undefined for negative values, which bytes above 127
// have where char is signed.
std::string_view TrimView(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Giving both end iterators makes texts of different length unequal, so a mere beginning such
    // as "lib" does not pass for "libusb".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// "a", "a and b", "a, b and c".
std::string Enumerate(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

// What the file says wrongly, each at its line (0: the file as a whole); reported in one message.
class Problems {
public:
    explicit Problems(std::filesystem::path file) : File(std::move(file)) {}
    void Add(int line, std::string text) { List.push_back({line, std::move(text)}); }
    void Report(Notices& notices) {
        // Without problems there is no message at all, so callers can call Report unconditionally.
        if (List.empty())
            return;
        std::stable_sort(List.begin(), List.end(),
                         [](const Entry& a, const Entry& b) { return a.Line < b.Line; });
        std::string text = "Problems in the hardware settings file " + File.string() + ":";
        for (const Entry& entry : List) {
            text += "\n";
            if (entry.Line > 0)
                text += "line " + std::to_string(entry.Line) + ": ";
            text += entry.Text;
        }
        text += "\nzolt goes on with the defaults for these settings.";
        notices.ShowMessage(HardwareSettings::ProblemsCaption, text);
    }

private:
    struct Entry {
        int Line;
        std::string Text;
    };
    std::filesystem::path File;
    std::vector<Entry> List;
};

// Expects a mode that is neither a regular file nor a folder; ReadRegularFile deals with those
// itself.
const char* FileKind(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

// Reads a regular file whole without ever blocking; nothing and why when it is not one or
// cannot be read.
std::optional<std::string> ReadRegularFile(const std::filesystem::path& file, std::string& why) {
    // lstat describes the name itself and stat what it leads to. Both are needed to tell a link
    // with a missing target from other failures.
    struct stat link {};
    if (::lstat(file.c_str(), &link) != 0) {
        why = std::string("cannot be examined: ") + std::strerror(errno);
        return std::nullopt;
    }
    struct stat target {};
    if (::stat(file.c_str(), &target) != 0) {
        // errno is saved at once, since read_symlink below may change it before the message is
        // made.
        const int err = errno;
        std::error_code ec;
        const std::filesystem::path to = std::filesystem::read_symlink(file, ec);
        if (S_ISLNK(link.st_mode) && err == ENOENT)
            why = "is a symbolic link to \"" + to.string() + "\", which does not exist";
        else
            why = std::string("cannot be examined: ") + std::strerror(err);
        return std::nullopt;
    }
    if (S_ISDIR(target.st_mode)) {
        why = "is a folder, not a file";
        return std::nullopt;
    }
    // Refused before the open, because opening a FIFO for reading can block until a writer comes,
    // and opening a device can have effects of its own.
    if (!S_ISREG(target.st_mode)) {
        why = std::string("is ") + FileKind(target.st_mode) + ", not a file";
        return std::nullopt;
    }
    // O_NONBLOCK: a FIFO put in its place since the check must not hang the start.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        return std::nullopt;
    }
    // The name may have come to mean another file since the stat, so the type is checked again on
    // the descriptor that will really be read.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        why = "is not a regular file";
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        // A read may return fewer bytes than asked for, so only a result of 0 counts as the end of
        // the file. A read interrupted by a signal is repeated.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = std::string("cannot be read: ") + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}
} // namespace

// Cuts a trailing comment, trims the rest and takes off one pair of enclosing quotes, in that
// order. The value "ppdev" in quotes followed by " ; lab PC" comes out as ppdev without quotes.
std::string HardwareSettings::StripComment(std::string_view value) {
    // A semicolon starts a comment only after white space, so a path such as /dev/a;b stays whole.
    // Counting from 1 gives value[i - 1] something to read and leaves a semicolon in first place
    // alone.
    for (std::size_t i = 1; i < value.size(); ++i) {
        if (value[i] == ';' && std::isspace(static_cast<unsigned char>(value[i - 1]))) {
            value = value.substr(0, i);
            break;
        }
    }
    value = TrimView(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// Reads decimal, or hexadecimal after 0x: "10" gives 10 and "0x10" gives 16. On false id is left
// unchanged, which FromText relies on to keep and report the default.
bool HardwareSettings::ParseUsbId(std::string_view text, std::uint16_t& id) {
    text = TrimView(text);
    int base = 10;
    // A bare "0x" is too short for this branch; it is read as decimal and refused at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty())
        return false;
    // The value is parsed in a type wider than the ID, so that "0x10000" arrives as 65536 and is
    // refused instead of being cut to 0.
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Comparing end with the end of the text refuses trailing characters, as in "12ab". A minus
    // sign fails too, because from_chars accepts none for an unsigned type.
    if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF)
        return false;
    id = static_cast<std::uint16_t>(value);
    return true;
}

const char* HardwareSettings::PortKindName(PortKind kind) {
    switch (kind) {
    case PortKind::Ppdev:
        return "ppdev";
    case PortKind::Direct:
        return "direct";
    case PortKind::Simulated:
        return "simulated";
    }
    // Reached only by a value outside the enumeration; the switch has no default label, so
    // compilers can warn about a kind that was added but not named.
    return "ppdev";
}

const char* HardwareSettings::UsbKindName(UsbKind kind) {
    return kind == UsbKind::Simulated ? "simulated" : "libusb";
}

HardwareSettings HardwareSettings::Load(const std::filesystem::path& file, Notices& notices) {
    std::error_code ec;
    // A full path lets the messages name the file unambiguously and keeps its meaning if the
    // working directory changes later. If it cannot be formed, the path is used as given.
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec)
        absolute = file;
    HardwareSettings defaults;
    // Set before the early returns below, so that even the defaults carry the path that notices
    // point the user to.
    defaults.SourceFile = absolute.lexically_normal();
    // A missing file is the normal case on a lab PC: the real backends, without a word. A
    // dangling symbolic link is not missing: somebody meant a file to be there.
    if (!std::filesystem::exists(std::filesystem::symlink_status(defaults.SourceFile, ec)))
        return defaults;
    std::string why;
    const std::optional<std::string> text = ReadRegularFile(defaults.SourceFile, why);
    if (!text) {
        Problems problems(defaults.SourceFile);
        problems.Add(0, "The file " + why + "; the defaults apply to every setting.");
        problems.Report(notices);
        return defaults;
    }
    HardwareSettings settings = FromText(*text, notices, defaults.SourceFile);
    // Set only when the contents could be read, even if FromText complained about some of them; a
    // missing or unreadable file returns defaults without it.
    settings.FileRead = true;
    return settings;
}

HardwareSettings HardwareSettings::FromText(std::string_view text, Notices& notices,
                                            const std::filesystem::path& source) {
    HardwareSettings settings;
    settings.SourceFile = source;
    const ProfileIni ini = ProfileIni::FromText(text);
    Problems problems(source);

    auto value = [&](const char* section, const char* key) -> std::optional<std::string> {
        if (!ini.HasKey(section, key))
            return std::nullopt;
        return StripComment(ini.ReadString(section, key, ""));
    };
    // One line per unusable value: where, what was given, what is valid, what is used instead.
    auto complain = [&](const char* section, const char* key, const std::string& given,
                        const std::string& valid, const std::string& kept) {
        problems.Add(ini.KeyLineNumber(section, key), std::string("[") + section + "] " + key + "=\"" +
                                                          given + "\": valid values are " + valid +
                                                          "; using " + kept);
    };

    for (const int line : ini.SkippedLineNumbers())
        problems.Add(line, "\"" + std::string(TrimView(ini.LineTextAt(line))) +
                               "\" is not a key=value line inside a section; ignored");
    std::vector<std::string> sectionNames;
    for (const SectionKeys& known : KnownKeys)
        sectionNames.push_back(std::string("[") + known.Section + "]");
    for (const std::string& section : ini.Sections()) {
        if (std::any_of(std::begin(CheckedElsewhere), std::end(CheckedElsewhere),
                        [&](const char* other) { return EqualNoCase(other, section); }))
            continue;
        const auto known =
            std::find_if(std::begin(KnownKeys), std::end(KnownKeys),
                         [&](const SectionKeys& k) { return EqualNoCase(k.Section, section); });
        if (known == std::end(KnownKeys)) {
            problems.Add(ini.SectionLineNumber(section), "[" + section +
                                                             "] is not a section of this file; valid "
                                                             "sections are " +
                                                             Enumerate(sectionNames) +
                                                             "; its lines are ignored");
            continue;
        }
        for (const std::string& key : ini.Keys(section)) {
            if (std::none_of(known->Keys.begin(), known->Keys.end(),
                             [&](const char* k) { return EqualNoCase(k, key); }))
                problems.Add(ini.KeyLineNumber(section, key),
                             "[" + section + "] " + key +
                                 " is not a setting of this section; valid keys are " +
                                 Enumerate(std::vector<std::string>(known->Keys.begin(), known->Keys.end())) +
                                 "; ignored");
        }
    }

    if (auto backend = value(PortSection, "Backend")) {
        if (EqualNoCase(*backend, "ppdev"))
            settings.PortBackend = PortKind::Ppdev;
        else if (EqualNoCase(*backend, "direct"))
            settings.PortBackend = PortKind::Direct;
        else if (EqualNoCase(*backend, "simulated"))
            settings.PortBackend = PortKind::Simulated;
        else
            complain(PortSection, "Backend", *backend, "ppdev, direct and simulated", "ppdev");
    }
    if (auto device = value(PortSection, "Device")) {
        if (device->empty())
            complain(PortSection, "Device", *device, "the path of a parport device", settings.PortDevice);
        else
            settings.PortDevice = *device;
    }
    if (auto delay = value(PortSection, "SimulatedWriteDelayNs")) {
        std::optional<int> ns = ProfileIni::ParseInteger(*delay);
        if (ns && *ns >= 0 && *ns <= MaxWriteDelayNs)
            settings.SimulatedWriteDelayNs = *ns;
        else
            complain(PortSection, "SimulatedWriteDelayNs", *delay,
                     "whole numbers of nanoseconds from 0 to " + std::to_string(MaxWriteDelayNs), "0");
    }

    if (auto backend = value(UsbSection, "Backend")) {
        if (EqualNoCase(*backend, "libusb"))
            settings.UsbBackend = UsbKind::Libusb;
        else if (EqualNoCase(*backend, "simulated"))
            settings.UsbBackend = UsbKind::Simulated;
        else
            complain(UsbSection, "Backend", *backend, "libusb and simulated", "libusb");
    }
    auto readId = [&](const char* key, std::uint16_t& id) {
        if (auto text = value(UsbSection, key)) {
            if (!ParseUsbId(*text, id)) {
                char kept[8];
                std::snprintf(kept, sizeof kept, "0x%04X", id);
                complain(UsbSection, key, *text, "USB IDs from 0x0000 to 0xFFFF (or 0 to 65535)", kept);
            }
        }
    };
    readId("VendorID", settings.VendorID);
    readId("ProductID", settings.ProductID);
    if (auto maker = value(UsbSection, "MakerName")) {
        settings.MakerName = *maker;
        // The driver is recognised by ten characters: a shorter name only matches a manufacturer
        // string of that very length, a longer one is compared on its first ten.
        if (maker->size() != 10)
            problems.Add(
                ini.KeyLineNumber(UsbSection, "MakerName"),
                "[USB] MakerName=\"" + *maker + "\" has " + std::to_string(maker->size()) +
                    " characters; valid values have 10, the driver's manufacturer name is compared on "
                    "its first 10; used as given");
    }
    if (auto publish = value(BenchSection, "Publish")) {
        if (EqualNoCase(*publish, "on") || EqualNoCase(*publish, "1") || EqualNoCase(*publish, "yes"))
            settings.BenchPublish = true;
        else if (EqualNoCase(*publish, "off") || EqualNoCase(*publish, "0") || EqualNoCase(*publish, "no"))
            settings.BenchPublish = false;
        else
            complain(BenchSection, "Publish", *publish, "on and off (or 1 and 0, yes and no)", "off");
    }
    if (auto file = value(BenchSection, "File"))
        settings.BenchFile = *file;
    problems.Report(notices);
    return settings;
}
