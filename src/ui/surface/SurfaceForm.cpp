// SurfaceForm: building the surface window and taking the worker's results.
#include "ui/surface/SurfaceForm.h"

#include "devices/PatternFiles.h"
#include "painting/SurfacePicture.h"
#include "surface/SurfaceExport.h"
#include "ui/surface/SurfacePaintBox.h"

#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr double Micrometre = 1e6;

// The folder the Sequence page's dialog for use opens in; the program runs in its start directory.
QString PatternDialogFolder(PatternFileUse use) {
    std::error_code ec;
    const std::filesystem::path start = std::filesystem::current_path(ec);
    return ec ? QString() : QString::fromStdString(PatternFolderFor(use, start).string());
}

QLabel* MakeLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QString Micrometres(const char* what, double metres) {
    return QString::fromUtf8("%1 %2 \u00b5m").arg(what).arg(metres * Micrometre, 0, 'f', 3);
}

} // namespace

SurfaceForm::SurfaceForm(const MirrorInfo& mirror, TActuatorPlot& plot, ControlGroups* groups,
                         std::function<void()> beforeApply, QWidget* parent, const ZOLToutputThread* output)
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
    // The grid is rebuilt when the size is committed, not at "6" on the way to "64".
    GridSizeBox->setKeyboardTracking(false);

    ExportCsvButton = new QPushButton("Export CSV", this);
    ExportCsvButton->setObjectName("SurfaceExportCsvButton");
    ExportCsvButton->setToolTip(QString::fromUtf8("Writes the surface grid in \u00b5m as a CSV table"));
    ExportPngButton = new QPushButton("Export PNG", this);
    ExportPngButton->setObjectName("SurfaceExportPngButton");
    ExportPngButton->setToolTip("Writes the map with its colour bar as a PNG picture");
    auto* measures = new QHBoxLayout;
    measures->addWidget(PVLabel);
    measures->addWidget(RMSLabel);
    measures->addStretch();
    measures->addWidget(MakeLabel("SurfaceGridSizeLabel", "Grid", this));
    measures->addWidget(GridSizeBox);
    measures->addWidget(ExportCsvButton);
    measures->addWidget(ExportPngButton);
    // The inverse: a shape as Zernike terms, the voltages that come closest to it.
    auto* inverse = new QGroupBox("Voltages for a shape", this);
    inverse->setObjectName("SurfaceInverseBox");
    auto* terms = new QGridLayout;
    for (int k = 0; k < ZernikeTermCount; ++k) {
        auto* box = new QDoubleSpinBox(inverse);
        box->setObjectName(QString("SurfaceTarget%1").arg(k));
        box->setRange(-50.0, 50.0);
        box->setDecimals(3);
        box->setSingleStep(0.1);
        box->setToolTip(QString::fromUtf8("RMS of the term, \u00b5m"));
        TargetBoxes[static_cast<std::size_t>(k)] = box;
        auto* caption = new QLabel(ZernikeTerms[static_cast<std::size_t>(k)].Caption, inverse);
        caption->setObjectName(QString("SurfaceTargetLabel%1").arg(k));
        terms->addWidget(caption, k / 4, (k % 4) * 2);
        terms->addWidget(box, k / 4, (k % 4) * 2 + 1);
    }
    SolveButton = new QPushButton("Find voltages", inverse);
    SolveButton->setObjectName("SurfaceSolveButton");
    SolveButton->setToolTip("Finds the voltages within the voltage limit that come closest to these terms");
    ApplyButton = new QPushButton("Apply", inverse);
    ApplyButton->setObjectName("SurfaceApplyButton");
    ApplyButton->setToolTip("Puts the voltages found on the mirror");
    SavePatternButton = new QPushButton("Save as pattern", inverse);
    SavePatternButton->setObjectName("SurfaceSavePatternButton");
    SavePatternButton->setToolTip("Writes the voltages found as a pattern file");
    SaveTableButton = new QPushButton("Save Zernike table", inverse);
    SaveTableButton->setObjectName("SurfaceSaveTableButton");
    SaveTableButton->setToolTip(
        "Writes the voltages of each Zernike term at this amplitude as a twelve-pattern "
        "set, the layout of a mirror's Zernike pattern file");
    TableAmplitudeBox = new QDoubleSpinBox(inverse);
    TableAmplitudeBox->setObjectName("SurfaceTableAmplitudeBox");
    TableAmplitudeBox->setRange(0.01, 50.0);
    TableAmplitudeBox->setDecimals(3);
    TableAmplitudeBox->setValue(0.5);
    TableAmplitudeBox->setToolTip(QString::fromUtf8("RMS of each term in the table, \u00b5m"));
    ResidualLabel = MakeLabel("SurfaceResidualLabel", "", inverse);
    ResidualLabel->setWordWrap(true);
    TableLabel = MakeLabel("SurfaceTableLabel", "", inverse);
    TableLabel->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SolveButton);
    buttons->addWidget(ApplyButton);
    buttons->addWidget(SavePatternButton);
    buttons->addStretch();
    buttons->addWidget(SaveTableButton);
    buttons->addWidget(TableAmplitudeBox);
    auto* inverseLayout = new QVBoxLayout(inverse);
    inverseLayout->addLayout(terms);
    inverseLayout->addLayout(buttons);
    inverseLayout->addWidget(ResidualLabel);
    inverseLayout->addWidget(TableLabel);
    ApplyButton->setEnabled(false);
    SavePatternButton->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MapBox, 3);
    layout->addLayout(measures);
    layout->addWidget(StatusLabel);
    layout->addWidget(ChartBox, 1);
    layout->addWidget(inverse);
    resize(560, 760);

    // The worker calls this on its own thread: post one call at a time to this window's thread.
    Surface = std::make_unique<SurfaceControl>(
        mirror, plot, groups, std::move(beforeApply),
        [this] {
            if (!NewsPosted.exchange(true))
                QMetaObject::invokeMethod(
                    this, [this] { TakeNews(); }, Qt::QueuedConnection);
        },
        output);
    GridSizeBox->setValue(Surface->GridSize());
    connect(GridSizeBox, &QSpinBox::valueChanged, this, &SurfaceForm::OnGridSizeChange);
    connect(ExportCsvButton, &QPushButton::clicked, this, &SurfaceForm::SurfaceExportCsvButtonClick);
    connect(ExportPngButton, &QPushButton::clicked, this, &SurfaceForm::SurfaceExportPngButtonClick);
    connect(SolveButton, &QPushButton::clicked, this, &SurfaceForm::SurfaceSolveButtonClick);
    connect(ApplyButton, &QPushButton::clicked, this, &SurfaceForm::SurfaceApplyButtonClick);
    connect(SavePatternButton, &QPushButton::clicked, this, &SurfaceForm::SurfaceSavePatternButtonClick);
    connect(SaveTableButton, &QPushButton::clicked, this, &SurfaceForm::SurfaceSaveTableButtonClick);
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
    ShowInverse();
    WriteArrivedTable();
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

