// BenchFile: the bench file's checks, its seqlock writer and its reader.
#include "platform/BenchFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

template <typename T> T Load(std::span<const unsigned char> bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

template <typename T> void Store(unsigned char* map, std::size_t at, T value) {
    std::memcpy(map + at, &value, sizeof value);
}

std::size_t FileBytes(int size) {
    return BenchLayout::HeaderBytes + std::size_t(size) * std::size_t(size) * sizeof(float);
}

std::string Quoted(const std::filesystem::path& path) {
    return "The bench file " + path.string();
}

// A write lock on the whole file, owned by the open file description (F_OFD_*): a second open in
// the same process conflicts with it too, and the kernel drops it when the process ends.
struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

bool WriterHolds(int fd) {
    struct flock lock = WholeFile(F_RDLCK);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}

std::uint64_t SequenceOf(std::span<const unsigned char> bytes) {
    return bytes.size() >= BenchLayout::SequenceAt + 8 ? Load<std::uint64_t>(bytes, BenchLayout::SequenceAt)
                                                       : 0;
}

std::string OwnerProblem(const struct stat& info) {
    if (!S_ISREG(info.st_mode))
        return " is not a regular file";
    if (info.st_uid != ::geteuid())
        return " belongs to user " + std::to_string(info.st_uid) + ", not to user " +
               std::to_string(::geteuid());
    if ((info.st_mode & 077) != 0)
        return " may be written by other users (mode must be 0600)";
    return {};
}

} // namespace

std::filesystem::path DefaultBenchFilePath() {
    const char* runtime = ::secure_getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::filesystem::path(runtime) / "zolt-bench";
    return std::filesystem::path("/tmp") / ("zolt-bench-" + std::to_string(::geteuid()));
}

Result<BenchWavefront> ParseBenchFile(std::span<const unsigned char> bytes, const std::string& name) {
    using namespace BenchLayout;
    auto refuse = [&](const std::string& why) { return Failure{"The bench file " + name + " " + why + "."}; };
    if (bytes.size() < HeaderBytes)
        return refuse("has " + std::to_string(bytes.size()) + " bytes, less than its " +
                      std::to_string(HeaderBytes) + "-byte header");
    if (std::memcmp(bytes.data() + MagicAt, Magic, sizeof Magic) != 0)
        return refuse("is not a bench file (it does not start with ZOLTBNCH)");
    const auto version = Load<std::uint32_t>(bytes, VersionAt);
    if (version != Version)
        return refuse("has layout version " + std::to_string(version) + "; this reader knows version " +
                      std::to_string(Version));
    const auto headerBytes = Load<std::uint32_t>(bytes, HeaderBytesAt);
    if (headerBytes != HeaderBytes)
        return refuse("gives a header of " + std::to_string(headerBytes) + " bytes; version 1 has " +
                      std::to_string(HeaderBytes));
    BenchWavefront w;
    w.Sequence = Load<std::uint64_t>(bytes, SequenceAt);
    if (w.Sequence == 0)
        return refuse("holds no wavefront yet: zolt has computed none");
    if (w.Sequence % 2 != 0)
        return refuse("holds a half-written frame (sequence " + std::to_string(w.Sequence) + ")");
    const auto size = Load<std::uint32_t>(bytes, SizeAt);
    if (size < 1 || size > MaxSize)
        return refuse("gives a grid of " + std::to_string(size) + " points across; valid sizes are 1 to " +
                      std::to_string(MaxSize));
    const auto units = Load<std::uint32_t>(bytes, UnitsAt);
    if (units != WavefrontMicrometres)
        return refuse("gives its values in unit " + std::to_string(units) +
                      "; the only unit is 1 (micrometres of wavefront)");
    w.Size = static_cast<int>(size);
    w.Step = Load<double>(bytes, StepAt);
    w.PupilDiameter = Load<double>(bytes, PupilDiameterAt);
    w.PupilX = Load<double>(bytes, PupilXAt);
    w.PupilY = Load<double>(bytes, PupilYAt);
    const auto shape = Load<std::uint32_t>(bytes, PupilShapeAt);
    w.WriterPid = Load<std::uint32_t>(bytes, WriterPidAt);
    if (!std::isfinite(w.Step) || w.Step <= 0 || w.Step > 1)
        return refuse("gives a grid step that is not between 0 and 1 m");
    const double span = w.Step * w.Size;
    if (!std::isfinite(w.PupilDiameter) || w.PupilDiameter <= 0 || w.PupilDiameter > span * 1.000001)
        return refuse("gives a pupil diameter that is not more than 0 and at most the grid's width");
    if (!std::isfinite(w.PupilX) || !std::isfinite(w.PupilY) || std::abs(w.PupilX) > span ||
        std::abs(w.PupilY) > span)
        return refuse("gives a pupil centre outside the grid");
    if (shape > 1)
        return refuse("gives pupil shape " + std::to_string(shape) +
                      "; valid shapes are 0 (disk) and 1 (square)");
    w.PupilShape = static_cast<BenchPupilShape>(shape);
    const std::size_t need = FileBytes(w.Size);
    if (bytes.size() < need)
        return refuse("has " + std::to_string(bytes.size()) + " bytes; its " + std::to_string(size) + " x " +
                      std::to_string(size) + " grid needs " + std::to_string(need));
    w.Micrometres.resize(std::size_t(size) * size);
    std::memcpy(w.Micrometres.data(), bytes.data() + HeaderBytes, w.Micrometres.size() * sizeof(float));
    for (float& v : w.Micrometres)
        if (std::isinf(v))
            v = std::numeric_limits<float>::quiet_NaN();
    return w;
}

