#pragma once

#include "CLString.h"
#include "LoggerInterface.h"

#include <QString>
#include <QStringList>

#include <mutex>

// Keeps every line that reaches the Logger while it lives, as
// "LEVEL | tag | operation | message" (tag without its padding). Levels passed
// in (e.g. LEVEL_TRACE) are switched on meanwhile and the mask restored after;
// with none the mask is left alone. Other threads may log meanwhile; a subclass
// whose overrides use its own members starts with Deferred and calls
// startCapturing() at the end of its constructor, and stopCapturing() first in
// its destructor, so no line reaches it while it is built or torn down.
class LogCapture : public LoggerInterface
{
public:
    explicit LogCapture(int extraLevels = 0);
    ~LogCapture() override;
    enum DeferredTag { Deferred };

    const CLString &name() const override { return m_name; }
    void error(const CLString &tag, const CLString &operation, const CLString &message) override;
    void warning(const CLString &tag, const CLString &operation, const CLString &message) override;
    void info(const CLString &tag, const CLString &operation, const CLString &message) override;
    void debug(const CLString &tag, const CLString &operation, const CLString &message) override;
    void trace(const CLString &tag, const CLString &operation, const CLString &message) override;

    QStringList lines() const;
    bool contains(const QString &line) const { return lines().contains(line); }
    // Lines of one level whose message is exactly this text.
    int count(const QString &level, const QString &message) const;
    // Whether any line mentions the text anywhere.
    bool mentions(const QString &text) const;
    void clear();

protected:
    // Built without joining the Logger yet.
    explicit LogCapture(DeferredTag, int extraLevels = 0);
    // Joins the Logger.
    void startCapturing();
    // Leaves the Logger, after lines already being written have ended. Safe to call twice.
    void stopCapturing();

private:
    void keep(const char *level, const CLString &tag, const CLString &operation, const CLString &message);

    CLString m_name;
    int m_extraLevels;
    int m_previousMask;
    mutable std::mutex m_lock;
    QStringList m_lines;
};
