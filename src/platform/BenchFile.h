// BenchFile: the wavefront zolt publishes for the simulated camera, its layout, writer and reader.
#pragma once

#include "platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The layout (docs/bench-file.md): a 128-byte header, then Size x Size float32 values, row-major,
// little-endian as the machine is. Row r lies at y = (r + 0.5 - Size/2) * Step, column c at
// x = (c + 0.5 - Size/2) * Step (metres, the mirror description's axes); NaN outside the aperture.
namespace BenchLayout {
inline constexpr char Magic[8] = {'Z', 'O', 'L', 'T', 'B', 'N', 'C', 'H'};
inline constexpr std::uint32_t Version = 1;
inline constexpr std::size_t HeaderBytes = 128;
inline constexpr std::size_t MagicAt = 0;
inline constexpr std::size_t VersionAt = 8;
inline constexpr std::size_t HeaderBytesAt = 12;
inline constexpr std::size_t SequenceAt = 16; // odd while a frame is being written
inline constexpr std::size_t SizeAt = 24;
inline constexpr std::size_t UnitsAt = 28;
inline constexpr std::size_t StepAt = 32;
inline constexpr std::size_t PupilDiameterAt = 40;
inline constexpr std::size_t PupilXAt = 48;
inline constexpr std::size_t PupilYAt = 56;
inline constexpr std::size_t PupilShapeAt = 64;
inline constexpr std::size_t WriterPidAt = 68;
inline constexpr std::size_t MaxSize = 1024;
// The only unit of the values so far: micrometres of wavefront (optical path difference).
inline constexpr std::uint32_t WavefrontMicrometres = 1;
} // namespace BenchLayout

enum class BenchPupilShape : std::uint32_t { Disk = 0, Square = 1 };

// One published wavefront.
struct BenchWavefront {
    int Size = 0;
    double Step = 0.0;          // metres between grid points
    double PupilDiameter = 0.0; // metres (the side of a square pupil)
    double PupilX = 0.0, PupilY = 0.0;
    BenchPupilShape PupilShape = BenchPupilShape::Disk;
    std::vector<float> Micrometres; // Size x Size, NaN outside the aperture
    std::uint64_t Sequence = 0;     // as read; the writer sets it
    std::uint32_t WriterPid = 0;    // as read
};

// $XDG_RUNTIME_DIR/zolt-bench, or /tmp/zolt-bench-<uid> without one.
std::filesystem::path DefaultBenchFilePath();

// Checks bytes (a whole file as read) and takes the wavefront out. Never reads past the span.
// The sequence number is only reported; whether it is current is the reader's business.
Result<BenchWavefront> ParseBenchFile(std::span<const unsigned char> bytes, const std::string& name);

// Owns the file while zolt runs: created with mode 0600, held with an exclusive flock (which
// the kernel releases when the process ends, crash included), mapped shared, removed on
// destruction. Publish writes a seqlock frame: the sequence turns odd, the header and grid are
// stored, the sequence turns even. Not thread-safe: one thread publishes.
class BenchFileWriter {
public:
    static Result<std::unique_ptr<BenchFileWriter>> Open(const std::filesystem::path& path);
    ~BenchFileWriter();
    BenchFileWriter(const BenchFileWriter&) = delete;
    BenchFileWriter& operator=(const BenchFileWriter&) = delete;

    // Grows the file when the grid is larger than any before (it never shrinks, so a reader's
    // view stays inside the file).
    Result<void> Publish(const BenchWavefront& wavefront);
    std::uint64_t Sequence() const { return Next; }
    const std::filesystem::path& Path() const { return FilePath; }

private:
    BenchFileWriter(std::filesystem::path path, int fd);
    Result<void> Reserve(std::size_t bytes);

    std::filesystem::path FilePath;
    int Fd = -1;
    unsigned char* Map = nullptr;
    std::size_t Mapped = 0;
    std::uint64_t Next = 0; // the last even sequence written
};

// Reads the newest whole frame. Refuses, with a text naming the file: a missing file, one that
// is not a regular file of this user, a corrupt header or a grid that does not fit, and a stale
// file (no zolt holds it: it crashed, half-way through a frame or after one).
class BenchFileReader {
public:
    explicit BenchFileReader(std::filesystem::path path) : FilePath(std::move(path)) {}
    Result<BenchWavefront> Read() const;
    const std::filesystem::path& Path() const { return FilePath; }

    // Reads of a frame being written before the reader gives up.
    static constexpr int Attempts = 64;

private:
    std::filesystem::path FilePath;
};