BenchFileWriter::BenchFileWriter(std::filesystem::path path, int fd) : FilePath(std::move(path)), Fd(fd) {}

Result<std::unique_ptr<BenchFileWriter>> BenchFileWriter::Open(const std::filesystem::path& path) {
    // O_NOFOLLOW: a planted symbolic link in a shared /tmp must not redirect the writes.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return Failure{Quoted(path) + " cannot be opened: " + std::strerror(errno) + "."};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        return Failure{Quoted(path) + " cannot be examined: " + std::strerror(err) + "."};
    }
    if (info.st_uid == ::geteuid() && S_ISREG(info.st_mode))
        ::fchmod(fd, 0600);
    else if (const std::string problem = OwnerProblem(info); !problem.empty()) {
        ::close(fd);
        return Failure{Quoted(path) + problem + "."};
    }
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EAGAIN || err == EACCES)
            return Failure{Quoted(path) + " is held by another zolt, which publishes its wavefront there."};
        return Failure{Quoted(path) + " cannot be locked: " + std::strerror(err) + "."};
    }
    std::unique_ptr<BenchFileWriter> writer(new BenchFileWriter(path, fd));
    // Whatever a crashed zolt left is overwritten; until the first frame the header says so.
    if (Result<void> reserved = writer->Reserve(FileBytes(1)); !reserved)
        return Failure{reserved.Error()};
    return writer;
}

BenchFileWriter::~BenchFileWriter() {
    if (Map != nullptr)
        ::munmap(Map, Mapped);
    // Removed while still locked, so no reader takes a file that is going away for a stale one.
    ::unlink(FilePath.c_str());
    ::close(Fd);
}

Result<void> BenchFileWriter::Reserve(std::size_t bytes) {
    if (bytes <= Mapped)
        return {};
    if (::ftruncate(Fd, static_cast<off_t>(bytes)) != 0)
        return Failure{Quoted(FilePath) + " cannot grow to " + std::to_string(bytes) +
                       " bytes: " + std::strerror(errno) + "."};
    void* map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
    if (map == MAP_FAILED)
        return Failure{Quoted(FilePath) + " cannot be mapped: " + std::strerror(errno) + "."};
    if (Map != nullptr) {
        std::memcpy(map, Map, BenchLayout::HeaderBytes);
        ::munmap(Map, Mapped);
    } else {
        // Sequence 0: no wavefront yet, until the first Publish.
        std::memset(map, 0, BenchLayout::HeaderBytes);
        auto* m = static_cast<unsigned char*>(map);
        std::memcpy(m + BenchLayout::MagicAt, BenchLayout::Magic, sizeof BenchLayout::Magic);
        Store<std::uint32_t>(m, BenchLayout::VersionAt, BenchLayout::Version);
        Store<std::uint32_t>(m, BenchLayout::HeaderBytesAt, BenchLayout::HeaderBytes);
    }
    Map = static_cast<unsigned char*>(map);
    Mapped = bytes;
    return {};
}

