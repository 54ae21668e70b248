#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// One record of the private database: a CouchDB document whose file assets are its attachments.
struct CloudRecord {
    QString recordType;
    QString recordName;
    // The document's revision; empty for a record that was never saved.
    QString changeTag;
    // Asset field name -> size in bytes, as the server describes the attachment (-1 when it gives no size).
    QMap<QString, qint64> assets;
    // Other leaf revisions the server keeps beside this one after concurrent writes (a cluster's nodes may each
    // accept one), in ascending order; empty when the record has a single history.
    QStringList conflicts;
    // This revision and its ancestors, newest first, when they were asked for.
    QStringList history;
};
