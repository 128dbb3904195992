// LoopWindow: building the Loop window, running its buttons and showing the loop's status.
#include "ui/loop/LoopWindow.h"

#include "ui/display/EditCommit.h"
#include "ui/loop/LoopHistoryPlot.h"
#include "ui/loop/SensorImageView.h"
#include "ui/loop/SingularValuePlot.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

QPushButton* MakeButton(const char* name, const QString& text, const QString& tip, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    return button;
}

QLineEdit* MakeEdit(const char* name, const QString& tip, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setToolTip(tip);
    box->setMaximumWidth(70);
    return box;
}

QLabel* MakeLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QString Number(double value, int decimals) {
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QString("-");
}

QString PhaseText(LoopPhase phase) {
    switch (phase) {
    case LoopPhase::Open:
        return "Loop open";
    case LoopPhase::Calibrating:
        return "Calibrating";
    case LoopPhase::Closed:
        return "Loop closed";
    case LoopPhase::Optimising:
        return "Optimising";
    }
    return "Loop open";
}

QString Figures(const LoopControlStatus& status) {
    QString text = PhaseText(status.Phase);
    if (status.Phase == LoopPhase::Calibrating || status.Phase == LoopPhase::Optimising)
        text += QString(" (%1 %)").arg(std::lround(status.Progress * 100.0));
    text += QString::fromUtf8("; iteration %1; residual %2 \u00b5m RMS; Strehl %3")
                .arg(status.Iteration)
                .arg(Number(status.ResidualUm, 3))
                .arg(Number(status.Strehl, 3));
    if (status.Sensor == LoopSensorKind::FocalSpot)
        text += QString("; best metric %1").arg(Number(status.Metric, 4));
    text += status.CameraOpen ? "; camera open" : "; camera closed";
    if (status.Sensor == LoopSensorKind::ShackHartmann)
        text += status.HasReference ? "; reference taken" : "; no reference";
    text += status.Calibrated ? "; calibrated" : "; not calibrated";
    return text;
}

SensorImage ImageOf(const LoopPicture& picture, bool focalSpot) {
    SensorImage image;
    image.Frame = *picture.Frame;
    image.FocalSpot = focalSpot;
    const std::size_t count = picture.SubApertures.size();
    const auto at = [](const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : NAN; };
    for (std::size_t i = 0; i < count; ++i) {
        const LoopPicture::Box& b = picture.SubApertures[i];
        SensorImageBox box;
        box.X = b.X;
        box.Y = b.Y;
        box.Width = b.Width;
        box.Height = b.Height;
        box.ReferenceX = at(picture.ReferenceX, i);
        box.ReferenceY = at(picture.ReferenceY, i);
        box.MeasuredX = at(picture.MeasuredX, i);
        box.MeasuredY = at(picture.MeasuredY, i);
        // A box without both centroids has no arrow to draw: it counts as unlit.
        box.Lit = i < picture.Lit.size() && picture.Lit[i] && std::isfinite(box.ReferenceX) &&
                  std::isfinite(box.ReferenceY) && std::isfinite(box.MeasuredX) &&
                  std::isfinite(box.MeasuredY);
        image.Boxes.push_back(box);
    }
    image.ArrowFactor = SensorImageView::ArrowFactorFor(image.Boxes);
    return image;
}

} // namespace

