/*
 * Builds the calibration window's test surroundings: main windows wired to simulated cards, then
 * the window itself opened inside a modal driver. MainWindowOn gives each main window a factory of
 * paced links over a rig-owned card; Open and WithBoxes answer message boxes while code runs,
 * keeping their texts. The free helpers find a screen by name, poll the event loop for a
 * condition, and place a slider handle in a holder's coordinates.
 */
#include "tests/calibration/gui/CalibWindowRig.h"

#include "calibration/CalibParamsBlock.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/support/CalibPacedLink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace {

std::unique_ptr<KorvanelDiagnostics> MainWindowOn(CalibSimCard& card, const QString& group,
                                                  const SerialDeviceRoots& roots)
{
    auto window = std::make_unique<KorvanelDiagnostics>(group, nullptr, KorvanelDiagnostics::MainWindowFlags(), roots);
    // No test here measures the reply timeout; the card always answers, but its answer is
    // handed on by threads that a loaded machine may keep waiting for a core.
    window->GetModbus()->SetReplyTimeoutMs(CalibWindowRig::ReplyTimeoutMs);
    // The factory keeps a reference to the card, which must outlive the window; the rig declares
    // its cards before its windows, so they are destroyed after them.
    window->SetSimulatedCardFactory(
        [&card]() -> boost::shared_ptr<ICommsInterface> { return boost::make_shared<CalibPacedLink>(card, 115200); });
    // Only this click makes the window connect, through the factory, to the simulated card.
    window->on_simulateInputCardButton_clicked();
    return window;
}

} // namespace

CalibWindowRig::CalibWindowRig(bool outputMode, unsigned short inputSerial, unsigned short outputSerial,
                               int inputCardType)
    : outputMode(outputMode), inputCard(inputCardType, inputSerial), outputCard(2, outputSerial)
{
    // The Input Card's window always exists; the Output Card's only in output mode, so
    // outputWindow.get() is null otherwise.
    inputWindow = MainWindowOn(inputCard, QStringLiteral("MainWindow"), windowsTree.Roots());
    if (outputMode)
        outputWindow = MainWindowOn(outputCard, QStringLiteral("OutputWindow"), windowsTree.Roots());
}

CalibWindowRig::~CalibWindowRig()
{
    // Deleted first so the calibration window goes before the main windows it was given; a window
    // already deleted leaves the QPointer null, and deleting null does nothing.
    delete window.data();
}

std::vector<QString> CalibWindowRig::Open(const SerialDeviceRoots& boardRoots, std::vector<int> buttons,
                                          QScreen* screen)
{
    // Built inside WithBoxes so boxes the constructor raises are answered rather than blocking the
    // test.
    std::vector<QString> texts =
        WithBoxes([&]() { window = new CalibrationWidget(inputWindow.get(), 101, outputWindow.get(), boardRoots); },
                  std::move(buttons));
    if (screen) {
        window->setScreen(screen);
        window->move(screen->availableGeometry().topLeft());
    }
    window->show();
    return texts;
}

CalibrationWidget* CalibWindowRig::OpenFilledAsAUserHasIt(const SerialDeviceRoots& boardRoots, QScreen* screen)
{
    Open(boardRoots, {}, screen);
    // Null when the window was deleted while opening or never exposed.
    if (!window || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    window->SetParamsToUi(CalibParamsBlock::Defaults());
    window->findChild<QLineEdit*>(QStringLiteral("logDirectoryEdit"))
        ->setText(QStringLiteral("/home/eng/Documents/Korvanel calibration logs"));
    return window;
}

ModalDriver::Step Answer(std::vector<QString>* texts, int button)
{
    return [texts, button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // Any other modal is still recorded, with a placeholder, and pressed, so it cannot hang
        // the test.
        texts->push_back(box ? box->text() : QStringLiteral("<not a message box>"));
        ModalDriver::Press(modal, button);
    };
}

std::vector<QString> WithBoxes(const std::function<void()>& action, std::vector<int> buttons)
{
    std::vector<QString> texts;
    std::vector<ModalDriver::Step> steps;
    for (int button : buttons)
        steps.push_back(Answer(&texts, button));
    // Boxes beyond those expected are kept too, so the test sees them.
    for (int extra = 0; extra < 3; ++extra)
        steps.push_back(Answer(&texts, QMessageBox::Ok));
    ModalDriver driver(std::move(steps));
    action();
    return texts;
}

QScreen* ScreenNamed(const char* name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == QLatin1String(name))
            return screen;
    ADD_FAILURE() << "no screen \"" << name << "\": the test runs on the screens of CalibScreens.json "
                  << "(QT_QPA_PLATFORM=offscreen:configfile=...)";
    return nullptr;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked at least once, and a condition that holds after the timeout still
    // returns true when checked before the elapsed test.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Waiting through qWait keeps events and signals delivered between checks.
        QTest::qWait(5);
    }
    return true;
}

QRect SliderHandleIn(const QSlider* slider, const QWidget* holder)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    // Vertical sliders have their minimum at the bottom by default, so for them upsideDown is the
    // opposite of invertedAppearance.
    option.upsideDown =
        slider->orientation() == Qt::Vertical ? !slider->invertedAppearance() : slider->invertedAppearance();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    // The style gives the handle in the slider's own coordinates; only its corner is mapped, as
    // the size stays the same.
    return QRect(slider->mapTo(holder, handle.topLeft()), handle.size());
}
