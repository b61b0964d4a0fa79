#include "calibration/gui/PathSliderPanel.h"

#include <QEvent>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>

namespace {

constexpr int PanelLabelWidth = 120;
constexpr int PanelLabelHeight = 20;
constexpr int NumberLabelWidth = 36;
constexpr int NumberLabelGap = 4; // between a path's name and the first number beside it
// The first columns leave room for the path's name.
constexpr int FirstNumberedPoint = 3;
constexpr int SliderWidth = 16;
constexpr int SliderGap = 20;
constexpr int SliderTopOffset = 20;
constexpr int SliderHeightLoss = 30;
// The widest slider tried for a style's handle, and the height it is tried at.
constexpr int MaxSliderWidth = 64;
constexpr int SliderSampleHeight = 100;

const char* const PathNames[PathSliderPanel::NumPaths] = {
    "Voltage path:", "Current path:", "Resistance-Low path:", "Resistance-High path:"};

} // namespace

PathSliderPanel::PathSliderPanel(QWidget* parent) : QWidget(parent)
{
}

void PathSliderPanel::CreatePaths(int numPaths)
{
    if (m_pathLabels[0])
        return;
    numPaths = std::clamp(numPaths, 0, int(NumPaths));
    for (int p = 0; p < numPaths; ++p) {
        m_pathLabels[p] = new QLabel(QString::fromLatin1(PathNames[p]), this);
        m_pathLabels[p]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        for (int i = 0; i < NumPoints; ++i) {
            if (i >= FirstNumberedPoint) {
                auto* number = new QLabel(QString::number(i + 1), this);
                number->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                number->setAlignment(Qt::AlignCenter);
                m_numberLabels[p][i] = number;
            }
            for (int r = 0; r < NumRefPoints; ++r) {
                auto* slider = new QSlider(Qt::Vertical, this);
                slider->setEnabled(false);
                slider->setRange(-SliderRange, SliderRange);
                slider->setTickPosition(QSlider::TicksBothSides);
                slider->setStyleSheet(QStringLiteral("QSlider::handle:vertical {background: gray}"));
                m_sliders[p][i][r] = slider;
            }
        }
    }
    updateGeometry();
    PlacePaths();
}

PathSliderPanel::Sizes PathSliderPanel::ComputeSizes() const
{
    Sizes sizes;
    // The style draws the handle centred and as thick as its metrics say, which grow with the
    // screen's dots per inch: the slider is at least wide enough to show it whole.
    const QSlider* slider = m_sliders[0][0][0];
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.tickPosition = slider->tickPosition();
    option.upsideDown = !slider->invertedAppearance();
    for (sizes.sliderWidth = SliderWidth; sizes.sliderWidth < MaxSliderWidth; ++sizes.sliderWidth) {
        option.rect = QRect(0, 0, sizes.sliderWidth, SliderSampleHeight);
        if (option.rect.contains(
                slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)))
            break;
    }
    sizes.pairOffset = sizes.sliderWidth + SliderGap - SliderWidth;
    // A point's two sliders and the space between them; its neighbour's keep at least that space.
    sizes.pairWidth = sizes.pairOffset + sizes.sliderWidth;
    sizes.rowHeight = PanelLabelHeight;
    int widestName = PanelLabelWidth;
    int column = sizes.pairWidth + sizes.pairOffset - sizes.sliderWidth;
    for (int p = 0; p < NumPaths; ++p) {
        if (!m_pathLabels[p])
            continue;
        widestName = std::max(widestName, m_pathLabels[p]->sizeHint().width());
        sizes.rowHeight = std::max(sizes.rowHeight, m_pathLabels[p]->sizeHint().height());
        // A number wider than its pair widens every column, so that it stays apart from the next.
        for (QLabel* number : m_numberLabels[p])
            if (number) {
                column = std::max(column, number->minimumSizeHint().width() + NumberLabelGap);
                sizes.rowHeight = std::max(sizes.rowHeight, number->minimumSizeHint().height());
            }
    }
    // The first number, beside the path's name, whole and over its own two sliders.
    const QLabel* firstNumber = m_numberLabels[0][FirstNumberedPoint];
    const int firstNumberEnd = widestName + NumberLabelGap + (firstNumber ? firstNumber->minimumSizeHint().width() : 0);
    const int reach = std::max(0, firstNumberEnd - sizes.pairWidth);
    column = std::max(column, (reach + FirstNumberedPoint - 1) / FirstNumberedPoint);
    // Each column starts at (width + 1) * i / NumPoints.
    sizes.minimumWidth = NumPoints * column - 1;
    return sizes;
}

int PathSliderPanel::HeightForSliders(const Sizes& sizes, int sliderLength) const
{
    // Each band starts at (height + 1) * p / NumPaths, whichever paths are built.
    const int band = sizes.rowHeight + (SliderHeightLoss - SliderTopOffset) + sliderLength;
    return NumPaths * band - 1;
}

QSize PathSliderPanel::sizeHint() const
{
    const QSlider* slider = m_sliders[0][0][0];
    if (!slider)
        return QWidget::sizeHint();
    // Wider columns show nothing more; longer sliders show their ticks apart.
    const Sizes sizes = ComputeSizes();
    return QSize(sizes.minimumWidth, HeightForSliders(sizes, slider->sizeHint().height()));
}

QSize PathSliderPanel::minimumSizeHint() const
{
    const QSlider* slider = m_sliders[0][0][0];
    if (!slider)
        return QWidget::minimumSizeHint();
    const Sizes sizes = ComputeSizes();
    return QSize(sizes.minimumWidth, HeightForSliders(sizes, slider->minimumSizeHint().height()));
}

void PathSliderPanel::changeEvent(QEvent* event)
{
    // The base tells the enclosing layout that the hints have changed; the bands follow the
    // labels' new sizes even where the panel keeps its own.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        PlacePaths();
}

void PathSliderPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlacePaths();
}

void PathSliderPanel::PlacePaths()
{
    if (!m_sliders[0][0][0])
        return;
    const Sizes sizes = ComputeSizes();
    const int width = this->width();
    const int height = this->height();
    const int bandHeight = (height + 1) / NumPaths;
    for (int p = 0; p < NumPaths; ++p) {
        if (!m_pathLabels[p])
            continue;
        const int y = (height + 1) * p / NumPaths;
        // The form's width was made for a smaller font: the name gets what its font needs.
        const int labelWidth = std::max(PanelLabelWidth, m_pathLabels[p]->sizeHint().width());
        m_pathLabels[p]->setGeometry(0, y, labelWidth, sizes.rowHeight);
        for (int i = 0; i < NumPoints; ++i) {
            const int x = (width + 1) * i / NumPoints;
            if (QLabel* number = m_numberLabels[p][i]) {
                // A number reaching under the name gives way to it, keeping its own width; it goes
                // only when the panel is narrower than its minimum.
                const int left = std::max(x, labelWidth + NumberLabelGap);
                const int least = number->minimumSizeHint().width();
                const int right = std::max(x + std::max(NumberLabelWidth, sizes.pairWidth), left + least);
                const int nextColumn = (width + 1) * (i + 1) / NumPoints;
                number->setGeometry(left, y, right - left, sizes.rowHeight);
                number->setHidden(i + 1 < NumPoints && left + least > nextColumn - NumberLabelGap);
            }
            for (int r = 0; r < NumRefPoints; ++r)
                m_sliders[p][i][r]->setGeometry(
                    x + r * sizes.pairOffset, y + sizes.rowHeight, sizes.sliderWidth,
                    std::max(0, bandHeight - sizes.rowHeight - (SliderHeightLoss - SliderTopOffset)));
        }
    }
}
