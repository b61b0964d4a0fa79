#include "app/widgets/WholeTextLabel.h"

#include "tests/app/support/CutTexts.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct LabelLook {
    const char* name;
    QFrame::Shape frame;
    int margin;
    Qt::Alignment alignment;
};

void PrintTo(const LabelLook& look, std::ostream* out)
{
    *out << look.name;
}

// A window as small as its layout lets it be, around one label with the form's minimum width of 80.
class SmallestWindow {
public:
    explicit SmallestWindow(const LabelLook& look)
    {
        auto* layout = new QHBoxLayout(&m_window);
        m_label = new WholeTextLabel(&m_window);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setFrameShape(look.frame);
        m_label->setMargin(look.margin);
        m_label->setAlignment(look.alignment);
        m_label->setMinimumWidth(FormWidth);
        layout->addWidget(m_label);
        m_window.show();
        if (!QTest::qWaitForWindowExposed(&m_window))
            ADD_FAILURE() << "window not exposed";
    }

    static constexpr int FormWidth = 80;

    WholeTextLabel& Label() { return *m_label; }
    // Lays the window out and shrinks it to its smallest size.
    void Shrink()
    {
        SettleLayouts();
        m_window.resize(1, 1);
        SettleLayouts();
    }
    std::vector<std::string> Cut() const { return CutTexts(&m_window); }

private:
    QWidget m_window;
    WholeTextLabel* m_label;
};

class WholeTextLabelTest : public testing::TestWithParam<LabelLook> {};

// The text shown and the widest text given are whole in a window at its smallest, and a field
// given its widest text keeps one width whatever it shows; the form's width stays the least.
TEST_P(WholeTextLabelTest, HoldsItsTextsWholeAtTheWindowsSmallestSize)
{
    SmallestWindow window(GetParam());
    WholeTextLabel& label = window.Label();
    const QString longText = QStringLiteral("Card firmware is too new - upgrade this PC application");
    const QString widest = QStringLiteral("65535 seconds");

    label.setText(QStringLiteral("1 s"));
    window.Shrink();
    EXPECT_EQ(SmallestWindow::FormWidth, label.width()) << "the form's width is not the least";

    label.setText(longText);
    window.Shrink();
    for (const std::string& cut : window.Cut())
        ADD_FAILURE() << cut;

    label.setText(QStringLiteral("1 s"));
    label.SetWidestText(widest);
    window.Shrink();
    const int kept = label.width();
    EXPECT_GE(kept, OneLineWidth(label, widest));
    label.setText(widest);
    window.Shrink();
    EXPECT_EQ(kept, label.width()) << "the field changed its width for its widest text";
    for (const std::string& cut : window.Cut())
        ADD_FAILURE() << cut;

    // A larger font is measured again, the widest text too.
    label.setText(QStringLiteral("1 s"));
    QFont large = label.font();
    large.setPointSizeF(large.pointSizeF() * 2);
    label.setFont(large);
    window.Shrink();
    EXPECT_GE(label.width(), OneLineWidth(label, widest)) << "the widest text is not measured in the new font";
    label.setText(widest);
    window.Shrink();
    for (const std::string& cut : window.Cut())
        ADD_FAILURE() << cut;
}

INSTANTIATE_TEST_SUITE_P(
    Looks, WholeTextLabelTest,
    testing::Values(LabelLook{"Plain", QFrame::NoFrame, 0, Qt::AlignCenter},
                    LabelLook{"CentredInABox", QFrame::Box, 3, Qt::AlignCenter},
                    LabelLook{"LeftInAPanel", QFrame::StyledPanel, 6, Qt::AlignLeft | Qt::AlignVCenter},
                    // Indented by its frame, as it has no margin.
                    LabelLook{"LeftInABoxWithoutMargin", QFrame::Box, 0, Qt::AlignLeft | Qt::AlignVCenter}),
    [](const testing::TestParamInfo<LabelLook>& info) { return std::string(info.param.name); });

} // namespace
