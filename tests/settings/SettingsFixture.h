/*
 * Gives the settings tests a throwaway session and a real settings window whose file dialogs are
 * answered from a queue. SettingsSession builds an AppModel on a temporary folder with a clock the
 * test controls, and OpenSettings shows a window on that model. A test queues its answers first
 * and then clicks, because the chooser replies within the click. Declare the session before the
 * window, so that the window is destroyed while its model still exists.
 */
#pragma once

#include "AppFixture.h"
#include "settings/SettingsWindowRoot.h"
#include "settings/MigrationSheet.h"
#include "settings/SettingsView.h"
#include "vault/Clock.h"

#include <QComboBox>
#include <QFile>
#include <QList>
#include <QPushButton>
#include <QTest>

// A clock the test sets.
class SettableClock final : public Clock {
public:
    // Starts at 15:30 UTC on 2 March 2025, the date the backup tests expect in default file names.
    // Tests may change it through the shared pointer while the model runs.
    double value = timestampFromDateTime(QDateTime(QDate(2025, 3, 2), QTime(15, 30), Qt::UTC));
    double now() const override { return value; }
};

// The file dialogs of a test: each request is recorded and answered with the next queued choice (or cancelled).
struct InjectedChooser {
    QList<FileRequest> requests;
    QList<FileChoice> answers;
    SettingsFileChooser chooser()
    {
        // The callback keeps a pointer to this object, which must therefore stay in place and
        // outlive the view. done runs before the call returns, so no event loop is needed.
        return [this](QWidget*, const FileRequest& request, std::function<void(FileChoice)> done) {
            requests.append(request);
            done(answers.isEmpty() ? FileChoice{} : answers.takeFirst());
        };
    }
    void answer(const QString& path) { answers.append(FileChoice{path, std::nullopt}); }
};

// An unlocked session on a vault in a temporary folder, with its own settings file, clipboard and clock.
struct SettingsSession {
    // Declared first and so destroyed last: the model is gone before the folder is deleted.
    QTemporaryDir dir;
    std::shared_ptr<FakeBiometricClient> fakeBiometrics = std::make_shared<FakeBiometricClient>();
    std::shared_ptr<LocalClipboard> clipboard = std::make_shared<LocalClipboard>();
    std::shared_ptr<SettingsPreferences> preferences;
    std::shared_ptr<SettableClock> clock = std::make_shared<SettableClock>();
    std::unique_ptr<AppModel> model;

    explicit SettingsSession(std::shared_ptr<BiometricClient> biometrics = {},
                             std::chrono::milliseconds notice = std::chrono::milliseconds(3000))
    {
        preferences = std::make_shared<SettingsPreferences>(dir.filePath(QStringLiteral("settings.ini")));
        AppModelOptions options;
        options.storagePath = vaultPath();
        options.clipboard = clipboard;
        options.preferences = preferences;
        // With no client passed in, fakeBiometrics is used; otherwise that member is not connected
        // to the model.
        options.biometrics = biometrics ? biometrics : std::shared_ptr<BiometricClient>(fakeBiometrics);
        options.clock = clock;
        options.durations.notice = notice;
        options.makeSync = [](AppModel&, const QString&) { return std::make_unique<CountingSync>(); };
        model = std::make_unique<AppModel>(std::move(options));
    }
    QString vaultPath() const { return dir.filePath(QStringLiteral("vault/vault.orvessavault")); }
    QString path(const QString& name) const { return dir.filePath(name); }

    bool create(const QString& password = kPassword) { return createVaultAndOpen(*model, password); }
    bool unlock(const QString& password = kPassword)
    {
        QCoro::Task<std::optional<QString>> task = model->unlock(password, true);
        Q_UNUSED(task);
        // Stops early once the model is idle with an error, so a wrong password does not use up
        // the full minute. False covers both refusal and timeout.
        return QTest::qWaitFor([this] { return model->unlocked() || (!model->busy() && model->error()); }, 60000) &&
               model->unlocked();
    }
    QStringList itemNames() const
    {
        QStringList names;
        for (const VaultItem& item : model->content().items)
            names.append(item.name);
        return names;
    }
};

// The settings window of a session, shown, with an injected chooser.
struct OpenSettings {
    // Declared before root so that it outlives the window, whose chooser points back to it.
    InjectedChooser files;
    std::unique_ptr<SettingsWindowRoot> root;
    explicit OpenSettings(AppModel& model)
    {
        root = std::make_unique<SettingsWindowRoot>(model);
        if (root->settingsView()) root->settingsView()->setFileChooser(files.chooser());
        root->show();
    }
    SettingsView* view() const { return root->settingsView(); }

    // Picks the source, opens the instructions sheet and chooses the file from there; waits for the reading.
    bool importFile(MigrationSource source, const QString& path)
    {
        SettingsView* v = view();
        QComboBox* picker = v->migrationPicker();
        const int index = picker->findData(MigrationSources::rawValue(source));
        picker->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt keeps for choices by the user, so the
        // signal is sent by hand.
        emit picker->activated(index);
        v->importButton()->click();
        MigrationSheet* sheet = v->migrationSheet();
        if (!sheet || !sheet->isVisible()) return false;
        files.answer(path);
        sheet->chooseButton()->click();
        // True means that the reading has ended, not that it found anything.
        return QTest::qWaitFor([&] { return !files.requests.isEmpty() && !v->parsing(); }, 60000);
    }
};

// A missing file and an empty one both give empty bytes, so a test comparing two reads should also
// check that one is not empty.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A short write counts as failure. Empty input succeeds, since 0 bytes written equals size 0.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray importFixture(const QString& name)
{
    return readFile(QStringLiteral(ORVESSA_FIXTURES "/import/") + name);
}
