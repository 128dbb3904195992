// GeneratorPage: the "Generator" page: the waveform generator and pulse loop boxes.
#pragma once

#include "shaping/GeneratorView.h"

#include <QWidget>

#include <functional>
#include <map>

class Generator;
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class UpDownArrows;

// Controls carry their component names as object names; every handler reads its control and
// calls the generator core, which writes the held value back through GeneratorView.
class GeneratorPage : public QWidget, public GeneratorView {
    Q_OBJECT
public:
    explicit GeneratorPage(Generator& generator, QWidget* parent = nullptr);
    ~GeneratorPage() override;

    // The window's status line and generator indicator (set by the window).
    std::function<void(const std::string&)> ShowStatus;
    std::function<void()> PaintGeneratorIndicator;

    // GeneratorView
    void ShowGeneratorField(GeneratorField field, const std::string& text) override;
    void ShowGeneratorStatus(const std::string& text) override;
    void ShowGeneratorShape(int shape) override;
    void ShowPulseSkipEnabled(bool enabled) override;

    // Handlers; an edit box's runs when its edit is committed (Enter, leaving the box), and an
    // arrow first commits what was typed beside it.
    void OnWaveformGroupClick(int index);
    void OnWaveFreqBoxChange();
    void OnIntegerBoxChange(GeneratorField field);
    void OnUpDownClick(GeneratorField field, int direction);

private:
    QWidget* BuildWaveformBox();
    QWidget* BuildPulseBox();
    QWidget* BuildInstructions();
    QLineEdit* AddEdit(GeneratorField field, const char* name, const char* text, const char* hint);
    UpDownArrows* AddUpDown(GeneratorField field, const char* name, const char* hint);

    Generator& Gen;
    std::map<GeneratorField, QLineEdit*> Boxes;
    QButtonGroup* WaveformGroup = nullptr;
    QCheckBox* PulseSkipEnable = nullptr;
};