std::shared_ptr<const SurfaceInverseAnswer> SurfaceForm::CurrentAnswer() const {
    std::shared_ptr<const SurfaceInverseAnswer> answer = Surface->LatestInverse();
    const SurfaceWorkerStatus status = Surface->Status();
    return answer && status.Model == answer->Source ? answer : nullptr;
}

void SurfaceForm::ShowInverse() {
    const bool busy = Surface->Work().InverseBusy();
    const std::shared_ptr<const SurfaceInverseAnswer> answer = CurrentAnswer();
    SolveButton->setEnabled(!busy);
    SaveTableButton->setEnabled(!busy);
    ApplyButton->setEnabled(!busy && answer != nullptr);
    SavePatternButton->setEnabled(!busy && answer != nullptr);
    if (busy) {
        ResidualLabel->setText("Finding voltages...");
    } else if (answer) {
        const InverseResult& r = answer->Result;
        QString text = QString::fromUtf8("Residual RMS %1 \u00b5m of %2 \u00b5m asked for (0..%3 V)")
                           .arg(r.ResidualRms * Micrometre, 0, 'f', 3)
                           .arg(r.RequestedRms * Micrometre, 0, 'f', 3)
                           .arg(answer->LimitVolts);
        if (!r.Converged)
            text += "; the search stopped before it settled";
        ResidualLabel->setText(text);
    } else {
        ResidualLabel->setText("");
    }
}

void SurfaceForm::SurfaceSolveButtonClick() {
    std::array<double, ZernikeTermCount> um{};
    for (int k = 0; k < ZernikeTermCount; ++k)
        um[static_cast<std::size_t>(k)] = TargetBoxes[static_cast<std::size_t>(k)]->value();
    Surface->RequestInverse(um);
    ShowInverse();
}

