/*
 * Tests editing parameter values in the parameters table the way a user does: typing into a
 * line-edit editor, and choosing a label in a combo-box editor. Each test loads a ParamsView,
 * opens the value cell's editor with F2 through OpenEditor and drives it with keys. It then checks
 * how many writes the card received, the register's value, the text the cell shows and any warning
 * boxes the MessageBoxRecorder collected. Line-edit cases wait for the editor to close before
 * checking. Read-only rows and a refused write are checked as well.
 */
#include "tests/app/support/ParamsViewTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest/QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Rows of the default card used by several tests: row 1 shows 21.5 in a line edit, row 0 is
// enumerated (Off, Manual, Automatic, Remote) and row 8 is read-only.
constexpr int SetpointRow = 1;
constexpr int ModeRow = 0;
constexpr int SupplyRow = 8;

// Opens the value cell's editor with the edit key, as the user would.
QWidget* OpenEditor(ParamsView& view, int row)
{
    ParamsTableView* table = view.Table();
    const QModelIndex cell = view.Model()->index(row, 1);
    // Focus and the current index are set first so that F2 reaches the table and opens that cell;
    // the returned index widget is nullptr when no editor opened, which the read-only test relies
    // on.
    table->setFocus();
    table->setCurrentIndex(cell);
    QTest::keyClick(table, Qt::Key_F2);
    return table->indexWidget(cell);
}

// A double click on the cell, through the window as from the user.
void DoubleClick(ParamsView& view, int row)
{
    ParamsTableView* table = view.Table();
    QWidget* window = table->window();
    // The cell's centre is mapped from viewport to window coordinates, because the click is sent
    // to the window handle and takes a window-relative position.
    const QPoint at = table->viewport()->mapTo(window, table->visualRect(view.Model()->index(row, 1)).center());
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

bool WaitForEditorClosed(ParamsView& view, int row)
{
    // Polls for up to 3000 ms and returns false on timeout, so the caller's ASSERT fails instead
    // of waiting forever.
    return QTest::qWaitFor([&]() { return view.Table()->indexWidget(view.Model()->index(row, 1)) == nullptr; }, 3000);
}

// One typed-edit case: the row and text to type, and the write, read-back text and warning that
// must follow.
struct TypedEdit {
    int row;
    const char* text;
    int written; // the register written, -1: nothing
    const char* readBack; // the card's formatted value after the next read
    const char* box; // the warning shown, "" for none
};

// Lets gtest name a failing case by its row and typed text.
void PrintTo(const TypedEdit& e, std::ostream* os)
{
    *os << "row " << e.row << " text \"" << e.text << "\"";
}

class ParamsTypedEdit : public testing::TestWithParam<TypedEdit> {};

TEST_P(ParamsTypedEdit, WritesWhatTheCodecAcceptsAndNothingElse)
{
    const TypedEdit& edit = GetParam();
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    MessageBoxRecorder boxes;
    // The register and shown text are kept so that the no-write cases can check that neither
    // changed.
    const std::uint16_t before = view.Card().Value(edit.row);
    const QString shownBefore = view.EditText(edit.row);

    auto* line = qobject_cast<QLineEdit*>(OpenEditor(view, edit.row));
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(shownBefore, line->text()); // the value alone, without its units
    // Selecting everything and deleting it empties the editor, so the typed text replaces the
    // value instead of being appended to it.
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Delete);
    QTest::keyClicks(line, QString::fromLatin1(edit.text));
    QTest::keyClick(line, Qt::Key_Return);
    // Return commits the edit, but the editor may close only after the key event returns, so its
    // closing is polled for.
    ASSERT_TRUE(WaitForEditorClosed(view, edit.row));

    // A negative written value means the card must see no write at all, and the cell must keep
    // both its register and its text.
    if (edit.written < 0) {
        EXPECT_EQ(0u, view.Card().WriteCount());
        EXPECT_EQ(before, view.Card().Value(edit.row));
        EXPECT_EQ(shownBefore, view.EditText(edit.row));
    } else {
        // Exactly one write, and the register holds the encoded value.
        EXPECT_EQ(1u, view.Card().WriteCount());
        EXPECT_EQ(edit.written, view.Card().Value(edit.row));
        // The entered text shows until the next read brings the card's own.
        EXPECT_TRUE(view.WaitForEditText(edit.row, edit.readBack)) << view.EditText(edit.row).toStdString();
    }
    // Only the first character is read: an empty string means no warning may appear.
    if (*edit.box == '\0') {
        EXPECT_TRUE(boxes.boxes.empty());
    } else {
        // Exactly one warning, with an empty title and the common prefix ahead of the case's
        // message.
        ASSERT_EQ(1u, boxes.boxes.size());
        EXPECT_EQ(QMessageBox::Warning, boxes.boxes[0].icon);
        EXPECT_EQ("", boxes.boxes[0].title);
        EXPECT_EQ(QString("Failed to write parameter value: ") + edit.box, boxes.boxes[0].text);
    }
}

