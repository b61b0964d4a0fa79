#pragma once

#include "card/HlwCommands.h"
#include "card/IUpdateableFromSnapshot.h"
#include "ui_KorvanelCardWidget.h"

#include <QPoint>
#include <QString>
#include <QWidget>
#include <cstddef>

class CardDetailsBaseWidget;
class ModbusMasterDatalink;
class QScrollArea;

// The card window: health and title, the card's details in a scroll area (beside the parameters
// tab for the card type that has parameters), the firmware and supply footer, and saving and
// loading the card's whole configuration as a .dat file.
class KorvanelCardWidget : public QWidget, public IUpdateableFromSnapshot {
    Q_OBJECT
public:
    // The most points a card has (the DMT-KEBO-61F3X: 24 inputs, 24 outputs).
    static constexpr std::size_t MaxPointsPerCard = 48;
    // The largest .dat file a card can give: the header and both lengths, the longest
    // configuration the card layer accepts and the longest note for every point.
    static constexpr std::size_t MaxConfigFileBytes =
        10 + HlwLimits::MaxConfigRead + MaxPointsPerCard * (8 + HlwLimits::MaxIoNoteRead);

    KorvanelCardWidget(ModbusMasterDatalink* modbus, QWidget* parent);
    ~KorvanelCardWidget() override;

    // The first snapshot picks the details widget by card type; throws "invalid card type".
    // Ends in a repaint.
    void UpdateFromSnapshot(const CardSnapshot& snapshot) override;
    // The same without the repaint: the window can be sized to what the first snapshot shows
    // before it is first painted. The layouts its new texts ask for have run up to the window
    // on return, once for all of them.
    void ShowSnapshot(const CardSnapshot& snapshot);

    QPoint GetScrollPos() const;
    // Only the vertical part is applied; kept pending until the details have a scroll range.
    void SetScrollPos(const QPoint& pos);
    // 0 until the first snapshot.
    int GetCardType() const;
    // The width at which the details show their rows whole beside a vertical scroll bar, with no
    // horizontal one, and the parameters table its columns; at least the window's smallest width.
    int WidthToShowRowsWhole() const;

signals:
    // The rows need another width than before: a row grew or shrank, or a column of the
    // parameters table did.
    void RowsWidthChanged();

public slots:
    void scrollRangeChanged(int min, int max);
    void SaveCardConfigToFile();
    void SetCardConfigFromFile();
    void DoSetCardConfig(QString filename);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The smallest width at which the rows' contents show whole.
    int RowsWidth() const;
    // The width the layouts put beside `inner` up to this widget: margins, frames, tab panels.
    int RoomAround(const QWidget* inner) const;
    // Runs the window's waiting layout requests: the whole window is laid out once, however many
    // of its texts changed.
    void LayOutUpToTheWindow();

    Ui_KorvanelCardWidget ui;
    ModbusMasterDatalink* m_modbus;
    CardDetailsBaseWidget* m_details = nullptr;
    QScrollArea* m_detailsScrollArea;
    QPoint m_pendingScrollPos;
    int m_rowsWidth = -1; // as last told
    bool m_rowsWatched = false;
};