LoopWindow::LoopWindow(std::unique_ptr<LoopCommands> loop, QWidget* parent)
    : QWidget(parent, Qt::Window), Commands(std::move(loop)), Loop(*Commands) {
    setObjectName("LoopWindow");
    setWindowTitle("Loop");
    setAttribute(Qt::WA_QuitOnClose, false);
    AskName = [this](const QString& initial) -> std::optional<QString> {
        bool ok = false;
        const QString name = QInputDialog::getText(
            this, "Save Flat", "Pattern file name (in the pattern folder):", QLineEdit::Normal, initial, &ok);
        if (!ok || name.trimmed().isEmpty())
            return std::nullopt;
        return name.trimmed();
    };
    AskFile = [this](bool save) -> std::optional<QString> {
        const QString filter = "Calibrations (*.calibration);;All files (*)";
        const QString path =
            save ? QFileDialog::getSaveFileName(this, "Save Calibration", "loop.calibration", filter)
                 : QFileDialog::getOpenFileName(this, "Load Calibration", QString(), filter);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    BuildControls();
    resize(1060, 720);
    PollTimer = new QTimer(this);
    PollTimer->setObjectName("loopPollTimer");
    PollTimer->setInterval(PollMs);
    connect(PollTimer, &QTimer::timeout, this, &LoopWindow::Refresh);
    Refresh();
}

LoopWindow::~LoopWindow() = default;

void LoopWindow::BuildControls() {
    ImageView = new SensorImageView(this);
    ImageView->setMinimumSize(360, 380);
    HistoryView = new LoopHistoryPlot(this);
    SingularView = new SingularValuePlot(this);

    SensorBox = new QComboBox(this);
    SensorBox->setObjectName("loopSensorBox");
    SensorBox->addItems({"Shack-Hartmann", "Focal spot (sensorless)"});
    SensorBox->setToolTip("What the camera sees: a lenslet array's spots, or the focal spot itself");
    connect(SensorBox, &QComboBox::activated, this, &LoopWindow::CommitSensor);
    CameraButton =
        MakeButton("loopOpenCameraButton", "Open camera", "Opens the camera through libpanx", this);
    ReferenceButton = MakeButton("loopReferenceButton", "Take reference",
                                 "Registers the sensor on the next frame (the mirror as it is now)", this);
    CalibrateButton = MakeButton(
        "loopCalibrateButton", "Calibrate",
        "Pokes each actuator (or Zernike mode) up and down about the bias and measures the response", this);
    BasisBox = new QComboBox(this);
    BasisBox->setObjectName("loopBasisBox");
    BasisBox->addItems({"Actuators", "Zernike modes"});
    BasisBox->setToolTip("What Calibrate pokes: each actuator, or each Zernike mode of [Loop] PokeModes");
    BasisBox->setCurrentIndex(Loop.Status().Basis == PokeBasis::Zernike ? 1 : 0);
    CloseButton =
        MakeButton("loopCloseButton", "Close loop", "Starts correcting from the present voltages", this);
    OpenButton =
        MakeButton("loopOpenButton", "Open loop", "Stops correcting; the mirror keeps its voltages", this);
    OptimiseButton = MakeButton("loopOptimiseButton", "Optimise",
                                "Sensorless: tries each mode at several amplitudes and keeps the best", this);
    SaveFlatButton = MakeButton("loopSaveFlatButton", "Save flat...",
                                "Saves the voltages of the last closed loop as a pattern", this);
    CancelButton = MakeButton("loopCancelButton", "Cancel",
                              "Stops the calibration; the mirror returns to its voltages", this);
    SaveCalibrationButton =
        MakeButton("loopSaveCalibrationButton", "Save calibration...",
                   "Writes the interaction matrix and what it was measured on to a file", this);
    LoadCalibrationButton = MakeButton("loopLoadCalibrationButton", "Load calibration...",
                                       "Reads a calibration made on this mirror, map and sensor", this);
    CompareButton =
        MakeButton("loopCompareButton", "Compare with model",
                   "Compares the measured interaction matrix with the one the surface model predicts", this);
    connect(SaveCalibrationButton, &QPushButton::clicked, this, &LoopWindow::SaveCalibrationClick);
    connect(LoadCalibrationButton, &QPushButton::clicked, this, &LoopWindow::LoadCalibrationClick);
    connect(CompareButton, &QPushButton::clicked, this, &LoopWindow::CompareClick);
    Progress = new QProgressBar(this);
    Progress->setObjectName("loopCalibrationProgress");
    Progress->setRange(0, 100);
    connect(CameraButton, &QPushButton::clicked, this, &LoopWindow::OpenCameraClick);
    connect(ReferenceButton, &QPushButton::clicked, this, &LoopWindow::TakeReferenceClick);
    connect(CalibrateButton, &QPushButton::clicked, this, &LoopWindow::CalibrateClick);
    connect(CloseButton, &QPushButton::clicked, this, &LoopWindow::CloseLoopClick);
    connect(OpenButton, &QPushButton::clicked, this, &LoopWindow::OpenLoopClick);
    connect(OptimiseButton, &QPushButton::clicked, this, &LoopWindow::OptimiseClick);
    connect(SaveFlatButton, &QPushButton::clicked, this, &LoopWindow::SaveFlatClick);
    connect(CancelButton, &QPushButton::clicked, this, &LoopWindow::CancelClick);

    GainBox = MakeEdit("loopGainEdit", "Integrator gain, 0 to 1 (applies at once)", this);
    LeakBox = MakeEdit("loopLeakEdit", "Integrator leak, 0 to 1 (applies at once)", this);
    ModesBox = MakeEdit("loopModesKeptEdit", "Singular modes the control matrix keeps (0: all)", this);
    ConnectEditCommit(GainBox, this, [this] {
        CommitNumber(GainBox, "The gain", [this](double v) { return Loop.SetGain(v); });
    });
    ConnectEditCommit(LeakBox, this, [this] {
        CommitNumber(LeakBox, "The leak", [this](double v) { return Loop.SetLeak(v); });
    });
    ConnectEditCommit(ModesBox, this, [this] {
        CommitNumber(ModesBox, "The modes kept", [this](double v) -> Result<void> {
            if (v != std::floor(v))
                return Failure{"The modes kept must be a whole number (0: all)."};
            return Loop.SetModesKept(static_cast<int>(v));
        });
    });

    FiguresLabel = MakeLabel("loopFiguresLabel", "", this);
    StatusLabel = MakeLabel("loopStatusLabel", "", this);
    StatusLabel->setWordWrap(true);
    StatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{SensorBox, CameraButton, ReferenceButton, BasisBox, CalibrateButton,
                                         CloseButton, OpenButton, OptimiseButton, SaveFlatButton})
        buttons->addWidget(w);
    buttons->addStretch();
    auto* settings = new QHBoxLayout;
    settings->addWidget(MakeLabel("loopGainLabel", "Gain", this));
    settings->addWidget(GainBox);
    settings->addWidget(MakeLabel("loopLeakLabel", "Leak", this));
    settings->addWidget(LeakBox);
    settings->addWidget(MakeLabel("loopModesKeptLabel", "Modes kept", this));
    settings->addWidget(ModesBox);
    settings->addSpacing(12);
    for (QWidget* w :
         std::initializer_list<QWidget*>{SaveCalibrationButton, LoadCalibrationButton, CompareButton})
        settings->addWidget(w);
    settings->addStretch(1);
    Progress->setMinimumWidth(240);
    settings->addWidget(Progress, 1);
    settings->addWidget(CancelButton);

    auto* plots = new QVBoxLayout;
    plots->addWidget(HistoryView, 3);
    plots->addWidget(SingularView, 2);
    auto* views = new QHBoxLayout;
    views->addWidget(ImageView, 1);
    views->addLayout(plots, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(views, 1);
    layout->addLayout(buttons);
    layout->addLayout(settings);
    layout->addWidget(FiguresLabel);
    layout->addWidget(StatusLabel);
}

void LoopWindow::SetFileAsker(std::function<std::optional<QString>(bool)> ask) {
    AskFile = std::move(ask);
}

void LoopWindow::SetNameAsker(std::function<std::optional<QString>(const QString&)> ask) {
    AskName = std::move(ask);
}

QString LoopWindow::StatusText() const {
    return StatusLabel->text();
}

void LoopWindow::Refresh() {
    const LoopControlStatus status = Loop.Status();
    ShowStatus(status);
    ShowPicture(status);
    EnableFor(status);
    Last = status;
}

void LoopWindow::ShowStatus(const LoopControlStatus& status) {
    FiguresLabel->setText(Figures(status));
    // The window's own message stays until the loop has something new to say.
    if (!OwnMessage || status.Reason != ReasonSeen) {
        OwnMessage = false;
        StatusLabel->setText(QString::fromStdString(status.Reason));
    }
    const bool working = status.Phase == LoopPhase::Calibrating || status.Phase == LoopPhase::Optimising;
    Progress->setVisible(working);
    CancelButton->setVisible(working);
    Progress->setValue(static_cast<int>(std::lround(std::clamp(status.Progress, 0.0, 1.0) * 100.0)));
    for (QLineEdit* box : {GainBox, LeakBox, ModesBox})
        ShowSetting(box, SettingText(box, status));
    {
        const QSignalBlocker block(SensorBox);
        SensorBox->setCurrentIndex(status.Sensor == LoopSensorKind::FocalSpot ? 1 : 0);
    }
    std::vector<LoopHistoryPoint> points;
    points.reserve(status.History.size());
    for (const LoopPoint& p : status.History)
        points.push_back({static_cast<long long>(p.Iteration), p.ResidualRmsUm, p.Strehl});
    if (status.History.size() != Last.History.size() || status.Iteration != Last.Iteration ||
        HistoryView->Shown().empty() != points.empty())
        HistoryView->Show(std::move(points));
    const int kept = status.ModesKept > 0 ? status.ModesKept : static_cast<int>(status.SingularValues.size());
    if (status.SingularValues != SingularView->Values() || kept != SingularView->Kept())
        SingularView->Show(status.SingularValues, kept);
}

void LoopWindow::ShowPicture(const LoopControlStatus& status) {
    const LoopPicture picture = Loop.Picture();
    if (picture.Frame == FrameShown)
        return;
    FrameShown = picture.Frame;
    if (!picture.Frame) {
        ImageView->Show({});
        return;
    }
    ImageView->Show(ImageOf(picture, status.Sensor == LoopSensorKind::FocalSpot));
}

void LoopWindow::EnableFor(const LoopControlStatus& status) {
    const bool open = status.Phase == LoopPhase::Open;
    SensorBox->setEnabled(open);
    CameraButton->setEnabled(open);
    CameraButton->setText(status.CameraOpen ? "Close camera" : "Open camera");
    ReferenceButton->setEnabled(open && status.CameraOpen);
    // Calibrate stays enabled while the loop is open: what else it needs (the camera, a reference,
    // a mirror) the loop says in its own words when it cannot start.
    CalibrateButton->setEnabled(open && status.Sensor == LoopSensorKind::ShackHartmann);
    BasisBox->setEnabled(CalibrateButton->isEnabled());
    CloseButton->setEnabled(open && status.Calibrated && status.Sensor == LoopSensorKind::ShackHartmann);
    OpenButton->setEnabled(status.Phase == LoopPhase::Closed);
    OptimiseButton->setEnabled(open && status.Sensor == LoopSensorKind::FocalSpot);
    SaveFlatButton->setEnabled(open && Loop.HasFlat());
    SaveCalibrationButton->setEnabled(open && status.Calibrated);
    LoadCalibrationButton->setEnabled(open);
    CompareButton->setEnabled(open && status.Calibrated && status.Sensor == LoopSensorKind::ShackHartmann);
}

QString LoopWindow::SettingText(const QLineEdit* box, const LoopControlStatus& status) const {
    if (box == GainBox)
        return QString::number(status.Gain, 'g', 4);
    if (box == LeakBox)
        return QString::number(status.Leak, 'g', 4);
    return QString::number(status.ModesKept);
}

void LoopWindow::ShowSetting(QLineEdit* box, const QString& text) {
    // An edit under way is the operator's; it is not overwritten.
    if (box->hasFocus() || box->isModified() || box->text() == text)
        return;
    box->setText(text);
}

void LoopWindow::Say(const QString& text) {
    OwnMessage = true;
    ReasonSeen = Loop.Status().Reason;
    StatusLabel->setText(text);
}

void LoopWindow::Report(const Result<void>& result) {
    if (!result)
        Say(QString::fromStdString(result.Error()));
    Refresh();
}

void LoopWindow::CommitNumber(QLineEdit* box, const char* what,
                              const std::function<Result<void>(double)>& apply) {
    bool ok = false;
    const double value = box->text().trimmed().toDouble(&ok);
    Result<void> result = ok ? apply(value) : Result<void>(Failure{std::string(what) + " must be a number."});
    // The box shows the value the loop works with: the new one, or the old one when refused.
    box->setModified(false);
    Report(result);
    box->setText(SettingText(box, Last));
}

void LoopWindow::CommitSensor(int index) {
    Report(Loop.SetSensor(index == 1 ? LoopSensorKind::FocalSpot : LoopSensorKind::ShackHartmann));
}

void LoopWindow::OpenCameraClick() {
    if (Loop.Status().CameraOpen) {
        Loop.CloseCamera();
        Refresh();
        return;
    }
    Report(Loop.OpenCamera());
}

void LoopWindow::TakeReferenceClick() {
    Report(Loop.TakeReference());
}

void LoopWindow::CalibrateClick() {
    Report(Loop.Calibrate(BasisBox->currentIndex() == 1 ? PokeBasis::Zernike : PokeBasis::Actuators));
}

void LoopWindow::CancelClick() {
    if (Loop.Status().Phase == LoopPhase::Optimising)
        Loop.OpenLoop();
    else
        Loop.CancelCalibration();
    Refresh();
}

void LoopWindow::CloseLoopClick() {
    Report(Loop.CloseLoop());
}

void LoopWindow::OpenLoopClick() {
    Loop.OpenLoop();
    Refresh();
}

void LoopWindow::OptimiseClick() {
    Report(Loop.Optimise());
}

void LoopWindow::SaveFlatClick() {
    if (const std::optional<QString> name = AskName("loop-flat.pat"))
        SaveFlatAs(*name);
}

void LoopWindow::SaveFlatAs(const QString& fileName) {
    const Result<std::filesystem::path> saved = Loop.SaveFlat(fileName.toStdString());
    if (saved)
        Say(QString("Flat saved as %1").arg(QString::fromStdString(saved->string())));
    else
        Say(QString::fromStdString(saved.Error()));
    Refresh();
}

void LoopWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Refresh();
    PollTimer->start();
}

void LoopWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    PollTimer->stop();
}

void LoopWindow::closeEvent(QCloseEvent* event) {
    // The window lives as long as the program; closing hides it and the loop goes on.
    event->accept();
    hide();
}

void LoopWindow::SaveCalibrationClick() {
    if (const std::optional<QString> path = AskFile(true))
        SaveCalibrationTo(*path);
}

void LoopWindow::LoadCalibrationClick() {
    if (const std::optional<QString> path = AskFile(false))
        LoadCalibrationFrom(*path);
}

void LoopWindow::SaveCalibrationTo(const QString& path) {
    const Result<void> saved = Loop.SaveCalibration(path.toStdString());
    Say(saved ? QString("Calibration saved as %1").arg(path) : QString::fromStdString(saved.Error()));
    Refresh();
}

void LoopWindow::LoadCalibrationFrom(const QString& path) {
    const Result<void> loaded = Loop.LoadCalibration(path.toStdString());
    Say(loaded ? QString("Calibration loaded from %1").arg(path) : QString::fromStdString(loaded.Error()));
    Refresh();
}

void LoopWindow::CompareClick() {
    const Result<LoopModelComparison> compared = Loop.CompareModel();
    if (!compared) {
        Say(QString::fromStdString(compared.Error()));
    } else {
        const LoopModelComparison& c = *compared;
        Say(QString("Measured against the surface model: the matrices differ by %1 % of the model's; "
                    "column correlation median %2, least %3 (actuator %4)")
                .arg(c.RelativeDifference * 100.0, 0, 'f', 1)
                .arg(c.MedianCorrelation, 0, 'f', 3)
                .arg(c.MinimumCorrelation, 0, 'f', 3)
                .arg(c.WorstActuator + 1));
    }
    Refresh();
}