Result<void> BenchFileWriter::Publish(const BenchWavefront& w) {
    using namespace BenchLayout;
    if (w.Size < 1 || w.Size > static_cast<int>(MaxSize) ||
        w.Micrometres.size() != std::size_t(w.Size) * std::size_t(w.Size))
        return Failure{"A bench wavefront of " + std::to_string(w.Size) +
                       " points across cannot be published."};
    if (Result<void> reserved = Reserve(FileBytes(w.Size)); !reserved)
        return reserved;
    std::atomic_ref<std::uint64_t> sequence(*reinterpret_cast<std::uint64_t*>(Map + SequenceAt));
    sequence.store(Next + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    Store<std::uint32_t>(Map, SizeAt, static_cast<std::uint32_t>(w.Size));
    Store<std::uint32_t>(Map, UnitsAt, WavefrontMicrometres);
    Store<double>(Map, StepAt, w.Step);
    Store<double>(Map, PupilDiameterAt, w.PupilDiameter);
    Store<double>(Map, PupilXAt, w.PupilX);
    Store<double>(Map, PupilYAt, w.PupilY);
    Store<std::uint32_t>(Map, PupilShapeAt, static_cast<std::uint32_t>(w.PupilShape));
    Store<std::uint32_t>(Map, WriterPidAt, static_cast<std::uint32_t>(::getpid()));
    std::memcpy(Map + HeaderBytes, w.Micrometres.data(), w.Micrometres.size() * sizeof(float));
    Next += 2;
    sequence.store(Next, std::memory_order_release);
    return {};
}

Result<BenchWavefront> BenchFileReader::Read() const {
    const std::string name = FilePath.string();
    const int fd = ::open(FilePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return Failure{Quoted(FilePath) + " does not exist: no zolt publishes its wavefront."};
        return Failure{Quoted(FilePath) + " cannot be opened: " + std::strerror(errno) + "."};
    }
    struct Closer {
        int Fd;
        ~Closer() { ::close(Fd); }
    } closer{fd};
    const std::size_t most = FileBytes(BenchLayout::MaxSize);
    std::vector<unsigned char> bytes;
    std::string last;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return Failure{Quoted(FilePath) + " cannot be examined: " + std::strerror(errno) + "."};
        if (const std::string problem = OwnerProblem(info); !problem.empty())
            return Failure{Quoted(FilePath) + problem + "."};
        const bool live = WriterHolds(fd);
        bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(info.st_size), most));
        const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
        if (got < 0)
            return Failure{Quoted(FilePath) + " cannot be read: " + std::strerror(errno) + "."};
        bytes.resize(static_cast<std::size_t>(got));
        const std::uint64_t before = SequenceOf(bytes);
        if (!live) {
            if (bytes.size() >= BenchLayout::HeaderBytes && before % 2 != 0)
                return Failure{Quoted(FilePath) +
                               " is stale: the zolt that wrote it ended half-way through "
                               "a frame (sequence " +
                               std::to_string(before) + ")."};
            Result<BenchWavefront> parsed = ParseBenchFile(bytes, name);
            if (!parsed)
                return parsed;
            return Failure{Quoted(FilePath) + " is stale: the zolt that wrote it (process " +
                           std::to_string(parsed->WriterPid) + ", sequence " + std::to_string(before) +
                           ") no longer runs."};
        }
        std::uint64_t after = 0;
        const bool again = ::pread(fd, &after, sizeof after, BenchLayout::SequenceAt) == sizeof after;
        if (again && after == before && before % 2 == 0) {
            Result<BenchWavefront> parsed = ParseBenchFile(bytes, name);
            if (parsed)
                return parsed;
            // Only a grid that outgrew the bytes read may come right: the file grew meanwhile.
            const std::uint32_t size = bytes.size() >= BenchLayout::HeaderBytes
                                           ? Load<std::uint32_t>(bytes, BenchLayout::SizeAt)
                                           : 0;
            if (size < 1 || size > BenchLayout::MaxSize || bytes.size() >= FileBytes(static_cast<int>(size)))
                return parsed;
            last = parsed.Error();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    if (!last.empty())
        return Failure{last};
    return Failure{Quoted(FilePath) + " holds no whole frame: zolt was writing sequence " +
                   std::to_string(SequenceOf(bytes)) + " during " + std::to_string(Attempts) +
                   " reads in a row."};
}
