// SurfaceForm: building the surface window and taking the worker's results.
#include "ui/surface/SurfaceForm.h"

#include "app/SurfaceNumbers.h"
#include "devices/MirrorInfo.h"
#include "devices/PatternFiles.h"
#include "surface/SurfaceExport.h"
#include "ui/surface/SurfacePaintBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Builds the Surface window around a SurfaceControl worker and shows what the worker delivers. The
// worker reports from its own thread; a queued call then runs TakeNews on the window's thread,
// which fetches the status, the inverse answer, a requested Zernike table and the newest frame,
// and repaints only when the frame has changed. The button handlers send requests to the worker or
// use the answer that CurrentAnswer accepts for the present model. Results arrive in metres and
// are multiplied by this factor for display, whereas the Zernike targets and the table amplitude
// go to the worker in micrometres, as entered.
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

// Formats a length with three decimals: "PV" and 1.25e-6 give "PV 1.250 µm".
QString Micrometres(const char* what, double metres) {
    return QString::fromUtf8("%1 %2 \u00b5m").arg(what).arg(metres * Micrometre, 0, 'f', 3);
}

QDoubleSpinBox* MakeNumberBox(const char* name, double low, double high, int decimals, double step,
                              const QString& tip, QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    box->setToolTip(tip);
    box->setKeyboardTracking(false);
    return box;
}

// What the map, numbers and exports describe.
QString QuantityTitle(const SurfaceOptics& optics) {
    if (!optics.Wavefront)
        return "Surface";
    return QString::fromUtf8("Wavefront (2 \u00d7 surface \u00d7 cos %1\u00b0)").arg(optics.IncidenceDegrees);
}

} // namespace

