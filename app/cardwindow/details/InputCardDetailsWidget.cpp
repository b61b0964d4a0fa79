#include "app/cardwindow/details/InputCardDetailsWidget.h"

#include "app/cardwindow/iopoint/IoPointWidget.h"
#include "card/KorvanelCardType.h"
#include "card/KorvanelIoDirection.h"

#include <QVBoxLayout>

namespace {

// The Input Card always has sixteen inputs, whatever a snapshot says.
constexpr unsigned InputCardPoints = 16;

} // namespace

InputCardDetailsWidget::InputCardDetailsWidget(ModbusMasterDatalink* modbus, QWidget* parent)
    : CardDetailsBaseWidget(Korvanel::InputCard, parent), m_modbus(modbus)
{
    ui.setupUi(this);
}

InputCardDetailsWidget::~InputCardDetailsWidget() = default;

void InputCardDetailsWidget::UpdateFromSnapshot(const CardSnapshot& snapshot)
{
    std::vector<IoPointWidget*> made;
    if (m_ioPointWidgets.empty()) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(1);
        for (unsigned index = 0; index < InputCardPoints; ++index) {
            auto* point = new IoPointWidget(m_modbus, Korvanel::Input, index, this);
            layout->addWidget(point);
            m_ioPointWidgets.push_back(point);
            made.push_back(point);
        }
    }
    for (IUpdateableFromSnapshot* point : m_ioPointWidgets)
        point->UpdateFromSnapshot(snapshot);
    // Shown now rather than once back in the event loop, so that the window is sized to the rows
    // before it is first painted.
    IoPointWidget::ShowNewRows(made);
}
