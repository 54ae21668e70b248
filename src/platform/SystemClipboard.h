#pragma once

#include "session/Clipboard.h"

#include <QObject>
#include <QPointer>
#include <optional>

class SecretMimeData;

// The desktop clipboard. Its change count rises with every change of the clipboard's contents,
// by this application or another one. Needs a QGuiApplication.
class SystemClipboard final : public QObject, public Clipboard {
    Q_OBJECT
public:
    explicit SystemClipboard(QObject* parent = nullptr);

    // Plain text plus the hint "x-kde-passwordManagerHint: secret", so clipboard managers skip it. From the end
    // of its lifetime, or from clear(), a paste gets nothing of it, also when the desktop keeps us as owner.
    void setSecretText(const QString& text, std::chrono::milliseconds lifetime) override;
    qint64 changeCount() const override { return m_changeCount; }
    void clear() override;

    static QString passwordManagerHintFormat() { return QStringLiteral("x-kde-passwordManagerHint"); }
    // Whether the desktop reads every new selection at once to keep a copy of its own: GNOME's mutter, as Wayland
    // compositor and as X11 window manager.
    static bool compositorKeepsCopies();

private:
    qint64 m_changeCount = 0;
    std::optional<bool> m_compositorKeepsCopies;
    QPointer<SecretMimeData> m_own; // our copy while the clipboard holds it
};
