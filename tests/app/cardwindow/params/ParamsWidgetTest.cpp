/*
 * Tests the parameters widget from construction onward. It starts on its loading page and loads
 * the definitions at first show, then fills the table. While shown, it refreshes values on a
 * timer. These tests check the model's texts, flags and headers, how definition failures end
 * loading, and the refresh loop's timing and change notices. They also check when read errors and
 * timeouts raise a box, and the table's size hint. The helpers count requests from the fake card's
 * log. Notices turns a dataChanged spy into sortable, comparable cell ranges.
 */
#include "app/cardwindow/params/PleaseWaitText.h"
#include "card/HlwCommands.h"
#include "card/KorvanelRegisterMap.h"
#include "tests/app/support/ParamsViewTestSupport.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <tuple>

namespace {

using Clock = std::chrono::steady_clock;

bool IsValueRead(const ParamsCard::Request& r)
{
    // Modbus functions 3 and 4 read holding and input registers. The firmware-level read is left
    // out, so only parameter value reads are counted.
    return (r.function == 3 || r.function == 4) && r.address != KorvanelRegisters::FirmwareLevel;
}

std::size_t ValueReads(const ParamsCard& card)
{
    const std::vector<ParamsCard::Request> requests = card.Requests();
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), IsValueRead));
}

std::size_t DefinitionCommands(const ParamsCard& card)
{
    // Sum of both definition commands the card has received, used to show that a later show does
    // not load definitions again.
    return card.CountOf(100, HLW_GET_PARAMETER_DEFN) + card.CountOf(100, HLW_GET_PARAMETER_ENUM_DEFN);
}

// Rows and columns of every change notice.
struct Notice {
    int top, left, bottom, right;
    bool operator==(const Notice& o) const
    {
        return top == o.top && left == o.left && bottom == o.bottom && right == o.right;
    }
    // std::tie orders by top, then left, bottom and right, so notices from different passes can be
    // sorted before comparing.
    bool operator<(const Notice& o) const
    {
        return std::tie(top, left, bottom, right) < std::tie(o.top, o.left, o.bottom, o.right);
    }
};

// Each dataChanged emission gives its top-left and bottom-right indexes as one Notice.
std::vector<Notice> Notices(const QSignalSpy& spy)
{
    std::vector<Notice> notices;
    for (const QList<QVariant>& args : spy) {
        const QModelIndex from = args.at(0).value<QModelIndex>();
        const QModelIndex to = args.at(1).value<QModelIndex>();
        notices.push_back({from.row(), from.column(), to.row(), to.column()});
    }
    return notices;
}

void PrintTo(const Notice& n, std::ostream* os)
{
    *os << "(" << n.top << "," << n.left << ")-(" << n.bottom << "," << n.right << ")";
}

TEST(ParamsWidget, StartsOnTheLoadingPageAndReadsNothingUntilShown)
{
    ParamsView view;
    EXPECT_EQ(0, view.Pages()->currentIndex());
    EXPECT_EQ(QString::fromLatin1(PleaseWaitText), view.LoadingLabel()->text());
    EXPECT_EQ(Qt::PlainText, view.LoadingLabel()->textFormat());
    // Whatever construction posted runs now. Whichever thread would send a read started so far,
    // it has reached the card once the widget is gone.
    QCoreApplication::processEvents();
    view.DestroyWidget();
    // Construction and destruction alone sent no request at all.
    EXPECT_EQ(0u, view.Card().RequestCount());
}

