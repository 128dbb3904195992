// TMainForm: construction in start-up order, the frame's handlers and the idle pass.
#include "ui/shell/MainForm.h"

#include "app/QuitVoltages.h"
#include "model/TColor.h"
#include "ui/MainPages.h"
#include "ui/devices/ActuatorMapBox.h"
#include "ui/devices/DriverSetupPage.h"
#include "ui/devices/MirrorSetupPage.h"
#include "ui/display/MirrorDisplayPanel.h"
#include "ui/display/UpDownArrows.h"
#include "ui/loop/LoopControlCommands.h"
#include "ui/loop/LoopWindow.h"
#include "ui/shaping/GeneratorPage.h"
#include "ui/shaping/GroupSetupWidget.h"
#include "ui/shaping/SequencePage.h"
#include "ui/shaping/ZernikeBox.h"
#include "ui/shell/AboutBox.h"
#include "ui/shell/HeaderStrip.h"
#include "ui/shell/ModalWait.h"
#include "ui/shell/NoticeBanner.h"
#include "ui/shell/WindowOutputView.h"
#include "ui/surface/SurfaceForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// One row for each tab. Name becomes the sheet's object name, by which BuildCoreViews finds the
// empty sheet and fills it, so a change here must be repeated in the findChild calls there.
struct PageInfo {
    const char* Name;
    const char* Caption;
    const char* Hint;
};
// The row order is the tab order. MainPageControlChanged tests for index 0 (mirror) and 1
// (driver), and the page index constants given to SelectPage count the same rows, so moving a row
// means adjusting all of them.
constexpr PageInfo Pages[] = {
    {"MirrorSetupPage", "Mirror Setup", "Selects the mirror type"},
    {"DriverSetupPage", "Driver Setup", "Selects and configures the mirror driver"},
    {"GroupSetupTabSheet", "Mapping Setup", "Mapping setup and display"},
    {"PatternSetupPage", "Sequence", "Controls for pattern creation"},
    {"GeneratorPage", "Generator", "Actuator voltage generators"},
};

// The company logo: the maker's name on the header's face colour.
QPixmap CompanyLogoPicture() {
    // The size matches the fixed 190 x 39 of the CompanyLogo label in BuildTopBand. The label does
    // not scale its pixmap, so a larger picture would be cropped.
    QPixmap logo(190, 39);
    logo.fill(QColor::fromRgb(HeaderIconFace));
    QPainter p(&logo);
    QFont font("serif");
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(120, 90, 20));
    p.drawText(logo.rect(), Qt::AlignCenter, "Quillvarek");
    return logo;
}

} // namespace