// Worked encodings: row 1 scales by 10 as signed 16-bit, so -3.5 gives -35, stored as 0xFFDD
// (65536 - 35), and 4000 gives 40000, past 32767. Row 2's 2.25 gives 22.5 and rounds up to 23,
// read back as 2.3. Row 3's 455 gives 45.5 and rounds to 46, shown as 460. Row 4's -12.345 gives
// -1234.5 and rounds to -1235, which is 0xFB2D. Row 5 is unsigned, so 65535 fits, 65535.5 rounds
// past it, and -1 is refused. A number with a trailing space or with units is not a valid number.
INSTANTIATE_TEST_SUITE_P(Cases, ParamsTypedEdit,
                         testing::Values(TypedEdit{1, "-3.5", 0xFFDD, "-3.5", ""}, // signed, times 10
                                         TypedEdit{2, "2.25", 23, "2.3", ""}, // unsigned, rounded half up
                                         TypedEdit{3, "455", 46, "460", ""}, // divided by 10
                                         TypedEdit{4, "-12.345", 0xFB2D, "-12.35", ""}, // rounded half away from zero
                                         TypedEdit{5, "65535", 65535, "65535", ""},
                                         TypedEdit{1, "21.5", -1, "", ""}, // the shown text: nothing to write
                                         TypedEdit{1, "", -1, "", "value cannot be empty"},
                                         TypedEdit{1, "12 ", -1, "", "value is not a valid number"},
                                         TypedEdit{1,
                                                   "21.5 \xB0"
                                                   "C",
                                                   -1, "", "value is not a valid number"},
                                         TypedEdit{1, "4000", -1, "", "value is too large"},
                                         TypedEdit{1, "-4000", -1, "", "value is too negative"},
                                         TypedEdit{5, "-1", -1, "", "value cannot be negative"},
                                         TypedEdit{5, "65535.5", -1, "", "value is too large"}));

// A card whose first parameter is enumerated with labels "On", "ON" and "Off".
std::unique_ptr<ParamsCard> CaseLabelsCard(std::uint16_t value)
{
    CardParameter heater;
    heater.name = "Heater";
    heater.address = 1000;
    heater.flags = CardParameter::Enumerated | CardParameter::Unsigned;
    // "On" and "ON" differ only in case and map to 0 and 1, so a label match that ignored case
    // would pick the wrong value.
    heater.enumLabels = {{"On", 0}, {"ON", 1}, {"Off", 2}};
    // A card with this single parameter, holding the given value.
    return std::make_unique<ParamsCard>(CardParamsVec{heater}, std::vector<std::uint16_t>{value});
}