TEST(ParamsWidget, FirstShowLoadsTheDefinitionsOnceAndListsEveryParameter)
{
    ParamsView view;
    view.Widget().show();
    EXPECT_EQ("Loading parameters...", view.LoadingLabel()->text());
    // Page 1 holds the table; switching to it marks the end of loading.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return view.Pages()->currentIndex() == 1; }, 5000));
    EXPECT_EQ("Parameters loaded.", view.LoadingLabel()->text());
    ParamsTableModel* model = view.Model();
    ASSERT_NE(nullptr, model);
    EXPECT_EQ(10, model->rowCount());
    EXPECT_EQ(3, model->columnCount());

    // 10 definitions and the empty reply; labels two per reply: 4 labels take 3 requests,
    // 2 labels take 2, 3 labels take 3.
    EXPECT_EQ(11u, view.Card().CountOf(100, HLW_GET_PARAMETER_DEFN));
    EXPECT_EQ(8u, view.Card().CountOf(100, HLW_GET_PARAMETER_ENUM_DEFN));

    ASSERT_TRUE(view.ShowAndLoad());
    struct Row {
        int row;
        QString name, display, edit;
    };
    // The shown text has five leading spaces and then the value with its units, with a trailing
    // space for labels. The edit text is the value alone.
    const Row rows[] = {
        {0, "Control mode:", "     Automatic ", "Automatic"},
        {1, "Setpoint:",
         Latin1("     21.5 \xB0"
                "C"),
         "21.5"},
        {2, "Hysteresis:", "     1.5 K", "1.5"},
        {3, "Flow limit:", "     450 l/h", "450"},
        {4, "Valve offset:", "     -1.25 %", "-1.25"},
        {5, "Pump run-on:", "     30 s", "30"},
        {6, "Alarm relay:", "     Normally closed ", "Normally closed"},
        {7, Latin1("Fr\xFChwarnung:"), Latin1("     Gr\xFCn "), Latin1("Gr\xFCn")},
        {8, "Supply temperature:",
         Latin1("     52.3 \xB0"
                "C"),
         "52.3"},
        {9, "Operating hours:", "     1234 h", "1234"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.name, model->data(model->index(r.row, 0)).toString()) << r.row;
        EXPECT_EQ(r.name, model->data(model->index(r.row, 0), Qt::EditRole).toString()) << r.row;
        EXPECT_EQ(r.display, view.ValueText(r.row)) << r.row;
        EXPECT_EQ(r.edit, view.EditText(r.row)) << r.row;
        // The third column holds no data, and value cells carry no tooltip.
        EXPECT_FALSE(model->data(model->index(r.row, 2)).isValid()) << r.row;
        EXPECT_FALSE(model->data(model->index(r.row, 1), Qt::ToolTipRole).isValid()) << r.row;
    }
    EXPECT_EQ(QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)),
              model->data(model->index(0, 0), Qt::TextAlignmentRole));
    EXPECT_EQ(QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)),
              model->data(model->index(0, 1), Qt::TextAlignmentRole));
    EXPECT_EQ("Parameter", model->headerData(0, Qt::Horizontal).toString());
    EXPECT_EQ("Value", model->headerData(1, Qt::Horizontal).toString());
    // Column 2's header is an empty but valid string, while column 3 lies outside the model and
    // has none.
    EXPECT_EQ(QString(""), model->headerData(2, Qt::Horizontal).toString());
    EXPECT_TRUE(model->headerData(2, Qt::Horizontal).isValid());
    EXPECT_FALSE(model->headerData(3, Qt::Horizontal).isValid());
    EXPECT_EQ(QString(""), model->headerData(4, Qt::Vertical).toString());
    EXPECT_FALSE(model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

    // Hiding and showing again reads values again, never the definitions.
    const std::size_t definitionRequests = DefinitionCommands(view.Card());
    view.Widget().hide();
    view.Widget().show();
    ASSERT_TRUE(view.WaitForFullRefresh());
    EXPECT_EQ(definitionRequests, DefinitionCommands(view.Card()));
    EXPECT_EQ("Parameters loaded.", view.LoadingLabel()->text());
}

TEST(ParamsWidget, ValueCellsOfWritableParametersAloneAreEditable)
{
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    ParamsTableModel* model = view.Model();
    const Qt::ItemFlags editable = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    for (int row = 0; row < model->rowCount(); ++row) {
        // A value cell is editable and selectable only for a parameter without the ReadOnly flag;
        // name and third-column cells are only enabled.
        const bool readOnly = (view.Card().Params()[row].flags & CardParameter::ReadOnly) != 0;
        EXPECT_EQ(readOnly ? Qt::ItemFlags(Qt::ItemIsEnabled) : editable, model->flags(model->index(row, 1))) << row;
        EXPECT_EQ(Qt::ItemFlags(Qt::ItemIsEnabled), model->flags(model->index(row, 0))) << row;
        EXPECT_EQ(Qt::ItemFlags(Qt::ItemIsEnabled), model->flags(model->index(row, 2))) << row;
    }
}