SurfaceForm::SurfaceForm(const MirrorInfo& mirror, TActuatorPlot& plot, ControlGroups* groups,
                         std::function<void()> beforeApply, QWidget* parent, const ZOLToutputThread* output)
    : QWidget(parent, Qt::Window) {
    setObjectName("SurfaceForm");
    setWindowTitle("Surface");
    setAttribute(Qt::WA_QuitOnClose, false);

    MapBox = new SurfacePaintBox(
        "SurfaceMapBox", [this](QPainter& p, const QRect& r) { DrawSurfaceView(p, r, MapView(), Scale()); },
        this);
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

    // The colour scale: the surface's own range by default; locked, it stays put during a waveform.
    LockScaleBox = new QCheckBox("Lock scale", this);
    LockScaleBox->setObjectName("SurfaceLockScaleBox");
    LockScaleBox->setToolTip("Keeps the colour scale at the range below instead of each surface's own");
    SymmetricScaleBox = new QCheckBox("Symmetric about 0", this);
    SymmetricScaleBox->setObjectName("SurfaceSymmetricScaleBox");
    ScaleLowBox = MakeNumberBox("SurfaceScaleLowBox", -100.0, 100.0, 3, 0.1,
                                QString::fromUtf8("Lowest value of the locked scale, \u00b5m"), this);
    ScaleHighBox = MakeNumberBox("SurfaceScaleHighBox", -100.0, 100.0, 3, 0.1,
                                 QString::fromUtf8("Highest value of the locked scale, \u00b5m"), this);
    ScaleHighBox->setValue(1.0);
    ScaleLowBox->setEnabled(false);
    ScaleHighBox->setEnabled(false);
    auto* scale = new QHBoxLayout;
    scale->addWidget(MakeLabel("SurfaceScaleLabel", "Colours", this));
    scale->addWidget(LockScaleBox);
    scale->addWidget(ScaleLowBox);
    scale->addWidget(MakeLabel("SurfaceScaleToLabel", "to", this));
    scale->addWidget(ScaleHighBox);
    scale->addWidget(SymmetricScaleBox);
    scale->addStretch();

    // The optics: the pupil, surface or wavefront, and the point-spread function.
    auto* optics = new QGroupBox("Pupil and optics", this);
    optics->setObjectName("SurfaceOpticsBox");
    PupilDiameterBox = MakeNumberBox("SurfacePupilDiameterBox", 0.0, 1000.0, 2, 0.5,
                                     "Diameter of the illuminated pupil, mm (0: the whole aperture)", optics);
    PupilDiameterBox->setSpecialValueText("aperture");
    PupilXBox = MakeNumberBox("SurfacePupilXBox", -500.0, 500.0, 2, 0.1,
                              "Pupil centre from the mirror centre, x, mm", optics);
    PupilYBox = MakeNumberBox("SurfacePupilYBox", -500.0, 500.0, 2, 0.1,
                              "Pupil centre from the mirror centre, y (drawn downward), mm", optics);
    QuantityBox = new QComboBox(optics);
    QuantityBox->setObjectName("SurfaceQuantityBox");
    QuantityBox->addItems({"Surface", "Wavefront"});
    QuantityBox->setToolTip(
        "Show the surface, or the wavefront it reflects (2 x surface x cos of the angle)");
    IncidenceBox = MakeNumberBox("SurfaceIncidenceBox", 0.0, SurfaceOpticsChoice::MaxIncidenceDegrees, 1, 1.0,
                                 "Angle of incidence on the mirror, degrees", optics);
    WavelengthBox = MakeNumberBox("SurfaceWavelengthBox", SurfaceOpticsChoice::MinWavelengthNm,
                                  SurfaceOpticsChoice::MaxWavelengthNm, 1, 10.0,
                                  "Wavelength of the point-spread function and Strehl ratio, nm", optics);
    WavelengthBox->setValue(633.0);
    ShowPsfBox = new QCheckBox("PSF", optics);
    ShowPsfBox->setObjectName("SurfaceShowPsfBox");
    ShowPsfBox->setToolTip(
        "Computes the far-field intensity of the wavefront over the pupil, and its Strehl ratio");
    PsfLogBox = new QCheckBox("log", optics);
    PsfLogBox->setObjectName("SurfacePsfLogBox");
    PsfLogBox->setChecked(true);
    OpticsLabel = MakeLabel("SurfaceOpticsLabel", "", optics);
    OpticsLabel->setWordWrap(true);
    auto* opticsLayout = new QGridLayout(optics);
    opticsLayout->addWidget(MakeLabel("SurfacePupilDiameterLabel", "Pupil (mm)", optics), 0, 0);
    opticsLayout->addWidget(PupilDiameterBox, 0, 1);
    opticsLayout->addWidget(MakeLabel("SurfacePupilXLabel", "x", optics), 0, 2);
    opticsLayout->addWidget(PupilXBox, 0, 3);
    opticsLayout->addWidget(MakeLabel("SurfacePupilYLabel", "y", optics), 0, 4);
    opticsLayout->addWidget(PupilYBox, 0, 5);
    opticsLayout->addWidget(QuantityBox, 1, 0);
    opticsLayout->addWidget(MakeLabel("SurfaceIncidenceLabel", "at (deg)", optics), 1, 1);
    opticsLayout->addWidget(IncidenceBox, 1, 2);
    opticsLayout->addWidget(MakeLabel("SurfaceWavelengthLabel", "nm", optics), 1, 3);
    opticsLayout->addWidget(WavelengthBox, 1, 4);
    auto* psfChoice = new QHBoxLayout;
    psfChoice->addWidget(ShowPsfBox);
    psfChoice->addWidget(PsfLogBox);
    opticsLayout->addLayout(psfChoice, 1, 5);
    opticsLayout->addWidget(OpticsLabel, 2, 0, 1, 6);

    PsfView = new SurfacePaintBox(
        "SurfacePsfView",
        [this](QPainter& p, const QRect& r) {
            const PsfImage* psf = Frame && Frame->Figures.Psf ? Frame->Figures.Psf.get() : nullptr;
            DrawPsfView(p, r, psf, PsfLogBox->isChecked(), 64,
                        ShowPsfBox->isChecked() ? "Computing..."
                                                : "Tick PSF to see the point-spread function");
        },
        this);
    PsfView->setMinimumSize(160, 180);
    StrehlLabel = MakeLabel("SurfaceStrehlLabel", "", this);
    RangeLabel = MakeLabel("SurfaceRangeLabel", "", this);
    RangeLabel->setWordWrap(true);
    RangeLabel->setStyleSheet("color: #b00000");

    // The terms as numbers.
    TermsTable = new QTableWidget(ZernikeTermCount, 3, this);
    TermsTable->setObjectName("SurfaceZernikeTable");
    TermsTable->setHorizontalHeaderLabels({"Noll", "Term", QString::fromUtf8("\u00b5m RMS")});
    TermsTable->verticalHeader()->setVisible(false);
    TermsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TermsTable->horizontalHeader()->setStretchLastSection(true);
    for (int k = 0; k < ZernikeTermCount; ++k) {
        const ZernikeTermInfo& info = ZernikeTerms[static_cast<std::size_t>(k)];
        TermsTable->setItem(k, 0, new QTableWidgetItem(QString::number(ZernikeNollIndex(k))));
        TermsTable->setItem(k, 1, new QTableWidgetItem(QString::fromLatin1(info.Caption)));
        TermsTable->setItem(k, 2, new QTableWidgetItem("-"));
    }
    TermsTable->verticalHeader()->setDefaultSectionSize(TermsTable->fontMetrics().height() + 6);
    TermsTable->resizeColumnsToContents();
    TermsTable->setMinimumWidth(200);
    CopyTermsButton = new QPushButton("Copy terms", this);
    CopyTermsButton->setObjectName("SurfaceCopyTermsButton");
    CopyTermsButton->setToolTip(
        "Copies the Zernike terms (Noll index, name, micrometres RMS) as tab-separated text");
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
    PreviewLabel = MakeLabel("SurfacePreviewLabel", "", inverse);
    PreviewLabel->setWordWrap(true);
    PreviewBox = new QCheckBox("Preview on the map", inverse);
    PreviewBox->setObjectName("SurfacePreviewBox");
    PreviewBox->setToolTip("Shows the predicted surface of the voltages found instead of the mirror's");
    BiasButton = new QPushButton("Start from the bias", inverse);
    BiasButton->setObjectName("SurfaceBiasButton");
    BiasButton->setToolTip(
        "Finds the voltages again from the mid-range voltage on every actuator, so the sheet "
        "can move both ways");
    BiasButton->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SolveButton);
    buttons->addWidget(ApplyButton);
    buttons->addWidget(SavePatternButton);
    buttons->addWidget(PreviewBox);
    buttons->addWidget(BiasButton);
    buttons->addStretch();
    buttons->addWidget(SaveTableButton);
    buttons->addWidget(TableAmplitudeBox);
    auto* inverseLayout = new QVBoxLayout(inverse);
    inverseLayout->addLayout(terms);
    inverseLayout->addLayout(buttons);
    inverseLayout->addWidget(ResidualLabel);
    inverseLayout->addWidget(PreviewLabel);
    inverseLayout->addWidget(TableLabel);
    ApplyButton->setEnabled(false);
    SavePatternButton->setEnabled(false);

    auto* pictures = new QHBoxLayout;
    pictures->addWidget(MapBox, 3);
    auto* psfColumn = new QVBoxLayout;
    psfColumn->addWidget(PsfView, 1);
    psfColumn->addWidget(StrehlLabel);
    pictures->addLayout(psfColumn, 2);
    auto* numbers = new QHBoxLayout;
    numbers->addWidget(ChartBox, 3);
    auto* tableColumn = new QVBoxLayout;
    tableColumn->addWidget(TermsTable);
    tableColumn->addWidget(CopyTermsButton);
    numbers->addLayout(tableColumn, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pictures, 3);
    layout->addLayout(measures);
    layout->addLayout(scale);
    layout->addWidget(RangeLabel);
    layout->addWidget(StatusLabel);
    layout->addWidget(optics);
    layout->addLayout(numbers, 2);
    layout->addWidget(inverse);
    resize(820, 980);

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
    connect(CopyTermsButton, &QPushButton::clicked, this, &SurfaceForm::SurfaceCopyTermsButtonClick);
    connect(BiasButton, &QPushButton::clicked, this, &SurfaceForm::SurfaceBiasButtonClick);
    connect(PreviewBox, &QCheckBox::toggled, MapBox, qOverload<>(&QWidget::update));
    for (QDoubleSpinBox* box : {PupilDiameterBox, PupilXBox, PupilYBox, IncidenceBox, WavelengthBox})
        connect(box, &QDoubleSpinBox::valueChanged, this, &SurfaceForm::OnOpticsEdited);
    connect(QuantityBox, &QComboBox::currentIndexChanged, this, &SurfaceForm::OnOpticsEdited);
    connect(ShowPsfBox, &QCheckBox::toggled, this, [this](bool on) {
        Surface->SetPsf(on);
        PsfView->update();
    });
    connect(PsfLogBox, &QCheckBox::toggled, PsfView, qOverload<>(&QWidget::update));
    connect(LockScaleBox, &QCheckBox::toggled, this, [this](bool locked) {
        // Locking keeps the range on screen, which the boxes then hold.
        if (locked) {
            SurfaceColourScale automatic = Scale();
            automatic.Locked = false;
            const auto [low, high] = SurfaceColourRange(MapView(), automatic);
            const QSignalBlocker blockLow(ScaleLowBox), blockHigh(ScaleHighBox);
            ScaleLowBox->setValue(low * Micrometre);
            ScaleHighBox->setValue(high * Micrometre);
            LockedLow = low;
            LockedHigh = high;
        }
        OnScaleChanged();
    });
    connect(SymmetricScaleBox, &QCheckBox::toggled, this, &SurfaceForm::OnScaleChanged);
    connect(ScaleLowBox, &QDoubleSpinBox::valueChanged, this, [this](double um) {
        LockedLow = um / Micrometre;
        OnScaleChanged();
    });
    connect(ScaleHighBox, &QDoubleSpinBox::valueChanged, this, [this](double um) {
        LockedHigh = um / Micrometre;
        OnScaleChanged();
    });
    ShowOpticsChoice();
}