TMainForm::TMainForm(Notices& notices, const HardwareSettings& settings, MirrorSystemOptions options,
                     const QString& lampFolder, QWidget* parent)
    : QMainWindow(parent), RunTimer(std::make_unique<QTimer>(this)) {
    setObjectName("MainForm");
    setWindowTitle(ApplicationTitle());
    // The run timer is a child of the window, so that it is found by its name like the window's
    // other parts; the member still deletes it first, which unhooks it from the window.
    RunTimer->setObjectName("RunTimer");
    RunTimerAdapter = std::make_unique<PacedRunTimer>(*RunTimer, [this] {
        if (Core)
            Core->Modes.RunTimerTick();
    });

    // Modal while the write rate is measured: the operator cannot start anything else meanwhile.
    SpeedTestWait =
        std::make_unique<ModalWait>(this, ModalWaitStyle{"SpeedTestDialog", DriverLoader::SpeedTestCaption,
                                                         Qt::WindowModal, true, QString()});

    // The frame first: the run modes paint into it during the core's construction.
    BuildMenu();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(BuildTopBand());
    ParallelNotice = new NoticeBanner("ParallelPortNotice", central);
    layout->addWidget(ParallelNotice);
    auto* body = new QHBoxLayout;
    MainPageControl = new QTabWidget(central);
    MainPageControl->setObjectName("MainPageControl");
    MainPageControl->setToolTip("Select the mirror driver type");
    body->addWidget(MainPageControl, 1);
    MirrorDisplayHost = new QWidget(central);
    MirrorDisplayHost->setObjectName("MirrorDisplayHost");
    MirrorDisplayHost->setMinimumSize(435, 459);
    new QVBoxLayout(MirrorDisplayHost);
    MirrorDisplayHost->layout()->setContentsMargins(0, 0, 0, 0);
    body->addWidget(MirrorDisplayHost, 1);
    layout->addLayout(body, 1);
    setCentralWidget(central);
    MainStatusBar = new QStatusBar(this);
    MainStatusBar->setObjectName("MainStatusBar");
    MainStatusBar->setSizeGripEnabled(false);
    setStatusBar(MainStatusBar);
    BuildPages();
    // The design size: an 806 x 550 client area below the menu, above the status line.
    resize(806, 550 + menuBar()->sizeHint().height() + MainStatusBar->sizeHint().height());

    // The status line clears one second after the last message.
    StatusTimer = new QTimer(this);
    StatusTimer->setObjectName("StatusTimer");
    StatusTimer->setSingleShot(true);
    StatusTimer->setInterval(1000);
    connect(StatusTimer, &QTimer::timeout, this, [this] {
        StatusTimer->stop();
        MainStatusBar->clearMessage();
    });

    if (!LoadLamps(lampFolder))
        return;
    ClipLEDImage->setPixmap(GreenLed);

    options.ViewShowsParallelUnavailable = true;
    Core = std::make_unique<MirrorSystem>(notices, settings, *RunTimerAdapter, *this, std::move(options));
    if (!Core->PortInstalled())
        ParallelNotice->Show(QString::fromStdString(Core->ParallelUnavailable()));
    // The core's first run-mode call came before Core was set: show its result now.
    UpdateRunIndicator();

    BuildCoreViews();
    Strip->Attach(Core.get());

    // The idle pass runs from the event loop and never blocks it: a short timer instead of a
    // sleeping idle handler.
    IdleTimer = new QTimer(this);
    IdleTimer->setObjectName("IdleTimer");
    IdleTimer->setInterval(15);
    connect(IdleTimer, &QTimer::timeout, this, &TMainForm::IdlePass);
    IdleTimer->start();
}

TMainForm::~TMainForm() {
    // The surface window follows the core's display model: it goes first.
    delete findChild<SurfaceForm*>("SurfaceForm");
    delete findChild<LoopWindow*>("LoopWindow");
    // The widgets unregister from the core when they go: delete them while the core still exists.
    delete takeCentralWidget();
    if (Core) {
        Core->Groups.RemoveView(this);
        Core->Output->SetView(nullptr);
    }
}