// A definition-load failure: a factory for the card, the loading label it must end with, and how
// many commands that takes.
struct DefinitionFailure {
    const char* name;
    std::function<std::unique_ptr<ParamsCard>()> card;
    const char* label;
    std::size_t commands; // maker's commands sent
};

void PrintTo(const DefinitionFailure& f, std::ostream* out)
{
    *out << f.name;
}

class ParamsDefinitionFailure : public testing::TestWithParam<DefinitionFailure> {};

TEST_P(ParamsDefinitionFailure, LeavesTheErrorInTheLoadingLabelAndNeverReadsAgain)
{
    // The factory gives each run a fresh card.
    ParamsView view(GetParam().card());
    view.Widget().show();
    ASSERT_TRUE(QTest::qWaitFor([&]() { return view.LoadingLabel()->text() == GetParam().label; }, 5000))
        << view.LoadingLabel()->text().toStdString();
    // The widget stays on the loading page without building a model.
    EXPECT_EQ(0, view.Pages()->currentIndex());
    EXPECT_EQ(nullptr, view.Model());
    EXPECT_EQ(GetParam().commands, view.Card().CountOf(100));

    // After a failed load, hiding and showing again sends no request and keeps the error text.
    const std::size_t requests = view.Card().RequestCount();
    view.Widget().hide();
    view.Widget().show();
    QTest::qWait(300);
    EXPECT_EQ(requests, view.Card().RequestCount());
    EXPECT_EQ(GetParam().label, view.LoadingLabel()->text());
}

std::unique_ptr<ParamsCard> LevelFourCard()
{
    return std::make_unique<ParamsCard>(ParamsCard::DefaultParams(), ParamsCard::DefaultValues(), 4);
}

// An enumerated parameter with no labels; loading fails after 2 commands with the label given in
// the case.
std::unique_ptr<ParamsCard> EnumWithoutLabels()
{
    CardParameter param;
    param.name = "Mode";
    param.address = 1000;
    param.flags = CardParameter::Enumerated;
    return std::make_unique<ParamsCard>(CardParamsVec{param}, std::vector<std::uint16_t>{0});
}

INSTANTIATE_TEST_SUITE_P(Cases, ParamsDefinitionFailure,
                         testing::Values(DefinitionFailure{"LevelFour", LevelFourCard, "firmware too old", 0},
                                         DefinitionFailure{
                                             "EnumWithoutLabels", EnumWithoutLabels,
                                             "an enum type parameter doesn't have any allowed enum values", 2}),
                         [](const testing::TestParamInfo<DefinitionFailure>& info) { return info.param.name; });

TEST(ParamsRefresh, ReadsAgain300msAfterEachHandledReadWhileShown)
{
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    const std::size_t n = view.Card().Params().size();
    // Waits for four whole rounds of value reads.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return ValueReads(view.Card()) >= 4 * n; }, 8000));

    // Value reads come in whole rounds, one per parameter, function 4 for read-only ones.
    std::vector<ParamsCard::Request> reads;
    for (const ParamsCard::Request& r : view.Card().Requests())
        if (IsValueRead(r))
            reads.push_back(r);
    // Read i must target parameter i % n, so reads come in parameter order, round after round.
    for (std::size_t i = 0; i < 4 * n; ++i) {
        const CardParameter& param = view.Card().Params()[i % n];
        EXPECT_EQ(param.address, reads[i].address) << i;
        EXPECT_EQ((param.flags & CardParameter::ReadOnly) ? 4 : 3, reads[i].function) << i;
    }
    const std::chrono::milliseconds interval(ParamsTableModel::RefreshIntervalMs);
    for (std::size_t round = 1; round < 4; ++round) {
        // The pause between rounds is measured from a round's last read to the next round's first.
        // With 10 parameters, round 1 compares reads[9] and reads[10].
        const auto pause = reads[round * n].time - reads[round * n - 1].time;
        // A coarse timer may fire up to 5 % early.
        EXPECT_GE(pause, interval * 95 / 100) << round;
        EXPECT_LT(pause, 6 * interval) << round;
        // A round's reads follow each other: no pause of the interval's between each two.
        const auto within = reads[round * n - 1].time - reads[(round - 1) * n].time;
        EXPECT_LT(within, 3 * interval) << round;
    }
}

