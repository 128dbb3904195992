// CalibrationFile: the calibration file's writer and its strict, line-by-line reader.
#include "loop/CalibrationFile.h"

#include "platform/AtomicSave.h"
#include "platform/RegularFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string Short(std::string_view text) {
    constexpr std::size_t most = 60;
    return text.size() <= most ? std::string(text) : std::string(text.substr(0, most)) + "...";
}

// The text in double quotes, cut short (built by appending: GCC 12 warns falsely about
// prepending to a temporary string).
std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    quoted += Short(text);
    quoted += '"';
    return quoted;
}

const char* BasisName(PokeBasis basis) {
    return basis == PokeBasis::Zernike ? "zernike" : "actuators";
}

// Walks the text line by line and turns each line into what it must hold, with the message
// that names the file and the line when it does not.
class Reader {
public:
    Reader(std::string_view text, const std::string& name) : Text(text), Name(name) {}

    const std::string& FileName() const { return Name; }
    int LineNumber() const { return Line; }
    bool AtEnd() const { return Position >= Text.size(); }

    // The next line without its line break (and a carriage return before it).
    std::string_view Next() {
        const std::size_t end = Text.find('\n', Position);
        std::string_view line =
            Text.substr(Position, end == std::string_view::npos ? std::string_view::npos : end - Position);
        Position = end == std::string_view::npos ? Text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ++Line;
        return line;
    }

    // The rest of a line that must start with keyword and a space (or be the keyword alone).
    Result<std::string_view> Keyed(std::string_view keyword, std::string_view shape) {
        if (AtEnd())
            return Failure{Name + " is truncated: it ends before the " + std::string(keyword) + " line"};
        const std::string_view line = Next();
        if (line == keyword)
            return std::string_view{};
        if (line.size() > keyword.size() && line.substr(0, keyword.size()) == keyword &&
            line[keyword.size()] == ' ')
            return line.substr(keyword.size() + 1);
        return Corrupt("expected \"" + std::string(keyword) + " " + std::string(shape) + "\", found \"" +
                       Short(line) + "\"");
    }

    // count numbers after keyword, each finite.
    Result<std::vector<double>> Numbers(std::string_view keyword, std::size_t count) {
        const Result<std::string_view> rest = Keyed(keyword, "<numbers>");
        if (!rest)
            return Failure{rest.Error()};
        std::vector<double> values;
        values.reserve(count);
        std::string_view text = *rest;
        while (true) {
            while (!text.empty() && text.front() == ' ')
                text.remove_prefix(1);
            if (text.empty())
                break;
            const std::size_t space = text.find(' ');
            const std::string_view word = text.substr(0, space);
            double value = 0.0;
            const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
            if (ec == std::errc::result_out_of_range)
                return Corrupt(Quoted(word) + " is out of range");
            if (ec != std::errc() || end != word.data() + word.size())
                return Corrupt(Quoted(word) + " is not a number");
            if (!std::isfinite(value))
                return Corrupt(Quoted(word) + " is not a finite number");
            if (values.size() == count)
                return Corrupt("the counts give " + std::to_string(count) + " values, the line has more");
            values.push_back(value);
            text.remove_prefix(word.size());
        }
        if (values.size() != count)
            return Corrupt("the counts give " + std::to_string(count) + " values, the line has " +
                           std::to_string(values.size()));
        return values;
    }

    Result<long long> Whole(std::string_view word) {
        long long value = 0;
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (ec != std::errc() || end != word.data() + word.size() || word.empty())
            return Corrupt(Quoted(word) + " is not a whole number");
        return value;
    }

    Failure Corrupt(const std::string& what) const {
        return Failure{Name + " is corrupt at line " + std::to_string(Line) + ": " + what};
    }

private:
    std::string_view Text;
    std::string Name;
    std::size_t Position = 0;
    int Line = 0;
};

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(' ', start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start)
            words.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return words;
}

} // namespace