SurfaceColourScale SurfaceForm::Scale() const {
    SurfaceColourScale scale;
    scale.Locked = LockScaleBox->isChecked();
    scale.Symmetric = SymmetricScaleBox->isChecked();
    scale.Low = LockedLow;
    scale.High = LockedHigh;
    return scale;
}

void SurfaceForm::OnScaleChanged() {
    ScaleLowBox->setEnabled(LockScaleBox->isChecked());
    ScaleHighBox->setEnabled(LockScaleBox->isChecked());
    MapBox->update();
}

SurfaceMapView SurfaceForm::MapView() const {
    SurfaceMapView view;
    const std::shared_ptr<const SurfaceInverseAnswer> answer =
        PreviewBox->isChecked() ? CurrentAnswer() : nullptr;
    const std::shared_ptr<const PreparedSurfaceModel> source = answer  ? answer->Source
                                                               : Frame ? Frame->Source
                                                                       : nullptr;
    if (!source)
        return view;
    const SurfaceOptics& optics = answer ? answer->Optics : Frame->Figures.Optics;
    view.Grid = &source->Model->Grid();
    view.Square = source->Model->Mirror().Square;
    view.Surface =
        answer ? std::span<const double>(answer->PredictedSurface) : std::span<const double>(Frame->Surface);
    view.Factor = optics.Factor();
    view.Title = answer ? "Preview: " + QuantityTitle(optics) : QuantityTitle(optics);
    const SurfaceAnalysis* analysis = !answer && Frame ? Frame->Analysis.get() : nullptr;
    if (analysis != nullptr && !analysis->Pupil().WholeAperture) {
        view.DrawPupil = true;
        view.PupilX = analysis->Pupil().CentreX;
        view.PupilY = analysis->Pupil().CentreY;
        view.PupilRadius = analysis->Pupil().Radius;
    } else if (answer && !answer->Optics.Pupil.WholeAperture() &&
               !PupilProblem(answer->Optics.Pupil, *view.Grid)) {
        view.DrawPupil = true;
        view.PupilX = answer->Optics.Pupil.OffsetX;
        view.PupilY = answer->Optics.Pupil.OffsetY;
        view.PupilRadius = answer->Optics.Pupil.Fraction * view.Grid->HalfWidth;
    }
    return view;
}