TEST(ParamsRefresh, StopsWhileHiddenAndReadsAtOnceWhenShownAgain)
{
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    // A read running at the hide still completes; then nothing more.
    ASSERT_TRUE(view.HideDuringARead());
    const std::size_t requests = view.Card().RequestCount();
    // Three refresh intervals pass with no new request while the widget is hidden.
    QTest::qWait(3 * ParamsTableModel::RefreshIntervalMs);
    EXPECT_EQ(requests, view.Card().RequestCount());

    // Shown again, it reads at once: the read starts in the show itself, before the event loop
    // (and any timer) runs again.
    view.Widget().show();
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    // Sleeping the thread, instead of waiting through Qt, runs no events, so a timer cannot be
    // what starts the read.
    while (view.Card().RequestCount() == requests && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(view.Card().RequestCount(), requests);
    EXPECT_TRUE(view.WaitForFullRefresh());
}

TEST(ParamsRefresh, AReadRunningWhenHiddenStillUpdatesTheCache)
{
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    // Holds the read at the first parameter so that the widget is hidden while a read is running.
    view.Card().HoldFrom(view.Card().Params()[0].address);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return view.Card().HeldCount() == 1; }, 3000));
    view.Widget().hide();
    // The value changes before the held read goes on, so the read that finishes after the hide
    // brings 99.
    view.Card().SetValue(5, 99);
    view.Card().Release();
    EXPECT_TRUE(view.WaitForEditText(5, "99", 3000));
    const std::size_t requests = view.Card().RequestCount();
    // After that read completes, no further request is sent while hidden.
    QTest::qWait(800);
    EXPECT_EQ(requests, view.Card().RequestCount());
}

TEST(ParamsRefresh, NotifiesExactlyTheValueCellsWhoseTextChanged)
{
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    QSignalSpy spy(view.Model(), &QAbstractItemModel::dataChanged);
    // A steady card is quiet.
    ASSERT_TRUE(view.WaitForFullRefresh());
    // Full refreshes that bring unchanged values emit no dataChanged.
    EXPECT_EQ(0, spy.count());

    view.Card().SetValue(2, 16); // 1.6 K
    // 523 is already the register's value (52.3 shown), so this row must not be notified.
    view.Card().SetValue(8, 523); // unchanged register
    view.Card().SetValue(9, 1235);
    ASSERT_TRUE(view.WaitForEditText(9, "1235"));
    ASSERT_TRUE(view.WaitForFullRefresh());
    // A read already running when the values changed may see them in two passes.
    std::vector<Notice> notices = Notices(spy);
    std::sort(notices.begin(), notices.end());
    // Only rows 2 and 9 of the value column are notified, once each, as single cells.
    EXPECT_EQ((std::vector<Notice>{{2, 1, 2, 1}, {9, 1, 9, 1}}), notices);
    EXPECT_EQ("1.6", view.EditText(2));
}

TEST(ParamsRefresh, AFailedReadEmptiesTheCacheQuietlyAndTheNextReadNotifiesTheColumn)
{
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    MessageBoxRecorder boxes;
    QSignalSpy spy(view.Model(), &QAbstractItemModel::dataChanged);
    int noticesAtBox = -1;
    QString valueAtBox;
    // The callback records the notices and row 0's text at the moment the box appears. It then
    // clears the exception code so that the next read succeeds.
    boxes.onBox = [&](const MessageBoxRecorder::Box&) {
        noticesAtBox = spy.count();
        valueAtBox = view.ValueText(0);
        view.Card().SetExceptionCode(0);
    };
    view.Card().SetExceptionCode(4);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return !boxes.boxes.empty(); }, 5000));
    EXPECT_EQ(QMessageBox::Critical, boxes.boxes[0].icon);
    EXPECT_EQ("", boxes.boxes[0].title);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("Error while reading parameter values: "
                                               "error while reading parameter 'Control mode': "))
        << boxes.boxes[0].text.toStdString();
    // The failed read emptied the cache without notifying: no notice yet, and the shown value is
    // empty.
    EXPECT_EQ(0, noticesAtBox);
    EXPECT_EQ("", valueAtBox);

    // The loop goes on once the box is closed.
    ASSERT_TRUE(view.WaitForEditText(0, "Automatic"));
    ASSERT_EQ(1, spy.count());
    // The recovering read sends one notice spanning the whole value column, rows 0 to 9.
    EXPECT_EQ((Notice{0, 1, 9, 1}), Notices(spy)[0]);
    EXPECT_EQ(1u, boxes.boxes.size());
}

