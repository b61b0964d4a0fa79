/*
 * Holds the helpers for main-window tests. StatusRecorder hooks the window's status observer and
 * keeps a history of what the label showed. The settings helpers each open the application's
 * QSettings by its organisation and application names, and the writers sync before returning. The
 * lookups find the status label or the card widget under the central widget, and QTest drives
 * waits, clicks and keys.
 */
#include "tests/app/support/MainWindowTestSupport.h"

#include "app/cardwindow/KorvanelCardWidget.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>

StatusRecorder::StatusRecorder(KorvanelDiagnostics& window) : m_window(&window)
{
    // Seeds the history with what the label shows already, so the first entry needs no change of
    // status.
    if (QLabel* label = StatusLabel(window))
        Record({label->text(), label->toolTip()});
    // The lambda captures this; the destructor removes the observer, so it never calls into a
    // destroyed recorder.
    window.SetStatusShownObserver([this](const QString& text, const QString& toolTip) { Record({text, toolTip}); });
}

StatusRecorder::~StatusRecorder()
{
    // The QPointer is null if the window was destroyed first, and then there is no observer to
    // remove.
    if (m_window)
        m_window->SetStatusShownObserver(nullptr);
}

void StatusRecorder::Record(const StatusShown& shown)
{
    // Only a repeat of the last entry is dropped: A, A, B, A is kept as A, B, A.
    if (m_shown.empty() || !(m_shown.back() == shown))
        m_shown.push_back(shown);
}

bool StatusRecorder::ShownInOrder(const StatusShown& first, const StatusShown& then) const
{
    // Searches from the first occurrence of `first`: with A, B, A shown, ShownInOrder(B, A) is
    // true but ShownInOrder(B, B) is false.
    auto at = std::find(m_shown.begin(), m_shown.end(), first);
    return at != m_shown.end() && std::find(at + 1, m_shown.end(), then) != m_shown.end();
}

void ClearSettings()
{
    QSettings settings(QString::fromLatin1(KorvanelDiagnostics::SettingsOrganisation),
                       QString::fromLatin1(KorvanelDiagnostics::SettingsApplication));
    settings.clear();
    // Sync writes the change out now, so a window built next reads it.
    settings.sync();
}

void StoreSetting(const QString& group, const QString& key, const QVariant& value)
{
    QSettings settings(QString::fromLatin1(KorvanelDiagnostics::SettingsOrganisation),
                       QString::fromLatin1(KorvanelDiagnostics::SettingsApplication));
    // The group and key join into one "group/key" path, as QSettings groups do.
    settings.setValue(group + QLatin1Char('/') + key, value);
    settings.sync();
}

QVariant StoredSetting(const QString& group, const QString& key)
{
    QSettings settings(QString::fromLatin1(KorvanelDiagnostics::SettingsOrganisation),
                       QString::fromLatin1(KorvanelDiagnostics::SettingsApplication));
    return settings.value(group + QLatin1Char('/') + key);
}

bool HasStoredSetting(const QString& group, const QString& key)
{
    QSettings settings(QString::fromLatin1(KorvanelDiagnostics::SettingsOrganisation),
                       QString::fromLatin1(KorvanelDiagnostics::SettingsApplication));
    return settings.contains(group + QLatin1Char('/') + key);
}

QLabel* StatusLabel(KorvanelDiagnostics& window)
{
    QWidget* central = window.centralWidget();
    // A null central widget or the card window means there is no status page, and so no label.
    if (!central || qobject_cast<KorvanelCardWidget*>(central))
        return nullptr;
    return central->findChild<QLabel*>(QStringLiteral("statusLabel"));
}

QString StatusText(KorvanelDiagnostics& window)
{
    QLabel* label = StatusLabel(window);
    // A placeholder rather than an empty string, so failed comparisons show that the card window
    // was up.
    return label ? label->text() : QStringLiteral("<card window>");
}

KorvanelCardWidget* CardWindow(KorvanelDiagnostics& window)
{
    return qobject_cast<KorvanelCardWidget*>(window.centralWidget());
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    // qWaitFor keeps processing events while it polls the condition.
    return QTest::qWaitFor(condition, timeoutMs);
}

bool WaitForCardWindow(KorvanelDiagnostics& window, int timeoutMs)
{
    return WaitFor([&window]() { return CardWindow(window) != nullptr; }, timeoutMs);
}

void ClickSimulate(KorvanelDiagnostics& window)
{
    auto* button = window.centralWidget()->findChild<QPushButton*>(QStringLiteral("simulateInputCardButton"));
    // On failure, ASSERT_NE returns from this helper only; the calling test goes on unless it
    // checks for the failure.
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

void ShowAndActivate(KorvanelDiagnostics& window)
{
    window.show();
    window.activateWindow();
    (void)QTest::qWaitForWindowExposed(&window);
    (void)QTest::qWaitForWindowActive(&window);
}

void TypeKey(KorvanelDiagnostics& window, int key, Qt::KeyboardModifiers modifiers)
{
    // Sent to the QWindow, so the key goes through the window system's path to the focused widget.
    QTest::keyClick(window.windowHandle(), static_cast<Qt::Key>(key), modifiers);
}
