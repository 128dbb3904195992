// ZernikeBox: the "Zernike" box of the Sequence page: twelve scroll bars with their edit boxes.
#pragma once

#include "shaping/ZernikeView.h"

#include <QGroupBox>

#include <array>
#include <functional>

class QLineEdit;
class QScrollBar;
class Zernike;

// Controls carry their component names as object names. Bars moved by the operator call
// ZernikeControlChanged; bars and boxes set by the program run no handler.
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

private:
    Zernike& Z;
    std::array<QScrollBar*, 12> Bars{};
    std::array<QLineEdit*, 12> Boxes{};
};
