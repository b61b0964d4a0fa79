#include "app/cardwindow/KorvanelCardWidget.h"
#include "card/KorvanelRegisterMap.h"
#include "card/sim/BEXOCardSimulator.h"
#include "tests/app/support/MainWindowTestSupport.h"
#include "tests/app/support/SizeText.h"
#include "tests/app/support/WindowPaintRecorder.h"
#include "tests/support/PtyPair.h"
#include "tests/support/PtySlaveBridge.h"
#include "tests/support/RecordingByteLink.h"
#include "tests/support/ScriptedCard.h"

#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QResizeEvent>
#include <QTest>
#include <boost/make_shared.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// What the status page's form asks for.
const QSize StatusPageSize(458, 400);

// The window's sizes while its status page shows, from each resize and from the moment the
// card window it replaced is destroyed.
class StatusPageSizes : public QObject {
public:
    StatusPageSizes(KorvanelDiagnostics& window, KorvanelCardWidget* replaced) : m_window(window)
    {
        window.installEventFilter(this);
        connect(replaced, &QObject::destroyed, this, [this]() {
            replacedGone = true;
            Record(m_window.size());
        });
    }
    std::vector<QSize> sizes;
    bool replacedGone = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window && event->type() == QEvent::Resize)
            Record(static_cast<QResizeEvent*>(event)->size());
        return false;
    }

private:
    void Record(const QSize& size)
    {
        if (!CardWindow(m_window))
            sizes.push_back(size);
    }
    KorvanelDiagnostics& m_window;
};

// The simulated card behind a link that can swallow every request, as a card gone silent.
struct SilenceableCard {
    SilenceableCard() { BEXOCardSimulator::ResetNotesMemory(); }
    BEXOCardSimulator card;
    RecordingByteLink link{card};
};

class StatusPageTest : public ::testing::Test {
protected:
    void SetUp() override { ClearSettings(); }
    void TearDown() override { BEXOCardSimulator::ResetNotesMemory(); }
    FakeSerialTree tree;
};

// The status page comes back at the form's size, not at the card window's minimum width.
TEST_F(StatusPageTest, ComesBackAtItsOwnSizeAfterF5AndAfterALostCard)
{
    auto card = boost::make_shared<SilenceableCard>();
    TestMainWindow window(tree.Roots());
    window.SetSimulatedCardFactory([card]() { return boost::shared_ptr<ICommsInterface>(card, &card->link); });
    ShowAndActivate(window);
    EXPECT_EQ(SizeText(window.size()), SizeText(StatusPageSize));
    ClickSimulate(window);
    ASSERT_TRUE(WaitForCardWindow(window));
    ASSERT_GT(window.minimumSizeHint().width(), StatusPageSize.width());

    const auto dropCardWindow = [&](const char* how, const std::function<void()>& drop) {
        SCOPED_TRACE(how);
        StatusPageSizes shown(window, CardWindow(window));
        drop();
        ASSERT_TRUE(WaitFor([&]() { return shown.replacedGone; }, 10000));
        ASSERT_FALSE(shown.sizes.empty());
        for (const QSize& size : shown.sizes)
            EXPECT_EQ(SizeText(size), SizeText(StatusPageSize));
    };
    dropCardWindow("F5", [&]() { TypeKey(window, Qt::Key_F5); });
    ASSERT_TRUE(WaitForCardWindow(window));
    ASSERT_GT(window.width(), StatusPageSize.width());
    dropCardWindow("lost card", [&]() { card->link.SwallowAll(); });
    // Still the status page, at its size, once the layout has caught up with the lost card.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(CardWindow(window), nullptr);
    EXPECT_EQ(SizeText(window.size()), SizeText(StatusPageSize));
}

// ---- Every status text whole

// Each paint of the window's status label: its text, the text's width, how much of the label's
// inside was visible, and its font's size.
struct StatusPaint {
    QString text;
    int textWidth;
    int visibleWidth;
    int fontPixels;
};

int VisibleWidth(QLabel* label)
{
    return (label->visibleRegion() & QRegion(label->contentsRect())).boundingRect().width();
}

// The status label in each frame the window paints, as the frame shows it.
class StatusPaintRecorder {
public:
    explicit StatusPaintRecorder(KorvanelDiagnostics& window)
        : m_window(window), m_frames(&window, {}, [this](WindowPaintRecorder::Frame&) { Note(); })
    {
    }
    std::vector<StatusPaint> paints;
    bool Painted(const QString& text) const
    {
        for (const StatusPaint& paint : paints)
            if (paint.text == text)
                return true;
        return false;
    }

private:
    void Note()
    {
        if (QLabel* label = StatusLabel(m_window); label && label->isVisible())
            paints.push_back({label->text(), label->fontMetrics().horizontalAdvance(label->text()), VisibleWidth(label),
                              QFontInfo(label->font()).pixelSize()});
    }