QStringList Items(const QComboBox* combo)
{
    // The combo's item texts in list order, for comparing against the expected labels.
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

TEST(ParamsEnumEdit, ChoosingALabelWritesItsValueAtOnce)
{
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    MessageBoxRecorder boxes;
    auto* combo = qobject_cast<QComboBox*>(OpenEditor(view, ModeRow));
    ASSERT_NE(nullptr, combo);
    EXPECT_EQ((QStringList{"Off", "Manual", "Automatic", "Remote"}), Items(combo));
    EXPECT_EQ("Automatic", combo->currentText());
    // Down moves from Automatic to Remote. The write of 3 happens at once, before the editor
    // closes, and the cell shows Remote both then and after the next full refresh.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(1u, view.Card().WriteCount());
    EXPECT_EQ(3, view.Card().Value(ModeRow));
    EXPECT_EQ("Remote", view.EditText(ModeRow));
    ASSERT_TRUE(WaitForEditorClosed(view, ModeRow));
    ASSERT_TRUE(view.WaitForFullRefresh());
    EXPECT_EQ("Remote", view.EditText(ModeRow));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(ParamsEnumEdit, ANonAsciiLabelIsWrittenAsTheCardsOwnBytes)
{
    std::vector<std::uint16_t> values = ParamsCard::DefaultValues();
    values[7] = 1; // "Ein"
    ParamsView view(std::make_unique<ParamsCard>(ParamsCard::DefaultParams(), values));
    ASSERT_TRUE(view.ShowAndLoad());
    MessageBoxRecorder boxes;
    auto* combo = qobject_cast<QComboBox*>(OpenEditor(view, 7));
    ASSERT_NE(nullptr, combo);
    // The third label holds a non-ASCII character, built through Latin1.
    EXPECT_EQ((QStringList{"Aus", "Ein", Latin1("Gr\xFCn")}), Items(combo));
    QTest::keyClick(combo, Qt::Key_Down);
    // Value 2 is the index of the non-ASCII label, which becomes current after Down from "Ein".
    EXPECT_EQ(2, view.Card().Value(7));
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_TRUE(view.WaitForFullRefresh());
    // After a full refresh the label read back from the card shows the same non-ASCII text.
    EXPECT_EQ(Latin1("Gr\xFCn"), view.EditText(7));
}

TEST(ParamsEnumEdit, LabelsDifferingOnlyInCaseAreToldApart)
{
    ParamsView view(CaseLabelsCard(1));
    ASSERT_TRUE(view.ShowAndLoad());
    MessageBoxRecorder boxes;
    ASSERT_EQ("ON", view.EditText(0));

    // Leaving the editor on the card's own label writes nothing.
    auto* combo = qobject_cast<QComboBox*>(OpenEditor(view, 0));
    ASSERT_NE(nullptr, combo);
    // Index 1 shows the editor picked "ON", the label of value 1, and not "On".
    EXPECT_EQ(1, combo->currentIndex());
    // Return on the label already shown must not write.
    QTest::keyClick(combo, Qt::Key_Return);
    ASSERT_TRUE(WaitForEditorClosed(view, 0));
    EXPECT_EQ(0u, view.Card().WriteCount());
    EXPECT_EQ(1, view.Card().Value(0));

    combo = qobject_cast<QComboBox*>(OpenEditor(view, 0));
    ASSERT_NE(nullptr, combo);
    // Up moves to "On" and writes its value 0 at once.
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(1u, view.Card().WriteCount());
    EXPECT_EQ(0, view.Card().Value(0));
    ASSERT_TRUE(view.WaitForFullRefresh());
    EXPECT_EQ("On", view.EditText(0));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(ParamsEnumEdit, AValueThatIsNoLabelOpensOnNoItemAndLeavingWritesNothing)
{
    std::vector<std::uint16_t> values = ParamsCard::DefaultValues();
    // 9 is the value of none of the mode labels.
    values[ModeRow] = 9;
    ParamsView view(std::make_unique<ParamsCard>(ParamsCard::DefaultParams(), values));
    ASSERT_TRUE(view.ShowAndLoad());
    MessageBoxRecorder boxes;
    ASSERT_EQ("Invalid value", view.EditText(ModeRow));
    auto* combo = qobject_cast<QComboBox*>(OpenEditor(view, ModeRow));
    ASSERT_NE(nullptr, combo);
    // With no matching label, no item is current and the placeholder explains why.
    EXPECT_EQ(-1, combo->currentIndex());
    EXPECT_EQ("the current value is not one of the enumerated labels", combo->placeholderText());
    // Return with no item chosen writes nothing, and the register keeps 9.
    QTest::keyClick(combo, Qt::Key_Return);
    ASSERT_TRUE(WaitForEditorClosed(view, ModeRow));
    EXPECT_EQ(0u, view.Card().WriteCount());
    EXPECT_EQ(9, view.Card().Value(ModeRow));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(ParamsEdit, ReadOnlyValuesCannotBeEdited)
{
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    ParamsTableView* table = view.Table();
    const QModelIndex supply = view.Model()->index(SupplyRow, 1);
    // F2 opens no editor on a read-only value.
    EXPECT_EQ(nullptr, OpenEditor(view, SupplyRow));
    // Even a direct edit() call is refused.
    table->edit(supply);
    EXPECT_EQ(nullptr, table->indexWidget(supply));
    // A double click neither opens an editor nor selects the cell.
    DoubleClick(view, SupplyRow);
    EXPECT_EQ(nullptr, table->indexWidget(supply));
    EXPECT_FALSE(table->selectionModel()->isSelected(supply));
    EXPECT_EQ(0u, view.Card().WriteCount());

    // A writable value opens with a double click.
    const QModelIndex setpoint = view.Model()->index(SetpointRow, 1);
    // The same double click does open an editor on a writable row, so the read-only checks above
    // test the flag and not a click that never arrived.
    DoubleClick(view, SetpointRow);
    EXPECT_NE(nullptr, qobject_cast<QLineEdit*>(table->indexWidget(setpoint)));
}

TEST(ParamsEdit, AFailedWriteKeepsTheShownValue)
{
    ParamsView view;
    ASSERT_TRUE(view.ShowAndLoad());
    MessageBoxRecorder boxes;
    // The refused write is told; the refresh's own failures would be boxed too, so stop the loop.
    ASSERT_TRUE(view.HideDuringARead());
    // Exception code 3 makes the card refuse requests; its text appears in the expected box below.
    view.Card().SetExceptionCode(3);
    // The model's setData reports the refused write by returning false.
    EXPECT_FALSE(view.Model()->setData(view.Model()->index(SetpointRow, 1), "3", Qt::EditRole));
    // Other boxes may be recorded too, so the write's box is found by its prefix.
    const auto written = std::find_if(boxes.boxes.begin(), boxes.boxes.end(), [](const MessageBoxRecorder::Box& box) {
        return box.text.startsWith("Failed to write parameter value: ");
    });
    ASSERT_NE(boxes.boxes.end(), written);
    EXPECT_EQ("Failed to write parameter value: node returned an error: the value requested is not valid",
              written->text);
    EXPECT_EQ(QMessageBox::Warning, written->icon);
    // After the refused write the cell still shows the card's value.
    EXPECT_EQ("21.5", view.EditText(SetpointRow));
}

} // namespace
