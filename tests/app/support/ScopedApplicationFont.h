#pragma once

#include <QFont>

// The application's font for the scope, put back at its end however the test leaves it (a failed
// ASSERT returns early). Widgets follow the application's font, so the guard must outlive them:
// declare it before the windows it is for.
class ScopedApplicationFont {
public:
    explicit ScopedApplicationFont(const QFont& font);
    ~ScopedApplicationFont();
    ScopedApplicationFont(const ScopedApplicationFont&) = delete;
    ScopedApplicationFont& operator=(const ScopedApplicationFont&) = delete;

private:
    const QFont m_previous;
};
