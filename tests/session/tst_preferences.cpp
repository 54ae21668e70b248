/*
 * Checks that SettingsPreferences reads booleans, strings and integers from an INI file strictly
 * by type, and that written values survive into a new instance. The first test plants a value with
 * plain QSettings and reads the same key through all three getters. The second writes through one
 * instance and reads through another on the same path. Both use a temporary directory, so the
 * user's real settings are not touched.
 */
#include "session/Preferences.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Typed reads over a settings file: a value of another type reads as missing, also after a reload.
class PreferencesTest : public QObject {
    Q_OBJECT
private slots:
    void typedReads_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("asBool");   // invalid: missing
        QTest::addColumn<QVariant>("asString"); // invalid: missing
        QTest::addColumn<QVariant>("asInteger");
        // An INI file holds text, so a boolean also reads as the string "true", but not as an
        // integer.
        QTest::newRow("bool") << QVariant(true) << QVariant(true) << QVariant(QStringLiteral("true")) << QVariant();
        QTest::newRow("text") << QVariant(QStringLiteral("dark")) << QVariant() << QVariant(QStringLiteral("dark"))
                              << QVariant();
        QTest::newRow("yes is no bool") << QVariant(QStringLiteral("yes")) << QVariant()
                                        << QVariant(QStringLiteral("yes")) << QVariant();
        // A number is readable as text and as an integer, yet 42 is not taken for true.
        QTest::newRow("number") << QVariant(42) << QVariant() << QVariant(QStringLiteral("42")) << QVariant(qint64(42));
        // The whole text has to be a number; the leading 12 is not picked out.
        QTest::newRow("digits and letters") << QVariant(QStringLiteral("12abc")) << QVariant()
                                            << QVariant(QStringLiteral("12abc")) << QVariant();
        // A list has no single text form, so even the string read reports it as missing.
        QTest::newRow("list") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}) << QVariant()
                              << QVariant() << QVariant();
        QTest::newRow("missing") << QVariant() << QVariant() << QVariant() << QVariant();
    }
    void typedReads()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, asBool);
        QFETCH(QVariant, asString);
        QFETCH(QVariant, asInteger);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/settings.ini");
        // An invalid variant stands for a key that was never written. The inner scope destroys the
        // writer, which flushes the value before the preferences open the file.
        if (stored.isValid()) {
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue(QStringLiteral("key"), stored);
        }
        const SettingsPreferences prefs(path);
        const auto b = prefs.boolValue(QStringLiteral("key"));
        const auto s = prefs.stringValue(QStringLiteral("key"));
        const auto i = prefs.integerValue(QStringLiteral("key"));
        // Presence is compared before the value, so a missing result fails here and the optional
        // is never dereferenced when empty.
        QCOMPARE(b.has_value(), asBool.isValid());
        if (b) QCOMPARE(*b, asBool.toBool());
        QCOMPARE(s.has_value(), asString.isValid());
        if (s) QCOMPARE(*s, asString.toString());
        QCOMPARE(i.has_value(), asInteger.isValid());
        if (i) QCOMPARE(*i, asInteger.toLongLong());
    }

    void writesAreReadBackByANewInstance()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/settings.ini");
        {
            // The writer goes out of scope before the second instance is created, so the values
            // have to come from storage and not from this object.
            SettingsPreferences prefs(path);
            prefs.setBool(QStringLiteral("biometricEnabled"), true);
            prefs.setString(QStringLiteral("appearance"), QStringLiteral("light"));
            prefs.setInteger(QStringLiteral("count"), -7);
            // Set and then removed, so the key must read as missing afterwards and not as false.
            prefs.setBool(QStringLiteral("gone"), true);
            prefs.remove(QStringLiteral("gone"));
        }
        const SettingsPreferences prefs(path);
        QCOMPARE(prefs.boolValue(QStringLiteral("biometricEnabled")), std::optional<bool>(true));
        QCOMPARE(prefs.stringValue(QStringLiteral("appearance")), std::optional<QString>(QStringLiteral("light")));
        QCOMPARE(prefs.integerValue(QStringLiteral("count")), std::optional<qint64>(-7));
        QVERIFY(!prefs.boolValue(QStringLiteral("gone")));
    }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "tst_preferences.moc"
