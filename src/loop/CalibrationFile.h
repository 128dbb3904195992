// CalibrationFile: reading and writing a calibration as the text file docs/calibration-file.md describes.
#pragma once

#include "loop/Calibration.h"
#include "platform/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

class CalibrationFile {
public:
    // The first line of every calibration file, and the version this program writes and reads.
    static constexpr std::string_view FormatName = "zolt-calibration";
    static constexpr int Version = 1;
    // Larger files are refused unread.
    static constexpr std::uintmax_t MaxBytes = 256u << 20;

    // Reads the file made for the present set-up (LoopMirror::Setup() and
    // WavefrontSensor::Geometry()). Every refusal names the file: "<path> is not a calibration
    // file", "<path> has version 2; this program reads version 1", "<path> is truncated: ...",
    // "<path> is corrupt at line 7: ...", "<path> was calibrated for <their setup>, not
    // <present setup>", "<path> was calibrated with the sensor <their geometry>, not <present>".
    static Result<Calibration> Read(const std::filesystem::path& path, const std::string& setup,
                                    const std::string& geometry);
    // The same from text already read; name stands for the file in the messages.
    static Result<Calibration> Parse(std::string_view text, const std::string& name, const std::string& setup,
                                     const std::string& geometry);
    // The text of the file: every number with 17 significant digits, so that it reads back to
    // the same doubles.
    static std::string Format(const Calibration& calibration);
    // Replaces the file atomically; fails with "Could not save the calibration: <what failed,
    // the path and the system's text>", or "Could not save <path>: ..." for a set-up line with a
    // line break.
    static Result<void> Write(const std::filesystem::path& path, const Calibration& calibration);
};
