#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>

// The general clipboard as the session sees it: plain text in, a change count that every
// change by anyone raises, and clearing. The desktop implementation lives in src/platform.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the contents with the text, marked as a secret for clipboard managers; after the lifetime the
    // clipboard hands out nothing of it, whether or not clear() is called.
    virtual void setSecretText(const QString& text, std::chrono::milliseconds lifetime) = 0;
    virtual qint64 changeCount() const = 0;
    virtual void clear() = 0;
};

// A clipboard inside this process only: used where no desktop clipboard is passed in.
class LocalClipboard final : public Clipboard {
public:
    void setSecretText(const QString& text, std::chrono::milliseconds) override {
        m_text = text;
        ++m_changeCount;
    }
    qint64 changeCount() const override { return m_changeCount; }
    void clear() override {
        m_text.clear();
        ++m_changeCount;
    }
    QString text() const { return m_text; }

private:
    QString m_text;
    qint64 m_changeCount = 0;
};