    KorvanelDiagnostics& m_window;
    WindowPaintRecorder m_frames;
};

// A generic Modbus device in place of a card: register i holds i.
boost::shared_ptr<ScriptedCard> GenericModbusDevice()
{
    auto device = boost::make_shared<ScriptedCard>(4, 6);
    device->SetScript([](const ScriptedCard::Request& r) -> boost::optional<ScriptedCard::Answer> {
        if ((r.function != 3 && r.function != 4) || r.data.size() < 4)
            return boost::none;
        const unsigned count = static_cast<unsigned>(r.data[2] << 8 | r.data[3]);
        ScriptedCard::Bytes registers;
        for (unsigned i = 0; i < count; ++i) {
            const unsigned value = (r.Address() + i) & 0xFFFFu;
            registers.push_back(static_cast<unsigned char>(value >> 8));
            registers.push_back(static_cast<unsigned char>(value & 0xFF));
        }
        ScriptedCard::Answer answer;
        answer.replyData = ScriptedCard::RegistersReply(registers);
        return answer;
    });
    return device;
}

// A type-4 card whose supply-voltage reads answer with the wrong byte count.
boost::shared_ptr<ScriptedCard> CardWithProtocolErrors()
{
    auto card = boost::make_shared<ScriptedCard>(4, 6);
    card->SetScript([](const ScriptedCard::Request& r) -> boost::optional<ScriptedCard::Answer> {
        if (r.function != 4 || r.Address() != KorvanelRegisters::SupplyMillivolts)
            return boost::none;
        ScriptedCard::Answer answer;
        answer.replyData = {4, 0, 1, 0, 2};
        return answer;
    });
    return card;
}

struct SimulatedStatusCase {
    const char* name;
    std::function<boost::shared_ptr<ICommsInterface>()> card;
    QString text;
    friend void PrintTo(const SimulatedStatusCase& c, std::ostream* out) { *out << c.name; }
};

class SimulatedStatusTextTest : public StatusPageTest, public ::testing::WithParamInterface<SimulatedStatusCase> {};

