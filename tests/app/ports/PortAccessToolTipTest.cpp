#include "tests/app/support/MainWindowTestSupport.h"
#include "tests/support/OrdinaryUserScope.h"
#include "tests/support/PtyPair.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QSettings>
#include <QToolTip>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// Each tooltip the status label is given, with the status text it then shows.
class ToolTipLog : public QObject {
public:
    explicit ToolTipLog(QLabel* label) { label->installEventFilter(this); }

    const std::vector<StatusShown>& Given() const { return m_given; }
    int Count(const StatusShown& shown) const
    {
        return static_cast<int>(std::count(m_given.begin(), m_given.end(), shown));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTipChange) {
            auto* label = static_cast<QLabel*>(watched);
            m_given.push_back({label->text(), label->toolTip()});
        }
        return false;
    }

private:
    std::vector<StatusShown> m_given;
};

// The window reads its settings as the ordinary user.
void LetAnyUserReadTheSettings()
{
    QSettings settings(QString::fromLatin1(KorvanelDiagnostics::SettingsOrganisation),
                       QString::fromLatin1(KorvanelDiagnostics::SettingsApplication));
    settings.sync();
    const QFileInfo file(settings.fileName());
    ::chmod(QFile::encodeName(file.absoluteFilePath()).constData(), 0644);
    // The settings folder, the config folder and the test's home above them.
    QDir dir = file.absoluteDir();
    for (int up = 0; up < 3; ++up, dir.cdUp())
        ::chmod(QFile::encodeName(dir.absolutePath()).constData(), 0755);
}

// The status page and its tooltip as shown, by file name; saved once the test is root again.
std::vector<std::pair<QString, QPixmap>> GrabToolTipShots(QLabel* label, const char* name)
{
    std::vector<std::pair<QString, QPixmap>> shots;
    if (qEnvironmentVariable("KORVANEL_SHOTS_DIR").isEmpty())
        return shots;
    shots.emplace_back(QStringLiteral("status-page-%1.png").arg(QLatin1String(name)), label->window()->grab());
    QToolTip::showText(label->mapToGlobal(label->rect().center()), label->toolTip(), label);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible())
            shots.emplace_back(QStringLiteral("status-tooltip-%1.png").arg(QLatin1String(name)), top->grab());
    }
    QToolTip::hideText();
    return shots;
}

struct AccessCase {
    const char* name;
    int storedPort; // 0: automatic
    QString statusText;
};

void PrintTo(const AccessCase& c, std::ostream* out)
{
    *out << c.name;
}

class PortAccessToolTipTest : public ::testing::TestWithParam<AccessCase> {};

// The only adapter, COM101, whose device node this user may not open, in the case's mode; the
// status it then shows; and a pty the node can be pointed at once the user may open it.
struct DeniedAdapter {
    explicit DeniedAdapter(const AccessCase& c)
    {
        ClearSettings();
        if (c.storedPort != 0)
            StoreSetting(QStringLiteral("MainWindow"), QStringLiteral("preferredPortNum"), c.storedPort);
        LetAnyUserReadTheSettings();
        tree.AddPort({"ttyUSB0", true, "FT232R", "FTDI", "", denied.SlavePath()});
        tree.AllowAnyUser();
        EXPECT_EQ(0, ::chmod(denied.SlavePath().c_str(), 0)); // not even its owner may open it
        allowed.AllowAnyUser();
        EXPECT_EQ(0, ::chmod(tree.Roots().devRoot.c_str(), 0777)); // the node is changed as that user
        withReason = {c.statusText,
                      QStringLiteral("COM101 (%1/ttyUSB0) cannot be opened: permission denied.\n"
                                     "Add your user to the dialout group (sudo usermod -aG dialout $USER), "
                                     "then log out and back in.")
                          .arg(QFile::decodeName(tree.Roots().devRoot.c_str()))};
    }

    FakeSerialTree tree;
    PtyPair denied;
    PtyPair allowed;
    StatusShown withReason;
};

