#pragma once

#include "app/cardwindow/details/CardDetailsBaseWidget.h"
#include "ui_OutputCardDetailsWidget.h"

#include <vector>

class ModbusMasterDatalink;

// The details of every card with outputs: the watchdog and override summary above the rows of
// the inputs, then the outputs.
class OutputCardDetailsWidget : public CardDetailsBaseWidget {
    Q_OBJECT
public:
    OutputCardDetailsWidget(ModbusMasterDatalink* modbus, int cardType, QWidget* parent);
    ~OutputCardDetailsWidget() override;

    // The first snapshot creates the rows.
    void UpdateFromSnapshot(const CardSnapshot& snapshot) override;

private slots:
    void on_watchdogDelayUntilBusOff_Clicked();
    void on_watchdogDelayUntilRemainingOff_Clicked();
    void on_clearAllOverridesButton_clicked(bool);

private:
    Ui_OutputCardDetailsWidget ui;
    ModbusMasterDatalink* m_modbus;
    std::vector<IUpdateableFromSnapshot*> m_ioPointWidgets; // owned by the widget tree
};