Result<Calibration> CalibrationFile::Parse(std::string_view text, const std::string& name,
                                           const std::string& setup, const std::string& geometry) {
    Reader reader(text, name);
    const std::string format(FormatName);
    const std::string_view first = reader.AtEnd() ? std::string_view{} : reader.Next();
    if (first.substr(0, format.size()) != format ||
        (first.size() > format.size() && first[format.size()] != ' '))
        return Failure{name + " is not a calibration file"};
    const std::string_view version = first.size() > format.size() ? first.substr(format.size() + 1) : "";
    if (version != std::to_string(Version)) {
        const Result<long long> number = reader.Whole(version);
        if (!number)
            return Failure{number.Error()};
        return Failure{name + " has version " + std::string(version) + "; this program reads version " +
                       std::to_string(Version)};
    }

    Calibration calibration;
    const Result<std::string_view> theirSetup = reader.Keyed("Setup", "<mirror set-up>");
    if (!theirSetup)
        return Failure{theirSetup.Error()};
    calibration.Setup = std::string(*theirSetup);
    if (calibration.Setup != setup)
        return Failure{name + " was calibrated for " + calibration.Setup + ", not " + setup};
    const Result<std::string_view> theirGeometry = reader.Keyed("Geometry", "<sensor geometry>");
    if (!theirGeometry)
        return Failure{theirGeometry.Error()};
    calibration.Geometry = std::string(*theirGeometry);
    if (calibration.Geometry != geometry)
        return Failure{name + " was calibrated with the sensor " + calibration.Geometry + ", not " +
                       geometry};

    const Result<std::vector<double>> bias = reader.Numbers("Bias", 1);
    if (!bias)
        return Failure{bias.Error()};
    const Result<std::vector<double>> poke = reader.Numbers("Poke", 1);
    if (!poke)
        return Failure{poke.Error()};
    calibration.BiasVolts = (*bias)[0];
    calibration.PokeVolts = (*poke)[0];
    if (!(calibration.BiasVolts > 0.0 && calibration.PokeVolts > 0.0))
        return reader.Corrupt("the bias and the poke must be above 0 V");

    const Result<std::string_view> basis = reader.Keyed("Basis", "actuators|zernike");
    if (!basis)
        return Failure{basis.Error()};
    if (*basis == "actuators")
        calibration.Basis = PokeBasis::Actuators;
    else if (*basis == "zernike")
        calibration.Basis = PokeBasis::Zernike;
    else
        return reader.Corrupt("the basis \"" + Short(*basis) + "\" is neither actuators nor zernike");

    const Result<std::string_view> countLine = reader.Keyed("Counts", "<actuators> <commands> <signals>");
    if (!countLine)
        return Failure{countLine.Error()};
    const std::vector<std::string_view> words = Words(*countLine);
    if (words.size() != 3)
        return reader.Corrupt("the counts need 3 numbers: actuators, commands, signals");
    long long counts[3] = {};
    for (int i = 0; i < 3; ++i) {
        const Result<long long> count = reader.Whole(words[static_cast<std::size_t>(i)]);
        if (!count)
            return Failure{count.Error()};
        counts[i] = *count;
    }
    const long long actuators = counts[0], commands = counts[1], signals = counts[2];
    const std::string countText = std::to_string(actuators) + " actuators, " + std::to_string(commands) +
                                  " commands, " + std::to_string(signals) + " signals";
    if (actuators < 1 || commands < 1 || signals < 1)
        return Failure{name + " has counts that do not fit: " + countText};
    if (calibration.Basis == PokeBasis::Actuators && commands != actuators)
        return Failure{name + " has counts that do not fit: " + countText +
                       " (the actuator basis has one command per actuator)"};
    // Every value takes two characters at least, so larger counts cannot be in the text at all
    // (and are refused before anything is allocated for them).
    const long long room = static_cast<long long>(text.size() / 2);
    const long long modeValues = calibration.Basis == PokeBasis::Zernike ? actuators : 0;
    if (actuators > room || commands > room || signals > room || commands * (signals + modeValues) > room)
        return Failure{name + " is truncated: " + countText + " do not fit in its " +
                       std::to_string(text.size()) + " bytes"};
    calibration.Actuators = static_cast<int>(actuators);

    const Result<std::string_view> keptLine = reader.Keyed("ModesKept", "<count>");
    if (!keptLine)
        return Failure{keptLine.Error()};
    const Result<long long> kept = reader.Whole(*keptLine);
    if (!kept)
        return Failure{kept.Error()};
    if (*kept < 0 || *kept > commands)
        return reader.Corrupt("modes kept " + std::to_string(*kept) + " is not 0 (all) up to the " +
                              std::to_string(commands) + " commands");
    calibration.ModesKept = static_cast<int>(*kept);

    const Eigen::Index a = static_cast<Eigen::Index>(actuators), c = static_cast<Eigen::Index>(commands),
                       s = static_cast<Eigen::Index>(signals);
    if (calibration.Basis == PokeBasis::Zernike) {
        calibration.CommandBasis.resize(a, c);
        for (Eigen::Index k = 0; k < c; ++k) {
            const Result<std::vector<double>> mode = reader.Numbers("Mode", static_cast<std::size_t>(a));
            if (!mode)
                return Failure{mode.Error()};
            calibration.CommandBasis.col(k) = Eigen::Map<const Eigen::VectorXd>(mode->data(), a);
            if (calibration.CommandBasis.col(k).cwiseAbs().maxCoeff() == 0.0)
                return reader.Corrupt("mode " + std::to_string(k) + " moves no actuator");
        }
    }
    calibration.Interaction.resize(s, c);
    for (Eigen::Index row = 0; row < s; ++row) {
        const Result<std::vector<double>> values = reader.Numbers("Row", static_cast<std::size_t>(c));
        if (!values)
            return Failure{values.Error()};
        calibration.Interaction.row(row) = Eigen::Map<const Eigen::RowVectorXd>(values->data(), c);
    }
    const Result<std::vector<double>> singular =
        reader.Numbers("Singular", static_cast<std::size_t>(std::min(s, c)));
    if (!singular)
        return Failure{singular.Error()};
    for (std::size_t i = 0; i < singular->size(); ++i)
        if ((*singular)[i] < 0.0 || (i > 0 && (*singular)[i] > (*singular)[i - 1]))
            return reader.Corrupt("the singular values must be 0 or more, largest first");
    calibration.SingularValues = Eigen::Map<const Eigen::VectorXd>(singular->data(), std::min(s, c));
    const Result<std::string_view> end = reader.Keyed("End", "");
    if (!end)
        return Failure{end.Error()};
    if (!end->empty())
        return reader.Corrupt("the End line holds \"" + Short(*end) + "\"");
    while (!reader.AtEnd())
        if (!reader.Next().empty())
            return reader.Corrupt("text after the End line");
    // Made last, so that a file whose counts its text does not bear out allocates no more.
    if (calibration.Basis == PokeBasis::Actuators)
        calibration.CommandBasis = Eigen::MatrixXd::Identity(a, c);
    return calibration;
}