void TMainForm::BuildCoreViews() {
    Core->Groups.AddView(this);
    Core->Mirrors.SetView(this);
    Core->Drivers.SetView(this);
    OutputViewer = std::make_unique<WindowOutputView>(this, *Strip, Core->Modes, [this](const QString& text) {
        ShowStatus(StatusKind::Information, text);
    });
    Core->Output->SetView(OutputViewer.get());
    auto* mirrorSheet = findChild<QWidget*>("MirrorSetupPage");
    MirrorPage = new MirrorSetupPage(Core->Mirrors, Core->CurrentMirror, Core->MirrorCatalog, mirrorSheet);
    new QVBoxLayout(mirrorSheet);
    mirrorSheet->layout()->addWidget(MirrorPage);
    MirrorPage->SelectPage = [this](int page) { SelectPage(page); };
    MirrorPage->RepaintHeaderStrip = [this] { RepaintHeaderStrip(); };
    auto* driverSheet = findChild<QWidget*>("DriverSetupPage");
    DriverPage = new DriverSetupPage(Core->Drivers, Core->Mirrors, Core->DriverInfo, Core->CurrentMirror,
                                     Core->DriverCatalog, driverSheet);
    new QVBoxLayout(driverSheet);
    driverSheet->layout()->addWidget(DriverPage);
    DriverPage->RepaintHeaderStrip = [this] { RepaintHeaderStrip(); };

    auto* groupPage = findChild<QWidget*>("GroupSetupTabSheet");
    auto* groupLayout = new QVBoxLayout(groupPage);
    MapBox = new ActuatorMapBox(Core->Mirrors, nullptr, groupPage);
    groupLayout->addWidget(MapBox);
    groupLayout->addWidget(new GroupSetupWidget(Core->Groups, groupPage));
    groupLayout->addStretch();
    auto* generatorSheet = findChild<QWidget*>("GeneratorPage");
    auto* generator = new GeneratorPage(Core->Waves, generatorSheet);
    new QVBoxLayout(generatorSheet);
    generatorSheet->layout()->addWidget(generator);
    generator->ShowStatus = [this](const std::string& text) {
        ShowStatus(StatusKind::Information, QString::fromStdString(text));
    };
    generator->PaintGeneratorIndicator = [this] { PaintGeneratorIndicator(); };
    auto* sequenceSheet = findChild<QWidget*>("PatternSetupPage");
    auto* sequence = new SequencePage(Core->Patterns, sequenceSheet);
    new QVBoxLayout(sequenceSheet);
    sequenceSheet->layout()->addWidget(sequence);
    sequence->StatusLine = [this](StatusKind kind, const QString& text) { ShowStatus(kind, text); };
    sequence->BindFileMenu(findChild<QAction*>("LoadVoltagePattern"), findChild<QAction*>("SavePattern"),
                           findChild<QAction*>("LoadPatternSet1"), findChild<QAction*>("SavePatternSet1"),
                           findChild<QAction*>("ClearPatternSet1"));
    // The Zernike box on the Sequence page, beside the pattern controls.
    auto* zernike = new ZernikeBox(Core->Aberrations, sequenceSheet);
    sequenceSheet->layout()->addWidget(zernike);
    zernike->ClipLamp = [this](bool clipped) { ClipLEDImage->setPixmap(clipped ? YellowLed : GreenLed); };
    zernike->ShowStatus = [this](const std::string& text) {
        ShowStatus(StatusKind::Information, QString::fromStdString(text));
    };
    Core->Display.ShowStatus = [this](const std::string& text) {
        ShowStatus(StatusKind::Information, QString::fromStdString(text));
    };
    DisplayPanel = new MirrorDisplayPanel(Core->Display, MirrorDisplayHost);
    MirrorDisplayHost->layout()->addWidget(DisplayPanel);
    connect(this, &TMainForm::MappingPageLeft, this, [this] { Core->Display.SetMouseMode(0); });
}