void SurfaceForm::ShowOpticsChoice() {
    const SurfaceOpticsChoice& choice = Surface->OpticsChoice();
    ShownChoice = choice;
    const QSignalBlocker b1(PupilDiameterBox), b2(PupilXBox), b3(PupilYBox), b4(QuantityBox),
        b5(IncidenceBox), b6(WavelengthBox);
    PupilDiameterBox->setValue(choice.PupilDiameterMm);
    PupilXBox->setValue(choice.PupilOffsetXMm);
    PupilYBox->setValue(choice.PupilOffsetYMm);
    QuantityBox->setCurrentIndex(choice.Wavefront ? 1 : 0);
    IncidenceBox->setValue(choice.IncidenceDegrees);
    WavelengthBox->setValue(choice.WavelengthNm);
}

void SurfaceForm::OnOpticsEdited() {
    SurfaceOpticsChoice choice;
    choice.PupilDiameterMm = PupilDiameterBox->value();
    choice.PupilOffsetXMm = PupilXBox->value();
    choice.PupilOffsetYMm = PupilYBox->value();
    choice.Wavefront = QuantityBox->currentIndex() == 1;
    choice.IncidenceDegrees = IncidenceBox->value();
    choice.WavelengthNm = WavelengthBox->value();
    ShownChoice = choice;
    const std::string error = Surface->SetOpticsChoice(choice);
    OpticsLabel->setText(QString::fromStdString(error));
}

