// ZernikeBox: the twelve aberration controls, their captions and hints, and the three buttons.
#include "ui/shaping/ZernikeBox.h"

#include "platform/ProfileIni.h"
#include "shaping/Zernike.h"
#include "ui/display/EditCommit.h"
#include "ui/shaping/ZernikeScrollBar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

ZernikeScrollBar* AsZernikeBar(QScrollBar* bar) {
    return static_cast<ZernikeScrollBar*>(bar);
}

// Each row holds what one term's controls need for their texts and names. The row index is the
// term number k used throughout: the constructor stores row k's controls in Bars[k] and Boxes[k],
// and the same k goes to and comes from the Zernike core.
struct Term {
    const char* Caption;
    const char* Name; // scroll bar and edit box names are Name + "ScrollBar" / "EditBox"
    const char* Hint;
};

// The row order is the term numbering, so moving a row ties its caption to another term. The
// constructor's loop and the Bars and Boxes arrays also use the count 12. Row 2, for example,
// gives FocusLabel, FocusScrollBar and FocusEditBox.
const Term Terms[12] = {
    {"X tilt", "Xtilt", "Sets mirror X tilt, Zernike (1,1) aberration"},
    {"Y tilt", "Ytilt", "Sets mirror Y tilt, Zernike (1,-1) aberration"},
    {"defocus", "Focus", "Sets mirror focus, Zernike (2,0) aberration"},
    {"90 astig", "Astig90", "Sets mirror 90 degree astigmatism, Zernike (2,2) aberration"},
    {"45 astig", "Astig45", "Sets mirror 45 degree astigmatism, Zernike (2,-2) aberration"},
    {"horz coma", "HorzComa", "Sets mirror horizontal coma, Zernike (3,1) aberration"},
    {"vert coma", "VertComa", "Sets mirror vertical coma, Zernike (3,-1) aberration"},
    {"120 trefoil", "Trefoil120", "Sets mirror 120 degee trefoil, Zernike (3,3) aberration"},
    {"30 trefoil", "Trefoil30", "Sets mirror 30 degree trefoil, Zernike (3,-3) aberration"},
    {"spherical", "Spherical", "Sets mirror spherical aberration, Zernike (4,0) aberration"},
    {"90 sec astig", "SecAstig90", "Sets mirror 90 degree secondary astigmatism, Zernike (4,2) aberration"},
    {"45 sec astig", "SecAstig45", "Sets mirror 45 degree secondary astigmatism, Zernike aberration (4,-2)"},
};

} // namespace

