/*
 * Builds the rows for version, status, check button and daily-check box, and keeps them in step
 * with the update controller. State flows one way: the connected controller signals lead to
 * refresh(), which reads every shown value anew instead of tracking single changes. A click on the
 * box goes through setAutomaticChecks() to the controller and then back through refresh(), so the
 * box ends up showing what the controller holds, not what was clicked.
 */
#include "settings/UpdateSettings.h"

#include "app/Palette.h"
#include "app/Typography.h"
#include "platform/InfoDictionary.h"
#include "settings/SoftwareUpdateController.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Painted with the stroke colour of the moment, so it follows a change of appearance.
class Divider : public QWidget {
public:
    Divider()
    {
        setObjectName(QStringLiteral("updateDivider"));
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::stroke()); }
};

QWidget* divider()
{
    return new Divider;
}

// Plain text format keeps markup in a version or status string from being rendered. The label
// starts without a parent; the layout that takes it in gives it one.
QLabel* plain(const QString& text, const QFont& font)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

} // namespace

UpdateSettings::UpdateSettings(SoftwareUpdateController& updater, QWidget* parent)
    : QWidget(parent)
    , m_updater(updater)
{
    setObjectName(QStringLiteral("updateSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(plain(QStringLiteral("当前版本"), Typography::system(13)));
    versionRow->addStretch(1);
    m_version = plain(currentVersionText(InfoDictionary::main()), Typography::system(13));
    m_version->setObjectName(QStringLiteral("currentVersion"));
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionRow->addWidget(m_version);
    layout->addLayout(versionRow);
    layout->addWidget(divider());

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(16);
    m_status = plain(QString(), Typography::callout());
    m_status->setObjectName(QStringLiteral("updateStatus"));
    m_status->setWordWrap(true);
    // Ignored drops the label's own width hint, so a long status wraps in the space beside the
    // button instead of widening the form. The minimum of 80 keeps it from collapsing.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setMinimumWidth(80);
    statusRow->addWidget(m_status, 1, Qt::AlignVCenter);
    statusRow->addSpacing(8);
    m_check = new QPushButton(QStringLiteral("检查更新…"));
    m_check->setObjectName(QStringLiteral("checkForUpdates"));
    m_check->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    statusRow->addWidget(m_check, 0, Qt::AlignVCenter);
    layout->addLayout(statusRow);
    layout->addWidget(divider());

    auto* automaticRow = new QHBoxLayout;
    m_automatic = new QCheckBox(QStringLiteral("每天自动检查更新"));
    m_automatic->setObjectName(QStringLiteral("automaticUpdateChecks"));
    m_automatic->setFont(Typography::system(13));
    automaticRow->addWidget(m_automatic);
    automaticRow->addStretch(1);
    layout->addLayout(automaticRow);
    layout->addWidget(divider());

    auto* caption = plain(QStringLiteral("发现新版后由你确认安装。更新后会重新打开Orvessa，密码库和设置将保留。"),
                          Typography::caption());
    caption->setObjectName(QStringLiteral("updateCaption"));
    caption->setWordWrap(true);
    caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(caption);

    connect(m_check, &QPushButton::clicked, &m_updater, &SoftwareUpdateController::checkForUpdates);
    // clicked comes from user actions and not from setChecked(), so refresh() can set the box
    // without ending up here again.
    connect(m_automatic, &QCheckBox::clicked, this, [this](bool on) {
        setAutomaticChecks(on);
        refresh();
    });
    // The braced list needs one common type, so a signal with a different signature can't simply
    // be added to it.
    for (auto signal :
         {&SoftwareUpdateController::availableChanged, &SoftwareUpdateController::canCheckForUpdatesChanged,
          &SoftwareUpdateController::automaticallyChecksForUpdatesChanged, &SoftwareUpdateController::statusTextChanged}) {
        connect(&m_updater, signal, this, &UpdateSettings::refresh);
    }
    // The signals report later changes only; the first state has to be read here.
    refresh();
}

QString UpdateSettings::currentVersionText(const InfoDictionary& info)
{
    // Short version "1.4" with build "27" gives "1.4（27）"; without a build it gives "1.4（—）".
    const QString dash = QStringLiteral("—");
    return info.text(QString::fromLatin1(InfoDictionary::shortVersionKey)).value_or(dash) + QStringLiteral("（") +
           info.text(QString::fromLatin1(InfoDictionary::versionKey)).value_or(dash) + QStringLiteral("）");
}

bool UpdateSettings::getAutomaticChecks() const
{
    return m_updater.automaticallyChecksForUpdates();
}

void UpdateSettings::setAutomaticChecks(bool on)
{
    // While the updater is unavailable the request is dropped, and the caller's refresh() puts the
    // box back to the held value.
    if (!m_updater.available()) return;
    if (UpdaterController* controller = m_updater.controller()) controller->setAutomaticallyChecksForUpdates(on);
    m_updater.refreshState();
}

void UpdateSettings::refresh()
{
    m_status->setText(m_updater.statusText());
    m_check->setEnabled(m_updater.canCheckForUpdates());
    m_automatic->setEnabled(m_updater.available());
    m_automatic->setChecked(getAutomaticChecks());
}