// A picture of the status page while it shows the text, when pictures are asked for.
void SaveShot(KorvanelDiagnostics& window, const QString& text, const char* name)
{
    const QString dir = qEnvironmentVariable("KORVANEL_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    if (WaitFor([&]() { return StatusText(window) == text; }, 5000))
        window.grab().save(dir + QStringLiteral("/status-page-") + QString::fromLatin1(name) + QStringLiteral(".png"));
}

// Whole, and apart from the frame: the centred text has at least a quarter of its font's size
// between it and the frame on either side.
void ExpectEveryPaintWhole(const StatusPaintRecorder& recorder, const QString& text)
{
    for (const StatusPaint& paint : recorder.paints) {
        if (paint.text == text) {
            EXPECT_LE(paint.textWidth, paint.visibleWidth) << text.toStdString();
            const int room = (paint.visibleWidth - paint.textWidth) / 2;
            EXPECT_GE(4 * room, paint.fontPixels)
                << text.toStdString() << ": " << room << " px on either side, font " << paint.fontPixels << " px";
        }
    }
}

// The texts of a card link that is open, on the card "Simulate card" installs.
TEST_P(SimulatedStatusTextTest, IsShownWhole)
{
    const SimulatedStatusCase& c = GetParam();
    BEXOCardSimulator::ResetNotesMemory();
    const boost::shared_ptr<ICommsInterface> card = c.card();
    TestMainWindow window(tree.Roots());
    window.SetSimulatedCardFactory([card]() { return card; });
    ShowAndActivate(window);
    StatusPaintRecorder painted(window);
    ClickSimulate(window);
    ASSERT_TRUE(WaitFor([&]() { return painted.Painted(c.text); }, 10000)) << c.text.toStdString();
    ExpectEveryPaintWhole(painted, c.text);
    SaveShot(window, c.text, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SimulatedStatusTextTest,
    ::testing::Values(SimulatedStatusCase{"FirmwareTooNew", []() { return GenericModbusDevice(); },
                                          QStringLiteral("Card firmware is too new - upgrade this PC application")},
                      SimulatedStatusCase{"FirmwareTooOld", []() { return boost::make_shared<ScriptedCard>(4, 1); },
                                          QStringLiteral("Card firmware is too old")},
                      SimulatedStatusCase{"InvalidResponse", []() { return CardWithProtocolErrors(); },
                                          QStringLiteral("Invalid response from card")},
                      SimulatedStatusCase{"CardFound", []() { return boost::make_shared<BEXOCardSimulator>(); },
                                          QStringLiteral("Using COM0, card found, gathering data...")}),
    [](const ::testing::TestParamInfo<SimulatedStatusCase>& info) { return std::string(info.param.name); });

// The refresh's text gives way to the next poll's at once, before it is painted: it is measured
// as soon as its page is shown and laid out.
TEST_F(StatusPageTest, RefreshingIsShownWhole)
{
    BEXOCardSimulator::ResetNotesMemory();
    TestMainWindow window(tree.Roots());
    ShowAndActivate(window);
    ClickSimulate(window);
    ASSERT_TRUE(WaitForCardWindow(window));
    window.Refresh();
    // The new page is shown by a queued call; the poll that replaces the text waits for a timer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QLabel* label = StatusLabel(window);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Refreshing..."));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), VisibleWidth(label));
    SaveShot(window, QStringLiteral("Refreshing..."), "Refreshing");
}

// The texts of the serial ports, with the longest COM numbers there are (ttyACM99 is COM300).
TEST_F(StatusPageTest, PortTextsWithTheLongestNumbersAreShownWhole)
{
    const auto expectWhole = [](TestMainWindow& window, StatusPaintRecorder& painted, const QString& text,
                                const char* name) {
        EXPECT_TRUE(WaitFor([&]() { return painted.Painted(text); }, 10000)) << text.toStdString();
        ExpectEveryPaintWhole(painted, text);
        SaveShot(window, text, name);
    };
    {
        SCOPED_TRACE("none");
        TestMainWindow window(tree.Roots());
        StatusPaintRecorder painted(window);
        ShowAndActivate(window);
        expectWhole(window, painted, QStringLiteral("Waiting for an available serial port..."), "NoPort");
    }
    {
        SCOPED_TRACE("fixed");
        StoreSetting(QStringLiteral("MainWindow"), QStringLiteral("preferredPortNum"), 300);
        TestMainWindow window(tree.Roots());
        StatusPaintRecorder painted(window);
        ShowAndActivate(window);
        expectWhole(window, painted, QStringLiteral("Waiting for COM300 to be available..."), "FixedPort");
        ClearSettings();
    }
    PtyPair first;
    PtyPair second;
    {
        SCOPED_TRACE("many");
        FakeSerialTree two;
        two.AddPort({"ttyACM98", true, "CDC", "Korvanel", "", first.SlavePath()});
        two.AddPort({"ttyACM99", true, "CDC", "Korvanel", "", second.SlavePath()});
        TestMainWindow window(two.Roots());
        StatusPaintRecorder painted(window);
        ShowAndActivate(window);
        expectWhole(window, painted, QStringLiteral("Many ports available - manual choice needed"), "ManyPorts");
    }
    {
        SCOPED_TRACE("silent on COM300");
        FakeSerialTree acm;
        acm.AddPort({"ttyACM99", true, "CDC", "Korvanel", "", first.SlavePath()});
        TestMainWindow window(acm.Roots());
        StatusPaintRecorder painted(window);
        ShowAndActivate(window);
        expectWhole(window, painted, QStringLiteral("Using COM300, waiting for card..."), "WaitingForCard");
    }
    {
        SCOPED_TRACE("card on COM300");
        BEXOCardSimulator::ResetNotesMemory();
        PtySlaveBridge bridge(std::make_shared<BEXOCardSimulator>());
        FakeSerialTree acm;
        acm.AddPort({"ttyACM99", true, "CDC", "Korvanel", "", bridge.SlavePath()});
        TestMainWindow window(acm.Roots());
        StatusPaintRecorder painted(window);
        ShowAndActivate(window);
        expectWhole(window, painted, QStringLiteral("Using COM300, card found, gathering data..."),
                    "CardFoundOnCom300");
        EXPECT_TRUE(WaitForCardWindow(window, 30000));
    }
}

// A text the window takes while it is hidden, before its first show, is laid out by the time the
// window is first painted: the widest status text may come before the window is shown when its
// ports are known at once.
TEST_F(StatusPageTest, ATextSetBeforeTheFirstShowIsWholeInTheFirstPaint)
{
    PtyPair first;
    PtyPair second;
    FakeSerialTree two;
    two.AddPort({"ttyACM98", true, "CDC", "Korvanel", "", first.SlavePath()});
    two.AddPort({"ttyACM99", true, "CDC", "Korvanel", "", second.SlavePath()});
    const QString text = QStringLiteral("Many ports available - manual choice needed");
    TestMainWindow window(two.Roots());
    ASSERT_TRUE(WaitFor([&]() { return StatusText(window) == text; })) << StatusText(window).toStdString();
    StatusPaintRecorder painted(window);
    ShowAndActivate(window);
    ASSERT_TRUE(WaitFor([&]() { return painted.Painted(text); }));
    ExpectEveryPaintWhole(painted, text);
}

} // namespace
