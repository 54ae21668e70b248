/*
 * Puts Qt's own texts and the file dialog's dates into Chinese. install() sets the default locale,
 * then adds Qt's catalogue and a small table-driven translator; prepareFileDialog() lays a proxy
 * over the dialog's file model, and its date column reads that default locale.
 */
#include "app/QtChinese.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHash>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Type names of the file dialog that Qt's Chinese translation does not cover.
class FileTypeNames final : public QTranslator {
public:
    using QTranslator::QTranslator;
    // No catalogue is loaded into this object, so the base class would call it empty and
    // installTranslator() would return false without sending LanguageChange.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (!source || qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
        static const QHash<QByteArray, QString> names{
            {"Folder", QStringLiteral("文件夹")},     {"File", QStringLiteral("文件")},
            {"%1 File", QStringLiteral("%1 文件")},   {"Drive", QStringLiteral("驱动器")},
            {"Shortcut", QStringLiteral("快捷方式")}, {"Unknown", QStringLiteral("未知")},
        };
        // A source outside the table gives a null string, which sends Qt on to the next
        // translator.
        return names.value(QByteArray(source));
    }
};

// The date column in the default (Chinese) locale.
class ChineseDates final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        // Column 3 is the modification date. The index belongs to this proxy, so it is mapped
        // before the file model sees it.
        if (files && index.column() == 3 && role == Qt::DisplayRole)
            return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

namespace QtChinese {

void install()
{
    static bool installed = false;
    // Without an application object the flag stays unset, so a later call can still install.
    if (installed || !QCoreApplication::instance()) return;
    installed = true;
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (qt->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    // Installed last, so asked first; it answers only for the type names.
    QCoreApplication::installTranslator(new FileTypeNames(QCoreApplication::instance()));
}

void prepareFileDialog(QFileDialog* dialog)
{
    dialog->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    // A proxy already set is kept, so a second call does not stack another one.
    if (!dialog->proxyModel()) dialog->setProxyModel(new ChineseDates(dialog));
}

} // namespace QtChinese