void SurfaceForm::SurfaceCopyTermsButtonClick() {
    if (!Frame)
        return;
    QApplication::clipboard()->setText(QString::fromStdString(ZernikeTermsText(Frame->Figures)));
}

void SurfaceForm::SurfaceBiasButtonClick() {
    const std::shared_ptr<const SurfaceInverseAnswer> answer = CurrentAnswer();
    if (!answer || !answer->Result.NeedsPush)
        return;
    AskedBase = answer->Result.Bias;
    Surface->RequestInverse(TargetMicrometres(), AskedBase);
    ShowInverse();
}

std::array<double, ZernikeTermCount> SurfaceForm::TargetMicrometres() const {
    std::array<double, ZernikeTermCount> um{};
    for (int k = 0; k < ZernikeTermCount; ++k)
        um[static_cast<std::size_t>(k)] = TargetBoxes[static_cast<std::size_t>(k)]->value();
    return um;
}

void SurfaceForm::ShowFigures() {
    if (!Frame) {
        for (int k = 0; k < ZernikeTermCount; ++k)
            TermsTable->item(k, 2)->setText("-");
        StrehlLabel->setText("");
        RangeLabel->setText("");
        return;
    }
    const SurfaceFigures& f = Frame->Figures;
    for (int k = 0; k < ZernikeTermCount; ++k)
        TermsTable->item(k, 2)->setText(
            QString::number(f.Zernike.Terms[static_cast<std::size_t>(k)] * Micrometre, 'f', 4));
    TermsTable->setHorizontalHeaderItem(
        2, new QTableWidgetItem(QString::fromUtf8("\u00b5m RMS (%1)").arg(f.Optics.QuantityName())));
    if (f.Psf)
        StrehlLabel->setText(QString::fromUtf8("Strehl %1, Mar\u00e9chal %2 at %3 nm")
                                 .arg(f.Psf->Strehl, 0, 'f', 3)
                                 .arg(f.Psf->Marechal, 0, 'f', 3)
                                 .arg(f.Optics.Wavelength * 1e9, 0, 'f', 0));
    else
        StrehlLabel->setText("");
    RangeLabel->setText(f.OutOfRange ? QString::fromStdString(f.RangeWarning) : QString());
    const std::optional<std::string>& problem = Frame->Analysis ? Frame->Analysis->Problem() : std::nullopt;
    if (problem)
        OpticsLabel->setText(QString::fromStdString(*problem) + " The whole aperture is used.");
    else if (OpticsLabel->text().endsWith("The whole aperture is used."))
        OpticsLabel->setText("");
}

// A TakeNews still in the queue does not run afterwards: Qt drops the calls posted to an object
// when that object is destroyed.
SurfaceForm::~SurfaceForm() {
    // The worker stops before the widgets it reports to go.
    Surface.reset();
}

// Only passes the number on; a frame on the new grid comes back through TakeNews like any other.
void SurfaceForm::OnGridSizeChange(int points) {
    Surface->SetGridSize(points);
}

void SurfaceForm::TakeNews() {
    NewsPosted = false;
    const SurfaceWorkerStatus status = Surface->Status();
    ShowStatus(status);
    // Another mirror brings its own stored optics.
    if (!(Surface->OpticsChoice() == ShownChoice))
        ShowOpticsChoice();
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
    ShowFigures();
    MapBox->update();
    ChartBox->update();
    PsfView->update();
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
        {
            const QSignalBlocker block(PupilDiameterBox);
            PupilDiameterBox->setMaximum(model.Mirror().Diameter * 1e3);
        }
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
    // Leads to hideEvent, which makes the worker inactive.
    hide();
}

