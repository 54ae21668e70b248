#pragma once

#include <QString>
#include <QUrl>

// The newest version a signed feed offers.
struct UpdateItem {
    QString version;        // dotted numbers, compared with the installed version
    QString displayVersion; // what the user is shown
    QString minimumSystem;  // the oldest Qt runtime it runs on (dotted numbers), empty for any
    QString notes;          // plain text
    QUrl archiveURL;
    qint64 archiveLength = 0;
    QByteArray archiveSignature; // 64 bytes
};
