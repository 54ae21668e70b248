#pragma once

// Pasting the way another application does: xclip reading the clipboard while this process keeps answering
// selection requests.

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <optional>

// Runs xclip with the arguments; its standard output, or nothing when it did not start or did not end in time.
inline std::optional<QByteArray> xclip(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xclip"), args);
    if (!p.waitForStarted(10000)) return std::nullopt;
    if (!QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, 20000)) {
        p.kill();
        p.waitForFinished();
        return std::nullopt;
    }
    return p.readAllStandardOutput();
}

// The clipboard's text as a paste gets it; "?" when xclip failed.
inline QByteArray paste()
{
    return xclip({QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}).value_or("?");
}
