/*
 * Builds the details base from its form and keeps the card type it was given.
 */
#include "app/cardwindow/details/CardDetailsBaseWidget.h"

CardDetailsBaseWidget::CardDetailsBaseWidget(int cardType, QWidget* parent) : QWidget(parent), m_cardType(cardType)
{
    ui.setupUi(this);
}

CardDetailsBaseWidget::~CardDetailsBaseWidget() = default;