void TMainForm::BuildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("ZOLTmainMenu");
    QMenu* file = bar->addMenu("&File");
    file->setObjectName("FileMenu");
    auto add = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        return action;
    };
    add(file, "LoadVoltagePattern", "&Load Single Pattern")->setShortcut(QKeySequence("Ctrl+O"));
    add(file, "SavePattern", "&Save Single Pattern")->setShortcut(QKeySequence("Ctrl+S"));
    file->addSeparator()->setObjectName("FileMenuSpacer1");
    add(file, "LoadPatternSet1", "L&oad Pattern Sequence");
    add(file, "SavePatternSet1", "S&ave Pattern Sequence");
    add(file, "ClearPatternSet1", "&Clear Pattern Sequence");
    file->addSeparator()->setObjectName("N1");
    QAction* exit = add(file, "FileMenuExit", "E&xit");
    connect(exit, &QAction::triggered, this, &TMainForm::FileMenuExitClick);
    // The usual keys beside the captions, from either window.
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    exit->setShortcutContext(Qt::ApplicationShortcut);
    // The pattern commands belong to the Sequence page, which enables them once it exists.
    for (const char* name :
         {"LoadVoltagePattern", "SavePattern", "LoadPatternSet1", "SavePatternSet1", "ClearPatternSet1"})
        findChild<QAction*>(name)->setEnabled(false);

    QMenu* windows = bar->addMenu("Windows");
    windows->setObjectName("WindowsMenu");
    WindowsMenuActuatorVoltage = add(windows, "WindowsMenuActuatorVoltage", "Show Mirror Voltage Plot");
    connect(WindowsMenuActuatorVoltage, &QAction::triggered, this,
            &TMainForm::WindowsMenuActuatorVoltageClick);
    // The predicted surface, made on first use.
    connect(add(windows, "WindowsMenuSurface", "Show Surface"), &QAction::triggered, this, [this] {
        auto* surface = findChild<SurfaceForm*>("SurfaceForm");
        if (!surface && Core)
            surface = new SurfaceForm(
                Core->CurrentMirror, Core->Plot, &Core->Groups,
                [this] { EndOtherSourcesForSurfaceApply(Core->Modes, Core->Groups); }, this,
                Core->Output.get());
        Surface = surface;
        if (surface) {
            surface->show();
            surface->raise();
        }
    });
    // The adaptive-optics loop, made on first use.
    connect(add(windows, "WindowsMenuLoop", "Loop"), &QAction::triggered, this, [this] {
        auto* loop = findChild<LoopWindow*>("LoopWindow");
        if (!loop && Core && Core->Loop)
            loop = new LoopWindow(std::make_unique<LoopControlCommands>(*Core->Loop), this);
        if (loop) {
            loop->show();
            loop->raise();
        }
    });

    QMenu* help = bar->addMenu("Help");
    help->setObjectName("HelpMenu");
    QAction* about = add(help, "HelpMenuAbout", "About...");
    connect(about, &QAction::triggered, this, &TMainForm::HelpMenuAboutClick);
    about->setShortcut(QKeySequence(Qt::Key_F1));
    about->setShortcutContext(Qt::ApplicationShortcut);
}

