#pragma once

#include "card/IUpdateableFromSnapshot.h"
#include "ui_CardDetailsBaseWidget.h"

#include <QWidget>

// The card window's details: one concrete widget per kind of card, holding the card type it was
// made for.
class CardDetailsBaseWidget : public QWidget, public IUpdateableFromSnapshot {
    Q_OBJECT
public:
    CardDetailsBaseWidget(int cardType, QWidget* parent);
    ~CardDetailsBaseWidget() override;

    int GetCardType() const { return m_cardType; }

private:
    int m_cardType;
    Ui_CardDetailsBaseWidget ui;
};
