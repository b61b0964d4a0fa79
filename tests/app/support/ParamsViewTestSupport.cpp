/*
 * MessageBoxRecorder polls for the active message box every 5 ms, records it and clicks its
 * default or escape button. ParamsView owns a ParamsCard, a datalink over it and a
 * CardParamsWidget over the datalink. Its waits count the requests the card has seen to tell where
 * the widget's reads stand.
 */
#include "tests/app/support/ParamsViewTestSupport.h"

#include "card/KorvanelRegisterMap.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QtTest/QTest>

MessageBoxRecorder::MessageBoxRecorder()
{
    connect(&m_timer, &QTimer::timeout, this, [this]() { Tick(); });
    m_timer.start(5);
}

void MessageBoxRecorder::Tick()
{
    // Modal widgets that are not message boxes are left alone.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    // Recorded and passed to onBox before the box closes, while its loop still runs.
    const Box seen{box->icon(), box->text(), box->windowTitle()};
    boxes.push_back(seen);
    if (onBox)
        onBox(seen);
    // Uses the default button first, then the escape button, and closes the box only when it has
    // neither.
    QAbstractButton* button = box->defaultButton();
    if (!button)
        button = box->escapeButton();
    if (button)
        button->click();
    else
        box->close();
}

ParamsView::ParamsView(std::unique_ptr<ParamsCard> card)
    : m_card(std::move(card)),
      m_modbus(std::make_unique<ModbusMasterDatalink>(m_card.get())),
      m_widget(std::make_unique<CardParamsWidget>())
{
    m_widget->SetComms(m_modbus.get());
    m_widget->resize(775, 300);
}

ParamsView::~ParamsView()
{
    // Destroys each part before the one it uses: the widget before the datalink, and the datalink
    // before the card.
    m_widget.reset();
    m_modbus.reset();
    m_card.reset();
}

QLabel* ParamsView::LoadingLabel() const
{
    return m_widget->findChild<QLabel*>("loadingStatusLabel");
}

QStackedWidget* ParamsView::Pages() const
{
    return m_widget->findChild<QStackedWidget*>("stackedWidget");
}

ParamsTableView* ParamsView::Table() const
{
    return m_widget->findChild<ParamsTableView*>("paramsTableView");
}

ParamsTableModel* ParamsView::Model() const
{
    // Null when the table's model is not a ParamsTableModel yet.
    return qobject_cast<ParamsTableModel*>(Table()->model());
}

bool ParamsView::ShowAndLoad()
{
    m_widget->show();
    // Loaded once row 0's value cell has data.
    return QTest::qWaitFor([this]() { return Model() && Model()->data(Model()->index(0, 1)).isValid(); }, 5000);
}

QString ParamsView::ValueText(int row) const
{
    // An empty string while there is no model.
    return Model() ? Model()->data(Model()->index(row, 1), Qt::DisplayRole).toString() : QString();
}

QString ParamsView::EditText(int row) const
{
    return Model() ? Model()->data(Model()->index(row, 1), Qt::EditRole).toString() : QString();
}

bool ParamsView::WaitForEditText(int row, const QString& text, int timeoutMs) const
{
    return QTest::qWaitFor([&]() { return EditText(row) == text; }, timeoutMs);
}

bool ParamsView::WaitForRequests(std::size_t count, int timeoutMs) const
{
    return QTest::qWaitFor([&]() { return m_card->RequestCount() >= count; }, timeoutMs);
}

bool ParamsView::WaitForFullRefresh(int timeoutMs) const
{
    // The read after a whole read that began after this call only starts once that one was handled.
    const std::size_t n = m_card->Params().size();
    // Up to n requests finish a read already under way, n more make a whole read begun after this
    // call, and one request of the next read proves that one was handled: n = 4 with 10 seen waits
    // for 19.
    return WaitForRequests(m_card->RequestCount() + 2 * n + 1, timeoutMs);
}

bool ParamsView::HideDuringARead(int timeoutMs)
{
    const CardParamsVec& params = m_card->Params();
    // Holds the read at the first parameter's request; HeldCount reaching 1 shows that a read is
    // stopped there.
    m_card->HoldFrom(params.front().address);
    if (!QTest::qWaitFor([this]() { return m_card->HeldCount() == 1; }, timeoutMs))
        return false;
    // Counting starts at the last request seen, the one the hold stopped at.
    const std::size_t first = m_card->RequestCount() - 1;
    // The widget is hidden while the read is held; Release then lets that read go on.
    m_widget->hide();
    m_card->Release();
    return QTest::qWaitFor(
        [&]() {
            const std::vector<ParamsCard::Request> requests = m_card->Requests();
            std::size_t reads = 0;
            for (std::size_t i = first; i < requests.size(); ++i) {
                const ParamsCard::Request& r = requests[i];
                // Counts Modbus register reads (function 3 for holding and 4 for input registers),
                // leaving out firmware-level reads.
                reads += (r.function == 3 || r.function == 4) && r.address != KorvanelRegisters::FirmwareLevel ? 1 : 0;
            }
            // Done once as many reads as parameters have been seen.
            return reads >= params.size();
        },
        timeoutMs);
}

std::size_t ValueReadsStarted(const ParamsCard& card)
{
    const CardParameter& first = card.Params().front();
    // A read-only parameter is read with function 4, any other with function 3.
    const unsigned char function = (first.flags & CardParameter::ReadOnly) ? 4 : 3;
    std::size_t reads = 0;
    for (const ParamsCard::Request& r : card.Requests())
        reads += r.function == function && r.address == first.address ? 1 : 0;
    return reads;
}

bool WaitForValueReadsStarted(const ParamsCard& card, std::size_t count, int timeoutMs)
{
    return QTest::qWaitFor([&]() { return ValueReadsStarted(card) >= count; }, timeoutMs);
}

QString Latin1(const char* bytes)
{
    // Maps each byte to one character without decoding.
    return QString::fromLatin1(bytes);
}
