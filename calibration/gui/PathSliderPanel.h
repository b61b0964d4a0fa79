#pragma once

#include <QSize>
#include <QWidget>
#include <array>

class QLabel;
class QSlider;

// The discrepancy sliders of the calibration window: for each path a band with its name, the IO
// points' numbers and two display-only sliders per point, one for each reference point. The bands
// are placed by arithmetic on the panel's size (a quarter of its height each, sixteen columns
// across), so they are built in code rather than in a form. Its size hints come from its contents
// in the font and style in use: at its minimum width every point's number and both handles show
// whole and apart.
class PathSliderPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int NumPaths = 4;
    static constexpr int NumPoints = 16;
    static constexpr int NumRefPoints = 2;
    static constexpr int SliderRange = 10;

    explicit PathSliderPanel(QWidget* parent = nullptr);

    // Builds the bands of paths 0 to numPaths - 1 (once; later calls do nothing).
    void CreatePaths(int numPaths);
    // Null for a path not built.
    QSlider* Slider(int path, int ioPoint, int refPoint) const { return m_sliders[path][ioPoint][refPoint]; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Sizes {
        int sliderWidth = 0;
        int pairOffset = 0; // from a point's first slider to its second
        int pairWidth = 0; // both sliders of a point
        int rowHeight = 0; // the names and numbers above the sliders
        int minimumWidth = 0;
    };
    Sizes ComputeSizes() const;
    // The panel's height at which each band's sliders are sliderLength long.
    int HeightForSliders(const Sizes& sizes, int sliderLength) const;
    void PlacePaths();

    std::array<std::array<std::array<QSlider*, NumRefPoints>, NumPoints>, NumPaths> m_sliders{};
    std::array<QLabel*, NumPaths> m_pathLabels{};
    std::array<std::array<QLabel*, NumPoints>, NumPaths> m_numberLabels{};
};
