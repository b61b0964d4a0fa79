/*
 * Tests ValueFromUserDlg's Get functions. Each test calls Drive, which runs a Get function under a
 * ModalDriver: each step acts, in turn, on the next modal widget to appear, whether the dialog or
 * a message box over it. After the Get function returns, Drive checks that every step ran and none
 * timed out. The tests cover refused numbers being asked for again, pre-filled values surviving an
 * unedited OK, Cancel leaving variables untouched, choice indexes, and the dialog's size and
 * placement as it grows.
 */
#include "app/widgets/ValueFromUserDlg.h"

#include "tests/app/support/CutTexts.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/support/ShotsFolder.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>

namespace {

// Button-box codes as plain ints, the form ModalDriver::Press takes.
constexpr int Ok = QDialogButtonBox::Ok;
constexpr int Cancel = QDialogButtonBox::Cancel;

// Runs one Get function under a driver and checks that every step ran in time.
class ValueFromUserDlgTest : public testing::Test {
protected:
    template <typename Run>
    bool Drive(std::vector<ModalDriver::Step> steps, Run run)
    {
        // The driver must exist before run() opens the first modal; run() blocks until the last
        // one closes.
        ModalDriver driver(std::move(steps));
        const bool result = run();
        EXPECT_TRUE(driver.AllStepsRan());
        EXPECT_FALSE(driver.TimedOut());
        return result;
    }

