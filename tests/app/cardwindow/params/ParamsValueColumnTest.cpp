#include "app/cardwindow/CardWindowWidthFollower.h"
#include "app/cardwindow/KorvanelCardWidget.h"
#include "tests/app/support/CardWindowTestSupport.h"
#include "tests/app/support/CutTexts.h"
#include "tests/app/support/ParamsViewTestSupport.h"
#include "tests/app/support/ScopedApplicationFont.h"
#include "tests/app/support/TextRecordingStyle.h"
#include "tests/support/ShotsFolder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>

namespace {

// Parameters as a heating controller names them: the longest label is not the one shown.
struct LongTexts {
    const char* name;
    const char* longestLabel;
};

void PrintTo(const LongTexts& texts, std::ostream* out)
{
    *out << texts.name;
}

std::unique_ptr<ParamsCard> LongTextCard(const char* longestLabel)
{
    const std::uint32_t e = CardParameter::Enumerated, u = CardParameter::Unsigned, t = CardParameter::TimesPowerOfTen;
    CardParamsVec params{
        ParamsCard::Parameter("Valve output", "", 1000, e | u,
                              {{"Off", 0}, {longestLabel, 1}, {"0-10 V modulating (direct acting)", 2}}),
        ParamsCard::Parameter("Boiler room flow temperature setpoint",
                              "\xB0"
                              "C",
                              1001, t | 1),
        ParamsCard::Parameter("Pump run-on", "s", 1002, u),
        ParamsCard::Parameter("Alarm relay", "", 1003, e | u, {{"Normally open", 0}, {"Normally closed", 1}}),
    };
    return std::make_unique<ParamsCard>(params,
                                        std::vector<std::uint16_t>{0, static_cast<std::uint16_t>(-3276), 65535, 1});
}

// A card window as the main window shows it, following its rows' width, on Control Setup.
class ValueColumnWindow {
public:
    explicit ValueColumnWindow(const char* longestLabel) : ValueColumnWindow(LongTextCard(longestLabel)) {}
    explicit ValueColumnWindow(std::unique_ptr<ParamsCard> card)
        : m_card(std::move(card)), m_modbus(m_card.get()), m_window(&m_modbus, nullptr)
    {
        m_window.ShowSnapshot(MakeSnapshot(3));
        auto* follower = new CardWindowWidthFollower(&m_window, &m_window);
        follower->ChooseWidth(700, 400);
        m_window.show();
        m_window.findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    }

    bool Load()
    {
        const bool loaded = QTest::qWaitFor(
            [this]() { return Table()->model() && Table()->model()->data(Table()->model()->index(0, 1)).isValid(); },
            5000);
        SettleLayouts();
        return loaded;
    }

    ParamsCard& Card() { return *m_card; }
    KorvanelCardWidget& Window() { return m_window; }
    ParamsTableView* Table() { return m_window.findChild<ParamsTableView*>("paramsTableView"); }
    QAbstractItemModel* Model() { return Table()->model(); }

    // The widths that each row's value cell needs for its text, as the view draws it.
    std::vector<std::string> CutValueCells()
    {
        std::vector<std::string> cut;
        ParamsTableView* table = Table();
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        for (int row = 0; row < Model()->rowCount(); ++row) {
            const QModelIndex cell = Model()->index(row, 1);
            const int needed = table->itemDelegate()->sizeHint(option, cell).width();
            if (needed > table->columnWidth(1))
                cut.push_back(cell.data().toString().toStdString() + ": " + std::to_string(needed) + " in " +
                              std::to_string(table->columnWidth(1)));
        }
        return cut;
    }