// The only adapter's device node is one this user may not open: the status text stays as it is,
// and every poll puts back the tooltip naming the port, the reason and the dialout group; once the
// user may open it, the port opens and the tooltip goes.
TEST_P(PortAccessToolTipTest, EveryPollSaysWhyThePortCannotBeOpened)
{
    const AccessCase& c = GetParam();
    DeniedAdapter adapter(c);
    FakeSerialTree& tree = adapter.tree;
    const StatusShown& withReason = adapter.withReason;

    std::vector<std::pair<QString, QPixmap>> shots;
    {
        OrdinaryUserScope ordinaryUser;
        TestMainWindow window(tree.Roots());
        window.show();
        QLabel* label = StatusLabel(window);
        ASSERT_NE(label, nullptr);
        ToolTipLog log(label);

        ASSERT_TRUE(WaitFor([&] { return log.Count(withReason) >= 3; }, 10000))
            << StatusText(window).toStdString() << " / " << label->toolTip().toStdString();
        // From the first reason on, each poll clears the tooltip and gives it again.
        const std::vector<StatusShown> given = log.Given();
        const auto first = std::find(given.begin(), given.end(), withReason);
        for (auto at = first; at != given.end(); ++at) {
            const bool cleared = (at - first) % 2 == 1;
            EXPECT_TRUE(cleared ? at->toolTip.isEmpty() : *at == withReason)
                << "tooltip " << (at - first) << ": " << at->text.toStdString() << " / " << at->toolTip.toStdString();
        }
        shots = GrabToolTipShots(label, c.name);

        tree.SetDeviceTarget("ttyUSB0", adapter.allowed.SlavePath());
        EXPECT_TRUE(
            WaitFor([&] { return StatusText(window) == QStringLiteral("Using COM101, waiting for card..."); }, 10000))
            << StatusText(window).toStdString();
        EXPECT_TRUE(label->toolTip().isEmpty()) << label->toolTip().toStdString();
    }
    for (const auto& shot : shots)
        shot.second.save(qEnvironmentVariable("KORVANEL_SHOTS_DIR") + QLatin1Char('/') + shot.first);
}

// The refused adapter is unplugged: from the next pass on, the polls give no tooltip any more,
// although no port opens.
TEST_P(PortAccessToolTipTest, TheReasonGoesWithTheAdapter)
{
    const AccessCase& c = GetParam();
    DeniedAdapter adapter(c);
    OrdinaryUserScope ordinaryUser;
    TestMainWindow window(adapter.tree.Roots());
    window.show();
    QLabel* label = StatusLabel(window);
    ASSERT_NE(label, nullptr);
    ToolTipLog log(label);
    ASSERT_TRUE(WaitFor([&] { return log.Count(adapter.withReason) >= 1; }, 10000))
        << StatusText(window).toStdString() << " / " << label->toolTip().toStdString();

    adapter.tree.SetDeviceTarget("ttyUSB0", "");
    // Polls in a row that show the status without a tooltip: four span two of the link's passes.
    int quietPolls = 0;
    StatusShown last;
    window.SetStatusShownObserver([&](const QString& text, const QString& toolTip) {
        last = {text, toolTip};
        quietPolls = text == c.statusText && toolTip.isEmpty() ? quietPolls + 1 : 0;
    });
    EXPECT_TRUE(WaitFor([&] { return quietPolls >= 4; }, 10000))
        << last.text.toStdString() << " / " << last.toolTip.toStdString();
    window.SetStatusShownObserver(nullptr);
    EXPECT_TRUE(label->toolTip().isEmpty()) << label->toolTip().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PortAccessToolTipTest,
    ::testing::Values(AccessCase{"automatic", 0, QStringLiteral("Waiting for an available serial port...")},
                      AccessCase{"fixed", 101, QStringLiteral("Waiting for COM101 to be available...")}),
    [](const ::testing::TestParamInfo<AccessCase>& info) { return std::string(info.param.name); });

} // namespace
