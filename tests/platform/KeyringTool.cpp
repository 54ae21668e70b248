/*
 * Counts a service's keyring items by counting the label lines secret-tool prints, or gives -1
 * when the tool does not finish.
 */
#include "KeyringTool.h"

#include <QProcess>

int keyringItemCount(const QString& service)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"), service});
    if (!tool.waitForFinished(10000)) return -1;
    // The added newline lets a label on the very first line match too.
    const QByteArray out = '\n' + tool.readAllStandardOutput() + tool.readAllStandardError();
    return int(out.count("\nlabel = "));
}