ZernikeBox::ZernikeBox(Zernike& zernike, QWidget* parent)
    : QGroupBox(QStringLiteral("Zernike"), parent), Z(zernike) {
    setObjectName(QStringLiteral("ZernikeGroupBox"));
    AskOneToOne = [this](const std::string& text) {
        return QMessageBox::warning(this, QStringLiteral("Warning"), QString::fromStdString(text),
                                    QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    ShowMessage = [this](const std::string& text) {
        QMessageBox::information(this, QStringLiteral("Information"), QString::fromStdString(text));
    };

    auto* grid = new QGridLayout;
    const char* headings[] = {"Aberration", "Adjust", "Mag"};
    for (int c = 0; c < 3; ++c) {
        auto* heading = new QLabel(QString::fromLatin1(headings[c]), this);
        heading->setObjectName(QStringLiteral("ZernikeHeading%1").arg(headings[c]));
        grid->addWidget(heading, 0, c);
    }
    for (int k = 0; k < 12; ++k) {
        const Term& term = Terms[k];
        auto* label = new QLabel(QString::fromLatin1(term.Caption), this);
        label->setObjectName(QString::fromLatin1(term.Name) + "Label");
        auto* bar = new ZernikeScrollBar(Qt::Horizontal, this);
        bar->setObjectName(QString::fromLatin1(term.Name) + "ScrollBar");
        bar->setToolTip(QString::fromLatin1(term.Hint));
        bar->setRange(ZernikeMinControl, ZernikeMaxControl);
        bar->setPageStep(20);
        bar->setSingleStep(1);
        bar->setValue(0);
        bar->setCursor(Qt::PointingHandCursor);
        bar->setMinimumWidth(160);
        auto* box = new QLineEdit(QStringLiteral("0"), this);
        box->setObjectName(QString::fromLatin1(term.Name) + "EditBox");
        box->setToolTip(QStringLiteral("Zernike term coefficent"));
        box->setMaximumWidth(50);
        connect(bar, &QScrollBar::valueChanged, this, [this, k] { OnZernikeScrollChange(k); });
        ConnectEditCommit(box, this, [this, k] { OnZernikeBoxCommit(k); });
        grid->addWidget(label, k + 1, 0);
        grid->addWidget(bar, k + 1, 1);
        grid->addWidget(box, k + 1, 2);
        Bars[static_cast<std::size_t>(k)] = bar;
        Boxes[static_cast<std::size_t>(k)] = box;
    }

    auto* zero = new QPushButton(QStringLiteral("Zero"), this);
    zero->setObjectName(QStringLiteral("ZernikeZeroButton"));
    zero->setToolTip(QStringLiteral("Returns all controls to zero"));
    auto* set = new QPushButton(QStringLiteral("Set"), this);
    set->setObjectName(QStringLiteral("ZernikeSetButton"));
    set->setToolTip(QStringLiteral("Saves the current control settings as preset and zeros controls"));
    auto* restore = new QPushButton(QStringLiteral("Restore"), this);
    restore->setObjectName(QStringLiteral("ZernikeRestoreButton"));
    restore->setToolTip(QStringLiteral("Restores controls to previous preset values"));
    connect(zero, &QPushButton::clicked, this, [this] { Z.ZernikeZeroButtonClick(); });
    connect(set, &QPushButton::clicked, this, [this] { Z.ZernikeSetButtonClick(); });
    connect(restore, &QPushButton::clicked, this, [this] { Z.ZernikeRestoreButtonClick(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(zero);
    buttons->addWidget(set);
    buttons->addWidget(restore);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    Z.SetView(this);
}

// Withdraws the pointer given to the core before the controls go; Qt deletes the child widgets
// later, in the base class destructor.
ZernikeBox::~ZernikeBox() {
    Z.SetView(nullptr);
}

void ZernikeBox::OnZernikeScrollChange(int k) {
    MoveControl({k, Bars[static_cast<std::size_t>(k)]->value(), false});
}

void ZernikeBox::OnZernikeBoxCommit(int k) {
    const std::size_t i = static_cast<std::size_t>(k);
    const std::optional<int> typed = ProfileIni::ParseInteger(Boxes[i]->text().toStdString());
    // The box shows the held value until the move has applied the typed one.
    ShowHeld(k);
    if (!typed)
        return;
    const int value = std::clamp(*typed, ZernikeMinControl, ZernikeMaxControl);
    if (value != Z.Coefficients()[i])
        MoveControl({k, value, true});
}

void ZernikeBox::MoveControl(const Move& move) {
    ZernikeScrollBar* bar = AsZernikeBar(Bars[static_cast<std::size_t>(move.K)]);
    if (Deferred) {
        // One action, one question: moves that come while one waits are dropped.
        bar->LetGo();
        ShowHeld(move.K);
        return;
    }
    // A box must not open inside the operator's own input handling (the bar's press, the edit's
    // focus loss on the way to another control): the move runs once, from the event loop.
    if ((move.Typed || bar->HandlingItsEvent()) && Z.MoveOpensABox()) {
        bar->LetGo();
        ShowHeld(move.K);
        Deferred = move;
        QMetaObject::invokeMethod(this, &ZernikeBox::RunDeferredMove, Qt::QueuedConnection);
        return;
    }
    ApplyMove(move);
}

void ZernikeBox::RunDeferredMove() {
    if (!Deferred)
        return;
    const Move move = *Deferred;
    ApplyMove(move);
    Deferred.reset();
}

void ZernikeBox::ApplyMove(const Move& move) {
    const std::size_t i = static_cast<std::size_t>(move.K);
    const bool starting = !Z.Ready();
    {
        // The core reads the bar as already there.
        const QSignalBlocker quiet(Bars[i]);
        Bars[i]->setValue(move.Value);
    }
    Z.ZernikeControlChanged(move.K, move.Value, Boxes[i]->text().toStdString());
    // The move that starts Zernike control zeroes the controls and applies nothing; a typed
    // value is then applied by a second move.
    if (move.Typed && starting && Z.Ready() && Z.Coefficients()[i] != move.Value) {
        {
            const QSignalBlocker quiet(Bars[i]);
            Bars[i]->setValue(move.Value);
        }
        Z.ZernikeControlChanged(move.K, move.Value, Boxes[i]->text().toStdString());
    }
    ShowHeld(move.K);
}

void ZernikeBox::ShowHeld(int k) {
    const std::size_t i = static_cast<std::size_t>(k);
    const int held = Z.Coefficients()[i];
    const QString text = QString::number(held);
    if (Boxes[i]->text() != text)
        Boxes[i]->setText(text);
    const QSignalBlocker quiet(Bars[i]);
    Bars[i]->setValue(held);
}

void ZernikeBox::ShowZernikeControl(int k, int value) {
    const std::size_t i = static_cast<std::size_t>(k);
    Boxes[i]->setText(QString::number(value));
    // Without the blocker, a changed value would emit valueChanged and call the core again from
    // inside its own update. The block ends with the method, so the operator's next move is
    // reported.
    const QSignalBlocker quiet(Bars[i]);
    Bars[i]->setValue(value);
}

// Changes the number only and leaves the bar where it is. No blocker is needed, since the edit
// boxes have no handler connected.
void ZernikeBox::ShowZernikeBox(int k, int value) {
    Boxes[static_cast<std::size_t>(k)]->setText(QString::number(value));
}

void ZernikeBox::SetClipLamp(bool clipped) {
    // Calling an empty std::function throws, so a lamp that isn't connected is skipped.
    if (ClipLamp)
        ClipLamp(clipped);
}

void ZernikeBox::ShowZernikeMessage(const std::string& text) {
    if (ShowMessage)
        ShowMessage(text);
}

bool ZernikeBox::ConfirmOneToOne(const std::string& text) {
    // With no question function set the answer is false, the same as a refusal.
    return AskOneToOne && AskOneToOne(text);
}

void ZernikeBox::ShowZernikeStatus(const std::string& text) {
    if (ShowStatus)
        ShowStatus(text);
}