TEST(ParamsRefresh, OneTimeoutInARowIsSilentAndTheNextOneBoxedOnce)
{
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    MessageBoxRecorder boxes;
    std::vector<std::size_t> silentAtBox;
    // The card's timeout count is recorded when each box appears.
    boxes.onBox = [&](const MessageBoxRecorder::Box&) { silentAtBox.push_back(view.Card().SilentCount()); };

    view.Card().SetSilent(true);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return boxes.boxes.size() == 1; }, 8000));
    // Each timed-out read stops at its first request; the further ones repeat the box's text.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return view.Card().SilentCount() >= 5; }, 10000));
    // The first timeout raised no box; the box came at the second, and only once.
    EXPECT_EQ((std::vector<std::size_t>{2}), silentAtBox);
    EXPECT_EQ(QMessageBox::Critical, boxes.boxes[0].icon);
    EXPECT_EQ("Unexpected timeouts occurring: No reply from node", boxes.boxes[0].text);

    // A good read in between makes the next timeout silent again, and the one after it boxed.
    view.Card().SetSilent(false);
    view.Card().SetValue(5, 31);
    ASSERT_TRUE(view.WaitForEditText(5, "31"));
    const std::size_t silent = view.Card().SilentCount();
    view.Card().SetSilent(true);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return boxes.boxes.size() == 2; }, 8000));
    // A good read resets the count, so the box again comes at the second timeout after it.
    EXPECT_EQ(silent + 2, silentAtBox.back());
    EXPECT_EQ("Unexpected timeouts occurring: No reply from node", boxes.boxes[1].text);
}

// A card refusing every read the same way shows its box once: the reads go on quietly until one
// succeeds or fails otherwise, and the failure after that shows its box again.
TEST(ParamsRefresh, AnErrorRepeatedWithTheSameTextShowsItsBoxOnce)
{
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    MessageBoxRecorder boxes;
    std::vector<std::size_t> readsAtBox;
    // Records how many value reads had started when each box appeared.
    boxes.onBox = [&](const MessageBoxRecorder::Box&) { readsAtBox.push_back(ValueReadsStarted(view.Card())); };
    const QString prefix = "Error while reading parameter values: error while reading parameter 'Control mode': "
                           "node returned an error: ";
    const QString illegalFunction = prefix + "illegal function";
    const QString illegalAddress = prefix + "illegal data address";
    // Many refreshes after the last box: each read begins only once the one before was handled.
    const std::size_t refreshes = 6;
    // Waits for the expected number of boxes, then for seven more reads to start, so a repeated
    // error has had its chances to box again. It returns an empty list if the box never came,
    // which fails the comparison.
    auto boxTextsAfterManyRefreshes = [&](std::size_t boxCount) {
        std::vector<QString> texts;
        if (!QTest::qWaitFor([&]() { return boxes.boxes.size() >= boxCount; }, 8000))
            return texts;
        EXPECT_TRUE(WaitForValueReadsStarted(view.Card(), readsAtBox.back() + refreshes + 1));
        for (const MessageBoxRecorder::Box& box : boxes.boxes)
            texts.push_back(box.text);
        return texts;
    };

    view.Card().SetExceptionCode(1);
    EXPECT_EQ((std::vector<QString>{illegalFunction}), boxTextsAfterManyRefreshes(1));
    view.Card().SetExceptionCode(2);
    EXPECT_EQ((std::vector<QString>{illegalFunction, illegalAddress}), boxTextsAfterManyRefreshes(2));
    // The first error again, after another one.
    view.Card().SetExceptionCode(1);
    // An error that recurs after a different one is boxed again.
    EXPECT_EQ((std::vector<QString>{illegalFunction, illegalAddress, illegalFunction}), boxTextsAfterManyRefreshes(3));
    // The same error again, after a good read.
    view.Card().SetExceptionCode(0);
    ASSERT_TRUE(view.WaitForEditText(0, "Automatic"));
    // After a good read, the same error is new again and shows its box.
    view.Card().SetExceptionCode(1);
    EXPECT_EQ((std::vector<QString>{illegalFunction, illegalAddress, illegalFunction, illegalFunction}),
              boxTextsAfterManyRefreshes(4));
}