void SurfaceForm::SurfaceApplyButtonClick() {
    const std::shared_ptr<const SurfaceInverseAnswer> answer = CurrentAnswer();
    if (!answer)
        return;
    const std::string error = Surface->Apply(answer->Result.Volts);
    if (!error.empty())
        QMessageBox::information(this, "Surface", QString::fromStdString(error));
}

void SurfaceForm::SurfaceSavePatternButtonClick() {
    QString path = QFileDialog::getSaveFileName(this, "Save Surface Pattern",
                                                PatternDialogFolder(PatternFileUse::SaveSingle),
                                                "Pattern Files (*.pat)");
    if (path.isEmpty())
        return;
    if (!path.endsWith(".pat", Qt::CaseInsensitive))
        path += ".pat";
    const QString error = SavePatternTo(path);
    if (!error.isEmpty())
        QMessageBox::information(this, "Surface", error);
}

QString SurfaceForm::SavePatternTo(const QString& path) {
    const std::shared_ptr<const SurfaceInverseAnswer> answer = CurrentAnswer();
    if (!answer)
        return "No voltages have been found for this mirror.";
    return QString::fromStdString(Surface->SavePattern(path.toStdString(), answer->Result.Volts));
}

void SurfaceForm::SurfaceExportCsvButtonClick() {
    QString path = QFileDialog::getSaveFileName(this, "Export Surface", "surface.csv", "CSV files (*.csv)");
    if (path.isEmpty())
        return;
    if (!path.endsWith(".csv", Qt::CaseInsensitive))
        path += ".csv";
    if (const QString error = ExportCsvTo(path); !error.isEmpty())
        QMessageBox::information(this, "Surface", error);
}

void SurfaceForm::SurfaceExportPngButtonClick() {
    QString path =
        QFileDialog::getSaveFileName(this, "Export Surface Picture", "surface.png", "PNG pictures (*.png)");
    if (path.isEmpty())
        return;
    if (!path.endsWith(".png", Qt::CaseInsensitive))
        path += ".png";
    if (const QString error = ExportPngTo(path); !error.isEmpty())
        QMessageBox::information(this, "Surface", error);
}

QString SurfaceForm::ExportCsvTo(const QString& path) {
    if (!Frame)
        return "There is no surface to export yet.";
    const std::optional<std::string> error =
        WriteSurfaceCsv(path.toStdString(), Frame->Source->Model->Grid(), Frame->Surface);
    return error ? QString::fromStdString(*error) : QString();
}

QString SurfaceForm::ExportPngTo(const QString& path) {
    if (!Frame)
        return "There is no surface to export yet.";
    if (!MapBox->grab().save(path, "PNG"))
        return QString("Could not write the picture \"%1\".").arg(path);
    return {};
}

void SurfaceForm::SurfaceSaveTableButtonClick() {
    QString path = QFileDialog::getSaveFileName(
        this, "Save Zernike Table", PatternDialogFolder(PatternFileUse::SaveSet), "Pattern Files (*.pat)");
    if (path.isEmpty())
        return;
    if (!path.endsWith(".pat", Qt::CaseInsensitive))
        path += ".pat";
    RequestZernikeTableFor(path);
}

void SurfaceForm::RequestZernikeTableFor(const QString& path) {
    PendingTablePath = path;
    TableLabel->setText("Finding the voltages of each Zernike term...");
    TableBefore = Surface->LatestZernikeTable();
    Surface->RequestZernikeTable(TableAmplitudeBox->value());
    ShowInverse();
}

void SurfaceForm::WriteArrivedTable() {
    if (PendingTablePath.isEmpty())
        return;
    const std::shared_ptr<const SurfaceZernikeTable> table = Surface->LatestZernikeTable();
    if (!table || table == TableBefore || Surface->Work().InverseBusy())
        return;
    const QString path = PendingTablePath;
    PendingTablePath.clear();
    if (table->Source != Surface->Status().Model) {
        TableLabel->setText("The mirror changed before the Zernike table was found; nothing was written.");
        return;
    }
    const std::string error = SurfaceControl::SaveZernikeTable(path.toStdString(), *table);
    TableLabel->setText(error.empty() ? QString("Zernike table written to %1").arg(path)
                                      : QString::fromStdString(error));
}
