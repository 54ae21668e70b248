#include "app/UnlockView.h"

#include "app/UnlockScreen.h"
#include "app/QtChinese.h"
#include "app/RestoreBackupSheet.h"
#include "app/SecretTextField.h"
#include "session/AppModel.h"
#include "vault/VaultCrypto.h"
#include "vault/VaultDisk.h"
#include "vault/VaultError.h"
#include "vault/VaultText.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <cerrno>

UnlockView::UnlockView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_chooser(defaultFileChooser(model.disk().url()))
{
    setObjectName(QStringLiteral("unlockView"));
    m_screen = new UnlockScreen(model, this);
    connect(m_screen, &UnlockScreen::passwordEdited, this, [this](const QString& text) { m_password = text; });
    connect(m_screen, &UnlockScreen::confirmationEdited, this,
            [this](const QString& text) { m_confirmation = text; });
    connect(m_screen, &UnlockScreen::submitRequested, this, [this] {
        QCoro::Task<> task = submit();
        Q_UNUSED(task);
    });
    connect(m_screen, &UnlockScreen::restoreRequested, this, &UnlockView::chooseBackup);
}

UnlockView::~UnlockView()
{
    VaultText::wipe(m_password);
    VaultText::wipe(m_confirmation);
    if (m_recoveryBytes) VaultText::wipe(*m_recoveryBytes);
    if (m_sheet) delete m_sheet.data();
}

void UnlockView::resizeEvent(QResizeEvent*) { m_screen->setGeometry(rect()); }

void UnlockView::clearTexts()
{
    VaultText::wipe(m_password);
    VaultText::wipe(m_confirmation);
    m_password.clear();
    m_confirmation.clear();
    m_screen->setPassword(QString());
    m_screen->setConfirmation(QString());
}

QCoro::Task<> UnlockView::submit()
{
    QPointer<UnlockView> self(this);
    AppModel& model = m_model;
    const QString password = m_password;
    const QString confirmation = m_confirmation;
    if (model.exists()) {
        std::optional<QString> message = co_await model.unlock(password, true);
        Q_UNUSED(message);
    } else {
        co_await model.createVault(password, confirmation);
    }
    if (!self) co_return;
    self->clearTexts();
    // Both fields are empty again: typing starts over in the first one, not in the confirmation.
    if (!model.unlocked()) self->m_screen->requestPasswordFocus();
}

QString UnlockView::backupStartFolder(const QString& vaultPath)
{
    const QFileInfo backups(VaultDisk(vaultPath).backupFolder());
    return backups.isDir() ? backups.absoluteFilePath() : QDir::homePath();
}

BackupFileChooser UnlockView::defaultFileChooser(const QString& vaultPath)
{
    return [vaultPath](QWidget* parent, std::function<void(BackupChoice)> done) {
        auto* dialog = new QFileDialog(parent, QStringLiteral("选择加密备份"));
        dialog->setObjectName(QStringLiteral("backupOpenDialog"));
        QtChinese::prepareFileDialog(dialog);
        dialog->setDirectory(backupStartFolder(vaultPath));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setNameFilters({QStringLiteral("Orvessa 加密备份 (*.orvessavault)"), QStringLiteral("所有文件 (*)")});
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto reported = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, reported](const QString& path) {
            if (*reported) return;
            *reported = true;
            done(BackupChoice{path, std::nullopt});
        });
        QObject::connect(dialog, &QDialog::rejected, dialog, [done, reported] {
            if (*reported) return;
            *reported = true;
            done(BackupChoice{});
        });
        dialog->open();
    };
}

void UnlockView::chooseBackup()
{
    if (m_model.busy()) return;
    QPointer<UnlockView> self(this);
    m_chooser(window(), [self](BackupChoice choice) {
        if (self) self->backupChosen(choice);
    });
}

void UnlockView::backupChosen(const BackupChoice& choice)
{
    if (choice.error) {
        m_model.setError(*choice.error);
        return;
    }
    if (!choice.path) return; // cancelled
    QByteArray bytes;
    try {
        // Only a regular file up to the largest envelope can be a backup; a pipe or a device is never waited on.
        bytes = SafeFile::readRegularFile(*choice.path, VaultCrypto::maximumEnvelopeBytes, true);
    } catch (const FileSystemError& e) {
        m_model.setError(SafeFile::isNotAVaultFile(e.code()) ? VaultError::messageFor(VaultError::invalidFormat)
                                                             : e.description());
        return;
    } catch (const std::exception& e) {
        m_model.setError(QString::fromUtf8(e.what()));
        return;
    }
    try {
        VaultCrypto::decodeEnvelope(bytes);
    } catch (const VaultError& e) {
        m_model.setError(e.message());
        return;
    } catch (const std::exception&) {
        m_model.setError(VaultError::messageFor(VaultError::invalidFormat));
        return;
    }
    if (m_recoveryBytes) VaultText::wipe(*m_recoveryBytes);
    m_recoveryBytes = bytes;
    m_recoveryError.reset();
    presentSheet();
}

void UnlockView::presentSheet()
{
    if (!m_sheet) {
        m_sheet = new RestoreBackupSheet(m_model, window());
        connect(m_sheet, &RestoreBackupSheet::confirmRequested, this, [this] {
            QCoro::Task<> task = restore();
            Q_UNUSED(task);
        });
        connect(m_sheet, &RestoreBackupSheet::cancelRequested, this, &UnlockView::cancelRestore);
    }
    m_sheet->clearPassword();
    m_sheet->setError(std::nullopt);
    m_sheet->open();
    m_sheet->passwordField()->setFocus();
}

void UnlockView::cancelRestore()
{
    if (m_recoveryBytes) VaultText::wipe(*m_recoveryBytes);
    m_recoveryBytes.reset();
    if (m_sheet) {
        m_sheet->clearPassword();
        if (m_sheet->isVisible()) m_sheet->hide();
    }
}

QCoro::Task<> UnlockView::restore()
{
    QPointer<UnlockView> self(this);
    AppModel& model = m_model;
    auto takeError = [&model]() {
        std::optional<QString> message = model.error() ? model.error() : std::optional<QString>(QStringLiteral("恢复未完成"));
        model.setError(std::nullopt);
        return message;
    };
    if (!m_recoveryBytes) {
        m_recoveryError = takeError();
        if (m_sheet) m_sheet->showFailure(m_recoveryError);
        co_return;
    }
    const QByteArray bytes = *m_recoveryBytes;
    QString password = m_sheet ? m_sheet->password() : QString();
    const bool restored = co_await model.restoreBackup(bytes, password);
    VaultText::wipe(password);
    if (!self) {
        if (!restored) model.setError(std::nullopt);
        co_return;
    }
    if (restored) {
        if (self->m_recoveryBytes) VaultText::wipe(*self->m_recoveryBytes);
        self->m_recoveryBytes.reset();
        if (self->m_sheet) {
            self->m_sheet->hide();
            self->m_sheet->clearPassword();
        }
    } else {
        self->m_recoveryError = takeError();
        if (self->m_sheet) self->m_sheet->showFailure(self->m_recoveryError);
    }
}
