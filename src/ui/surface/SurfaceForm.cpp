// SurfaceForm: building the surface window and taking the worker's results.
#include "ui/surface/SurfaceForm.h"

#include "painting/SurfacePicture.h"
#include "ui/surface/SurfacePaintBox.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressDialog>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr double Micrometre = 1e6;

QLabel* MakeLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QString Micrometres(const char* what, double metres) {
    return QString::fromUtf8("%1 %2 \u00b5m").arg(what).arg(metres * Micrometre, 0, 'f', 3);
}

} // namespace

SurfaceForm::SurfaceForm(const MirrorInfo& mirror, TActuatorPlot& plot, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName("SurfaceForm");
    setWindowTitle("Surface");
    setAttribute(Qt::WA_QuitOnClose, false);

    MapBox = new SurfacePaintBox(
        "SurfaceMapBox", [this](QPainter& p, const QRect& r) { DrawSurfaceView(p, r, Frame.get()); }, this);
    MapBox->setMinimumSize(260, 220);
    MapBox->setToolTip("Predicted deflection towards the electrodes");
    ChartBox = new SurfacePaintBox(
        "SurfaceZernikeChart",
        [this](QPainter& p, const QRect& r) {
            std::array<double, ZernikeTermCount> um{};
            if (Frame)
                for (int k = 0; k < ZernikeTermCount; ++k)
                    um[static_cast<std::size_t>(k)] =
                        Frame->Zernike.Terms[static_cast<std::size_t>(k)] * Micrometre;
            DrawZernikeChart(p, r, um);
        },
        this);
    ChartBox->setMinimumHeight(130);
    PVLabel = MakeLabel("SurfacePVLabel", "PV -", this);
    RMSLabel = MakeLabel("SurfaceRMSLabel", "RMS -", this);
    StatusLabel = MakeLabel("SurfaceStatusLabel", "", this);
    StatusLabel->setWordWrap(true);
    GridSizeBox = new QSpinBox(this);
    GridSizeBox->setObjectName("SurfaceGridSizeBox");
    GridSizeBox->setRange(SurfaceSettings::MinGridSize, SurfaceSettings::MaxGridSize);
    GridSizeBox->setSingleStep(16);
    GridSizeBox->setToolTip("Points across the aperture");

    auto* measures = new QHBoxLayout;
    measures->addWidget(PVLabel);
    measures->addWidget(RMSLabel);
    measures->addStretch();
    measures->addWidget(MakeLabel("SurfaceGridSizeLabel", "Grid", this));
    measures->addWidget(GridSizeBox);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MapBox, 3);
    layout->addLayout(measures);
    layout->addWidget(StatusLabel);
    layout->addWidget(ChartBox, 1);
    resize(520, 560);

    // The worker calls this on its own thread: post one call at a time to this window's thread.
    Surface = std::make_unique<SurfaceControl>(mirror, plot, [this] {
        if (!NewsPosted.exchange(true))
            QMetaObject::invokeMethod(
                this, [this] { TakeNews(); }, Qt::QueuedConnection);
    });
    GridSizeBox->setValue(Surface->GridSize());
    connect(GridSizeBox, &QSpinBox::valueChanged, this, &SurfaceForm::OnGridSizeChange);
}

SurfaceForm::~SurfaceForm() {
    // The worker stops before the widgets it reports to go.
    Surface.reset();
}

void SurfaceForm::OnGridSizeChange(int points) {
    Surface->SetGridSize(points);
}

void SurfaceForm::TakeNews() {
    NewsPosted = false;
    const SurfaceWorkerStatus status = Surface->Status();
    ShowStatus(status);
    std::shared_ptr<const SurfaceFrame> frame = Surface->LatestFrame();
    if (frame == Frame)
        return;
    Frame = std::move(frame);
    if (Frame) {
        PVLabel->setText(Micrometres("PV", Frame->Statistics.PeakToValley));
        RMSLabel->setText(Micrometres("RMS", Frame->Statistics.Rms));
    } else {
        PVLabel->setText("PV -");
        RMSLabel->setText("RMS -");
    }
    MapBox->update();
    ChartBox->update();
}

void SurfaceForm::ShowStatus(const SurfaceWorkerStatus& status) {
    switch (status.State) {
    case SurfaceModelState::NoMirror:
        StatusLabel->setText("No mirror");
        break;
    case SurfaceModelState::Building:
        StatusLabel->setText("Setting up the mirror model...");
        break;
    case SurfaceModelState::Failed:
        StatusLabel->setText(QString::fromStdString(status.Error));
        break;
    case SurfaceModelState::Ready: {
        const SurfaceModel& model = *status.Model->Model;
        StatusLabel->setText(QString::fromUtf8("Grid %1 x %1; edge layer %2 (%3 \u00b5m)")
                                 .arg(model.Grid().Size)
                                 .arg(model.EdgeResolved() ? "resolved" : "added analytically")
                                 .arg(model.Mirror().EdgeLayerWidth() * Micrometre, 0, 'g', 3));
        break;
    }
    }
    // A progress dialog once a set-up lasts longer than a blink.
    if (status.State == SurfaceModelState::Building) {
        if (!SetupProgress) {
            SetupProgress = new QProgressDialog("Setting up the mirror model...", QString(), 0, 100, this);
            SetupProgress->setObjectName("SurfaceSetupProgress");
            SetupProgress->setWindowTitle("Surface");
            SetupProgress->setMinimumDuration(300);
            SetupProgress->setAutoClose(false);
            SetupProgress->setAutoReset(false);
        }
        SetupProgress->setValue(static_cast<int>(status.Progress * 100.0));
    } else if (SetupProgress) {
        delete SetupProgress;
        SetupProgress = nullptr;
    }
}

void SurfaceForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Surface->SetActive(true);
}

void SurfaceForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    Surface->SetActive(false);
}

void SurfaceForm::closeEvent(QCloseEvent* event) {
    // The window lives as long as the program; closing hides it.
    event->accept();
    hide();
}
