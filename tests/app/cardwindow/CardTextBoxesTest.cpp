#include "app/cardwindow/iopoint/IoPointWidget.h"
#include "card/CardSnapshot.h"
#include "comms/modbus/ModbusMasterDatalink.h"
#include "tests/app/support/IoPointTestSupport.h"
#include "tests/app/support/ModalDriver.h"
#include "tests/app/support/ParamsViewTestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <boost/signals2/signal.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// A parameter name as a card may hold it: with a tag in it, and a Latin-1 byte.
const char* const MarkupName = "<b>Control</b> mode \xB5";

// The format of every message box shown, as it was shown.
struct BoxFormats {
    MessageBoxRecorder boxes;
    std::vector<Qt::TextFormat> formats;
    BoxFormats()
    {
        boxes.onBox = [this](const MessageBoxRecorder::Box&) {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            formats.push_back(box ? box->textFormat() : Qt::AutoText);
        };
    }
};

std::unique_ptr<ParamsCard> CardWithAMarkupName()
{
    CardParamsVec params = ParamsCard::DefaultParams();
    params[0].name = MarkupName;
    return std::make_unique<ParamsCard>(params);
}

// The parameters view's three boxes show their texts, the card's parameter names among them, as
// plain text.
TEST(CardTextBoxes, ParameterBoxesArePlainText)
{
    ParamsView view(CardWithAMarkupName());
    ASSERT_TRUE(view.ShowAndLoad());
    BoxFormats shown;

    // A refused read names the parameter.
    view.Card().SetExceptionCode(4);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return !shown.boxes.boxes.empty(); }, 5000));
    view.Card().SetExceptionCode(0);
    EXPECT_TRUE(shown.boxes.boxes[0].text.startsWith(QStringLiteral("Error while reading parameter values: "
                                                                    "error while reading parameter '") +
                                                     Latin1(MarkupName) + QStringLiteral("': ")))
        << shown.boxes.boxes[0].text.toStdString();
    ASSERT_TRUE(view.WaitForFullRefresh());

    // The second timeout in a row.
    view.Card().SetSilent(true);
    ASSERT_TRUE(QTest::qWaitFor([&]() { return shown.boxes.boxes.size() == 2; }, 8000));
    view.Card().SetSilent(false);
    EXPECT_EQ(shown.boxes.boxes[1].text, QStringLiteral("Unexpected timeouts occurring: No reply from node"));
    ASSERT_TRUE(view.WaitForFullRefresh());

    // A refused write.
    EXPECT_FALSE(view.Model()->setData(view.Model()->index(1, 1), QStringLiteral("not a number"), Qt::EditRole));
    ASSERT_EQ(shown.boxes.boxes.size(), 3u);
    EXPECT_TRUE(shown.boxes.boxes[2].text.startsWith(QStringLiteral("Failed to write parameter value: ")))
        << shown.boxes.boxes[2].text.toStdString();

    ASSERT_EQ(shown.formats.size(), 3u);
    for (Qt::TextFormat format : shown.formats)
        EXPECT_EQ(format, Qt::PlainText);
}

// A line whose every send fails with an error that carries bytes from outside this program.
class FailingLink : public ICommsInterface {
public:
    explicit FailingLink(std::string error) : m_error(std::move(error)) {}
    void Send(const std::vector<unsigned char>&) override { throw std::runtime_error(m_error); }
    boost::signals2::connection ConnectRx(const slot_type& handler) override { return m_received.connect(handler); }

private:
    std::string m_error;
    RxSignal m_received;
};

// An IO point's edit that fails shows the error's bytes as Latin-1, as plain text.
TEST(CardTextBoxes, IoPointEditErrorsAreLatin1)
{
    const std::string error = "port <i>ttyUSB0</i> gone: caf\xE9 \xB5";
    FailingLink link(error);
    ModbusMasterDatalink modbus(&link);
    CardSnapshot snapshot = MakeSnapshot(4, 6, 24, 24);
    snapshot.labels.outputs[0] = "Old";
    IoPointWidget row(&modbus, 1, 0, nullptr);
    row.UpdateFromSnapshot(snapshot);
    row.show();

    QString text;
    Qt::TextFormat format = Qt::AutoText;
    ModalDriver driver({[](QWidget* modal) {
                            ModalDriver::SetLineText(modal, QStringLiteral("New"));
                            ModalDriver::Press(modal, QDialogButtonBox::Ok);
                        },
                        [&](QWidget* modal) {
                            auto* box = qobject_cast<QMessageBox*>(modal);
                            ASSERT_NE(box, nullptr);
                            text = box->text();
                            format = box->textFormat();
                            box->button(QMessageBox::Ok)->click();
                        }});
    QTest::mouseClick(row.findChild<QWidget*>(QStringLiteral("labelLabel")), Qt::LeftButton);
    EXPECT_TRUE(driver.AllStepsRan());
    EXPECT_EQ(text, QStringLiteral("Failed to change label: ") + QString::fromLatin1(error.c_str()));
    EXPECT_EQ(format, Qt::PlainText);
}

} // namespace
