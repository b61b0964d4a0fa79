#pragma once

#include "app/cardwindow/params/CardParamsSlotTypeName.h"
#include "comms/async/FuturePtr.h"
#include "comms/async/FutureThen.h"
#include "ui_CardParamsWidget.h"

#include <QWidget>
#include <boost/shared_ptr.hpp>

class CardParamsAccessor;
class KorvanelCommsCommon;
class ModbusMasterDatalink;
class ParamsTableModel;

// The "Control Setup" tab of a card that carries parameters: reads the parameter definitions
// when first shown, then lists the parameters, keeping their values fresh while it is shown.
class CardParamsWidget : public QWidget {
    Q_OBJECT
public:
    explicit CardParamsWidget(QWidget* parent = nullptr);
    ~CardParamsWidget() override;

    // The card window's datalink, set before the widget is ever shown; it must outlive the widget.
    void SetComms(ModbusMasterDatalink* modbus);
    // The width at which the table shows its columns whole; 0 before it is listed.
    int WidthToShowColumnsWhole() const;

signals:
    // The table's columns need another width than before.
    void ColumnsWidthChanged();

public slots:
    void HandleParamsGathered(FuturePtr<CardParamsVec>::type fut);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum Page { LoadingPage = 0, ParamsPage = 1 };

    Ui_CardParamsWidget ui;
    ModbusMasterDatalink* m_modbus = nullptr;
    boost::shared_ptr<KorvanelCommsCommon> m_comms;
    boost::shared_ptr<CardParamsAccessor> m_accessor;
    boost::shared_ptr<ParamsTableModel> m_model;
    FutureThen m_futureThen; // destroyed first, before the model, accessor and command layer
};