    // The parent of every dialog in the fixture's tests; some tests show it and place it first.
    QWidget parent;
};

// A Get function with its variable kept as text, so that one table covers every number type.
using NumberRun = std::function<bool(QWidget* parent, QString& value)>;

// The text is converted to the number before the call and back to text after it: "7" goes in as 7,
// and a cancelled call writes "7" back.
const NumberRun RunInt = [](QWidget* parent, QString& value) {
    int v = value.toInt();
    const bool ok = ValueFromUserDlg::GetInt("Offset:", v, parent);
    value = QString::number(v);
    return ok;
};
const NumberRun RunUInt = [](QWidget* parent, QString& value) {
    unsigned int v = value.toUInt();
    const bool ok = ValueFromUserDlg::GetUInt("Serial number:", v, parent);
    value = QString::number(v);
    return ok;
};
// Nine significant digits are enough to print any float exactly, so an entered "1e3" comes back as
// "1000".
const NumberRun RunFloat = [](QWidget* parent, QString& value) {
    float v = value.toFloat();
    const bool ok = ValueFromUserDlg::GetFloat("Lower limit:", v, parent);
    value = QString::number(v, 'g', 9);
    return ok;
};

// One refused entry. The first step enters invalid, the message box must show message, and the
// third step either enters thenEnter or cancels.
struct InvalidCase {
    const char* name;
    NumberRun run;
    QString initial;
    QString invalid;
    QString message;
    const char* thenEnter; // nullptr: cancel the second time
    bool expectedResult;
    QString expectedValue;
};

TEST_F(ValueFromUserDlgTest, InvalidNumbersAreRefusedAndAskedForAgainWithTheTextKept)
{
    // 99999999999 lies beyond int's range, and 1e39 beyond float's largest value, so each is
    // refused like non-numeric text; 4000000000 lies above int's range but within unsigned int's,
    // so it is accepted.
    const InvalidCase cases[] = {
        {"int not whole", RunInt, "7", "12a", "You must enter a whole number.", "42", true, "42"},
        {"int then cancel", RunInt, "7", "12a", "You must enter a whole number.", nullptr, false, "7"},
        {"int overflow", RunInt, "7", "99999999999", "You must enter a whole number.", "-3", true, "-3"},
        {"uint negative", RunUInt, "1", "-1", "You must enter a positive whole number.", "4000000000", true,
         "4000000000"},
        {"float nan", RunFloat, "1", "nan", "You must enter a valid number.", "2.5", true, "2.5"},
        {"float inf", RunFloat, "1", "inf", "You must enter a valid number.", nullptr, false, "1"},
        {"float -inf", RunFloat, "1", "-inf", "You must enter a valid number.", "-0.25", true, "-0.25"},
        {"float out of range", RunFloat, "1", "1e39", "You must enter a valid number.", "1e3", true, "1000"},
        {"float text", RunFloat, "1", "abc", "You must enter a valid number.", "3", true, "3"},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(c.name);
        QString value = c.initial;
        const bool result = Drive({
                                      [&](QWidget* dlg) {
                                          ModalDriver::SetLineText(dlg, c.invalid);
                                          ModalDriver::Press(dlg, Ok);
                                      },
                                      [&](QWidget* box) {
                                          // The step after a refusal must be the message box, not
                                          // the dialog shown again.
                                          auto* message = qobject_cast<QMessageBox*>(box);
                                          ASSERT_NE(message, nullptr);
                                          EXPECT_EQ(message->text(), c.message);
                                          EXPECT_EQ(message->icon(), QMessageBox::Information);
                                          EXPECT_TRUE(message->windowTitle().isEmpty());
                                          EXPECT_EQ(message->buttons().size(), 1);
                                          EXPECT_EQ(message->parentWidget(), &parent);
                                          ModalDriver::Press(box, QMessageBox::Ok);
                                      },
                                      [&](QWidget* dlg) {
                                          // The dialog shown again still holds the refused text.
                                          EXPECT_EQ(ModalDriver::LineText(dlg), c.invalid);
                                          if (!c.thenEnter) {
                                              ModalDriver::Press(dlg, Cancel);
                                              return;
                                          }
                                          ModalDriver::SetLineText(dlg, c.thenEnter);
                                          ModalDriver::Press(dlg, Ok);
                                      },
                                  },
                                  [&] { return c.run(&parent, value); });
        // A cancelled case returns false and leaves the variable at its initial value.
        EXPECT_EQ(result, c.expectedResult);
        EXPECT_EQ(value, c.expectedValue);
    }
}

TEST_F(ValueFromUserDlgTest, PreFilledTextAndUneditedConfirmKeepTheValue)
{
    struct Case {
        const char* name;
        float value;
        const char* shown;
    };
    // Six significant digits hide single-precision error, but confirming them unedited must
    // not round the stored value.
    const Case cases[] = {
        {"one tenth", 0.1f, "0.1"},     {"seven digits", 1234567.0f, "1.23457e+06"},
        {"one million", 1e6f, "1e+06"}, {"small", 0.000123456789f, "0.000123457"},
        {"negative", -12.5f, "-12.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float value = c.value;
        // The single step checks the pre-filled text and presses OK without editing.
        const bool result = Drive({[&](QWidget* dlg) {
                                      EXPECT_EQ(ModalDriver::LineText(dlg), c.shown);
                                      ModalDriver::Press(dlg, Ok);
                                  }},
                                  [&] { return ValueFromUserDlg::GetFloat("Offset:", value, &parent); });
        EXPECT_TRUE(result);
        // Compares bit patterns, so any change to the stored float fails, even in its last bit.
        EXPECT_EQ(std::memcmp(&value, &c.value, sizeof value), 0) << value;
    }

    int whole = -5;
    // The value is above int's range, so this checks that unsigned input is not read through int.
    unsigned int serial = 4000000000u;
    QString label = "Pump <b>3</b>";
    EXPECT_TRUE(Drive({[](QWidget* dlg) {
                          EXPECT_EQ(ModalDriver::LineText(dlg), "-5");
                          ModalDriver::Press(dlg, Ok);
                      }},
                      [&] { return ValueFromUserDlg::GetInt("Offset:", whole, &parent); }));
    EXPECT_EQ(whole, -5);
    EXPECT_TRUE(Drive({[](QWidget* dlg) {
                          EXPECT_EQ(ModalDriver::LineText(dlg), "4000000000");
                          ModalDriver::Press(dlg, Ok);
                      }},
                      [&] { return ValueFromUserDlg::GetUInt("Serial:", serial, &parent); }));
    EXPECT_EQ(serial, 4000000000u);
    EXPECT_TRUE(Drive({[](QWidget* dlg) {
                          // The variable's markup must appear as typed in the edit.
                          EXPECT_EQ(ModalDriver::LineText(dlg), "Pump <b>3</b>");
                          EXPECT_EQ(dlg->findChild<QLabel*>("promptLabel")->text(), "Label for <i>");
                          // With a plain-text prompt, "<i>" shows as typed rather than starting
                          // italics.
                          EXPECT_EQ(dlg->findChild<QLabel*>("promptLabel")->textFormat(), Qt::PlainText);
                          ModalDriver::SetLineText(dlg, "Valve 4");
                          ModalDriver::Press(dlg, Ok);
                      }},
                      [&] { return ValueFromUserDlg::GetString("Label for <i>", label, &parent); }));
    EXPECT_EQ(label, "Valve 4");
}

TEST_F(ValueFromUserDlgTest, TextAndDateDialogsTakeTheEditOnOkAndNothingOnCancel)
{
    QString label = "Pump 3";
    // Text edited and then cancelled must not reach the variable.
    EXPECT_FALSE(Drive({[](QWidget* dlg) {
                           ModalDriver::SetLineText(dlg, "Valve 4");
                           ModalDriver::Press(dlg, Cancel);
                       }},
                       [&] { return ValueFromUserDlg::GetString("Label:", label, &parent); }));
    EXPECT_EQ(label, "Pump 3");

    // A leap day, so the pre-filled date must pass through unchanged.
    QDate date(2024, 2, 29);
    EXPECT_TRUE(Drive({[](QWidget* dlg) {
                          auto* edit = dlg->findChild<QDateEdit*>();
                          ASSERT_NE(edit, nullptr);
                          EXPECT_EQ(edit->date(), QDate(2024, 2, 29));
                          EXPECT_TRUE(edit->calendarPopup());
                          edit->setDate(QDate(2025, 1, 31));
                          ModalDriver::Press(dlg, Ok);
                      }},
                      [&] { return ValueFromUserDlg::GetDate("Calibration date:", date, &parent); }));
    EXPECT_EQ(date, QDate(2025, 1, 31));

    QString note = "line one\nline two";
    EXPECT_TRUE(Drive({[](QWidget* dlg) {
                          auto* edit = dlg->findChild<QPlainTextEdit*>();
                          ASSERT_NE(edit, nullptr);
                          EXPECT_EQ(edit->toPlainText(), "line one\nline two");
                          // Beyond its own minimum size, the editor must be fully visible inside
                          // the scroll area's viewport.
                          EXPECT_EQ(edit->minimumSize(), QSize(300, 200));
                          // The dialog grew so that the whole editor shows.
                          const QWidget* viewport = dlg->findChild<QScrollArea*>()->viewport();
                          EXPECT_GE(viewport->width(), 300);
                          EXPECT_GE(viewport->height(), 200);
                          edit->setPlainText("checked\nok");
                          ModalDriver::Press(dlg, Ok);
                      }},
                      [&] { return ValueFromUserDlg::GetMultiLineText("Note:", note, &parent); }));
    EXPECT_EQ(note, "checked\nok");
}

TEST_F(ValueFromUserDlgTest, ChoiceReturnsTheCheckedPosition)
{
    struct Case {
        const char* name;
        int index;
        int expectChecked; // -1: none shown checked
        int check; // -1: leave as is
        int button;
        bool expectedResult;
        int expectedIndex;
    };
    // With index 5 and only three choices, no button starts checked, and OK with nothing checked
    // returns false and leaves the index as it was.
    const Case cases[] = {
        {"keep pre-checked", 1, 1, -1, Ok, true, 1},
        {"check another", 0, 0, 2, Ok, true, 2},
        {"index outside the list", 5, -1, -1, Ok, false, 5},
        {"cancel", 1, 1, 2, Cancel, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int index = c.index;
        const bool result = Drive({[&](QWidget* dlg) {
                                      const QList<QRadioButton*> buttons = dlg->findChildren<QRadioButton*>();
                                      ASSERT_EQ(buttons.size(), 3);
                                      // The choice list gives this character as a single byte, and
                                      // the button must show it as the UTF-8 sequence expected
                                      // here.
                                      EXPECT_EQ(buttons[2]->text(),
                                                QString::fromUtf8("4-20 mA \xC2\xB0"
                                                                  "C")); // from Latin-1
                                      for (int i = 0; i < buttons.size(); ++i)
                                          EXPECT_EQ(buttons[i]->isChecked(), i == c.expectChecked) << i;
                                      if (c.check >= 0)
                                          buttons[c.check]->click();
                                      ModalDriver::Press(dlg, c.button);
                                  }},
                                  [&] {
                                      // The string literal is split after the escape, because a
                                      // following "C" would otherwise be read as another hex digit
                                      // of it.
                                      return ValueFromUserDlg::GetChoice("Scaling profile:",
                                                                         {"0-10 V", "PT100",
                                                                          "4-20 mA \xB0"
                                                                          "C"},
                                                                         index, &parent);
                                  });
        EXPECT_EQ(result, c.expectedResult);
        EXPECT_EQ(index, c.expectedIndex);
    }
}

TEST_F(ValueFromUserDlgTest, DialogGrowsOnEachShowUpToItsLimits)
{
    // Each refusal shows the dialog again: 24 pixels wider each time, centred, up to 600.
    std::vector<QRect> shown;
    std::vector<ModalDriver::Step> steps;
    // Enough rounds for the width to reach the limit from where it opens, which the checks after
    // the loop depend on.
    const int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
        steps.push_back([&](QWidget* dlg) {
            shown.push_back(dlg->geometry());
            ModalDriver::SetLineText(dlg, "x");
            ModalDriver::Press(dlg, Ok);
        });
        // The message box after each refusal only needs to be dismissed.
        steps.push_back([](QWidget* box) { ModalDriver::Press(box, QMessageBox::Ok); });
    }
    steps.push_back([&](QWidget* dlg) {
        shown.push_back(dlg->geometry());
        ModalDriver::Press(dlg, Cancel);
    });
    int value = 0;
    EXPECT_FALSE(Drive(steps, [&] { return ValueFromUserDlg::GetInt("Offset:", value, &parent); }));
    // Twenty refusals plus the final Cancel give 21 showings.
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(rounds + 1));
    for (std::size_t i = 1; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        // Half the growth goes to each side, so an odd remainder below the limit is not used.
        const int growth = std::min(24, 600 - shown[i - 1].width());
        EXPECT_EQ(shown[i].width(), shown[i - 1].width() + 2 * (growth / 2));
        // Growth on each showing is sideways only.
        EXPECT_EQ(shown[i].height(), shown[i - 1].height());
    }
    EXPECT_GE(shown.back().width(), 599);
    EXPECT_LE(shown.back().width(), 600);

    // Many choices: as tall as allowed, and the chosen one scrolled into view.
    std::vector<std::string> choices;
    // Sixty choices are more than fit in the 500-pixel height limit, so the list scrolls.
    for (int i = 0; i < 60; ++i)
        choices.push_back("Profile " + std::to_string(i));
    int index = 55;
    EXPECT_TRUE(Drive({[](QWidget* dlg) {
                          // The same split of growth into halves allows 499 as well as 500.
                          EXPECT_GE(dlg->height(), 499);
                          EXPECT_LE(dlg->height(), 500);
                          EXPECT_LE(dlg->width(), 600);
                          auto* area = dlg->findChild<QScrollArea*>();
                          EXPECT_EQ(area->frameShape(), QFrame::StyledPanel);
                          const QRadioButton* chosen = dlg->findChildren<QRadioButton*>()[55];
                          // Maps the chosen button's top-left corner into the viewport's
                          // coordinates and requires its whole rectangle to lie inside the
                          // viewport.
                          const QRect inView(chosen->mapTo(area->viewport(), QPoint(0, 0)), chosen->size());
                          EXPECT_TRUE(area->viewport()->rect().contains(inView)) << inView.y();
                          ModalDriver::Press(dlg, Ok);
                      }},
                      [&] { return ValueFromUserDlg::GetChoice("Scaling profile:", choices, index, &parent); }));
    EXPECT_EQ(index, 55);
}

// Opens wide enough for the text it is pre-filled with and for its prompt, as far as the screen
// allows, and never below 215 x 165.
TEST_F(ValueFromUserDlgTest, OpensWideEnoughForItsTextAndItsPrompt)
{
    // A shown parent at a known place, so the dialog opens over it on the screen.
    parent.setGeometry(150, 100, 500, 400);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // Eight copies of the sentence, with the trailing space trimmed, are meant to be wider than
    // the screen.
    const QString beyondTheScreen = QString("Boiler room flow temperature sensor B12, ").repeated(8).trimmed();
    struct Case {
        const char* name;
        QString prompt;
        QString text;
        bool whole; // false: longer than the screen is wide
    };
    const Case cases[] = {
        {"label", "Enter new label:", "Boiler room flow temperature sensor B12", true},
        {"short", "Enter new label:", "P1", true},
        {"long prompt", "Enter the label shown for this input on the card's own display:", "P1", true},
        {"beyond the screen", "Enter new label:", beyondTheScreen, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString value = c.text;
        Drive({[&](QWidget* dlg) {
                  const QRect screen = dlg->screen()->availableGeometry();
                  // The font's pixel size goes into the log and the shot's name, so runs at
                  // different font sizes keep separate shots.
                  const int pixels = QFontInfo(dlg->font()).pixelSize();
                  std::cout << "  " << pixels << " px " << c.name << ": " << dlg->width() << " x " << dlg->height()
                            << "\n";
                  EXPECT_GE(dlg->width(), 215);
                  EXPECT_GE(dlg->height(), 165);
                  EXPECT_GE(dlg->minimumWidth(), 215);
                  EXPECT_GE(dlg->minimumHeight(), 165);
                  // frameGeometry includes any window frame, so the whole window must lie within
                  // the available area.
                  EXPECT_TRUE(screen.contains(dlg->frameGeometry()))
                      << dlg->frameGeometry().x() << "," << dlg->frameGeometry().y();
                  // Texts drawn narrower than they need, each as one line for the failure message.
                  const std::vector<std::string> cut = CutTexts(dlg);
                  if (c.whole) {
                      for (const std::string& line : cut)
                          ADD_FAILURE() << line;
                  } else {
                      // Grown by the same on each side: an odd pixel of room stays unused.
                      EXPECT_GE(dlg->frameGeometry().width(), screen.width() - 1);
                  }
                  EXPECT_TRUE(SaveShot(dlg,
                                       QStringLiteral("value-dialog-%1-%2px.png")
                                           .arg(QString::fromLatin1(c.name).replace(' ', '-'))
                                           .arg(pixels)));
                  // Cancel, because only the dialog's layout is checked here, not the value.
                  ModalDriver::Press(dlg, Cancel);
              }},
              [&] { return ValueFromUserDlg::GetString(c.prompt, value, &parent); });
    }

    // Numbers too.
    float limit = -1234567.0f;
    // A long prompt with a seven-digit negative value, so the number edit must show both whole as
    // well.
    Drive({[&](QWidget* dlg) {
              for (const std::string& line : CutTexts(dlg))
                  ADD_FAILURE() << line;
              ModalDriver::Press(dlg, Cancel);
          }},
          [&] { return ValueFromUserDlg::GetFloat("Lower limit of the scaled range:", limit, &parent); });
}

// Opened over a window in a corner of the screen and grown there, for the text it is pre-filled
// with or for its input area, the dialog is moved back onto the screen at its grown size.
TEST_F(ValueFromUserDlgTest, GrownNearAScreenEdgeStaysOnTheScreen)
{
    // The available geometry leaves out the areas the desktop reserves, such as panels.
    const QRect screen = parent.screen()->availableGeometry();
    const QSize parentSize(300, 200);
    struct Corner {
        const char* name;
        QPoint at;
    };
    // QRect's bottomRight is inclusive, hence the minus one: on a screen spanning x 0 to 1919, a
    // 300-wide parent starts at 1919 - 299 = 1620 and ends at the last column.
    const Corner corners[] = {
        {"bottom right", screen.bottomRight() - QPoint(parentSize.width() - 1, parentSize.height() - 1)},
        {"top left", screen.topLeft()},
    };
    std::vector<std::string> choices;
    for (int i = 0; i < 60; ++i)
        choices.push_back("Profile " + std::to_string(i));
    const QString label = "Boiler room flow temperature sensor B12, supply side";
    for (const Corner& corner : corners) {
        // The same parent is moved to each corner in turn and shown again there.
        parent.setGeometry(QRect(corner.at, parentSize));
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        struct Case {
            const char* name;
            std::function<void()> run;
            std::function<void(QWidget* dlg)> grown; // what the growth must still show
        };
        QString text = label;
        QString note = "line one\nline two";
        int index = 55;
        const Case cases[] = {
            {"text", [&] { ValueFromUserDlg::GetString("Enter new label:", text, &parent); },
             [](QWidget* dlg) {
                 for (const std::string& line : CutTexts(dlg))
                     ADD_FAILURE() << line;
             }},
            {"multi-line text", [&] { ValueFromUserDlg::GetMultiLineText("Note:", note, &parent); },
             [](QWidget* dlg) {
                 const QWidget* viewport = dlg->findChild<QScrollArea*>()->viewport();
                 EXPECT_GE(viewport->width(), 300);
                 EXPECT_GE(viewport->height(), 200);
             }},
            {"many choices", [&] { ValueFromUserDlg::GetChoice("Scaling profile:", choices, index, &parent); },
             [](QWidget* dlg) { EXPECT_GE(dlg->height(), 499); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", parent at the " << corner.name);
            Drive({[&](QWidget* dlg) {
                      const QRect shown = dlg->frameGeometry();
                      EXPECT_TRUE(screen.contains(shown))
                          << "dialog " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height()
                          << " on " << screen.width() << "x" << screen.height();
                      c.grown(dlg);
                      ModalDriver::Press(dlg, Cancel);
                  }},
                  [&] {
                      c.run();
                      return true;
                  });
        }
    }
}

// Centred over the parent when first shown, then grown about that centre on every show. The
// offscreen platform draws no window frame; the centres differ only by the rounding of halves.
TEST_F(ValueFromUserDlgTest, DialogOpensCentredOverItsParentAndGrowsAboutItsCentre)
{
    // Allows up to two pixels per axis for rounding of halves.
    constexpr int FrameSlackX = 2;
    constexpr int FrameSlackY = 2;
    parent.setGeometry(150, 100, 500, 400);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const QPoint parentCentre = parent.geometry().center();

    std::vector<std::string> choices;
    for (int i = 0; i < 60; ++i)
        choices.push_back("Profile " + std::to_string(i));
    struct Case {
        const char* name;
        // script fills in the case's steps and calls record at each showing of the dialog, so one
        // loop handles one-show and many-show cases alike.
        std::function<void(std::vector<ModalDriver::Step>& steps, const ModalDriver::Step& record)> script;
        std::function<void()> run;
    };
    int number = 5;
    QString text = "first line";
    int index = 2;
    const Case cases[] = {
        {"number, shown again after a refusal",
         [](std::vector<ModalDriver::Step>& steps, const ModalDriver::Step& record) {
             // record is copied into each step because the steps outlive this call to script; the
             // copies still refer to the shown vector, which lives through Drive.
             steps.push_back([record](QWidget* dlg) {
                 record(dlg);
                 ModalDriver::SetLineText(dlg, "x");
                 ModalDriver::Press(dlg, Ok);
             });
             steps.push_back([](QWidget* box) { ModalDriver::Press(box, QMessageBox::Ok); });
             steps.push_back([record](QWidget* dlg) {
                 record(dlg);
                 ModalDriver::Press(dlg, Cancel);
             });
         },
         [&] { ValueFromUserDlg::GetInt("Offset:", number, &parent); }},
        {"multi-line text, grown wide",
         [](std::vector<ModalDriver::Step>& steps, const ModalDriver::Step& record) {
             steps.push_back([record](QWidget* dlg) {
                 record(dlg);
                 ModalDriver::Press(dlg, Cancel);
             });
         },
         [&] { ValueFromUserDlg::GetMultiLineText("Note:", text, &parent); }},
        {"many choices, grown to the height limit",
         [](std::vector<ModalDriver::Step>& steps, const ModalDriver::Step& record) {
             steps.push_back([record](QWidget* dlg) {
                 record(dlg);
                 ModalDriver::Press(dlg, Cancel);
             });
         },
         [&] { ValueFromUserDlg::GetChoice("Scaling profile:", choices, index, &parent); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QRect> shown;
        std::vector<ModalDriver::Step> steps;
        // The recorder keeps each showing's geometry without the window frame, as the centre
        // checks expect.
        c.script(steps, [&shown](QWidget* dlg) { shown.push_back(dlg->geometry()); });
        Drive(steps, [&] {
            c.run();
            return true;
        });
        ASSERT_FALSE(shown.empty());
        for (const QRect& geometry : shown) {
            SCOPED_TRACE(testing::Message() << "dialog " << geometry.x() << "," << geometry.y() << " "
                                            << geometry.width() << "x" << geometry.height());
            // Greater than the minimum width, so each case has really grown before its centre is
            // compared.
            EXPECT_GT(geometry.width(), 215);
            EXPECT_LE(std::abs(geometry.center().x() - parentCentre.x()), FrameSlackX);
            EXPECT_LE(std::abs(geometry.center().y() - parentCentre.y()), FrameSlackY);
        }
        for (std::size_t i = 1; i < shown.size(); ++i)
            EXPECT_LE((shown[i].center() - shown[0].center()).manhattanLength(), 1) << "moved on show " << i;
    }
}

} // namespace
