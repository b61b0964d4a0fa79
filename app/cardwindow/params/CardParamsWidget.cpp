#include "app/cardwindow/params/CardParamsWidget.h"

#include "app/cardwindow/params/CardParamViewDelegate.h"
#include "app/cardwindow/params/ParamsTableModel.h"
#include "app/cardwindow/params/PleaseWaitText.h"
#include "card/CardParamsAccessor.h"
#include "card/KorvanelCommsCommon.h"
#include "comms/qt/CallSlotWithFuture.h"

#include <QHeaderView>
#include <boost/make_shared.hpp>
#include <exception>

namespace {

constexpr int NameColumnWidth = 300;

} // namespace

CardParamsWidget::CardParamsWidget(QWidget* parent) : QWidget(parent)
{
    ui.setupUi(this);
    ui.stackedWidget->setCurrentIndex(LoadingPage);
    ui.loadingStatusLabel->setText(QString::fromLatin1(PleaseWaitText));
    // Wrapped lines of an error keep clear of the box's frame in any font.
    ui.loadingStatusLabel->setMargin(ui.loadingStatusLabel->fontMetrics().height() / 2);
    ui.paramsTableView->setItemDelegate(new CardParamViewDelegate(this));
}

CardParamsWidget::~CardParamsWidget()
{
    // The view lets go of the model before the members release it.
    ui.paramsTableView->setModel(nullptr);
}

void CardParamsWidget::SetComms(ModbusMasterDatalink* modbus)
{
    m_modbus = modbus;
    m_comms = boost::make_shared<KorvanelCommsCommon>(modbus);
}

int CardParamsWidget::WidthToShowColumnsWhole() const
{
    return m_model ? ui.paramsTableView->WidthToShowColumnsWhole() : 0;
}

void CardParamsWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_model)
        m_model->SetActive(true);
    // Only the first show reads the definitions; after a failure the label keeps the error.
    if (!m_comms || ui.loadingStatusLabel->text() != QString::fromLatin1(PleaseWaitText))
        return;
    ui.loadingStatusLabel->setText(QStringLiteral("Loading parameters..."));
    boost::future<CardParamsVec> definitions = m_comms->GetParameterDefinitions();
    ThenCallSlot<CardParamsVec>(m_futureThen, definitions, this, "HandleParamsGathered");
}

void CardParamsWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_model)
        m_model->SetActive(false);
}

void CardParamsWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Another font, the desktop's among them, gives every text another width: the columns take it
    // as they do for a changed value. The table has its new font by now.
    if (event->type() == QEvent::FontChange && m_model) {
        ui.paramsTableView->resizeColumnToContents(ParamsTableModel::NameColumn);
        ui.paramsTableView->resizeColumnToContents(ParamsTableModel::ValueColumn);
    }
}

void CardParamsWidget::HandleParamsGathered(FuturePtr<CardParamsVec>::type fut)
{
    try {
        m_accessor = boost::make_shared<CardParamsAccessor>(fut->get(), m_modbus);
        m_model = boost::make_shared<ParamsTableModel>(m_accessor.get(), nullptr);
        ui.loadingStatusLabel->setText(QStringLiteral("Parameters loaded."));
        ui.paramsTableView->setModel(m_model.get());
        ui.paramsTableView->setColumnWidth(ParamsTableModel::NameColumn, NameColumnWidth);
        ui.paramsTableView->setColumnWidth(ParamsTableModel::ValueColumn, CardParamViewDelegate::SmallestValueWidth);
        // The value column takes the room its cells ask of the delegate whenever a value changes;
        // the delegate measures only the texts that changed.
        connect(m_model.get(), &QAbstractItemModel::dataChanged, this,
                [this]() { ui.paramsTableView->resizeColumnToContents(ParamsTableModel::ValueColumn); });
        connect(ui.paramsTableView->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
            if (column == ParamsTableModel::ValueColumn)
                emit ColumnsWidthChanged();
        });
        ui.paramsTableView->resizeColumnToContents(ParamsTableModel::NameColumn);
        ui.stackedWidget->setCurrentIndex(ParamsPage);
        // Hidden and shown again so that the layout takes the filled table's size hint.
        ui.paramsTableView->hide();
        ui.paramsTableView->show();
        emit ColumnsWidthChanged();
    } catch (const std::exception& e) {
        ui.loadingStatusLabel->setText(QString::fromLatin1(e.what()));
    }
}