// Compares the model the answer was computed from with the worker's present one, by pointer. An
// answer for an earlier model is held back here although the worker still returns it, because its
// voltages belong to another set-up.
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
    BiasButton->setEnabled(!busy && answer != nullptr && answer->Result.NeedsPush);
    if (busy) {
        ResidualLabel->setText("Finding voltages...");
        PreviewLabel->setText("");
    } else if (answer) {
        const InverseResult& r = answer->Result;
        const double factor = answer->Optics.Factor();
        QString text = QString::fromUtf8("Residual RMS %1 \u00b5m of %2 \u00b5m asked for (0..%3 V)")
                           .arg(r.ResidualRms * factor * Micrometre, 0, 'f', 3)
                           .arg(r.RequestedRms * factor * Micrometre, 0, 'f', 3)
                           .arg(answer->LimitVolts);
        if (!answer->Request.Base.empty())
            text += QString("; from the bias of %1 V on every actuator").arg(answer->Request.Base.front());
        if (!r.Converged)
            text += "; the search stopped before it settled";
        if (r.RangeLimited)
            text += "; the model's range held the voltages back";
        if (r.NeedsPush)
            text += QString::fromUtf8(
                        ". This shape needs the sheet pushed away from the electrodes, which a flat "
                        "sheet cannot do: starting from the bias of %1 V on every actuator leaves "
                        "%2 \u00b5m (Start from the bias)")
                        .arg(r.Bias.empty() ? 0 : r.Bias.front())
                        .arg(r.BiasResidualRms * factor * Micrometre, 0, 'f', 3);
        ResidualLabel->setText(text);
        const SurfaceFigures& p = answer->Predicted;
        QString preview =
            QString::fromUtf8("Predicted %1: PV %2 \u00b5m, RMS %3 \u00b5m, peak deflection %4 \u00b5m")
                .arg(p.Optics.QuantityName())
                .arg(p.Statistics.PeakToValley * Micrometre, 0, 'f', 3)
                .arg(p.Statistics.Rms * Micrometre, 0, 'f', 3)
                .arg(p.Peak * Micrometre, 0, 'f', 3);
        if (p.OutOfRange)
            preview += ". " + QString::fromStdString(p.RangeWarning);
        PreviewLabel->setText(preview);
    } else {
        ResidualLabel->setText("");
        PreviewLabel->setText("");
    }
    if (PreviewBox->isChecked())
        MapBox->update();
}

void SurfaceForm::SurfaceSolveButtonClick() {
    AskedBase.clear();
    Surface->RequestInverse(TargetMicrometres());
    ShowInverse();
}

void SurfaceForm::SurfaceApplyButtonClick() {
    // Looked up again instead of relying on the button being enabled: the model may have changed
    // since the buttons were last updated.
    const std::shared_ptr<const SurfaceInverseAnswer> answer = CurrentAnswer();
    if (!answer)
        return;
    // An empty string means the voltages were applied; otherwise it holds the reason shown to the
    // operator.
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
    // The grid of the quantity shown, and its figures beside it.
    const std::filesystem::path grid = path.toStdString();
    std::optional<std::string> error =
        WriteSurfaceCsv(grid, Frame->Source->Model->Grid(), Frame->Surface, Frame->Figures.Optics);
    if (!error)
        error = WriteFiguresCsv(ZernikePathBeside(grid, false), Frame->Figures);
    if (!error)
        error = WriteFiguresJson(ZernikePathBeside(grid, true), Frame->Figures);
    return error ? QString::fromStdString(*error) : QString();
}

QString SurfaceForm::ExportPngTo(const QString& path) {
    if (!Frame)
        return "There is no surface to export yet.";
    // grab renders the widget as it stands, so the picture has the size of the box in the window,
    // whatever the grid size is.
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

// Only notes the path and starts the search; the file is written by WriteArrivedTable when a later
// news brings the table. A second call before that replaces the path.
void SurfaceForm::RequestZernikeTableFor(const QString& path) {
    PendingTablePath = path;
    TableLabel->setText("Finding the voltages of each Zernike term...");
    // Must be taken before the request, because WriteArrivedTable recognises the new table by its
    // pointer differing from this one. Holding the old table also keeps its address from being
    // reused for the new one.
    TableBefore = Surface->LatestZernikeTable();
    Surface->RequestZernikeTable(TableAmplitudeBox->value());
    ShowInverse();
}

// Called on each news, so it must do nothing until the table asked for is there. An empty path
// means that no table is awaited.
void SurfaceForm::WriteArrivedTable() {
    if (PendingTablePath.isEmpty())
        return;
    const std::shared_ptr<const SurfaceZernikeTable> table = Surface->LatestZernikeTable();
    // Keeps waiting while there is no table, while it is still the one from before the request, or
    // while the worker is busy.
    if (!table || table == TableBefore || Surface->Work().InverseBusy())
        return;
    // The path is taken and cleared before the outcome is known, so one request leads to at most
    // one attempt to write, also when the model has changed or the write fails.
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
