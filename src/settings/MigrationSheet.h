#pragma once

#include "vault/MigrationSource.h"

#include <QDialog>

class ParagraphLabel;
class QLabel;
class QPushButton;
class ToneLabel;

// The instructions sheet of a migration: how to export from the chosen source, and the button that goes on to
// the file chooser.
class MigrationSheet : public QDialog {
    Q_OBJECT
public:
    explicit MigrationSheet(QWidget* parent);

    void setSource(MigrationSource source);
    MigrationSource source() const { return m_source; }

    QPushButton* chooseButton() const { return m_choose; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* helpLink() const { return m_link; }
    QString titleText() const;
    QString instructionsText() const;

signals:
    void chooseRequested();

private:
    MigrationSource m_source = MigrationSource::bitwarden;
    ToneLabel* m_title;
    ParagraphLabel* m_instructions;
    QLabel* m_link;
    QPushButton* m_choose;
    QPushButton* m_cancel;
};
