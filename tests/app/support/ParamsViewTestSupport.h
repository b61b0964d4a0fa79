#pragma once

#include "app/cardwindow/params/CardParamsWidget.h"
#include "app/cardwindow/params/ParamsTableModel.h"
#include "app/cardwindow/params/ParamsTableView.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/support/ParamsCard.h"

#include <QLabel>
#include <QMessageBox>
#include <QStackedWidget>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

// Records every message box that opens and closes it with its default button, so that a test
// running the event loop never hangs on one. `onBox` runs first, inside the box's own loop.
class MessageBoxRecorder : public QObject {
public:
    struct Box {
        QMessageBox::Icon icon;
        QString text;
        QString title;
    };

    MessageBoxRecorder();

    std::vector<Box> boxes;
    std::function<void(const Box&)> onBox;

private:
    void Tick();
    QTimer m_timer;
};

// A card of type 3 on a datalink, and a parameters widget over it.
class ParamsView {
public:
    explicit ParamsView(std::unique_ptr<ParamsCard> card = std::make_unique<ParamsCard>());
    ~ParamsView();

    ParamsCard& Card() { return *m_card; }
    // The datalink the widget sends its requests through.
    ModbusMasterDatalink& Datalink() { return *m_modbus; }
    CardParamsWidget& Widget() { return *m_widget; }
    // Destroys the widget, which waits for every call it started to end: a call sends its first
    // request on the idle line before it first waits, so the card has seen that request by then.
    void DestroyWidget() { m_widget.reset(); }
    QLabel* LoadingLabel() const;
    QStackedWidget* Pages() const;
    ParamsTableView* Table() const;
    // Null until the definitions have arrived.
    ParamsTableModel* Model() const;

    // Shows the widget and waits for the table and its first values.
    bool ShowAndLoad();
    // The value cell's display and edit texts ("" when the cell has no data).
    QString ValueText(int row) const;
    QString EditText(int row) const;
    // Waits until the value cell's edit text reads `text`.
    bool WaitForEditText(int row, const QString& text, int timeoutMs = 5000) const;
    // Waits until the card has seen `count` requests in all.
    bool WaitForRequests(std::size_t count, int timeoutMs = 5000) const;
    // Waits for one complete read of every value to have been handled after the call.
    bool WaitForFullRefresh(int timeoutMs = 5000) const;
    // Hides the widget while a read of the values runs (held at its first request meanwhile),
    // and waits until that read has sent its last request: after it the card hears nothing
    // more while the widget stays hidden.
    bool HideDuringARead(int timeoutMs = 5000);

private:
    std::unique_ptr<ParamsCard> m_card;
    std::unique_ptr<ModbusMasterDatalink> m_modbus;
    std::unique_ptr<CardParamsWidget> m_widget;
};

// Reads of the values the card has seen begin: each begins with the first parameter, and one the
// card refuses goes no further.
std::size_t ValueReadsStarted(const ParamsCard& card);
// Waits until the card has seen `count` reads of the values begin.
bool WaitForValueReadsStarted(const ParamsCard& card, std::size_t count, int timeoutMs = 10000);

// Latin-1 bytes as the card stores them, shown as Qt text.
QString Latin1(const char* bytes);
