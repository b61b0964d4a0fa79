#pragma once

#include "app/cardwindow/details/CardDetailsBaseWidget.h"
#include "ui_InputCardDetailsWidget.h"

#include <vector>

class ModbusMasterDatalink;

// The Input Card's details: its sixteen input rows.
class InputCardDetailsWidget : public CardDetailsBaseWidget {
    Q_OBJECT
public:
    InputCardDetailsWidget(ModbusMasterDatalink* modbus, QWidget* parent);
    ~InputCardDetailsWidget() override;

    // The first snapshot creates the rows.
    void UpdateFromSnapshot(const CardSnapshot& snapshot) override;

private:
    Ui_InputCardDetailsWidget ui;
    ModbusMasterDatalink* m_modbus;
    std::vector<IUpdateableFromSnapshot*> m_ioPointWidgets; // owned by the widget tree
};
