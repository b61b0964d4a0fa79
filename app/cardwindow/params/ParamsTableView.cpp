/*
 * Works out the table's preferred size from its headers' lengths plus a small frame allowance, and
 * the width at which every column but the last shows whole. Both read the header geometry as it
 * stands, so they hold only once the columns have been sized.
 */
#include "app/cardwindow/params/ParamsTableView.h"

#include <QHeaderView>
#include <QScrollBar>

namespace {

// The view's frame around its headers and cells.
constexpr int FrameAllowance = 2;

} // namespace

ParamsTableView::ParamsTableView(QWidget* parent) : QTableView(parent)
{
    ui.setupUi(this);
}

ParamsTableView::~ParamsTableView() = default;

QSize ParamsTableView::sizeHint() const
{
    const QHeaderView* columns = horizontalHeader();
    int width = columns->frameGeometry().left() + columns->length() + FrameAllowance;
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        width += verticalScrollBar()->width();
    // The vertical header's length is the sum of the row heights, so the height hint grows with
    // each parameter row.
    const int height = columns->frameGeometry().bottom() + verticalHeader()->length() + FrameAllowance;
    return QSize(width, height);
}

int ParamsTableView::WidthToShowColumnsWhole() const
{
    const QHeaderView* columns = horizontalHeader();
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    // Stops before the last column, which is counted at the header's minimum section size instead.
    for (int column = 0; column + 1 < columns->count(); ++column)
        width += columnWidth(column);
    return width + columns->minimumSectionSize();
}
