// ZernikeBox: the "Zernike" box of the Sequence page: twelve scroll bars with their edit boxes.
#pragma once

#include "shaping/ZernikeView.h"

#include <QGroupBox>

#include <array>
#include <functional>
#include <optional>

class QLineEdit;
class QScrollBar;
class Zernike;

// Controls carry their component names as object names. Bars moved by the operator, and "Mag"
// boxes whose edit is committed (Enter, leaving the box), call ZernikeControlChanged; bars and
// boxes set by the program run no handler. After every move the bar and the box show the
// coefficient the core holds, so a refused or cancelled move puts the bar back. A move that
// opens a message or question box from the bar's own mouse or key handling runs once, from the
// event loop, after the bar has let go: a modal box inside the bar's press handling would take
// the button's release, and the bar would go on paging by itself.
class ZernikeBox : public QGroupBox, public ZernikeView {
    Q_OBJECT
public:
    explicit ZernikeBox(Zernike& zernike, QWidget* parent = nullptr);
    ~ZernikeBox() override;

    // The window's clip lamp and status line; the question and message boxes (tests replace them).
    std::function<void(bool clipped)> ClipLamp;
    std::function<void(const std::string&)> ShowStatus;
    std::function<bool(const std::string&)> AskOneToOne;
    std::function<void(const std::string&)> ShowMessage;

    // ZernikeView
    void ShowZernikeControl(int k, int value) override;
    void ShowZernikeBox(int k, int value) override;
    void SetClipLamp(bool clipped) override;
    void ShowZernikeMessage(const std::string& text) override;
    bool ConfirmOneToOne(const std::string& text) override;
    void ShowZernikeStatus(const std::string& text) override;

    // The change handler of scroll bar k (OnXtiltScrollChange ... On45SecAstigScrollChange).
    void OnZernikeScrollChange(int k);
    // The commit handler of edit box k: its whole number (held to the bars' range) moves control k.
    void OnZernikeBoxCommit(int k);

private:
    struct Move {
        int K;
        int Value;
        bool Typed;
    };
    void MoveControl(const Move& move);
    void ApplyMove(const Move& move);
    void RunDeferredMove();
    void ShowHeld(int k);

    Zernike& Z;
    std::array<QScrollBar*, 12> Bars{};
    std::array<QLineEdit*, 12> Boxes{};
    std::optional<Move> Deferred; // a move waiting for the event loop; others are dropped meanwhile
};