// A read that times out once between two that fail the same way ends the first failure, silently
// as a first timeout is: the failure after it is new to the user and shows its box again.
TEST(ParamsRefresh, AnErrorAfterAForgivenTimeoutShowsItsBoxAgain)
{
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    MessageBoxRecorder boxes;
    std::vector<std::size_t> silentAtBox;
    boxes.onBox = [&](const MessageBoxRecorder::Box&) { silentAtBox.push_back(view.Card().SilentCount()); };
    const QString illegalFunction = "Error while reading parameter values: error while reading parameter "
                                    "'Control mode': node returned an error: illegal function";

    view.Card().SetExceptionCode(1);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return boxes.boxes.size() == 1; }, 8000));
    // One read times out (it stops at its first request), and the card refuses again.
    view.Card().SetSilent(true);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return view.Card().SilentCount() == 1; }, 8000));
    view.Card().SetSilent(false);
    const std::size_t timedOutRead = ValueReadsStarted(view.Card());
    // Each read begins only once the one before was handled, its box closed.
    EXPECT_TRUE(WaitForValueReadsStarted(view.Card(), timedOutRead + 3));

    std::vector<QString> texts;
    for (const MessageBoxRecorder::Box& box : boxes.boxes)
        texts.push_back(box.text);
    EXPECT_EQ((std::vector<QString>{illegalFunction, illegalFunction}), texts);
    // The second box came with one timeout counted: the timeout between the two failures ended the
    // first one without a box of its own.
    EXPECT_EQ((std::vector<std::size_t>{0, 1}), silentAtBox);
}

TEST(ParamsRefresh, OtherErrorsLeaveTheTimeoutCountAsItWas)
{
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    MessageBoxRecorder boxes;
    std::vector<std::size_t> silentAtBox;
    // When the refusal's box appears, the card stops replying again, so the next timeout follows
    // the refused read.
    boxes.onBox = [&](const MessageBoxRecorder::Box& box) {
        silentAtBox.push_back(view.Card().SilentCount());
        if (box.text.startsWith("Error while reading parameter values: ")) {
            // After the refused read, the next timeout is the second in a row.
            view.Card().SetExceptionCode(0);
            view.Card().SetSilent(true);
        }
    };
    view.Card().SetSilent(true);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return view.Card().SilentCount() == 1; }, 3000));
    // After one timeout, the card answers again but refuses with code 2.
    view.Card().SetExceptionCode(2);
    view.Card().SetSilent(false);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return boxes.boxes.size() == 2; }, 8000));
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("Error while reading parameter values: "))
        << boxes.boxes[0].text.toStdString();
    EXPECT_EQ("Unexpected timeouts occurring: No reply from node", boxes.boxes[1].text);
    // The timeout box comes at a count of 2: the refused read in between did not reset the count.
    EXPECT_EQ((std::vector<std::size_t>{1, 2}), silentAtBox);
}

TEST(ParamsTable, AsksForTheSizeOfTheWholeTable)
{
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    ParamsTableView* table = view.Table();
    const QSize hint = table->sizeHint();
    // The width hint is the header's left edge plus its full length and 2; the height hint is the
    // header's bottom plus all rows and 2.
    EXPECT_EQ(table->horizontalHeader()->frameGeometry().left() + table->horizontalHeader()->length() + 2,
              hint.width());
    EXPECT_EQ(table->horizontalHeader()->frameGeometry().bottom() + table->verticalHeader()->length() + 2,
              hint.height());
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // An always-shown vertical scroll bar adds its own width to the hint.
    EXPECT_EQ(hint.width() + table->verticalScrollBar()->width(), table->sizeHint().width());
    // No vertical header and no grid, with alternating row colours.
    EXPECT_FALSE(table->verticalHeader()->isVisible());
    EXPECT_FALSE(table->showGrid());
    EXPECT_TRUE(table->alternatingRowColors());
}

} // namespace
