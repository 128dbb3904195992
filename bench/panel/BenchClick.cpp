// Benchmarks: a click on an actuator of a 1000-actuator mirror until the new code is at the
// simulated driver, through the core and through the main window's panel.
#include "RecordedNotices.h"
#include "app/MirrorDisplayControl.h"
#include "devices/MirrorInfo.h"
#include "model/PixelArithmetic.h"
#include "model/TActuatorPlot.h"
#include "output/ZOLToutputThread.h"
#include "platform/Notices.h"
#include "platform/UsbBackend.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "shaping/ControlGroups.h"
#include "support/BenchMirror.h"
#include "support/BenchWindowParts.h"
#include "ui/display/DisplayPaintBox.h"
#include "ui/display/MirrorDisplayPanel.h"

#include <QApplication>
#include <QMouseEvent>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int Actuators = BenchActuators;
constexpr int Step = 10;

// A device folder with a 1000-channel AX driver: one channel per actuator.
std::filesystem::path DeviceFolder() {
    static const std::filesystem::path folder = [] {
        const auto dir = MakeBenchFolder("bench_click");
        WriteBenchDriver(dir, Actuators);
        return dir;
    }();
    return folder;
}

// The main window's parts after loading the mirror with a one-to-one map and groups.
struct MainWindowParts : BenchWindowParts {
    MainWindowParts()
        : BenchWindowParts(DeviceFolder()),
          Control(std::make_unique<MirrorDisplayControl>(Mirror, Plot, *Groups, Output.get())) {
        Control->SetVoltageStep(Step);
    }

    std::unique_ptr<MirrorDisplayControl> Control;
};

// The code the driver must hold for an actuator at volts.
int CodeFor(const MainWindowParts& parts, int volts) {
    return static_cast<int>(static_cast<float>(volts) * parts.Output->Driver().CodesPerVolt);
}

// The outermost actuator (the hit test looks at every slot before it) of a 435 x 459 panel's field.
constexpr int Target = Actuators - 1;

void BM_ClickCore(benchmark::State& state) {
    MainWindowParts parts;
    const int width = 388;
    const int height = 445;
    double scale = 0.0;
    parts.Control->FieldScale(width, height, scale);
    const TActuatorInfo& shape = parts.Plot.Shape(Target);
    const int x = Half(width) + Near(scale * shape.X);
    const int y = Half(height) + Near(scale * shape.Y);
    bool up = true;
    for (auto _ : state) {
        // Mouse-up: scale, hit test, click (left raises, right lowers: every click changes the code).
        parts.Control->FieldScale(width, height, scale);
        const int element = parts.Control->HitTestField(width, height, scale, x, y);
        parts.Control->ClickDisplayElement(element, up ? ClickLeft : ClickRight);
        if (parts.Port->AXCode(Target) != CodeFor(parts, up ? Step : 0)) {
            state.SkipWithError("the driver does not hold the clicked actuator's new code");
            break;
        }
        up = !up;
    }
}
BENCHMARK(BM_ClickCore)->Unit(benchmark::kMillisecond);

// The same click as a mouse press and release on the panel's field, with the repaint of the
// field at once that the release handler does.
void BM_ClickPanel(benchmark::State& state) {
    MainWindowParts parts;
    MirrorDisplayPanel panel(*parts.Control);
    panel.show();
    QApplication::processEvents();
    DisplayPaintBox* field = panel.PlotBox();
    double scale = 0.0;
    parts.Control->FieldScale(field->width(), field->height(), scale);
    const TActuatorInfo& shape = parts.Plot.Shape(Target);
    const QPointF at(Half(field->width()) + Near(scale * shape.X),
                     Half(field->height()) + Near(scale * shape.Y));
    bool up = true;
    for (auto _ : state) {
        const Qt::MouseButton button = up ? Qt::LeftButton : Qt::RightButton;
        QMouseEvent press(QEvent::MouseButtonPress, at, field->mapToGlobal(at), button, button,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, field->mapToGlobal(at), button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(field, &press);
        QApplication::sendEvent(field, &release);
        if (parts.Port->AXCode(Target) != CodeFor(parts, up ? Step : 0)) {
            state.SkipWithError("the driver does not hold the clicked actuator's new code");
            break;
        }
        up = !up;
    }
}
BENCHMARK(BM_ClickPanel)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunBenchmarks(argc, argv, DeviceFolder);
}