    int ScreenRoom() const
    {
        const QScreen* screen = m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen();
        return screen->availableGeometry().width() - (m_window.frameGeometry().width() - m_window.width());
    }

private:
    std::unique_ptr<ParamsCard> m_card;
    ModbusMasterDatalink m_modbus;
    KorvanelCardWidget m_window;
};

class ParamsValueColumn : public testing::TestWithParam<LongTexts> {};

// At least 150 px and as wide as the widest of its texts: each value as shown, and each label of an
// enumerated parameter in its drop-down editor and in the editor's list. The window grows for it,
// within the screen; what the screen cannot hold, the table's scroll bar reaches.
TEST_P(ParamsValueColumn, HoldsEveryValueAndEveryLabelWhole)
{
    ValueColumnWindow view(GetParam().longestLabel);
    ASSERT_TRUE(view.Load());
    ParamsTableView* table = view.Table();
    const int pixels = QFontInfo(table->font()).pixelSize();
    std::cout << "  " << pixels << " px: value column " << table->columnWidth(1) << ", window " << view.Window().width()
              << " of " << view.ScreenRoom() << "\n";
    EXPECT_GE(table->columnWidth(1), 150);
    for (const std::string& cut : view.CutValueCells())
        ADD_FAILURE() << cut;
    for (const std::string& cut : CutTexts(&view.Window()))
        ADD_FAILURE() << cut;
    EXPECT_LE(view.Window().width(), view.ScreenRoom());
    const int columnsEnd = table->columnViewportPosition(1) + table->columnWidth(1);
    if (view.Window().width() < view.ScreenRoom())
        EXPECT_LE(columnsEnd, table->viewport()->width()) << "the window did not grow for the column";
    else
        EXPECT_GT(table->horizontalScrollBar()->maximum(), 0) << "nothing reaches the rest of the column";

    // Every label of every enumerated parameter, chosen in its editor and listed in its list.
    const QModelIndex valve = view.Model()->index(0, 1);
    table->setCurrentIndex(valve);
    table->edit(valve);
    auto* editor = qobject_cast<QComboBox*>(table->indexWidget(valve));
    ASSERT_NE(nullptr, editor);
    const int shown = editor->currentIndex();
    for (int item = 0; item < editor->count(); ++item) {
        editor->setCurrentIndex(item);
        SettleLayouts();
        for (const std::string& cut : CutTexts(&view.Window()))
            ADD_FAILURE() << cut;
        if (item == 1) {
            EXPECT_TRUE(SaveShot(&view.Window(),
                                 QStringLiteral("control-setup-editor-%1-%2px.png").arg(GetParam().name).arg(pixels)));
        }
    }
    // Back to the card's value, so that nothing is written when the editor closes.
    editor->setCurrentIndex(shown);
    editor->showPopup();
    SettleLayouts();
    QAbstractItemView* list = editor->view();
    EXPECT_LE(list->sizeHintForColumn(0), list->viewport()->width()) << "a label is cut in the list";
    EXPECT_TRUE(
        SaveShot(list->window(), QStringLiteral("control-setup-list-%1-%2px.png").arg(GetParam().name).arg(pixels)));
    editor->hidePopup();
}

INSTANTIATE_TEST_SUITE_P(
    Labels, ParamsValueColumn,
    testing::Values(LongTexts{"Valve", "2-10 V modulating (reverse acting)"},
                    LongTexts{"ValveWithReset", "2-10 V modulating (reverse acting), outdoor reset curve 3"},
                    // Nearly as long as a label a card can send: wider than the screen at 11 pt.
                    LongTexts{"NearlyTheLongest",
                              "2-10 V modulating (reverse acting), outdoor reset curve 3, frost protection "
                              "below 3 \xB0"
                              "C, summer shutdown above 18 \xB0"
                              "C, night set-back 4 K from "
                              "22:00 to 06:00, pump kick every 24 h, valve exercise weekly, boost after "
                              "set-back 30 min, limited"}),
    [](const testing::TestParamInfo<LongTexts>& info) { return info.param.name; });

// The value column holds each value with the margins the view draws around it, also in a row
// where nothing else widens it: a value with long units whose parameter opens no editor (read-only)
// or only a line edit holding the number alone, beside an enumerated one with short labels. So it
// does when the value arrives, when it grows to a longer one, and when the desktop's font grows
// while the window is open.
TEST(ParamsValueColumnMargins, ValuesWithLongUnitsShowWholeWhereNoEditorWidensTheColumn)
{
    const std::uint32_t e = CardParameter::Enumerated, u = CardParameter::Unsigned, r = CardParameter::ReadOnly;
    struct Case {
        const char* name;
        CardParameter param;
    };
    const Case cases[] = {
        {"read-only", ParamsCard::Parameter("Heat meter", "kWh since commissioning (thermal energy)", 1000, u | r)},
        {"typed", ParamsCard::Parameter("Flow limit", "l/h through the primary circuit, both pumps", 1000, u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ScopedApplicationFont> desktopFont; // outlives the window
        const CardParamsVec params{c.param, ParamsCard::Parameter("Pump", "", 1001, e | u, {{"Off", 0}, {"On", 1}})};
        TextRecordingStyle style;
        ValueColumnWindow view(std::make_unique<ParamsCard>(params, std::vector<std::uint16_t>{5, 1}));
        ASSERT_TRUE(view.Load());
        ParamsTableView* table = view.Table();
        table->setStyle(&style);
        const QModelIndex cell = view.Model()->index(0, 1);
        // The row's name and value as painted.
        const auto expectWhole = [&](const char* when) {
            SCOPED_TRACE(when);
            SettleLayouts();
            style.Clear();
            table->viewport()->grab();
            for (const QModelIndex& shown : {view.Model()->index(0, 0), cell}) {
                const QString text = shown.data().toString();
                SCOPED_TRACE(text.toStdString());
                const QRect place = table->visualRect(shown);
                const auto painted = std::find_if(style.Drawn().begin(), style.Drawn().end(),
                                                  [&](const auto& drawn) { return drawn.itemRect == place; });
                ASSERT_NE(style.Drawn().end(), painted) << "not painted";
                EXPECT_EQ(text, painted->text);
                const QSize size(table->fontMetrics().horizontalAdvance(text), table->fontMetrics().height());
                EXPECT_LE(size.width(), painted->textRect.width())
                    << "cut: " << size.width() << " px in " << painted->textRect.width();
                EXPECT_LE(size.height(), painted->textRect.height())
                    << "cut: " << size.height() << " px high in " << painted->textRect.height();
                EXPECT_TRUE(table->viewport()->rect().contains(place));
            }
        };
        expectWhole("arrived");

        view.Card().SetValue(0, 48213);
        ASSERT_TRUE(QTest::qWaitFor([&]() { return cell.data(Qt::EditRole) == QStringLiteral("48213"); }, 5000));
        expectWhole("grown");

        QFont larger = QApplication::font();
        larger.setPointSizeF(larger.pointSizeF() * 1.25);
        desktopFont.emplace(larger);
        expectWhole("the desktop's font grown");
        table->setStyle(nullptr);
    }
}

// Texts are measured when they change: a card whose values stay as they are leaves the column
// alone at each refresh. A value that is none of its parameter's labels widens the column, when it
// arrives, for the editor's text that says so.
TEST(ParamsValueColumnChanges, FollowsAChangedValueAndIsLeftAloneWhileValuesStay)
{
    ValueColumnWindow view("2-10 V modulating (reverse acting)");
    ASSERT_TRUE(view.Load());
    ParamsTableView* table = view.Table();
    QSignalSpy resized(table->horizontalHeader(), &QHeaderView::sectionResized);
    ASSERT_TRUE(WaitForValueReadsStarted(view.Card(), ValueReadsStarted(view.Card()) + 3));
    EXPECT_EQ(0, resized.count());

    const int before = table->columnWidth(1);
    view.Card().SetValue(0, 7);
    ASSERT_TRUE(QTest::qWaitFor(
        [&]() {
            return view.Model()->data(view.Model()->index(0, 1), Qt::EditRole) == QStringLiteral("Invalid value");
        },
        5000));
    SettleLayouts();
    EXPECT_GT(table->columnWidth(1), before);
    const QModelIndex valve = view.Model()->index(0, 1);
    table->setCurrentIndex(valve);
    table->edit(valve);
    auto* editor = qobject_cast<QComboBox*>(table->indexWidget(valve));
    ASSERT_NE(nullptr, editor);
    EXPECT_EQ(-1, editor->currentIndex());
    SettleLayouts();
    QStyleOptionComboBox option;
    option.initFrom(editor);
    option.frame = editor->hasFrame();
    const QRect room =
        editor->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, editor);
    EXPECT_LE(editor->fontMetrics().horizontalAdvance(editor->placeholderText()), room.width());
    for (const std::string& cut : CutTexts(&view.Window()))
        ADD_FAILURE() << cut;
}

// Short values leave the column at its smallest width.
TEST(ParamsValueColumnChanges, KeepsItsSmallestWidthForShortValues)
{
    const std::uint32_t u = CardParameter::Unsigned;
    CardParamsVec params{ParamsCard::Parameter("Pump run-on", "s", 1000, u),
                         ParamsCard::Parameter("Boost", "min", 1001, u)};
    ParamsView view(std::make_unique<ParamsCard>(params, std::vector<std::uint16_t>{30, 5}));
    ASSERT_TRUE(view.ShowAndLoad());
    ASSERT_TRUE(view.WaitForFullRefresh());
    EXPECT_EQ(150, view.Table()->columnWidth(1));
}

} // namespace