QWidget* TMainForm::BuildTopBand() {
    auto* band = new QWidget(this);
    band->setObjectName("TopBand");
    band->setFixedHeight(131);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(0, 0, 0, 0);

    auto* left = new QWidget(band);
    auto* grid = new QGridLayout(left);
    RunLedImage = new QLabel(left);
    RunLedImage->setObjectName("RunLedImage");
    RunLedImage->setFixedSize(20, 20);
    RunLedImage->setToolTip("Actuator voltage updating");
    RunningLabel = new QLabel("Stopped", left);
    RunningLabel->setObjectName("RunningLabel");
    ClipLEDImage = new QLabel(left);
    ClipLEDImage->setObjectName("ClipLEDImage");
    ClipLEDImage->setFixedSize(20, 20);
    auto* clipLabel = new QLabel("Clipping", left);
    clipLabel->setObjectName("ClipLabel");
    auto* logo = new QLabel(left);
    logo->setObjectName("CompanyLogo");
    logo->setFixedSize(190, 39);
    logo->setPixmap(CompanyLogoPicture());
    grid->addWidget(RunLedImage, 0, 0);
    grid->addWidget(RunningLabel, 0, 1);
    grid->addWidget(ClipLEDImage, 1, 0);
    grid->addWidget(clipLabel, 1, 1);
    auto* limitRow = new QHBoxLayout;
    auto* limitLabel = new QLabel("Voltage Limit", left);
    limitLabel->setObjectName("VoltageLimitLabel");
    LimitVoltageBox = new QLineEdit("100", left);
    LimitVoltageBox->setObjectName("LimitVoltageBox");
    LimitVoltageBox->setFixedWidth(48);
    auto* limitArrows = new UpDownArrows("VoltageLImitUpDown", QString(), left);
    auto* limitUnits = new QLabel("V", left);
    limitUnits->setObjectName("LimitVoltageLabelUnits");
    limitRow->addWidget(limitLabel);
    limitRow->addWidget(LimitVoltageBox);
    limitRow->addWidget(limitArrows);
    limitRow->addWidget(limitUnits);
    limitRow->addStretch();
    // Only the operator's edits call back: the loaders write the box themselves.
    // The limit applies when it is committed (Enter, leaving the box), not per keystroke: typing
    // 150 must not pass through 1 and 15 V. The arrows step from a typed value not yet committed.
    auto commitLimit = [this] {
        if (LimitVoltageBox->isModified())
            Core->Mirrors.OnLimitVoltageBoxChange(LimitVoltageBox->text().toStdString());
    };
    connect(LimitVoltageBox, &QLineEdit::editingFinished, this, commitLimit);
    connect(limitArrows, &UpDownArrows::Up, this, [this, commitLimit] {
        commitLimit();
        Core->Mirrors.OnLimitVoltageUpDnClick(true);
    });
    connect(limitArrows, &UpDownArrows::Down, this, [this, commitLimit] {
        commitLimit();
        Core->Mirrors.OnLimitVoltageUpDnClick(false);
    });
    grid->addLayout(limitRow, 2, 0, 1, 3);
    grid->addWidget(logo, 3, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    row->addWidget(left, 1);

    // The system diagram, its boxes at fixed places over the background.
    Strip = new HeaderStrip(band);
    connect(Strip, &HeaderStrip::PageRequested, this, &TMainForm::SelectPage);
    connect(Strip, &HeaderStrip::GeneratorClicked, this, &TMainForm::OnGeneratorPaintBoxClick);
    connect(Strip, &HeaderStrip::MirrorDoubleClicked, this, &TMainForm::OnMirrorPaintBoxDblClick);
    row->addWidget(Strip, 0, Qt::AlignRight | Qt::AlignTop);
    return band;
}

// The handler is connected last because adding the first tab already changes the current index and
// would call it. ActivePage starts at 0 and so agrees with the page set here.
void TMainForm::BuildPages() {
    for (const PageInfo& page : Pages) {
        auto* sheet = new QWidget(MainPageControl);
        sheet->setObjectName(page.Name);
        sheet->setToolTip(page.Hint);
        MainPageControl->addTab(sheet, page.Caption);
    }
    MainPageControl->setCurrentIndex(0);
    connect(MainPageControl, &QTabWidget::currentChanged, this, &TMainForm::MainPageControlChanged);
}

// Loads the three bitmaps in turn and stops at the first that is missing or unreadable, naming its
// path in StartupErrorText. With the folder "." the first path is "./RedLedOn.bmp". Both kinds of
// failure give the same message.
bool TMainForm::LoadLamps(const QString& folder) {
    struct Lamp {
        QPixmap* Target;
        const char* File;
    } lamps[] = {{&RedLed, "RedLedOn.bmp"}, {&GreenLed, "GreenLedOn.bmp"}, {&YellowLed, "YellowLedOn.bmp"}};
    for (const Lamp& lamp : lamps) {
        const QString path = folder + "/" + lamp.File;
        if (!QFile::exists(path) || !lamp.Target->load(path, "BMP")) {
            StartupErrorText =
                QString("Cannot open file \"%1\". The lamp bitmaps must be in the working folder.").arg(path);
            return false;
        }
    }
    return true;
}

// The pointer is only stored. While it is null, the menu command and the double click on the
// mirror box do nothing.
void TMainForm::SetPlotWindow(QWidget* window) {
    PlotWindow = window;
}

// The close box bypasses WindowsMenuActuatorVoltageClick, so the caption has to be set back here,
// or it would go on offering to hide a window that is already hidden.
void TMainForm::PlotWindowClosed() {
    WindowsMenuActuatorVoltage->setText("Show Actuator Voltages");
}

void TMainForm::ShowStatus(StatusKind kind, const QString& text) {
    if (kind == StatusKind::Information || kind == StatusKind::CyclingStarted ||
        kind == StatusKind::CyclingStopping)
        MainStatusBar->showMessage(text);
    StatusTimer->start(1000);
}

void TMainForm::PaintGeneratorIndicator() {
    if (Strip)
        Strip->RepaintGenerator();
}

void TMainForm::UpdateRunIndicator() {
    if (!Core || !RunningLabel)
        return;
    auto [text, lamp] = RunIndicator(Core->Modes.RunState);
    RunningLabel->setText(QString::fromStdString(text));
    // Anything other than green or yellow falls through to the red lamp.
    RunLedImage->setPixmap(lamp == RunLamp::Green ? GreenLed : lamp == RunLamp::Yellow ? YellowLed : RedLed);
}

// setCurrentIndex reaches MainPageControlChanged only when the index really changes. The explicit
// repaint covers a click on the box of the page already open, and also refreshes the background
// and the run indicator.
void TMainForm::SelectPage(int index) {
    MainPageControl->setCurrentIndex(index);
    RepaintHeaderStrip();
}

// MapBox is null until BuildCoreViews makes it, and text that arrives earlier is dropped. The next
// two methods treat their pages the same way.
void TMainForm::ShowActuatorMapText(const std::string& text) {
    if (MapBox)
        MapBox->ShowActuatorMapText(text);
}

void TMainForm::ShowCurrentMirror(const std::vector<std::string>& lines) {
    if (MirrorPage)
        MirrorPage->ShowCurrentMirror(lines);
}

void TMainForm::ShowCurrentDriver(const std::vector<std::string>& lines) {
    if (DriverPage)
        DriverPage->ShowCurrentDriver(lines);
}

// setText does not emit textEdited, so a value written here is not sent back to
// OnLimitVoltageBoxChange as if the operator had typed it.
void TMainForm::ShowLimitVoltage(const std::string& text) {
    LimitVoltageBox->setText(QString::fromStdString(text));
}

void TMainForm::ShowClipping(bool clipped) {
    ClipLEDImage->setPixmap(clipped ? YellowLed : GreenLed);
}

void TMainForm::SetMirrorName(const std::string& name) {
    Core->MirrorName = name;
    Strip->ShowNames();
}

void TMainForm::SetDriverName(const std::string& name) {
    Core->DriverName = name;
    Strip->ShowNames();
}

void TMainForm::RedrawDisplays() {
    Core->Plot.RefreshDisplays();
}

void TMainForm::BeginSpeedTestWait(const std::string& text) {
    SpeedTestWait->Begin(QString::fromStdString(text));
}

bool TMainForm::WaitSpeedTest(int ms) {
    return SpeedTestWait->Wait(ms);
}

void TMainForm::ShowSpeedTestProgress(int done, int target) {
    SpeedTestWait->SetProgress(done, target);
}

void TMainForm::EndSpeedTestWait() {
    SpeedTestWait->End();
}

void TMainForm::RepaintHeaderStrip() {
    Strip->RepaintAll();
    UpdateRunIndicator();
}

void TMainForm::MainPageControlChanged(int index) {
    const int leaving = ActivePage;
    ActivePage = index;
    if (leaving == MappingPageIndex)
        emit MappingPageLeft();
    if (index == 0 && MirrorPage)
        MirrorPage->RefreshMirrorSetupPage();
    if (index == 1 && DriverPage)
        DriverPage->RefreshDriverSetupPage();
    Strip->SetActivePage(index);
}

void TMainForm::IdlePass() {
    Core->Output->PollOutput();
    double period = 0;
    if (Core->Output->TakeMeasuredPeriod(period))
        ShowStatus(StatusKind::Information, QString::asprintf("%.4g", period));
    if (Core->Plot.NeedsRedraw)
        Core->Plot.RefreshDisplays();
    // A running waveform never passes the display model; the surface window takes it from here.
    if (Surface)
        Surface->Control().FollowOutput();
    if (Core->Bench)
        Core->Bench->FollowWave(Core->Output->RunningWave());
}

void TMainForm::FileMenuExitClick() {
    if (!QuitConfirmed && !ConfirmQuit())
        return;
    QuitConfirmed = true;
    QApplication::quit();
}

bool TMainForm::ConfirmQuit() {
    if (!Core || !VoltagesOnMirror(*Core))
        return true;
    QMessageBox box(QMessageBox::Question, QuitCaption, QuitQuestion, QMessageBox::NoButton, this);
    box.setObjectName("QuitVoltagesBox");
    QPushButton* leave = box.addButton("&Leave On", QMessageBox::AcceptRole);
    leave->setObjectName("QuitLeaveVoltagesButton");
    QPushButton* zero = box.addButton("Set &0 V", QMessageBox::DestructiveRole);
    zero->setObjectName("QuitZeroVoltagesButton");
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    cancel->setObjectName("QuitCancelButton");
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == zero) {
        ZeroMirrorBeforeQuit(*Core);
        return true;
    }
    return box.clickedButton() == leave;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Only the close button is spontaneous; the closes of QApplication::quit are not.
    if (event->spontaneous() && !QuitConfirmed) {
        if (!ConfirmQuit()) {
            event->ignore();
            return;
        }
        QuitConfirmed = true;
        // The whole program ends with its main window, whatever other windows are open.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    QMainWindow::closeEvent(event);
}

// The caption names what the next click will do. A minimised window does not count as hidden, so a
// click hides it instead of restoring it.
void TMainForm::WindowsMenuActuatorVoltageClick() {
    if (!PlotWindow)
        return;
    if (PlotWindow->isHidden()) {
        PlotWindow->show();
        WindowsMenuActuatorVoltage->setText("Hide Actuator Voltages");
    } else {
        PlotWindow->hide();
        WindowsMenuActuatorVoltage->setText("Show Actuator Voltages");
    }
}

// The cast yields null when no box has been set or when it is not a dialog, and the command then
// does nothing. exec() returns once the dialog is closed.
void TMainForm::HelpMenuAboutClick() {
    if (auto* dialog = qobject_cast<QDialog*>(AboutBox))
        dialog->exec();
}

void TMainForm::OnGeneratorPaintBoxClick() {
    const int mode = Core->Modes.RunMode;
    // Zernike mode leads to the Sequence page because the Zernike box sits there, beside the
    // pattern controls. The modes not named here lead to the Generator page.
    SelectPage(mode == rmPatternCycle || mode == rmZernike ? SequencePageIndex : GeneratorPageIndex);
}

// Only shows the window, where the menu command toggles it, so a double click while it is open
// leaves it open.
void TMainForm::OnMirrorPaintBoxDblClick() {
    if (!PlotWindow)
        return;
    PlotWindow->show();
    WindowsMenuActuatorVoltage->setText("Hide Actuator Voltages");
}

void TMainForm::showEvent(QShowEvent* event) {
    setWindowTitle(ApplicationTitle());
    QMainWindow::showEvent(event);
    if (FirstShow && Core) {
        FirstShow = false;
        // The window opens on the mirror page: it lists the catalogue once it is visible.
        if (MirrorPage && MainPageControl->currentIndex() == 0)
            MirrorPage->RefreshMirrorSetupPage();
        // Once, beside the notice in the window that gives the reason.
        if (!Core->PortInstalled())
            ShowStatus(StatusKind::Information,
                       QString::fromStdString(Core->ParallelUnavailableStatusText()));
    }
}

// Each repaint puts the title back if something has changed it. The comparison avoids setting the
// same title on every paint.
void TMainForm::paintEvent(QPaintEvent* event) {
    if (windowTitle() != ApplicationTitle())
        setWindowTitle(ApplicationTitle());
    QMainWindow::paintEvent(event);
}

// The event comes both when the window gains and when it loses activation, and isActiveWindow()
// keeps only the gain. DisplayPanel is null until BuildCoreViews has run.
void TMainForm::changeEvent(QEvent* event) {
    // Activating the window recomputes the panel's display scale.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && DisplayPanel)
        DisplayPanel->RecomputeScale();
    QMainWindow::changeEvent(event);
}