Result<Calibration> CalibrationFile::Read(const std::filesystem::path& path, const std::string& setup,
                                          const std::string& geometry) {
    FileError error;
    const std::optional<std::string> text = RegularFile::ReadAll(path, MaxBytes, &error);
    if (!text) {
        switch (error.What) {
        case FileError::Missing:
            return Failure{path.string() + " does not exist"};
        case FileError::TooLarge:
            return Failure{path.string() + " is too large for a calibration file (" +
                           std::to_string(error.Size) + " bytes)"};
        case FileError::Unreadable:
            break;
        }
        return Failure{"Could not read " + path.string() + ": " + error.Reason};
    }
    return Parse(*text, path.string(), setup, geometry);
}

std::string CalibrationFile::Format(const Calibration& calibration) {
    std::string text;
    auto numbers = [&](const char* keyword, auto&& values, Eigen::Index count) {
        text += keyword;
        for (Eigen::Index i = 0; i < count; ++i) {
            text += ' ';
            text += Number(values(i));
        }
        text += '\n';
    };
    text += std::string(FormatName) + ' ' + std::to_string(Version) + '\n';
    text += "Setup " + calibration.Setup + '\n';
    text += "Geometry " + calibration.Geometry + '\n';
    text += "Bias " + Number(calibration.BiasVolts) + '\n';
    text += "Poke " + Number(calibration.PokeVolts) + '\n';
    text += std::string("Basis ") + BasisName(calibration.Basis) + '\n';
    text += "Counts " + std::to_string(calibration.Actuators) + ' ' + std::to_string(calibration.Commands()) +
            ' ' + std::to_string(calibration.Signals()) + '\n';
    text += "ModesKept " + std::to_string(calibration.ModesKept) + '\n';
    if (calibration.Basis == PokeBasis::Zernike)
        for (Eigen::Index k = 0; k < calibration.CommandBasis.cols(); ++k)
            numbers("Mode", calibration.CommandBasis.col(k), calibration.CommandBasis.rows());
    for (Eigen::Index row = 0; row < calibration.Interaction.rows(); ++row)
        numbers("Row", calibration.Interaction.row(row), calibration.Interaction.cols());
    numbers("Singular", calibration.SingularValues, calibration.SingularValues.size());
    text += "End\n";
    return text;
}

Result<void> CalibrationFile::Write(const std::filesystem::path& path, const Calibration& calibration) {
    if (calibration.Setup.find_first_of("\r\n") != std::string::npos ||
        calibration.Geometry.find_first_of("\r\n") != std::string::npos)
        return Failure{"Could not save " + path.string() +
                       ": the set-up or the sensor geometry holds a line break"};
    std::string error;
    if (!SaveAtomically(path, Format(calibration), &error))
        return Failure{"Could not save the calibration: " + error};
    return {};
}
